#!/usr/bin/env bash
# Renders 24 frames of the sample video through the full-engine test bundle with gate weave and
# film breath on (each frame at its own time, so the frame moves and the print breathes from
# frame to frame), and the same frames with both off for comparison. Writes each frame and a
# before/after picture per frame; the amplitudes are turned up so the motion shows.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/film-motion"
out="$out/film-motion"

. "$(dirname "$0")/../full-engine-demo.sh"

video=/usr/share/doc/opencv-doc/examples/data/vtest.avi
if [ ! -f "$video" ]; then
  echo "no sample video at $video (package opencv-doc); skipped"
  exit 0
fi

calm=(--param halationEnabled=false --param grainEnabled=false)
motion=("${calm[@]}"
        --param gateWeaveEnabled=true --param gateWeaveProfileSelector=custom
        --param gateWeaveOffset_x=100 --param gateWeaveOffset_y=100 --param gateWeaveRotate=100
        --param gateWeavePeriod=2
        --param filmBreathEnabled=true --param filmBreathProfileSelector=custom
        --param filmBreathExposure=100 --param filmBreathContrast=50 --param filmBreathColor=50)
echo "video $(basename "$video") frames 0-23, gate weave and film breath -> $out/motion_%02d.png"
"$host" "$bundle" --input "$video" --frames 0-23 "${motion[@]}" \
  --output "$out/motion_%02d.png" --side-by-side "$out/motion_before_after_%02d.png"
echo "the same frames with both off -> $out/still_%02d.png"
"$host" "$bundle" --input "$video" --frames 0-23 "${calm[@]}" --output "$out/still_%02d.png"
ls "$out"/motion_*.png | wc -l | sed 's/^/  motion pictures: /'
