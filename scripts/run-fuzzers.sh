#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan, writes each target's
# seeds, and runs every target for a bounded time (seconds, default 60).
# Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVEX_SANITIZE=ON -DMORVEX_BUILD_FUZZERS=ON -DMORVEX_FUZZ_INSTRUMENT=ON \
  -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF -DMORVEX_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
pids=()
for target in "${targets[@]}"; do
  name=${target##*/fuzz_}
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus" build-fuzz/findings/$name
  if [ -x build-fuzz/fuzz/seeds_$name ]; then build-fuzz/fuzz/seeds_$name "$corpus"; fi
  # Targets run side by side; each stops by itself after $seconds.
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$name/ "$corpus" \
    >build-fuzz/fuzz-$name.log 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  name=${targets[$i]##*/fuzz_}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -E 'stat::number_of_executed_units' build-fuzz/fuzz-$name.log | tail -1)"
  else
    echo "fuzz $name FAILED:"; tail -60 build-fuzz/fuzz-$name.log; status=1
  fi
done
exit $status
