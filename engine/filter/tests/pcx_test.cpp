// PCX reader: netpbm's variants decoded pixel for pixel as pcxtoppm decodes
// them; the fixed palettes of the old depths, the run coding, grey maps and
// resolutions on small files built here; damaged headers refused.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/document/import/importlimits.h"
#include "engine/filter/pcx/pcxfilter.h"
#include "engine/filter/tests/rastertestutil.h"

namespace pcx_test {

using rastertest::Bytes;

struct Decoded {
  PixMap pm = nullptr;
  int type = 0;
  double h = 0, v = 0;
  int status = 0;
  explicit Decoded(const Bytes& b) {
    status = PCX_DecodePixmap(b.data(), int64_t(b.size()), &pm, &type, &h, &v);
  }
  ~Decoded() { PM_DisposePixMap(&pm); }
  ColorQuad At(int x, int y) const {
    ColorQuad q{};
    PM_GetPixelColor(Point{x, y}, &q, pm);
    return q;
  }
};

TEST(PcxReader, DecodesLikeAnOutsideDecoder) {
  struct Case {
    const char* file;
    int type;
  } cases[] = {
      {"planes4.pcx", kPixelTypeARGB32}, {"packed4.pcx", kPixelTypeARGB32},
      {"pal8.pcx", kPixelTypeARGB32},    {"rgb24.pcx", kPixelTypeARGB32},
      {"bw1.pcx", kPixelTypeBilevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Decoded d(rastertest::ReadData(c.file));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.type, c.type);
    EXPECT_TRUE(rastertest::SamePixels(d.pm, rastertest::ReadPpm(std::string(c.file) + ".ppm")));
  }
}

// A header of w x h pixels with the given planes and bits, lines of bpl
// bytes, then the data: `line` once for every row (a header of one row is
// refused, its extents being equal).
Bytes Pcx(int version, int planes, int bits, int w, int h, int bpl, const Bytes& line,
          int paletteInfo = 1, int hDpi = 0, int vDpi = 0, bool runs = true) {
  Bytes body;
  for (int y = 0; y < h; ++y) body.insert(body.end(), line.begin(), line.end());
  Bytes b(128, 0);
  b[0] = 10, b[1] = uint8_t(version), b[2] = runs ? 1 : 0, b[3] = uint8_t(bits);
  b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8);
  b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
  b[12] = uint8_t(hDpi), b[13] = uint8_t(hDpi >> 8), b[14] = uint8_t(vDpi), b[15] = uint8_t(vDpi >> 8);
  for (int i = 0; i < 16; ++i) b[16 + 3 * i] = uint8_t(16 * i), b[17 + 3 * i] = 1, b[18 + 3 * i] = 2;
  b[65] = uint8_t(planes);
  b[66] = uint8_t(bpl), b[67] = uint8_t(bpl >> 8);
  b[68] = uint8_t(paletteInfo);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

bool Is(ColorQuad q, int r, int g, int b) { return q.red == r && q.green == g && q.blue == b; }

TEST(PcxReader, FixedPalettesOfTheOldDepths) {
  // 1 plane of 2 bits, indices 0..3 (uncoded).
  Decoded two(Pcx(5, 1, 2, 4, 2, 2, {0x1B, 0}, 1, 0, 0, false));
  ASSERT_EQ(two.status, 0);
  EXPECT_TRUE(Is(two.At(0, 0), 0, 0, 0));
  EXPECT_TRUE(Is(two.At(1, 0), 255, 0, 255));
  EXPECT_TRUE(Is(two.At(2, 0), 0, 255, 255));
  EXPECT_TRUE(Is(two.At(3, 0), 255, 255, 255));
  // 2 planes of 1 bit: plane 1 gives bit 1 of the index; grey levels.
  Decoded grey(Pcx(5, 2, 1, 4, 2, 2, {0x50, 0, 0x30, 0}, 1, 0, 0, false));
  ASSERT_EQ(grey.status, 0);
  EXPECT_TRUE(Is(grey.At(0, 0), 0, 0, 0));
  EXPECT_TRUE(Is(grey.At(1, 0), 85, 85, 85));
  EXPECT_TRUE(Is(grey.At(2, 0), 170, 170, 170));
  EXPECT_TRUE(Is(grey.At(3, 0), 255, 255, 255));
  // 4 planes of 1 bit: version 3 takes the fixed 16 colours, version 5 the header's.
  const Bytes body = {0, 0, 0x80, 0, 0, 0, 0x80, 0};  // pixel 0: planes 3 and 1 set, index 10
  Decoded v3(Pcx(3, 4, 1, 2, 2, 2, body, 1, 0, 0, false));
  ASSERT_EQ(v3.status, 0);
  EXPECT_TRUE(Is(v3.At(0, 0), 85, 255, 85));
  EXPECT_TRUE(Is(v3.At(1, 0), 0, 0, 0));
  Decoded v5(Pcx(5, 4, 1, 2, 2, 2, body, 1, 0, 0, false));
  ASSERT_EQ(v5.status, 0);
  EXPECT_TRUE(Is(v5.At(0, 0), 160, 1, 2));
  // 3 planes of 1 bit: index 0b110 is yellow.
  Decoded three(Pcx(5, 3, 1, 2, 2, 2, {0, 0, 0x80, 0, 0x80, 0}, 1, 0, 0, false));
  ASSERT_EQ(three.status, 0);
  EXPECT_TRUE(Is(three.At(0, 0), 255, 255, 0));
}

TEST(PcxReader, RunsAreCutAtTheEndOfTheLine) {
  // 0xC3 0x07: three bytes 7. Line 1 is a run of 5 for a line of 4 bytes:
  // the fifth byte is lost, line 2 starts afresh.
  Bytes withPalette = Pcx(5, 1, 8, 4, 2, 4, {}, 2);
  const Bytes data = {0xC3, 0x07, 0x09, 0xC5, 0x01, 0xC4, 0x02};
  withPalette.insert(withPalette.end(), data.begin(), data.end());
  withPalette.push_back(12);
  for (int i = 0; i < 256; ++i) withPalette.insert(withPalette.end(), 3, uint8_t(255 - i));
  Decoded g(withPalette);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.type, kPixelTypeGray);
  const uint8_t* bits = PM_GetPixMapBits(g.pm);
  const int32_t rb = PM_GetRowBytes(g.pm);
  EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{7, 7, 7, 9}));
  EXPECT_EQ(Bytes(bits + rb, bits + rb + 4), (Bytes{1, 1, 1, 1}));
  EXPECT_TRUE(Is(g.At(0, 0), 248, 248, 248));  // through the file's grey table
}

TEST(PcxReader, LinesPastTheEndOfTheDataAreBlank) {
  // Three planes of 8 bits, 2 x 4 pixels in lines of 2 bytes a plane, coded:
  // the data holds row 0 and the red plane of row 1. The rest of row 1 and
  // rows 2 and 3 are black, not a repeat of the last line read.
  Bytes f = Pcx(5, 3, 8, 2, 4, 2, {});
  const Bytes data = {0xC6, 0x05, 0x09, 0x08};
  f.insert(f.end(), data.begin(), data.end());
  Decoded d(f);
  ASSERT_EQ(d.status, 0);
  EXPECT_TRUE(Is(d.At(0, 0), 5, 5, 5));
  EXPECT_TRUE(Is(d.At(1, 0), 5, 5, 5));
  EXPECT_TRUE(Is(d.At(0, 1), 9, 0, 0));
  EXPECT_TRUE(Is(d.At(1, 1), 8, 0, 0));
  for (int y = 2; y < 4; ++y) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(Is(d.At(0, y), 0, 0, 0));
    EXPECT_TRUE(Is(d.At(1, y), 0, 0, 0));
  }
}

TEST(PcxReader, ResolutionPerAxis) {
  Decoded d(Pcx(5, 1, 1, 8, 2, 2, {0xC4, 0xFF}, 1, 300, 150));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.h, 300);
  EXPECT_EQ(d.v, 150);
}

TEST(PcxReader, DamagedHeadersAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"version 1", Pcx(1, 1, 1, 8, 2, 2, {0, 0})},
      {"5 planes", Pcx(5, 5, 1, 8, 2, 2, {0, 0})},
      {"3 bits", Pcx(5, 1, 3, 8, 2, 2, {0, 0})},
      {"2 planes of 8 bits", Pcx(5, 2, 8, 8, 2, 8, {0, 0})},
      {"8 bits of version 3", Pcx(3, 1, 8, 8, 2, 8, Bytes(800, 12))},
      {"8 bits without the marker", Pcx(5, 1, 8, 8, 2, 8, Bytes(800, 0))},
      {"lines shorter than the width", Pcx(5, 3, 8, 100, 2, 10, Bytes(64, 0))},
      {"cut header", Bytes(100, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportScope scope(u"damaged.pcx", int64_t(c.file.size()));
    Decoded d(c.file);
    EXPECT_EQ(d.status, -2);
    EXPECT_EQ(d.pm, nullptr);
    EXPECT_EQ(IMP_Usage().pixels, 0);
  }
  // xmax below xmin.
  Bytes b = Pcx(5, 1, 1, 8, 2, 2, {0, 0});
  b[4] = 20;  // xmin
  Decoded d(b);
  EXPECT_EQ(d.status, -2);
}

}  // namespace pcx_test
