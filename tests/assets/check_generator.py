#!/usr/bin/env python3
"""Runs the asset generator again for a subset of its groups (every kind of asset, and
one whole gate) and checks that it writes exactly the bytes of the build's own run."""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

GROUPS = "dust,hairs,scratches,gate6,overlay,charts,luts"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--reference", required=True, help="the build's generated folder")
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()

    os.makedirs(args.scratch, exist_ok=True)
    out = tempfile.mkdtemp(dir=args.scratch)
    try:
        subprocess.run([sys.executable, args.generator, "--out", out, "--only", GROUPS,
                        "--jobs", "2"], check=True)
        names = sorted(os.listdir(out))
        packs = ["dust", "hairs", "scratches", "gate6", "overlay_gradient", "overlay_scale"]
        expected = ({f"{p}.{ext}" for p in packs for ext in ("bin", "idx")} | {"charts.bin"} |
                    {f"lut{i}.bin" for i in range(8)})
        missing = expected - set(names)
        if missing:
            print("missing outputs:", sorted(missing))
            return 1
        differ = [n for n in names
                  if not filecmp.cmp(os.path.join(out, n), os.path.join(args.reference, n),
                                     shallow=False)]
        if differ:
            print("outputs differ between two generator runs:", differ)
            return 1
        print(f"{len(names)} files identical")
        return 0
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
