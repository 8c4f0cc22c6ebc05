#!/usr/bin/env python3
"""Configures the source tree with the CUDA deliverable on, then again in the same folder with
KOPRAVEL_BUILD_CUDA off, and checks that nvcc is neither run by that configure nor used by the
build. The CUDA compiler is a script that leaves a mark when it runs (named to the first
configure, so that the second finds it in the cache); the generated build files must not
mention it."""

import argparse
import os
import shutil
import stat
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--generator", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    mark = os.path.join(args.scratch, "nvcc-ran")
    nvcc = os.path.join(args.scratch, "nvcc")
    with open(nvcc, "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >> '{mark}'\nexit 1\n")
    os.chmod(nvcc, os.stat(nvcc).st_mode | stat.S_IXUSR)

    build = os.path.join(args.scratch, "build")
    for options in (["-DKOPRAVEL_BUILD_CUDA=ON", f"-DCMAKE_CUDA_COMPILER={nvcc}",
                     "-DKOPRAVEL_BUILD_BENCH=OFF"],
                    ["-DKOPRAVEL_BUILD_CUDA=OFF"]):
        if os.path.exists(mark):
            os.remove(mark)
        run = subprocess.run([args.cmake, "-S", args.source, "-B", build, "-G", args.generator]
                             + options, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            print("FAIL: the configure failed:", " ".join(options))
            return 1
    problems = []
    if os.path.exists(mark):
        problems.append("the configure ran the CUDA compiler: " + open(mark).read().strip())
    for folder, _, names in os.walk(build):
        for name in names:
            if not name.endswith((".ninja", "Makefile", ".make")):
                continue
            path = os.path.join(folder, name)
            if nvcc in open(path, errors="replace").read():
                problems.append(f"{os.path.relpath(path, build)} runs the CUDA compiler")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
