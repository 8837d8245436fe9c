#!/usr/bin/env python3
"""Makes the HNG test files of tests/data from the file layout alone.

cube_normals.hng: a unit cube, one solid body, six faces with flat normals
(four vertices each, two triangles), one red appearance. The bytes follow
the container's layout directly (tag words, varuints, 24-bit running point
coding, axis-coded normals, running indices), so that the reader is tested
against a file the C++ writer did not make and the writer against a file it
must reproduce. Run it from anywhere: python3 make-hng-fixtures.py
"""
import gzip
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def varuint(v):
    out = bytearray()
    while v >= 128:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def nbytes(v):
    return 0 if v == 0 else 1 if v < 256 else 2 if v < 65536 else 3 if v < 1 << 24 else 4


def tag(tid, data=b"", flags=0, container=False):
    s, f = nbytes(len(data)), nbytes(flags)
    word = tid | (s << 9) | (f << 12) | (0x8000 if container else 0)
    return struct.pack("<H", word) + len(data).to_bytes(s, "little") + flags.to_bytes(f, "little") + data


END = b"\0\0"


def running(indices, width):
    base, out = 0, bytearray()
    for i in indices:
        out += ((i - base) % (1 << (8 * width))).to_bytes(width, "little")
        base = i + 1
    return bytes(out)


def hng_file(section):
    packed = gzip.compress(section, mtime=0)
    index = bytes([5, 1]) + varuint(0) + struct.pack("<I", len(packed))
    first = 18 + len(index)
    return b"HN-HNG0100" + struct.pack("<IHH", first, 1, 0) + index + packed


def cube():
    # Faces in order: -z, +z, -y, +y, -x, +x; each corner list winds
    # outwards, each face with its axis normal code (0 +z, 1 +y, 2 +x,
    # 3 -x, 4 -y, 5 -z).
    faces = [
        ([(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)], 5),
        ([(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)], 0),
        ([(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)], 4),
        ([(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)], 1),
        ([(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)], 3),
        ([(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)], 2),
    ]
    positions, vertices = [], []  # positions by first use; vertices (position, normal code)
    for corners, code in faces:
        for c in corners:
            if c not in positions:
                positions.append(c)
            vertices.append((positions.index(c), code))
    sec = bytearray()
    red = struct.pack("<3f", 1, 0, 0)
    sec += tag(32, container=True) + tag(33, red, flags=1) + END
    pool = struct.pack("<6f", 0, 0, 0, 1, 1, 1) + varuint(len(positions))
    prev = [0, 0, 0]
    for p in positions:
        for k in range(3):
            q = p[k] * 16777215
            pool += ((q - prev[k]) % (1 << 24)).to_bytes(3, "little")
            prev[k] = q
    vlist = varuint(len(vertices)) + running([v[0] for v in vertices], 1)
    pa, pb = 0, 0
    for _, code in vertices:
        vlist += struct.pack("<HH", 0 ^ pa, code ^ pb)
        pa, pb = 0, code
    sec += tag(34, pool, container=True) + tag(35, vlist, flags=1) + END
    body = bytearray(tag(48, varuint(0), flags=2, container=True))
    for f in range(6):
        base = 4 * f
        # Triangles only: a triangle mesh. Each face's four vertices span
        # one byte, its numbers 4f..4f+3 the list's width too: base and
        # width are written only where the numbers would not fit.
        mesh = tag(50, container=True)
        tris = varuint(2) + running([base + i for i in (0, 1, 2, 0, 2, 3)], 1)
        body += mesh + tag(66, tris) + END
    body += END
    sec += tag(36, bytes(body[:0]), flags=5, container=True) + body + END
    return tag(5, container=True) + bytes(sec) + END


def main():
    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "cube_normals.hng"), "wb") as f:
        f.write(hng_file(cube()))


if __name__ == "__main__":
    main()
