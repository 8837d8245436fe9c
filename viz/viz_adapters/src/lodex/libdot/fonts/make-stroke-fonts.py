#!/usr/bin/python3
# Generates dottextfont.cpp, the two stroke fonts of markup text, from the
# Hershey simplex fonts of Debian's hershey-fonts-data package:
#   the text font: Roman simplex (rowmans.jhf) for codes 32-127, and for
#     the Latin-1 letters with accents the base letter with accent strokes
#     added, plus the degree, plus-minus, times, division and slashed-O
#     signs drawn here; code 160 stays empty;
#   the symbol font: Greek simplex (greeks.jhf) at codes 32-127.
# Glyphs are scaled uniformly into the unit cell: y up, baseline at 0.2,
# capital height 0.8 (Hershey capitals run from y = -12 to 9, y down), and
# centred on x = 0.5. The left bearing and advance come from the glyph's
# own bounds.
# Run: /usr/bin/python3 make-stroke-fonts.py > ../dottextfont.cpp
import sys

FONTS = "/usr/share/hershey-fonts/"
SCALE = 0.6 / 21.0

def read_jhf(name):
    text = open(FONTS + name, encoding="latin-1").read().replace("\r", "")
    glyphs = []
    pos = 0
    while pos < len(text):
        if text[pos] == "\n":
            pos += 1
            continue
        count = int(text[pos + 5:pos + 8])
        pos += 8
        data = ""
        while len(data) < 2 * count:
            if text[pos] != "\n":
                data += text[pos]
            pos += 1
        left, right = ord(data[0]) - 82, ord(data[1]) - 82
        strokes, path = [], []
        for i in range(2, len(data), 2):
            if data[i:i + 2] == " R":
                path = []
                continue
            p = (ord(data[i]) - 82, ord(data[i + 1]) - 82)
            if path:
                strokes.append((path[-1], p))
            path.append(p)
        glyphs.append((left, right, strokes))
    return glyphs

def cell(glyph):
    left, right, strokes = glyph
    out = []
    for (x0, y0), (x1, y1) in strokes:
        if (x0, y0) == (x1, y1):
            continue
        out.append((0.5 + x0 * SCALE, 0.2 + (9 - y0) * SCALE,
                    0.5 + x1 * SCALE, 0.2 + (9 - y1) * SCALE))
    return out, 0.5 + left * SCALE, (right - left) * SCALE

def polyline(points):
    return [(points[i], points[i + 1]) for i in range(len(points) - 1)]

# Accent strokes in Hershey units above a capital (top at y = -12) or a
# small letter (top at y = -5), centred on x = 0.
def accent(kind, top):
    t = top - 2
    if kind == "grave":
        return [((-1, t - 3), (1, t))]
    if kind == "acute":
        return [((1, t - 3), (-1, t))]
    if kind == "circumflex":
        return polyline([(-3, t), (0, t - 3), (3, t)])
    if kind == "tilde":
        return polyline([(-4, t - 1), (-2, t - 3), (2, t - 1), (4, t - 3)])
    if kind == "diaeresis":
        return [((-3, t - 1), (-2, t - 1)), ((2, t - 1), (3, t - 1))]
    if kind == "ring":
        return polyline([(0, t - 3), (1, t - 2), (0, t - 1), (-1, t - 2), (0, t - 3)])
    if kind == "cedilla":
        return polyline([(0, 9), (0, 11), (2, 12), (0, 14), (-2, 13)])
    raise ValueError(kind)

def composed(base, kind, small):
    left, right, strokes = base
    return (left, right, strokes + accent(kind, -5 if small else -12))

roman = read_jhf("rowmans.jhf")
greek = read_jhf("greeks.jhf")
assert len(roman) == 96 and len(greek) == 96, (len(roman), len(greek))

text = [None] * 256
for i, g in enumerate(roman):
    text[32 + i] = g
def base(ch):
    return roman[ord(ch) - 32]
letters = {
    0xC0: ("A", "grave"), 0xC1: ("A", "acute"), 0xC2: ("A", "circumflex"),
    0xC3: ("A", "tilde"), 0xC4: ("A", "diaeresis"), 0xC5: ("A", "ring"),
    0xC7: ("C", "cedilla"), 0xC8: ("E", "grave"), 0xC9: ("E", "acute"),
    0xCA: ("E", "circumflex"), 0xCB: ("E", "diaeresis"), 0xCC: ("I", "grave"),
    0xCD: ("I", "acute"), 0xCE: ("I", "circumflex"), 0xCF: ("I", "diaeresis"),
    0xD1: ("N", "tilde"), 0xD2: ("O", "grave"), 0xD3: ("O", "acute"),
    0xD4: ("O", "circumflex"), 0xD5: ("O", "tilde"), 0xD6: ("O", "diaeresis"),
    0xD9: ("U", "grave"), 0xDA: ("U", "acute"), 0xDB: ("U", "circumflex"),
    0xDC: ("U", "diaeresis"), 0xDD: ("Y", "acute"),
}
for code, (ch, kind) in list(letters.items()):
    text[code] = composed(base(ch), kind, False)
    small = code + 0x20
    lower = ch.lower()
    # The dotless forms of i take the accent in place of the dot.
    b = base(lower)
    if lower == "i":
        b = (b[0], b[1], [s for s in b[2] if s[0][1] > -8 and s[1][1] > -8])
    text[small] = composed(b, kind, True)
text[0xFF] = composed(base("y"), "diaeresis", True)
# Technical signs.
text[0xB0] = (-4, 4, polyline([(0, -12), (2, -11), (2, -9), (0, -8), (-2, -9), (-2, -11), (0, -12)]))
text[0xB1] = (-13, 13, [((0, -9), (0, 7)), ((-8, -1), (8, -1)), ((-8, 9), (8, 9))])
text[0xD7] = (-13, 13, [((-7, -6), (7, 8)), ((7, -6), (-7, 8))])
text[0xF7] = (-13, 13, [((-8, 1), (8, 1)), ((0, -6), (1, -5)), ((0, 7), (1, 8))])
text[0xD8] = (base("O")[0], base("O")[1], base("O")[2] + [((7, -14), (-7, 11))])
text[0xF8] = (base("o")[0], base("o")[1], base("o")[2] + [((6, -7), (-6, 10))])

symbol = [None] * 256
for i, g in enumerate(greek):
    symbol[32 + i] = g

def emit(name, font, out):
    strokes, table = [], []
    for g in font:
        if g is None:
            table.append((0, 0, 0.0, 0.0))
            continue
        s, bearing, width = cell(g)
        table.append((len(strokes), len(s), bearing, width))
        strokes.extend(s)
    out.append("const float k%sStrokes[][4] = {" % name)
    for s in strokes:
        out.append("    {%.4ff, %.4ff, %.4ff, %.4ff}," % s)
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const dotGlyph dot%sFont[256] = {" % name)
    for first, count, bearing, width in table:
        ptr = "k%sStrokes + %d" % (name, first) if count else "nullptr"
        out.append("    {%d, %s, %.4ff, %.4ff}," % (count, ptr, bearing, width))
    out.append("};")
    out.append("")
    out.append("namespace {")
    out.append("")

out = ["// Generated by fonts/make-stroke-fonts.py from the Hershey simplex fonts of",
       "// hershey-fonts-data: do not edit.",
       '#include "viz/viz_adapters/src/lodex/libdot/dottext.h"',
       "",
       "namespace {",
       ""]
emit("Text", text, out)
emit("Symbol", symbol, out)
out.append("}  // namespace")
print("\n".join(out))
