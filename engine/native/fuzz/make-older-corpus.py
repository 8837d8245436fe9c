#!/usr/bin/python3
# Seeds of fuzz_native_older: native drawings of versions 3 and 4 and of the
# tagged format of release 2, written from the formats' tables (the same
# layouts as engine/native/tests/oldfixture.h): layers with children lists,
# every path type, texts, a placed file, a damaged header, the tables of
# the document block; tagged files with each object tag and the nesting
# chunks.
#   make-older-corpus.py   (run from this folder)
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "fuzz_native_older")
os.makedirs(out, exist_ok=True)


def be(fmt, *v):
    return struct.pack(">" + fmt, *v)


def name32(s):
    return s.encode("latin-1").ljust(32, b"\0")


# ---- versions 3 and 4 -------------------------------------------------------------------

def header768(version):
    h = b"QORF" + be("II", version, version) + bytes(32) + be("IHH", 0, 1, 0)
    h += be("6f", 1, 2, 3, 4, 5, 6) + b"old".ljust(32, b"\0")
    return h.ljust(256, b"\0")


def stored(t, n):
    return {1: 136 + 28 * n - 20, 4: 136 + 28 * n - 20, 2: 136 + 28 * 4 + 12 - 20,
            3: 136 + 28 * n + 12 - 20, 5: 144 + 48 * n - 16, 6: 144 + 48 * n + 20 - 16,
            7: 144 + 48 * n + 44 - 16, 8: 140 + 56 * n - 20, 10: 344, 11: 112, 12: 160}.get(t, 1)


def record(t, payload, size, fill=0):
    return be("HHII", t, fill, len(payload), size) + payload


CHILDREN = be("HHII", 9999, 0, 0, 0)
END = be("HHII", 9998, 0, 0, 0)


def prefix(oid, info=0, lock=0, sub=0):
    return be("iibb", oid, info, lock, sub)


def draw(count, miter=4):
    return be("BBbBi", 1, 0, miter, 0, count)


def keys(pen=1, ls=1, sh=-256):
    return be("hhh", pen, ls, sh)


def polyline(oid, pts, t=1):
    p = prefix(oid) + draw(len(pts) - 1) + be("ff", *pts[0])
    for x, y in pts[1:]:
        p += be("ff", x, y) + keys(1, 5)
    if t in (2, 3):
        p += be("ff", 0, 0)
    return record(t, p, stored(t, len(pts) - 1))


def ellipse(oid, t, arcs, rotation=360.0):
    p = prefix(oid) + draw(len(arcs)) + be("fffff", 50, 40, rotation, 90, 10)
    for a, b in arcs:
        p += be("ff", a, b) + keys(2, 1, 3)
    if t == 6:
        p += be("ffff", 60, 40, 20, 1.5)
    return record(t, p, stored(t, len(arcs)))


def bezier(oid):
    p = prefix(oid) + draw(2) + be("ffh", 0, 0, 0)
    p += be("6f", 1, 1, 2, 2, 3, 3) + keys() + be("h", 0)
    p += be("6f", 4, 4, 5, 5, 0, 0) + keys() + be("h", -1)
    return record(8, p, stored(8, 2))


def text(oid, s, runs=b""):
    p = prefix(oid) + draw(1) + be("3f", 10, 20, 0) + be("4f", 0, 0, 10, 80)
    p += be("16f", *[1.0 if i % 5 == 0 else 0.0 for i in range(16)])
    p += be("ihh", len(s), -1, 4) + bytes(2) + be("h", 12) + be("ff", 0, -256)
    for ref in (2, -256, 2, -256):
        p += be("4fif", 0, 0, 0, 1, ref, 1)
    p += be("ffBB", 0, 0, 0, 0) + be("i", len(runs)) + runs + s
    return record(10, p, 344)


def layer(oid, name, kind=0):
    p = prefix(oid) + name32(name) + be("HHH", 0xFFFF, 0x8000, 0) + bytes([0, 1, 1, 0, 1, 1]) + be("i", kind)
    return record(14, p, 1)


def group(oid):
    return record(13, prefix(oid) + bytes(6), 1)


def placed(oid):
    p = prefix(oid) + draw(1) + bytes(94) + be("h", 1) + bytes(4) + be("i", 4) + bytes(4)
    return record(11, p, 112) + be("h", 0) + b"parts/pump.mdl".ljust(256, b"\0") + b"skip"


def old_file(version, stream, blocks=(), word20=0, view3d=False):
    words = 26 if version >= 1024 else 22
    prefs = bytes(40) + be("8fBBhHH", 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1 if view3d else 0, 0)
    prefs = prefs.ljust(156, b"\0")
    data = bytearray(header768(version).ljust(512, b"\0") + prefs)
    data = data.ljust(1024, b"\0") + stream + END
    directory = [0] * words
    directory[20] = word20
    for slot, block in blocks:
        directory[slot] = len(data)
        directory[slot + 1] = len(block)
        data += block
        if slot == 10:
            data += be("i", 2)
    data[256:256 + 4 * words] = be("%di" % words, *directory)
    return bytes(data)


def pen(key, name):
    return be("i", key) + name32(name) + be("f4fif", 0.25, 0, 0, 0, 1, 2, 1) + be("iii", 5, -256, 1) + \
        be("HHH", 0xFF00, 0, 0) + bytes(2)


def line_style(key, name):
    return be("i", key) + name32(name) + be("iifi6f", 1, 1, 1.0, 1, 2, 1, 0, 0, 0, 0)


def shadow(key):
    return be("i", key) + name32("Shadow") + be("f4fif", 0.1, 0, 0, 0, 1, 2, 1) + be("ii", 1, 1)


def colour(key):
    return be("4fifi", 0, 1, 0, 0, key, 1, 1) + name32("Colour")


def view(key):
    return be("i", key) + name32("View") + be("9f", 0, 90, 0, 1, 1, 1, 0, 0, 0) + \
        be("16f", *[1.0 if i % 5 == 0 else 0.0 for i in range(16)]) + \
        be("9f", *[1.0 if i % 4 == 0 else 0.0 for i in range(9)])


def font(fid):
    return be("i", fid) + b"Helvetica".ljust(64, b"\0") + b"Helvetica".ljust(64, b"\0") + \
        b"Helvetica-Bold".ljust(64, b"\0") + bytes(128) + bytes([0, 1, 0, 0])


def link(oid):
    r = be("ii", 344 + 16, oid) + name32("Detail") + b"other.qor".ljust(256, b"\0")
    r += be("iii", 0, 0, 0).ljust(44, b"\0") + be("i", 2) + be("iiii", 0, 0, 10, 10)
    return r


def view_port():
    r = be("i", 316 + 36) + b"Front".ljust(288, b"\0") + be("fff", 0, 100, 1) + be("hhhh", 200, 100, 0, 0)
    r += be("i", 1) + bytes(316 - 316) + b"Parts".ljust(32, b"\0") + be("i", 1)
    return r


objects = (polyline(7, [(0, 0), (10, 0), (10, 10)]) + polyline(8, [(0, 0), (5, 0), (5, 5), (0, 5), (0, 0)], 2) +
           polyline(9, [(0, 0), (5, 0), (5, 5)], 3) + ellipse(10, 5, [(0, 360)]) +
           ellipse(11, 6, [(10, 100), (100, 350)]) + bezier(12) + text(13, b"Ma\x8ae") +
           text(14, b"Pump", be("H", 1) + be("ihhhBBhHHH", 0, 12, 10, 3, 1, 0, 10, 0, 0, 0)) +
           group(15) + CHILDREN + polyline(16, [(1, 1), (2, 2)]) + END)
tables = [(0, name32("Parts") + be("i", 3) + name32("Notes") + be("i", 0)),
          (2, pen(1, "Thin") + pen(5, "Wide") + b"\xee" * 10),
          (4, line_style(5, "Dashed") + line_style(20, "CGM_Phantom_Line") + line_style(21, "Hatch")),
          (6, shadow(1) + shadow(5)), (8, colour(1) + colour(3)), (10, view(1) + view(2)), (12, font(3))]
v4_extra = [(22, link(7)), (24, view_port()), (18, b"trailer bytes")]
stream = layer(1, "Parts", 0) + CHILDREN + objects + END + layer(2, "Standard", 1)
seeds = {
    "v3-drawing.bin": old_file(768, stream, tables),
    "v4-drawing.bin": old_file(1027, stream, tables + v4_extra),
    "v4-placed.bin": old_file(1024, layer(1, "Parts") + CHILDREN + placed(5) + polyline(6, [(0, 0), (1, 1)]) + END),
    "v4-damaged.bin": old_file(1027, layer(1, "Parts") + CHILDREN + be("HHII", 20, 0, 8, 8) + bytes(8) +
                               polyline(6, [(0, 0), (1, 1)]) + b"\xde\xad\xbe\xef" + polyline(7, [(0, 0), (2, 2)]) +
                               END),
    "v4-3d.bin": old_file(1027, layer(1, "Parts") + CHILDREN +
                          record(1, prefix(3) + draw(1) + be("3f3fhhh", 0, 0, 0, 1, 1, 1, 1, 1, -256), stored(1, 1)) +
                          END, view3d=True),
    "v3-word20.bin": old_file(784, stream, word20=1),
}

# ---- the tagged format ---------------------------------------------------------------------

def tagged_header(version):
    return (bytes(34) + be("II", version, version) + bytes(32) + b"tagged".ljust(30, b"\0") +
            be("iiii", 10, 20, 300, 400)).ljust(1024, b"\0")


def chunk(tag, value=0):
    return tag + be("h", value)


def attrs(v, oid, fill=0xFF00, sub=0):
    return (be("i", oid) if v >= 609 else b"") + be("BBBBhH", 0, sub, 1, 0, 4, fill)


def tagged(v):
    c = chunk(b"LYST") + attrs(v, 1) + name32("Parts") + be("HHH", 0xFFFF, 0, 0) + bytes(6) + bytes([1, 0, 1, 1]) + \
        be("hh", 1, 0)
    c += chunk(b"LINE", 2) + attrs(v, 2, 50) + be("4f", 0, 0, 1, 1) + keys(7, 4, -32768) + \
        be("4f", 1, 1, 2, 0) + keys(1, 9, 6)
    c += chunk(b"MARK", 1) + attrs(v, 3) + be("4f", 0, 0, 1, 1) + keys()
    c += chunk(b"RECT") + attrs(v, 4) + be("8f", 0, 0, 10, 5, 10, 0, 0, 5) + keys() * 4
    c += chunk(b"POLY", 2) + attrs(v, 5) + be("4f", 1, 1, 0, 0) + be("ff", 2, 0) + keys() + be("ff", 0, 2) + keys()
    c += chunk(b"ELLI", 1) + attrs(v, 6) + be("5f", 5, 5, -90, 35, 4) + be("ff", 0, 360) + keys()
    c += chunk(b"IGEW", 1) + attrs(v, 7) + be("7f", 5, 5, 0, 90, 4, 10, 1) + be("ff", 10, 350) + keys()
    c += chunk(b"AGEW", 1) + attrs(v, 8) + be("7f", 5, 5, 0, 90, 4, 10, 1) + be("ff", 0, 180) + keys()
    c += chunk(b"BEZI", 2) + attrs(v, 9) + be("8f", 0, 0, 9, 9, 3, 0, 6, 9) + be("hh", 0, 0) + keys(-1, -30) + \
        be("8f", 9, 9, 0, 0, 9, 0, 0, 0) + be("hh", 0, -1) + keys()
    c += chunk(b"TEXT") + attrs(v, 10) + be("ffhfihhhf", 10, 20, 1, 90, 5, 0, 4, 0, 0) + be("hhfhhBBffh", 0, -256,
                                                                                           -256, -256, -256, 0, 0,
                                                                                           0, 0, 1)
    c += bytes(108) + b"Valve" + be("H", 1) + be("ihhhBBhHHH", 0, 12, 10, 3, 1, 0, 10, 0, 0, 0)
    c += chunk(b"DOKU") + attrs(v, 11) + be("ffhihiihh", 0, 0, 0, 0, 0, 0, 0, 0, 0) + be("h", 0) + \
        b"Disk:Parts:pump".ljust(256, b"\0")
    c += chunk(b"GRST") + chunk(b"GEND")
    c += chunk(b"GRST") + chunk(b"LINE", 1) + attrs(v, 12) + be("4f", 0, 0, 1, 0) + keys() + chunk(b"GEND")
    c += chunk(b"LINE", 1) + attrs(v, 13, sub=1) + be("4f", 0, 0, 3, 0) + keys()
    c += chunk(b"MAST") + chunk(b"LINE", 1) + attrs(v, 14) + be("4f", 0, 0, 4, 0) + keys() + chunk(b"MEND")
    c += chunk(b"LOST") + chunk(b"LINE", 1) + attrs(v, 15) + be("4f", 0, 0, 5, 0) + keys() + chunk(b"LEND")
    c += b"JUNK\0\1\2\3" + chunk(b"LYND")
    c += chunk(b"FOST") + be("i", 1) + b"Helvetica".ljust(64, b"\0") + be("hBB", 3, 0, 0) + \
        b"Helvetica".ljust(64, b"\0") + (b"\1\0" + b"Helvetica-Bold".ljust(64, b"\0")) + (b"\0\0" + bytes(64)) * 2
    return tagged_header(v) + c


for v in (512, 592, 608, 612):
    seeds["tagged-%d.bin" % v] = tagged(v)

for name, data in seeds.items():
    open(os.path.join(out, name), "wb").write(data)
