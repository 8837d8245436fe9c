#!/usr/bin/env python3
"""Writes the BGF/BMF fixtures of the reader's tests and the fuzz seeds.

The files are built here block by block from the format's layout, apart
from the C++ writer, so that reading them checks the reader against the
format rather than against our own writer:

  data/pieces.bgf  version 2.8 geometry: a LOD (0, 50) with a reference
                   point and a LOD (50, -1); a geogroup naming "lib:steel"
                   with a pmesh (triangle, quad and strip lists over six
                   vertices with normals), a polygon, a line of three
                   vertices and a point list of two points; a root
                   boundary and a ramp-free end.
  data/lib.bmf     version 2.8 materials: texture "t1" (image "wood.png",
                   bilinear both ways, clamped in u), material "steel"
                   (diffuse 0.5 grey, texture t1, specular and shininess).

Run it from anywhere; it rewrites both files and copies them to the fuzz
target's seed folder.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def block(tag, data=b""):
    n = len(data)
    code, fmt = (0, "<B") if n < 256 else (1, "<H") if n <= 65535 else (2, "<I")
    return struct.pack("<H", tag | (code << 14)) + struct.pack(fmt, n) + data


def f32(*v):
    return struct.pack("<%df" % len(v), *v)


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def text(s, kind=None):
    return (bytes([kind]) if kind is not None else b"") + s.encode() + b"\0"


def header(file_type):
    return block(0x03, block(0x2002, bytes([2, 8])) + block(0x2007, bytes([file_type])) +
                 block(0x2009, bytes([1])))


def geometry():
    n = (0, 0, 1)
    pool = b"".join(f32(x, y, 0, *n) for x, y in [(0, 0), (1, 0), (1, 1), (0, 1), (2, 0), (2, 1)])
    pmesh = block(0x46, block(0x81, pool) +
                  block(0x47, i32(0, 1, 2)) +
                  block(0x4D, bytes([4]) + i32(1, 4, 5, 2)) +
                  block(0x4E, bytes([3]) + i32(0, 2, 3)))
    polygon = block(0x43, block(0x80, f32(5, 5, 5, 6, 5, 5, 6, 6, 5, 5, 6, 5)))
    line = block(0x4A, block(0x2042, bytes([0])) + block(0x80, f32(0, 0, 9, 1, 0, 9, 1, 1, 9)))
    points = block(0x50, block(0x2049, bytes(4)) + block(0x80, f32(7, 7, 7, 8, 8, 8)))
    group = block(0x42, block(0x2030, text("lib:steel", 1)) + block(0x2032, bytes([1])) +
                  pmesh + polygon + line + points)
    coarse = block(0x42, block(0x43, block(0x80, f32(0, 0, 0, 2, 0, 0, 2, 1, 0))))
    lods = (block(0x41, block(0x2046, f32(0, 50)) + block(0x2047, f32(1, 0.5, 0)) + group) +
            block(0x41, block(0x2046, f32(50, -1)) + coarse))
    boundary = block(0x70, block(0x72, f32(1, 0.5, 0, 1.2)) + block(0x71, f32(0, 0, 0, 2, 1, 0, 0, 0, 0)))
    return b"ZEK-BIZ2" + header(0) + boundary + block(0x40, lods) + block(0x05)


def materials():
    texture = block(0x10, block(0x2008, text("t1")) + block(0x11, text("wood.png")) +
                    block(0x12, bytes([2])) + block(0x13, bytes([2])) + block(0x15, bytes([1])))
    material = block(0x20, block(0x2008, text("steel")) + block(0x21, text("t1", 2)) +
                     block(0x24, f32(0.5, 0.5, 0.5)) + block(0x25, f32(0.8, 0.8, 0.8, 32)))
    return b"ZEK-BIZ2" + header(1) + texture + block(0x30, block(0x2008, text("ramp"))) + material + block(0x05)


def main():
    seeds = os.path.join(HERE, "..", "..", "fuzz", "corpus", "fuzz_bgf_read")
    for name, data in (("pieces.bgf", geometry()), ("lib.bmf", materials())):
        path = os.path.join(HERE, "data", name)
        with open(path, "wb") as f:
            f.write(data)
        shutil.copy(path, os.path.join(seeds, name))


if __name__ == "__main__":
    main()
