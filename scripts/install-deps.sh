#!/usr/bin/env bash
# Installs everything the library, its tests, benchmarks, fuzzers and
# examples need, from Debian's packages. Safe to run again: it skips apt
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lib3ds-dev libassimp-dev assimp-testmodels libmeshoptimizer-dev libseccomp-dev libjemalloc-dev
  libgl-dev libegl-dev libosmesa6-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
  libopengl-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
