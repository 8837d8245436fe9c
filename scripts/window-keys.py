#!/usr/bin/env python3
"""The one-key check: inside the engine a document is reached by its record.

A request, a window procedure, a posted event or a timer names a document
window; where it enters the engine, the window is resolved to its
DocumentRecord once and the record goes inward. Two rules keep it so, over
the engine's headers (tests and fuzz targets left out):

1. No twins: no function is declared twice, once taking a window and once
   the record (under one name, or one name behind a module prefix such as
   LK_, DOC_ or FE_). A twin lets code below the entry go back to the window
   and resolve it again.
2. A declaration that takes a window (a WindowRef, or a uint32_t
   docWindow) and no record is an entry point, listed with the reason the
   window is its key in scripts/window-entries.txt. Anything else takes the
   record.

Exits 1 when either rule is broken (or the list names a function that no
longer takes a window), else 0.

usage: scripts/window-keys.py [REPO]   (default: the current folder)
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
        dirs[:] = sorted(d for d in dirs if d not in ('tests', 'test', 'fuzz'))
        for name in sorted(files):
            if not name.endswith('.h'):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as f:
                text = re.sub(r'//[^\n]*', '', f.read())
            for m in DECL.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                yield m.group(1), ' '.join(m.group(2).split()), os.path.relpath(path, root), line


def entry_points(root):
    """name -> reason, from scripts/window-entries.txt ("Name: reason" lines)."""
    entries = {}
    path = os.path.join(root, 'scripts', 'window-entries.txt')
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith('#'):
                continue
            name, sep, reason = line.partition(':')
            if not sep or not reason.strip():
                sys.exit(f'{path}:{number}: "Name: reason" expected')
            entries[name.strip()] = reason.strip()
    return entries


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    entries = entry_points(root)
    by_key = collections.defaultdict(list)
    keyed = []
    for decl in declarations(root):
        name, args = decl[0], decl[1]
        by_key[PREFIX.sub('', name)].append(decl)
        if WINDOW.search(args) and not RECORD.search(args):
            keyed.append(decl)
    faults = 0
    for key in sorted(by_key):
        decls = by_key[key]
        records = [d for d in decls if RECORD.search(d[1])]
        if not records:
            continue
        for name, args, path, line in decls:
            if WINDOW.search(args) and not RECORD.search(args):
                other = records[0]
                print(f'{path}:{line}: {name}({args}) takes a window; '
                      f'{other[0]} at {other[2]}:{other[3]} takes the record')
                faults += 1
    seen = set()
    for name, args, path, line in keyed:
        seen.add(name)
        if name not in entries:
            print(f'{path}:{line}: {name}({args}) takes a window: take the record, '
                  f'or list it in scripts/window-entries.txt with why the window is its key')
            faults += 1
    for name in sorted(set(entries) - seen):
        print(f'scripts/window-entries.txt: {name} no longer takes a window: drop its line')
        faults += 1
    print(f'window keys: {len(keyed)} entry points, {faults} faults', file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
