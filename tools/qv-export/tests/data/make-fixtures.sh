#!/bin/sh
# Makes the raster fixtures of the qv-export test with netpbm: a 1-bit
# picture (bitonal.png) and a colour picture (colour.png), each with runs
# long enough for run-length rows to pay and edges that show a shifted or
# mirrored cell.
set -eu
cd "$(dirname "$0")"
# 40 x 24 one-bit: a frame, a diagonal and a block in the upper left.
awk 'BEGIN {
  w = 40; h = 24; print "P1"; print w, h;
  for (y = 0; y < h; y++) {
    row = "";
    for (x = 0; x < w; x++) {
      v = (x == 0 || y == 0 || x == w - 1 || y == h - 1 || x == y || (x < 10 && y < 6)) ? 1 : 0;
      row = row v " ";
    }
    print row;
  }
}' | pnmtopng > bitonal.png
# 36 x 20 colour: bands of red, green and blue, a grey ramp and a white
# block in the lower right.
awk 'BEGIN {
  w = 36; h = 20; print "P3"; print w, h; print 255;
  for (y = 0; y < h; y++) {
    row = "";
    for (x = 0; x < w; x++) {
      if (x >= 28 && y >= 14) { r = 255; g = 255; b = 255 }
      else if (y < 5) { r = 220; g = 30; b = 30 }
      else if (y < 10) { r = 20; g = 170; b = 40 }
      else if (y < 15) { r = 30; g = 40; b = 200 }
      else { r = g = b = x * 7 }
      row = row r " " g " " b " ";
    }
    print row;
  }
}' | pnmtopng > colour.png
