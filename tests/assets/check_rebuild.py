#!/usr/bin/env python3
"""Checks that a build which changes nothing does not run the asset generator: every
generated file is newer than every generator source, and a dry run of the data target
has nothing to generate."""

import argparse
import os
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--sources", required=True, help="comma-separated generator sources")
    parser.add_argument("--outputs", required=True, help="comma-separated generated files")
    args = parser.parse_args()

    sources = [s for s in args.sources.split(",") if s]
    outputs = [o for o in args.outputs.split(",") if o]
    newest_source = max(os.path.getmtime(s) for s in sources)
    stale = [o for o in outputs if not os.path.exists(o) or os.path.getmtime(o) < newest_source]
    if stale:
        print("generated files older than the generator:", stale)
        return 1

    run = subprocess.run([args.cmake, "--build", args.build, "--target", "kopravel_assets_data",
                          "--", "-n"], capture_output=True, text=True)
    text = run.stdout + run.stderr
    print(text)
    if run.returncode != 0 or "Generating the built-in assets" in text:
        print("a build without changes would run the generator again")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
