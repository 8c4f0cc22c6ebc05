#!/usr/bin/env bash
# The monitoring displays and the output blend through the full-engine test bundle, on the
# sample photograph: false colours with their legend (the ramp bar and the scale at the left
# edge) at 1024, 3840 and 4097 pixels wide (the three legend variants), clipping colours, and
# the halation look blended into the source at 0, 50 and 100 %.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/monitor-colors"
out="$out/monitor-colors"

. "$(dirname "$0")/../full-engine-demo.sh"

for width in 1024 3840 4097; do
  file="$out/false_colors_$width.png"
  echo "false colours with legend, $width wide -> $file"
  "$host" "$bundle" --input "$photo" --width "$width" --output "$file" \
    --param falseColorEnabled=true
done

file="$out/clipping_colors_1024.png"
echo "clipping colours, 1024 wide -> $file"
"$host" "$bundle" --input "$photo" --width 1024 --output "$file" \
  --param clippingColorsEnabled=true --param vignetteEnabled=true --param vignetteExposure=-2

for blend in 0 50 100; do
  file="$out/output_blend_$blend.png"
  echo "halation look, output blend $blend % -> $file"
  "$host" "$bundle" --input "$photo" --width 1024 --output "$file" \
    --param halationEnabled=true --param halationPower=100 --param outputImpact="$blend"
done
ls "$out"/*.png | sed 's/^/  /'
