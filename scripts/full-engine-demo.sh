# Sourced by the demos that render through the full-engine test bundle, after they set
# `build` and `out` (their own output folder). Sets `host`, `bundle` and `photo`, makes the
# bundle its own installation (packaged tool profiles) with user data under `out`, and ends
# the demo quietly when the bundle or the sample photograph is not there.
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
export KOPRAVEL_INSTALLATION_PATH="$(cd "$bundle" && pwd)"
export KOPRAVEL_USER_LOCAL="$out/user"
mkdir -p "$KOPRAVEL_USER_LOCAL"
