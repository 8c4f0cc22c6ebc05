#!/usr/bin/env python3
"""Makes every built-in asset of the plug-in library into an output folder:
film-damage sprites, film-gate frames, false-colour legend pictures, colour-checker
reference values and the eight 3D LUTs. The output depends only on this program:
two runs give the same bytes."""

import argparse
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import charts  # noqa: E402
import gates  # noqa: E402
import luts  # noqa: E402
import overlay  # noqa: E402
import pngio  # noqa: E402
import sprites  # noqa: E402

GROUPS = (["dust", "hairs", "scratches"] + [f"gate{i + 1}" for i in range(len(gates.GATES))] +
          ["overlay", "charts", "luts"])


def _sprite(task):
    return sprites.make_sprite(*task)


def _lut(index):
    return luts.table(index)


def _overlay(name):
    return overlay.gradient() if name == "gradient" else overlay.scale()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--only", default="", help="comma-separated groups: " + ",".join(GROUPS))
    parser.add_argument("--jobs", type=int, default=2, help="worker processes")
    args = parser.parse_args(argv)

    selected = [g for g in args.only.split(",") if g] or GROUPS
    unknown = [g for g in selected if g not in GROUPS]
    if unknown:
        parser.error("unknown group(s): " + ", ".join(unknown))
    os.makedirs(args.out, exist_ok=True)
    out = lambda name: os.path.join(args.out, name)  # noqa: E731

    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        for group in selected:
            if group in sprites.LIBRARIES:
                images = pool.map(_sprite, sprites.tasks(group), chunksize=16)
                pngio.write_pack(out(group), images)
            elif group.startswith("gate"):
                images = pool.map(gates.make, gates.tasks(int(group[4:]) - 1), chunksize=1)
                pngio.write_pack(out(group), images)
            elif group == "overlay":
                gradient, scale = pool.map(_overlay, ["gradient", "scale"])
                pngio.write_pack(out("overlay_gradient"), [gradient])
                pngio.write_pack(out("overlay_scale"), [scale])
            elif group == "charts":
                pngio.write_file(out("charts.bin"), charts.write(None))
            elif group == "luts":
                for index, data in enumerate(pool.map(_lut, range(8))):
                    pngio.write_file(out(f"lut{index}.bin"), data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
