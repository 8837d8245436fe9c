#!/usr/bin/env python3
"""The include check: dependencies between folders run one way.

Builds the graph of quoted #include lines between the folders of the
non-test sources (tests/, test/, testsupport/ and build folders are left
out: tests may reach across layers to drive their module). Reports
  - every cycle between folders (two folders that include each other,
    directly or through others), with one include line of each edge;
  - every edge that goes up the layers: a folder including from a top-level
    folder that sits later in LAYERS than its own. Top-level folders missing
    from LAYERS count as the highest layer.
Exits 1 when it found anything, else 0.

An include is resolved the way the compiler would find it here: beside the
including file, then from the repository root (the one include root), then,
for names written without their full path, any file whose path ends with it.
Includes that resolve to no file of the tree (system and library headers)
are not edges.

usage: scripts/layers.py [REPO]   (default: the current folder)
"""
import collections
import os
import re
import sys

# Lowest first: a folder may include from its own layer and those before it.
LAYERS = ['base', 'platform', 'qor_common', 'engine', 'control', 'glue', 'viz',
          'bhelper', 'tools', 'bench']
SKIPPED_FOLDERS = ('.git', 'tests', 'test', 'testsupport')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp')
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def layer_rank(folder):
    top = folder.split('/')[0]
    return LAYERS.index(top) if top in LAYERS else len(LAYERS)


def list_sources(root):
    """Maps each source file (path relative to root) to its folder."""
    files = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIPPED_FOLDERS and not d.startswith('build'))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                files[rel] = os.path.dirname(rel) or '.'
    return files


def resolve(include, folder, files):
    for candidate in (os.path.normpath(os.path.join(folder, include)),
                      os.path.normpath(include)):
        if candidate in files:
            return candidate
    suffix = '/' + include
    return next((path for path in files if path.endswith(suffix)), None)


def folder_edges(root, files):
    """{(from folder, to folder): [file:line of each include making it]}"""
    edges = collections.defaultdict(list)
    for rel, folder in files.items():
        with open(os.path.join(root, rel), errors='replace') as source:
            for number, line in enumerate(source, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(m.group(1), folder, files)
                if target is not None and files[target] != folder:
                    edges[(folder, files[target])].append(f'{rel}:{number}')
    return edges


def cycles(graph):
    """The strongly connected components of more than one folder (Tarjan's
    algorithm, iterative so that deep include chains need no deep stack)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else '.'
    files = list_sources(root)
    edges = folder_edges(root, files)
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)

    problems = 0
    components = cycles(graph)
    for component in components:
        problems += 1
        print('cycle:', ' '.join(component))
        for a in component:
            for b in sorted(graph[a]):
                if b in component:
                    print(f'   {a} -> {b}  e.g. {edges[(a, b)][0]}')
    for (a, b), where in sorted(edges.items()):
        if layer_rank(b) > layer_rank(a):
            problems += 1
            print(f'upward: {a} -> {b}  e.g. {where[0]}')
    print(f'{len(files)} files, {len(graph)} folders with includes, '
          f'{len(components)} cycles, {problems} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
