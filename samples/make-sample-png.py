"""Writes sample.png: a 160 x 120 picture (a blue-to-white sky, a green
field and a red square) for the main job to open as a raster drawing.
Run with /usr/bin/python3 from this folder."""
import struct
import zlib

W, H = 160, 120


def pixel(x, y):
    if 40 <= x < 80 and 30 <= y < 70:
        return (200, 30, 30)
    if y >= 80:
        return (40, 140, 60)
    t = y / 80
    return (int(60 + 195 * t), int(120 + 135 * t), 255)


rows = b"".join(b"\0" + bytes(c for x in range(W) for c in pixel(x, y)) for y in range(H))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
open("sample.png", "wb").write(png)
