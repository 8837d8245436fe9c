#!/usr/bin/env python3
"""Makes the reference pictures of reference_test.cpp again.

Each drawing is written twice by an outside program from the same calls: as
a CGM metafile (the fixture the test opens) and as SVG, which rsvg-convert
turns into the reference picture at the width the test renders the CGM at.
The VDC extent of each metafile is the SVG's viewBox, so the two pictures
cover the same area.

  - GNU plotutils' libplot (its C library, called through ctypes; Debian
    plotutils): clear-text CGM and SVG of one drawing each;
  - gnuplot (Debian gnuplot-nox): its cgm and svg terminals, the plot's
    margins fixed in screen coordinates so that both terminals lay it out
    alike, the SVG moved onto the metafile's plot frame.

The pictures need rsvg-convert (librsvg2-bin) and netpbm.

Run from anywhere: tools/qv-render/tests/reference/make-references.py
The SVG files are not kept; look at every picture before committing it.
"""
import ctypes
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH = 600  # pixels of every reference picture

# ---- libplot through ctypes ---------------------------------------------------------------

_libplot = ctypes.CDLL("libplot.so.2")
_libc = ctypes.CDLL("libc.so.6")
_libc.fopen.restype = ctypes.c_void_p
_libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.fclose.argtypes = [ctypes.c_void_p]
_libplot.pl_newplparams.restype = ctypes.c_void_p
_libplot.pl_setplparam.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_libplot.pl_newpl_r.restype = ctypes.c_void_p
_libplot.pl_newpl_r.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p]
_libplot.pl_flinedash_r.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_double]


class Plotter:
    """A libplot plotter: p.fline(...) calls pl_fline_r(plotter, ...)."""

    def __init__(self, handle):
        self.handle = handle

    def __getattr__(self, name):
        function = getattr(_libplot, "pl_" + name + "_r")

        def call(*args):
            converted = [ctypes.c_void_p(self.handle)]
            for a in args:
                if isinstance(a, str):
                    converted.append(ctypes.c_char_p(a.encode()))
                elif isinstance(a, float):
                    converted.append(ctypes.c_double(a))
                else:
                    converted.append(ctypes.c_int(a))
            return function(*converted)

        return call

    def linedash(self, dashes, offset=0.0):
        array = (ctypes.c_double * len(dashes))(*dashes)
        _libplot.pl_flinedash_r(ctypes.c_void_p(self.handle), len(dashes), array, offset)


def libplot(kind, path, draw):
    params = _libplot.pl_newplparams()
    settings = {"PAGESIZE": "a4", "BG_COLOR": "white", "CGM_ENCODING": "clear_text"}
    for key, value in settings.items():
        _libplot.pl_setplparam(params, key.encode(), ctypes.c_char_p(value.encode()))
    out = _libc.fopen(path.encode(), b"wb")
    handle = _libplot.pl_newpl_r(kind.encode(), None, out, None, params)
    p = Plotter(handle)
    p.openpl()
    p.fspace(0.0, 0.0, 100.0, 100.0)
    draw(p)
    p.closepl()
    _libplot.pl_deletepl_r(ctypes.c_void_p(handle))
    _libc.fclose(out)


# ---- the drawings ----------------------------------------------------------------------------

def lines(p):
    """Strokes: widths, caps and joins, dash patterns, arcs, circles,
    ellipses, quadratic and cubic curves, an open and a closed path."""
    p.pencolorname("black")
    for i, w in enumerate((0.2, 0.5, 1.0, 2.0)):
        p.flinewidth(w)
        p.fline(8.0, 92.0 - 5 * i, 42.0, 92.0 - 5 * i)
    p.flinewidth(2.5)
    for i, (cap, join) in enumerate((("butt", "miter"), ("round", "round"), ("projecting", "bevel"))):
        p.capmod(cap)
        p.joinmod(join)
        x = 52.0 + 15 * i
        p.fmove(x, 72.0)
        p.fcont(x + 5, 90.0)
        p.fcont(x + 10, 72.0)
        p.endpath()
    p.capmod("butt")
    p.joinmod("miter")
    p.pencolorname("blue")
    for i, dashes in enumerate(([3.0, 1.5], [1.0, 1.0], [4.0, 1.0, 1.0, 1.0])):
        p.flinewidth(0.6)
        p.linedash(dashes)
        p.fline(8.0, 66.0 - 5 * i, 92.0, 66.0 - 5 * i)
    p.linemod("solid")
    p.pencolorname("darkgreen")
    p.flinewidth(0.8)
    p.fcircle(18.0, 30.0, 10.0)
    p.fcircle(18.0, 30.0, 2.5)
    p.fellipse(45.0, 30.0, 12.0, 6.0, 30.0)
    p.farc(70.0, 30.0, 82.0, 30.0, 70.0, 42.0)
    p.pencolorname("red")
    p.fbezier3(8.0, 8.0, 20.0, 25.0, 40.0, -5.0, 55.0, 12.0)
    p.fbezier2(60.0, 5.0, 75.0, 20.0, 92.0, 5.0)
    p.pencolorname("black")
    p.flinewidth(0.4)
    p.fmove(60.0, 45.0)
    for x, y in ((70.0, 52.0), (80.0, 45.0), (90.0, 52.0)):
        p.fcont(x, y)
    p.endpath()
    p.fbox(84.0, 18.0, 94.0, 28.0)


def fills(p):
    """Fills: polygons (one concave), boxes, circles and ellipses in colours,
    with and without edges, overlapping, and grey levels."""
    p.flinewidth(0.6)
    p.filltype(1)
    p.pencolorname("black")
    p.fillcolorname("red")
    p.fbox(8.0, 60.0, 30.0, 90.0)
    p.fillcolorname("gold")
    p.fcircle(40.0, 75.0, 12.0)
    p.fillcolorname("royalblue")
    p.fmove(60.0, 60.0)
    for x, y in ((92.0, 60.0), (92.0, 92.0), (76.0, 72.0), (60.0, 92.0)):
        p.fcont(x, y)
    p.closepath()
    p.endpath()
    p.pentype(0)
    p.fillcolorname("forestgreen")
    p.fellipse(25.0, 35.0, 16.0, 8.0, -20.0)
    p.fillcolorname("magenta")
    p.fbox(38.0, 25.0, 55.0, 45.0)
    p.pentype(1)
    p.pencolorname("navy")
    for i in range(5):
        level = 0x2000 + i * 0x3000
        p.fillcolor(level, level, level)
        p.fbox(62.0 + 6 * i, 28.0, 67.0 + 6 * i, 45.0)
    p.fillcolorname("cyan")
    p.fmove(10.0, 5.0)
    for x, y in ((40.0, 20.0), (70.0, 5.0), (90.0, 18.0)):
        p.fcont(x, y)
    p.closepath()
    p.endpath()


def markers(p):
    """The five markers CGM draws itself (dot, plus, asterisk, circle,
    cross) at three sizes and in colours; dots only at the smallest size
    (CGM's dot is the device's smallest, whatever its size)."""
    for row, size in enumerate((2.0, 4.0, 7.0)):
        for kind in range(1 if row == 0 else 2, 6):
            colour = ("black", "red", "blue", "darkgreen", "purple")[kind - 1]
            p.pencolorname(colour)
            for k in range(3):
                p.fmarker(10.0 + 17 * (kind - 1) + 5 * k, 85.0 - 30 * row, kind, size)


TEXT_FACES = ("Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
              "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
              "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique")


def text_fonts(p):
    """One line in each of the twelve standard faces of Helvetica, Times and
    Courier. (Texts here avoid pairs of letters that the faces kern: the SVG
    renderer kerns, CGM text has no kerning.)"""
    p.pencolorname("black")
    p.ffontsize(4.5)
    for i, face in enumerate(TEXT_FACES):
        p.fontname(face)
        p.fmove(6.0, 92.0 - 7.5 * i)
        p.alabel(ord("l"), ord("x"), "Hinge pin 12 mm, shim 3 mm")


def text_sizes(p):
    """Helvetica and Times from a cap height of about 4 pixels up."""
    p.pencolorname("black")
    y = 95.0
    for face in ("Helvetica", "Times-Roman"):
        for size in (1.6, 2.2, 3.0, 4.5, 7.0):
            p.fontname(face)
            p.ffontsize(size)
            y -= size * 1.35 + 1.0
            p.fmove(5.0, y)
            p.alabel(ord("l"), ord("x"), "Parse header 12 mm")


def text_placed(p):
    """Text turned by several angles, with every horizontal alignment and
    the bottom, base and centre lines, around marked points."""
    p.fontname("Helvetica")
    p.ffontsize(4.0)
    for row, vjust in enumerate("bxc"):
        for col, hjust in enumerate("lcr"):
            x, y = 15.0 + 30 * col, 90.0 - 10 * row
            p.pencolorname("red")
            p.fmarker(x, y, 2, 2.0)
            p.pencolorname("black")
            p.fmove(x, y)
            p.alabel(ord(hjust), ord(vjust), "Hinge %s%s" % (hjust, vjust))
    for i, angle in enumerate((30.0, 90.0, 135.0, -45.0, 180.0)):
        x, y = 12.0 + 19 * i, 28.0
        p.pencolorname("red")
        p.fmarker(x, y, 2, 2.0)
        p.pencolorname("black")
        p.ftextangle(angle)
        p.fmove(x, y)
        p.alabel(ord("l"), ord("x"), "Gasket %d" % int(angle))
    p.ftextangle(0.0)


def many_points(p):
    """A polyline of 2,000 points and 400 small markers."""
    import math
    p.pencolorname("blue")
    p.flinewidth(0.3)
    p.fmove(50.0, 50.0)
    for k in range(1, 2000):
        t = k * 0.0157
        r = 8 + 36 * math.sin(3.3 * t) ** 2
        p.fcont(50.0 + r * math.cos(t), 50.0 + r * math.sin(t) * 0.95)
    p.endpath()
    p.pencolorname("red")
    for k in range(400):
        t = k * 0.157
        p.fmarker(50.0 + 45 * math.cos(t * 1.03) * abs(math.sin(t * 0.21)),
                  50.0 + 45 * math.sin(t * 0.97) * abs(math.cos(t * 0.13)), 2, 1.2)


LIBPLOT = {
    "plot-lines": lines,
    "plot-fills": fills,
    "plot-markers": markers,
    "plot-text-fonts": text_fonts,
    "plot-text-sizes": text_sizes,
    "plot-text-placed": text_placed,
    "plot-points": many_points,
}


# ---- text: the writer's SVG brought to the metafile's text -------------------------------
#
# libplot fits each text of the metafile into a box (RESTRICTED TEXT of type
# boxed-cap: CHARACTER HEIGHT is the capitals' height, the width is the
# box's) computed with its own font metrics, and writes the SVG text with
# the same metrics; the faces that draw both (the URW base-35 fonts) have
# capitals 1.5% taller and, in bold and italic, widths up to 2% apart. So
# the SVG text is scaled about its start to what the metafile says, measured
# with the face itself: its capitals CHARACTER HEIGHT tall, its advances the
# box's width. Without this the references would disagree with any faithful
# reading of the metafile by more than the edges of the glyphs.

import re
import struct


class Face:
    """Units per em, cap height and advances of an OpenType or TrueType
    face, from its own tables (head, OS/2, cmap format 4, hhea, hmtx)."""

    def __init__(self, path):
        data = open(path, "rb").read()
        count = struct.unpack(">H", data[4:6])[0]
        tables = {}
        for k in range(count):
            tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * k:28 + 16 * k])
            tables[tag.decode()] = data[offset:offset + length]
        self.upm = struct.unpack(">H", tables["head"][18:20])[0]
        self.cap = struct.unpack(">h", tables["OS/2"][88:90])[0]
        metrics = struct.unpack(">H", tables["hhea"][34:36])[0]
        hmtx = tables["hmtx"]
        self.advances = [struct.unpack(">H", hmtx[4 * k:4 * k + 2])[0] for k in range(metrics)]
        self.glyph = {}
        cmap = tables["cmap"]
        for k in range(struct.unpack(">H", cmap[2:4])[0]):
            platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * k:12 + 8 * k])
            if (platform, encoding) != (3, 1) or struct.unpack(">H", cmap[offset:offset + 2])[0] != 4:
                continue
            sub = cmap[offset:]
            segs = struct.unpack(">H", sub[6:8])[0] // 2
            ends = struct.unpack(">%dH" % segs, sub[14:14 + 2 * segs])
            starts = struct.unpack(">%dH" % segs, sub[16 + 2 * segs:16 + 4 * segs])
            deltas = struct.unpack(">%dh" % segs, sub[16 + 4 * segs:16 + 6 * segs])
            ranges_at = 16 + 6 * segs
            ranges = struct.unpack(">%dH" % segs, sub[ranges_at:ranges_at + 2 * segs])
            for i in range(segs):
                for c in range(starts[i], min(ends[i], 0x2FF) + 1):
                    if ranges[i] == 0:
                        g = (c + deltas[i]) & 0xFFFF
                    else:
                        at = ranges_at + 2 * i + ranges[i] + 2 * (c - starts[i])
                        g = struct.unpack(">H", sub[at:at + 2])[0]
                        g = (g + deltas[i]) & 0xFFFF if g else 0
                    self.glyph[chr(c)] = g

    def advance(self, text):
        return sum(self.advances[min(self.glyph.get(c, 0), len(self.advances) - 1)] for c in text)


_faces = {}


def face_of(postscript_name):
    """The face fontconfig gives for a standard PostScript name."""
    if postscript_name not in _faces:
        family = {"Helvetica": "Nimbus Sans", "Times": "Nimbus Roman",
                  "Courier": "Nimbus Mono PS"}[postscript_name.split("-")[0]]
        style = postscript_name.split("-")[1] if "-" in postscript_name else ""
        pattern = family + (":bold" if "Bold" in style else "") + (
            ":italic" if "Italic" in style or "Oblique" in style else "")
        path = subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True,
                              text=True, check=True).stdout
        _faces[postscript_name] = Face(path)
    return _faces[postscript_name]


def fit_svg_text(cgm_path, svg_path):
    """Scales every text of the SVG (in the order of the metafile's
    RESTRICTED TEXT elements) to the metafile's cap height and box width,
    in the text's own units (about its start on the baseline)."""
    cgm = open(cgm_path).read()
    if "RESTRTEXT" not in cgm:
        return
    fonts = re.search(r'FONTLIST ((?:"[^"]*" ?)+);', cgm).group(1)
    fonts = re.findall(r'"([^"]*)"', fonts)
    vdc = [float(v) for v in re.search(r"VDCEXT (\S+) (\S+) (\S+) (\S+);", cgm).groups()]
    texts = []
    font = 1
    height = 0.0
    for element in re.finditer(r'(TEXTFONTINDEX (\d+)|CHARHEIGHT (\S+)|RESTRTEXT (\S+) (\S+) '
                               r'\([^)]*\) final "([^"]*)");', cgm):
        if element.group(2):
            font = int(element.group(2))
        elif element.group(3):
            height = float(element.group(3))
        else:
            texts.append((fonts[font - 1], height, float(element.group(4)), element.group(6)))
    svg = open(svg_path).read()
    view = [float(v) for v in re.search(r'viewBox="([^"]*)"', svg).group(1).split()]
    content = float(re.search(r'<g id="content" transform="[^"]*scale\(([^)]*)\) "', svg).group(1))
    vdc_per_unit = (vdc[2] - vdc[0]) / view[2] * content  # VDC per unit inside the content group
    matches = list(re.finditer(r'<text transform="([^"]*)"([^>]*)font-size="([^"]*)px"([^>]*)>'
                               r'([^<]*)</text>', svg))
    assert len(matches) == len(texts), (svg_path, len(matches), len(texts))
    out, at = [], 0
    for m, (name, height, box, string) in zip(matches, texts):
        transform = m.group(1)
        matrix = re.search(r"matrix\(([^)]*)\)", transform)
        if matrix:
            a, b = [float(v) for v in matrix.group(1).split()[:2]]
            local = (a * a + b * b) ** 0.5
        else:
            local = abs(float(re.findall(r"scale\(([^),]*)\)", transform)[-1]))
        em = float(m.group(3)) * local * vdc_per_unit  # the writer's em in VDC
        face = face_of(name)
        fy = height / (face.cap / face.upm * em)
        fx = box / (face.advance(string) / face.upm * em)
        # In the text's own units, after every transform the writer gave it.
        fitted = transform.rstrip() + " scale(%.5f,%.5f) " % (fx, fy)
        out.append(svg[at:m.start(1)] + fitted)
        at = m.end(1)
    out.append(svg[at:])
    open(svg_path, "w").write("".join(out))


# ---- gnuplot ---------------------------------------------------------------------------------
#
# The hatch drawing has one box of each of the six fill patterns the cgm
# terminal knows (0 hollow, 3 solid, the others hatch indexes); from 6 on it
# starts again at hollow while the svg terminal goes on hatching.
#
# gnuplot's two terminals lay a plot out alike once its margins are fixed in
# screen coordinates and it has no text (their fonts are sized apart), and
# take the same colours when they are those of the cgm terminal's own
# palette. The cgm terminal maps the screen onto a little less than its VDC
# extent, so the SVG is moved onto the metafile's plot frame: the border
# rectangle of each (the first closed axis-parallel rectangle) gives the
# affine map.

GNUPLOT_FRAME = """
set lmargin at screen 0.06
set rmargin at screen 0.97
set bmargin at screen 0.06
set tmargin at screen 0.97
unset key
set format x ""
set format y ""
"""

GNUPLOT = {
    "gnuplot-lines": GNUPLOT_FRAME + """
set xrange [0:10]
set yrange [-0.7:1.1]
set samples 300
plot exp(-x/3)*cos(2*x) with lines lw 2 lc rgb "#c000ff", \\
     exp(-x/3) with lines lw 1 lc rgb "#00c000", \\
     -exp(-x/3) with lines lw 3 lc rgb "#0080ff", \\
     0.5*sin(3*x)*exp(-x/5) with lines lw 1.5 lc rgb "#ff0000"
""",
    "gnuplot-hatch": GNUPLOT_FRAME + """
unset tics
set xrange [-0.5:5.5]
set yrange [0:1]
set style fill pattern border lc rgb "black"
set boxwidth 0.8
plot for [i=0:5] '+' using (i):(1) every ::0::0 with boxes fs pattern i lc rgb "black"
""",
}
GNUPLOT_SIZE = (720, 520)
GNUPLOT_WIDTH = 480  # pixels of their reference pictures


def cgm_frame(path):
    """VDC extent and the first closed axis-parallel rectangle (x0, y0, x1,
    y1) of a binary metafile of 16-bit VDC, as gnuplot writes it."""
    data = open(path, "rb").read()
    pos, extent = 0, None
    while pos + 2 <= len(data):
        head = struct.unpack(">H", data[pos:pos + 2])[0]
        pos += 2
        cls, eid, length = head >> 12, (head >> 5) & 0x7F, head & 0x1F
        if length == 31:
            word = struct.unpack(">H", data[pos:pos + 2])[0]
            pos += 2
            length = word & 0x7FFF  # gnuplot's elements come in one piece
        body = data[pos:pos + length]
        pos += length + (length & 1)
        if (cls, eid) == (2, 6):
            extent = struct.unpack(">4h", body[:8])
        if (cls, eid) == (4, 1) and length == 20:
            pts = struct.unpack(">10h", body)
            xs, ys = pts[0::2], pts[1::2]
            if pts[:2] == pts[8:] and len(set(xs)) == 2 and len(set(ys)) == 2:
                return extent, (min(xs), min(ys), max(xs), max(ys))
    raise ValueError("no frame in " + path)


def gnuplot(name, script, work):
    cgm = os.path.join(HERE, name + ".cgm")
    svg = os.path.join(work, name + ".svg")
    for terminal, out in (("cgm color solid", cgm),
                          ("svg size %d,%d fixed background 'white' linewidth 1.65" % GNUPLOT_SIZE, svg)):
        subprocess.run(["gnuplot"], input="set terminal %s\nset output '%s'\n%s" % (terminal, out, script),
                       text=True, check=True)
    extent, (x0, y0, x1, y1) = cgm_frame(cgm)
    w, h = GNUPLOT_SIZE
    # The metafile's frame in the SVG's units (y down).
    fx0, fx1 = x0 * w / (extent[2] - extent[0]), x1 * w / (extent[2] - extent[0])
    fy0, fy1 = h - y1 * h / (extent[3] - extent[1]), h - y0 * h / (extent[3] - extent[1])
    text = open(svg).read()
    border = re.search(r"d='M([\d.]+),([\d.]+) L([\d.]+),([\d.]+) L([\d.]+),([\d.]+) L([\d.]+),([\d.]+)",
                       text)
    sx = sorted({float(border.group(k)) for k in (1, 3, 5, 7)})
    sy = sorted({float(border.group(k)) for k in (2, 4, 6, 8)})
    a = (fx1 - fx0) / (sx[-1] - sx[0])
    c = (fy1 - fy0) / (sy[-1] - sy[0])
    moved = '<g id="gnuplot_canvas" transform="matrix(%.6f 0 0 %.6f %.4f %.4f)">' % (
        a, c, fx0 - a * sx[0], fy0 - c * sy[0])
    open(svg, "w").write(text.replace('<g id="gnuplot_canvas">', moved, 1))
    return svg


def render_svg(svg, png, width=WIDTH):
    """The SVG drawn by rsvg-convert, its colours reduced to a palette of
    256 by netpbm (the fixture stays small; the shape comparison does not
    see the difference)."""
    drawn = png + ".full.png"
    subprocess.run(["rsvg-convert", "-b", "white", "-w", str(width), "-o", drawn, svg], check=True)
    subprocess.run("pngtopnm '%s' | pnmquant 256 2>/dev/null | pnmtopng -compression 9 > '%s'"
                   % (drawn, png), shell=True, check=True)
    os.remove(drawn)


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, draw in LIBPLOT.items():
            svg = os.path.join(work, name + ".svg")
            libplot("cgm", os.path.join(HERE, name + ".cgm"), draw)
            libplot("svg", svg, draw)
            fit_svg_text(os.path.join(HERE, name + ".cgm"), svg)
            render_svg(svg, os.path.join(HERE, name + ".png"))
            print("made", name)
        for name, script in GNUPLOT.items():
            svg = gnuplot(name, script, work)
            render_svg(svg, os.path.join(HERE, name + ".png"), GNUPLOT_WIDTH)
            print("made", name)


if __name__ == "__main__":
    sys.exit(main())
