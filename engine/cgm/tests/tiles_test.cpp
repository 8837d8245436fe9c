// Tile arrays into one raster: tiles in element order, raw, PNG and JPEG
// tiles, tile kinds that must not mix, compressions that cannot be read,
// and sizes refused before allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtiles.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/src/filter/jpeg/jpegfilter.h"
#include "engine/src/filter/png/pngfilter.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace tiles_test {

namespace {

std::vector<GrObjectHandle> Rasters(WindowRef w) {
  std::vector<GrObjectHandle> out;
  std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle o) {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) == GROBJ_RASTER) out.push_back(o);
      walk(OBJ_Header(o)->firstChild);
    }
  };
  walk(GetDocFirstObject(w));
  return out;
}

CgmBin Picture(bool direct) {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f));
  if (direct) bin.elem(2, 2, CgmBytes().i16(1));
  bin.elem(0, 4);
  return bin;
}

// BEGIN TILE ARRAY at (0, 10), path 0 degrees, lines at 270 degrees, one
// pixel per millimetre.
CgmBytes Begin(int tilesPath, int tilesLine, int cellsPath, int cellsLine, int imagePath, int imageLine) {
  return CgmBytes().i16(0).i16(10).i16(0).i16(1).i16(tilesPath).i16(tilesLine).i16(cellsPath).i16(cellsLine)
      .fixed(1.0).fixed(1.0).i16(0).i16(0).i16(imagePath).i16(imageLine);
}

// BITONAL TILE of raw rows: background index 0, foreground index 1, empty
// method record.
CgmBytes Bitonal(int compression, std::initializer_list<uint8_t> rows) {
  CgmBytes b;
  b.i16(compression).i16(0).u8(0).u8(1).u8(0);
  for (uint8_t r : rows) b.u8(r);
  return b;
}

CgmBytes Tile(int compression, int precision, const uint8_t* data, size_t n) {
  CgmBytes b;
  b.i16(compression).i16(0).i16(precision).u8(0);
  b.b.insert(b.b.end(), data, data + n);
  return b;
}

bool Black(GrObjectHandle r, int x, int y) {
  ColorQuad q{};
  PM_GetPixelColor(Point{x, y}, &q, OBJ_Rec<GrRasterObject>(r)->pixmap);
  return q.red == 0 && q.green == 0 && q.blue == 0;
}

// A 32-bit map: left half red, right half blue.
PixMap TwoColourMap(int w, int h) {
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, kPixelTypeARGB32, Rect{0, 0, h, w}, 0), kNoErr);
  uint8_t* bits = PM_GetPixMapBits(pm);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = bits + y * PM_GetRowBytes(pm) + 4 * x;
      p[0] = 0;
      p[1] = x < w / 2 ? 255 : 0;
      p[2] = 0;
      p[3] = x < w / 2 ? 0 : 255;
    }
  return pm;
}

}  // namespace

using CgmTiles = CgmDocumentTest;

TEST_F(CgmTiles, BitonalTilesFillTheImageInElementOrder) {
  WindowRef w = Open();
  CgmBin bin = Picture(false);
  bin.elem(0, 19, Begin(2, 1, 8, 2, 16, 2))
      .elem(4, 28, Bitonal(5, {0xF0, 0x0F}))
      .elem(4, 28, Bitonal(5, {0xAA, 0x55}))
      .elem(0, 20)
      .endPicture().end();
  CgmReadResult r = ReadCgmInto(w, bin.bytes);
  EXPECT_EQ(r.faulty, 0);
  auto rasters = Rasters(w);
  ASSERT_EQ(rasters.size(), 1u);
  GrObjectHandle raster = rasters[0];
  const auto* rec = OBJ_Rec<GrRasterObject>(raster);
  PixMapRecord* pm = PM_Record(rec->pixmap);
  EXPECT_EQ(pm->pixelType, kPixelTypeBilevel);
  EXPECT_EQ(pm->bounds.right - pm->bounds.left, 16);
  EXPECT_EQ(pm->bounds.bottom - pm->bounds.top, 2);
  // 16 by 2 mm, its top at the array's position.
  EXPECT_NEAR(rec->position.x, 0, 1e-4);
  EXPECT_NEAR(rec->position.y, 8, 1e-4);
  EXPECT_NEAR(rec->hRes, 25.4, 1e-3);
  const bool top[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  const bool bottom[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  for (int x = 0; x < 16; x++) {
    EXPECT_EQ(Black(raster, x, 0), top[x]) << x;
    EXPECT_EQ(Black(raster, x, 1), bottom[x]) << x;
  }
}

// The same two bitonal tiles written as clear text: the bit stream is
// quoted hexadecimal (spaces and case do not matter), after the quoted
// method record.
TEST_F(CgmTiles, ClearTextTilesDecodeTheirHexadecimalBitStream) {
  WindowRef w = Open();
  const std::string text =
      "BEGMF 't'; MFVERSION 1; BEGPIC 'p'; BEGPICBODY;\n"
      "BEGTILEARRAY 0 10 0 270 2 1 8 2 1.0 1.0 0 0 16 2;\n"
      "BITONALTILE 5 0 0 1 '' 'F00F';\n"
      "BITONALTILE 5 0 0 1 '' 'aa 55';\n"
      "ENDTILEARRAY; ENDPIC; ENDMF;";
  EXPECT_EQ(ReadCgmInto(w, std::vector<uint8_t>(text.begin(), text.end()), kCgmEncodingClearText).faulty,
            0);
  auto rasters = Rasters(w);
  ASSERT_EQ(rasters.size(), 1u);
  const bool top[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  const bool bottom[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  for (int x = 0; x < 16; x++) {
    EXPECT_EQ(Black(rasters[0], x, 0), top[x]) << x;
    EXPECT_EQ(Black(rasters[0], x, 1), bottom[x]) << x;
  }
}

TEST_F(CgmTiles, StrayAndUnreadableTilesAreDroppedAndReadingGoesOn) {
  {
    WindowRef w = Open();
    CgmBin bin = Picture(false);
    const uint8_t rows[2] = {1, 2};
    bin.elem(0, 19, Begin(2, 1, 8, 2, 16, 2))
        .elem(4, 28, Bitonal(5, {0xF0, 0x0F}))
        .elem(4, 29, Tile(5, 8, rows, 2))
        .elem(0, 20)
        .endPicture().end();
    CgmReadResult r = ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(r.faulty, 1) << "a TILE after BITONAL TILEs";
    EXPECT_EQ(r.stop, 0);
    auto rasters = Rasters(w);
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_TRUE(Black(rasters[0], 0, 0)) << "the first tile stays";
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    CgmBin bin = Picture(false);
    bin.elem(0, 19, Begin(2, 1, 8, 2, 16, 2))
        .elem(4, 28, Bitonal(8, {0x12, 0x34}))  // LZW: not read
        .elem(4, 28, Bitonal(5, {0xFF, 0xFF}))
        .elem(0, 20)
        .endPicture().end();
    CgmReadResult r = ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(r.faulty, 1);
    EXPECT_EQ(r.stop, 0);
    auto rasters = Rasters(w);
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_TRUE(Black(rasters[0], 0, 0)) << "the readable tile still arrives";
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    CgmBin bin = Picture(false);
    bin.elem(4, 28, Bitonal(5, {0xFF})).elem(0, 20).endPicture().end();
    CgmReadResult r = ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(r.faulty, 2) << "a tile and an end outside a tile array";
    EXPECT_EQ(r.stop, 0);
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    CgmBin bin = Picture(false);
    bin.elem(0, 19, Begin(30000, 30000, 30000, 30000, 30000, 30000))
        .elem(4, 28, Bitonal(5, {0xFF, 0xFF}))
        .elem(0, 20)
        .elem(4, 1, CgmBytes().i16(0).i16(0).i16(5).i16(5))
        .endPicture().end();
    CgmReadResult r = ReadCgmInto(w, bin.bytes);
    EXPECT_EQ(r.faulty, 1) << "an image beyond the cap";
    EXPECT_EQ(r.stop, 0) << "its tiles pass quietly and the drawing goes on";
    EXPECT_TRUE(Rasters(w).empty());
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmTiles, PngAndJpegTilesDecodeThroughTheFilters) {
  PixMap source = TwoColourMap(8, 4);
  Handle png = nullptr;
  int32_t pngLength = 0;
  ASSERT_EQ(PNG_EncodePixmapToMemory(source, &png, &pngLength), kNoErr);
  FilterMemory jpeg{nullptr, 0, 0};
  JpegDataTarget target{nullptr, &jpeg};
  ASSERT_EQ(JPG_WritePixmap(source, 72, 90, &target), kNoErr);
  PM_DisposePixMap(&source);
  struct Case {
    const char* name;
    int compression;
    const uint8_t* data;
    size_t n;
    int tolerance;
  };
  const Case cases[] = {
      {"PNG", 9, static_cast<const uint8_t*>(SL_HandleData(png)), static_cast<size_t>(pngLength), 0},
      {"JPEG", 7, static_cast<const uint8_t*>(SL_HandleData(jpeg.data)), static_cast<size_t>(jpeg.length), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef w = Open();
    CgmBin bin = Picture(true);
    bin.elem(0, 19, Begin(1, 1, 8, 4, 8, 4)).elem(4, 29, Tile(c.compression, 8, c.data, c.n)).elem(0, 20)
        .endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    auto rasters = Rasters(w);
    ASSERT_EQ(rasters.size(), 1u);
    PixMap pm = OBJ_Rec<GrRasterObject>(rasters[0])->pixmap;
    ASSERT_EQ(PM_GetPixelType(pm), kPixelTypeARGB32);
    for (int y = 0; y < 4; y++)
      for (int x : {0, 2, 5, 7}) {
        ColorQuad q{};
        PM_GetPixelColor(Point{x, y}, &q, pm);
        EXPECT_NEAR(q.red, x < 4 ? 255 : 0, c.tolerance) << x << "," << y;
        EXPECT_NEAR(q.blue, x < 4 ? 0 : 255, c.tolerance) << x << "," << y;
      }
    if (c.compression == 7) EXPECT_NEAR(OBJ_Rec<GrRasterObject>(rasters[0])->quality, 90, 3);
    CloseDocumentWindow(w);
  }
  SL_DisposeHandle(png);
  SL_DisposeHandle(jpeg.data);
}

TEST(CgmTileCoding, CompressionTypesMapToRasterCodings) {
  const int expected[10] = {9, 10, 4, 2, -1, 1, 8, 15, -1, 14};
  for (int t = 0; t < 10; t++) EXPECT_EQ(CgmTileCodingType(t), expected[t]) << t;
}

}  // namespace tiles_test
