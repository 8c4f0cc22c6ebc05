#!/usr/bin/env python3
"""Checks the generated assets against the committed manifest of their SHA-256 hashes
(assets/generated.sha256): the generator must write the same bytes on every machine.
Every generated file must be listed and match, and every listed file must exist.

After a deliberate change to the generator, `--update` rewrites the manifest from the
build's generated folder."""

import argparse
import hashlib
import os
import sys


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read_manifest(path):
    """{file name: hash} from lines of "<hash>  <name>" (the sha256sum format)."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split()
            if len(parts) != 2 or len(parts[0]) != 64:
                raise ValueError(f"{path}:{number}: not '<sha256>  <name>': {line!r}")
            entries[parts[1].lstrip("*")] = parts[0].lower()
    return entries


def write_manifest(path, folder):
    names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("# SHA-256 of every file the asset generator writes (see docs/assets.md).\n")
        for name in names:
            f.write(f"{sha256(os.path.join(folder, name))}  {name}\n")
    print(f"wrote {len(names)} hashes to {path}")


def compare(manifest, folder):
    """The lines of complaint, empty when the folder matches the manifest."""
    problems = []
    present = {n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))}
    for name in sorted(present - set(manifest)):
        problems.append(f"{name}: generated but not in the manifest")
    for name, expected in sorted(manifest.items()):
        if name not in present:
            problems.append(f"{name}: in the manifest but not generated")
            continue
        actual = sha256(os.path.join(folder, name))
        if actual != expected:
            problems.append(f"{name}: bytes differ from the manifest "
                            f"(sha256 {actual}, expected {expected})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--dir", required=True, help="the build's generated folder")
    parser.add_argument("--update", action="store_true", help="rewrite the manifest")
    args = parser.parse_args()
    if args.update:
        write_manifest(args.manifest, args.dir)
        return 0
    problems = compare(read_manifest(args.manifest), args.dir)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} generated file(s) do not match {args.manifest}. If the "
              "generator was changed on purpose, rerun with --update and commit the manifest.")
        return 1
    print("every generated file matches the manifest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
