#!/usr/bin/python3
# Builds the tiny fixture fonts of the font tests (committed beside this
# script). Run once from this folder:  /usr/bin/python3 make_fixture_fonts.py
# Needs python3-fonttools (Debian's /usr/bin/python3).
import struct
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_12, table__c_m_a_p


def box(x0, y0, x1, y1, holes=0):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0))
    pen.closePath()
    for h in range(holes):
        d = 40 + 60 * h
        pen.moveTo((x0 + d, y0 + d)); pen.lineTo((x1 - d, y0 + d)); pen.lineTo((x1 - d, y0 + d + 30))
        pen.lineTo((x0 + d, y0 + d + 30)); pen.closePath()
    return pen.glyph()


def build(path, glyphs, cmap_subtables=None, names=None, mapping=None, raw_cmap=None,
          advances=None):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef"] + [g for g, _ in glyphs]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(mapping or {})
    pens = {".notdef": box(50, 0, 450, 700)}
    for g, shape in glyphs:
        pens[g] = shape
    fb.setupGlyf(pens)
    fb.setupHorizontalMetrics({g: ((advances or {}).get(g, 600), 50) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    # Each fixture is its own family, named after its file: "Qor cmap_both".
    fb.setupNameTable({"familyName": "Qor " + path[:-4], "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    font = fb.font
    if cmap_subtables is not None:
        t = table__c_m_a_p()
        t.tableVersion = 0
        t.tables = cmap_subtables
        font["cmap"] = t
    if raw_cmap is not None:
        t = DefaultTable("cmap")
        t.data = raw_cmap
        font["cmap"] = t
    if names is not None:
        name = font["name"]
        name.names = [n for n in name.names if n.nameID != 6]
        for (pid, eid, lid, text) in names:
            if isinstance(text, bytes):
                from fontTools.ttLib.tables._n_a_m_e import NameRecord
                rec = NameRecord()
                rec.nameID, rec.platformID, rec.platEncID, rec.langID = 6, pid, eid, lid
                rec.string = text
                name.names.append(rec)
            else:
                name.setName(text, 6, pid, eid, lid)
    font.save(path)


def sub4(pid, eid, cmap):
    s = cmap_format_4(4)
    s.platformID, s.platEncID, s.language = pid, eid, 0
    s.cmap = cmap
    return s


glyphs = [("A", box(100, 0, 500, 700)), ("B", box(100, 0, 500, 700, 1)),
          ("C", box(100, 0, 500, 700, 2)), ("H", box(100, 0, 500, 700)),
          ("g", box(100, -200, 500, 500))]

# (3,0) and (3,1) subtables; the later (3,1) one must win.
build("cmap_both.ttf", glyphs, cmap_subtables=[
    sub4(3, 0, {0x41: "B"}),
    sub4(3, 1, {0x41: "A", 0x42: "B", 0x43: "C"})])

# Only a format-12 Microsoft subtable: no format-4 subtable at all.
s12 = cmap_format_12(12)
s12.platformID, s12.platEncID, s12.language = 3, 10, 0
s12.cmap = {0x41: "A", 0x1F600: "B"}
build("cmap_fmt12.ttf", glyphs, cmap_subtables=[s12])

# Non-contiguous glyph ids force an idRangeOffset segment; 'g' is mapped too.
build("cmap_range.ttf", glyphs, cmap_subtables=[
    sub4(3, 1, {0x41: "C", 0x42: "A", 0x43: "H", 0x44: "B", 0x45: "A", 0x67: "g",
                0x20AC: "B"})])

# No 'g': line metrics must fail.
build("no_g.ttf", glyphs[:4], mapping={0x41: "A", 0x42: "B", 0x43: "C", 0x48: "H"})

# PostScript names: a Macintosh Roman record first (with a byte above 127),
# a Windows Unicode record after it.
build("name_mac_first.ttf", glyphs, mapping={0x41: "A"},
      names=[(1, 0, 0, b"Mac\xa5Name"), (3, 1, 0x409, "WinName")])
# Only a Windows Unicode record.
build("name_win.ttf", glyphs, mapping={0x41: "A"}, names=[(3, 1, 0x409, "Qor-Fixture\u00e9")])


# A 'cmap' whose format-4 subtable claims more segments than its length holds
# and points one idRangeOffset far outside the table.
def bad_cmap():
    seg = 2
    end = [0x45, 0xFFFF]; start = [0x41, 0xFFFF]; delta = [0, 1]; rng = [0x7FF0, 0]
    body = struct.pack(">%dH" % seg, *end) + b"\0\0" + struct.pack(">%dH" % seg, *start)
    body += struct.pack(">%dh" % seg, *delta) + struct.pack(">%dH" % seg, *rng)
    length = 14 + len(body)
    sub = struct.pack(">7H", 4, length, 0, seg * 2, 2, 0, 2) + body
    return struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 1, 12) + sub


def lying_cmap():
    # segCountX2 of 200 in a 32-byte subtable.
    sub = struct.pack(">7H", 4, 32, 0, 200, 2, 0, 2) + b"\xff" * 18
    return struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 1, 12) + sub


build("cmap_bad_range.ttf", glyphs, raw_cmap=bad_cmap())
build("cmap_lying.ttf", glyphs, raw_cmap=lying_cmap())


# A glyph FreeType cannot load: "bad" (for 'B' and U+0416, advance 900) has an
# instruction count far past the end of its data; its advance is still in
# 'hmtx'. 'A' is whole.
def break_glyph(path, glyph):
    from fontTools.ttLib import TTFont
    font = TTFont(path)
    index = font.getGlyphID(glyph)
    data = bytearray(open(path, "rb").read())
    tables = {}
    for k in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * k:28 + 16 * k])
        tables[tag] = offset
    long_loca = font["head"].indexToLocFormat == 1
    loca = tables[b"loca"]
    if long_loca:
        start = struct.unpack(">I", data[loca + 4 * index:loca + 4 * index + 4])[0]
    else:
        start = 2 * struct.unpack(">H", data[loca + 2 * index:loca + 2 * index + 2])[0]
    at = tables[b"glyf"] + start
    contours = struct.unpack(">h", data[at:at + 2])[0]
    assert contours > 0
    ins = at + 10 + 2 * contours
    data[ins:ins + 2] = b"\xff\xff"
    open(path, "wb").write(bytes(data))


build("bad_glyph.ttf", [("A", box(100, 0, 500, 700)), ("bad", box(100, 0, 800, 700))],
      mapping={0x41: "A", 0x42: "bad", 0x416: "bad"}, advances={"bad": 900})
break_glyph("bad_glyph.ttf", "bad")
