#!/usr/bin/env bash
# The library's main job on a fresh Debian machine (as root): installs the
# dependencies, builds the library and its examples, and runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" >/dev/null
./build-run/examples/normalize_mesh "$@"
