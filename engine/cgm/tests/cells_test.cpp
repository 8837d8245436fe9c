// Cell arrays into rasters: placement and resolution, mirroring by the
// corner points, two-colour arrays as 1-bit rasters, run-length rows,
// skewed arrays as rectangles, writer corrections, and sizes refused
// before allocation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "engine/cgm/cgmcells.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/records/objectfill.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace cells_test {

namespace {

// Every object of a type in the document's tree, depth first.
std::vector<GrObjectHandle> All(WindowRef w, int type) {
  std::vector<GrObjectHandle> out;
  std::function<void(GrObjectHandle)> walk = [&](GrObjectHandle o) {
    for (; o; o = OBJ_Header(o)->next) {
      if (OBJ_Type(o) == type) out.push_back(o);
      walk(OBJ_FirstChild(o));
    }
  };
  walk(GetDocFirstObject(GetDocumentRecord(w)));
  return out;
}

// VDC in millimetres; optionally direct colour.
CgmBin Picture(bool direct = false, const std::string& description = "") {
  CgmBin bin;
  bin.begin();
  if (!description.empty()) bin.description(description);
  bin.elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f));
  if (direct) bin.elem(2, 2, CgmBytes().i16(1));
  bin.elem(0, 4);
  return bin;
}

CgmBytes Header(std::array<int, 6> pqr, int nx, int ny, int precision, int mode) {
  CgmBytes b;
  for (int v : pqr) b.i16(v);
  return b.i16(nx).i16(ny).i16(precision).i16(mode);
}

PixMapRecord* PixMapOf(GrObjectHandle raster) { return PM_Record(OBJ_Rec<GrRasterObject>(raster)->pixmap); }

// The colour of pixel (x, y) of a raster as 0xRRGGBB.
uint32_t Pixel(GrObjectHandle raster, int x, int y) {
  ColorQuad q{};
  EXPECT_EQ(PM_GetPixelColor(Point{x, y}, &q,
                             OBJ_Rec<GrRasterObject>(raster)->pixmap), kNoErr);
  return (uint32_t{q.red} << 16) | (uint32_t{q.green} << 8) | q.blue;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0, kWhite = 0xFFFFFF;

}  // namespace

using CgmCellArray = CgmDocumentTest;

TEST_F(CgmCellArray, AxisParallelArraysBecomeRastersMirroredByTheirCorners) {
  // Cells in file order: red, green (first row), blue, black (second row),
  // indexes 2, 3, 4, 1 of the default table; rows of 16 bits need no pad.
  struct Case {
    const char* name;
    std::array<int, 6> pqr;
    std::array<uint32_t, 4> pixels;  // (0,0), (1,0), (0,1), (1,1) of the raster
  };
  const Case cases[] = {
      {"first row at the top, left to right", {0, 10, 10, 0, 10, 10}, {kRed, kGreen, kBlue, kBlack}},
      {"rows advancing upward: mirrored vertically", {0, 0, 10, 10, 10, 0}, {kBlue, kBlack, kRed, kGreen}},
      {"rows right to left: mirrored horizontally", {10, 10, 0, 0, 0, 10}, {kGreen, kRed, kBlack, kBlue}},
      {"rows along y: turned", {0, 10, 10, 0, 0, 0}, {kRed, kBlue, kGreen, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(4, 9, Header(c.pqr, 2, 2, 8, 1).u8(2).u8(3).u8(4).u8(1))
        .endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    auto rasters = All(w, GROBJ_RASTER);
    ASSERT_EQ(rasters.size(), 1u);
    GrObjectHandle r = rasters[0];
    const auto* rec = OBJ_Rec<GrRasterObject>(r);
    EXPECT_NEAR(rec->position.x, 0, 1e-4);
    EXPECT_NEAR(rec->position.y, 0, 1e-4);
    EXPECT_NEAR(rec->box.maxX - rec->box.minX, 10, 1e-4);
    EXPECT_NEAR(rec->box.maxY - rec->box.minY, 10, 1e-4);
    EXPECT_NEAR(rec->hRes, 5.08, 1e-4);
    EXPECT_NEAR(rec->vRes, 5.08, 1e-4);
    EXPECT_EQ(PixMapOf(r)->pixelType, kPixelTypeIndexed);
    EXPECT_EQ(Pixel(r, 0, 0), c.pixels[0]);
    EXPECT_EQ(Pixel(r, 1, 0), c.pixels[1]);
    EXPECT_EQ(Pixel(r, 0, 1), c.pixels[2]);
    EXPECT_EQ(Pixel(r, 1, 1), c.pixels[3]);
    CloseDocumentWindow(w);
  }
}

// In clear text a ')' ends a row early: the rest of the row repeats its
// last cell, and the next row starts with the next number (read as if
// skipped, the rows would shift by the missing cells).
TEST_F(CgmCellArray, ClearTextRowsEndedEarlyRepeatTheirLastCell) {
  WindowRef w = Open();
  const std::string text =
      "BEGMF 'm'; MFVERSION 1; BEGPIC 'p'; VDCEXT 0,0 30,20; BEGPICBODY;\n"
      "CELLARRAY 0,20 30,0 30,20 3 2 8 (2 3)\n(4, 1 2);\n"
      "ENDPIC; ENDMF;\n";
  EXPECT_EQ(ReadCgmInto(w, std::vector<uint8_t>(text.begin(), text.end()), kCgmEncodingClearText).faulty, 0);
  auto rasters = All(w, GROBJ_RASTER);
  ASSERT_EQ(rasters.size(), 1u);
  const std::array<uint32_t, 6> want = {kRed, kGreen, kGreen, kBlue, kBlack, kRed};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Pixel(rasters[0], k % 3, k / 3), want[k]) << "cell " << k;
  CloseDocumentWindow(w);
}

// A wide array keeps its width across and its height up (a box with the
// two swapped drew it 10 wide and 20 high).
TEST_F(CgmCellArray, WideArraysKeepTheirShape) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(4, 9, Header({0, 10, 20, 0, 20, 10}, 2, 2, 8, 1).u8(2).u8(3).u8(4).u8(1))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  auto rasters = All(w, GROBJ_RASTER);
  ASSERT_EQ(rasters.size(), 1u);
  const auto* rec = OBJ_Rec<GrRasterObject>(rasters[0]);
  EXPECT_NEAR(rec->box.maxX - rec->box.minX, 20, 1e-4);
  EXPECT_NEAR(rec->box.maxY - rec->box.minY, 10, 1e-4);
  const FloatBounds3D b = OBJ_Bounds(rasters[0]);
  EXPECT_NEAR(b.maxX - b.minX, 20, 1e-4);
  EXPECT_NEAR(b.maxY - b.minY, 10, 1e-4);
}

// Transparent cells make white see-through, and only white: a transparent
// colour of red leaves the raster opaque.
TEST_F(CgmCellArray, TransparentCellsMakeWhiteSeeThrough) {
  for (int transparentIndex : {0, 2}) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(3, 20, CgmBytes().i16(1).u8(transparentIndex))
        .elem(4, 9, Header({0, 10, 10, 0, 10, 10}, 2, 2, 8, 1).u8(0).u8(2).u8(3).u8(4))
        .endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    auto rasters = All(w, GROBJ_RASTER);
    ASSERT_EQ(rasters.size(), 1u);
    PixMap pm = OBJ_Rec<GrRasterObject>(rasters[0])->pixmap;
    ColorQuad white{}, red{};
    ASSERT_EQ(PM_GetPixelColor(Point{0, 0}, &white, pm), kNoErr);
    ASSERT_EQ(PM_GetPixelColor(Point{1, 0}, &red, pm), kNoErr);
    ASSERT_EQ(white.red & white.green & white.blue, 255);
    if (transparentIndex == 0) {
      EXPECT_EQ(PM_GetTransparency(pm), kPMTransparencyPerPixel);
      EXPECT_EQ(white.alpha, 255);
      EXPECT_EQ(red.alpha, 0);
    } else {
      EXPECT_EQ(PM_GetTransparency(pm), 0);
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmCellArray, TwoColourArraysBecomeOneBitRastersWithWhiteFirst) {
  struct Case {
    const char* name;
    std::string description;
    uint32_t light;  // the second colour of the file
    uint32_t entry0, entry1;
  };
  const Case cases[] = {
      {"black and white", "", 0xFFFFFF, kWhite, kBlack},
      {"black and 254 grey as written", "", 0xFEFEFE, kBlack, 0xFEFEFE},
      {"black and 254 grey from the writer that means white", "AUTO-TROL 1.0", 0xFEFEFE, kWhite, kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef w = Open();
    CgmBin bin = Picture(true, c.description);
    // 3 x 1 direct cells: black, light, black; rows padded to 16 bits.
    CgmBytes cells = Header({0, 1, 3, 0, 3, 1}, 3, 1, 8, 1);
    cells.u8(0).u8(0).u8(0).u8(c.light >> 16).u8(c.light >> 8).u8(c.light).u8(0).u8(0).u8(0).u8(0);
    bin.elem(4, 9, cells).endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
    auto rasters = All(w, GROBJ_RASTER);
    ASSERT_EQ(rasters.size(), 1u);
    PixMapRecord* pm = PixMapOf(rasters[0]);
    ASSERT_EQ(pm->pixelType, kPixelTypeBilevel);
    ColorQuad e0{}, e1{};
    CT_GetEntryColor(pm->colorTable, 0, &e0);
    CT_GetEntryColor(pm->colorTable, 1, &e1);
    EXPECT_EQ((uint32_t{e0.red} << 16) | (e0.green << 8) | e0.blue, c.entry0);
    EXPECT_EQ((uint32_t{e1.red} << 16) | (e1.green << 8) | e1.blue, c.entry1);
    // Black cells at both ends, whatever the table order.
    uint32_t black = c.entry0 == kBlack ? c.entry0 : c.entry1;
    EXPECT_EQ(Pixel(rasters[0], 0, 0), black);
    EXPECT_NE(Pixel(rasters[0], 1, 0), black);
    EXPECT_EQ(Pixel(rasters[0], 2, 0), black);
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmCellArray, RunLengthRowsDecodeLikePackedOnes) {
  // 5 x 2 direct cells: row 1 red x3, green x2; row 2 blue x5.
  WindowRef w = Open();
  CgmBin bin = Picture(true);
  // Runs are a count and a colour; a row is padded to 16 bits at its end.
  CgmBytes cells = Header({0, 2, 5, 0, 5, 2}, 5, 2, 8, 0);
  cells.i16(3).u8(255).u8(0).u8(0).i16(2).u8(0).u8(255).u8(0);  // 80 bits
  cells.i16(5).u8(0).u8(0).u8(255).u8(0);                         // 40 bits, padded to 48
  bin.elem(4, 9, cells).endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  auto rasters = All(w, GROBJ_RASTER);
  ASSERT_EQ(rasters.size(), 1u);
  EXPECT_EQ(PixMapOf(rasters[0])->pixelType, kPixelTypeARGB32);
  const std::array<uint32_t, 5> top = {kRed, kRed, kRed, kGreen, kGreen};
  for (int x = 0; x < 5; x++) {
    EXPECT_EQ(Pixel(rasters[0], x, 0), top[x]) << x;
    EXPECT_EQ(Pixel(rasters[0], x, 1), kBlue) << x;
  }
}

TEST_F(CgmCellArray, SkewedArraysBecomeFilledRectangles) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  // P (0, 0), R (10, 10): rows along 45 degrees; Q (0, 20).
  bin.elem(4, 9, Header({0, 0, 0, 20, 10, 10}, 2, 2, 8, 1).u8(2).u8(3).u8(4).u8(1))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  EXPECT_TRUE(All(w, GROBJ_RASTER).empty());
  auto groups = All(w, GROBJ_GROUP);
  ASSERT_EQ(groups.size(), 1u);
  int children = 0;
  for (GrObjectHandle o = OBJ_FirstChild(groups[0]); o; o = OBJ_Header(o)->next) children++;
  EXPECT_EQ(children, 4);
  // A square turned by 45 degrees is no raster either.
  EXPECT_FALSE(IsCellArrayRectangular({0, 0}, {0, 20}, {10, 10}));
  EXPECT_TRUE(IsCellArrayRectangular({0, 10}, {10, 0}, {10, 10}));
}

TEST_F(CgmCellArray, SizesAndShortDataAreRefusedBeforeAllocation) {
  struct Case {
    const char* name;
    CgmBytes element;
  };
  const Case cases[] = {
      {"cells beyond the cap", Header({0, 10, 10, 0, 10, 10}, 30000, 30000, 8, 1).u8(1).u8(1)},
      {"fewer bytes than packed cells", Header({0, 10, 10, 0, 10, 10}, 4, 4, 8, 1).u8(1).u8(1)},
      {"no run for a row", Header({0, 10, 10, 0, 10, 10}, 4, 4, 8, 0).i16(4).u8(1).u8(0)},
      {"zero cells", Header({0, 10, 10, 0, 10, 10}, 0, 4, 8, 1)},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(4, 9, c.element).endPicture().end();
    EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 1) << c.name;
    EXPECT_TRUE(All(w, GROBJ_RASTER).empty()) << c.name;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmCellArray, ImageMarkDirectArraysOfOneBytePerCellAreIndexed) {
  WindowRef w = Open();
  CgmBin bin = Picture(true, "ImageMark Software Labs");
  // 2 x 2 "direct" cells of precision 8 holding exactly nx * ny bytes:
  // indexes 2, 3, 4, 1 (red, green, blue, black).
  bin.elem(4, 9, Header({0, 10, 10, 0, 10, 10}, 2, 2, 8, 1).u8(2).u8(3).u8(4).u8(1))
      .endPicture().end();
  EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0);
  auto rasters = All(w, GROBJ_RASTER);
  ASSERT_EQ(rasters.size(), 1u);
  EXPECT_EQ(Pixel(rasters[0], 0, 0), kRed);
  EXPECT_EQ(Pixel(rasters[0], 1, 0), kGreen);
  EXPECT_EQ(Pixel(rasters[0], 0, 1), kBlue);
  EXPECT_EQ(Pixel(rasters[0], 1, 1), kBlack);
}

}  // namespace cells_test
