#!/usr/bin/env python3
"""Makes the eight LUT blobs again with every transcendental and matrix result nudged by
one unit in the last place, and checks that the bytes still match the manifest: no step
of the tables may magnify a last-bit difference (as a libm or BLAS of another machine
gives) into a stored value.

Nudged are the generator's own elementary functions and matrix algebra (`detmath`) and,
should a table ever call them, numpy's log/exp/power/arctan2, matmul/dot and
linalg.inv/solve. Three deterministic patterns run: every result one ulp up, every result
one ulp down, and up and down alternating over the elements and from call to call. Each
(pattern, table) pair runs in a fresh process that installs the nudges before the
generator is imported, so its constant matrices are nudged too.

The LUT modules are also read for operations that would bypass the nudges (a `**` with a
non-integer exponent, `@`, numpy's transcendental functions)."""

import argparse
import ast
import hashlib
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_manifest import read_manifest  # noqa: E402

PATTERNS = ("up", "down", "alternate")
DETMATH = ("log2", "exp2", "log10", "exp10", "power", "atan2_degrees", "apply", "matmul",
           "matvec", "inverse", "solve")
NUMPY = ("log", "log2", "log10", "log1p", "exp", "exp2", "expm1", "power", "float_power",
         "arctan2", "matmul", "dot")
LINALG = ("inv", "solve")
LUT_MODULES = ("aces.py", "luts.py", "detmath.py")


class Nudge:
    def __init__(self, pattern):
        self.pattern = pattern
        self.calls = 0

    def __call__(self, value):
        self.calls += 1
        if isinstance(value, tuple):  # a detmath vector or matrix
            return type(value)(self(v) for v in value)
        arr = np.asarray(value)
        if arr.dtype.kind != "f":
            return value
        if self.pattern == "up":
            up = np.ones(arr.shape, bool)
        elif self.pattern == "down":
            up = np.zeros(arr.shape, bool)
        else:
            up = (np.arange(arr.size).reshape(arr.shape) + self.calls) % 2 == 0
        nudged = np.where(up, np.nextafter(arr, np.inf), np.nextafter(arr, -np.inf))
        nudged = np.where(np.isfinite(arr), nudged, arr)  # inf stays inf
        if isinstance(value, np.ndarray):
            return nudged
        return float(nudged) if type(value) is float else nudged[()]


def _wrap(fn, nudge):
    def wrapped(*args, **kwargs):
        return nudge(fn(*args, **kwargs))
    return wrapped


def install(pattern, generator):
    sys.path.insert(0, generator)
    import detmath
    nudge = Nudge(pattern)
    for name in DETMATH:
        setattr(detmath, name, _wrap(getattr(detmath, name), nudge))
    for name in NUMPY:
        setattr(np, name, _wrap(getattr(np, name), nudge))
    for name in LINALG:
        setattr(np.linalg, name, _wrap(getattr(np.linalg, name), nudge))


def make_table(task):
    pattern, index, generator = task
    install(pattern, generator)
    import luts
    return pattern, index, hashlib.sha256(luts.table(index)).hexdigest()


def bypasses(generator):
    """Operations in the LUT modules that the nudges cannot reach."""
    found = []
    for module in LUT_MODULES:
        path = os.path.join(generator, module)
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
        for node in ast.walk(tree):
            where = f"{module}:{getattr(node, 'lineno', '?')}"
            if isinstance(node, ast.BinOp) and isinstance(node.op, ast.MatMult):
                found.append(f"{where}: '@' (use detmath.apply / matmul)")
            elif isinstance(node, ast.BinOp) and isinstance(node.op, ast.Pow):
                e = node.right
                if isinstance(e, ast.UnaryOp) and isinstance(e.op, ast.USub):
                    e = e.operand
                if not (isinstance(e, ast.Constant) and isinstance(e.value, int)):
                    found.append(f"{where}: '**' with a non-integer exponent "
                                 "(use detmath.power / exp2 / exp10)")
            elif (module != "detmath.py" and isinstance(node, ast.Attribute) and
                  isinstance(node.value, ast.Name) and node.value.id == "np" and
                  node.attr in NUMPY + ("linalg", "sin", "cos", "tan", "arctan", "degrees",
                                        "hypot", "sum", "mean")):
                found.append(f"{where}: np.{node.attr} (use detmath or explicit sums)")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--generator", required=True, help="the generator's folder")
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    generator = os.path.abspath(args.generator)

    problems = bypasses(generator)
    manifest = read_manifest(args.manifest)
    tasks = [(p, i, generator) for p in PATTERNS for i in range(8)]
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(max(1, args.jobs), maxtasksperchild=1) as pool:
        for pattern, index, digest in pool.imap_unordered(make_table, tasks):
            name = f"lut{index}.bin"
            if digest != manifest.get(name):
                problems.append(f"{name}: nudged '{pattern}', bytes differ from the manifest "
                                f"(sha256 {digest})")
    for line in sorted(problems):
        print(line)
    if problems:
        print(f"{len(problems)} problem(s): a last-bit difference changes the LUT bytes")
        return 1
    print(f"{len(tasks)} nudged LUT runs match the manifest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
