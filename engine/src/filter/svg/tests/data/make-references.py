#!/usr/bin/env python3
"""Makes the reference pictures of the SVG picture tests again.

Each fixture <name>.svg of this folder is drawn by rsvg-convert (Debian
librsvg2-bin) on white at WIDTH pixels into <name>.png; the picture test
(tools/qv-render/tests/svg_reference_test.cpp) draws the same file through
the engine's open path at the same width and compares the two.

Run from anywhere: engine/src/filter/svg/tests/data/make-references.py
Look at every picture before committing it.
"""
import glob
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH = 480

for svg in sorted(glob.glob(os.path.join(HERE, "*.svg"))):
    name = os.path.splitext(svg)[0]
    if os.path.basename(name).startswith("hostile-"):
        continue
    subprocess.run(["rsvg-convert", "--width", str(WIDTH), "--background-color", "white",
                    "--output", name + ".png", svg], check=True)
    print("made", os.path.basename(name) + ".png")
