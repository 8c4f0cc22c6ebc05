#!/usr/bin/env python3
"""Checks that the README's run-time requirements are those of the built .ofx files, so that
neither drifts silently:

- the libraries of the README's table (section "Installing") are exactly the NEEDED entries of
  the .ofx files, and each row names the Debian package that holds its library on this machine
  (dpkg -S; skipped where dpkg has no record of the library);
- the glibc and libstdc++ versions the README gives as the oldest are the newest symbol versions
  the .ofx files require (GLIBC_x.y, GLIBCXX_3.4.z)."""

import argparse
import re
import subprocess
import sys

SECTION = "## Installing"


def readme_section(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    try:
        start = lines.index(SECTION)
    except ValueError:
        sys.exit(f"{path} has no section {SECTION!r}")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")),
               len(lines))
    return lines[start + 1:end]


def readme_table(section):
    """soname -> the packages named in its row."""
    rows = {}
    for line in section:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.startswith("|") or len(cells) != 2:
            continue
        sonames = re.findall(r"`([A-Za-z0-9_+.-]+\.so(?:\.[0-9]+)*)`", cells[0])
        packages = set(re.findall(r"`([a-z0-9][a-z0-9+.-]*)`", cells[1]))
        for s in sonames:
            rows[s] = packages
    return rows


def needed(ofx):
    out = subprocess.run(["readelf", "-d", "-W", ofx], capture_output=True, text=True,
                         check=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))


def newest_required(files, prefix):
    """The newest symbol version with the prefix that any of the files requires, or None."""
    found = set()
    for f in files:
        out = subprocess.run(["readelf", "-V", "-W", f], capture_output=True, text=True,
                             check=True).stdout
        found |= set(re.findall(r"Name: " + re.escape(prefix) + r"([0-9.]+)", out))
    return max(found, key=lambda v: tuple(int(p) for p in v.split(".")), default=None)


def packages_of(sonames):
    """soname -> the Debian package that holds it here (missing where dpkg has no record)."""
    run = subprocess.run(["dpkg", "-S"] + ["*/x86_64-linux-gnu/" + s for s in sonames],
                         capture_output=True, text=True)
    out = {}
    for line in run.stdout.splitlines():  # "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6"
        package, _, path = line.partition(": ")
        out.setdefault(path.rsplit("/", 1)[-1], package.split(":")[0].strip())
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("ofx", nargs="+")
    args = parser.parse_args()

    section = readme_section(args.readme)
    text = "\n".join(section)
    table = readme_table(section)
    problems = []

    libraries = set().union(*(needed(f) for f in args.ofx))
    if set(table) != libraries:
        problems.append(f"the README's table lists {sorted(table)}; the .ofx files need "
                        f"{sorted(libraries)}")
    packages = packages_of(sorted(libraries & set(table)))
    for soname in sorted(libraries & set(table)):
        package = packages.get(soname)
        if package is not None and package not in table[soname]:
            problems.append(f"{soname} comes from {package}, the README names "
                            f"{sorted(table[soname])}")

    for prefix, pattern in (("GLIBC_", r"glibc (\d+\.\d+) or newer"),
                            ("GLIBCXX_", r"`GLIBCXX_([\d.]+)`")):
        stated = re.search(pattern, text)
        newest = newest_required(args.ofx, prefix)
        if not stated:
            problems.append(f"the README states no oldest {prefix} (pattern {pattern!r})")
        elif stated.group(1) != newest:
            problems.append(f"the README states {prefix}{stated.group(1)}; the .ofx files "
                            f"require up to {prefix}{newest}")

    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
