// cgmgen.h: binary metafiles made for the benchmarks, so that no large
// drawing is kept in the tree.
//
// CgmGenDrawing writes a drawing-like mix of a given size: polylines of 2 to
// 10 points, filled polygons, rectangles and circles in a palette of 16
// indexed colours and a few line widths, and (by share of elements) short
// texts of a few characters at a few heights. The same seed gives the same
// bytes; the elements of each kind written are counted into DrawingCounts so
// a benchmark can price one element of a kind. CgmGenPenColours writes one
// polyline per distinct direct line colour, the case that makes a new pen per
// element; CgmGenManyColours strokes and fills alike, every item in a direct
// colour of its own, as plotting programs write their drawings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cgmgen {

struct Writer {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> p;  // parameters of the element being written

  void u8(uint32_t v) { p.push_back(static_cast<uint8_t>(v)); }
  void i16(int32_t v) {
    u8(static_cast<uint32_t>(v) >> 8);
    u8(static_cast<uint32_t>(v));
  }
  void fixed(double v) {  // real, fixed point 16 + 16 (the default precision)
    auto w = static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0));
    i16(static_cast<int32_t>(w >> 16));
    i16(static_cast<int32_t>(w & 0xFFFF));
  }
  void str(const std::string& s) {
    u8(static_cast<uint32_t>(s.size()));  // short strings only
    p.insert(p.end(), s.begin(), s.end());
  }
  // Writes the collected parameters as one element (short or long form).
  void elem(int cls, int id) {
    auto word = [&](uint32_t w) {
      bytes.push_back(static_cast<uint8_t>(w >> 8));
      bytes.push_back(static_cast<uint8_t>(w));
    };
    uint32_t head = (static_cast<uint32_t>(cls) << 12) | (static_cast<uint32_t>(id) << 5);
    if (p.size() < 31) {
      word(head | static_cast<uint32_t>(p.size()));
    } else {
      word(head | 31);
      word(static_cast<uint32_t>(p.size()));  // one partition (elements here stay small)
    }
    bytes.insert(bytes.end(), p.begin(), p.end());
    if (p.size() & 1) bytes.push_back(0);
    p.clear();
  }
};

// A small deterministic generator (the benchmarks must see the same bytes).
struct Random {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

inline void Begin(Writer& w, bool fonts) {
  w.str("bench");
  w.elem(0, 1);  // BEGIN METAFILE
  w.i16(1);
  w.elem(1, 1);  // METAFILE VERSION
  if (fonts) {
    w.str("Helvetica");
    w.str("Times-Roman");
    w.elem(1, 13);  // FONT LIST
  }
  w.str("p");
  w.elem(0, 3);  // BEGIN PICTURE
  for (int v : {0, 0, 32767, 32767}) w.i16(v);
  w.elem(2, 6);  // VDC EXTENT
}

inline void End(Writer& w) {
  w.elem(0, 5);  // END PICTURE
  w.elem(0, 2);  // END METAFILE
}

inline void Point(Writer& w, Random& r, int32_t cx, int32_t cy, int32_t spread) {
  w.i16(std::max(0, std::min(32767, cx + r.Below(2 * spread + 1) - spread)));
  w.i16(std::max(0, std::min(32767, cy + r.Below(2 * spread + 1) - spread)));
}

// What CgmGenDrawing wrote, by kind. The character height and font index
// elements that precede some texts are counted with the texts (they are only
// written for them); the metafile's fixed opening and closing elements are in
// `setup`.
struct DrawingCounts {
  size_t texts = 0;           // TEXT elements
  size_t textAttributes = 0;  // CHARACTER HEIGHT and TEXT FONT INDEX before texts
  size_t shapes = 0;          // polylines, polygons, rectangles, circles
  size_t attributes = 0;      // line colour, line width and fill colour changes
  size_t setup = 0;           // metafile and picture delimiters, font list, colour table...

  size_t Elements() const { return texts + textAttributes + shapes + attributes + setup; }
};

// About targetBytes of drawing; textShare of the elements (0..1) are texts.
// The elements written are counted into *counts when given.
inline std::vector<uint8_t> CgmGenDrawing(size_t targetBytes, double textShare, uint64_t seed = 7,
                                          DrawingCounts* counts = nullptr) {
  DrawingCounts count;
  Writer w;
  w.bytes.reserve(targetBytes + 4096);
  Random r{seed};
  Begin(w, true);
  // A palette of 16 colours.
  w.u8(0);
  for (int k = 0; k < 16; k++) {
    w.u8(k * 16);
    w.u8(255 - k * 13);
    w.u8((k * 77) & 255);
  }
  w.elem(5, 34);  // COLOUR TABLE
  w.elem(0, 4);   // BEGIN PICTURE BODY
  static const char* kWords[] = {"M8", "A-A", "12", "Bolt", "Nut M6", "45", "View B", "3x"};
  const uint32_t textPer1000 = static_cast<uint32_t>(textShare * 1000 + 0.5);
  while (w.bytes.size() < targetBytes) {
    int32_t cx = r.Below(32768), cy = r.Below(32768);
    uint32_t kind = r.Below(1000);
    if (kind < textPer1000) {
      if (r.Below(8) == 0) {
        w.i16(60 + 40 * r.Below(3));
        w.elem(5, 15);  // CHARACTER HEIGHT
        w.i16(1 + r.Below(2));
        w.elem(5, 10);  // TEXT FONT INDEX
        count.textAttributes += 2;
      }
      Point(w, r, cx, cy, 0);
      w.i16(1);  // final
      w.str(kWords[r.Below(8)]);
      w.elem(4, 4);  // TEXT
      count.texts++;
      continue;
    }
    uint32_t shape = r.Below(100);
    if (shape < 6) {  // attribute changes
      w.u8(r.Below(16));
      w.elem(5, 4);  // LINE COLOUR
      w.fixed(1 + r.Below(3));
      w.elem(5, 3);  // LINE WIDTH
      w.u8(r.Below(16));
      w.elem(5, 23);  // FILL COLOUR
      count.attributes += 3;
      continue;
    } else if (shape < 66) {
      int n = 2 + r.Below(9);
      for (int k = 0; k < n; k++) Point(w, r, cx, cy, 600);
      w.elem(4, 1);  // POLYLINE
    } else if (shape < 82) {
      int n = 3 + r.Below(6);
      for (int k = 0; k < n; k++) Point(w, r, cx, cy, 400);
      w.elem(4, 7);  // POLYGON
    } else if (shape < 92) {
      Point(w, r, cx, cy, 300);
      Point(w, r, cx, cy, 300);
      w.elem(4, 11);  // RECTANGLE
    } else {
      Point(w, r, cx, cy, 0);
      w.i16(20 + r.Below(300));
      w.elem(4, 12);  // CIRCLE
    }
    count.shapes++;
  }
  End(w);
  // BEGIN METAFILE, VERSION, FONT LIST, BEGIN PICTURE, VDC EXTENT, COLOUR
  // TABLE, BEGIN PICTURE BODY, END PICTURE, END METAFILE.
  count.setup = 9;
  if (counts) *counts = count;
  return w.bytes;
}

// One polyline in each of `colours` distinct direct colours.
inline std::vector<uint8_t> CgmGenPenColours(int colours) {
  Writer w;
  Random r{11};
  Begin(w, false);
  w.i16(1);
  w.elem(2, 2);  // COLOUR SELECTION MODE: direct
  w.elem(0, 4);  // BEGIN PICTURE BODY
  for (int k = 0; k < colours; k++) {
    w.u8((k * 37) & 255);
    w.u8((k / 7) & 255);
    w.u8(k >> 8 ? (k >> 8) * 16 : 1);
    w.elem(5, 4);  // LINE COLOUR
    for (int q = 0; q < 3; q++) Point(w, r, 16000, 16000, 15000);
    w.elem(4, 1);  // POLYLINE
  }
  End(w);
  return w.bytes;
}

// `items` items, polylines and filled quadrilaterals by turns, each in a
// direct colour no other item has (the item's number spread over the 24-bit
// colours by an odd factor, which repeats none below 2^24).
inline std::vector<uint8_t> CgmGenManyColours(int items) {
  Writer w;
  Random r{13};
  Begin(w, false);
  w.i16(1);
  w.elem(2, 2);  // COLOUR SELECTION MODE: direct
  w.elem(0, 4);  // BEGIN PICTURE BODY
  w.i16(1);
  w.elem(5, 22);  // INTERIOR STYLE: solid
  for (int k = 0; k < items; k++) {
    const uint32_t colour = (static_cast<uint32_t>(k) * 0x9E3779u) & 0xFFFFFFu;
    w.u8(colour >> 16);
    w.u8(colour >> 8);
    w.u8(colour);
    const bool area = k & 1;
    w.elem(5, area ? 23 : 4);  // FILL COLOUR or LINE COLOUR
    const int32_t cx = 500 + r.Below(31768), cy = 500 + r.Below(31768);
    for (int q = 0; q < (area ? 4 : 3); q++) Point(w, r, cx, cy, 400);
    w.elem(4, area ? 7 : 1);  // POLYGON or POLYLINE
  }
  End(w);
  return w.bytes;
}

}  // namespace cgmgen
