// BMP reader: every depth, header and coding of the fixture set decoded
// pixel for pixel as netpbm's bmptopnm decodes it; the pixel types and
// resolutions the engine gives them; crafted headers refused before
// anything is allocated; a cut file keeps what it has.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/document/import/importlimits.h"
#include "engine/filter/bmp/bmpfilter.h"
#include "engine/filter/tests/rastertestutil.h"

namespace bmp_test {

using rastertest::Bytes;

struct Decoded {
  PixMap pm = nullptr;
  int type = 0;
  double h = 0, v = 0;
  int status = 0;
  explicit Decoded(const Bytes& b) {
    status = BMP_DecodePixmap(b.data(), int64_t(b.size()), &pm, &type, &h, &v);
  }
  ~Decoded() { PM_DisposePixMap(&pm); }
};

TEST(BmpReader, DecodesLikeAnOutsideDecoder) {
  struct Case {
    const char* file;
    int type;
  } cases[] = {
      {"pal1.bmp", kPixelTypeBilevel},     {"pal4.bmp", kPixelTypeARGB32},
      {"pal8.bmp", kPixelTypeARGB32},      {"grey8.bmp", kPixelTypeGray},
      {"rgb24.bmp", kPixelTypeARGB32},     {"rgb32.bmp", kPixelTypeARGB32},
      {"pal8-core.bmp", kPixelTypeARGB32}, {"rle8.bmp", kPixelTypeARGB32},
      {"rle4.bmp", kPixelTypeARGB32},      {"pal8-topdown.bmp", kPixelTypeARGB32},
      // Two colours other than black and white: a 1-bit map would draw
      // them in the pen's colour.
      {"pal1-colour.bmp", kPixelTypeARGB32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Decoded d(rastertest::ReadData(c.file));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(PM_GetPixelType(d.pm), c.type);
    EXPECT_TRUE(rastertest::SamePixels(d.pm, rastertest::ReadPpm(std::string(c.file) + ".ppm")));
  }
}

TEST(BmpReader, BlackFirstBitmapsAreStoredWithWhiteAtZero) {
  const Bytes file = rastertest::ReadData("pal1.bmp");
  ASSERT_EQ(file[54], 0);  // the fixture's first colour is black
  Decoded d(file);
  ASSERT_EQ(d.status, 0);
  ColorQuad c0{};
  ASSERT_EQ(CT_GetEntryColor(PM_GetColorTable(d.pm), 0, &c0), 0);
  EXPECT_EQ(c0.red + c0.green + c0.blue, 3 * 255);
  // The first pixel of the top row is set in the picture (black): bit 1.
  EXPECT_EQ(PM_GetPixMapBits(d.pm)[0] & 0x80, 0x80);
}

TEST(BmpReader, ResolutionFromPixelsPerMetre) {
  Decoded d(rastertest::ReadData("rgb32.bmp"));  // 11811 x 5906 pixels per metre
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.h, 300);
  EXPECT_EQ(d.v, 150);
  Decoded none(rastertest::ReadData("pal8.bmp"));  // none given
  EXPECT_EQ(none.h, 72);
  EXPECT_EQ(none.v, 72);
}

void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}

TEST(BmpReader, DamagedHeadersAreRefusedBeforeAllocating) {
  const Bytes good = rastertest::ReadData("rgb24.bmp");
  struct Case {
    const char* what;
    void (*damage)(Bytes*);
    int status;
  } cases[] = {
      {"magic", [](Bytes* b) { (*b)[1] = 'A'; }, -2},
      {"header size 108", [](Bytes* b) { Put32(b, 14, 108); }, -2},
      {"compression 3", [](Bytes* b) { Put32(b, 30, 3); }, -2},
      {"16 bits", [](Bytes* b) { Put16(b, 28, 16); }, 254},
      {"RLE8 at 24 bits", [](Bytes* b) { Put32(b, 30, 1); }, 254},
      {"width 0", [](Bytes* b) { Put32(b, 18, 0); }, -2},
      {"negative width", [](Bytes* b) { Put32(b, 18, uint32_t(-37)); }, -2},
      {"height 0", [](Bytes* b) { Put32(b, 22, 0); }, -2},
      {"height of -2^31", [](Bytes* b) { Put32(b, 22, 0x80000000u); }, -2},
      {"data offset past the end", [](Bytes* b) { Put32(b, 10, 0x7FFFFFF0); }, -2},
      {"2^31 x 2^31 pixels", [](Bytes* b) { Put32(b, 18, 0x7FFFFFFF), Put32(b, 22, 0x7FFFFFFF); }, -50},
      {"a table of 1000 entries", [](Bytes* b) { Put32(b, 34, 1); b->resize(b->size() + 4000); }, -2},
      {"cut inside the header", [](Bytes* b) { b->resize(30); }, -2},
      {"fewer than half the rows", [](Bytes* b) { b->resize(54 + 11 * 112); }, -2},
      {"167 million rows of one pixel in 58 bytes",
       [](Bytes* b) { Put32(b, 18, 1), Put32(b, 22, 0xF6000001u); b->resize(58); }, -2},
      {"run-length rows more than its deltas can skip",
       [](Bytes* b) { Put16(b, 28, 8), Put32(b, 30, 1), Put32(b, 22, 600000); }, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.damage(&b);
    ImportScope scope(u"damaged.bmp", int64_t(b.size()));
    Decoded d(b);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.pm, nullptr);
    EXPECT_EQ(IMP_Usage().pixels, 0);
  }
}

TEST(BmpReader, ACutFileKeepsItsRowsAndLeavesTheRestWhite) {
  Bytes b = rastertest::ReadData("rgb24.bmp");
  const size_t rowBytes = (37 * 3 + 3) / 4 * 4;
  b.resize(54 + 12 * rowBytes + 5);  // the bottom 12 of 23 rows and a bit
  Decoded d(b);
  ASSERT_EQ(d.status, 0);
  const rastertest::Picture ref = rastertest::ReadPpm("rgb24.bmp.ppm");
  // Rows 11-22 are whole; rows 0-9 were never reached.
  for (int y : {0, 9, 11, 22}) {
    const int x = 3;
    ColorQuad q{};
    ASSERT_EQ(PM_GetPixelColor(Point{x, y}, &q, d.pm), 0);
    const uint8_t* r = &ref.rgb[(size_t(y) * 37 + x) * 3];
    if (y >= 11)
      EXPECT_TRUE(q.red == r[0] && q.green == r[1] && q.blue == r[2]) << y;
    else
      EXPECT_TRUE(q.red == 255 && q.green == 255 && q.blue == 255) << y;
  }
}

}  // namespace bmp_test
