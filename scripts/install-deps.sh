#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PKGS=(
  build-essential cmake ninja-build pkg-config git python3 python3-numpy
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  clang-15
  libopencv-dev opencv-doc libpng-dev
  libexiv2-dev libsqlite3-dev nlohmann-json3-dev libcereal-dev rapidjson-dev libarmadillo-dev
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
