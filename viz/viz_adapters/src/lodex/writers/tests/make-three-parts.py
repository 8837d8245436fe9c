#!/usr/bin/env python3
"""Writes the golden files of the three-component assembly (threeparts.h)
from the layouts of the formats alone, without the writers' code:

  three_parts.ed    ED v1a, UTF-8, Author State references on
  three_parts.etb   its side file (the model entry)
  bracket_view.hna  the root's view-state Author State document
  _ps               the connection output's assembly file (output name "out")
  bolt.gbf          the bolt's group file, big-endian

Run from anywhere: python3 make-three-parts.py (writes into data/ beside it).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# The assembly, as threeparts.h builds it. Placements are given as the
# rotation angles (degrees, x y z), translation and uniform scale they are.
RED_DIFFUSE = (0.85, 0.0, 0.0)  # a colour appearance's diffuse is 0.85 x colour
ROOT = dict(name="bracket", attributes=[("Part_Number", "BR-100")])
BOLT = dict(name="bolt", angles=(0, 0, 90), translation=(0.5, 0, 0), scale=1, shape="bolt.???",
            colour=RED_DIFFUSE, box=(0, 0, 0, 1, 1, 0), attributes=[("Material", "steel")])
NUT = dict(name="nut", angles=(0, 0, 0), translation=(0, 0.25, 0), scale=2, shape="sub/nut.???",
           hidden=True, sets=[("Purchase", "Vendor", "ACME & Sons")])
VIEW = ("Front", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, 0, 0, 1])


class Ed:
    """Line records sharing one counter from 1."""

    def __init__(self):
        self.lines = []
        self.n = 0
        self.groups = {}

    def next(self):
        self.n += 1
        return self.n

    def text(self, letter, parent, text):
        self.lines.append("%s %d %d 0 0 %s\n" % (letter, self.next(), parent, text))

    def prop(self, owner, name, values, group=0):
        p = self.next()
        self.lines.append("P %d %d %d\n" % (p, owner, group) if group else "P %d %d\n" % (p, owner))
        self.text("N", p, name)
        for v in values:
            self.text("V", p, v)

    def component(self, parent, c, root=False):
        n = self.next()
        self.lines.append("C %d %d\n" % (n, parent))
        if root:
            self.lines.append("J utf-8\n")
        self.text("I", n, c["name"])
        return n


def g(v):
    return ("%g" % v)


def location(c):
    a, t, s = c.get("angles", (0, 0, 0)), c.get("translation", (0, 0, 0)), c.get("scale", 1)
    if a == (0, 0, 0) and t == (0, 0, 0) and s == 1:
        return "0.0 0.0 0.0 0.0 0.0 0.0"
    value = "%f %f %f %f %f %f" % (a + t)
    if abs(s - 1) > 0.0001:
        value += " %f" % s
    return value


def ed_files():
    ed = Ed()
    root = ed.component(0, ROOT, root=True)
    ed.prop(root, "view", [" ".join(g(v) for v in VIEW[1]) + " " + VIEW[0]])
    ed.prop(root, "Length_Unit", ["M"])
    ed.prop(root, "__hn_modelviewstate", ["1 bracket_view.hna Exploded"])
    ed.prop(root, "location", [location(ROOT)])
    for name, value in ROOT["attributes"]:
        ed.prop(root, name, [value])
    for c in (BOLT, NUT):
        n = ed.component(root, c)
        ed.prop(n, "Length_Unit", ["M"])
        ed.prop(n, "location", [location(c)])
        if "colour" in c:
            ed.prop(n, "color", ["%f %f %f 1" % c["colour"]])
        if "box" in c:
            ed.prop(n, "bbox", [" ".join(g(v) for v in c["box"]) + " M"])
        ed.prop(n, "shapesource", [c["shape"].replace(".???", ".ol")])
        if c.get("hidden"):
            ed.prop(n, "RenderEnable", ["0"])
        for name, value in c.get("attributes", []):
            ed.prop(n, name, [value])
        for group, name, value in c.get("sets", []):
            if group not in ed.groups:
                ed.groups[group] = ed.next()
                ed.lines.append("T %d %s\n" % (ed.groups[group], group))
            ed.prop(n, name, [value], ed.groups[group])
    etb = "H utf-8\n%d<@@>%s<@@>model<@@><@@>Default<@@>bracket_model.hna<@@>1\n" % (root, ROOT["name"])
    return "".join(ed.lines), etb


def hna():
    f = lambda v: "%f" % v
    xyz = lambda x, y, z: 'x="%s" y="%s" z="%s"' % (f(x), f(y), f(z))
    return "".join([
        '<?xml version="1.0" encoding="UTF-8"?>\n',
        '<hna xmlns:mvs="http://schemas.qorview.org/hna/mvs" version="2.0">\n',
        '  <key id="k1" name="Start" preferred="true" time="50%">\n',
        '    <script id="s1">\n',
        '      <body language="js" preferred="true">show(&quot;bolt&quot;);<br/>zoom(2) &amp;&amp; fit()</body>\n',
        '    </script>\n',
        '    <component id="p1" name="bolt">\n',
        '      <position %s/>\n' % xyz(0.5, 0, 0),
        '      <orientation default="true"/>\n',
        '      <scale s="%s"/>\n' % f(2),
        '      <visible self="true"/>\n',
        '      <render_mode self="wireframe"/>\n',
        '      <shape_source file_name="bolt.ol"/>\n',
        '      <layer name="Hidden &lt;lines&gt;" self="on" child="off"/>\n',
        '      <section name="Cut A" type="plane" self="true" child="false">\n',
        '        <point %s/>\n' % xyz(0, 0, 0),
        '        <x_axis %s/>\n' % xyz(1, 0, 0),
        '        <y_axis %s/>\n' % xyz(0, 1, 0),
        '      </section>\n',
        '      <pmi id="pmi7"/>\n',
        '      <component name="nut"/>\n',
        '    </component>\n',
        '  </key>\n',
        '  <shot name="Line&#10;break" duration="%s" cost="%s"/>\n' % (f(2.5), f(3)),
        '</hna>\n',
    ])


def ps():
    import math
    out = []
    counter = {"components": 0, "attributes": 0}

    def component(c, parent, order, first=False):
        counter["components"] += 1
        n = counter["components"]
        name = c["name"] + "_1"
        out.append("%d COMPONENT-NAME %s\n" % (n, name))
        out.append("%d CLASS-NAME %s\n" % (n, c["name"]))
        out.append("%d INSTANCE 1\n" % n)
        out.append("%d PARENT-NAME %s\n" % (n, parent))
        out.append("%d COMPONENT-ORDER %d\n" % (n, order))
        if "translation" in c:
            t, a = c["translation"], c["angles"]
            out.append("%d ORIENTATION %f %f %f %f %f %f\n" % ((n,) + tuple(100 * v for v in t) +
                                                            tuple(math.radians(v) for v in a)))
        elif not first:
            out.append("%d ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n" % n)
        if "shape" in c:
            item = ("out/" + c["shape"]).rsplit(".", 1)[0].upper().replace(".", "@").replace("/", ".")
            out.append("%d ITEM-NAME %s\n" % (n, item))
        else:
            out.append("%d ITEM-NAME\n" % n)
        attributes = list(c.get("attributes", [])) + [(k, v) for _, k, v in c.get("sets", [])]
        for k, v in attributes:
            counter["attributes"] += 1
            out.append("%d ATTRIBUTE %s:CLASS:%s:%s:0:1:1\n" % (counter["attributes"], name, k, v))
        return name

    root = component(ROOT, "NULL", 1, first=True)
    # Siblings count down from base + k: the base is 0 below the root.
    component(BOLT, root, 2)
    component(NUT, root, 1)
    return "".join(out)


def gbf():
    be = lambda fmt, *v: struct.pack(">" + fmt, *v)
    out = be("BHIHH", 0xFE, 3, 1, 6, 9)
    # Triangles in the group's list order (the later one first), positions
    # numbered from corners 2, 1, 0.
    p = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
    triangles = [(1, 3, 2), (0, 1, 2)]
    numbers, positions = {}, []
    for t in triangles:
        for corner in (2, 1, 0):
            if t[corner] not in numbers:
                numbers[t[corner]] = len(positions)
                positions.append(p[t[corner]])
    name = b"G1"
    out += be("HHI", 2, 2, len(name)) + name
    out += be("HH3f", 3, 3, *RED_DIFFUSE)
    out += be("HIH", 5, 1, 1) + be("I", len(positions))
    for q in positions:
        out += be("3f", *q)
    out += be("I", 4 * len(triangles))
    for t in triangles:
        out += be("4I", 3, *(numbers[i] for i in t))
    return out


def main():
    os.makedirs(DATA, exist_ok=True)
    ed, etb = ed_files()
    files = {"three_parts.ed": ed, "three_parts.etb": etb, "bracket_view.hna": hna(), "_ps": ps(), "bolt.gbf": gbf()}
    for name, content in files.items():
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(DATA, name), mode) as f:
            f.write(content)


if __name__ == "__main__":
    main()
