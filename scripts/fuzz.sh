#!/usr/bin/env bash
# Builds the fuzz targets with clang + libFuzzer + ASan/UBSan and runs each
# for a bounded time:  scripts/fuzz.sh [seconds per target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --fuzz
secs="${1:-60}"; shift || true
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELORA_FUZZ=ON \
  -DVELORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  cmake --build build-fuzz -j "${JOBS:-$(nproc)}"
  for f in tests/fuzz/*.cpp; do targets+=("$(basename "${f%.cpp}")"); done
else
  # Only the targets named.
  cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
fi
# Leaks of the system libraries are no findings (tests/fuzz/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"; mkdir -p "$corpus"
  seeds=(); [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  echo "== $t ($secs s)"
  ./build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$secs" -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 "$corpus" "${seeds[@]}"
done
