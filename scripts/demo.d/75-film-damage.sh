#!/usr/bin/env bash
# Renders 24 frames of the sample video through the full-engine test bundle with film damage
# on: the packaged "Archive Print" preset, and the user's own heavier settings (more dust,
# hairs and scratches, larger dust), each frame with new damage. Writes the frames as
# numbered pictures, and a first frame beside its source.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/film-damage"
out="$out/film-damage"

. "$(dirname "$0")/../full-engine-demo.sh"
video=/usr/share/doc/opencv-doc/examples/data/vtest.avi
if [ ! -f "$video" ]; then
  echo "no sample video at $video (package opencv-doc); skipped"
  exit 0
fi

# Halation and grain off, so the damage is what changes from frame to frame.
quiet=(--param halationEnabled=false --param grainEnabled=false --param filmDamageEnabled=true)

echo "Archive Print preset -> $out/preset_%04d.png"
"$host" "$bundle" --input "$video" --frames 0-23 --output "$out/preset_%04d.png" \
  "${quiet[@]}" --param filmDamageGlobalPresetSelector=archive_print

heavy=(--param filmDamageGlobalPresetSelector=custom
       --param filmDamageGroupDust_amount=40 --param filmDamageGroupDust_scale=90
       --param filmDamageGroupHairs_amount=6 --param filmDamageGroupScratches_amount=4
       --param filmDamageGroupDust_negative_balance=30)
echo "custom, heavy damage -> $out/heavy_%04d.png"
"$host" "$bundle" --input "$video" --frames 0-23 --output "$out/heavy_%04d.png" \
  "${quiet[@]}" "${heavy[@]}"
echo "the first frame beside its source -> $out/side_by_side_0000.png"
"$host" "$bundle" --input "$video" --frames 0-0 --output "$out/first_%04d.png" \
  --side-by-side "$out/side_by_side_%04d.png" "${quiet[@]}" "${heavy[@]}"
ls "$out"/*.png | wc -l | sed 's/^/  pictures: /'
