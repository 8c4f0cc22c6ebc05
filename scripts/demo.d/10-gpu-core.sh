#!/usr/bin/env bash
# GPU core: lists the OpenCL devices and runs a kernel chain over a small
# picture. Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out"
"$build/gpulib/kopravel_gpu_demo" "$out"
