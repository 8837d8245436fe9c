// pixmapconvert.cpp: depth conversion between 1, 8, 16, 24 and 32 bits and
// mapping of 8-bit indices between colour tables.
//
// Sources of 8 bits and more are read row by row into the exchange form
// (ColorQuad), then written by the destination's rule:
//   to 1 bit   a threshold on the intensity (fixed 126, or the 16 x 16
//              ordered dither)
//   to 8 bits  the grey formula for the standard grey ramp, a 32,768-entry
//              inverse table for other tables, or an adaptive colour cube
//              when the destination has no table
//   to 16, 24, 32 bits  the colour itself
// 1-bit sources are white for a clear bit and black for a set bit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/pixmap/pixmapinternal.h"

namespace {

constexpr ColorQuad kWhite{255, 255, 255, 0};
constexpr ColorQuad kBlack{0, 0, 0, 0};

inline int BitAt(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBitAt(uint8_t* row, int32_t x, int v) {
  uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
}

// The 256 colours an 8-bit source's indices stand for; indices beyond the
// table read as black.
void TableColors(ColorTable table, ColorQuad colors[256]) {
  for (int i = 0; i < 256; ++i) colors[i] = kBlack;
  int32_t count = CT_GetCount(table);
  for (int32_t i = 0; i < count && i < 256; ++i) CT_GetEntryColor(table, i, &colors[i]);
}

// Reads width pixels of a row of 8 (through colors), 16, 24 or 32 bits.
void ReadColors(const uint8_t* row, int32_t x0, int32_t width, int pixelSize,
                const ColorQuad* colors, ColorQuad* out) {
  switch (pixelSize) {
    case 8:
      for (int32_t i = 0; i < width; ++i) out[i] = colors[row[x0 + i]];
      break;
    case 16:
      for (int32_t i = 0; i < width; ++i) {
        ColorQuad q{0, 0, 0, 0};
        PM_UnpackRGB16(PM_ReadWord16(row + 2 * (x0 + i)), &q.red, &q.green, &q.blue);
        out[i] = q;
      }
      break;
    case 24:
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t* p = row + 3 * (x0 + i);
        out[i] = {p[2], p[1], p[0], 0};
      }
      break;
    case 32:
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t* p = row + 4 * (x0 + i);
        out[i] = {p[3], p[2], p[1], p[0]};
      }
      break;
    default: break;
  }
}

inline int Intensity(ColorQuad q) { return q.red / 4 + q.blue / 4 + q.green / 2; }

// Remainder of a value over a level step; the top value counts as 0 so
// that full intensity is never pushed beyond the top level.
inline double StepRemainder(int v, double step) { return v == 255 ? 0.0 : std::fmod(v, step); }

// Ordered-dither thresholds of one level step; the pattern repeats every
// 16 columns and rows, so it is computed once per conversion.
struct StepDither {
  int t[16][16];
  explicit StepDither(double step) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) t[y][x] = PM_StepThreshold(step, x, y);
  }
  int At(int32_t x, int32_t y) const { return t[y & 15][x & 15]; }
};

// The 32,768-entry inverse table of a colour table.
std::unique_ptr<uint8_t[]> BuildInverseTable(ColorTable table) {
  int32_t count = CT_GetCount(table);
  count = std::clamp<int32_t>(count, 0, 256);
  int er[256], eg[256], eb[256];
  for (int32_t i = 0; i < count; ++i) {
    ColorQuad q;
    CT_GetEntryColor(table, i, &q);
    er[i] = q.red;
    eg[i] = q.green;
    eb[i] = q.blue;
  }
  std::unique_ptr<uint8_t[]> inv(new (std::nothrow) uint8_t[32768]);
  if (!inv) return inv;
  // Entries in order of the red part of their distance (then of index): the
  // search for a colour stops at the first entry whose red part alone is past
  // the best distance found, since every later one is too. (Trying all 256
  // entries for each of the 32,768 colours was most of an EPS export's time
  // in the sanitizer build.)
  int order[256];
  uint32_t redPart[256];
  for (int r5 = 0; r5 < 32; ++r5) {
    const int r = r5 * 8 + r5 / 4;
    for (int32_t i = 0; i < count; ++i) {
      const int dr = er[i] - r;
      redPart[i] = static_cast<uint32_t>(3 * dr * dr);
      order[i] = i;
    }
    std::sort(order, order + count, [&](int a, int b) {
      return redPart[a] != redPart[b] ? redPart[a] < redPart[b] : a < b;
    });
    for (int g5 = 0; g5 < 32; ++g5)
      for (int b5 = 0; b5 < 32; ++b5) {
        const int g = g5 * 8 + g5 / 4, b = b5 * 8 + b5 / 4;
        // The nearest entry as CT_FindNearestEntry finds it: the least
        // distance, the lowest index among equals.
        uint32_t best = 0xFFFFFFFFu;
        int bestIndex = 0;
        for (int32_t k = 0; k < count; ++k) {
          const int i = order[k];
          if (redPart[i] > best) break;
          const int dg = eg[i] - g, db = eb[i] - b;
          const uint32_t d = redPart[i] + static_cast<uint32_t>(4 * dg * dg + 2 * db * db);
          if (d < best || (d == best && i < bestIndex)) {
            best = d;
            bestIndex = i;
          }
        }
        inv[r5 * 1024 + g5 * 32 + b5] = static_cast<uint8_t>(bestIndex);
      }
  }
  return inv;
}

// The adaptive colour cube for a source rectangle.
struct Cube {
  int levels[3];   // red, green, blue
  double step[3];
};

Cube PlanCube(const PMPixels& src, const Rect& r, const ColorQuad* colors) {
  bool seen[3][256] = {};
  std::vector<ColorQuad> row(static_cast<size_t>(PM_RectWidth(r)));
  for (int32_t y = r.top; y < r.bottom; ++y) {
    ReadColors(src.Row(y), r.left, PM_RectWidth(r), src.pixelSize, colors, row.data());
    for (const ColorQuad& q : row) {
      seen[0][q.red] = seen[1][q.green] = seen[2][q.blue] = true;
    }
  }
  int distinct[3];
  for (int c = 0; c < 3; ++c) {
    distinct[c] = 0;
    for (int v = 0; v < 256; ++v) distinct[c] += seen[c][v];
    if (distinct[c] < 1) distinct[c] = 1;
  }
  double k = std::cbrt(static_cast<double>(distinct[0]) * distinct[1] * distinct[2] / 256.0);
  Cube cube;
  for (int c = 0; c < 3; ++c) {
    cube.levels[c] = static_cast<int>(std::lround(distinct[c] / k));
    if (cube.levels[c] < 1) cube.levels[c] = 1;
  }
  int most = 0;
  for (int c = 1; c < 3; ++c)
    if (cube.levels[c] > cube.levels[most]) most = c;
  while (cube.levels[0] * cube.levels[1] * cube.levels[2] > 256) {
    // Normally the channel with the most levels gives way; when it is down
    // to one level, the largest remaining channel does.
    int c = most;
    if (cube.levels[c] <= 1) {
      c = 0;
      for (int j = 1; j < 3; ++j)
        if (cube.levels[j] > cube.levels[c]) c = j;
    }
    --cube.levels[c];
  }
  if (cube.levels[0] == 6 && cube.levels[1] == 6 && cube.levels[2] == 6) {
    int c = distinct[1] < distinct[0] ? 0 : (distinct[2] < distinct[1] ? 1 : 2);
    cube.levels[c] = 7;
  }
  for (int c = 0; c < 3; ++c)
    cube.step[c] = cube.levels[c] < 3 ? 255.0 : 255.0 / (cube.levels[c] - 1);
  return cube;
}

int MakeCubeTable(const Cube& cube, ColorTable* out) {
  int err = CT_NewColorTable(256, out, kCTLayoutBGRA);
  if (err) return err;
  ColorQuad* q = reinterpret_cast<ColorQuad*>(CT_GetEntries(*out));
  int n = 0;
  for (int r = 0; r < cube.levels[0]; ++r)
    for (int g = 0; g < cube.levels[1]; ++g)
      for (int b = 0; b < cube.levels[2]; ++b)
        q[n++] = {static_cast<uint8_t>(static_cast<int>(b * cube.step[2])),
                  static_cast<uint8_t>(static_cast<int>(g * cube.step[1])),
                  static_cast<uint8_t>(static_cast<int>(r * cube.step[0])), 0};
  for (; n < 256; ++n) q[n] = kWhite;
  return kNoErr;
}

// Level and remainder of every value of one channel, computed once.
struct ChannelLevels {
  int level[256];
  double remainder[256];
  int top;
  ChannelLevels(const Cube& cube, int c) : top(cube.levels[c] - 1) {
    for (int v = 0; v < 256; ++v) {
      level[v] = static_cast<int>(std::floor(v / cube.step[c]));
      remainder[v] = StepRemainder(v, cube.step[c]);
    }
  }
  // The level of v, one up where the dither threshold lies below its
  // remainder, never beyond the channel's top level.
  int At(int v, const StepDither* dither, int32_t x, int32_t y) const {
    int l = level[v];
    if (dither && dither->At(x, y) < remainder[v]) ++l;
    return l < top ? l : top;
  }
};

// Writes a row of colours into a 16-, 24- or 32-bit row.
void WriteDirect(const ColorQuad* in, uint8_t* row, int32_t x0, int32_t width, int pixelSize) {
  for (int32_t i = 0; i < width; ++i) {
    const ColorQuad& q = in[i];
    int32_t x = x0 + i;
    switch (pixelSize) {
      case 16: PM_WriteWord16(row + 2 * x, PM_PackRGB16(q.red, q.green, q.blue)); break;
      case 24: row[3 * x] = q.red; row[3 * x + 1] = q.green; row[3 * x + 2] = q.blue; break;
      case 32: row[4 * x + 1] = q.red; row[4 * x + 2] = q.green; row[4 * x + 3] = q.blue; break;
      default: return;
    }
  }
}

bool ValidSize(int s) { return s == 1 || s == 8 || s == 16 || s == 24 || s == 32; }

}  // namespace

bool PM_IsStandardGrayRamp(ColorTable table) {
  if (CT_GetCount(table) != 256) return false;
  for (int i = 0; i < 256; ++i) {
    ColorQuad q;
    CT_GetEntryColor(table, i, &q);
    if (q.red != 255 - i || q.green != 255 - i || q.blue != 255 - i) return false;
  }
  return true;
}

namespace {

// The arguments of one conversion, shared by its steps.
struct Conversion {
  const PMPixels& src;
  const Rect& srcRect;
  ColorTable srcTable;
  const PMPixels& dst;
  const Rect& dstRect;
  ColorTable dstTable;
  bool dither;
  int32_t ditherX, ditherY;
  ColorTable* madeTable;
  int32_t width, height;
  ColorQuad colors[256];  // the source's table colours (8-bit sources)
};

// 1-bit sources: clear is white, set is black.
int ConvertFromBits(const Conversion& c) {
  uint8_t black8 = 0;
  if (c.dst.pixelSize == 8) {
    if (CT_GetCount(c.dstTable) > 0) {
      int32_t i = CT_FindColor(c.dstTable, kBlack);
      black8 = static_cast<uint8_t>(i >= 0 ? i : CT_NearestColor(c.dstTable, kBlack));
    } else {
      int err = CT_NewGrayRamp(2, c.madeTable);  // white, black
      if (err) return err;
      black8 = 1;
    }
  }
  for (int32_t y = 0; y < c.height; ++y) {
    const uint8_t* s = c.src.Row(c.srcRect.top + y);
    uint8_t* d = c.dst.Row(c.dstRect.top + y);
    for (int32_t i = 0; i < c.width; ++i) {
      int set = BitAt(s, c.srcRect.left + i);
      int32_t x = c.dstRect.left + i;
      switch (c.dst.pixelSize) {
        case 8: d[x] = set ? black8 : 0; break;
        case 16: PM_WriteWord16(d + 2 * x, set ? 0 : kPMWhite16); break;
        case 24: std::memset(d + 3 * x, set ? 0 : 255, 3); break;
        case 32: {
          uint32_t w = set ? 0u : kPMWhiteWord;
          std::memcpy(d + 4 * x, &w, 4);
          break;
        }
      }
    }
  }
  return kNoErr;
}

// 8 to 8 bits: every index mapped once.
int ConvertIndexed(const Conversion& c) {
  uint8_t map[256];
  int32_t dstCount = CT_GetCount(c.dstTable);
  if (dstCount <= 0) {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
    int err = CT_DuplicateColorTable(c.srcTable, c.madeTable);
    if (err) return err;
  } else if (PM_IsStandardGrayRamp(c.dstTable)) {
    for (int i = 0; i < 256; ++i)
      map[i] = static_cast<uint8_t>((765 - c.colors[i].red - c.colors[i].green - c.colors[i].blue) / 3);
  } else {
    ColorTable a = nullptr, b = nullptr;
    int err = CT_ConvertColorTable(&a, c.srcTable, kCTLayoutRGB);
    if (!err) err = CT_ConvertColorTable(&b, c.dstTable, kCTLayoutRGB);
    if (err) {
      CT_DisposeColorTable(&a);
      CT_DisposeColorTable(&b);
      return err;
    }
    int32_t srcCount = CT_GetCount(a);
    for (int i = 0; i < 256; ++i) {
      if (i < srcCount) {
        ColorQuad q;
        CT_UnpackEntry(CT_GetEntries(a) + 3 * i, kCTLayoutRGB, &q);
        map[i] = static_cast<uint8_t>(
            CT_FindNearestEntry(q, CT_GetEntries(b), kCTLayoutRGB, 3, CT_GetCount(b)));
      } else {
        map[i] = 0;
      }
    }
    CT_DisposeColorTable(&a);
    CT_DisposeColorTable(&b);
  }
  for (int32_t y = 0; y < c.height; ++y) {
    const uint8_t* s = c.src.Row(c.srcRect.top + y) + c.srcRect.left;
    uint8_t* d = c.dst.Row(c.dstRect.top + y) + c.dstRect.left;
    for (int32_t i = 0; i < c.width; ++i) d[i] = map[s[i]];
  }
  return kNoErr;
}

// Colour sources to 1 bit: intensity against a threshold, dithered or not.
int ConvertToBits(const Conversion& c, std::vector<ColorQuad>& row) {
  if (CT_GetCount(c.dstTable) <= 0) {
    int err = CT_NewGrayRamp(2, c.madeTable);
    if (err) return err;
  }
  // 8-bit sources compare the entry's own value: its grey for grey entries,
  // else its intensity. An entry of 255 stays white even where the c.dither
  // threshold reaches 255.
  int entryValue[256];
  if (c.src.pixelSize == 8)
    for (int i = 0; i < 256; ++i) {
      const ColorQuad& q = c.colors[i];
      entryValue[i] = (q.red == q.green && q.green == q.blue) ? q.red : Intensity(q);
    }
  for (int32_t y = 0; y < c.height; ++y) {
    const uint8_t* s = c.src.Row(c.srcRect.top + y);
    uint8_t* d = c.dst.Row(c.dstRect.top + y);
    if (c.src.pixelSize != 8) ReadColors(s, c.srcRect.left, c.width, c.src.pixelSize, c.colors, row.data());
    for (int32_t i = 0; i < c.width; ++i) {
      int threshold = c.dither ? PM_BilevelThreshold(c.ditherX + i, c.ditherY + y) : 126;
      int set;
      if (c.src.pixelSize == 8) {
        int v = entryValue[s[c.srcRect.left + i]];
        set = v != 255 && v <= threshold;
      } else {
        set = Intensity(row[static_cast<size_t>(i)]) < threshold;
      }
      SetBitAt(d, c.dstRect.left + i, set);
    }
  }
  return kNoErr;
}

// Colour sources to 8 bits: a grey ramp, the destination's own table through
// an inverse table, or a colour cube made for the source.
int ConvertToIndexed(const Conversion& c, std::vector<ColorQuad>& row) {
  bool gray = PM_IsStandardGrayRamp(c.dstTable);
  std::unique_ptr<uint8_t[]> inverse;
  Cube cube{1, 1, 1, 255, 255, 255};
  if (!gray && CT_GetCount(c.dstTable) > 0) {
    inverse = BuildInverseTable(c.dstTable);
    if (!inverse) return kErrMemory;
  } else if (!gray) {
    cube = PlanCube(c.src, c.srcRect, c.colors);
    int err = MakeCubeTable(cube, c.madeTable);
    if (err) return err;
  }
  const StepDither dither16(16.0), ditherR(cube.step[0]), ditherG(cube.step[1]),
      ditherB(cube.step[2]);
  const ChannelLevels levelR(cube, 0), levelG(cube, 1), levelB(cube, 2);
  const bool useDither = c.dither;
  for (int32_t y = 0; y < c.height; ++y) {
    ReadColors(c.src.Row(c.srcRect.top + y), c.srcRect.left, c.width, c.src.pixelSize, c.colors,
               row.data());
    uint8_t* d = c.dst.Row(c.dstRect.top + y) + c.dstRect.left;
    for (int32_t i = 0; i < c.width; ++i) {
      const ColorQuad& q = row[static_cast<size_t>(i)];
      int32_t x = c.ditherX + i, yy = c.ditherY + y;
      if (gray) {
        d[i] = static_cast<uint8_t>((765 - q.red - q.green - q.blue) / 3);
      } else if (inverse) {
        int r = q.red, g = q.green, b = q.blue;
        if (useDither) {
          int t = dither16.At(x, yy);
          // Remainders over 16; the top value 255 counts as 0.
          if (r != 255 && t < (r & 15)) r |= 0x18;
          if (g != 255 && t < (g & 15)) g |= 0x18;
          if (b != 255 && t < (b & 15)) b |= 0x18;
        }
        d[i] = inverse[(r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3)];
      } else {
        int lr = levelR.At(q.red, useDither ? &ditherR : nullptr, x, yy);
        int lg = levelG.At(q.green, useDither ? &ditherG : nullptr, x, yy);
        int lb = levelB.At(q.blue, useDither ? &ditherB : nullptr, x, yy);
        d[i] = static_cast<uint8_t>((lr * cube.levels[1] + lg) * cube.levels[2] + lb);
      }
    }
  }
  return kNoErr;
}

// Colour sources to 16, 24 and 32 bits.
int ConvertToDirect(const Conversion& c, std::vector<ColorQuad>& row) {
  for (int32_t y = 0; y < c.height; ++y) {
    const uint8_t* s = c.src.Row(c.srcRect.top + y);
    uint8_t* d = c.dst.Row(c.dstRect.top + y);
    ReadColors(s, c.srcRect.left, c.width, c.src.pixelSize, c.colors, row.data());
    WriteDirect(row.data(), d, c.dstRect.left, c.width, c.dst.pixelSize);
    // The alpha byte: 0 from tables and 16-bit colours, kept from 24-bit
    // sources (which have none) and copied between 32-bit maps.
    if (c.dst.pixelSize == 32 && (c.src.pixelSize == 8 || c.src.pixelSize == 16))
      for (int32_t i = 0; i < c.width; ++i) d[4 * (c.dstRect.left + i)] = 0;
  }
  return kNoErr;
}

}  // namespace

int PM_ConvertPixels(const PMPixels& src, const Rect& srcRect, ColorTable srcTable,
                     const PMPixels& dst, const Rect& dstRect, ColorTable dstTable, bool dither,
                     int32_t ditherX, int32_t ditherY, ColorTable* madeTable) {
  *madeTable = nullptr;
  if (!ValidSize(src.pixelSize) || !ValidSize(dst.pixelSize)) return kErrRasterArg;
  if (src.pixelSize == 8 && CT_GetCount(srcTable) <= 0) return kErrRasterArg;
  if (src.pixelSize == dst.pixelSize && src.pixelSize != 8) return kErrRasterArg;
  Conversion c{src,     srcRect, srcTable, dst, dstRect, dstTable, dither, ditherX, ditherY,
               madeTable, PM_RectWidth(srcRect), PM_RectHeight(srcRect), {}};
  if (src.pixelSize == 1) return ConvertFromBits(c);
  if (src.pixelSize == 8) TableColors(srcTable, c.colors);
  if (src.pixelSize == 8 && dst.pixelSize == 8) return ConvertIndexed(c);
  std::vector<ColorQuad> row(static_cast<size_t>(c.width));
  if (dst.pixelSize == 1) return ConvertToBits(c, row);
  if (dst.pixelSize == 8) return ConvertToIndexed(c, row);
  return ConvertToDirect(c, row);
}
