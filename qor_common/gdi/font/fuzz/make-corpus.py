#!/usr/bin/python3
# Seeds of fuzz_truetype_tables from the test fixture fonts: each 'name'
# table (first byte 0) and each format-4 'cmap' subtable (first byte 1).
#   make-corpus.py   (run from this folder; writes corpus/fuzz_truetype_tables/)
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
fonts = os.path.join(here, "..", "tests", "data")
out = os.path.join(here, "corpus", "fuzz_truetype_tables")
os.makedirs(out, exist_ok=True)


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        yield tag, data[offset:offset + length]


for name in sorted(os.listdir(fonts)):
    if not name.endswith(".ttf"):
        continue
    data = open(os.path.join(fonts, name), "rb").read()
    stem = name[:-4]
    for tag, table in tables(data):
        if tag == b"name":
            open(os.path.join(out, stem + "-name"), "wb").write(b"\0" + table)
        elif tag == b"cmap":
            count = struct.unpack(">H", table[2:4])[0]
            for i in range(count):
                _, _, offset = struct.unpack(">HHI", table[4 + 8 * i:12 + 8 * i])
                if offset + 4 <= len(table) and struct.unpack(">H", table[offset:offset + 2])[0] == 4:
                    length = struct.unpack(">H", table[offset + 2:offset + 4])[0]
                    open(os.path.join(out, "%s-cmap%d" % (stem, i)), "wb").write(
                        b"\1" + table[offset:offset + length])
