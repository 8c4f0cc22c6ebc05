#!/usr/bin/env python3
"""Checks that a build which changes nothing does not run the asset generator: every
generated file is newer than every generator source, and building the data target
again runs nothing.

A dry run (ninja -n) cannot tell: with globbed source lists the tree always has to
re-check its globs first, and a dry run stops right there. So the data target is
really built; when the tree is up to date that does nothing (and when it is not, the
check fails and the build brings it up to date)."""

import argparse
import os
import subprocess
import sys

GENERATOR_STEP = "Generating the built-in assets"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--generator", default="", help="the CMake generator of the build")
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

    command = [args.cmake, "--build", args.build, "--target", "kopravel_assets_data"]
    if "Ninja" in args.generator:
        command += ["--", "-d", "explain"]  # names every edge it finds dirty
    run = subprocess.run(command, capture_output=True, text=True)
    text = run.stdout + run.stderr
    print(text)
    dirty_outputs = [line for line in text.splitlines()
                     if line.startswith("ninja explain:") and
                     any(os.path.basename(o) in line for o in outputs)]
    if run.returncode != 0 or GENERATOR_STEP in text or dirty_outputs:
        print("a build without changes ran the generator again")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
