#!/usr/bin/env bash
# One command on a fresh Debian 12 machine: install the dependencies, build every
# deliverable into ./build (the bundles: build/ofx/halation/*.ofx.bundle; the CUDA one
# when nvcc is installed), and render
# the sample pictures into ./out. `cmake --install build` then installs the bundle
# under /usr/OFX/Plugins, where OFX hosts look.
#   ./setup.sh             everything
#   ./setup.sh --no-demo   install and build only
#   ./setup.sh --no-cuda   leave the CUDA deliverable out (also without nvcc)
set -euo pipefail
cd "$(dirname "$0")"
demo=1
cuda=ON
for a in "$@"; do
  case "$a" in
    --no-demo) demo=0 ;;
    --no-cuda) cuda=OFF ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOPRAVEL_BUILD_CUDA="$cuda"
cmake --build build -j "$jobs"
if [ "$demo" = 1 ]; then
  scripts/demo.sh build out
fi
