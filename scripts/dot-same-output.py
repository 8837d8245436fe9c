#!/usr/bin/env python3
"""Runs two builds of dottool on the same meshes and compares their output.

usage: scripts/dot-same-output.py OLD_DOTTOOL NEW_DOTTOOL [--keep DIR]

A change to the mesh library made for speed alone must leave every result
as it was: the same points, vertices and triangles, in the same order. The
script writes meshes that reach the octree in the orders that matter (a
grid and a terrain in rows, as tessellators deliver them, and with their
triangles shuffled; tiles with staggered seams for the welding passes) and
takes the tool's own test meshes, runs each command of both tools on each
mesh (stdout and the -o mesh), and names every output that differs. Exit
status 0 when all are byte for byte equal, 1 otherwise.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL_MESHES = os.path.join(HERE, "..", "tools", "dottool", "tests", "data")
COMMANDS = [
    ["stats"], ["points"], ["triangles"], ["groups"], ["weld"], ["normals"],
    ["clean"], ["decimate"], ["decimate", "--percent", "50"], ["hull"],
]


def write_off(path, points, faces):
    with open(path, "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
        for p in points:
            f.write("%.9g %.9g %.9g\n" % p)
        for t in faces:
            f.write("3 %d %d %d\n" % t)


def grid(n, height):
    points = [(float(i), float(j), height(i, j)) for j in range(n + 1) for i in range(n + 1)]
    faces = []
    for j in range(n):
        for i in range(n):
            a, b = j * (n + 1) + i, j * (n + 1) + i + 1
            c, d = b + n + 1, a + n + 1
            faces += [(a, b, c), (a, c, d)]
    return points, faces


def terrain(i, j):
    return sum(math.sin(0.11 * i * k + 0.7 * k) * math.cos(0.13 * j * k + 0.3 * k) / k
               for k in (1, 2, 4, 8))


def tiles(cells=64, count=4, gap=0.0004):
    """Tiles tessellated apart, with the seam vertices of every other tile
    shifted by half a cell, so the two sides of a seam do not line up."""
    points, faces, index = [], [], {}
    per = cells // count

    def at(tx, ty, i, j):
        shift = 0.5 if (tx + ty) % 2 else 0.0
        x, y = float(tx * per + i), float(ty * per + j)
        if j in (0, per) and 0 < i < per:
            x += shift
        if i in (0, per) and 0 < j < per:
            y += shift
        p = (x + tx * gap, y + ty * gap, 0.0)
        if p not in index:
            index[p] = len(points)
            points.append(p)
        return index[p]

    for ty in range(count):
        for tx in range(count):
            for j in range(per):
                for i in range(per):
                    a, b = at(tx, ty, i, j), at(tx, ty, i + 1, j)
                    c, d = at(tx, ty, i + 1, j + 1), at(tx, ty, i, j + 1)
                    faces += [(a, b, c), (a, c, d)]
    return points, faces


def shuffled(mesh, seed):
    points, faces = mesh
    faces = list(faces)
    random.Random(seed).shuffle(faces)
    return points, faces


def make_meshes(folder):
    meshes = {
        "grid-rows": grid(120, lambda i, j: 0.0),
        "terrain-rows": grid(100, terrain),
        "tiles": tiles(),
    }
    meshes["grid-shuffled"] = shuffled(meshes["grid-rows"], 5)
    meshes["terrain-shuffled"] = shuffled(meshes["terrain-rows"], 7)
    paths = []
    for name, (points, faces) in sorted(meshes.items()):
        path = os.path.join(folder, name + ".off")
        write_off(path, points, faces)
        paths.append(path)
    for name in sorted(os.listdir(TOOL_MESHES)):
        if name.endswith((".off", ".obj")):
            paths.append(os.path.join(TOOL_MESHES, name))
    return paths


def run(tool, command, mesh, out):
    done = subprocess.run([tool] + command + ["-o", out, mesh], capture_output=True)
    written = open(out, "rb").read() if os.path.exists(out) else b""
    return done.returncode, done.stdout, written


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        k = args.index("--keep")
        keep = args[k + 1]
        del args[k:k + 2]
    if len(args) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    old, new = args
    folder = keep or tempfile.mkdtemp(prefix="dot-same-output-")
    os.makedirs(folder, exist_ok=True)
    differ, compared = [], 0
    for mesh in make_meshes(folder):
        for command in COMMANDS:
            what = "%s %s" % (" ".join(command), os.path.basename(mesh))
            a = run(old, command, mesh, os.path.join(folder, "old.off"))
            b = run(new, command, mesh, os.path.join(folder, "new.off"))
            compared += 1
            if a != b:
                differ.append(what)
    for what in differ:
        print("differs: " + what)
    print("%d of %d outputs equal" % (compared - len(differ), compared))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
