// LZW and the predictor: code streams at the code level, the early-change
// retry, full tables, damaged streams, and exchange with outside writers.
#include <gtest/gtest.h>

#include "qor_common/gdi/codecs/lzw.h"
#include "qor_common/gdi/codecs/tests/codecpipe.h"

using namespace codectest;

namespace {

struct Code {
  uint32_t value;
  int width;
};

// Splits a stream into its codes, widening as a reader with the given early
// change (1: TIFF's, 2: one code earlier) does.
std::vector<Code> ParseCodes(const Bytes& stream, int k) {
  std::vector<Code> codes;
  CodecBitReader in(stream.data(), static_cast<int64_t>(stream.size()));
  int width = 9, next = 258;
  bool afterClear = false;
  while (in.pos + width <= in.TotalBits()) {
    uint32_t c = in.Read(width);
    codes.push_back({c, width});
    if (c == 257) break;
    if (c == 256) {
      width = 9, next = 258, afterClear = true;
      continue;
    }
    if (!afterClear) ++next;
    afterClear = false;
    if (next >= (1 << width) - k && width < 12) ++width;
  }
  return codes;
}

Bytes WriteCodes(const std::vector<Code>& codes) {
  CodecBitWriter out;
  for (const Code& c : codes) out.Put(c.value, c.width);
  out.Align(8);
  return Bytes(out.data, out.data + out.Bytes());
}

// The same codes with the widths of a reader that widens one code early.
Bytes ReWidened(const Bytes& stream) {
  std::vector<Code> early = ParseCodes(stream, 1);
  int width = 9, next = 258;
  bool afterClear = false;
  for (Code& c : early) {
    c.width = width;
    if (c.value == 256) {
      width = 9, next = 258, afterClear = true;
      continue;
    }
    if (!afterClear) ++next;
    afterClear = false;
    if (next >= (1 << width) - 2 && width < 12) ++width;
  }
  return WriteCodes(early);
}

Bytes Encode(const Bytes& data) {
  CodecBitWriter out;
  EXPECT_TRUE(LZW_Encode(data.data(), static_cast<int64_t>(data.size()), &out));
  return Bytes(out.data, out.data + out.Bytes());
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) seed = seed * 1664525u + 1013904223u, v = static_cast<uint8_t>(seed >> 24);
  return b;
}

}  // namespace

TEST(LZW, DecodesByHandMadeStreams) {
  // Clear, 65, 258 (the code being defined), end: three bytes of 65.
  Bytes aaa = WriteCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}});
  Bytes out(3, 0);
  EXPECT_TRUE(LZW_Decode(aaa.data(), aaa.size(), 0, out.data(), 3, nullptr));
  EXPECT_EQ(out, Bytes(3, 65));
  // More wanted than coded: false, but what was coded is there.
  Bytes four(4, 0);
  EXPECT_FALSE(LZW_Decode(aaa.data(), aaa.size(), 0, four.data(), 4, nullptr));
  // No leading Clear: both attempts fail and the destination is untouched.
  Bytes noClear = WriteCodes({{65, 9}, {66, 9}, {257, 9}});
  Bytes dest(2, 0xEE);
  EXPECT_FALSE(LZW_DecodeBlock(noClear.data(), noClear.size(), dest.data(), 2));
  EXPECT_EQ(dest, Bytes(2, 0xEE));
  // A code beyond the next free one and a string longer than wanted fail.
  Bytes ahead = WriteCodes({{256, 9}, {65, 9}, {300, 9}, {257, 9}});
  EXPECT_FALSE(LZW_Decode(ahead.data(), ahead.size(), 0, out.data(), 3, nullptr));
  Bytes longer = WriteCodes({{256, 9}, {65, 9}, {258, 9}, {257, 9}});
  EXPECT_FALSE(LZW_Decode(longer.data(), longer.size(), 0, out.data(), 2, nullptr));
  // A string of the table cut by the end of what is wanted: what fits is
  // there, and nothing past it is written.
  Bytes cutString = WriteCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}});
  Bytes three(4, 0xEE);
  int64_t produced = 0;
  EXPECT_FALSE(LZW_Decode(cutString.data(), cutString.size(), 0, three.data(), 3, &produced));
  EXPECT_EQ(produced, 3);
  EXPECT_EQ(three, (Bytes{65, 66, 65, 0xEE}));
}

TEST(LZW, RepeatedByteGrowsStringsAndWidth) {
  const Bytes data(40000, 65);
  Bytes coded = Encode(data);
  std::vector<Code> codes = ParseCodes(coded, 1);
  ASSERT_GT(codes.size(), 260u);
  EXPECT_EQ(codes[0].value, 256u);
  EXPECT_EQ(codes[1].value, 65u);
  // Every following code is the string just defined: one byte longer each.
  for (size_t i = 2; i + 2 < codes.size(); ++i) ASSERT_EQ(codes[i].value, 256u + i) << i;
  // Writing codes[254] adds code 511: the codes after it have 10 bits.
  for (size_t i = 0; i < 255; ++i) ASSERT_EQ(codes[i].width, 9) << i;
  EXPECT_EQ(codes[255].width, 10);
  Bytes out(data.size());
  EXPECT_TRUE(LZW_DecodeBlock(coded.data(), coded.size(), out.data(), out.size()));
  EXPECT_EQ(out, data);
}

TEST(LZW, RoundTripsThroughFullTables) {
  // Noise fills the table many times: the coder clears at 4094 and the
  // reader follows.
  for (size_t n : {size_t{1}, size_t{2}, size_t{600}, size_t{5000}, size_t{200000}}) {
    Bytes data = Noise(n, static_cast<uint32_t>(n));
    Bytes coded = Encode(data);
    Bytes out(n);
    EXPECT_TRUE(LZW_Decode(coded.data(), coded.size(), 0, out.data(), n, nullptr)) << n;
    EXPECT_EQ(out, data) << n;
  }
}

TEST(LZW, EarlyChangeStreamsDecodeOnTheSecondAttempt) {
  Bytes data = Noise(3000, 5);
  Bytes early = ReWidened(Encode(data));
  Bytes out(data.size());
  EXPECT_FALSE(LZW_Decode(early.data(), early.size(), 0, out.data(), out.size(), nullptr));
  EXPECT_TRUE(LZW_DecodeBlock(early.data(), early.size(), out.data(), out.size()));
  EXPECT_EQ(out, data);
}

TEST(LZW, CutStreamKeepsTheLongerAttempt) {
  Bytes data = Noise(8000, 9);
  Bytes coded = Encode(data);
  Bytes cut(coded.begin(), coded.begin() + coded.size() / 2);
  Bytes out(data.size(), 0);
  EXPECT_FALSE(LZW_DecodeBlock(cut.data(), cut.size(), out.data(), out.size()));
  // The TIFF attempt got further than the early-change one: its bytes stay.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 3000, out.begin()));
  for (size_t n = 0; n < coded.size(); n += 37) {  // every cut stays in bounds
    Bytes part(coded.begin(), coded.begin() + n);
    LZW_DecodeBlock(part.data(), part.size(), out.data(), out.size());
  }
}

TEST(LZW, PredictorForAnyDepth) {
  // 4-bit samples 3, 5, 5 become 3, 2, 0 and back.
  Bytes row = {0x35, 0x50};
  const uint8_t four[1] = {4};
  LZW_ApplyPredictor(row.data(), 16, 1, 3, 1, four);
  EXPECT_EQ(row, (Bytes{0x32, 0x00}));
  LZW_UndoPredictor(row.data(), 2, 1, 3, 1, four);
  EXPECT_EQ(row, (Bytes{0x35, 0x50}));
  // 16-bit: 0 after 0xFFFF is stored as 1.
  Bytes wide = {0xFF, 0xFF, 0x00, 0x00};
  const uint8_t sixteen[1] = {16};
  LZW_ApplyPredictor(wide.data(), 32, 1, 2, 1, sixteen);
  EXPECT_EQ(wide, (Bytes{0xFF, 0xFF, 0x00, 0x01}));
  LZW_UndoPredictor(wide.data(), 4, 1, 2, 1, sixteen);
  EXPECT_EQ(wide, (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  // Components of different depths each run on their own; rows restart.
  const uint8_t mixed[3] = {5, 3, 7};
  Bytes rows = Noise(2 * 6, 3);  // two rows of 3 pixels of 15 bits, 6 bytes each
  Bytes orig = rows;
  LZW_ApplyPredictor(rows.data(), 48, 2, 3, 3, mixed);
  EXPECT_NE(rows, orig);
  LZW_UndoPredictor(rows.data(), 6, 2, 3, 3, mixed);
  EXPECT_EQ(rows, orig);
}

// ---- exchange with outside tools ----------------------------------------------
// Fixtures: gray-page.tif and rgb-page.tif through tiffcp (make-fixtures.sh).

namespace {

// Decodes every strip of a TIFF into an 8-bit grey or 32-bit RGB map.
Bytes DecodeTiffStrips(const TiffImage& im, int type) {
  const bool rgb = im.samples == 3;
  PixMap pm = MakeMap(rgb ? 50 : 8, im.width, im.height);
  RasterDecodeRec rec = DecodeRec(pm, type, 8, im.samples);
  rec.colorModel = rgb ? kRasterModelRGB : 0;
  for (size_t s = 0; s < im.strips.size(); ++s) {
    rec.source = im.strips[s].data();
    rec.sourceLength = static_cast<int32_t>(im.strips[s].size());
    int32_t top = static_cast<int32_t>(s * im.rowsPerStrip);
    int32_t bottom = std::min<int32_t>(top + im.rowsPerStrip, im.height);
    rec.area = Rect{top, 0, bottom, static_cast<int32_t>(im.width)};
    rec.sourceRowBytes = static_cast<int32_t>(im.width * im.samples);
    EXPECT_EQ(PM_DecodeRasterBlock(&rec), 0);
  }
  PM_EndRasterDecode(&rec);
  Bytes out;
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) {
      const uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + x * (rgb ? 4 : 1);
      if (rgb) out.insert(out.end(), p + 1, p + 4);
      else out.push_back(*p);
    }
  PM_DisposePixMap(&pm);
  return out;
}

}  // namespace

TEST(LZWExchange, DecodesFilesOfOtherWriters) {
  const Bytes gray = SmoothBytes(96, 64, 1, 5), rgb = SmoothBytes(48, 32, 3, 9);
  struct Case {
    const char* file;
    int type;
    const Bytes* expect;
  } cases[] = {{"gray-lzw.tif", kRasterLZW, &gray},
               {"gray-lzw2.tif", kRasterLZWPredictor, &gray},
               {"rgb-lzw2.tif", kRasterLZWPredictor, &rgb},
               {"gray-packbits.tif", kRasterPackBits, &gray}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TiffImage im;
    ASSERT_TRUE(ReadTiff(DataPath(c.file), &im));
    EXPECT_EQ(DecodeTiffStrips(im, c.type), *c.expect);
  }
}

TEST(LZWExchange, OtherDecodersReadOurCodes) {
  if (!HaveTool("tiffcp")) GTEST_FAIL() << "tiffcp is missing (package libtiff-tools, scripts/install-deps)";
  const std::string dir = TempDir();
  struct Case {
    int pixelType, type, compression, predictor;
  } cases[] = {{8, kRasterLZW, 5, 1}, {8, kRasterLZWPredictor, 5, 2},
               {50, kRasterLZWPredictor, 5, 2}, {8, kRasterPackBits, 32773, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixelType << " " << c.type);
    const bool rgb = c.pixelType == 50;
    const int w = rgb ? 48 : 96, h = rgb ? 32 : 64, spp = rgb ? 3 : 1;
    Bytes samples = SmoothBytes(w, h, spp, 21);
    PixMap pm = MakeMap(c.pixelType, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < spp; ++k)
          PM_GetPixMapBits(pm)[y * PM_GetRowBytes(pm) + x * (rgb ? 4 : 1) + (rgb ? 1 + k : 0)] =
              samples[(y * w + x) * spp + k];
    // Strips as a TIFF writer asks for them: rows on bytes, cut at the map.
    std::vector<Coded> blocks;
    RasterEncodeRec rec{};
    rec.pixMap = pm;
    rec.codingType = c.type;
    rec.blockMode = kRasterBlockTiles;
    rec.byteLimit = 1000;
    rec.outputRowAlign = 8;
    rec.clipToMap = 1;
    rec.callback = Collect;
    rec.userData = &blocks;
    ASSERT_EQ(PM_EncodeRaster(&rec), 0);
    TiffImage im;
    im.width = w, im.height = h, im.bits = 8, im.samples = spp, im.photometric = rgb ? 2 : 1;
    im.compression = c.compression, im.predictor = c.predictor;
    im.rowsPerStrip = blocks[0].block.bottom - blocks[0].block.top;
    ASSERT_GT(blocks.size(), 1u);
    for (const Coded& b : blocks) im.strips.push_back(b.data);
    ASSERT_TRUE(WriteTiff(dir + "/ours.tif", im));
    ASSERT_TRUE(RunTool("tiffcp -c none -r " + std::to_string(h) + " " + dir + "/ours.tif " + dir + "/plain.tif"));
    TiffImage back;
    ASSERT_TRUE(ReadTiff(dir + "/plain.tif", &back));
    ASSERT_EQ(back.strips.size(), 1u);
    EXPECT_EQ(back.strips[0], samples);
    PM_DisposePixMap(&pm);
  }
}
