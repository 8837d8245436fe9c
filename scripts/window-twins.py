#!/usr/bin/env python3
"""The one-key check: inside the engine a document is reached by its record.

A request, a window procedure or a posted event names a document window;
where it enters, the window is resolved to its DocumentRecord once and the
record goes inward. A function that exists twice, once taking the window
and once the record, lets code below the entry go back to the window and
resolve it again. This check reports every such pair among the engine's
headers (tests and fuzz targets left out): two declarations of one name,
or of a name and the same name behind a module prefix (LK_, NAT_, FE_,
DOC_...), one taking a window (a WindowRef, or a uint32_t docWindow) and no
record, the other a DocumentRecord*.
Exits 1 when it found one, else 0.

usage: scripts/window-twins.py [REPO]   (default: the current folder)
"""
import collections
import os
import re
import sys

DECL = re.compile(r'^[A-Za-z_][\w:<>*& ]*?\b([A-Za-z][A-Za-z0-9_]*)\(([^;{}]*)\)\s*(?:const)?\s*;', re.M)
WINDOW = re.compile(r'\b(WindowRef\s*\w*|uint32_t\s+docWindow)\b')
RECORD = re.compile(r'\bDocumentRecord\s*\*')
PREFIX = re.compile(r'^[A-Z][A-Z0-9]*_')


def declarations(root):
    for folder, dirs, files in os.walk(os.path.join(root, 'engine')):
        dirs[:] = [d for d in dirs if d not in ('tests', 'test', 'fuzz')]
        for name in files:
            if not name.endswith('.h'):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as f:
                text = re.sub(r'//[^\n]*', '', f.read())
            for m in DECL.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                yield m.group(1), ' '.join(m.group(2).split()), os.path.relpath(path, root), line


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    by_name = collections.defaultdict(list)
    for name, args, path, line in declarations(root):
        by_name[PREFIX.sub('', name)].append((name, args, path, line))
    found = 0
    for key in sorted(by_name):
        decls = by_name[key]
        windows = [d for d in decls if WINDOW.search(d[1]) and not RECORD.search(d[1])]
        records = [d for d in decls if RECORD.search(d[1])]
        if not windows or not records:
            continue
        for name, args, path, line in windows:
            other = records[0]
            print(f'{path}:{line}: {name}({args}) takes a window; '
                  f'{other[0]} at {other[2]}:{other[3]} takes the record')
            found += 1
    print(f'window twins: {found} found', file=sys.stderr)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
