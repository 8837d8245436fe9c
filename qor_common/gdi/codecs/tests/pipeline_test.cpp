// The decoding and encoding pipelines: sample layouts, colour models, the
// run-length and BMP codings, checks of the record, block layouts, and
// round trips of every coding type.
#include <gtest/gtest.h>

#include "qor_common/gdi/codecs/tests/codecpipe.h"

using namespace codectest;

namespace {

// One pixel of a 32-bit map as alpha, red, green, blue.
Bytes Pixel32(PixMap pm, int x, int y) {
  const uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + 4 * x;
  return Bytes(p, p + 4);
}

struct MapGuard {
  PixMap pm;
  explicit MapGuard(PixMap p) : pm(p) {}
  ~MapGuard() { PM_DisposePixMap(&pm); }
};

}  // namespace

// ---- decoding: samples and colour models --------------------------------------

TEST(RasterDecode, SampleDepthsAndModels) {
  {  // 4-bit palette row: raw indices in an 8-bit map
    MapGuard m(MakeMap(24, 5, 1));
    RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 4);
    ASSERT_EQ(DecodeInto(&rec, {0x01, 0x2F, 0xA0}, 3), 0);
    EXPECT_EQ(MapRows(m.pm), (Bytes{0, 1, 2, 15, 10}));
    PM_EndRasterDecode(&rec);
  }
  {  // 2-bit grey, one component: raw values 0..3
    MapGuard m(MakeMap(8, 4, 1));
    RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 2);
    ASSERT_EQ(DecodeInto(&rec, {0x1B}, 1), 0);
    EXPECT_EQ(MapRows(m.pm), (Bytes{0, 1, 2, 3}));
    PM_EndRasterDecode(&rec);
  }
  {  // RGB of 16 bits per sample: each rounded to the nearest level (0xFF00
     // is 254.0, not its high byte); low byte first when the file says so
    MapGuard m(MakeMap(50, 1, 1));
    RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 16, 3);
    rec.colorModel = kRasterModelRGB;
    ASSERT_EQ(DecodeInto(&rec, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, 6), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{0, 0x12, 0xAB, 0xFE}));
    PM_EndRasterDecode(&rec);
    rec = DecodeRec(m.pm, kRasterUncompressed, 16, 3);
    rec.colorModel = kRasterModelRGB;
    rec.littleEndianSamples = 1;
    ASSERT_EQ(DecodeInto(&rec, {0x34, 0x12, 0xCD, 0xAB, 0x00, 0xFF}, 6), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{0, 0x12, 0xAB, 0xFE}));
    PM_EndRasterDecode(&rec);
  }
  {  // BGR and CMYK (black darkening what the inks leave), and 4-bit RGB scaled to 0..255
    MapGuard m(MakeMap(50, 1, 1));
    RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 8, 3);
    rec.colorModel = kRasterModelBGR;
    ASSERT_EQ(DecodeInto(&rec, {1, 2, 3}, 3), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{0, 3, 2, 1}));
    PM_EndRasterDecode(&rec);
    rec = DecodeRec(m.pm, kRasterUncompressed, 8, 4);
    rec.colorModel = kRasterModelCMYK;
    ASSERT_EQ(DecodeInto(&rec, {0, 55, 255, 99}, 4), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{0, 156, 122, 0}));
    PM_EndRasterDecode(&rec);
    rec = DecodeRec(m.pm, kRasterUncompressed, 4, 3);
    rec.colorModel = kRasterModelRGB;
    ASSERT_EQ(DecodeInto(&rec, {0xF8, 0x10}, 2), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{0, 255, 136, 17}));
    PM_EndRasterDecode(&rec);
  }
  {  // grey with an extra (alpha) sample: the alpha is dropped; a table maps indices
    MapGuard m(MakeMap(50, 2, 1));
    ColorTable table = nullptr;
    ASSERT_EQ(CT_NewColorTable(2, &table, kCTLayoutBGRA), 0);
    CT_SetEntryColor(table, 1, ColorQuad{30, 20, 10, 5});
    RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 8, 2);
    rec.extraComponents = 1;
    rec.colorTable = table;
    ASSERT_EQ(DecodeInto(&rec, {1, 77, 0, 99}, 4), 0);
    EXPECT_EQ(Pixel32(m.pm, 0, 0), (Bytes{5, 10, 20, 30}));
    PM_EndRasterDecode(&rec);
    CT_DisposeColorTable(&table);
  }
}

TEST(RasterDecode, InvertedBilevelTouchesOnlyTheArea) {
  // Black-is-zero data: a 0 sample becomes a set bit. Pixels of the map
  // beside the area keep their values.
  MapGuard m(MakeMap(1, 16, 1, Bytes{0x00, 0xAA}));
  RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 1);
  rec.colorModel = kRasterInvert;
  // The source must outlive the decode: a compound literal ends with its statement.
  static const uint8_t kSource[] = {0xF0};
  rec.source = kSource;
  rec.sourceLength = 1;
  rec.area = Rect{0, 2, 1, 7};
  ASSERT_EQ(PM_DecodeRasterBlock(&rec), 0);
  EXPECT_EQ(MapRows(m.pm), (Bytes{0x02, 0xAA}));
  PM_EndRasterDecode(&rec);
  MapGuard g(MakeMap(8, 2, 1));
  rec = DecodeRec(g.pm, kRasterUncompressed, 8);
  rec.colorModel = kRasterInvert;
  ASSERT_EQ(DecodeInto(&rec, {0, 200}, 2), 0);
  EXPECT_EQ(MapRows(g.pm), (Bytes{255, 55}));
  PM_EndRasterDecode(&rec);
}

TEST(RasterDecode, PlanarPlanesFillTheirChannels) {
  MapGuard m(MakeMap(50, 2, 1));
  RasterDecodeRec rec = DecodeRec(m.pm, kRasterUncompressed, 8, 3);
  rec.colorModel = kRasterModelRGB;
  rec.planeCount = 3;
  const Bytes planes[3] = {{10, 11}, {20, 21}, {30, 31}};
  for (int p = 0; p < 3; ++p) {
    rec.planeIndex = static_cast<uint8_t>(p);
    ASSERT_EQ(DecodeInto(&rec, planes[p], 2), 0);
  }
  EXPECT_EQ(Pixel32(m.pm, 1, 0), (Bytes{0, 11, 21, 31}));
  rec.planeIndex = 3;
  EXPECT_EQ(DecodeInto(&rec, planes[0], 2), kErrRasterArg);
  PM_EndRasterDecode(&rec);
}

TEST(RasterDecode, RecordChecks) {
  RasterDecodeRec none{};
  EXPECT_EQ(PM_DecodeRasterBlock(&none), 0);  // null source, no state
  EXPECT_EQ(PM_DecodeRasterBlock(nullptr), kErrRasterArg);
  MapGuard rgb24(MakeMap(36, 4, 4));
  RasterDecodeRec rec = DecodeRec(rgb24.pm, kRasterUncompressed, 8, 3);
  EXPECT_EQ(PM_BeginRasterDecode(&rec), kErrRasterArg);  // 24-bit maps cannot be stored into
  MapGuard m(MakeMap(8, 4, 4));
  rec = DecodeRec(m.pm, kRasterUncompressed, 8);
  rec.colorModel = 7;
  EXPECT_EQ(PM_BeginRasterDecode(&rec), kErrUnsupportedCoding);
  rec = DecodeRec(m.pm, 14, 8);
  EXPECT_EQ(PM_BeginRasterDecode(&rec), kErrUnsupportedCoding);
  rec = DecodeRec(m.pm, kRasterUncompressed, 0);
  EXPECT_EQ(PM_BeginRasterDecode(&rec), kErrRasterArg);
  // Areas outside the map or empty are refused; the map is untouched.
  rec = DecodeRec(m.pm, kRasterUncompressed, 8);
  const Bytes data(64, 9);
  rec.source = data.data();
  rec.sourceLength = 64;
  for (Rect bad : {Rect{0, 0, 5, 4}, Rect{-1, 0, 2, 2}, Rect{0, 3, 1, 5}, Rect{2, 2, 2, 3},
                   Rect{0, 0, 0x7FFFFFFF, 4}}) {
    rec.area = bad;
    EXPECT_EQ(PM_DecodeRasterBlock(&rec), kErrRasterArg);
  }
  EXPECT_EQ(MapRows(m.pm), Bytes(16, 0));
  // Rows the source does not hold whole are not copied.
  rec.area = Rect{0, 0, 4, 4};
  rec.sourceLength = 9;
  rec.sourceRowBytes = 4;
  ASSERT_EQ(PM_DecodeRasterBlock(&rec), 0);
  EXPECT_EQ(rec.sourceUsed, 8);
  EXPECT_EQ(MapRows(m.pm), (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
  rec.source = nullptr;
  EXPECT_EQ(PM_DecodeRasterBlock(&rec), 0);
  EXPECT_EQ(rec.state, nullptr);
}

// ---- decoding: run-length codings ---------------------------------------------

TEST(RasterDecode, RunLengthLists) {
  // Type 7, width 10, 4-bit samples, 16-bit counts: two runs of 5 take two
  // 20-bit records and 8 bits of padding per row.
  MapGuard m(MakeMap(8, 10, 2));
  RasterDecodeRec rec = DecodeRec(m.pm, kRasterRunList16, 4);
  rec.runCountBits = 16;
  Bytes row = {0x00, 0x05, 0x30, 0x00, 0x57, 0x00};
  Bytes data = row;
  data.insert(data.end(), row.begin(), row.end());
  ASSERT_EQ(DecodeInto(&rec, data), 0);
  EXPECT_EQ(rec.sourceUsed, 12);
  EXPECT_EQ(MapRows(m.pm), (Bytes{3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7}));
  // A run past the row end stops the block without writing past the row.
  Bytes bad = {0x00, 0x0B, 0x10};
  PM_EndRasterDecode(&rec);
  MapGuard z(MakeMap(8, 10, 2));
  rec = DecodeRec(z.pm, kRasterRunList16, 4);
  rec.runCountBits = 16;
  ASSERT_EQ(DecodeInto(&rec, bad), 0);
  EXPECT_EQ(MapRows(z.pm), Bytes(20, 0));
  PM_EndRasterDecode(&rec);
  // Type 8 with rows coded as a multiple of 8 samples: 1-bit, width 5.
  MapGuard b(MakeMap(1, 5, 2));
  rec = DecodeRec(b.pm, kRasterRunListPacked, 1);
  rec.runCountBits = 8;
  rec.rowAlignSamples = 8;
  // row 0: 3 x 1, 5 x 0; row 1: 8 x 1 (only 5 of them land)
  ASSERT_EQ(DecodeInto(&rec, {0x03, 0x82, 0x82, 0x20}), 0);
  EXPECT_EQ(MapRows(b.pm), (Bytes{0xE0, 0xF8}));
  PM_EndRasterDecode(&rec);
}

TEST(RasterDecode, BmpRunLengths) {
  // RLE8 one row at a time, as the BMP reader calls it.
  MapGuard m(MakeMap(24, 8, 5));
  RasterDecodeRec rec = DecodeRec(m.pm, kRasterBmpRLE8, 8);
  const Bytes data = {
      2, 7, 0, 2, 3, 0, 1, 8, 0, 0,  // row 0: 7 7, skip 3, 8, end of line
      0, 3, 1, 2, 3, 0, 0, 2, 1, 2,  // row 1: literal 1 2 3 (+pad), delta right 1 and 2 rows down
      1, 9, 0, 1,                    // row 3 from column 4: 9; end of bitmap
  };
  size_t at = 0;
  for (int y = 0; y < 5; ++y) {
    rec.source = data.data() + at;
    rec.sourceUsed = static_cast<int32_t>(data.size() - at);
    rec.sourceLength = 0;
    rec.area = Rect{y, 0, y + 1, 8};
    ASSERT_EQ(PM_DecodeRasterBlock(&rec), 0);
    at += rec.sourceUsed;
  }
  EXPECT_EQ(at, data.size());
  Bytes expect = {7, 7, 0, 0, 0, 8, 0, 0,  1, 2, 3, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 9, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(MapRows(m.pm), expect);
  PM_EndRasterDecode(&rec);
  // A stale count in sourceUsed never reaches past a sourceLength given.
  MapGuard one(MakeMap(24, 8, 1));
  rec = DecodeRec(one.pm, kRasterBmpRLE8, 8);
  std::vector<uint8_t> two = {3, 5};
  rec.source = two.data();
  rec.sourceLength = 2;
  rec.sourceUsed = 1000;
  rec.area = Rect{0, 0, 1, 8};
  ASSERT_EQ(PM_DecodeRasterBlock(&rec), 0);
  EXPECT_EQ(rec.sourceUsed, 2);
  EXPECT_EQ(MapRows(one.pm), (Bytes{5, 5, 5, 0, 0, 0, 0, 0}));
  PM_EndRasterDecode(&rec);
  // RLE4: runs alternate the two nibbles; literals take nibbles in order.
  MapGuard f(MakeMap(24, 7, 1));
  rec = DecodeRec(f.pm, kRasterBmpRLE4, 4);
  static const uint8_t kSource[] = {3, 0x12, 0, 3, 0x45, 0x60, 0, 0};
  rec.source = kSource;
  rec.sourceUsed = 8;
  rec.area = Rect{0, 0, 1, 7};
  ASSERT_EQ(PM_DecodeRasterBlock(&rec), 0);
  EXPECT_EQ(rec.sourceUsed, 8);
  EXPECT_EQ(MapRows(f.pm), (Bytes{1, 2, 1, 4, 5, 6, 0}));
  PM_EndRasterDecode(&rec);
}

TEST(RasterDecode, PackBits) {
  const Bytes data = {0x80, 0xFE, 0x41, 0x01, 0x42, 0x43, 0x02};
  const uint8_t* src = data.data();
  Bytes out(5, 0);
  uint8_t* dst = out.data();
  EXPECT_EQ(PM_UnpackBits(&src, data.data() + data.size(), &dst, 5), 0);
  EXPECT_EQ(out, (Bytes{0x41, 0x41, 0x41, 0x42, 0x43}));
  EXPECT_EQ(src, data.data() + 6);  // -128 took one byte and produced nothing
  // The source ends first: -14, and nothing is read past its end.
  const Bytes cut = {0x05, 1, 2};
  src = cut.data();
  dst = out.data();
  EXPECT_EQ(PM_UnpackBits(&src, cut.data() + cut.size(), &dst, 5), kErrEndOfData);
  EXPECT_EQ(dst - out.data(), 2);
}

TEST(RasterDecode, BackgroundAndForeground) {
  MapGuard m(MakeMap(1, 10, 2, Bytes(4, 0x5A)));
  RasterDecodeRec rec = DecodeRec(m.pm, kRasterForeground, 1);
  ASSERT_EQ(DecodeInto(&rec, {}), 0);
  EXPECT_EQ(MapRows(m.pm), (Bytes{0xFF, 0xC0, 0xFF, 0xC0}));
  PM_EndRasterDecode(&rec);
  MapGuard c(MakeMap(50, 2, 1));
  rec = DecodeRec(c.pm, kRasterBackground, 8, 3);
  rec.colorModel = kRasterModelRGB;
  std::memcpy(rec.fillColor, (const uint8_t[]){0, 1, 2, 3}, 4);
  ASSERT_EQ(DecodeInto(&rec, {}), 0);
  EXPECT_EQ(Pixel32(c.pm, 1, 0), (Bytes{0, 1, 2, 3}));
  PM_EndRasterDecode(&rec);
}

TEST(RasterDecode, GarbageOfEveryTypeStaysInItsArea) {
  // Random bytes as every coding into every map depth. Invalid data is no
  // error: the block decodes (or its layout is refused up front), never uses
  // more bytes than it was given, and leaves every pixel outside its area as
  // it was: the map has a guard frame of 3 pixels around the 37 x 9 area.
  const int kW = 43, kH = 15;
  const Rect kArea{3, 3, 12, 40};
  uint32_t seed = 1;
  Bytes junk(300);
  for (int round = 0; round < 40; ++round) {
    for (auto& v : junk) seed = seed * 1664525u + 1013904223u, v = static_cast<uint8_t>(seed >> 24);
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 16}) {
      for (int pt : {1, 8, 50}) {
        MapGuard m(MakeMap(pt, kW, kH));
        const int32_t packed = (kW * PM_GetPixelSize(m.pm) + 7) / 8;
        Bytes pattern(static_cast<size_t>(packed) * kH);
        for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<uint8_t>(0xA5 ^ k);
        for (int y = 0; y < kH; ++y)
          std::memcpy(PM_GetPixMapBits(m.pm) + static_cast<size_t>(y) * PM_GetRowBytes(m.pm),
                      pattern.data() + static_cast<size_t>(y) * packed, packed);
        const Bytes before = MapRows(m.pm);
        const int bits = type == 12 ? 4 : (type == 13 || pt == 8) ? 8 : pt == 1 ? 1 : 8;
        RasterDecodeRec rec = DecodeRec(m.pm, type, bits, pt == 50 && type != 12 && type != 13 ? 3 : 1);
        rec.colorModel = pt == 50 ? kRasterModelRGB : 0;
        rec.runCountBits = 1 + round % 16;
        rec.rowAlignSamples = round % 5;
        rec.ccittContinuous = round & 1;
        Bytes part(junk.begin(), junk.begin() + (round * 7) % 300);
        static const uint8_t kNone[1] = {0};
        rec.source = part.empty() ? kNone : part.data();
        rec.sourceLength = static_cast<int32_t>(part.size());
        rec.area = kArea;
        const int status = PM_DecodeRasterBlock(&rec);
        SCOPED_TRACE("round " + std::to_string(round) + ", type " + std::to_string(type) +
                     ", pixel type " + std::to_string(pt));
        EXPECT_TRUE(status == kNoErr || status == kErrUnsupportedCoding) << status;
        if (status == kNoErr && rec.sourceLength > 0) {
          EXPECT_LE(rec.sourceUsed, rec.sourceLength);
        }
        const Bytes after = MapRows(m.pm);
        const int ps = PM_GetPixelSize(m.pm);
        auto pixel = [&](const Bytes& rows, int x, int y) -> uint32_t {
          const uint8_t* row = rows.data() + static_cast<size_t>(y) * packed;
          if (ps == 1) return (row[x / 8] >> (7 - x % 8)) & 1u;
          if (ps == 8) return row[x];
          uint32_t v;
          std::memcpy(&v, row + 4 * x, 4);
          return v;
        };
        int touched = 0;
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            if (y >= kArea.top && y < kArea.bottom && x >= kArea.left && x < kArea.right) continue;
            if (pixel(before, x, y) != pixel(after, x, y)) ++touched;
          }
        EXPECT_EQ(touched, 0) << "pixels changed outside the block's area";
        PM_EndRasterDecode(&rec);
      }
    }
  }
}

// ---- encoding -------------------------------------------------------------------

TEST(RasterEncode, RunLengthAndPackBitsBytes) {
  // 1-bit, 20 pixels, rows on 16 bits: a white row is one run of 20, the
  // sample 0, then 15 bits of padding.
  MapGuard w(MakeMap(1, 20, 1, Bytes(3, 0)));
  EXPECT_EQ(EncodeMap(w.pm, kRasterRunList16, 16), (Bytes{0x00, 0x14, 0x00, 0x00}));
  // 40,000 equal samples: runs of 32,000 and 8,000.
  Bytes sevens(40000, 7);
  MapGuard s(MakeMap(8, 40000, 1, sevens));
  EXPECT_EQ(EncodeMap(s.pm, kRasterRunListPacked, 8), (Bytes{0x7D, 0x00, 7, 0x1F, 0x40, 7}));
  // PackBits of A A A B C.
  MapGuard p(MakeMap(8, 5, 1, Bytes{0x41, 0x41, 0x41, 0x42, 0x43}));
  EXPECT_EQ(EncodeMap(p.pm, kRasterPackBits, 8), (Bytes{0xFE, 0x41, 0x01, 0x42, 0x43}));
  // The size test agrees with the coder.
  EXPECT_TRUE(PM_RunLengthFits(0, sevens.data(), 8, 40000, 1, 40000, 7));
  EXPECT_FALSE(PM_RunLengthFits(0, sevens.data(), 8, 40000, 1, 40000, 6));
}

TEST(RasterEncode, BitRowsBelowByteAlignmentArePackedWhole) {
  // Width 10, rows on 1 bit: three rows are 30 bits running on, no pixel lost.
  Bytes rows = {0xFF, 0xC0, 0x00, 0x00, 0xAA, 0x80};
  MapGuard m(MakeMap(1, 10, 3, rows));
  EXPECT_EQ(EncodeMap(m.pm, kRasterUncompressed, 1), (Bytes{0xFF, 0xC0, 0x0A, 0xA8}));
  EXPECT_EQ(EncodeMap(m.pm, kRasterUncompressed, 16), (Bytes{0xFF, 0xC0, 0, 0, 0xAA, 0x80}));
}

TEST(RasterEncode, BlockLayouts) {
  MapGuard m(MakeMap(8, 1000, 1000));
  auto layout = [&](int type, int mode, Rect area, int clip, int32_t limit) {
    std::vector<Coded> blocks;
    RasterEncodeRec rec{};
    rec.pixMap = m.pm;
    rec.codingType = type;
    rec.blockMode = static_cast<int16_t>(mode);
    rec.area = area;
    rec.byteLimit = limit;
    rec.clipToMap = static_cast<int16_t>(clip);
    rec.outputRowAlign = 8;
    rec.callback = Collect;
    rec.userData = &blocks;
    EXPECT_EQ(PM_EncodeRaster(&rec), 0);
    return blocks;
  };
  auto lzw = layout(kRasterLZW, 3, Rect{}, 1, 0);
  ASSERT_EQ(lzw.size(), 84u);
  EXPECT_EQ(lzw[0].block.bottom, 12);
  EXPECT_EQ(lzw[83].count, 84);
  auto raw = layout(kRasterUncompressed, 3, Rect{}, 1, 0);
  ASSERT_EQ(raw.size(), 32u);
  EXPECT_EQ(raw[31].block.top, 992);  // the last strip is cut at the map, unpadded
  EXPECT_EQ(raw[31].block.bottom, 1000);
  EXPECT_EQ(raw[31].data.size(), 8000u);
  auto padded = layout(kRasterUncompressed, 3, Rect{}, 0, 0);
  EXPECT_EQ(padded[31].data.size(), 32000u);
  auto strips = layout(kRasterUncompressed, 2, Rect{}, 1, 100);  // not even one row fits: one row each
  EXPECT_EQ(strips.size(), 1000u);
  auto tiles = layout(kRasterUncompressed, 2, Rect{0, 0, 300, 400}, 1, 0);
  ASSERT_EQ(tiles.size(), 12u);
  EXPECT_EQ(tiles[5].block.top, 300);
  EXPECT_EQ(tiles[5].block.left, 800);
  EXPECT_EQ(tiles[5].block.right, 1000);
  EXPECT_EQ(tiles[5].data.size(), 300u * 200u);
}

TEST(RasterEncode, PaddingFillsBeyondTheMap) {
  // 1-bit 10 x 10 black map in 8 x 8 tiles, not cut: a pad value of 0 gives
  // 1 bits, so the right tiles are all black too; non-zero gives 0 bits.
  MapGuard m(MakeMap(1, 10, 10, Bytes(20, 0xFF)));
  for (int pad : {0, 1}) {
    std::vector<Coded> blocks;
    RasterEncodeRec rec{};
    rec.pixMap = m.pm;
    rec.codingType = kRasterUncompressed;
    rec.blockMode = kRasterBlockTiles;
    rec.area = Rect{0, 0, 8, 8};
    rec.outputRowAlign = 8;
    rec.padValue = pad;
    rec.callback = Collect;
    rec.userData = &blocks;
    ASSERT_EQ(PM_EncodeRaster(&rec), 0);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[1].data[0], pad ? 0xC0 : 0xFF);
    EXPECT_EQ(blocks[3].data[7], pad ? 0x00 : 0xFF);
  }
}

TEST(RasterEncode, RecordChecksAndCallbackStop) {
  MapGuard m(MakeMap(8, 10, 10));
  int calls = 0;
  RasterEncodeRec rec{};
  rec.pixMap = m.pm;
  rec.codingType = kRasterUncompressed;
  rec.blockMode = kRasterBlockTiles;
  rec.area = Rect{0, 0, 2, 10};
  rec.userData = &calls;
  rec.callback = [](const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t index,
                    int32_t, void* user) { ++*static_cast<int*>(user); return index == 1 ? 7 : 0; };
  EXPECT_EQ(PM_EncodeRaster(&rec), 7);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(PM_EncodeRaster(nullptr), kErrRasterArg);
  rec.codingType = 12;
  EXPECT_EQ(PM_EncodeRaster(&rec), kErrUnsupportedCoding);
  rec.codingType = kRasterCCITTG4;  // the facsimile codes take 1-bit maps only
  EXPECT_EQ(PM_EncodeRaster(&rec), kErrUnsupportedCoding);
  rec.codingType = kRasterUncompressed;
  rec.area = Rect{};
  rec.byteLimit = 0;  // tiles of nothing and no limit
  EXPECT_EQ(PM_EncodeRaster(&rec), kErrRasterArg);
}

TEST(RasterEncode, EveryTypeRoundTrips) {
  struct Case {
    int pixelType, type, align;
  } cases[] = {
      {1, 1, 8},  {1, 2, 8},  {1, 3, 8},  {1, 4, 8},  {1, 5, 8},  {1, 6, 8}, {1, 7, 8},
      {1, 8, 8},  {1, 11, 8}, {8, 1, 8},  {8, 5, 8},  {8, 6, 8},  {8, 7, 16}, {8, 8, 8},
      {8, 11, 8}, {50, 1, 8}, {50, 5, 8}, {50, 6, 8}, {50, 7, 8}, {50, 8, 8}, {50, 11, 8},
  };
  const int w = 45, h = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel type " << c.pixelType << " coding " << c.type);
    const bool rgb = c.pixelType == 50;
    Bytes content = c.pixelType == 1 ? BilevelPage(w, h, 5) : SmoothBytes(w, h, rgb ? 4 : 1, 8);
    if (rgb)
      for (size_t i = 0; i < content.size(); i += 4) content[i] = 0;  // the encoder drops alpha
    MapGuard src(MakeMap(c.pixelType, w, h, content));
    int status = -1;
    Bytes coded = EncodeMap(src.pm, c.type, c.align, 0, &status);
    ASSERT_EQ(status, 0);
    MapGuard dst(MakeMap(c.pixelType, w, h));
    RasterDecodeRec rec = DecodeRec(dst.pm, c.type, rgb ? 8 : c.pixelType, rgb ? 3 : 1);
    rec.colorModel = rgb ? kRasterModelRGB : 0;
    rec.runCountBits = 16;
    rec.rowAlignSamples = c.pixelType == 1 ? 32 : 0;  // what the encoder pads 1-bit rows to
    const int64_t rowBits = static_cast<int64_t>(w) * (rgb ? 24 : c.pixelType);
    ASSERT_EQ(DecodeInto(&rec, coded, static_cast<int32_t>((rowBits + c.align - 1) / c.align * c.align / 8)), 0);
    EXPECT_EQ(MapRows(dst.pm), MapRows(src.pm));
    PM_EndRasterDecode(&rec);
  }
}
