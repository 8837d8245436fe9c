// TIFF reader: the libtiff-made matrix (byte orders, strips and tiles,
// chunky and planar, every coding, fill order 2, palettes, 4-bit grey) and
// ImageMagick's CMYK and 16-bit files decoded pixel for pixel as libtiff's
// and netpbm's decoders decode them; the image
// choice; the strip repairs; tag values refused with their statuses;
// crafted offsets and counts that must not be followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/document/import/importlimits.h"
#include "engine/filter/tests/rastertestutil.h"
#include "engine/filter/tiff/tiffread.h"

namespace tiffread_test {

using rastertest::Bytes;

struct Decoded {
  PixMap pm = nullptr;
  int type = 0;
  double h = 0, v = 0;
  int status = 0;
  Decoded(const Bytes& b, int32_t number = 0, int requested = 0, int64_t origin = 0) {
    status = TIFF_DecodeImage(TiffData{b.data(), int64_t(b.size()), origin}, number, requested,
                              &pm, &type, &h, &v);
  }
  ~Decoded() { PM_DisposePixMap(&pm); }
};

TEST(TiffReader, DecodesLikeAnOutsideDecoder) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {
      {"rgb-none", kPixelTypeARGB32},       {"rgb-packbits", kPixelTypeARGB32},
      {"rgb-lzw", kPixelTypeARGB32},        {"rgb-lzw2", kPixelTypeARGB32},
      {"rgb-lzw2-mm", kPixelTypeARGB32},    {"rgb-planar", kPixelTypeARGB32},
      {"rgb-planar-lzw", kPixelTypeARGB32}, {"rgb-tiles", kPixelTypeARGB32},
      {"rgb-tiles-lzw2", kPixelTypeARGB32}, {"grey-none", kPixelTypeGray},
      {"grey-packbits-mm", kPixelTypeGray}, {"grey-lzw2-tiles", kPixelTypeGray},
      {"grey4-none", kPixelTypeGray},       {"pal-none", kPixelTypeARGB32},
      {"pal-lzw", kPixelTypeARGB32},        {"bw-none", kPixelTypeBilevel},
      {"bw-packbits", kPixelTypeBilevel},   {"bw-g3", kPixelTypeBilevel},
      {"bw-g3-fill", kPixelTypeBilevel},    {"bw-g4", kPixelTypeBilevel},
      {"bw-g4-lsb", kPixelTypeBilevel},     {"bw-g4-tiles", kPixelTypeBilevel},
      // ImageMagick's: CMYK with black, chunky and planar; 16 bits a sample
      // in both byte orders, with the predictor and without.
      {"cmyk", kPixelTypeARGB32},           {"cmyk-planar", kPixelTypeARGB32},
      {"rgb16-lzw2", kPixelTypeARGB32},     {"rgb16-lzw2-mm", kPixelTypeARGB32},
      {"rgb16-none", kPixelTypeARGB32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".tif";
    Decoded d(rastertest::ReadData(file));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(PM_GetPixelType(d.pm), c.type);
    EXPECT_TRUE(rastertest::SamePixels(d.pm, rastertest::ReadPpm(file + ".ppm")));
  }
}

TEST(TiffReader, ChoosesTheImage) {
  const Bytes two = rastertest::ReadData("thumb-first.tif");  // a reduced IFD, then the picture
  int32_t count = 0;
  EXPECT_EQ(TIFF_CountImagesInData(TiffData{two.data(), int64_t(two.size()), 0}, &count), 0);
  EXPECT_EQ(count, 2);
  const rastertest::Picture picture = rastertest::ReadPpm("pal-none.tif.ppm");
  const rastertest::Picture thumb = rastertest::ReadPpm("thumb.ppm");
  Decoded byDefault(two);
  ASSERT_EQ(byDefault.status, 0);
  EXPECT_TRUE(rastertest::SamePixels(byDefault.pm, picture));
  Decoded first(two, 1);
  ASSERT_EQ(first.status, 0);
  EXPECT_TRUE(rastertest::SamePixels(first.pm, thumb));
  Decoded third(two, 3);  // beyond the chain: its last image
  ASSERT_EQ(third.status, 0);
  EXPECT_TRUE(rastertest::SamePixels(third.pm, picture));
}

// ---- crafted files --------------------------------------------------------------------

// A little-endian TIFF of one IFD built entry by entry; values of more
// than 4 bytes go behind the IFD.
struct Tiff {
  struct E {
    uint16_t tag, type;
    uint32_t count;
    Bytes value;
  };
  std::vector<E> entries;
  Bytes pixels;
  Tiff& Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    const int size = type == 3 ? 2 : type == 5 ? 8 : type == 1 || type == 2 ? 1 : 4;
    Bytes v;
    for (uint32_t x : values)
      for (int i = 0; i < (type == 5 ? 4 : size); ++i) v.push_back(uint8_t(x >> (8 * i)));
    entries.push_back({tag, type, uint32_t(type == 5 ? values.size() / 2 : values.size()), v});
    return *this;
  }
  Tiff& Set(uint16_t tag, std::vector<uint32_t> values, uint16_t type = 0) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->tag == tag) {
        const uint16_t t = type ? type : it->type;
        entries.erase(it);
        return Add(tag, t, values);
      }
    return Add(tag, type ? type : 3, values);
  }
  // Pixel data at byte 8, the IFD behind it.
  Bytes Build() const {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    b.insert(b.end(), pixels.begin(), pixels.end());
    if (b.size() & 1) b.push_back(0);
    const uint32_t ifd = uint32_t(b.size());
    b[4] = uint8_t(ifd), b[5] = uint8_t(ifd >> 8);
    std::vector<E> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const E& a, const E& c) { return a.tag < c.tag; });
    uint32_t extra = ifd + 2 + 12 * uint32_t(sorted.size()) + 4;
    Bytes tail;
    b.push_back(uint8_t(sorted.size())), b.push_back(0);
    for (const E& e : sorted) {
      Bytes w = {uint8_t(e.tag), uint8_t(e.tag >> 8), uint8_t(e.type), 0, uint8_t(e.count),
                 uint8_t(e.count >> 8), uint8_t(e.count >> 16), uint8_t(e.count >> 24)};
      if (e.value.size() <= 4) {
        Bytes v = e.value;
        v.resize(4, 0);
        w.insert(w.end(), v.begin(), v.end());
      } else {
        const uint32_t at = extra + uint32_t(tail.size());
        w.insert(w.end(), {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)});
        tail.insert(tail.end(), e.value.begin(), e.value.end());
      }
      b.insert(b.end(), w.begin(), w.end());
    }
    b.insert(b.end(), 4, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  }
};

// A 4 x 2 8-bit grey picture (black is zero), one strip at byte 8.
Tiff Grey4x2() {
  Tiff t;
  t.pixels = {0, 64, 128, 255, 255, 128, 64, 0};
  t.Add(256, 3, {4}).Add(257, 3, {2}).Add(258, 3, {8}).Add(259, 3, {1}).Add(262, 3, {1});
  t.Add(273, 4, {8}).Add(278, 3, {2}).Add(279, 4, {8});
  return t;
}

TEST(TiffReader, CraftedGreyDecodesAndIsRepaired) {
  Decoded d(Grey4x2().Build());
  ASSERT_EQ(d.status, 0);
  ASSERT_EQ(d.type, kPixelTypeGray);
  const uint8_t* bits = PM_GetPixMapBits(d.pm);
  const int32_t rb = PM_GetRowBytes(d.pm);
  // Black is zero in the file, white is zero in the map.
  EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{255, 191, 127, 0}));
  EXPECT_EQ(Bytes(bits + rb, bits + rb + 4), (Bytes{0, 127, 191, 255}));
  EXPECT_EQ(d.h, 72);
  // A wrong byte count of a single raw strip is recomputed.
  Decoded wrongCount(Grey4x2().Set(279, {3}, 4).Build());
  ASSERT_EQ(wrongCount.status, 0);
  EXPECT_EQ(PM_GetPixMapBits(wrongCount.pm)[rb + 3], 255);
  // Resolution 300 per centimetre is 762 dots per inch.
  Decoded cm(Grey4x2().Set(282, {300, 1}, 5).Set(283, {300, 1}, 5).Set(296, {3}).Build());
  ASSERT_EQ(cm.status, 0);
  EXPECT_DOUBLE_EQ(cm.h, 762);
  // Colour-map values that hold 8 bits in either byte give the same colour.
  for (uint32_t full : {0xFFFFu, 0x00FFu}) {
    Tiff pal = Grey4x2();
    pal.Set(262, {3}).Set(258, {2});
    pal.pixels = {0x1B, 0, 0, 0, 0x1B, 0, 0, 0};  // indices 0, 1, 2, 3
    std::vector<uint32_t> map(12, 0);
    map[1] = full;                 // red of entry 1
    map[4 + 2] = full;             // green of entry 2
    map[8 + 3] = 0x8000;           // blue of entry 3
    pal.Set(320, map).Set(279, {2}, 4).Set(278, {2});
    Decoded p(pal.Build());
    ASSERT_EQ(p.status, 0) << full;
    ColorQuad q{};
    PM_GetPixelColor(Point{1, 0}, &q, p.pm);
    EXPECT_EQ(q.red, 255);
    PM_GetPixelColor(Point{2, 0}, &q, p.pm);
    EXPECT_EQ(q.green, 255);
    PM_GetPixelColor(Point{3, 0}, &q, p.pm);
    EXPECT_EQ(q.blue, 0x80);
  }
}

// A strip of many rows is decoded in bands: every row lands where it
// belongs, in both the direct and the converted path, and rows past the end
// of the data stay blank as in a strip decoded whole.
TEST(TiffReader, TallPackBitsStripDecodesRowByRow) {
  constexpr int32_t kWidth = 2000, kHeight = 1200, kRowsWithData = 1000;
  auto value = [](int32_t row) { return uint8_t(row * 7); };
  for (uint32_t photometric : {0u, 1u}) {
    SCOPED_TRACE(photometric);
    Tiff t;
    for (int32_t y = 0; y < kRowsWithData; ++y)
      for (int32_t left = kWidth; left > 0; left -= 128) {
        const int32_t run = std::min<int32_t>(left, 128);
        t.pixels.push_back(uint8_t(1 - run));  // a repeat of `run` bytes
        t.pixels.push_back(value(y));
      }
    t.Add(256, 3, {uint32_t(kWidth)}).Add(257, 3, {uint32_t(kHeight)}).Add(258, 3, {8});
    t.Add(259, 3, {32773}).Add(262, 3, {photometric}).Add(273, 4, {8});
    t.Add(278, 3, {uint32_t(kHeight)}).Add(279, 4, {uint32_t(t.pixels.size())});
    Decoded d(t.Build());
    ASSERT_EQ(d.status, 0);
    const uint8_t* bits = PM_GetPixMapBits(d.pm);
    const int32_t rb = PM_GetRowBytes(d.pm);
    for (int32_t y = 0; y < kHeight; ++y) {
      // The map holds white as zero: a file whose black is zero is turned.
      const uint8_t file = y < kRowsWithData ? value(y) : 0;
      const uint8_t want = photometric == 1 ? uint8_t(255 - file) : file;
      ASSERT_EQ(bits[int64_t(y) * rb], want) << "row " << y;
      ASSERT_EQ(bits[int64_t(y) * rb + kWidth - 1], want) << "row " << y;
    }
  }
}

TEST(TiffReader, TagValuesAndTablesRefused) {
  struct Case {
    const char* what;
    Tiff tiff;
    int status;
  } cases[] = {
      {"compression 7", Grey4x2().Set(259, {7}), -811},
      {"photometric 4", Grey4x2().Set(262, {4}), -811},
      {"fill order 3", Grey4x2().Set(266, {3}), -811},
      {"9 samples", Grey4x2().Set(277, {9}), -811},
      {"planar 3", Grey4x2().Set(284, {3}), -811},
      {"predictor 3", Grey4x2().Set(317, {3}), -811},
      {"9 bits values", Grey4x2().Set(258, {8, 8, 8, 8, 8, 8, 8, 8, 8}), -811},
      {"33 bits", Grey4x2().Set(258, {33}), -811},
      {"width 65536", Grey4x2().Set(256, {65536}, 4), -811},
      {"two-dimensional T.4", Grey4x2().Set(259, {3}).Set(292, {1}, 4), -811},
      {"field type 13", Grey4x2().Add(300, 13, {0}), -127},
      {"width given twice", Grey4x2().Set(256, {4, 4}), -2},
      {"no width", Grey4x2().Set(256, {0}), -2},
      {"two strips, one count", Grey4x2().Set(278, {1}), -2},
      {"two strips, one offset", Grey4x2().Set(278, {1}).Set(279, {4, 4}, 4), 254},
      {"Lab of ITU", Grey4x2().Set(262, {32825}), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes b = c.tiff.Build();
    ImportScope scope(u"crafted.tif", int64_t(b.size()));
    Decoded d(b);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.pm, nullptr);
  }
}

TEST(TiffReader, OffsetsAndCountsStayInsideTheData) {
  // Values, IFDs and strips pointing past the end; a chain in a circle.
  {
    Tiff t = Grey4x2();
    t.Set(273, {0x7FFFFFF0}, 4);  // the strip is moved to the end: a blank picture
    Decoded d(t.Build());
    ASSERT_EQ(d.status, 0);
  }
  {
    Tiff t = Grey4x2();
    t.Set(279, {0x7FFFFFF0}, 4).Set(278, {2});
    t.pixels.resize(4);  // the count is cut to what is there
    Decoded d(t.Build());
    ASSERT_EQ(d.status, 0);
  }
  {
    Bytes b = Grey4x2().Set(320, std::vector<uint32_t>(768, 1)).Build();
    // The colour map's offset moved past the end.
    for (size_t i = 8 + 8 + 2; i + 12 <= b.size(); i += 12)
      if (b[i] == 0x40 && b[i + 1] == 0x01) b[i + 8] = b[i + 9] = b[i + 10] = 0x7F;
    Decoded d(b);
    EXPECT_EQ(d.status, -14);
  }
  {
    Bytes b = Grey4x2().Build();
    b[4] = 0xF0, b[5] = 0xFF;  // the first IFD past the end
    Decoded d(b);
    EXPECT_EQ(d.status, -14);
    int32_t count = 5;
    EXPECT_EQ(TIFF_CountImagesInData(TiffData{b.data(), int64_t(b.size()), 0}, &count), -14);
    EXPECT_EQ(count, 0);
  }
  {
    Bytes b = Grey4x2().Build();
    // The next-IFD offset points back at the IFD itself.
    const uint32_t ifd = b[4] | b[5] << 8;
    const uint32_t next = ifd + 2 + 12 * b[ifd];
    std::memcpy(&b[next], &b[4], 4);
    int32_t count = 0;
    EXPECT_EQ(TIFF_CountImagesInData(TiffData{b.data(), int64_t(b.size()), 0}, &count), 0);
    EXPECT_EQ(count, 1);
    Decoded d(b, 5);
    EXPECT_EQ(d.status, 0);
  }
  {
    // Planar RGB with an extra (alpha) plane: the table needs the three
    // colour planes, but decoding reads the fourth too, so its entries are
    // held inside the data as much as theirs. The bytes stand in a buffer of
    // their own size, so a read past them is a read past the file.
    struct Case {
      const char* what;
      uint32_t offset, count;
    } cases[] = {
        {"extra plane's offset past the end", 0x7FFFFFF0, 8},
        {"extra plane's count past the end", 8, 0x7FFFFFF0},
        {"extra plane's offset and count near 4 GB", 0xFFFFFFF0, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Tiff t;
      t.pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 1, 2, 3, 4};
      t.Add(256, 3, {2}).Add(257, 3, {2}).Add(258, 3, {8, 8, 8, 8}).Add(259, 3, {1}).Add(262, 3, {2});
      t.Add(277, 3, {4}).Add(278, 3, {2}).Add(284, 3, {2}).Add(338, 3, {2});
      t.Add(273, 4, {8, 12, 16, c.offset}).Add(279, 4, {4, 4, 4, c.count});
      const Bytes b = t.Build();
      Decoded d(b);
      ASSERT_EQ(d.status, 0);
      ColorQuad q{};
      PM_GetPixelColor(Point{1, 1}, &q, d.pm);
      EXPECT_EQ(q.red, 40);
      EXPECT_EQ(q.green, 80);
      EXPECT_EQ(q.blue, 120);
    }
  }
  {
    // Above the pixel budget: refused before anything is made.
    Tiff t = Grey4x2();
    t.Set(256, {60000}, 4).Set(257, {60000}, 4).Set(278, {60000}, 4);
    const Bytes b = t.Build();
    ImportScope scope(u"big.tif", int64_t(b.size()));
    Decoded d(b);
    EXPECT_EQ(d.status, -50);
    EXPECT_EQ(IMP_Usage().pixels, 0);
  }
}

TEST(TiffReader, BigAndLittleEndianGiveTheSameRaster) {
  Decoded le(rastertest::ReadData("rgb-lzw2.tif"));
  Decoded be(rastertest::ReadData("rgb-lzw2-mm.tif"));
  ASSERT_EQ(le.status, 0);
  ASSERT_EQ(be.status, 0);
  const int32_t n = PM_GetRowBytes(le.pm) * 23;
  EXPECT_EQ(std::memcmp(PM_GetPixMapBits(le.pm), PM_GetPixMapBits(be.pm), size_t(n)), 0);
}

TEST(TiffReader, EmbeddedDataKeepsItsFilePositions) {
  // The same bytes standing at position 1000 of a containing file: every
  // offset is shifted by 1000.
  Tiff t = Grey4x2();
  t.Set(273, {1008}, 4);
  Bytes b = t.Build();
  const uint32_t ifd = (b[4] | b[5] << 8) + 1000;
  b[4] = uint8_t(ifd), b[5] = uint8_t(ifd >> 8);
  Decoded d(b, 0, 0, 1000);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(PM_GetPixMapBits(d.pm)[3], 0);
  Decoded asked(b, 0, kPixelTypeARGB32, 1000);
  ASSERT_EQ(asked.status, 0);
  EXPECT_EQ(asked.type, kPixelTypeARGB32);
}

}  // namespace tiffread_test
