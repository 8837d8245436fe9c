#!/usr/bin/python3
# Seeds of fuzz_open_dispatch: a file of each kind the open detects. The
# readers' own drawings (metafiles plain and gzip, the PNG samples and the
# outside drawing's reference picture), JPEGs made from the PNG sample with
# netpbm (baseline, progressive, grey), and the smallest headers of the
# kinds that are detected but have no reader (native, SVG, TIFF, PCX, BMP,
# CALS), so that detection itself is fuzzed from each of its branches.
#   make-corpus.py   (run from this folder; needs pngtopnm and cjpeg)
import os
import shutil
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", "..", ".."))
out = os.path.join(here, "corpus", "fuzz_open_dispatch")
os.makedirs(out, exist_ok=True)

for folder, names in [
    ("engine/cgm/tests/data", ["allelm01.cgm", "plot-clear.cgm", "plot-binary.cgm.gz",
                               "twin-pic-binary.cgm"]),
    ("samples", ["sample.cgm", "sample.png"]),
    ("tools/qv-render/tests/data", ["cgm-allelm01.png"]),
]:
    for name in names:
        shutil.copyfile(os.path.join(root, folder, name), os.path.join(out, name))

sample = os.path.join(root, "samples", "sample.png")
pnm = subprocess.run(["pngtopnm", sample], check=True, capture_output=True).stdout
for name, flags in [("sample.jpg", []), ("sample-progressive.jpg", ["-progressive"]),
                    ("sample-grey.jpg", ["-grayscale"])]:
    jpeg = subprocess.run(["cjpeg", "-quality", "50"] + flags, input=pnm, check=True,
                          capture_output=True).stdout
    open(os.path.join(out, name), "wb").write(jpeg)

headers = {
    "native-2594.bin": b"QORF" + struct.pack(">I", 2594) + bytes(112),
    "native-compressed.bin": b"QORZ" + struct.pack(">I", 2565) + bytes(112),
    "native-tagged.bin": bytes(34) + struct.pack(">I", 612) + bytes(82),
    "drawing.svg": b'<?xml version="1.0"?>\n<!-- a comment -->\n'
                   b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>\n',
    "little.tif": b"II*\0\x08\0\0\0" + bytes(8),
    "big.tif": b"MM\0*\0\0\0\x08" + bytes(8),
    "picture.pcx": bytes([0x0A, 5, 1, 8]) + struct.pack("<4H", 0, 0, 9, 9) + bytes(116),
    "picture.bmp": b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) +
                   struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) + bytes(4),
    "raster.cals": b"srcdocid: NONE".ljust(128, b" ") + b"rtype: 1".ljust(128, b" "),
}
for name, data in headers.items():
    open(os.path.join(out, name), "wb").write(data)
