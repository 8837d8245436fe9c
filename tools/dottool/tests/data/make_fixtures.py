#!/usr/bin/env python3
"""Writes the meshes dottool's tests load.

two_strips.off: two strips of quads, 1 wide, meeting along y = 0 with a gap
of 0.0004 and staggered vertices on the two sides of the seam (the lower
strip's seam row at x = 0..8, the upper one's at 0, 0.5, 1.5, ..., 8), as
separately tessellated faces arrive. Open edges: 8 + 9 on each side of the
seam, 8 + 9 on the far rows and 4 on the ends (38); welded, the seam closes
and 21 remain.

box.obj: a 2 x 1 x 1 box as six quads in two objects (the top apart), with
one face given by negative (relative) indices.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))


def strip(xs, y0, y1, verts, faces):
    base = len(verts)
    for x in xs:
        verts.append((x, y0, 0.0))
    for x in xs:
        verts.append((x, y1, 0.0))
    n = len(xs)
    for i in range(n - 1):
        faces.append((base + i, base + i + 1, base + n + i + 1, base + n + i))


verts, faces = [], []
strip([float(x) for x in range(9)], -1.0, 0.0, verts, faces)
strip([0.0] + [i + 0.5 for i in range(8)] + [8.0], 0.0004, 1.0004, verts, faces)
with open(os.path.join(here, "two_strips.off"), "w") as f:
    f.write("OFF\n# two strips with a narrow seam\n%d %d 0\n" % (len(verts), len(faces)))
    for v in verts:
        f.write("%.9g %.9g %.9g\n" % v)
    for q in faces:
        f.write("4 %d %d %d %d\n" % q)

with open(os.path.join(here, "box.obj"), "w") as f:
    f.write("# a 2 x 1 x 1 box\no sides\n")
    for z in (0, 1):
        for y in (0, 1):
            for x in (0, 2):
                f.write("v %d %d %d\n" % (x, y, z))
    # corners: 1 (0,0,0) 2 (2,0,0) 3 (0,1,0) 4 (2,1,0) 5..8 the same at z = 1
    f.write("f 1 3 4 2\n")
    f.write("f 1 2 6 5\n")
    f.write("f 3 7 8 4\n")
    f.write("f 1 5 7 3\n")
    f.write("f -7/1 -5/1 -1/1 -3/1\n")  # 2 4 8 6
    f.write("o top\nf 5 6 8 7\n")
