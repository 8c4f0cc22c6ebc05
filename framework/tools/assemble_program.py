#!/usr/bin/env python3
"""Assembles the kernel program from its main file and the headers it includes.

Quoted includes are inlined once each (later includes of the same file are
dropped), with #line markers naming the real files, so OpenCL build logs point
at the sources. Headers under a cuda/ folder are left out: they only matter to
nvcc, which compiles the files themselves. Host-only headers are included with
angle brackets, which stay as they are (inside branches OpenCL never takes).
Everything else (conditionals, macros, angle-bracket includes) is kept for the
OpenCL compiler.

Parts: the main file may divide its include lines into parts, each begun by a
line "// part NAME: what it holds". The lines before the first part are the
common layer. Each part is a program of its own: the common layer, then the
part's include lines. A header's kernels belong to the part that names the
header on one of its include lines; wherever else the header comes in (the
common layer, a part that includes it for its helpers) its kernels are left
out, their lines kept empty so line numbers still match. An include line may
end in "// kernels: a, b" to take only those kernels of the header; the parts
that name a header that way share its kernels out among them. Every kernel
belongs to exactly one part. A main file without part lines is one part, named
"program", holding everything.

Writes the whole program's text, a C++ source that embeds it and its parts with
a table of which part holds each kernel, and a Ninja depfile.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
PART = re.compile(r'^\s*//\s*part\s+([A-Za-z0-9_]+)\s*:')
ONLY = re.compile(r'//\s*kernels:\s*(.*)$')
DEFINE = re.compile(r'^\s*#\s*define\s+(\w+)\(([^)]*)\)')
KERNEL_START = re.compile(r'^\s*KPRV_KERNEL(_GROUP)?\b')
KERNEL_NAME = re.compile(r'\bvoid\s+(\w+)\s*\(')
FNV_OFFSET = 14695981039346656037
FNV_PRIME = 1099511628211


def fnv1a64(data: bytes) -> int:
    h = FNV_OFFSET
    for b in data:
        h ^= b
        h = (h * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


def code_of(line, in_comment):
    """The line without comments and literals; whether a block comment goes on past it."""
    out = []
    i = 0
    while i < len(line):
        if in_comment:
            end = line.find('*/', i)
            if end < 0:
                return ''.join(out), True
            i = end + 2
            in_comment = False
        elif line.startswith('//', i):
            break
        elif line.startswith('/*', i):
            in_comment = True
            i += 2
        elif line[i] in '"\'':
            quote = line[i]
            i += 1
            while i < len(line) and line[i] != quote:
                i += 2 if line[i] == '\\' else 1
            i += 1
        else:
            out.append(line[i])
            i += 1
    return ''.join(out), in_comment


class KernelScan:
    """Finds the kernels a file defines: kernel definitions at file level, and calls of macros
    whose body defines a kernel named by one of the macro's parameters (known across files)."""

    def __init__(self):
        self.macros = {}  # macro name -> index of the parameter that names the kernel

    def spans(self, lines):
        """(first line, last line, kernel name) of each kernel the lines define."""
        found = []
        code = []
        in_comment = False
        for line in lines:
            text, in_comment = code_of(line, in_comment)
            code.append(text)
        depth = 0
        i = 0
        while i < len(code):
            text = code[i]
            if text.lstrip().startswith('#'):
                # A directive with its continuation lines; a macro that defines a kernel is noted.
                first = i
                while code[i].rstrip().endswith('\\') and i + 1 < len(code):
                    i += 1
                body = ' '.join(c.rstrip('\\') for c in code[first:i + 1])
                m = DEFINE.match(body)
                if m and 'KPRV_KERNEL' in body:
                    params = [p.strip() for p in m.group(2).split(',')]
                    named = KERNEL_NAME.search(body[m.end():])
                    if named and named.group(1) in params:
                        self.macros[m.group(1)] = params.index(named.group(1))
                i += 1
                continue
            call = re.match(r'^\s*(\w+)\s*\(', text)
            if depth == 0 and (KERNEL_START.match(text) or (call and call.group(1) in self.macros)):
                end, name = self.definition(code, i, call.group(1) if call and not
                                            KERNEL_START.match(text) else None)
                if name:
                    found.append((i, end, name))
                i = end + 1
                continue
            depth += text.count('{') - text.count('}')
            i += 1
        return found

    def definition(self, code, first, macro):
        """Last line and kernel name of the definition (or macro call) starting at `first`."""
        braces = parens = 0
        opened = False
        joined = []
        for i in range(first, len(code)):
            text = code[i]
            joined.append(text)
            for ch in text:
                if ch == '(':
                    parens += 1
                    opened = opened or macro is not None
                elif ch == ')':
                    parens -= 1
                elif ch == '{':
                    braces += 1
                    opened = True
                elif ch == '}':
                    braces -= 1
                elif ch == ';' and macro is None and braces == 0 and parens == 0 and not opened:
                    return i, None  # a declaration
            if opened and braces == 0 and parens == 0:
                whole = ' '.join(joined)
                if macro is not None:
                    args = whole[whole.index('(') + 1:]
                    depth = 0
                    parts = ['']
                    for ch in args:
                        if ch in '([{':
                            depth += 1
                        elif ch in ')]}':
                            if depth == 0:
                                break
                            depth -= 1
                        if ch == ',' and depth == 0:
                            parts.append('')
                        else:
                            parts[-1] += ch
                    index = self.macros[macro]
                    return i, parts[index].strip() if index < len(parts) else None
                named = KERNEL_NAME.search(whole)
                return i, named.group(1) if named else None
        sys.exit(f'unterminated kernel definition at line {first + 1}')


class Assembler:
    def __init__(self, include_dirs, root, scan, keeps_kernel=lambda path, kernel: True):
        self.include_dirs = include_dirs
        self.root = root
        self.scan = scan
        self.keeps_kernel = keeps_kernel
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

    def target(self, line, number, path):
        """The file a quoted include names, None for any other line; exits when it is missing."""
        m = INCLUDE.match(line)
        if not m:
            return None
        found = self.resolve(m.group(1), path)
        if found is None:
            sys.exit(f'{self.display(path)}:{number}: cannot find included file "{m.group(1)}"')
        return os.path.realpath(found)

    def add(self, path):
        path = os.path.realpath(path)
        if path in self.seen:
            return
        self.seen.add(path)
        self.deps.append(path)
        with open(path, encoding='utf-8') as f:
            lines = [line if line.endswith('\n') else line + '\n' for line in f]
        for first, last, kernel in self.scan.spans(lines):
            if not self.keeps_kernel(path, kernel):
                for i in range(first, last + 1):
                    lines[i] = '\n'
        self.emit(path, list(enumerate(lines, start=1)))

    def emit(self, path, numbered):
        shown = self.display(path)
        expected = None
        for number, line in numbered:
            if number != expected:
                self.out.append(f'#line {number} "{shown}"\n')
            expected = number + 1
            target = self.target(line, number, path)
            if target is None:
                self.out.append(line)
                continue
            if self.cuda_only(target, INCLUDE.match(line).group(1)):
                self.out.append(f'// {line.strip()} (CUDA only)\n')
                continue
            if target in self.seen:
                self.out.append('\n')  # already in: the line stays, empty
                continue
            self.add(target)
            expected = None


def read_main(path):
    """The main file's numbered lines: the common layer, then (name, lines) of each part."""
    with open(path, encoding='utf-8') as f:
        lines = [line if line.endswith('\n') else line + '\n' for line in f]
    common = []
    parts = []
    for number, line in enumerate(lines, start=1):
        m = PART.match(line)
        if m:
            if any(name == m.group(1) for name, _ in parts):
                sys.exit(f'{path}:{number}: a second part named {m.group(1)}')
            parts.append((m.group(1), []))
        (parts[-1][1] if parts else common).append((number, line))
    return common, parts


def cpp_literal(text: str, delimiter='KPRV_PROGRAM'):
    # Raw string pieces of at most 16 KiB (one literal, concatenated).
    pieces = []
    step = 16384
    for i in range(0, len(text), step):
        pieces.append(f'R"{delimiter}({text[i:i + step]}){delimiter}"')
    return '\n'.join(pieces) if pieces else '""'


def assemble_parts(a, include_dirs, root, scan):
    """[(name, text, kernels)] of each part of the main file."""
    main = os.path.realpath(a.main)
    common, parts = read_main(main)
    if not parts:
        asm = Assembler(include_dirs, root, scan)
        asm.add(main)
        whole = ''.join(asm.out)
        kernels = sorted({name for path in asm.deps
                          for _, _, name in scan.spans(open(path, encoding='utf-8').readlines())})
        return [('program', whole, kernels)], asm.deps

    probe = Assembler(include_dirs, root, scan)
    home = {}  # header -> {part: the kernels it takes, None for all}
    for name, lines in parts:
        for number, line in lines:
            target = probe.target(line, number, main)
            if target is None:
                continue
            only = ONLY.search(line)
            taken = set(re.split(r'[\s,]+', only.group(1).strip())) - {''} if only else None
            named = home.setdefault(target, {})
            if name in named or (named and (taken is None or None in named.values())):
                sys.exit(f'{probe.display(main)}:{number}: {probe.display(target)} is named by '
                         f'more than one part without a list of the kernels each takes')
            named[name] = taken
    for target, named in home.items():
        if None in named.values():
            continue
        with open(target, encoding='utf-8') as f:
            defined = {k for _, _, k in scan.spans(f.readlines())}
        listed = set().union(*named.values())
        if listed - defined or defined - listed:
            sys.exit(f'{probe.display(target)}: the kernel lists of the main file name '
                     f'{", ".join(sorted(listed - defined)) or "no kernel it lacks"}, and leave out '
                     f'{", ".join(sorted(defined - listed)) or "none of its kernels"}')

    def takes(part, path, kernel):
        named = home.get(path, {})
        return part in named and (named[part] is None or kernel in named[part])

    result = []
    deps = []
    owners = {}
    for name, lines in parts:
        asm = Assembler(include_dirs, root, scan, lambda path, kernel, name=name: takes(name, path, kernel))
        asm.seen.add(main)
        asm.deps.append(main)
        asm.emit(main, common + lines)
        kernels = []
        for path in asm.deps:
            if path == main:
                continue
            with open(path, encoding='utf-8') as f:
                defined = [k for _, _, k in scan.spans(f.readlines())]
            if defined and path not in home:
                sys.exit(f'{asm.display(path)} defines kernels ({", ".join(defined)}) but no part '
                         f'of {asm.display(main)} names it on an include line')
            kernels += [k for k in defined if takes(name, path, k)]
        for k in kernels:
            if k in owners:
                sys.exit(f'the kernel {k} is defined in the parts {owners[k]} and {name}')
            owners[k] = name
        result.append((name, ''.join(asm.out), sorted(kernels)))
        deps += [d for d in asm.deps if d not in deps]
    return result, deps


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

    include_dirs = [os.path.realpath(d) for d in a.include]
    root = os.path.realpath(a.root)
    scan = KernelScan()
    asm = Assembler(include_dirs, root, scan)
    asm.add(a.main)
    text = ''.join(asm.out)
    deps = list(asm.deps)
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
        parts, part_deps = assemble_parts(a, include_dirs, root, scan)
        deps += [d for d in part_deps if d not in deps]
        texts = []
        entries = []
        kernels = []
        for index, (name, part_text, part_kernels) in enumerate(parts):
            part_data = part_text.encode('utf-8')
            texts.append(f'const char kPart{index}[] =\n{cpp_literal(part_text)};\n'
                         f'static_assert(sizeof(kPart{index}) == {len(part_data)}u + 1);\n')
            entries.append(f'    {{"{name}", kPart{index}, {len(part_data)}u, '
                           f'0x{fnv1a64(part_data):016x}ull}},\n')
            kernels += [(k, index) for k in part_kernels]
        table = ''.join(f'    {{"{k}", {i}}},\n' for k, i in sorted(kernels))
        body = f'''// Generated from {asm.display(os.path.realpath(a.main))}: do not edit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kopravel/Hash.h"
#include "kopravel/ofx/Identity.h"

namespace {{
const char kProgram[] =
{cpp_literal(text)};
constexpr std::uint32_t kProgramLength = {len(data)}u;
constexpr std::uint64_t kProgramHash = 0x{fnv1a64(data):016x}ull;
static_assert(sizeof(kProgram) == kProgramLength + 1);

{''.join(texts)}
struct PartEntry {{
    const char* name;
    const char* text;
    std::uint32_t length;
    std::uint64_t hash;
}};
const PartEntry kParts[] = {{
{''.join(entries)}}};

struct KernelEntry {{
    const char* name;
    int part;
}};
// Sorted by name.
const KernelEntry kKernels[] = {{
{table}}};
}}  // namespace

namespace kopravel::ofx {{

std::uint64_t get_kernel_source(std::string& out) {{
    out.assign(kProgram, kProgramLength);
    return kProgramHash;
}}

const std::vector<KernelPart>& kernel_parts() {{
    static const std::vector<KernelPart> parts = [] {{
        std::vector<KernelPart> list;
        for (const auto& p : kParts) list.push_back({{p.name, p.hash, {{}}}});
        for (const auto& k : kKernels) list[static_cast<std::size_t>(k.part)].kernels.push_back(k.name);
        return list;
    }}();
    return parts;
}}

std::uint64_t get_kernel_part_source(std::size_t part, std::string& out) {{
    if (part >= sizeof kParts / sizeof kParts[0])
        throw std::out_of_range("no kernel program part " + std::to_string(part));
    out.assign(kParts[part].text, kParts[part].length);
    return kParts[part].hash;
}}

int find_kernel_part(const std::string& kernel_name) {{
    const auto* end = kKernels + sizeof kKernels / sizeof kKernels[0];
    const auto* it = std::lower_bound(kKernels, end, kernel_name, [](const KernelEntry& e, const std::string& n) {{
        return std::strcmp(e.name, n.c_str()) < 0;
    }});
    return it != end && kernel_name == it->name ? it->part : -1;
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
        f.write(f'{esc(os.path.abspath(a.cpp))}: ' + ' \\\n  '.join(esc(d) for d in deps) + '\n')


if __name__ == '__main__':
    main()
