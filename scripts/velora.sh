#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine (run as root, or with sudo):
#   scripts/velora.sh run    install, build, start VeloraWallpaper
#   scripts/velora.sh test   install, build, run every test
#   scripts/velora.sh scalora  install, build, start Scalora
#   scripts/velora.sh sitesweep  install, build, start Sitesweep
#   scripts/velora.sh feedpull   install, build, start Feedpull
#   scripts/velora.sh velorass   install, build, start velorass (screen saver)
#   scripts/velora.sh build  install and build only
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmd="${1:-build}"

./scripts/install-deps.sh

# A fixed build path keeps ccache hits across clones.
export CCACHE_BASEDIR="$PWD"
# Optimized without debug information: half the build time of RelWithDebInfo.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

case "$cmd" in
  build) ;;
  test)
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
    ;;
  run)
    if [ -z "${DISPLAY:-}" ]; then
      echo "VeloraWallpaper draws on an X11 desktop: start it inside an X session (DISPLAY is not set)." >&2
      exit 1
    fi
    exec "$BUILD_DIR/SourceCode/VeloraWallpaper" "${@:2}"
    ;;
  scalora)
    exec "$BUILD_DIR/resizer/Scalora" "${@:2}"
    ;;
  sitesweep)
    exec "$BUILD_DIR/downloaders/Sitesweep" "${@:2}"
    ;;
  feedpull)
    exec "$BUILD_DIR/downloaders/Feedpull" "${@:2}"
    ;;
  velorass)
    exec "$BUILD_DIR/SourceCode/velorass" "${@:2}"
    ;;
  *) echo "usage: $0 run|test|build|scalora|sitesweep|feedpull|velorass" >&2; exit 2 ;;
esac
