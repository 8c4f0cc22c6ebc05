#!/usr/bin/env bash
# Runs the demos of the built tree: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out"
for d in scripts/demo.d/*.sh; do
  [ -e "$d" ] || continue
  echo "== $(basename "$d")"
  bash "$d" "$build" "$out"
done
