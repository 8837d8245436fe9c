// Facsimile codes: exact code words at the edges, round trips of every
// framing, damaged streams, and exchange with outside fax tools.
#include <gtest/gtest.h>

#include "qor_common/gdi/codecs/ccitt.h"
#include "qor_common/gdi/codecs/tests/codecpipe.h"

using namespace codectest;

namespace {

Bytes AllBlackRow(int w) {
  Bytes row((w + 7) / 8, 0xFF);
  if (w % 8) row.back() = static_cast<uint8_t>(0xFF00 >> (w % 8));
  return row;
}

}  // namespace

TEST(CCITT, ExactCodeWords) {
  // white 0 (00110101) then black 8 (000101)
  EXPECT_EQ(EncodeMap(MakeMap(1, 8, 1, AllBlackRow(8)), kRasterCCITTMH, 8), (Bytes{0x35, 0x14}));
  EXPECT_EQ(DecodeBilevel(kRasterCCITTMH, {0x35, 0x14}, 8, 1), AllBlackRow(8));
  // white 2561: make-up 2560 (000000011111) and terminating 1 (000111)
  EXPECT_EQ(EncodeMap(MakeMap(1, 2561, 1, Bytes(321, 0)), kRasterCCITTMH, 8), (Bytes{0x01, 0xF1, 0xC0}));
  // white 64: make-up 64 (11011) and terminating 0 (00110101)
  EXPECT_EQ(EncodeMap(MakeMap(1, 64, 1, Bytes(8, 0)), kRasterCCITTMH, 8), (Bytes{0xD9, 0xA8}));
  // group 4, one white row: vertical 0, end of facsimile block, padding
  EXPECT_EQ(EncodeMap(MakeMap(1, 100, 1, Bytes(13, 0)), kRasterCCITTG4, 8),
            (Bytes{0x80, 0x08, 0x00, 0x80}));
  // group 3 rows carry an end-of-line code in front
  EXPECT_EQ(EncodeMap(MakeMap(1, 8, 1, AllBlackRow(8)), kRasterCCITTG3, 8),
            (Bytes{0x00, 0x13, 0x51, 0x40}));
}

TEST(CCITT, Group3RowStartingWithEndOfLineGoesOnBlack) {
  // EOL, EOL, black 8: the second end-of-line counts as a white run of 0.
  Bytes data = {0x00, 0x10, 0x01, 0x14};
  EXPECT_EQ(DecodeBilevel(kRasterCCITTG3, data, 8, 1), AllBlackRow(8));
}

TEST(CCITT, Group4EndOfBlockLeavesLaterRowsWhite) {
  PixMap one = MakeMap(1, 16, 1, Bytes{0xFF, 0x0F});
  Bytes coded = EncodeMap(one, kRasterCCITTG4, 8);
  PixMap pm = MakeMap(1, 16, 3, Bytes(6, 0xFF));  // black before decoding
  RasterDecodeRec rec = DecodeRec(pm, kRasterCCITTG4, 1);
  ASSERT_EQ(DecodeInto(&rec, coded), 0);
  EXPECT_EQ(MapRows(pm), (Bytes{0xFF, 0x0F, 0, 0, 0, 0}));
  PM_EndRasterDecode(&rec);
  PM_DisposePixMap(&pm);
  PM_DisposePixMap(&one);
}

TEST(CCITT, RoundTripsEveryFraming) {
  struct Case {
    int type, outAlign, continuous, w, h;
  } cases[] = {
      {kRasterCCITTMH, 8, 0, 173, 61},  {kRasterCCITTMH, 1, 1, 173, 61},
      {kRasterCCITTG3, 8, 0, 173, 61},  {kRasterCCITTG3, 1, 0, 173, 61},
      {kRasterCCITTG4, 8, 0, 173, 61},  {kRasterCCITTG4, 8, 0, 1, 5},
      {kRasterCCITTMH, 8, 0, 5000, 3},  {kRasterCCITTG4, 8, 0, 5000, 9},
      {kRasterCCITTG3, 16, 0, 999, 17}, {kRasterCCITTG4, 1, 0, 173, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " align " << c.outAlign << " " << c.w);
    Bytes page = BilevelPage(c.w, c.h, 7);
    PixMap pm = MakeMap(1, c.w, c.h, page);
    Bytes coded = EncodeMap(pm, c.type, c.outAlign);
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(DecodeBilevel(c.type, coded, c.w, c.h, c.continuous), page);
    PM_DisposePixMap(&pm);
  }
}

TEST(CCITT, AlternatingPixelsOutgrowTheRawSize) {
  // One-dimensional codes of single-pixel runs take more than 4 bits per
  // pixel; the coded block grows past four times the raw size.
  const int w = 4001, h = 8;
  Bytes rows((w + 7) / 8 * h, 0x55);
  PixMap pm = MakeMap(1, w, h, rows);
  Bytes page = MapRows(pm);
  Bytes coded = EncodeMap(pm, kRasterCCITTG3, 8);
  EXPECT_GT(coded.size(), 4 * page.size());
  EXPECT_EQ(DecodeBilevel(kRasterCCITTG3, coded, w, h), page);
  PM_DisposePixMap(&pm);
}

TEST(CCITT, DamagedStreamsKeepTheRowsBeforeTheDamage) {
  // Every cut of a valid stream and every fifth flipped bit decode without
  // an error status and without reading or writing out of bounds (checked
  // under the sanitizers). What was decoded before the damage stays: a
  // longer cut never gives fewer correct leading rows, and a flip keeps the
  // rows that the cut just before its byte gave, but for the row the cut
  // ended in: its white rest can match the page by chance.
  const int w = 90, h = 20, rb = (w + 7) / 8;
  Bytes page = BilevelPage(w, h, 3);
  PixMap pm = MakeMap(1, w, h, page);
  auto goodRows = [&](const Bytes& got) {
    int n = 0;
    while (n < h && std::equal(page.begin() + n * rb, page.begin() + (n + 1) * rb, got.begin() + n * rb))
      ++n;
    return n;
  };
  for (int type : {kRasterCCITTMH, kRasterCCITTG3, kRasterCCITTG4}) {
    SCOPED_TRACE("type " + std::to_string(type));
    Bytes coded = EncodeMap(pm, type, 8);
    std::vector<int> rowsOfCut(coded.size() + 1);
    for (size_t cut = 0; cut <= coded.size(); ++cut) {
      int status = -1;
      Bytes got = DecodeBilevel(type, Bytes(coded.begin(), coded.begin() + cut), w, h, 0, &status);
      EXPECT_EQ(status, kNoErr) << "cut " << cut;
      rowsOfCut[cut] = goodRows(got);
      if (cut > 0) {
        EXPECT_GE(rowsOfCut[cut], rowsOfCut[cut - 1]) << "cut " << cut;
      }
    }
    EXPECT_EQ(rowsOfCut[coded.size()], h);
    EXPECT_GE(rowsOfCut[coded.size() / 2], h / 3);
    for (size_t bit = 0; bit < coded.size() * 8; bit += 5) {
      Bytes broken = coded;
      broken[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      int status = -1;
      Bytes got = DecodeBilevel(type, broken, w, h, 0, &status);
      EXPECT_EQ(status, kNoErr) << "bit " << bit;
      EXPECT_GE(goodRows(got), rowsOfCut[bit / 8] - 1) << "bit " << bit;
    }
  }
  PM_DisposePixMap(&pm);
}

// ---- exchange with outside tools ----------------------------------------------
//
// The fixtures in tests/data were made from fax-page.tif (BilevelPage(300,
// 200, 11) written uncompressed) by tests/data/make-fixtures.sh. When the
// tools are installed the tests also run them afresh on our own output.

namespace {

TiffImage LoadTiff(const std::string& path) {
  TiffImage im;
  EXPECT_TRUE(ReadTiff(path, &im)) << path;
  return im;
}

Bytes Joined(const TiffImage& im) {
  Bytes all;
  for (const Bytes& s : im.strips) all.insert(all.end(), s.begin(), s.end());
  return all;
}

Bytes FirstRows(const Bytes& rows, size_t n) {
  return Bytes(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(std::min(n, rows.size())));
}

}  // namespace

TEST(CCITTExchange, DecodesFilesOfOtherWriters) {
  const Bytes page = BilevelPage(300, 200, 11);
  TiffImage plain = LoadTiff(DataPath("fax-page.tif"));
  ASSERT_EQ(Joined(plain), page) << "fixture and generator disagree";
  struct Case {
    const char* file;
    int type;
  } cases[] = {{"fax-g4.tif", kRasterCCITTG4},
               {"fax-g3-1d.tif", kRasterCCITTG3},
               {"fax-g3-1d-fill.tif", kRasterCCITTG3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TiffImage im = LoadTiff(DataPath(c.file));
    ASSERT_EQ(im.strips.size(), 1u);
    EXPECT_EQ(DecodeBilevel(c.type, im.strips[0], 300, 200), page);
  }
  // A raw group 3 stream with end-of-line codes and the closing sequence.
  EXPECT_EQ(DecodeBilevel(kRasterCCITTG3, ReadFile(DataPath("fax-page.g3")), 300, 200), page);
}

TEST(CCITTExchange, OtherDecodersReadOurCodes) {
  if (!HaveTool("tiffcp") || !HaveTool("fax2tiff"))
    GTEST_FAIL() << "tiffcp or fax2tiff is missing (package libtiff-tools, scripts/install-deps)";
  const std::string dir = TempDir();
  const Bytes page = BilevelPage(300, 200, 11);
  PixMap pm = MakeMap(1, 300, 200, page);
  struct Case {
    int type, compression, t4;
  } cases[] = {{kRasterCCITTMH, 2, 0}, {kRasterCCITTG3, 3, 0}, {kRasterCCITTG4, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TiffImage im;
    im.width = 300, im.height = 200, im.compression = c.compression;
    im.strips.push_back(EncodeMap(pm, c.type, 8));
    ASSERT_TRUE(WriteTiff(dir + "/ours.tif", im));
    ASSERT_TRUE(RunTool("tiffcp -c none " + dir + "/ours.tif " + dir + "/plain.tif"));
    EXPECT_EQ(Joined(LoadTiff(dir + "/plain.tif")), page);
  }
  // Raw group 4 and group 3 streams through the fax converter (which takes
  // the end-of-block code for one more, empty row).
  WriteFile(dir + "/ours.g4", EncodeMap(pm, kRasterCCITTG4, 8));
  ASSERT_TRUE(RunTool("fax2tiff -4 -M -X 300 -8 -m -o " + dir + "/fax.tif " + dir + "/ours.g4"));
  ASSERT_TRUE(RunTool("tiffcp -c none " + dir + "/fax.tif " + dir + "/plain.tif"));
  EXPECT_EQ(FirstRows(Joined(LoadTiff(dir + "/plain.tif")), page.size()), page);
  WriteFile(dir + "/ours.g3", EncodeMap(pm, kRasterCCITTG3, 1));
  ASSERT_TRUE(RunTool("fax2tiff -3 -1 -M -X 300 -8 -m -o " + dir + "/fax.tif " + dir + "/ours.g3"));
  ASSERT_TRUE(RunTool("tiffcp -c none " + dir + "/fax.tif " + dir + "/plain.tif"));
  EXPECT_EQ(FirstRows(Joined(LoadTiff(dir + "/plain.tif")), page.size()), page);
  PM_DisposePixMap(&pm);
}

TEST(CCITTExchange, NetpbmReadsAndWritesOurGroup3) {
  if (!HaveTool("pbmtog3") || !HaveTool("g3topbm"))
    GTEST_FAIL() << "pbmtog3 or g3topbm is missing (package netpbm, scripts/install-deps)";
  const std::string dir = TempDir();
  const Bytes page = BilevelPage(300, 200, 11);
  Bytes pbm = {'P', '4', '\n', '3', '0', '0', ' ', '2', '0', '0', '\n'};
  pbm.insert(pbm.end(), page.begin(), page.end());
  WriteFile(dir + "/page.pbm", pbm);
  ASSERT_TRUE(RunTool("pbmtog3 -nofixedwidth " + dir + "/page.pbm > " + dir + "/page.g3"));
  EXPECT_EQ(DecodeBilevel(kRasterCCITTG3, ReadFile(dir + "/page.g3"), 300, 200), page);

  PixMap pm = MakeMap(1, 300, 200, page);
  WriteFile(dir + "/ours.g3", EncodeMap(pm, kRasterCCITTG3, 1));
  ASSERT_TRUE(RunTool("g3topbm " + dir + "/ours.g3 > " + dir + "/ours.pbm"));
  Bytes back = ReadFile(dir + "/ours.pbm");
  ASSERT_GE(back.size(), page.size());
  EXPECT_EQ(Bytes(back.end() - page.size(), back.end()), page);
  PM_DisposePixMap(&pm);
}
