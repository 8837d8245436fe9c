#include "qor_common/gdi/pixmap/pixmapcopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace pixmapcopy_test {

namespace {

Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{top, left, bottom, right}; }

// A pixel map that frees itself.
struct Map {
  PixMap pm = nullptr;
  Map(int type, int32_t w, int32_t h, ColorTable table = nullptr) {
    EXPECT_EQ(PM_NewPixMap(&pm, type, R(0, 0, h, w), table), 0);
  }
  ~Map() { PM_DisposePixMap(&pm); }
  uint8_t* Row(int32_t y) const { return PM_GetPixMapBits(pm) + static_cast<int64_t>(y) * PM_GetRowBytes(pm); }
  ColorQuad At(int32_t x, int32_t y) const {
    ColorQuad q{1, 2, 3, 4};
    EXPECT_EQ(PM_GetPixelColor(Point{x, y}, &q, pm), 0);
    return q;
  }
};

// Writes a colour into a 16-, 24- or 32-bit map, or a bit / index.
void Put(const Map& m, int32_t x, int32_t y, int r, int g, int b) {
  uint8_t* row = m.Row(y);
  switch (PM_GetPixelSize(m.pm)) {
    case 1:
      if (r + g + b == 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      break;
    case 8:
      row[x] = static_cast<uint8_t>(CT_NearestColor(PM_GetColorTable(m.pm),
                                                    ColorQuad{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                                              static_cast<uint8_t>(r), 0}));
      break;
    case 16: PM_WriteWord16(row + 2 * x, PM_PackRGB16(r, g, b)); break;
    case 24: row[3 * x] = r; row[3 * x + 1] = g; row[3 * x + 2] = b; break;
    case 32: row[4 * x] = 0; row[4 * x + 1] = r; row[4 * x + 2] = g; row[4 * x + 3] = b; break;
  }
}

int TypeOf(int size) {
  switch (size) {
    case 1: return kPixelTypeBilevel;
    case 8: return kPixelTypeIndexed;
    case 16: return kPixelTypeRGB16;
    case 24: return kPixelTypeRGB24;
    default: return kPixelTypeARGB32;
  }
}

// ---- stretching ------------------------------------------------------------------

TEST(PixMapCopy, StretchPicksAndPaints) {
  // 100 x 100 -> 50 x 50: columns 0, 2, 4 ... and rows round(2i).
  std::vector<uint8_t> src(100 * 100), dst(52 * 50, 0xEE);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) src[y * 100 + x] = static_cast<uint8_t>(x ^ (y << 1));
  PM_StretchBits(src.data(), 100, dst.data(), 52, 8, R(0, 0, 100, 100), R(0, 0, 50, 50), R(0, 0, 50, 50));
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j) ASSERT_EQ(dst[i * 52 + j], src[2 * i * 100 + 2 * j]);
  EXPECT_EQ(dst[50], 0xEE);  // row padding untouched

  // 2 x 2 -> 5 x 5: 3-column blocks from 0 and 2 (the second overwrites
  // column 2); rows 0-2 and 3-4.
  uint8_t s4[2 * 4] = {1, 2, 0, 0, 3, 4, 0, 0};
  uint8_t d5[5 * 8] = {};
  PM_StretchBits(s4, 4, d5, 8, 8, R(0, 0, 2, 2), R(0, 0, 5, 5), R(0, 0, 5, 5));
  const uint8_t expectRow0[5] = {1, 1, 2, 2, 2}, expectRow4[5] = {3, 3, 4, 4, 4};
  for (int y = 0; y < 5; ++y)
    EXPECT_EQ(std::memcmp(d5 + 8 * y, y < 3 ? expectRow0 : expectRow4, 5), 0) << y;

  // Clipping leaves the picked samples where they were and writes nothing else.
  uint8_t c5[5 * 8];
  std::memset(c5, 0xEE, sizeof c5);
  PM_StretchBits(s4, 4, c5, 8, 8, R(0, 0, 2, 2), R(0, 0, 5, 5), R(1, 2, 4, 4));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      bool inside = y >= 1 && y < 4 && x >= 2 && x < 4;
      EXPECT_EQ(c5[8 * y + x], inside ? d5[8 * y + x] : 0xEE) << x << "," << y;
    }

  // 1-bit stretching at odd offsets picks the same samples as 8-bit.
  std::mt19937 rng(3);
  uint8_t bits[4 * 7], bytes[7 * 27], outBits[4 * 19], outBytes[19 * 40];
  for (auto& b : bits) b = static_cast<uint8_t>(rng());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 27; ++x) bytes[y * 27 + x] = (bits[y * 4 + (x >> 3)] >> (7 - (x & 7))) & 1;
  for (Rect dr : {R(3, 5, 19, 30), R(0, 1, 4, 11)}) {
    std::memset(outBits, 0, sizeof outBits);
    std::memset(outBytes, 0, sizeof outBytes);
    PM_StretchBits(bits, 4, outBits, 4, 1, R(1, 3, 7, 27), dr, R(0, 0, 19, 32));
    PM_StretchBits(bytes, 27, outBytes, 40, 8, R(1, 3, 7, 27), dr, R(0, 0, 19, 32));
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ((outBits[y * 4 + (x >> 3)] >> (7 - (x & 7))) & 1, outBytes[y * 40 + x]) << x << "," << y;
  }
}

// ---- transfer modes ---------------------------------------------------------------

TEST(PixMapCopy, TransferModesOnBytesAndBits) {
  auto result = [](int mode, int s, int d) -> int {
    switch (mode) {
      case 0: case 4: return s;
      case 1: return d & s;
      case 2: return d | s;
      case 3: case 33: return d ^ s;
      case 10: return ~s & 0xFF;
      case 11: return d & ~s & 0xFF;
      case 12: return (d | ~s) & 0xFF;
      case 13: return (d ^ ~s) & 0xFF;
      case 21: return s & ~d & 0xFF;
      case 22: return (s | ~d) & 0xFF;
      case 23: return (s ^ ~d) & 0xFF;
      case 31: return ~s & ~d & 0xFF;
      case 32: return (~s | ~d) & 0xFF;
      default: return d;  // does nothing
    }
  };
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 21, 22, 23, 31, 32, 33, 5, 40};
  std::mt19937 rng(5);
  for (int mode : modes) {
    for (int invert : {0, kPMModeInvert}) {
      SCOPED_TRACE(mode | invert);
      // 8-bit, same table on both sides.
      Map s(kPixelTypeGray, 9, 2), d(kPixelTypeGray, 9, 2);
      std::vector<uint8_t> sv(9), dv(9);
      for (int x = 0; x < 9; ++x) {
        s.Row(1)[x] = sv[x] = static_cast<uint8_t>(rng());
        d.Row(1)[x] = dv[x] = static_cast<uint8_t>(rng());
      }
      Rect sr = R(1, 0, 2, 9), dr = R(1, 0, 2, 9);
      ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, &sr, &dr, mode | invert), 0);
      for (int x = 0; x < 9; ++x) {
        int e = result(mode, sv[x], dv[x]);
        ASSERT_EQ(d.Row(1)[x], invert ? (~e & 0xFF) : e) << x;
      }

      // 1-bit at unaligned offsets of both maps: bit for bit the same rule.
      Map bs(kPixelTypeBilevel, 70, 1), bd(kPixelTypeBilevel, 70, 1);
      for (int i = 0; i < 12; ++i) {
        bs.Row(0)[i] = static_cast<uint8_t>(rng());
        bd.Row(0)[i] = static_cast<uint8_t>(rng());
      }
      std::vector<uint8_t> before(bd.Row(0), bd.Row(0) + 12);
      Rect bsr = R(0, 5, 1, 56), bdr = R(0, 11, 1, 62);
      ASSERT_EQ(PM_CopyPixMap(bs.pm, bd.pm, &bsr, &bdr, mode | invert), 0);
      auto bit = [](const uint8_t* p, int x) { return (p[x >> 3] >> (7 - (x & 7))) & 1; };
      for (int x = 0; x < 70; ++x) {
        int e = bit(before.data(), x);
        if (x >= 11 && x < 62) {
          e = result(mode, bit(bs.Row(0), x - 6) ? 0xFF : 0, e ? 0xFF : 0) & 1;
          if (invert) e ^= 1;
        }
        ASSERT_EQ(bit(bd.Row(0), x), e) << "bit " << x;
      }
    }
  }
}

TEST(PixMapCopy, XorTwiceAndAlphaAfterInvert) {
  Map s(kPixelTypeARGB32, 4, 4), d(kPixelTypeARGB32, 4, 4);
  std::mt19937 rng(9);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 16; ++i) {
      s.Row(y)[i] = static_cast<uint8_t>(rng());
      d.Row(y)[i] = static_cast<uint8_t>(rng());
    }
  std::vector<uint8_t> orig(d.Row(0), d.Row(0) + 64);
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, kPMModeXor), 0);
  EXPECT_NE(std::memcmp(d.Row(0), orig.data(), 64), 0);
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, kPMModeXor), 0);
  EXPECT_EQ(std::memcmp(d.Row(0), orig.data(), 64), 0);

  // 0x41: AND, then invert the colour bytes only.
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, kPMModeAnd | kPMModeInvert), 0);
  for (int i = 0; i < 64; ++i) {
    uint8_t andv = static_cast<uint8_t>(orig[i] & s.Row(0)[i]);
    ASSERT_EQ(d.Row(0)[i], i % 4 == 0 ? andv : static_cast<uint8_t>(~andv)) << i;
  }
}

TEST(PixMapCopy, FillModesAtEveryDepth) {
  for (int size : {1, 8, 16, 24, 32}) {
    for (int invert : {0, kPMModeInvert}) {
      SCOPED_TRACE(size * 100 + invert);
      Map s(TypeOf(size), 4, 4), d(TypeOf(size), 10, 3);
      Rect sr = R(0, 0, 2, 2), dr = R(1, 3, 3, 12);  // reaches past the right edge
      ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, &sr, &dr, kPMModeFillWhite | invert), 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
          ColorQuad q = d.At(x, y);
          bool filled = y >= 1 && x >= 3;
          int expect = filled && invert ? 0 : 255;  // white, or black with 0x40
          ASSERT_EQ(q.red, expect) << x << "," << y;
          ASSERT_EQ(q.blue, expect);
        }
      if (size == 8) {  // fill 0 is raw: all zero bytes, or all ones with 0x40
        ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, &sr, &dr, kPMModeFillZero | invert), 0);
        for (int x = 0; x < 10; ++x) ASSERT_EQ(d.Row(1)[x], x >= 3 && invert ? 0xFF : 0) << x;
      }
    }
  }
  uint8_t row[12];
  std::memset(row, 0x55, sizeof row);
  PM_FillBits(row, 0, 1, 1, 3, 12, 32, 0x11223344u);
  uint32_t w;
  std::memcpy(&w, row + 4, 4);
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_EQ(row[0], 0x55);
  PM_FillBits(row, 0, 0, 1, 1, 12, 24, 0x11223344u);  // bytes 1 to 3 of the word in memory
  EXPECT_EQ(row[0], 0x33);
  EXPECT_EQ(row[2], 0x11);
}

// ---- depth conversion ---------------------------------------------------------------

// Every pair of depths: black, white and (where both sides hold colour) a
// pure red survive the copy, stretched or not.
TEST(PixMapCopy, EveryDepthPair) {
  const int sizes[] = {1, 8, 16, 24, 32};
  for (int from : sizes)
    for (int to : sizes)
      for (bool stretch : {false, true}) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + (stretch ? " stretched" : ""));
        Map s(TypeOf(from), 3, 2), d(TypeOf(to), 6, 4);
        Put(s, 0, 0, 0, 0, 0);
        Put(s, 1, 0, 255, 255, 255);
        Put(s, 2, 0, 255, 0, 0);
        Rect sr = R(0, 0, 1, 3), dr = stretch ? R(1, 0, 3, 6) : R(1, 2, 2, 5);
        ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, &sr, &dr, kPMModeCopy), 0);
        int scale = stretch ? 2 : 1;
        int32_t y = dr.top, x0 = dr.left;
        ColorQuad black = d.At(x0, y), white = d.At(x0 + scale, y), red = d.At(x0 + 2 * scale, y);
        EXPECT_EQ(black.red + black.green + black.blue, 0);
        EXPECT_EQ(white.red + white.green + white.blue, 3 * 255);
        if (from != 1 && to != 1) {
          EXPECT_EQ(red.red, 255);
          EXPECT_EQ(red.green + red.blue, 0);
        }
        EXPECT_EQ(d.At(0, 0).red, 255);  // outside the rectangle: still white
      }
}

TEST(PixMapCopy, ReductionToGreyAndIndexed) {
  ColorTable ramp = nullptr;
  CT_NewGrayRamp(256, &ramp);
  Map s(kPixelTypeRGB24, 3, 1), g(kPixelTypeGray, 3, 1, ramp);
  Put(s, 0, 0, 255, 255, 255);
  Put(s, 1, 0, 0, 0, 0);
  Put(s, 2, 0, 30, 60, 90);
  ASSERT_EQ(PM_CopyPixMap(s.pm, g.pm, nullptr, nullptr, kPMModeCopy), 0);
  EXPECT_EQ(g.Row(0)[0], 0);
  EXPECT_EQ(g.Row(0)[1], 255);
  EXPECT_EQ(g.Row(0)[2], (765 - 180) / 3);

  // A grey table in the other order is not mistaken for the ramp.
  ColorTable upward = nullptr;
  CT_NewColorTable(256, &upward, kCTLayoutBGRA);
  for (int i = 0; i < 256; ++i) CT_SetEntryColor(upward, i, ColorQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0});
  Map u(kPixelTypeGray, 3, 1, upward);
  ASSERT_EQ(PM_CopyPixMap(s.pm, u.pm, nullptr, nullptr, kPMModeCopy), 0);
  EXPECT_EQ(u.Row(0)[0], 255);
  EXPECT_EQ(u.Row(0)[1], 0);

  // The default table through the inverse table: exact cube colours stay exact.
  Map c(kPixelTypeRGB24, 2, 1), ix(kPixelTypeIndexed, 2, 1);
  Put(c, 0, 0, 0x33, 0x66, 0x99);
  Put(c, 1, 0, 0xEE, 0, 0);
  ASSERT_EQ(PM_CopyPixMap(c.pm, ix.pm, nullptr, nullptr, kPMModeCopy), 0);
  ColorQuad q = ix.At(0, 0);
  EXPECT_EQ(q.red, 0x33);
  EXPECT_EQ(q.green, 0x66);
  EXPECT_EQ(q.blue, 0x99);
  EXPECT_EQ(ix.Row(0)[1], 215);
}

TEST(PixMapCopy, BilevelThresholdAndDither) {
  struct { int grey; bool dither; int bitsPerCell; } cases[] = {
      {255, false, 0}, {255, true, 2}, {128, true, 127}, {0, false, 256},
      {127, false, 256}, {128, false, 0}, {0, true, 255}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.grey * 10 + c.dither);
    Map s(kPixelTypeRGB24, 32, 16), d(kPixelTypeBilevel, 32, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) Put(s, x, y, c.grey, c.grey, c.grey);
    ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, c.dither ? kPMModeDither : 0), 0);
    int cell = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) cell += (d.Row(y)[x >> 3] >> (7 - (x & 7))) & 1;
    EXPECT_EQ(cell, c.bitsPerCell);
  }
  // White sets exactly the pixels whose thresholds are 254 and 255.
  int found = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) found += PM_BilevelThreshold(x, y) >= 254;
  EXPECT_EQ(found, 2);
  // The 16 x 16 thresholds are a permutation of 0..255.
  std::vector<int> seen(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ++seen[PM_BilevelThreshold(x, y)];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

TEST(PixMapCopy, AdaptiveCube) {
  // Sixteen values in each channel: a 6 x 6 x 7 cube (blue gets the extra
  // level), so every pixel lands within one level step of its colour.
  for (int mode : {0, kPMModeDither}) {
    SCOPED_TRACE(mode);
    Map s(kPixelTypeRGB24, 64, 64), d(kPixelTypeIndexed, 64, 64);
    PM_SetColorTable(nullptr, d.pm);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) Put(s, x, y, (x % 16) * 17, (y % 16) * 17, ((x + y) % 16) * 17);
    ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, mode), 0);
    ColorTable t = PM_GetColorTable(d.pm);
    ASSERT_EQ(CT_GetCount(t), 256);
    ColorQuad q;
    CT_GetEntryColor(t, 251, &q);
    EXPECT_EQ(q.red + q.green + q.blue, 3 * 255);  // (5, 5, 6): the last cube entry
    CT_GetEntryColor(t, 1, &q);
    EXPECT_EQ(q.blue, 42);                         // blue steps of 255 / 6
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        ColorQuad p = d.At(x, y);
        ASSERT_LE(std::abs(p.red - (x % 16) * 17), 51) << x << "," << y;
        ASSERT_LE(std::abs(p.green - (y % 16) * 17), 51);
        ASSERT_LE(std::abs(p.blue - ((x + y) % 16) * 17), 43);
      }
  }
  // Red with two values against many greens and blues leaves red a single
  // level; its top value must stay in that level instead of indexing past
  // the cube into the white filler entries.
  for (int mode : {0, kPMModeDither}) {
    Map s(kPixelTypeRGB24, 64, 64), d(kPixelTypeIndexed, 64, 64);
    PM_SetColorTable(nullptr, d.pm);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) Put(s, x, y, (x & 1) * 255, x * 4, y * 4);
    ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, mode), 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        ColorQuad p = d.At(x, y);
        ASSERT_EQ(p.red, 0) << x << "," << y;
        ASSERT_LE(std::abs(p.green - x * 4), 30);
        ASSERT_LE(std::abs(p.blue - y * 4), 30);
      }
  }
}

TEST(PixMapCopy, IndexMappingBetweenTables) {
  ColorTable small = nullptr;
  CT_NewColorTable(3, &small, kCTLayoutRGB);
  CT_SetEntryColor(small, 0, ColorQuad{0, 0, 0, 0});
  CT_SetEntryColor(small, 1, ColorQuad{0, 0, 250, 0});
  CT_SetEntryColor(small, 2, ColorQuad{240, 240, 240, 0});
  Map s(kPixelTypeIndexed, 3, 1), d(kPixelTypeIndexed, 3, 1, small);
  Put(s, 0, 0, 255, 0, 0);
  Put(s, 1, 0, 255, 255, 255);
  Put(s, 2, 0, 0, 0, 0);
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, 0), 0);
  EXPECT_EQ(d.Row(0)[0], 1);
  EXPECT_EQ(d.Row(0)[1], 2);
  EXPECT_EQ(d.Row(0)[2], 0);
  EXPECT_EQ(PM_GetColorTable(d.pm), small);

  // With transparency the indices travel unmapped, with the source's table.
  PM_SetTransparency(s.pm, kPMTransparencyPerPixel);
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, nullptr, 0), 0);
  EXPECT_EQ(d.Row(0)[0], s.Row(0)[0]);
  EXPECT_EQ(CT_GetCount(PM_GetColorTable(d.pm)), 256);
  EXPECT_EQ(PM_GetTransparency(d.pm), kPMTransparencyPerPixel);
  EXPECT_EQ(d.At(0, 0).red, 255);

  // 1 bit into 8 bits without a table: a white and black table is made.
  Map b(kPixelTypeBilevel, 2, 1), e(kPixelTypeIndexed, 2, 1);
  PM_SetColorTable(nullptr, e.pm);
  b.Row(0)[0] = 0x40;
  ASSERT_EQ(PM_CopyPixMap(b.pm, e.pm, nullptr, nullptr, 0), 0);
  EXPECT_EQ(e.At(0, 0).red, 255);
  EXPECT_EQ(e.At(1, 0).red, 0);
}

TEST(PixMapCopy, ClippingOverlapAndErrors) {
  Map s(kPixelTypeGray, 4, 4), d(kPixelTypeGray, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s.Row(y)[x] = static_cast<uint8_t>(10 * y + x);
  // Equal sizes hanging over both maps: clipped together, never stretched.
  Rect sr = R(-1, 2, 3, 6), dr = R(1, -1, 5, 3);
  ASSERT_EQ(PM_CopyPixMap(s.pm, d.pm, &sr, &dr, 0), 0);
  EXPECT_EQ(sr.right - sr.left, dr.right - dr.left);
  EXPECT_EQ(sr.bottom - sr.top, dr.bottom - dr.top);
  EXPECT_EQ(d.Row(1)[0], 0);   // src (3, -1) is outside: dst (0, 1) untouched ... from row -1
  EXPECT_EQ(d.Row(2)[0], 3);   // dst (0, 2) <- src (3, 0)
  EXPECT_EQ(d.Row(3)[1], 0);   // dst (1, 3) <- src (4, 1): outside the source
  EXPECT_EQ(d.Row(3)[0], 13);

  // Scrolling a map onto itself by one row down.
  Rect a = R(0, 0, 3, 4), b = R(1, 0, 4, 4);
  ASSERT_EQ(PM_CopyPixMap(s.pm, s.pm, &a, &b, 0), 0);
  for (int y = 1; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(s.Row(y)[x], 10 * (y - 1) + x);

  Rect empty = R(2, 2, 2, 3), full = R(0, 0, 4, 4);
  EXPECT_EQ(PM_CopyPixMap(s.pm, d.pm, &empty, &full, 0), kErrRasterArg);
  EXPECT_EQ(PM_CopyPixMap(nullptr, d.pm, nullptr, nullptr, 0), kErrRasterArg);
  Rect far = R(100, 100, 104, 104);
  EXPECT_EQ(PM_CopyPixMap(s.pm, d.pm, nullptr, &far, 0), 0);  // nothing visible
}

TEST(PixMapCopy, ToneTable) {
  uint8_t t[256];
  PM_BuildToneTable(100, 0, t);
  EXPECT_EQ(t[100], 0);
  EXPECT_EQ(t[200], 255);
  EXPECT_EQ(t[127], 0);
  PM_BuildToneTable(0, 10, t);  // d = 25.6 -> +25
  EXPECT_EQ(t[0], 25);
  EXPECT_EQ(t[240], 255);
  PM_BuildToneTable(-50, 0, t);  // c = -64: values move towards the middle
  EXPECT_EQ(t[0], 64);
  EXPECT_EQ(t[255], 191);

  Map s(kPixelTypeARGB32, 2, 1), d(kPixelTypeARGB32, 2, 1), g(kPixelTypeGray, 2, 1);
  s.Row(0)[0] = 7;
  s.Row(0)[1] = 100;
  s.Row(0)[2] = 200;
  s.Row(0)[3] = 0;
  ASSERT_EQ(PM_CopyPixMapToned(d.pm, s.pm, nullptr, nullptr, 100, 0), 0);
  EXPECT_EQ(d.Row(0)[0], 7);  // alpha not toned
  EXPECT_EQ(d.Row(0)[1], 0);
  EXPECT_EQ(d.Row(0)[2], 255);
  EXPECT_EQ(PM_CopyPixMapToned(g.pm, s.pm, nullptr, nullptr, 100, 0), kErrRasterArg);
}

}  // namespace

}  // namespace pixmapcopy_test
