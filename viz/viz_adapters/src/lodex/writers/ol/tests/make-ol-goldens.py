#!/usr/bin/env python3
"""Makes the golden OL text files of tests/data from the file layout alone.

square_v6.ol, square_v7.ol, square_v8.ol: one solid body on layer "base"
whose polyform has two levels of detail. The fine level (switch 0 to 100)
holds a red tristrip over the unit square with +z normals, and a mesh
without appearance or attributes holding the square's diagonal as a line
and its corner (1, 0, 0) as a point; the coarse level (100 to 1000, with a
reference point) one red triangle without attributes. The vertices with
normals are numbered first; the plain vertices then share them by position.
The versions differ in the magic, in mesh points (from v7a on, so not in
these v6 and v7 files) and in the shape tolerances (v8 only; the node's
model tolerance is 0.01).

The text follows the format's own rules (one blank of indentation at the
top, two more per level, "%g" numbers), written here independently of the
C++ writer, which must reproduce these bytes; the reader tests read them
back. Run it from anywhere: python3 make-ol-goldens.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Text:
    def __init__(self, magic):
        self.out = [magic + "A \n"]
        self.indent = 0

    def pad(self):
        return " " * max(self.indent, 1)

    def begin(self, name, number=None):
        n = "" if number is None else " (%d)" % number
        self.out.append("%s%s%s {\n" % (self.pad(), name, n))
        self.indent += 2

    def end(self):
        self.indent -= 2
        self.out.append("%s}\n" % self.pad())

    def field(self, name, values, index=None):
        n = "" if index is None else " (%d)" % index
        text = ", ".join(values)
        self.out.append("%s%s%s { %s }\n" % (self.pad(), name, n, text))

    def ints(self, name, *v, index=None):
        self.field(name, ["%d" % x for x in v], index)

    def reals(self, name, *v, index=None):
        self.field(name, ["%g" % x for x in v], index)

    def string(self, name, s, index=None):
        self.field(name, ['"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')], index)

    def line(self, text):
        self.out.append(self.pad() + text + "\n")


def f32(x):
    import struct
    return struct.unpack("<f", struct.pack("<f", x))[0]


def square(version):
    magic = {6: "ZEK-OL06", 7: "ZEK-OL07", 8: "ZEK-OL08"}[version]
    t = Text(magic)
    t.begin("header")
    t.ints("sectionCount", 2)
    t.ints("section", 0, -1)
    t.ints("section", -1, -1)
    t.end()
    t.begin("section")
    t.ints("sectionNumber", 0)
    t.begin("material", 0)
    t.reals("ambientColor", 1, 0, 0)
    t.reals("diffuseColor", f32(0.85), 0, 0)
    t.reals("specularColor", f32(0.8), f32(0.8), f32(0.8))
    t.reals("specularPower", 32)
    t.reals("emissiveColor", 0, 0, 0)
    t.reals("opacity", 1)
    t.end()
    t.begin("appearance", 0)
    t.string("name", "red")
    t.ints("material", 0)
    t.ints("diffuseTexture", -1)
    t.ints("diffuseModulate", 1)
    t.ints("opacityTexture", -1)
    t.ints("environmentTexture", -1)
    t.ints("bumpTexture", -1)
    t.end()
    t.begin("attribute", 0)
    t.string("name", "Layer")
    t.ints("valueCount", 1)
    t.string("value", "base", index=0)
    t.end()
    if version == 8:
        t.begin("shapeTolerances")
        t.ints("flags", 1)
        t.reals("modelTolerance", 0.01)
        t.end()
    t.begin("body")
    t.ints("bodyType", 1)
    t.reals("boundingBox", 0, 0, 0, 1, 1, 0)
    t.ints("matrixSet", 0)
    t.ints("regionCount", 0)
    t.begin("attributeUse")
    t.ints("attribute", 0)
    t.ints("valueCount", 1)
    t.ints("value", 0, index=0)
    t.end()
    t.begin("polyform")
    t.ints("vertexType", 1)
    t.ints("vertexCount", 4)
    for i, (x, y) in enumerate([(0, 0), (1, 0), (0, 1), (1, 1)]):
        t.reals("vertex", x, y, 0, 0, 0, 1, index=i)
    t.begin("lod")
    t.reals("switchIn", 0)
    t.reals("switchOut", 100)
    t.ints("transition", 0)
    t.ints("referenceSet", 0)
    t.begin("mesh")
    t.ints("decalOffset", 0)
    t.ints("appearance", 0)
    t.ints("appearanceLock", 0)
    t.ints("renderPlane", 0)
    t.ints("vertexType", 1)
    t.begin("tristrip")
    t.line("0, 1, 2, 3")
    t.end()
    t.end()
    t.begin("mesh")
    t.ints("decalOffset", 0)
    t.ints("appearance", -1)
    t.ints("appearanceLock", 0)
    t.ints("renderPlane", 0)
    t.ints("vertexType", 0)
    t.begin("line")
    t.line("0, 3")
    t.end()
    if version == 8:
        t.begin("point")
        t.line("1")
        t.end()
    t.end()
    t.end()
    t.begin("lod")
    t.reals("switchIn", 100)
    t.reals("switchOut", 1000)
    t.ints("transition", 0)
    t.ints("referenceSet", 1)
    t.reals("reference", 0.5, 0.5, 0)
    t.begin("mesh")
    t.ints("decalOffset", 0)
    t.ints("appearance", 0)
    t.ints("appearanceLock", 0)
    t.ints("renderPlane", 0)
    t.ints("vertexType", 0)
    t.begin("triangle")
    t.line("0, 1, 3")
    t.end()
    t.end()
    t.end()
    t.end()
    t.end()
    t.end()
    return "".join(t.out)


def main():
    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    for version in (6, 7, 8):
        with open(os.path.join(data, "square_v%d.ol" % version), "w", newline="\n") as f:
            f.write(square(version))


if __name__ == "__main__":
    main()
