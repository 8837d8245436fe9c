#!/usr/bin/env python3
"""Makes the bundled samples, each a kind of document the viewer opens:

  catalogue.cgm   a parts-catalogue page (WebCGM 2.0 content in the clear-text
                  encoding): a centrifugal pump in section with hatched parts,
                  dimension lines, numbered balloons, a parts list and a title
                  block in three faces; every part and balloon a named object
                  with a hotspot region, a balloon linking to its part and a
                  part to its balloon; two layers and a named view.
                  The web example (host/web/examples/catalogue.cgm) is a copy.
  gearbox.svg     an SVG illustration of a gear pair that plays (SMIL): the
                  gears turn, the oil-pressure lamp changes colour and the
                  pointer of the gauge swings.
  bracket.qor     a native drawing of a mounting bracket in two views, made
                  by the viewer's own save (qv-export from a document script,
                  bracket.docscript, which stays beside it).
  scan.tif        a raster scan: the bracket drawn at 200 dpi, one bit a
                  pixel, CCITT group 4 compression (netpbm's pamtotiff).
  assembly.hns    a 3D assembly (a base plate, two bearing blocks, a shaft and
                  a wheel), made by hn2conv from OBJ models of the parts that
                  this script writes; its shapes lie beside it in .hng files.

With BUILD (a build folder holding the tools) the script also makes the
files that need them (bracket.qor, scan.tif, assembly.hns) and, with
--picture, docs/catalogue.png, the catalogue as the engine draws it.

Run from the repository's top folder:
  samples/make-samples.py [BUILD [--picture]]
"""
import glob
import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---- the catalogue page ------------------------------------------------------------------
#
# One VDC unit is a millimetre of an A4 sheet lying down. The pump's axis
# runs along Y0; the section's upper half is drawn and mirrored for the lower.

Y0 = 105.0
FACES = ["Helvetica", "Times-Roman", "Courier", "Helvetica-Bold", "Times-Italic"]
SANS, SERIF, MONO, SANS_BOLD, SERIF_ITALIC = 1, 2, 3, 4, 5

# Each part: id, name, item number, the tint under its hatching (each its
# own, so that a picture shows where a part lies), hatch index (0: not cut).
PARTS = [
    ("flange", "Inlet flange", 1, (196, 226, 186), 4),
    ("bolts", "Flange bolt M5", 2, (214, 214, 214), 0),
    ("casing", "Pump casing", 3, (176, 200, 232), 3),
    ("impeller", "Impeller", 4, (236, 212, 156), 4),
    ("shaft", "Drive shaft", 5, (232, 186, 186), 0),
    ("seal", "Shaft seal", 6, (222, 196, 236), 6),
]
QUANTITY = {"bolts": 4}


def num(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def pt(x, y):
    return "(%s,%s)" % (num(x), num(y))


def quoted(s):
    return "'" + s.replace("'", "''") + "'"


def mirror(points):
    return [(x, 2 * Y0 - y) for x, y in reversed(points)]


def upper(points):
    """Points given as (x, height above the axis)."""
    return [(x, Y0 + h) for x, h in points]


class Page:
    def __init__(self):
        self.out = []

    def put(self, line):
        self.out.append(line + ";")

    def polygon(self, points):
        self.put("POLYGON " + " ".join(pt(x, y) for x, y in points))

    def line(self, points):
        self.put("LINE " + " ".join(pt(x, y) for x, y in points))

    def section(self, points, tint, hatch):
        """A cut face: its tint, then its hatching and outline over it."""
        self.put("INTSTYLE solid")
        self.put("FILLCOLR %d %d %d" % tint)
        self.put("EDGEVIS off")
        self.polygon(points)
        self.put("EDGEVIS on")
        self.put("EDGECOLR 0 0 0")
        self.put("EDGEWIDTH 0.5")
        if hatch:
            self.put("INTSTYLE hatch")
            self.put("HATCHINDEX %d" % hatch)
            self.put("FILLCOLR 0 0 0")
        else:
            self.put("INTSTYLE empty")
        self.polygon(points)

    def text(self, x, y, s, face=SANS, height=3.5, align="left"):
        self.put("TEXTFONTINDEX %d" % face)
        self.put("CHARHEIGHT %s" % num(height))
        self.put("TEXTALIGN %s base 0 0" % align)
        self.put("TEXT %s final %s" % (pt(x, y), quoted(s)))

    def thin(self, width=0.25, colour=(0, 0, 0), kind=1):
        self.put("LINEWIDTH %s" % num(width))
        self.put("LINECOLR %d %d %d" % colour)
        self.put("LINETYPE %d" % kind)

    def begin(self, ident, kind, attrs):
        head = "BEGAPS %s %s STLIST" % (quoted(ident), quoted(kind))
        body = "".join("; APSATTR %s \"%s\"" % (quoted(n), v) for n, v in attrs)
        self.put(head + body + "; BEGAPSBODY")

    def end(self):
        self.put("ENDAPS")


def sf(*strings):
    return "14 %d %s" % (len(strings), " ".join(quoted(s) for s in strings))


def rect_region(x0, y0, x1, y1):
    return "11 1 1 16 4 %s %s %s %s" % (num(x0), num(y0), num(x1), num(y1))


def polygon_region(points):
    return "11 1 3 16 %d %s" % (2 * len(points), " ".join(num(v) for p in points for v in p))


def link(target):
    return sf("#id(%s)" % target, "", "_replace")


def arrow(page, x, y, dx, dy):
    """A filled arrowhead with its tip at (x, y), pointing along (dx, dy)."""
    length, half = 3.0, 0.9
    bx, by = x - dx * length, y - dy * length
    page.put("INTSTYLE solid")
    page.put("FILLCOLR 0 0 0")
    page.put("EDGEVIS off")
    page.polygon([(x, y), (bx - dy * half, by + dx * half), (bx + dy * half, by - dx * half)])


def dimension(page, a, b, offset_to, label, vertical=False):
    """A dimension between points a and b: extension lines out to the
    dimension line at offset_to (a y, or an x when vertical), the line with
    an arrowhead at each end, and its figure."""
    page.thin(0.18)
    if vertical:
        x = offset_to
        for px, py in (a, b):
            page.line([(px + (1.5 if px < x else -1.5), py), (x + (2 if px < x else -2), py)])
        page.line([(x, a[1]), (x, b[1])])
        arrow(page, x, a[1], 0, -1 if a[1] < b[1] else 1)
        arrow(page, x, b[1], 0, 1 if a[1] < b[1] else -1)
        page.put("CHARORI (-1,0) (0,1)")
        page.text(x - 1.2, (a[1] + b[1]) / 2, label, SANS, 3.2, "ctr")
        page.put("CHARORI (0,1) (1,0)")
    else:
        y = offset_to
        for px, py in (a, b):
            page.line([(px, py + (-1.5 if py > y else 1.5)), (px, y + (-2 if py > y else 2))])
        page.line([(a[0], y), (b[0], y)])
        arrow(page, a[0], y, -1, 0)
        arrow(page, b[0], y, 1, 0)
        page.text((a[0] + b[0]) / 2, y + 1.2, label, SANS, 3.2, "ctr")


def balloon(page, number, cx, cy, tx, ty, part):
    """Balloon `number` at (cx, cy) with its leader to (tx, ty) on the part:
    a named object linking to the part."""
    r = 4.5
    page.begin("item%d" % number, "grobject",
               [("name", sf("Item %d" % number)), ("linkuri", link(part)),
                ("region", rect_region(cx - r, cy - r, cx + r, cy + r))])
    dx, dy = tx - cx, ty - cy
    d = (dx * dx + dy * dy) ** 0.5
    page.thin(0.25)
    page.line([(cx + dx / d * r, cy + dy / d * r), (tx, ty)])
    page.put("INTSTYLE solid")
    page.put("FILLCOLR 0 0 0")
    page.put("EDGEVIS off")
    page.put("CIRCLE %s 0.7" % pt(tx, ty))
    page.put("FILLCOLR 255 255 255")
    page.put("EDGEVIS on")
    page.put("EDGEWIDTH 0.35")
    page.put("CIRCLE %s %s" % (pt(cx, cy), num(r)))
    page.put("TEXTCOLR 0 0 0")
    page.text(cx, cy - 1.6, str(number), SANS_BOLD, 4.2, "ctr")
    page.end()


def part_shapes():
    """Each part's cut faces (lists of points) and its hotspot region."""
    casing = upper([(58, 12), (58, 30), (64, 30), (64, 19), (72, 19), (72, 40), (80, 46),
                    (120, 46), (128, 40), (128, 7), (121, 7), (121, 36), (117, 39), (83, 39),
                    (79, 36), (79, 12)])
    flange = upper([(30, 12), (30, 16), (48, 16), (48, 30), (58, 30), (58, 12)])
    hub = upper([(96, 6), (112, 6), (112, 34), (108, 34), (108, 12), (96, 12)])
    shroud = upper([(86, 14), (90, 14), (93, 34), (89, 34)])
    seal = upper([(128, 7), (136, 7), (136, 14), (128, 14)])
    faces = {
        "flange": [flange, mirror(flange)],
        "casing": [casing, mirror(casing)],
        "impeller": [hub, mirror(hub), shroud, mirror(shroud)],
        "seal": [seal, mirror(seal)],
    }
    regions = {
        "flange": rect_region(30, Y0 - 30, 58, Y0 + 30),
        "casing": polygon_region([(58, Y0 - 46), (128, Y0 - 46), (128, Y0 + 46), (58, Y0 + 46)]),
        "impeller": rect_region(86, Y0 - 34, 112, Y0 + 34),
        "shaft": rect_region(96, Y0 - 6, 172, Y0 + 6),
        "seal": rect_region(128, Y0 - 14, 136, Y0 + 14),
        "bolts": rect_region(42, Y0 - 30, 69, Y0 + 30),
    }
    return faces, regions


def draw_part(page, ident, faces):
    tint, hatch = next((p[3], p[4]) for p in PARTS if p[0] == ident)
    if ident == "shaft":
        # Shafts are not cut in a section: drawn whole, with a chamfered end
        # and the keyway of the coupling.
        page.section([(96, Y0 - 6), (170, Y0 - 6), (172, Y0 - 4), (172, Y0 + 4), (170, Y0 + 6),
                      (96, Y0 + 6)], tint, 0)
        page.thin(0.35)
        page.line([(150, Y0 + 6), (150, Y0 + 3.5), (166, Y0 + 3.5), (166, Y0 + 6)])
        return
    if ident == "bolts":
        for side in (1, -1):
            y = Y0 + side * 25
            page.section([(42, y - 4.5), (48, y - 4.5), (48, y + 4.5), (42, y + 4.5)], tint, 0)
            page.section([(48, y - 2.5), (69, y - 2.5), (69, y + 2.5), (48, y + 2.5)], tint, 0)
            page.section([(64, y - 4.5), (68, y - 4.5), (68, y + 4.5), (64, y + 4.5)], tint, 0)
            page.thin(0.18)
            page.line([(42, y - 1.5), (48, y - 1.5)])
            page.line([(42, y + 1.5), (48, y + 1.5)])
        return
    for face in faces[ident]:
        page.section(face, tint, hatch)
    if ident == "impeller":
        # The blade between the shrouds, seen beyond the cut.
        page.thin(0.35)
        for side in (1, -1):
            page.line([(90.5, Y0 + side * 14), (108, Y0 + side * 16)])
            page.line([(92.5, Y0 + side * 31), (108, Y0 + side * 32)])


def catalogue():
    page = Page()
    put = page.put
    put('BEGMF "catalogue"')
    put("MFVERSION 4")
    put('MFDESC \'"ProfileId:WebCGM" "ProfileEd:2.0" "ColourClass:colour" '
        '"Source:samples/make-samples.py"\'')
    put('MFELEMLIST "DRAWINGPLUS"')
    put("VDCTYPE real")
    put("COLRPREC 255")
    put("COLRVALUEEXT 0 0 0 255 255 255")
    put("FONTLIST " + ", ".join(quoted(f) for f in FACES))
    put('BEGPIC "Centrifugal pump CP-40, section A-A"')
    put("SCALEMODE metric 1.0")
    put("COLRMODE direct")
    put("LINEWIDTHMODE abs")
    put("EDGEWIDTHMODE abs")
    put("VDCEXT (0,0) (297,210)")
    put("BACKCOLR 255 255 255")
    put("BEGPICBODY")
    put("TEXTCOLR 0 0 0")
    put("TEXTPREC stroke")

    faces, regions = part_shapes()
    balloons = {  # item: balloon centre, leader's end on the part
        "flange": ((36, 160), (40, Y0 + 14)),
        "bolts": ((56, 165), (55, Y0 + 27.5)),
        "casing": ((100, 168), (100, Y0 + 43)),
        "impeller": ((120, 162), (110, Y0 + 28)),
        "shaft": ((160, 140), (158, Y0 + 6)),
        "seal": ((146, 154), (134, Y0 + 12)),
    }

    page.begin("geometry", "layer", [("layername", sf("Geometry")),
                                     ("layerdesc", sf("The pump's parts in section"))])
    # The centre line under the parts.
    page.thin(0.18, (0, 0, 0), 4)
    page.line([(24, Y0), (178, Y0)])
    page.thin(0.35)
    for ident, name, item, _, _ in PARTS:
        page.begin(ident, "grobject", [("name", sf(name)), ("linkuri", link("item%d" % item)),
                                       ("region", regions[ident])])
        draw_part(page, ident, faces)
        page.end()
    page.end()

    page.begin("annotation", "layer", [("layername", sf("Annotation")),
                                       ("layerdesc", sf("Dimensions, balloons, parts list"))])
    # Dimensions: overall length, flange and casing diameters, shaft diameter.
    dimension(page, (30, Y0 - 12), (172, Y0 - 4), 44, "142")
    dimension(page, (48, Y0 - 30), (48, Y0 + 30), 18, "\u00d8" + "60", vertical=True)
    dimension(page, (128, Y0 - 40), (128, Y0 + 40), 192, "\u00d8" + "80", vertical=True)
    dimension(page, (172, Y0 - 4), (172, Y0 + 4), 181, "\u00d8" + "8", vertical=True)
    for ident, _, item, _, _ in PARTS:
        (cx, cy), (tx, ty) = balloons[ident]
        balloon(page, item, cx, cy, tx, ty, ident)
    page.text(100, 30, "SECTION A-A", SERIF_ITALIC, 5, "ctr")
    page.text(100, 24, "scale 1:2 - dimensions in millimetres", SERIF, 3, "ctr")

    # The parts list, drawn as a table at the right.
    x0, x1, top, row = 200, 287, 178, 8
    page.thin(0.25)
    rows = len(PARTS) + 1
    page.put("INTSTYLE empty")
    page.put("EDGEVIS on")
    page.put("EDGEWIDTH 0.5")
    page.put("RECT %s %s" % (pt(x0, top - rows * row), pt(x1, top)))
    for k in range(1, rows):
        page.line([(x0, top - k * row), (x1, top - k * row)])
    for x in (x0 + 12, x1 - 12):
        page.line([(x, top), (x, top - rows * row)])
    page.text(x0 + 6, top - row + 2.5, "ITEM", SANS_BOLD, 3, "ctr")
    page.text(x0 + 15, top - row + 2.5, "DESCRIPTION", SANS_BOLD, 3)
    page.text(x1 - 6, top - row + 2.5, "QTY", SANS_BOLD, 3, "ctr")
    for k, (ident, name, item, _, _) in enumerate(PARTS, start=2):
        y = top - k * row + 2.5
        page.text(x0 + 6, y, str(item), MONO, 3.5, "ctr")
        page.text(x0 + 15, y, name, SANS, 3.5)
        page.text(x1 - 6, y, str(QUANTITY.get(ident, 1)), MONO, 3.5, "ctr")

    # The border and the title block.
    page.put("EDGEWIDTH 0.7")
    page.put("RECT (10,10) (287,200)")
    page.put("EDGEWIDTH 0.5")
    page.put("RECT (200,10) (287,44)")
    page.thin(0.35)
    page.line([(200, 30), (287, 30)])
    page.line([(200, 20), (287, 20)])
    page.line([(252, 10), (252, 20)])
    page.text(243.5, 35, "CENTRIFUGAL PUMP CP-40", SERIF, 4, "ctr")
    page.text(243.5, 23.5, "Parts catalogue, sheet 1 of 1", SERIF_ITALIC, 3.5, "ctr")
    page.text(203, 13.5, "Drawing QV-1001", MONO, 2.5)
    page.text(255, 13.5, "Scale 1:2", MONO, 2.5)
    page.end()

    # The named view: the impeller and its seal, close up.
    page.begin("QorVP1", "grobject", [("name", sf("Impeller detail")),
                                      ("viewcontext", "16 4 76 60 142 150")])
    page.end()
    put("ENDPIC")
    put("ENDMF")
    return ("\n".join(page.out) + "\n").encode("latin-1")


# ---- the SVG illustration ---------------------------------------------------------------

def gear_path(cx, cy, teeth, root, tip, mesh):
    """A spur gear's outline: `teeth` teeth between radii root and tip,
    turned so that a tooth (mesh "tooth") or a gap (mesh "gap") faces the
    other gear along the line of centres."""
    import math
    points = []
    step = 2 * math.pi / teeth
    # A tooth spans 0 to 0.68 of its step, its middle at 0.34; a gap's at 0.84.
    turn = -0.34 * step if mesh == "tooth" else math.pi - 0.84 * step
    for k in range(teeth):
        a = 2 * math.pi * k / teeth + turn
        for frac, r in ((0.0, root), (0.18, tip), (0.5, tip), (0.68, root)):
            t = a + frac * step
            points.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return "M " + " L ".join("%s %s" % (num(x), num(y)) for x, y in points) + " Z"


def gearbox():
    big, small = (150, 150, 20, 58, 66, "tooth"), (250, 150, 12, 34, 42, "gap")
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="260" viewBox="0 0 400 260">',
           '<title>Gear pair GP-2 in operation</title>',
           '<rect x="1" y="1" width="398" height="258" fill="#ffffff" stroke="#000000" stroke-width="1.5"/>',
           # The housing in section behind the gears.
           '<rect x="60" y="60" width="270" height="180" rx="10" fill="#e4e8ee" stroke="#000000" stroke-width="2"/>',
           '<line x1="40" y1="150" x2="350" y2="150" stroke="#000000" stroke-width="0.6" stroke-dasharray="12 3 2 3"/>']
    for ident, (cx, cy, teeth, root, tip, mesh), colour, turn, dur in (
            ("drive", big, "#9fb7d6", "360", "6s"), ("driven", small, "#d6c08f", "-360", "3.6s")):
        out += ['<g id="%s">' % ident,
                '<path d="%s" fill="%s" stroke="#000000" stroke-width="1.2"/>' % (
                    gear_path(cx, cy, teeth, root, tip, mesh), colour),
                '<circle cx="%d" cy="%d" r="%d" fill="#ffffff" stroke="#000000" stroke-width="1"/>' % (
                    cx, cy, root // 3),
                '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#000000" stroke-width="3"/>' % (
                    cx, cy - root // 3, cx, cy - root + 6),
                '<animateTransform attributeName="transform" type="rotate" from="0 %d %d" '
                'to="%s %d %d" dur="%s" repeatCount="indefinite"/>' % (cx, cy, turn, cx, cy, dur),
                '</g>']
    # The oil-pressure lamp: green, turning amber while running. The viewer
    # plays an animation's from and to (a list of values is not read), so
    # each cycle runs from green to amber and starts again at green.
    out += ['<circle id="lamp" cx="350" cy="40" r="12" fill="#20a020" stroke="#000000" stroke-width="1.5">',
            '<animate attributeName="fill" from="#20a020" to="#e0a000" dur="2s" '
            'repeatCount="indefinite"/>',
            '</circle>',
            '<text x="350" y="68" font-family="Helvetica" font-size="10" text-anchor="middle">OIL</text>']
    # The speed gauge with its swinging pointer.
    out += ['<circle cx="40" cy="40" r="26" fill="#ffffff" stroke="#000000" stroke-width="1.5"/>',
            '<path d="M 22 52 A 22 22 0 1 1 58 52" fill="none" stroke="#000000" stroke-width="1"/>',
            '<line id="pointer" x1="40" y1="40" x2="40" y2="20" stroke="#c00000" stroke-width="2.5">',
            '<animateTransform attributeName="transform" type="rotate" from="-60 40 40" to="60 40 40" '
            'dur="2.5s" repeatCount="indefinite"/>',
            '</line>',
            '<text x="40" y="80" font-family="Helvetica" font-size="10" text-anchor="middle">RPM</text>',
            '<text x="200" y="252" font-family="Times" font-style="italic" font-size="13" '
            'text-anchor="middle">Gear pair GP-2, ratio 5:3</text>',
            '</svg>']
    return ("\n".join(out) + "\n").encode()


# ---- the native drawing ------------------------------------------------------------------

def bracket_script():
    """The mounting bracket as a document script: a front view with its
    holes, slot and centre lines, a side view cut through the plate
    (hatched), the dimensions with their ticks, a border and a title, on two
    layers. Y runs up; a text's box hangs below its point."""
    lines = ["# The mounting bracket MB-12 (made by samples/make-samples.py).",
             'layer "Drawing" standard']
    add = lines.append

    def shape(text, pen=1):
        add(text)
        add("style %d 1 -256" % pen)

    shape("rect 0 0 250 160", 2)
    # Front view: the plate with a slot and four holes, each with its centre lines.
    shape("rect 20 40 140 120")
    for x, y in ((35, 55), (125, 55), (35, 105), (125, 105)):
        shape("ellipse %d %d 6" % (x, y))
        shape("polyline %d %d %d %d" % (x - 9, y, x + 9, y), 3)
        shape("polyline %d %d %d %d" % (x, y - 9, x, y + 9), 3)
    shape("rect 60 70 100 90")
    # Side view, cut: the plate and its foot hatched.
    for rect in ("170 40 182 120", "182 40 230 52"):
        add("rect " + rect)
        add("fill hatch 3")
        add("style 1 1 -256")
    add('layer "Dimensions"')

    def dimension(x0, y0, x1, y1, label, tx, ty):
        shape("polyline %d %d %d %d" % (x0, y0, x1, y1), 3)
        for x, y in ((x0, y0), (x1, y1)):
            shape("polyline %d %d %d %d" % (x - 2, y - 2, x + 2, y + 2), 3)
        add('text %d %d "%s"' % (tx, ty, label))
        add('font "Helvetica" 9')

    for x, top in ((20, 120), (140, 120), (170, 120), (230, 52)):
        shape("polyline %d %d %d %d" % (x, top + 3, x, 133), 3)
    dimension(20, 130, 140, 130, "120", 74, 138)
    dimension(170, 130, 230, 130, "60", 195, 138)
    for y in (40, 120):
        shape("polyline %d %d %d %d" % (17, y, 6, y), 3)
    dimension(9, 40, 9, 120, "80", 1, 84)
    add('text 20 30 "MOUNTING BRACKET MB-12"')
    add('font "Times" 14 1')
    add('text 20 16 "4 holes 12 mm, plate 12 mm thick, steel"')
    add('font "Times" 10 2')
    add('text 170 16 "scale 1:1"')
    add('font "Courier" 9')
    return "\n".join(lines) + "\n"


# ---- the 3D assembly ---------------------------------------------------------------------

def assembly_parts():
    """The parts of a shaft in two bearing blocks on a base plate, with a
    wheel, as OBJ models (name, text). The model is turned 35 degrees about
    its vertical and tipped 25 degrees towards the viewer, so that the front
    view a 3D file opens in shows three sides of it."""
    import math
    parts = []
    out = []
    count = [0]
    turn, tip = math.radians(-35), math.radians(-25)

    def vertex(x, y, z):
        x, y, z = x - 100, y - 30, z - 40  # about the model's middle
        x, z = x * math.cos(turn) + z * math.sin(turn), -x * math.sin(turn) + z * math.cos(turn)
        y, z = y * math.cos(tip) - z * math.sin(tip), y * math.sin(tip) + z * math.cos(tip)
        out.append("v %s %s %s" % (num(x), num(y), num(z)))

    def begin(name):
        out.clear()
        out.append("# %s (made by samples/make-samples.py)" % name)
        out.append("o " + name)
        count[0] = 0

    def box(name, x0, y0, z0, x1, y1, z1):
        begin(name)
        base = count[0]
        for x, y, z in ((x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
                        (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)):
            vertex(x, y, z)
        count[0] += 8
        for f in ((1, 4, 3, 2), (5, 6, 7, 8), (1, 2, 6, 5), (2, 3, 7, 6), (3, 4, 8, 7), (4, 1, 5, 8)):
            out.append("f " + " ".join(str(base + i) for i in f))
        parts.append((name, "\n".join(out) + "\n"))

    def cylinder(name, x0, x1, radius, y, z, sides=24, hole=0.0):
        """Along x, from x0 to x1, about (y, z); with a bore of radius hole."""
        begin(name)
        base = count[0]
        rings = [(x0, radius), (x1, radius)] + ([(x0, hole), (x1, hole)] if hole else [])
        for x, r in rings:
            for k in range(sides):
                a = 2 * math.pi * k / sides
                vertex(x, y + r * math.cos(a), z + r * math.sin(a))
        count[0] += sides * len(rings)

        def v(ring, k):
            return base + ring * sides + k % sides + 1
        for k in range(sides):
            out.append("f %d %d %d %d" % (v(0, k), v(0, k + 1), v(1, k + 1), v(1, k)))
            if hole:
                out.append("f %d %d %d %d" % (v(2, k), v(3, k), v(3, k + 1), v(2, k + 1)))
                out.append("f %d %d %d %d" % (v(0, k), v(2, k), v(2, k + 1), v(0, k + 1)))
                out.append("f %d %d %d %d" % (v(1, k), v(1, k + 1), v(3, k + 1), v(3, k)))
        if not hole:
            out.append("f " + " ".join(str(v(0, k)) for k in reversed(range(sides))))
            out.append("f " + " ".join(str(v(1, k)) for k in range(sides)))
        parts.append((name, "\n".join(out) + "\n"))

    box("base", 0, 0, 0, 200, 10, 80)
    box("bearing_left", 30, 10, 25, 50, 50, 55)
    box("bearing_right", 130, 10, 25, 150, 50, 55)
    cylinder("shaft", 20, 190, 6, 40, 40)
    cylinder("wheel", 165, 180, 32, 40, 40, sides=36, hole=6)
    return parts


# ---- writing -------------------------------------------------------------------------------

def write(path, data):
    with open(os.path.join(TOP, path), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    print("wrote " + path)


def run(*command, **kw):
    subprocess.run(list(command), check=True, cwd=TOP, **kw)


def tool(build, name):
    return os.path.join(build, "tools", name, name)


def scan(build):
    """The bracket drawn at 200 dpi, its strokes thickened by a pixel on
    every side (a scanned print's lines are some pixels wide, where the
    renderer draws one), made one bit a pixel and compressed with CCITT
    group 4 (netpbm)."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "bracket.png")
        square = os.path.join(folder, "square.pbm")
        with open(square, "w") as f:
            f.write("P1\n3 3\n0 0 0\n0 0 0\n0 0 0\n")
        run(tool(build, "qv-render"), "samples/bracket.qor", png, "--dpi", "200",
            stdout=subprocess.DEVNULL)
        pbm = subprocess.run("pngtopnm %s | ppmtopgm | pgmmorphconv -erode %s | "
                             "pamthreshold -simple -threshold 0.5 | pamtopnm" % (png, square),
                             shell=True, check=True, capture_output=True).stdout
        tif = subprocess.run(["pamtotiff", "-g4", "-xresolution", "200", "-yresolution", "200"],
                             input=pbm, check=True, capture_output=True).stdout
    write("samples/scan.tif", tif)


def main():
    args = sys.argv[1:]
    if "--help" in args or "-h" in args:
        print(__doc__.strip())
        return 0
    picture = "--picture" in args
    args = [a for a in args if a != "--picture"]
    # Check the command line before anything is written: a slip must not
    # leave some samples made anew and the rest not.
    if len(args) > 1 or any(a.startswith("-") for a in args):
        sys.stderr.write("usage: samples/make-samples.py [BUILD [--picture]]\n")
        return 2
    if picture and not args:
        sys.stderr.write("make-samples.py: --picture needs BUILD, the build folder holding the tools\n")
        return 2
    if args and not os.path.isdir(args[0]):
        sys.stderr.write("make-samples.py: no build folder %s\n" % args[0])
        return 2
    page = catalogue()
    write("samples/catalogue.cgm", page)
    write("host/web/examples/catalogue.cgm", page)
    write("samples/gearbox.svg", gearbox())
    write("samples/bracket.docscript", bracket_script())
    if not args:
        return
    build = os.path.abspath(args[0])
    run(tool(build, "qv-export"), "samples/bracket.docscript", "samples/bracket.qor")
    print("wrote samples/bracket.qor")
    scan(build)
    for old in glob.glob(os.path.join(TOP, "samples", "assembly*.hng")):
        os.remove(old)
    with tempfile.TemporaryDirectory() as folder:
        models = []
        for name, text in assembly_parts():
            models.append(os.path.join(folder, name + ".obj"))
            with open(models[-1], "w") as f:
                f.write(text)
        # One model of every part, each a component with its own shape.
        run(tool(build, "hn2conv"), "--out-dir", "samples", "-o", "assembly", *models,
            stdout=subprocess.DEVNULL)
    print("wrote samples/assembly.hns and its shapes")
    if picture:
        os.makedirs(os.path.join(TOP, "docs"), exist_ok=True)
        run(tool(build, "qv-render"), "samples/catalogue.cgm", "docs/catalogue.png", "--page", "--width", "800",
            stdout=subprocess.DEVNULL)
        print("wrote docs/catalogue.png")


if __name__ == "__main__":
    sys.exit(main())
