#!/usr/bin/python3
# Seeds of the CGM fuzz targets from the project's drawings (the reader's
# test fixtures and the samples):
#   corpus/fuzz_cgm_import/  every metafile as it is, plain or gzip;
#   corpus/fuzz_cgm_gzip/    the small ones (the target's work is the gzip
#                            path, not the drawing): each plain metafile
#                            behind mode byte 1 (the target compresses it) and
#                            3 (the same, read as it is decompressed), each
#                            gzip file behind mode byte 0 and 2 (as stored).
# Inputs that once found a fault are kept in the corpus folders as
# regression-*: every run of a target (the sanitizer build's test run
# among them) reads its whole corpus first.
#   make-corpus.py   (run from this folder; adds to the corpus folders)
import os

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", "..", ".."))
sources = [os.path.join(root, "engine", "cgm", "tests", "data"), os.path.join(root, "samples")]
plain_out = os.path.join(here, "corpus", "fuzz_cgm_import")
gzip_out = os.path.join(here, "corpus", "fuzz_cgm_gzip")
os.makedirs(plain_out, exist_ok=True)
os.makedirs(gzip_out, exist_ok=True)

for folder in sources:
    for name in sorted(os.listdir(folder)):
        if not (name.endswith(".cgm") or name.endswith(".cgm.gz")):
            continue
        data = open(os.path.join(folder, name), "rb").read()
        open(os.path.join(plain_out, name), "wb").write(data)
        if len(data) > 2048:
            continue
        modes = (0, 2) if name.endswith(".gz") else (1, 3)
        for mode in modes:
            open(os.path.join(gzip_out, "%s-%d" % (name, mode)), "wb").write(bytes([mode]) + data)
