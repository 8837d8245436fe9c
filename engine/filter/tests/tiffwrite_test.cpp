// TIFF writer: every layout and selector written, accepted by libtiff's
// tiffinfo and decoded back by tifftopnm (and by the engine's reader) to
// the map's own pixels; the IFD's entries and offsets as laid out (the EPS
// preview section, T.6, LZW with predictor, inline one-strip offsets); the
// texts' padding.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/filter/tests/rastertestutil.h"
#include "engine/filter/tiff/tiffread.h"
#include "engine/filter/tiff/tiffwrite.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace tiffwrite_test {

using rastertest::Bytes;

// A map of the type with a pattern every pixel of which is told apart.
PixMap Pattern(int type, int w, int h) {
  PixMap pm = nullptr;
  if (PM_NewPixMap(&pm, type, Rect{0, 0, h, w}, nullptr) != 0) return nullptr;
  uint8_t* bits = PM_GetPixMapBits(pm);
  const int32_t rb = PM_GetRowBytes(pm);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits + y * rb;
    for (int x = 0; x < w; ++x) {
      switch (PM_GetPixelSize(pm)) {
        case 1:
          if ((x * 3 + y) % 7 < 3) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case 8: row[x] = uint8_t(x * 5 + y * 17); break;
        case 16: PM_WriteWord16(row + 2 * x, PM_PackRGB16(uint8_t(x * 8), uint8_t(y * 8), 200)); break;
        default:
          row[4 * x] = 0, row[4 * x + 1] = uint8_t(x * 7), row[4 * x + 2] = uint8_t(y * 9),
          row[4 * x + 3] = uint8_t(x ^ y);
      }
    }
  }
  return pm;
}

// The map's colours as a picture.
rastertest::Picture Colours(PixMap pm) {
  rastertest::Picture p;
  Rect b{};
  PM_GetBounds(pm, &b);
  p.width = b.right, p.height = b.bottom;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      ColorQuad q{};
      PM_GetPixelColor(Point{x, y}, &q, pm);
      p.rgb.insert(p.rgb.end(), {q.red, q.green, q.blue});
    }
  return p;
}

class TiffWriter : public ::testing::Test {
 protected:
  TS_TempDir dir{"tiffwrite"};

  // Writes the request at `start` of a new file (junk before it); returns the file's bytes.
  Bytes Write(TiffWriteRequest* req, const std::string& name, int* status, int32_t start = 0) {
    const std::string path = dir / name;
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    EXPECT_EQ(OS_OpenFile(&file, kFileOpenReadWrite, true), 0);
    const std::string junk(size_t(start), 'x');
    if (start > 0) EXPECT_EQ(OS_WriteBytes(&file, junk.data(), start), 0);
    req->startPosition = start;
    *status = TIFF_WriteImage(req, &file);
    OS_CloseFile(&file);
    return rastertest::ReadFile(path);
  }

  // libtiff accepts the file and netpbm decodes it: the picture decoded.
  rastertest::Picture OutsideDecode(const std::string& name) {
    const TS_RunResult info = TS_Run("tiffinfo " + TS_Quote(dir / name));
    EXPECT_EQ(info.exit, 0) << info.Both();
    EXPECT_EQ(info.err, "") << info.Both();
    const TS_RunResult pnm = TS_Run("tifftopnm " + TS_Quote(dir / name) +
                                    " | pamdepth 255 | ppmtoppm > " + TS_Quote(dir / "out.ppm"));
    EXPECT_EQ(pnm.exit, 0) << pnm.Both();
    return rastertest::PpmPicture(rastertest::ReadFile(dir / "out.ppm"));
  }
};

bool HaveTools() { return TS_Run("command -v tiffinfo && command -v tifftopnm").exit == 0; }

TiffWriteRequest Request(PixMap pm, int16_t selector, bool big) {
  TiffWriteRequest req{};
  req.pixmap = pm;
  req.resolution = 150;
  req.bitsPerPixel = int16_t(PM_GetPixelSize(pm));
  req.pixelType = int16_t(PM_GetPixelType(pm));
  req.compression = selector;
  req.byteOrder = big ? kTiffBigEndian : int16_t('I' << 8 | 'I');
  return req;
}

// The entries of the first IFD: tag -> (count, value word as read).
struct Ifd {
  bool big = false;
  int entries = 0;
  std::map<int, std::pair<uint32_t, uint32_t>> tags;
  uint32_t U16(const Bytes& b, size_t at) const {
    return big ? uint32_t(b[at] << 8 | b[at + 1]) : uint32_t(b[at] | b[at + 1] << 8);
  }
  uint32_t U32(const Bytes& b, size_t at) const {
    return big ? (U16(b, at) << 16 | U16(b, at + 2)) : (U16(b, at) | U16(b, at + 2) << 16);
  }
  explicit Ifd(const Bytes& b) {
    big = b[0] == 'M';
    const uint32_t at = U32(b, 4);
    entries = int(U16(b, at));
    for (int i = 0; i < entries; ++i) {
      const size_t e = at + 2 + 12 * size_t(i);
      const uint32_t type = U16(b, e + 2), count = U32(b, e + 4);
      tags[int(U16(b, e))] = {count, type == 3 && count == 1 ? U16(b, e + 8) : U32(b, e + 8)};
    }
  }
  bool Has(int tag) const { return tags.count(tag) != 0; }
  uint32_t Value(int tag) const { return Has(tag) ? tags.at(tag).second : 0xDEADBEEF; }
  uint32_t Count(int tag) const { return Has(tag) ? tags.at(tag).first : 0; }
};

TEST_F(TiffWriter, EveryLayoutRoundTripsThroughLibtiff) {
  if (!HaveTools()) GTEST_SKIP() << "libtiff-tools and netpbm are not installed";
  struct Case {
    int type;
    int16_t selector;
    bool big;
  } cases[] = {
      {kPixelTypeBilevel, 0, false},  {kPixelTypeBilevel, 2, true},   {kPixelTypeBilevel, 3, false},
      {kPixelTypeBilevel, 4, true},   {kPixelTypeBilevel, 7, false},  {kPixelTypeBilevel, 5, false},
      {kPixelTypeGray, 0, true},      {kPixelTypeGray, 6, false},     {kPixelTypeIndexed, 7, false},
      {kPixelTypeIndexed, 5, true},   {kPixelTypeARGB32, 0, false},   {kPixelTypeARGB32, 6, true},
      {kPixelTypeARGB32, 7, false},   {kPixelTypeRGB16, 5, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " selector " << c.selector
                                    << (c.big ? " MM" : " II"));
    PixMap pm = Pattern(c.type, 203, 150);  // several strips at the LZW limit
    ASSERT_NE(pm, nullptr);
    TiffWriteRequest req = Request(pm, c.selector, c.big);
    const std::string name = "w" + std::to_string(n++) + ".tif";
    int status = -1;
    const Bytes file = Write(&req, name, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(req.startPosition, int32_t(file.size()));
    const rastertest::Picture ref = OutsideDecode(name);
    EXPECT_TRUE(rastertest::SamePixels(pm, ref));
    // The engine's own reader gives the same.
    PixMap back = nullptr;
    int type = 0;
    double h = 0, v = 0;
    ASSERT_EQ(TIFF_DecodeImage(TiffData{file.data(), int64_t(file.size()), 0}, 0, 0, &back, &type,
                               &h, &v), 0);
    EXPECT_TRUE(rastertest::SamePixels(back, ref));
    EXPECT_EQ(h, 150);
    PM_DisposePixMap(&back);
    PM_DisposePixMap(&pm);
  }
}

TEST_F(TiffWriter, PreviewSectionCountsOffsetsFromItsStart) {
  PixMap pm = Pattern(kPixelTypeIndexed, 60, 40);
  TiffWriteRequest req = Request(pm, kTiffWritePackBits, false);
  req.resolution = 72;
  req.offsetMode = kTiffOffsetsFromStart;
  int status = -1;
  const Bytes file = Write(&req, "eps.bin", &status, 1000);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(std::string(file.begin(), file.begin() + 1000), std::string(1000, 'x'));
  const Bytes section(file.begin() + 1000, file.end());
  const Ifd ifd(section);
  EXPECT_FALSE(ifd.big);
  EXPECT_EQ(ifd.entries, 18);
  EXPECT_EQ(ifd.Value(259), 32773u);
  EXPECT_EQ(ifd.Value(262), 3u);
  EXPECT_EQ(ifd.Count(320), 768u);
  EXPECT_FALSE(ifd.Has(293));
  EXPECT_FALSE(ifd.Has(317));
  // One strip: offset and count stand in the entries, counted from the section.
  EXPECT_EQ(ifd.Count(273), 1u);
  EXPECT_EQ(ifd.Value(273), 8u + 2 + 12 * 18 + 4);
  EXPECT_EQ(ifd.Value(279) % 2, 0u);
  // The section is a TIFF file of its own.
  std::ofstream(dir / "section.tif", std::ios::binary)
      .write(reinterpret_cast<const char*>(section.data()), std::streamsize(section.size()));
  if (HaveTools()) EXPECT_TRUE(rastertest::SamePixels(pm, OutsideDecode("section.tif")));
  PixMap back = nullptr;
  int type = 0;
  double h = 0, v = 0;
  ASSERT_EQ(TIFF_DecodeImage(TiffData{section.data(), int64_t(section.size()), 0}, 0, 0, &back,
                             &type, &h, &v), 0);
  EXPECT_TRUE(rastertest::SamePixels(back, Colours(pm)));
  EXPECT_EQ(h, 72);
  PM_DisposePixMap(&back);
  PM_DisposePixMap(&pm);
}

TEST_F(TiffWriter, EntriesFollowTheLayout) {
  // 1 bit with T.6: T6Options, no PlanarConfiguration, 17 entries.
  PixMap bw = Pattern(kPixelTypeBilevel, 64, 20);
  TiffWriteRequest req = Request(bw, kTiffWriteCCITTT6, true);
  int status = -1;
  Ifd g4(Write(&req, "g4.tif", &status));
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(g4.big);
  EXPECT_EQ(g4.entries, 17);
  EXPECT_EQ(g4.Value(259), 4u);
  EXPECT_EQ(g4.Value(293), 0u);
  EXPECT_FALSE(g4.Has(284));
  EXPECT_EQ(g4.Value(262), 0u);
  // 32 bits with LZW and predictor: strips of at most 12,000 bytes of rows.
  PixMap rgb = Pattern(kPixelTypeARGB32, 100, 100);
  req = Request(rgb, kTiffWriteLZWPredictor, false);
  Ifd lzw(Write(&req, "lzw.tif", &status));
  ASSERT_EQ(status, 0);
  EXPECT_EQ(lzw.entries, 18);  // with Predictor, without T6Options
  EXPECT_EQ(lzw.Value(259), 5u);
  EXPECT_EQ(lzw.Value(317), 2u);
  EXPECT_EQ(lzw.Value(278), 40u);  // 12,000 / 300 bytes a row
  EXPECT_EQ(lzw.Count(273), 3u);
  EXPECT_EQ(lzw.Count(258), 3u);
  // CCITT codes bilevel rows only.
  req = Request(rgb, kTiffWriteCCITTT4, false);
  Write(&req, "bad.tif", &status);
  EXPECT_EQ(status, kErrUnsupportedCoding);
  // No map: nothing written.
  req = Request(nullptr, 0, false);
  req.pixmap = nullptr;
  EXPECT_TRUE(Write(&req, "none.tif", &status).empty());
  EXPECT_EQ(status, 0);
  PM_DisposePixMap(&bw);
  PM_DisposePixMap(&rgb);
}

TEST(TiffWriterText, ShortTextsArePaddedPastTheValueWord) {
  struct Case {
    const char16_t* text;
    uint32_t count;
    Bytes bytes;
  } cases[] = {
      {u"abc", 6, {'a', 'b', 'c', ' ', ' ', 0}},
      {u"abcdef", 7, {'a', 'b', 'c', 'd', 'e', 'f', 0, 0}},
      {u"", 6, {' ', ' ', ' ', ' ', ' ', 0}},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(TIFF_TextBytes(c.text, &out), c.count);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace tiffwrite_test
