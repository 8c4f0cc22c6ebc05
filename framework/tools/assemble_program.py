#!/usr/bin/env python3
"""Assembles the kernel program from its main file and the headers it includes.

Quoted includes are inlined once each (later includes of the same file are
dropped), with #line markers naming the real files, so OpenCL build logs point
at the sources. Headers under a cuda/ folder are left out: they only matter to
nvcc, which compiles the files themselves. Host-only headers are included with
angle brackets, which stay as they are (inside branches OpenCL never takes). Everything else (conditionals,
macros, angle-bracket includes) is kept for the OpenCL compiler.

Writes the program text, a C++ source that embeds it, and a Ninja depfile.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FNV_OFFSET = 14695981039346656037
FNV_PRIME = 1099511628211


def fnv1a64(data: bytes) -> int:
    h = FNV_OFFSET
    for b in data:
        h ^= b
        h = (h * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


class Assembler:
    def __init__(self, include_dirs, root):
        self.include_dirs = include_dirs
        self.root = root
        self.seen = set()
        self.deps = []
        self.out = []

    def display(self, path):
        rel = os.path.relpath(path, self.root)
        return path if rel.startswith('..') else rel

    def resolve(self, name, current):
        for d in [os.path.dirname(current)] + self.include_dirs:
            candidate = os.path.normpath(os.path.join(d, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    def cuda_only(self, target, spelled):
        # A cuda/ folder inside the source tree (the folders above the tree say nothing).
        rel = os.path.relpath(target, self.root)
        if rel.startswith('..'):
            rel = spelled
        return 'cuda' in rel.replace(os.sep, '/').split('/')[:-1]

    def add(self, path):
        path = os.path.realpath(path)
        if path in self.seen:
            return
        self.seen.add(path)
        self.deps.append(path)
        shown = self.display(path)
        self.out.append(f'#line 1 "{shown}"\n')
        with open(path, encoding='utf-8') as f:
            lines = f.readlines()
        for number, line in enumerate(lines, start=1):
            m = INCLUDE.match(line)
            if not m:
                self.out.append(line if line.endswith('\n') else line + '\n')
                continue
            target = self.resolve(m.group(1), path)
            if target is None:
                sys.exit(f'{shown}:{number}: cannot find included file "{m.group(1)}"')
            if self.cuda_only(target, m.group(1)):
                self.out.append(f'// {line.strip()} (CUDA only)\n')
                continue
            self.add(target)
            self.out.append(f'#line {number + 1} "{shown}"\n')


def cpp_literal(text: str, delimiter='KPRV_PROGRAM'):
    # Raw string pieces of at most 16 KiB (one literal, concatenated).
    pieces = []
    step = 16384
    for i in range(0, len(text), step):
        pieces.append(f'R"{delimiter}({text[i:i + step]}){delimiter}"')
    return '\n'.join(pieces) if pieces else '""'


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--main', required=True)
    p.add_argument('--include', action='append', default=[])
    p.add_argument('--root', required=True)
    p.add_argument('--text', required=True, help='assembled program text')
    p.add_argument('--cpp', required=True, help='C++ source embedding the text')
    p.add_argument('--depfile', required=True)
    p.add_argument('--symbol', help='export the text as <symbol> and <symbol>_len instead of '
                                    'defining kopravel::ofx::get_kernel_source')
    a = p.parse_args()

    asm = Assembler([os.path.realpath(d) for d in a.include], os.path.realpath(a.root))
    asm.add(a.main)
    text = ''.join(asm.out)
    data = text.encode('utf-8')
    if 'KPRV_PROGRAM)' in text:
        sys.exit('the program text contains the literal delimiter')

    with open(a.text, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)

    if a.symbol:
        body = f'''// Generated from {asm.display(os.path.realpath(a.main))}: do not edit.
#include <cstdint>

extern "C" {{
__attribute__((visibility("default"), used)) extern const char {a.symbol}[] =
{cpp_literal(text)};
__attribute__((visibility("default"), used)) extern const std::uint32_t {a.symbol}_len = {len(data)}u;
}}
'''
    else:
        body = f'''// Generated from {asm.display(os.path.realpath(a.main))}: do not edit.
#include <cstdint>
#include <string>

#include "kopravel/Hash.h"
#include "kopravel/ofx/Identity.h"

namespace {{
const char kProgram[] =
{cpp_literal(text)};
constexpr std::uint32_t kProgramLength = {len(data)}u;
constexpr std::uint64_t kProgramHash = 0x{fnv1a64(data):016x}ull;
static_assert(sizeof(kProgram) == kProgramLength + 1);
}}  // namespace

namespace kopravel::ofx {{

std::uint64_t get_kernel_source(std::string& out) {{
    out.assign(kProgram, kProgramLength);
    return kProgramHash;
}}

}}  // namespace kopravel::ofx
'''
    tmp = a.cpp + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(body)
    # Keep the timestamp when nothing changed, so dependants do not rebuild.
    if os.path.exists(a.cpp) and open(a.cpp, encoding='utf-8').read() == body:
        os.remove(tmp)
    else:
        os.replace(tmp, a.cpp)

    def esc(s):
        return s.replace(' ', '\\ ')
    with open(a.depfile, 'w', encoding='utf-8') as f:
        f.write(f'{esc(os.path.abspath(a.cpp))}: ' + ' \\\n  '.join(esc(d) for d in asm.deps) + '\n')


if __name__ == '__main__':
    main()
