#!/usr/bin/env bash
# Renders the sample photograph through the full-engine test bundle (every tool bit set) with
# every parameter at its default: the default look of every tool that has landed. The picture
# grows as tools and their stages land. Writes the result and a before/after picture.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/full-engine"
out="$out/full-engine"

host="$build/tools/ofxhost/kopravel-ofxhost"
bundle="$build/ofx/halation/KopravelFullEngine_test.ofx.bundle"
photo=/usr/share/doc/opencv-doc/examples/data/home.jpg
if [ ! -d "$bundle" ]; then
  echo "no full-engine bundle at $bundle; skipped"
  exit 0
fi
if [ ! -f "$photo" ]; then
  echo "no sample photograph at $photo (package opencv-doc); skipped"
  exit 0
fi

# The bundle is its own installation (packaged tool profiles); user data under the output.
export KOPRAVEL_INSTALLATION_PATH="$(cd "$bundle" && pwd)"
export KOPRAVEL_USER_LOCAL="$out/user"
mkdir -p "$KOPRAVEL_USER_LOCAL"

echo "photograph $(basename "$photo"), default full look -> $out/photo_after.png"
"$host" "$bundle" --input "$photo" --output "$out/photo_after.png" \
  --side-by-side "$out/photo_before_after.png"
ls "$out"/*.png | sed 's/^/  /'
