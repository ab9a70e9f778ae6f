#!/usr/bin/env bash
# The library's main job on a fresh Debian machine (as root): installs the
# dependencies, builds the library and its examples, and loads an MD2 model,
# printing each frame's description and bounds, and draws frames 0 and 1
# blended at 0.5 into build-run/blend.png (headless, Mesa's software
# renderer). The model is the argument, or by default a small bouncing
# pyramid that the project writes itself.
set -euo pipefail
# A model named by the caller is taken from the caller's folder.
model=${1:+$(realpath -m -- "$1")}
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" >/dev/null
if [ -z "$model" ]; then
  model=build-run/examples/bouncing_pyramid.md2
  ./build-run/examples/make_md2_shape "$model"
fi
./build-run/examples/md2_frames "$model"
# The picture needs frames 0 and 1; the loader's log lines were shown above.
./build-run/examples/render_mesh --md2 "$model" --frame 0 --blend 0.5 build-run/blend.png 2>/dev/null ||
  echo "no picture: the model has fewer than two frames, or no GL context could be made"
