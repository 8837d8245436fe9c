#!/bin/sh
# Remakes the coded fixtures of the codec tests from the three plain pages
# (fax-page.tif, gray-page.tif, rgb-page.tif: the tests' BilevelPage(300, 200,
# 11), SmoothBytes(96, 64, 1, 5) and SmoothBytes(48, 32, 3, 9), uncompressed).
# Needs libtiff-tools and netpbm. Run from this folder.
set -e
tiffcp -c g4 -r 200 fax-page.tif fax-g4.tif
tiffcp -c g3:1d -r 200 fax-page.tif fax-g3-1d.tif
tiffcp -c g3:1d:fill -r 200 fax-page.tif fax-g3-1d-fill.tif
# a raw group 3 stream with end-of-line codes, from the same page as PBM
# (the page's only strip is the 7600 bytes after the 8-byte header)
{ printf 'P4\n300 200\n'; dd if=fax-page.tif bs=1 skip=8 count=7600 2>/dev/null; } > /tmp/fax-page.pbm
pbmtog3 -nofixedwidth /tmp/fax-page.pbm > fax-page.g3
tiffcp -c lzw -r 16 gray-page.tif gray-lzw.tif
tiffcp -c lzw:2 -r 16 gray-page.tif gray-lzw2.tif
tiffcp -c lzw:2 -r 32 rgb-page.tif rgb-lzw2.tif
tiffcp -c packbits -r 16 gray-page.tif gray-packbits.tif
