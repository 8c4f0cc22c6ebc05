#!/usr/bin/env bash
# Renders the sample photograph through the full-engine test bundle in each of the seven
# built-in film gates: with the perforations of negative film, without perforations, and with
# the gate flipped (perforations on the other side). Writes one picture per gate and mode.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/overscan"
out="$out/overscan"

. "$(dirname "$0")/../full-engine-demo.sh"

gates=(film_gates_super_8mm_133 film_gates_standard_16mm_137 film_gates_super_16mm_166
       film_gates_ultra_16mm_185 film_gates_academy_super_35mm_137
       film_gates_widescreen_35mm_185 film_gates_ultra_panavision_65mm_276)
# name, perforation mode (0 Negative, 2 OFF), flip
modes=("perforations 0 false" "no-perforations 2 false" "flipped 0 true")

for gate in "${gates[@]}"; do
  for mode in "${modes[@]}"; do
    read -r name perforation flip <<< "$mode"
    file="$out/${gate#film_gates_}_$name.png"
    echo "$gate, $name -> $file"
    "$host" "$bundle" --input "$photo" --output "$file" \
      --param halationEnabled=false --param overscanEnabled=true \
      --param overscanGateSelector="$gate" --param overscanPerforationType="$perforation" \
      --param overscanFlip="$flip"
  done
done
ls "$out"/*.png | wc -l | sed 's/^/  pictures: /'
