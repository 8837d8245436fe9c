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

defects.off: the unit cube as 12 triangles with its defects: the first
triangle again, once as it is and once wound the other way, and the x = 0
and y = 1 faces wound inwards (the majority faces outwards).

mobius.off: a band of 12 quads closed with a half twist, so that it cannot
be wound consistently.

sliver.off: a sliver of height 0.0005 under a triangle pair, with a fourth
triangle across its longest edge.

wave.off: a 16 x 16 grid over [0, 6] x [0, 6] of the height field
0.3 sin(0.7 x) cos(0.5 y), as triangles.
"""
import math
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


def write_off(name, comment, verts, tris):
    with open(os.path.join(here, name), "w") as f:
        f.write("OFF\n# %s\n%d %d 0\n" % (comment, len(verts), len(tris)))
        for v in verts:
            f.write("%.9g %.9g %.9g\n" % v)
        for t in tris:
            f.write("3 %d %d %d\n" % t)


cube = [(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)) for i in range(8)]
# faces as quads wound outwards: z=0, z=1, y=0, y=1, x=0, x=1
quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
tris = []
for k, (a, b, c, d) in enumerate(quads):
    pair = [(a, b, c), (a, c, d)]
    if k in (3, 4):
        pair = [(x, z, y) for (x, y, z) in pair]
    tris += pair
tris += [tris[0], (tris[0][0], tris[0][2], tris[0][1])]
write_off("defects.off", "a cube with duplicated and inward triangles", cube, tris)

n = 12
verts, tris = [], []
for i in range(n):
    th = 2 * math.pi * i / n
    for w in (-0.3, 0.3):
        r = 2 + w * math.cos(th / 2)
        verts.append((r * math.cos(th), r * math.sin(th), w * math.sin(th / 2)))
for i in range(n):
    a, b = 2 * i, 2 * i + 1
    if i + 1 < n:
        c, d = 2 * (i + 1) + 1, 2 * (i + 1)
    else:
        c, d = 0, 1  # the twist: the sides swap where the band closes
    tris += [(a, d, c), (a, c, b)]
write_off("mobius.off", "a band with a half twist", verts, tris)

write_off("sliver.off", "a sliver between two triangles and one across",
          [(0, 0, 0), (1, 0, 0), (0.5, 0.0005, 0), (0.5, 1, 0), (0.5, -1, 0)],
          [(0, 1, 2), (0, 2, 3), (2, 1, 3), (1, 0, 4)])

n = 16
verts, tris = [], []
for j in range(n + 1):
    for i in range(n + 1):
        x, y = 6.0 * i / n, 6.0 * j / n
        verts.append((x, y, 0.3 * math.sin(0.7 * x) * math.cos(0.5 * y)))
for j in range(n):
    for i in range(n):
        a = j * (n + 1) + i
        tris += [(a, a + 1, a + n + 2), (a, a + n + 2, a + n + 1)]
write_off("wave.off", "a wavy height field", verts, tris)
