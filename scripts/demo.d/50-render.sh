#!/usr/bin/env bash
# Renders real pictures through the halation plug-in with the test host: a sample photograph,
# a few frames of a sample video (each frame at its own time) and a synthetic scene of bright
# lights on a dark field. Writes each result and a before/after picture.
# Args: BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out/render"
out="$out/render"

host="$build/tools/ofxhost/kopravel-ofxhost"
bundle=$(ls -d "$build"/ofx/halation/KopravelHalationOpenCL_x86_64_v7.ofx.bundle)
data=/usr/share/doc/opencv-doc/examples/data

# The plug-in keeps its user data (kernel cache) under the output folder.
export KOPRAVEL_USER_LOCAL="$out/user"
mkdir -p "$KOPRAVEL_USER_LOCAL"

# The glow is sized for 1080 rows (smaller pictures get a proportionally smaller one). The
# "Custom" profile makes the render read the sliders: wider local and global diffusion and
# Amplify at its top give a clearly visible glow. A host that cannot choose that profile
# renders the default preset, where only Amplify is read.
look=(--param halationEnabled=true --param halationProfileSelector=custom
      --param halationDiffusion=60 --param halationSaveLights=60 --param halationPower=100)
preset_look=(--param halationEnabled=true --param halationPower=100)
render() {
  "$host" "$bundle" "$@" "${look[@]}" 2>/dev/null || {
    echo "  (the host could not choose the Custom profile: default preset, Amplify at its top)"
    "$host" "$bundle" "$@" "${preset_look[@]}"
  }
}

# A synthetic highlight scene at 1920 x 1080: lamps, a lit window edge and a thin bright line
# on a dark field (8-bit PNG written with the standard library only).
python3 - "$out/highlights.png" <<'PY'
import struct, sys, zlib, math
k = 3
w, h = 640 * k, 360 * k
rows = []
for y in range(h):
    row = bytearray([0])
    for x in range(w):
        v = 0.04 + 0.03 * y / h
        r = g = b = v
        for cx, cy, rad in ((160, 120, 10), (320, 180, 4), (480, 110, 16)):
            if math.hypot(x - cx * k, y - cy * k) < rad * k:
                r = g = b = 1.0
        if 60 * k <= x < 220 * k and 250 * k <= y < 300 * k:
            r, g, b = 0.95, 0.9, 0.8
        if 320 * k <= y < 320 * k + k and 300 * k <= x < 600 * k:
            r = g = b = 1.0
        row += bytes(int(max(0, min(1, c)) * 255 + 0.5) for c in (r, g, b))
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

echo "synthetic highlights -> $out/highlights_after.png"
render --input "$out/highlights.png" --output "$out/highlights_after.png" \
  --side-by-side "$out/highlights_before_after.png"

photo="$data/home.jpg"
if [ -f "$photo" ]; then
  echo "photograph $(basename "$photo") -> $out/photo_after.png"
  render --input "$photo" --output "$out/photo_after.png" \
    --side-by-side "$out/photo_before_after.png"
else
  echo "no sample photograph at $photo (package opencv-doc); skipped"
fi

video="$data/vtest.avi"
if [ -f "$video" ]; then
  echo "video $(basename "$video") frames 0-3 -> $out/video_%02d.png"
  render --input "$video" --frames 0-3 --output "$out/video_%02d.png" \
    --side-by-side "$out/video_before_after_%02d.png"
else
  echo "no sample video at $video (package opencv-doc); skipped"
fi
ls "$out"/*.png | sed 's/^/  /'
