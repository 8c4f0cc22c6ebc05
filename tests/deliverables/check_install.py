#!/usr/bin/env python3
"""Installs the build tree twice into a scratch folder and checks what lands in the OFX plug-in
folder: `DESTDIR=D cmake --install` (the default prefix) and `cmake --install --prefix P`.

Each plug-in folder must hold exactly one bundle, the configured one, and it must be the only
bundle there that declares the plug-in's identifier (a host keeps one plug-in per identifier);
the bundle has its library, its packaged profiles and, for the CUDA bundle, its module. The
--prefix install runs under a DESTDIR of its own as well, so that a prefix the rules ignore
shows up as files outside P in the scratch folder instead of files in the machine's /usr."""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys


def files_below(root):
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out


def identifier_of(host, bundle):
    """The identifier the bundle declares, as a host reads it (None when it does not load)."""
    run = subprocess.run([host, bundle, "--describe"], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("Plug-in: "):
            return line.split()[1]
    return None


def check_plugin_folder(folder, args, problems):
    if not os.path.isdir(folder):
        problems.append(f"no plug-in folder {folder}")
        return
    entries = sorted(os.listdir(folder))
    if entries != [args.bundle + ".ofx.bundle"]:
        problems.append(f"{folder} holds {entries}, not the one bundle {args.bundle}.ofx.bundle")
    declaring = [e for e in entries
                 if identifier_of(args.host, os.path.join(folder, e)) == args.identifier]
    if len(declaring) != 1:
        problems.append(f"{len(declaring)} bundles in {folder} declare {args.identifier}: "
                        f"{declaring}")

    bundle = os.path.join(folder, args.bundle + ".ofx.bundle")
    if not os.path.isdir(bundle):
        return
    contents = os.path.join(bundle, "Contents")
    library = os.path.join(contents, "Linux-x86-64", args.bundle + ".ofx")
    if not os.path.isfile(library):
        problems.append(f"no library {library}")
    if sorted(os.listdir(contents)) != ["Linux-x86-64", "Resources"]:
        problems.append(f"{contents} holds {sorted(os.listdir(contents))}")
    # The packaged profiles, file for file.
    profiles = os.path.join(contents, "Resources", "profiles")
    wanted = files_below(os.path.join(args.resources, "profiles"))
    found = files_below(profiles)
    if found != wanted:
        problems.append(f"profiles in {profiles}: missing {sorted(wanted - found)}, "
                        f"extra {sorted(found - wanted)}")
    for name in sorted(wanted & found):
        if not filecmp.cmp(os.path.join(profiles, name),
                           os.path.join(args.resources, "profiles", name), shallow=False):
            problems.append(f"profile {name} differs from the packaged one")
    fatbin = os.path.join(contents, "Resources", "default.fatbin")
    if "Cuda" in args.bundle and not os.path.isfile(fatbin):
        problems.append(f"the CUDA bundle has no module {fatbin}")
    if "Cuda" not in args.bundle and os.path.exists(fatbin):
        problems.append(f"the OpenCL bundle carries a CUDA module {fatbin}")


def install(args, destdir, prefix=None):
    command = [args.cmake, "--install", args.build]
    if prefix:
        command += ["--prefix", prefix]
    env = dict(os.environ, DESTDIR=destdir)
    run = subprocess.run(command, env=env, capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        sys.exit(f"{' '.join(command)} failed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--host", required=True, help="kopravel-ofxhost")
    parser.add_argument("--bundle", required=True, help="the bundle the build installs")
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--resources", required=True, help="the bundle's source resources")
    parser.add_argument("--configured-prefix", required=True,
                        help="the build's install prefix (by default /usr)")
    args = parser.parse_args()

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    problems = []

    # The build's prefix: by default /usr, whose plug-in folder is the standard Linux OFX folder.
    destdir = os.path.join(args.scratch, "destdir")
    install(args, destdir)
    check_plugin_folder(destdir + os.path.join(args.configured_prefix, "OFX/Plugins"), args,
                        problems)

    # A prefix given to the install wins: everything lands under it.
    guard = os.path.join(args.scratch, "guard")
    prefix = os.path.join(args.scratch, "prefix")
    install(args, guard, prefix)
    below_prefix = guard + prefix
    check_plugin_folder(os.path.join(below_prefix, "OFX/Plugins"), args, problems)
    outside = sorted(f for f in files_below(guard)
                     if not os.path.join(guard, f).startswith(below_prefix + os.sep))
    if outside:
        problems.append(f"--prefix {prefix} installed files outside it: {outside[:5]}")

    for p in problems:
        print("FAIL:", p)
    if not problems:
        shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
