#!/usr/bin/env bash
# The library's main job on a fresh Debian machine (as root): installs the
# dependencies, builds the library and its examples, loads a model of any
# format the library reads (obj, fbx, dxf, dae, 3ds, md2) by its extension,
# prints every mesh's description and bounds and draws the whole model, lit,
# into build-run/model.png (headless, Mesa's software renderer); an MD2
# animation's frames 0 and 1 blended at 0.5 go into build-run/blend.png.
# The model is the argument, or by default a small bouncing pyramid that the
# project writes itself. A model that cannot be loaded ends with the
# loader's log lines and exit status 1, and no picture.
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
rm -f build-run/model.png build-run/blend.png
exec ./build-run/examples/show_model "$model" build-run/model.png build-run/blend.png
