#!/usr/bin/env python3
"""Writes the table of fixed group shapes of the CUDA module's kernels.

A kernel declared with KPRV_KERNEL_GROUP(x, y) works in groups of exactly x by y
items. OpenCL keeps that shape in the compiled kernel (reqd_work_group_size);
a CUDA module keeps only the thread count (__launch_bounds__), so the CUDA
backend takes the shape from this table. It is made from the kernel program as
nvcc preprocesses it for the module, with KPRV_GROUP_SHAPE_SCAN defined: then
KPRV_KERNEL_GROUP leaves a marker, kprv_group_shape((x), (y)), in front of the
kernel it declares. The shapes are copied as the preprocessor expanded them
(integer constant expressions), for the C++ compiler to evaluate.

Usage: group_shapes.py --cpp OUT --depfile DEP -- <preprocessor command>
The command must write the preprocessed program to its standard output.
With --none in place of the command the table is empty (a build without nvcc,
which has no module either).
"""
import argparse
import os
import re
import subprocess
import sys

MARKER = 'kprv_group_shape'
KERNEL = re.compile(r'\bvoid\s+([A-Za-z_]\w*)\s*\(')
NUMBER = re.compile(r'\b(?:0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*\b')
LINEMARKER = re.compile(r'^#\s*(?:line\s+)?\d+\s+"([^"]+)"', re.MULTILINE)


def marker_arguments(text, at):
    """The two top-level arguments of the marker call whose '(' is at `at`, and the end."""
    depth = 0
    parts = []
    start = at + 1
    for i in range(at, len(text)):
        c = text[i]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                parts.append(text[start:i].strip())
                return parts, i + 1
        elif c == ',' and depth == 1:
            parts.append(text[start:i].strip())
            start = i + 1
    sys.exit(f'{MARKER}: unbalanced parentheses')


def scan(text):
    shapes = {}
    for m in re.finditer(r'\b' + MARKER + r'\s*\(', text):
        args, end = marker_arguments(text, m.end() - 1)
        if len(args) != 2 or not all(args):
            sys.exit(f'{MARKER}: expected two group extents, got ({", ".join(args)})')
        kernel = KERNEL.search(text, end)
        if not kernel:
            sys.exit(f'{MARKER}({", ".join(args)}) declares no kernel')
        name = kernel.group(1)
        for extent in args:
            # The table is host code: an extent must be made of numbers by the preprocessor.
            if re.search(r'[A-Za-z_]', NUMBER.sub('', extent)):
                sys.exit(f'kernel {name}: group extent {extent} is not a constant of the '
                         'preprocessor (#define it)')
        if name in shapes and shapes[name] != tuple(args):
            sys.exit(f'kernel {name} is declared with two group shapes')
        shapes[name] = tuple(args)
    return shapes


def cpp_source(shapes):
    head = '''// Generated from the kernel program by framework/tools/group_shapes.py: do not edit.
// The group shape of every kernel of the CUDA module declared with KPRV_KERNEL_GROUP.
#include "GroupShapes.h"

namespace kopravel::cuda {
'''
    if not shapes:
        return head + '''
std::span<const GroupShape> fixed_group_shapes() { return {}; }

}  // namespace kopravel::cuda
'''
    rows = ''.join(f'    {{"{name}", {x}, {y}}},\n' for name, (x, y) in sorted(shapes.items()))
    return head + f'''
namespace {{
// The extents are the kernel program's own expressions, as the preprocessor left them.
constexpr GroupShape kShapes[] = {{
{rows}}};

constexpr bool every_extent_positive() {{
    for (const GroupShape& s : kShapes)
        if (s.x == 0 || s.y == 0) return false;
    return true;
}}
static_assert(every_extent_positive(), "a fixed group has an empty extent");
}}  // namespace

std::span<const GroupShape> fixed_group_shapes() {{ return kShapes; }}

}}  // namespace kopravel::cuda
'''


def write_if_changed(path, text):
    # Keeps the timestamp when nothing changed, so dependants do not rebuild.
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--cpp', required=True, help='C++ source with the table')
    p.add_argument('--depfile', required=True)
    p.add_argument('--none', action='store_true', help='write an empty table')
    p.add_argument('command', nargs=argparse.REMAINDER)
    a = p.parse_args()
    command = a.command[1:] if a.command[:1] == ['--'] else a.command
    if a.none:
        text = ''
    elif not command:
        sys.exit('no preprocessor command')
    else:
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode('utf-8', 'replace'))
            sys.exit(f'the preprocessor failed ({run.returncode}): {" ".join(command)}')
        text = run.stdout.decode('utf-8', 'replace')

    write_if_changed(a.cpp, cpp_source(scan(text)))

    # Every file the preprocessor read, from its line markers.
    deps = sorted({os.path.realpath(f) for f in LINEMARKER.findall(text) if os.path.isfile(f)})

    def esc(s):
        return s.replace(' ', '\\ ')
    with open(a.depfile, 'w', encoding='utf-8') as f:
        f.write(f'{esc(os.path.abspath(a.cpp))}: ' + ' \\\n  '.join(esc(d) for d in deps) + '\n')


if __name__ == '__main__':
    main()
