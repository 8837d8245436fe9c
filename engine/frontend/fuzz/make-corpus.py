#!/usr/bin/python3
# Seeds of fuzz_script_methods: one method block of each family, laid out as
# the target reads its input (byte 0 the method's index among the served
# scripted methods, byte 1 the flags, then the block from field A on).
#   make-corpus.py   (run from this folder)
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "fuzz_script_methods")
os.makedirs(out, exist_ok=True)

# The codes the target draws from: every served method but the open (2),
# in ascending order.
served = [1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
          26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
          52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 69, 70, 76, 77, 78, 79, 84, 85,
          86, 87, 88, 89, 90, 91, 92, 100, 101]
FIELD = 4096  # bytes of a text field


def text(s):
    b = s.encode("utf-16-le") + b"\0\0"
    return b + bytes(FIELD - len(b))


def seed(name, code, a="", b="", c="", r=b""):
    if isinstance(r, str):
        r = r.encode("utf-16-le") + b"\0\0"
    data = bytes([served.index(code), 0]) + text(a) + text(b) + text(c) + r
    open(os.path.join(out, name), "wb").write(data)


seed("tip", 12, "bolt", r=struct.pack("<i", 0x13))
seed("set-tip", 13, "name(Bolt)", r="new tip")
seed("highlight", 14, "nut", r="18;65535;0;0")
seed("callout-highlight", 85, "QorCo1", r="6;0;0;0")
seed("attr-value", 27, "bolt", "length")
seed("set-string", 34, "id(bolt)", "material", r="brass")
seed("gr-attribute", 35, "bolt", "text-color", r="255,0,0")
seed("by-index", 41, r=struct.pack("<ff", 2.0, 1.0))
seed("layer-visibility", 46, "Parts", r=struct.pack("<hh", 0, 1))
seed("preference", 56, "", "redlining_linecolor", r="10,20,30")
seed("value", 61, "", "qorcompose_10", r="ten")
seed("create-text", 69, "name(Label)", "Liberation Sans;10;1;1", "Hello",
     r=struct.pack("<ff", 20.0, 30.0))
seed("delete", 70, "name(Nut)")
seed("zoom", 100, "", "20 90 60 50", r=struct.pack("<i", 0x114))
seed("callout-label", 88, "5")
seed("command", 10, r="open_file wut /nowhere/x.txt")
