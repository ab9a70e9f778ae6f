#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine (as root): installs the
# dependencies, then builds and runs every test in a normal build and in an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the fuzzers for
# a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== sanitizer build"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE=ON -DMORVEX_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzers"
  bash scripts/run-fuzzers.sh "${FUZZ_SECONDS:-60}"
fi
