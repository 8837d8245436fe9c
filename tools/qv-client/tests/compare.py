"""Compares snapshots: a picture against its golden within a tolerance, and
the refit after a resize.

  compare.py same SNAPSHOT GOLDEN
      same size; at most 1 % of the pixels differ by more than 48 in any
      channel and the mean absolute difference is below 2 (renderer and
      font versions move anti-aliased edges by a level or two).
  compare.py refit BEFORE AFTER
      the red mark of the sample picture (pixels of strong red) moved and
      changed size by the ratio of the windows' sizes (within 3 pixels):
      the view was fitted to the new size.
  compare.py size PICTURE WIDTH HEIGHT
      the PNG's header gives that size (without decoding the pixels).
  compare.py like PICTURE GOLDEN
      the same drawing at the same place and scale, drawn by another
      renderer (the view's metafile copy rendered by an outside SVG
      renderer): 95 % of its non-white pixels lie within 2 pixels of the
      golden's, and the extents of both drawings agree within 4 pixels.
"""
import struct
import subprocess
import sys

import numpy as np


def load(path):
    """The RGB pixels of a PNG (an alpha channel is left out), decoded by
    netpbm's pngtopnm: undoing PNG's row filters one byte at a time in Python
    took most of the test's time."""
    data = open(path, "rb").read(8)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    run = subprocess.run(["pngtopnm", path], capture_output=True)
    if run.returncode != 0:
        sys.exit(f"{path}: pngtopnm failed: {run.stderr.decode(errors='replace').strip()}")
    ppm = run.stdout
    # P6 (colour) or P5 (grey): magic, width, height, maxval, one white-space byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos)
            continue
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    kind, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if kind not in (b"P6", b"P5") or maxval != 255:
        sys.exit(f"{path}: only 8-bit pictures are read here")
    channels = 3 if kind == b"P6" else 1
    pixels = np.frombuffer(ppm, np.uint8, width * height * channels, pos + 1)
    pixels = pixels.reshape(height, width, channels).astype(np.int32)
    return pixels if channels == 3 else np.repeat(pixels, 3, axis=2)


def box(a):
    ink = (a[:, :, 0] > 150) & (a[:, :, 1] < 80) & (a[:, :, 2] < 80)
    ys, xs = np.nonzero(ink)
    if len(xs) == 0:
        sys.exit("no drawing in the picture")
    return xs.min(), ys.min(), xs.max() + 1, ys.max() + 1


def same(shot, golden):
    a, b = load(shot), load(golden)
    if a.shape != b.shape:
        sys.exit(f"sizes differ: {a.shape} against {b.shape}")
    d = np.abs(a - b)
    far = np.count_nonzero(d.max(axis=2) > 48) / (a.shape[0] * a.shape[1])
    mean = d.mean()
    if far > 0.01 or mean >= 2:
        sys.exit(f"{shot}: {far:.2%} of the pixels differ, mean difference {mean:.2f}")


def refit(before, after):
    a, b = load(before), load(after)
    before_box, after_box = box(a), box(b)
    k = min(b.shape[1] / a.shape[1], b.shape[0] / a.shape[0])
    for u, v in zip(before_box, after_box):
        if abs(v - u * k) > 3:
            sys.exit(f"mark {before_box} became {after_box}, expected a scale of {k}")


def size(picture, width, height):
    data = open(picture, "rb").read(24)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{picture}: not a PNG")
    w, h = struct.unpack(">II", data[16:24])
    if (w, h) != (int(width), int(height)):
        sys.exit(f"{picture}: {w}x{h}, expected {width}x{height}")


def like(picture, golden):
    a, b = load(picture), load(golden)
    if a.shape != b.shape:
        sys.exit(f"sizes differ: {a.shape} against {b.shape}")
    ink_a, ink_b = a.min(axis=2) < 200, b.min(axis=2) < 200
    if np.count_nonzero(ink_a) < 1000:
        sys.exit(f"{picture}: almost nothing drawn")
    # Within 2 pixels of the golden's drawing.
    near = np.zeros_like(ink_b)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            near |= np.roll(np.roll(ink_b, dy, axis=0), dx, axis=1)
    inside = np.count_nonzero(ink_a & near) / np.count_nonzero(ink_a)
    if inside < 0.95:
        sys.exit(f"{picture}: only {inside:.1%} of the drawing lies on the golden's")
    # And the other way: the golden's drawing (its fills too) is there.
    near_a = np.zeros_like(ink_a)
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            near_a |= np.roll(np.roll(ink_a, dy, axis=0), dx, axis=1)
    covered = np.count_nonzero(ink_b & near_a) / np.count_nonzero(ink_b)
    if covered < 0.95:
        sys.exit(f"{picture}: only {covered:.1%} of the golden's drawing is in the picture")
    ya, xa = np.nonzero(ink_a)
    yb, xb = np.nonzero(ink_b)
    for u, v in zip((xa.min(), ya.min(), xa.max(), ya.max()), (xb.min(), yb.min(), xb.max(), yb.max())):
        if abs(int(u) - int(v)) > 4:
            sys.exit(f"{picture}: the drawing's extent differs from the golden's")


if __name__ == "__main__":
    {"same": same, "refit": refit, "size": size, "like": like}[sys.argv[1]](*sys.argv[2:])
