#!/usr/bin/env python3
"""The include check: dependencies between folders run one way.

Builds the graph of quoted #include lines between the folders of the
non-test sources (tests/, test/, testsupport/ and build folders are left
out: tests may reach across layers to drive their module). Reports
  - every cycle between folders (two folders that include each other,
    directly or through others), with one include line of each edge;
  - every edge that goes up the layers: a folder including from a top-level
    folder that sits later in LAYERS than its own. Top-level folders missing
    from LAYERS count as the highest layer;
  - every climb between the floors inside a layer (FLOORS): a folder of
    engine/ or control/ including from a folder on a higher floor of the
    same layer. A folder is on the floor of the longest FLOORS entry it lies
    in; one that lies in none is on the top floor. Fuzz targets (fuzz/
    folders) are programs like the tests: they may include whatever they
    link;
  - OpenGL reached in the renderer outside its drawing devices and
    off-screen renders (OPENGL_FOLDERS): an include of <GL/...> or of the
    platform's OpenGL layer (OPENGL_HEADERS);
  - a reader including from the renderer other than through the export
    driver's interface (READERS, EXPORT_INTERFACE);
  - a library (qor_add_library in a CMakeLists.txt) including from another
    library that it does not name among its DEPS (directly, or through an
    INTERFACE library that names it), so that the CMake files show every
    edge the sources make; its fuzz targets (fuzz/ folders) may also
    include from its FUZZ_DEPS, which they link;
  - a library of the 3D library (a qor_add_library folder right under
    UMBRELLA_ROOT) without its umbrella header <folder>/<folder>.h, or whose
    umbrella leaves out one of the library's headers (fuzz/ folders and
    sub-folders that are libraries of their own are not the library's).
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
# The 3D library's entry points (glue/) declare what the in-house
# libraries (viz/) implement behind them.
LAYERS = ['base', 'platform', 'qor_common', 'engine', 'control', 'glue', 'viz',
          'bhelper', 'tools', 'host', 'bench']
# The floors inside a layer, lowest first, as folders below the layer's own
# ('' is the layer's folder itself): a folder may include from its own floor
# and those below. Each engine folder is one floor, so that a reader of the
# code can tell from a path what a file may use; the readers (filters, CGM,
# native files) stand above the renderer and the views, and below the
# animation, the CGM writer and the front end that drive them.
FLOORS = {
    'engine': ['document/import', 'document/records', 'document/model', 'document/objects',
               'document/tables', 'document/dtd', 'document/info', 'document/texts',
               'document/transforms', 'document', 'geometry', 'links/fragment',
               'links/targets', 'render', 'links/views', 'filter', 'cgm', 'native',
               'animation', 'cgmwriter', 'frontend', 'assembly', ''],
    'control': ['client', 'shell', 'module', ''],
}
SKIPPED_FOLDERS = ('.git', 'tests', 'test', 'testsupport')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp')
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'\s*#\s*include\s+<([^>]+)>')

# The renderer draws through its devices: only they and the off-screen
# renders call OpenGL.
RENDERER = 'engine/render'
OPENGL_FOLDERS = ('engine/render/device', 'engine/render/offscreen')
OPENGL_HEADERS = ('qor_common/gdi/opengl', 'platform/opengl')
# Readers of other formats reach the renderer only through the export
# driver's interface.
READERS = ('engine/cgm', 'engine/filter', 'engine/native')
EXPORT_INTERFACE = 'engine/render/export'
# Each library of the 3D library has one header that includes all of its
# own, for the programs and libraries that use it.
UMBRELLA_ROOT = 'viz/viz_adapters/src/lodex'


def layer_rank(folder):
    top = folder.split('/')[0]
    return LAYERS.index(top) if top in LAYERS else len(LAYERS)


def floor_rank(folder):
    """(layer, floor index) of a folder, or None outside FLOORS' layers."""
    top = folder.split('/')[0]
    if top not in FLOORS:
        return None
    floors = FLOORS[top]
    best = None
    for rank, sub in enumerate(floors):
        path = top + '/' + sub if sub else top
        if within(folder, path) and (best is None or len(path) > len(best[1])):
            best = (rank, path)
    return (top, best[0] if best else len(floors))


def climbs(edges):
    """[(from folder, to folder, where)] of includes that climb a floor."""
    found = []
    for (a, b), where in sorted(edges.items()):
        if 'fuzz' in a.split('/'):
            continue
        ra, rb = floor_rank(a), floor_rank(b)
        if ra and rb and ra[0] == rb[0] and rb[1] > ra[1]:
            found.append((a, b, where[0]))
    return found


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


def folder_edges(root, files, system=None):
    """{(from folder, to folder): [file:line of each include making it]};
    with a dict for system, also {file: [(line, header)]} of its <...>
    includes."""
    edges = collections.defaultdict(list)
    for rel, folder in files.items():
        with open(os.path.join(root, rel), errors='replace') as source:
            for number, line in enumerate(source, 1):
                m = INCLUDE.match(line)
                if not m:
                    if system is not None:
                        s = SYSTEM_INCLUDE.match(line)
                        if s:
                            system.setdefault(rel, []).append((number, s.group(1)))
                    continue
                target = resolve(m.group(1), folder, files)
                if target is not None and files[target] != folder:
                    edges[(folder, files[target])].append(f'{rel}:{number}')
    return edges


def within(folder, top):
    return folder == top or folder.startswith(top + '/')


def opengl_outside_devices(edges, system, files):
    """[(where, what)] of OpenGL reached in the renderer outside its devices."""
    found = []
    for (a, b), where in sorted(edges.items()):
        if (within(a, RENDERER) and not any(within(a, f) for f in OPENGL_FOLDERS)
                and any(within(b, h) for h in OPENGL_HEADERS)):
            found.append((where[0], b))
    for rel, headers in sorted(system.items()):
        folder = files[rel]
        if within(folder, RENDERER) and not any(within(folder, f) for f in OPENGL_FOLDERS):
            found.extend((f'{rel}:{n}', h) for n, h in headers if h.startswith('GL/'))
    return found


def readers_into_renderer(edges):
    """[(where, folder)] of readers including from the renderer past the
    export driver's interface."""
    return [(where[0], b) for (a, b), where in sorted(edges.items())
            if any(within(a, r) for r in READERS) and within(b, RENDERER)
            and not within(b, EXPORT_INTERFACE)]


def cmake_calls(text, command):
    """The argument lists of every call of the command in a CMake file."""
    calls = []
    for m in re.finditer(r'\b' + command + r'\s*\(', text):
        depth, end = 1, m.end()
        while depth and end < len(text):
            depth += {'(': 1, ')': -1}.get(text[end], 0)
            end += 1
        calls.append(re.sub(r'#[^\n]*', '', text[m.end():end - 1]).split())
    return calls


def cmake_libraries(root):
    """{library: (folder, [DEPS])} of every qor_add_library, and
    {INTERFACE library: {libraries it names}}."""
    libraries, interfaces = {}, collections.defaultdict(set)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d != '.git' and not d.startswith('build'))
        if 'CMakeLists.txt' not in filenames:
            continue
        here = os.path.relpath(dirpath, root)
        here = '' if here == '.' else here
        with open(os.path.join(dirpath, 'CMakeLists.txt')) as lists:
            text = lists.read()
        for args in cmake_calls(text, 'qor_add_library'):
            folder, deps, fuzz_deps, part = here, [], [], None
            for a in args[1:]:
                if a in ('DIR', 'DEPS', 'TEST_DEPS', 'FUZZ_DEPS'):
                    part = a
                elif part == 'DIR':
                    folder = os.path.normpath(os.path.join(here, a))
                elif part == 'DEPS':
                    deps.append(a)
                elif part == 'FUZZ_DEPS':
                    fuzz_deps.append(a)
            libraries[args[0]] = (folder, deps, fuzz_deps)
        for args in cmake_calls(text, 'target_link_libraries'):
            if len(args) > 2 and args[1] == 'INTERFACE':
                interfaces[args[0]].update(args[2:])
    return libraries, interfaces


def undeclared_libraries(root, edges):
    """[(library, library it includes from, where)] for every edge between
    two libraries that the first does not name."""
    libraries, interfaces = cmake_libraries(root)

    def owner(folder):
        owners = [n for n, (f, _, _) in libraries.items() if f == '' or within(folder, f)]
        return max(owners, key=lambda n: len(libraries[n][0]), default=None)

    def named(deps):
        seen, todo = set(), list(deps)
        while todo:
            d = todo.pop()
            if d not in seen:
                seen.add(d)
                todo.extend(interfaces.get(d, ()))
        return seen

    found = {}
    for (a, b), where in sorted(edges.items()):
        la, lb = owner(a), owner(b)
        if not la or not lb or la == lb:
            continue
        deps = libraries[la][1]
        if '/fuzz' in '/' + a.replace(os.sep, '/'):
            deps = deps + libraries[la][2]
        if lb not in named(deps):
            found.setdefault((la, lb), where[0])
    return [(la, lb, where) for (la, lb), where in sorted(found.items())]


def incomplete_umbrellas(root, files):
    """[(umbrella, header it leaves out or None when it is missing)]."""
    libraries, _ = cmake_libraries(root)
    folders = [f for f, _, _ in libraries.values() if os.path.dirname(f) == UMBRELLA_ROOT]
    found = []
    for folder in sorted(folders):
        umbrella = f'{folder}/{os.path.basename(folder)}.h'
        if umbrella not in files:
            found.append((umbrella, None))
            continue
        with open(os.path.join(root, umbrella), errors='replace') as source:
            included = {resolve(m.group(1), folder, files)
                        for m in map(INCLUDE.match, source) if m}
        inner = [f for f, _, _ in libraries.values() if f != folder and within(f, folder)]
        for rel in sorted(files):
            where = files[rel]
            if (rel.endswith('.h') and rel != umbrella and within(where, folder)
                    and 'fuzz' not in where.split('/')
                    and not any(within(where, f) for f in inner) and rel not in included):
                found.append((umbrella, rel))
    return found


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
    system = {}
    edges = folder_edges(root, files, system)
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
    for a, b, where in climbs(edges):
        problems += 1
        print(f'climb: {a} -> {b}  e.g. {where}')
    for where, what in opengl_outside_devices(edges, system, files):
        problems += 1
        print(f'opengl outside the devices: {where} includes {what}')
    for where, folder in readers_into_renderer(edges):
        problems += 1
        print(f'reader into the renderer: {where} includes from {folder}')
    for library, other, where in undeclared_libraries(root, edges):
        problems += 1
        print(f'undeclared: {library} includes from {other} without naming it, e.g. {where}')
    for umbrella, header in incomplete_umbrellas(root, files):
        problems += 1
        print(f'umbrella: {umbrella} ' + (f'leaves out {header}' if header else 'is missing'))
    print(f'{len(files)} files, {len(graph)} folders with includes, '
          f'{len(components)} cycles, {problems} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
