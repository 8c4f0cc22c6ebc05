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

. "$(dirname "$0")/../full-engine-demo.sh"

echo "photograph $(basename "$photo"), default full look -> $out/photo_after.png"
"$host" "$bundle" --input "$photo" --output "$out/photo_after.png" \
  --side-by-side "$out/photo_before_after.png"
ls "$out"/*.png | sed 's/^/  /'

# The full look: halation, bloom, grain and vignette on, on the photograph and three frames of
# the sample video (each frame at its own time, so the grain moves from frame to frame).
look=(--param halationEnabled=true --param bloomCorrectionEnabled=true
      --param grainEnabled=true --param vignetteEnabled=true --param vignetteExposure=-1)
echo "photograph $(basename "$photo"), full look -> $out/look_photo_after.png"
"$host" "$bundle" --input "$photo" "${look[@]}" --output "$out/look_photo_after.png" \
  --side-by-side "$out/look_photo_before_after.png"
video=/usr/share/doc/opencv-doc/examples/data/vtest.avi
if [ -f "$video" ]; then
  echo "video $(basename "$video") frames 0-2, full look -> $out/look_video_%02d.png"
  "$host" "$bundle" --input "$video" --frames 0-2 "${look[@]}" \
    --output "$out/look_video_%02d.png" --side-by-side "$out/look_video_before_after_%02d.png"
else
  echo "no sample video at $video (package opencv-doc); skipped"
fi
ls "$out"/look_*.png | sed 's/^/  /'
