#!/usr/bin/env bash
# One command on a fresh Debian 12 machine: install the dependencies, build every
# deliverable into ./build (the bundle: build/ofx/halation/*.ofx.bundle), and render
# the sample pictures into ./out. `cmake --install build` then installs the bundle
# under /usr/OFX/Plugins, where OFX hosts look.
#   ./setup.sh             everything
#   ./setup.sh --no-demo   install and build only
set -euo pipefail
cd "$(dirname "$0")"
demo=1
for a in "$@"; do
  case "$a" in
    --no-demo) demo=0 ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
if [ "$demo" = 1 ]; then
  scripts/demo.sh build out
fi
