#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build and test.
# Safe to run again: only missing packages are installed.
#   --fuzz   also the clang runtime for the libFuzzer targets
#   --bench  also the tools the benchmarks compare against (they bring fonts
#            of their own: the tests draw with their own font set, see
#            tests/support/TestFonts.h) and the photographs the benchmarks
#            time (plasma-workspace-wallpapers, beside mate-backgrounds)
set -euo pipefail

PKGS=(
  cmake ninja-build g++ pkg-config ccache lld
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-image-formats-plugins
  libgtest-dev libbenchmark-dev
  zlib1g-dev libcurl4-openssl-dev libjpeg62-turbo-dev libpng-dev libwebp-dev
  libopenjp2-7-dev libexif-dev libx11-dev libxrandr-dev libxext-dev libxss-dev libxi-dev libxtst-dev
  xvfb xauth x11-xserver-utils x11-utils imagemagick openbox trayer
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri dbus-daemon
  libsecret-1-dev gnome-keyring
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libpulse-dev libasound2-dev
  ffmpeg
  mate-backgrounds
  fonts-dejavu-core fonts-symbola
  python3 openssl python3-aiosmtpd
)

for arg in "$@"; do
  case "$arg" in
    --fuzz)  PKGS+=(clang libclang-rt-14-dev) ;;
    --bench) PKGS+=(libvips-tools imagemagick libjpeg-turbo-progs wget time ffmpeg feh conky-std mpv plasma-workspace-wallpapers) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
