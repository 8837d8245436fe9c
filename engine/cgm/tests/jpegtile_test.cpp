// JPEG tiles both ways: RGB round trips within JPEG's loss with the quality
// read back, grey data into inverted grey maps, colour spaces refused, every
// cut of a tile failing cleanly or decoding, and the writer's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmjpegtile.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace jpegtile_test {

namespace {

// Raw samples (components per pixel) coded straight by the library, for the
// colour spaces the engine's own writer does not make.
std::vector<uint8_t> EncodeRaw(const std::vector<uint8_t>& samples, int w, int h, int components,
                               J_COLOR_SPACE space, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A tile record over a copy of the bytes; the Handle is freed with it.
struct Tile {
  CgmJpegTileRecord rec;
  explicit Tile(const std::vector<uint8_t>& bytes = {}) {
    if (!bytes.empty()) {
      EXPECT_EQ(SL_NewHandleFromBytes(int32_t(bytes.size()), &rec.data.data, bytes.data()), kNoErr);
      rec.data.length = int32_t(bytes.size());
    }
  }
  ~Tile() { SL_DisposeHandle(rec.data.data); }
  std::vector<uint8_t> Bytes() const {
    auto* p = static_cast<const uint8_t*>(SL_HandleData(rec.data.data));
    return std::vector<uint8_t>(p, p + rec.data.length);
  }
};

// Smooth colours (JPEG keeps them within a few levels): red across, green
// down, blue the two mixed.
void SmoothRgb(int x, int y, uint8_t rgb[3]) {
  rgb[0] = uint8_t(x * 8);
  rgb[1] = uint8_t(y * 12);
  rgb[2] = uint8_t(128 + (x - y) * 3);
}

PixMap SmoothMap(int type, int w, int h) {
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, type, Rect{0, 0, h, w}, nullptr), kNoErr);
  const int step = type == kPixelTypeARGB32 ? 4 : 3;
  uint8_t* bits = PM_GetPixMapBits(pm);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = bits + y * PM_GetRowBytes(pm) + x * step + (step - 3);
      SmoothRgb(x, y, p);
    }
  return pm;
}

TEST(CgmJpegTile, RgbRoundTripKeepsPixelsAndQuality) {
  struct Case {
    int type;
    int mapW, mapH, w, h;
    int32_t quality;
  };
  const Case cases[] = {
      {kPixelTypeRGB24, 24, 16, 24, 16, 75},
      {kPixelTypeRGB24, 24, 16, 24, 16, 95},
      {kPixelTypeRGB24, 24, 16, 24, 16, 30},
      {kPixelTypeARGB32, 24, 16, 24, 16, 85},  // converted to 24-bit first
      {kPixelTypeRGB24, 30, 20, 17, 9, 90},    // the top-left part of a larger map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " q " << c.quality << " " << c.w << "x" << c.h);
    PixMap source = SmoothMap(c.type, c.mapW, c.mapH);
    Tile tile;
    tile.rec.quality = c.quality;
    ASSERT_EQ(CompressJpegTile(&tile.rec, source, c.w, c.h), kNoErr);
    PM_DisposePixMap(&source);
    ASSERT_GT(tile.rec.data.length, 0);

    tile.rec.quality = 0;
    PixMap out = nullptr;
    ASSERT_EQ(DecompressJpegTile(&out, &tile.rec), kNoErr);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(tile.rec.quality, c.quality, 2) << "quality estimated from the tables written";
    EXPECT_EQ(PM_GetPixelType(out), kPixelTypeARGB32);
    Rect b{};
    PM_GetBounds(out, &b);
    EXPECT_EQ(b.right - b.left, c.w);
    EXPECT_EQ(b.bottom - b.top, c.h);
    const int tolerance = c.quality >= 75 ? 12 : 28;
    const uint8_t* bits = PM_GetPixMapBits(out);
    const int32_t rowBytes = PM_GetRowBytes(out);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        uint8_t rgb[3];
        SmoothRgb(x, y, rgb);
        const uint8_t* p = bits + y * rowBytes + x * 4;
        ASSERT_EQ(p[0], 0) << x << "," << y;
        for (int k = 0; k < 3; k++) ASSERT_NEAR(p[1 + k], rgb[k], tolerance) << x << "," << y << " channel " << k;
      }
    PM_DisposePixMap(&out);
  }
}

TEST(CgmJpegTile, GreyDataGivesAnInvertedGreyMap) {
  const int w = 16, h = 8;
  std::vector<uint8_t> samples(w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) samples[y * w + x] = uint8_t(x < 8 ? 40 : 220);
  Tile tile(EncodeRaw(samples, w, h, 1, JCS_GRAYSCALE, 100));
  PixMap out = nullptr;
  ASSERT_EQ(DecompressJpegTile(&out, &tile.rec), kNoErr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PM_GetPixelType(out), kPixelTypeGray);
  EXPECT_EQ(tile.rec.quality, 100);
  const uint8_t* bits = PM_GetPixMapBits(out);
  const int32_t rowBytes = PM_GetRowBytes(out);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      EXPECT_NEAR(bits[y * rowBytes + x], 255 - samples[y * w + x], 2) << x << "," << y;
  PM_DisposePixMap(&out);
}

TEST(CgmJpegTile, OtherColourSpacesAndNonJpegDataGiveNoMap) {
  std::vector<uint8_t> cmyk(8 * 8 * 4, 0x80);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
  };
  const Case cases[] = {
      {"CMYK", EncodeRaw(cmyk, 8, 8, 4, JCS_CMYK, 90), kErrUnsupportedCoding},
      {"not JPEG", std::vector<uint8_t>(64, 0x5A), kErrBadHandle},
      {"empty", {}, kErrBadHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tile tile(c.bytes);
    tile.rec.quality = 77;
    PixMap out = reinterpret_cast<PixMap>(&tile);  // must be cleared
    EXPECT_EQ(DecompressJpegTile(&out, &tile.rec), c.status);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tile.rec.quality, 77) << "a failed tile leaves the quality alone";
  }
}

// Every cut of a small tile either decodes (the source ends a cut image
// with an end-of-image marker) or fails with -127; a map comes only with
// success. The sanitizer build finds any decompressor or map left behind.
TEST(CgmJpegTile, EveryCutOfATileFailsCleanlyOrDecodes) {
  PixMap source = SmoothMap(kPixelTypeRGB24, 16, 16);
  Tile whole;
  whole.rec.quality = 80;
  ASSERT_EQ(CompressJpegTile(&whole.rec, source, 16, 16), kNoErr);
  PM_DisposePixMap(&source);
  const std::vector<uint8_t> bytes = whole.Bytes();
  int decoded = 0, failed = 0;
  for (size_t n = 1; n < bytes.size(); n++) {
    Tile cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    PixMap out = nullptr;
    const int s = DecompressJpegTile(&out, &cut.rec);
    if (s == kNoErr) {
      ASSERT_NE(out, nullptr) << n;
      Rect b{};
      PM_GetBounds(out, &b);
      EXPECT_EQ(b.right - b.left, 16) << n;
      PM_DisposePixMap(&out);
      decoded++;
    } else {
      ASSERT_EQ(s, kErrBadHandle) << n;
      ASSERT_EQ(out, nullptr) << n;
      failed++;
    }
  }
  EXPECT_GT(failed, 0) << "cuts inside the header fail";
  EXPECT_GT(decoded, 0) << "cuts inside the scan decode with the fill";
}

TEST(CgmJpegTile, CompressionFailuresReturnMinus127AndLeaveNoData) {
  PixMap pm = SmoothMap(kPixelTypeRGB24, 8, 4);
  struct Case {
    const char* name;
    PixMap map;
    int32_t w, h;
  };
  const Case cases[] = {
      {"no map", nullptr, 8, 4}, {"too wide", pm, 9, 4}, {"too high", pm, 8, 5},
      {"empty", pm, 0, 4},       {"negative", pm, 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tile tile;
    EXPECT_EQ(CompressJpegTile(&tile.rec, c.map, c.w, c.h), kErrBadHandle);
    EXPECT_EQ(tile.rec.data.length, 0);
  }
  {
    // The record's Handle cannot grow: the library's write fails inside
    // the compressor, which is destroyed; the record holds no data.
    SCOPED_TRACE("failed write");
    Tile tile(std::vector<uint8_t>{0xFF});
    RefuseAll refuse;
    const int s = CompressJpegTile(&tile.rec, pm, 8, 4);
    refuse.Restore();
    EXPECT_EQ(s, kErrBadHandle);
    EXPECT_EQ(tile.rec.data.length, 0);
  }
  PM_DisposePixMap(&pm);
}

// A tile array of one JPEG tile (compression 7, empty method record) in a
// metafile of the colour model, read into the window; the raster it made.
GrObjectHandle ReadJpegTileArray(WindowRef w, int colourModel, const std::vector<uint8_t>& jpeg, int cw, int ch) {
  CgmBin bin;
  bin.begin().elem(1, 19, CgmBytes().i16(int16_t(colourModel)));
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(2, 2, CgmBytes().i16(1));
  bin.elem(0, 4);
  CgmBytes begin = CgmBytes().i16(0).i16(10).i16(0).i16(1).i16(1).i16(1).i16(int16_t(cw)).i16(int16_t(ch))
                       .fixed(1.0).fixed(1.0).i16(0).i16(0).i16(int16_t(cw)).i16(int16_t(ch));
  CgmBytes tile;
  tile.i16(7).i16(0).i16(8).u8(0);
  tile.b.insert(tile.b.end(), jpeg.begin(), jpeg.end());
  bin.elem(0, 19, begin).elem(4, 29, tile).elem(0, 20).endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next)
    if (OBJ_Type(o) == GROBJ_RASTER) return o;
  return nullptr;
}

}  // namespace

using CgmJpegTileArray = CgmDocumentTest;

// The tile reader decodes RGB tiles through the tile decoder and passes the
// colour spaces it refuses (CMYK, stored inverted by the common writers) on
// to the filter, which converts them: such tiles are still drawn.
TEST_F(CgmJpegTileArray, RgbAndCmykTilesAreDrawn) {
  const int w = 16, h = 8;
  std::vector<uint8_t> rgb(w * h * 3), cmyk(w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool left = x < w / 2;
      uint8_t* p = &rgb[(y * w + x) * 3];
      p[0] = left ? 255 : 0, p[1] = 255, p[2] = 255;  // white, cyan
      uint8_t* q = &cmyk[(y * w + x) * 4];
      q[0] = left ? 255 : 0, q[1] = q[2] = q[3] = 255;  // inverted: no ink, full cyan
    }
  struct Case {
    const char* name;
    int model;
    std::vector<uint8_t> jpeg;
  };
  const Case cases[] = {
      {"RGB", 1, EncodeRaw(rgb, w, h, 3, JCS_RGB, 90)},
      {"CMYK", 4, EncodeRaw(cmyk, w, h, 4, JCS_CMYK, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef win = Open();
    GrObjectHandle raster = ReadJpegTileArray(win, c.model, c.jpeg, w, h);
    ASSERT_NE(raster, nullptr);
    const auto* r = OBJ_Rec<GrRasterObject>(raster);
    EXPECT_NEAR(r->quality, 90, 2);
    for (int y = 0; y < h; y++)
      for (int x : {0, 3, 12, 15}) {  // away from the edge, where chroma rings
        ColorQuad q{};
        PM_GetPixelColor(Point{x, y}, &q, r->pixmap);
        EXPECT_NEAR(q.red, x < w / 2 ? 255 : 0, 16) << x << "," << y;
        EXPECT_NEAR(q.green, 255, 24) << x << "," << y;
        EXPECT_NEAR(q.blue, 255, 24) << x << "," << y;
      }
    CloseDocumentWindow(win);
  }
}

}  // namespace jpegtile_test
