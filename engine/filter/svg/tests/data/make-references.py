#!/usr/bin/env python3
"""Makes the reference pictures of the SVG picture tests again.

Each fixture <name>.svg of this folder is drawn by rsvg-convert (Debian
librsvg2-bin) on white at WIDTH pixels into <name>.png; the picture test
(tools/qv-render/tests/svg_reference_test.cpp) draws the same file through
the engine's open path at the same width and compares the two.

The W3C SVG 1.1 tests whose features the reader covers (W3C below) are
taken from the copies Debian's librsvg2-tests installs, made ready for the
comparison and written to w3c/ with rsvg-convert's picture of them:
  - the root's size of 100% becomes the 480 x 360 pixels the tests are
    drawn at (a percentage is taken of the document's page here, of the
    viewBox by rsvg);
  - their text elements are left out: the labels and revision stamps are
    set in the generic families, which each renderer maps to faces of its
    own (text is compared in text.svg, with named faces).
The other tests of the package exercise what the reader does not do
(filters, gradients, patterns, masks, clipping, markers, opacity, CSS style
sheets, symbol, nested svg, dash offsets, text on paths and alignment
properties) or what it treats otherwise on purpose, and are not taken:
paths-data-10, painting-stroke-07 (miter joins are the device's),
coords-trans-09 (one pen width under a non-uniform scale), paths-data-18
(path data with an error drops the element), paths-data-19 (rsvg's
antialiased edges of a stroke over another), painting-control-02 (units in
a dash array fail the value), struct-use-01 (a use inside defs copies
nothing), painting-stroke-04 to -06 and -08 (dash offsets, odd dash
counts), struct-group-03, struct-use-09 and -10, types-basic-02 (CSS,
opacity and dash features).

Run from anywhere: engine/filter/svg/tests/data/make-references.py
Look at every picture before committing it.
"""
import glob
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH = 480
W3C_SOURCE = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/svg1.1"
W3C = """coords-trans-01-b coords-trans-02-t coords-trans-03-t coords-trans-04-t coords-trans-05-t
coords-trans-06-t coords-trans-07-t coords-trans-08-t
paths-data-01-t paths-data-02-t paths-data-03-f paths-data-04-t paths-data-05-t paths-data-06-t
paths-data-07-t paths-data-08-t paths-data-09-t paths-data-12-t paths-data-13-t
paths-data-14-t paths-data-15-t paths-data-16-t paths-data-17-f
painting-stroke-01-t painting-stroke-02-t painting-stroke-03-t painting-stroke-09-t
shapes-intro-01-t shapes-intro-02-f struct-cond-01-t struct-use-03-t struct-use-04-b""".split()

for svg in sorted(glob.glob(os.path.join(HERE, "*.svg"))):
    name = os.path.splitext(svg)[0]
    if os.path.basename(name).startswith("hostile-"):
        continue
    subprocess.run(["rsvg-convert", "--width", str(WIDTH), "--background-color", "white",
                    "--output", name + ".png", svg], check=True)
    print("made", os.path.basename(name) + ".png")

os.makedirs(os.path.join(HERE, "w3c"), exist_ok=True)
for name in W3C:
    with open(os.path.join(W3C_SOURCE, name + ".svg"), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r'(<svg[^>]*?)width="100%"', r'\1width="480"', text, count=1)
    text = re.sub(r'(<svg[^>]*?)height="100%"', r'\1height="360"', text, count=1)
    text = re.sub(r"<text\b[^>]*/>", "", text)
    text = re.sub(r"<text\b.*?</text>", "", text, flags=re.S)
    out = os.path.join(HERE, "w3c", name)
    with open(out + ".svg", "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run(["rsvg-convert", "--width", str(WIDTH), "--background-color", "white",
                    "--output", out + ".png", out + ".svg"], check=True)
    print("made w3c/" + name + ".png")
