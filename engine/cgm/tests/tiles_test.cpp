// Tile arrays into one raster: tiles in element order, raw, PNG and JPEG
// tiles, tile kinds that must not mix, compressions that cannot be read,
// and sizes refused before allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtiles.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace tiles_test {

namespace {

// Walks depth first, each object's children before its next sibling, so a raster inside a layer or
// group is found as well as one at the top level. The order is that of the `next` links and is not
// reversed, which the tests don't notice as they expect one raster at most.
std::vector<GrObjectHandle> Rasters(WindowRef w) {
  std::vector<GrObjectHandle> out;
  std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle o) {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) == GROBJ_RASTER) out.push_back(o);
      // An object without children gives a null handle, and the loop in the nested call ends at
      // once.
      walk(OBJ_FirstChild(o));
    }
  };
  walk(GetDocFirstObject(GetDocumentRecord(w)));
  return out;
}

// Returns a metafile left open inside the picture body: the caller appends its elements and must
// finish with endPicture().end(). Metric scaling with factor 1 makes one coordinate unit a
// millimetre. With `direct` set, colours are given as RGB values instead of table indexes; that
// element has to come before the picture body opens.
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
  // After the position come the two directions as codes, where 0 is 0 degrees and 1 is 270
  // degrees; clear text writes the degrees themselves. Then follow tile counts, cells per tile,
  // cell size, image offset and image size, each as a path and line pair.
  return CgmBytes().i16(0).i16(10).i16(0).i16(1).i16(tilesPath).i16(tilesLine).i16(cellsPath).i16(cellsLine)
      .fixed(1.0).fixed(1.0).i16(0).i16(0).i16(imagePath).i16(imageLine);
}

// BITONAL TILE of raw rows: background index 0, foreground index 1, empty
// method record.
CgmBytes Bitonal(int compression, std::initializer_list<uint8_t> rows) {
  // The tiles built here are 8 cells wide, so one byte is one row, its high bit leftmost: 0xF0
  // gives four foreground cells, then four background cells.
  CgmBytes b;
  b.i16(compression).i16(0).u8(0).u8(1).u8(0);
  for (uint8_t r : rows) b.u8(r);
  return b;
}

CgmBytes Tile(int compression, int precision, const uint8_t* data, size_t n) {
  CgmBytes b;
  b.i16(compression).i16(0).i16(precision).u8(0);
  // The data goes in as it is, with no length before it, so whatever remains of the element after
  // the empty method record is the tile's stream.
  b.b.insert(b.b.end(), data, data + n);
  return b;
}

// Asks for the colour, not the stored bit, so the tests don't depend on which bit value a bilevel
// map uses for black.
bool Black(GrObjectHandle r, int x, int y) {
  ColorQuad q{};
  PM_GetPixelColor(Point{x, y}, &q, OBJ_Rec<GrRasterObject>(r)->pixmap);
  return q.red == 0 && q.green == 0 && q.blue == 0;
}

// A 32-bit map: left half red, right half blue.
PixMap TwoColourMap(int w, int h) {
  // Rect takes bottom before right, hence the height before the width. The caller owns the map and
  // must dispose of it.
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, kPixelTypeARGB32, Rect{0, 0, h, w}, 0), kNoErr);
  uint8_t* bits = PM_GetPixMapBits(pm);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Rows are stepped by the map's row bytes, which may exceed 4 * w. Within a pixel, byte 1 is
      // red and byte 3 is blue: with w = 8, columns 0 to 3 get 255 in byte 1 and columns 4 to 7 in
      // byte 3.
      uint8_t* p = bits + y * PM_GetRowBytes(pm) + 4 * x;
      p[0] = 0;
      p[1] = x < w / 2 ? 255 : 0;
      p[2] = 0;
      p[3] = x < w / 2 ? 0 : 255;
    }
  return pm;
}

// The chunks of a PNG stream (after its signature, when it has one), each
// with its 8-byte header and 4 check bytes.
std::vector<std::vector<uint8_t>> PngChunks(const uint8_t* png, size_t n) {
  std::vector<std::vector<uint8_t>> out;
  // Even an empty chunk takes 12 bytes, so fewer than that left over ends the walk.
  for (size_t at = n > 8 && png[0] == 0x89 ? 8 : 0; at + 12 <= n;) {
    // The length is big-endian and counts only the data: a header chunk with 13 data bytes is cut
    // out as 25 bytes.
    const size_t size = 12 + (size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3]);
    // A chunk that claims more bytes than remain ends the walk; those already found are still
    // returned.
    if (at + size > n) break;
    out.emplace_back(png + at, png + at + size);
    at += size;
  }
  return out;
}

// A TILE of compression type 14: the chunks as members of type 20 with count
// 1 (a pad byte after an odd data length), behind a string-length header.
CgmBytes ChunkedTile(const std::vector<std::vector<uint8_t>>& chunks, int memberType = 20) {
  CgmBytes members;
  for (const auto& c : chunks) {
    members.i16(memberType).i16(1);
    members.b.insert(members.b.end(), c.begin(), c.end());
    // The pad keeps each member at an even size: 13 data bytes make 4 + 25 + 1 = 30 bytes. It
    // depends on the data length alone, the other 12 bytes being even.
    if ((c.size() - 12) % 2) members.u8(0);
  }
  CgmBytes b;
  b.i16(14).i16(0).i16(8);
  // A length under 255 fits in one byte; otherwise 255 announces a 16-bit length. The top bit of
  // that word means that another part follows, so the members together must stay below 32768
  // bytes.
  if (members.b.size() < 255) b.u8(static_cast<uint32_t>(members.b.size()));
  else b.u8(255).i16(static_cast<int32_t>(members.b.size()));
  return b.append(members);
}

// The same members as clear text: one quoted record per chunk.
std::string ChunkedTileText(const std::vector<std::vector<uint8_t>>& chunks) {
  std::string t = "TILE 14 0 8";
  for (const auto& c : chunks) {
    t += " '20 1 ";
    for (size_t i = 0; i < c.size(); i++) {
      char hex[4];
      // Every sixteenth byte is written in lower case with a line break after it, so the reader
      // also meets mixed case and breaks inside a quoted record. Two digits, the break and the
      // terminator just fill `hex`. No pad byte is written here, unlike in the binary form.
      std::snprintf(hex, sizeof(hex), i % 16 == 15 ? "%02x\n" : "%02X", c[i]);
      t += hex;
    }
    t += "'";
  }
  return t + ";\n";
}

// Left half red, right half blue, as TwoColourMap makes it (within the
// tolerance of a lossy coding).
void ExpectTwoColours(WindowRef w, int tolerance) {
  auto rasters = Rasters(w);
  ASSERT_EQ(rasters.size(), 1u);
  PixMap pm = OBJ_Rec<GrRasterObject>(rasters[0])->pixmap;
  ASSERT_EQ(PM_GetPixelType(pm), kPixelTypeARGB32);
  for (int y = 0; y < 4; y++)
    for (int x : {0, 2, 5, 7}) {
      ColorQuad q{};
      PM_GetPixelColor(Point{x, y}, &q, pm);
      EXPECT_NEAR(q.red, x < 4 ? 255 : 0, tolerance) << x << "," << y;
      EXPECT_NEAR(q.blue, x < 4 ? 0 : 255, tolerance) << x << "," << y;
    }
}

}  // namespace

using CgmTiles = CgmDocumentTest;

TEST_F(CgmTiles, BitonalTilesFillTheImageInElementOrder) {
  WindowRef w = Open();
  CgmBin bin = Picture(false);
  // Two tiles of 8 by 2 cells side by side make an image of 16 by 2: the first element fills
  // columns 0 to 7, the second columns 8 to 15.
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
  // The position is the lower edge: 10 less two rows of 1 mm gives 8.
  EXPECT_NEAR(rec->position.y, 8, 1e-4);
  // One pixel per millimetre is 25.4 pixels per inch.
  EXPECT_NEAR(rec->hRes, 25.4, 1e-3);
  // Each row joins one byte from each tile: 0xF0 and 0xAA above, 0x0F and 0x55 below.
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
    // Column 0 belongs to the first tile place, although the readable tile is the second element.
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
    // The image alone would be 30000 by 30000, or 900 million pixels. Only the opening element
    // counts as faulty; unlike in the case before, the tile and the end that follow it add nothing
    // to the count.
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
  // The map can go once both encodings exist, as ExpectTwoColours knows the expected colours by
  // rule.
  PM_DisposePixMap(&source);
  struct Case {
    const char* name;
    int compression;
    const uint8_t* data;
    size_t n;
    int tolerance;
  };
  // The cases point straight into the two handles' data, so the handles are disposed of only after
  // the loop.
  const Case cases[] = {
      {"PNG", 9, static_cast<const uint8_t*>(SL_HandleData(png)), static_cast<size_t>(pngLength), 0},
      {"JPEG", 7, static_cast<const uint8_t*>(SL_HandleData(jpeg.data)), static_cast<size_t>(jpeg.length), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef w = Open();
    CgmBin bin = Picture(true);
    // One tile covers the whole 8 by 4 image.
    bin.elem(0, 19, Begin(1, 1, 8, 4, 8, 4)).elem(4, 29, Tile(c.compression, 8, c.data, c.n)).elem(0, 20)
        .endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    ExpectTwoColours(w, c.tolerance);
    // The raster also keeps a quality close to the 90 given to JPG_WritePixmap.
    if (c.compression == 7) EXPECT_NEAR(OBJ_Rec<GrRasterObject>(Rasters(w)[0])->quality, 90, 3);
    CloseDocumentWindow(w);
  }
  SL_DisposeHandle(png);
  SL_DisposeHandle(jpeg.data);
}

// Compression type 14 sends the PNG stream as separate chunks, in both
// encodings; a member that is no chunk drops the tile, a continued record or
// a malformed chunk stops reading.
TEST_F(CgmTiles, ChunkedPngTilesAreReassembled) {
  PixMap source = TwoColourMap(8, 4);
  Handle png = nullptr;
  int32_t pngLength = 0;
  ASSERT_EQ(PNG_EncodePixmapToMemory(source, &png, &pngLength), kNoErr);
  PM_DisposePixMap(&source);
  // PngChunks copies the bytes, so the handle can be disposed of right after.
  const auto chunks = PngChunks(static_cast<const uint8_t*>(SL_HandleData(png)), static_cast<size_t>(pngLength));
  SL_DisposeHandle(png);
  // The smallest PNG stream has a header, a data and an end chunk.
  ASSERT_GE(chunks.size(), 3u);
  auto binary = [&](const CgmBytes& tile) {
    CgmBin bin = Picture(true);
    bin.elem(0, 19, Begin(1, 1, 8, 4, 8, 4)).elem(4, 29, tile).elem(0, 20).endPicture().end();
    return bin.bytes;
  };
  {
    WindowRef w = Open();
    EXPECT_EQ(ReadCgmInto(w, binary(ChunkedTile(chunks))).faulty, 0);
    ExpectTwoColours(w, 0);
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    const std::string text =
        "BEGMF 't'; MFVERSION 1; BEGPIC 'p'; COLRMODE DIRECT; BEGPICBODY;\n"
        "BEGTILEARRAY 0 10 0 270 1 1 8 4 1.0 1.0 0 0 8 4;\n" +
        ChunkedTileText(chunks) + "ENDTILEARRAY; ENDPIC; ENDMF;";
    EXPECT_EQ(ReadCgmInto(w, std::vector<uint8_t>(text.begin(), text.end()), kCgmEncodingClearText).faulty, 0);
    ExpectTwoColours(w, 0);
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    // The chunk bytes are unchanged and only the member type differs, so the tile is dropped for
    // its type alone and reading goes on.
    CgmReadResult r = ReadCgmInto(w, binary(ChunkedTile(chunks, 14)));
    EXPECT_EQ(r.faulty, 1) << "a member of another type";
    EXPECT_EQ(r.stop, 0);
    EXPECT_TRUE(Rasters(w).empty()) << "the array's only tile was dropped";
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    CgmBytes continued;
    // 255 selects the long length form, and 0x8000 in the next word marks the record as continued.
    // This stops the read instead of dropping one tile.
    continued.i16(14).i16(0).i16(8).u8(255).i16(0x8000 | 16).i16(20).i16(1);
    EXPECT_NE(ReadCgmInto(w, binary(continued)).stop, 0);
    CloseDocumentWindow(w);
  }
  {
    WindowRef w = Open();
    const std::string text =
        "BEGMF 't'; MFVERSION 1; BEGPIC 'p'; COLRMODE DIRECT; BEGPICBODY;\n"
        "BEGTILEARRAY 0 10 0 270 1 1 8 4 1.0 1.0 0 0 8 4;\n"
        "TILE 14 0 8 '20 1 0000000D49484452 0102';\n"  // 13 data bytes promised, 2 given
        "ENDTILEARRAY; ENDPIC; ENDMF;";
    EXPECT_NE(ReadCgmInto(w, std::vector<uint8_t>(text.begin(), text.end()), kCgmEncodingClearText).stop, 0);
    CloseDocumentWindow(w);
  }
}

TEST(CgmTileCoding, CompressionTypesMapToRasterCodings) {
  // The index is the compression type and -1 means it can't be read. Type 8 is -1, matching the
  // tile dropped above, while types 9 and 14 share coding 14 because both carry PNG, whole or in
  // chunks.
  const int expected[16] = {9, 10, 4, 2, -1, 1, 8, 15, -1, 14, -1, -1, -1, -1, 14, -1};
  for (int t = 0; t < 16; t++) EXPECT_EQ(CgmTileCodingType(t), expected[t]) << t;
}

}  // namespace tiles_test
