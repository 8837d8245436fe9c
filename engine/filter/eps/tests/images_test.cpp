// Rasters and pattern fills in the file's raster form: the pixel rows in
// hexadecimal (1- and 8-bit maps inverted, since they keep white at 0),
// 32 bytes a line; a transparent one-bit raster as a mask in the
// document's second colour; fills whose tiles hold pictures as the engine's
// picture of the fill.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/filter/eps/epsinternal.h"
#include "engine/filter/eps/tests/epstestfile.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"

namespace images_test {

using namespace epstestfile;

constexpr double kPixelMm = 25.4 / 72;

class Images : public DocModelTest {
 protected:
  // A fill drawn through the painters makes the drawing platform's shared
  // flattening buffers on first use and keeps them to the exit; made here,
  // they are not counted as left over by the first test that fills.
  static void SetUpTestSuite() {
    DocModelTest::SetUpTestSuite();
    ASSERT_EQ(InitDrawingPathBuffers(), kNoErr);
  }
  TS_TempDir dir{"epsimages"};

  // The lines a writer call makes with the document's tables.
  template <typename Write>
  std::vector<std::string> Lines(Doc& doc, Write write, Handle document = nullptr) {
    int status = -1;
    std::istringstream in(EPST_WriteFile(
        dir / "out.eps",
        [&](OutputDriverRecord* d) {
          d->tables = doc->tables;
          d->scale = 72 / 25.4;
          d->document = document;
        },
        [&](EpsContext* c) {
          EPS_ResetCaches(c);
          return write(c);
        },
        &status));
    EXPECT_EQ(status, kNoErr);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.size() - 1));
    return lines;
  }
  GrObjectHandle Raster(int type, int32_t w, int32_t h) {
    const FloatPoint3D at{0, 0, 0};
    const FloatBounds box{0, 0, float(h * kPixelMm), float(w * kPixelMm)};
    return NewRasterObject(&at, &box, w, h, type, 72, 72);
  }
};

// The hexadecimal rows after the raster operator, without their prefix.
std::vector<std::string> Rows(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  bool in = false;
  for (const std::string& l : lines) {
    if (l == "%AI5_EndRaster") break;
    if (in) rows.push_back(l.substr(1));
    if (l == "XI") in = true;
  }
  return rows;
}

TEST_F(Images, RowsInHexadecimalThirtyTwoBytesALine) {
  Doc doc;
  // A grey row of 100 pixels, white but for its last (black): four lines.
  GrObjectHandle grey = Raster(kPixelTypeGray, 100, 1);
  PM_GetPixMapBits(OBJ_Rec<GrRasterObject>(grey)->pixmap)[99] = 255;
  const std::vector<std::string> rows = Rows(Lines(doc, [&](EpsContext* c) { return AI_WriteRaster(c, grey); }));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::string(64, 'F'));
  EXPECT_EQ(rows[2], std::string(64, 'F'));
  EXPECT_EQ(rows[3], "FFFFFF00");
  OBJ_DisposeList(&grey);

  // A 32-bit raster goes as 24-bit colour.
  GrObjectHandle colour = Raster(kPixelTypeARGB32, 2, 1);
  uint8_t* px = PM_GetPixMapBits(OBJ_Rec<GrRasterObject>(colour)->pixmap);
  const uint8_t argb[8] = {0, 0x12, 0x34, 0x56, 0, 0xAB, 0xCD, 0xEF};
  std::copy(argb, argb + 8, px);
  const std::vector<std::string> lines = Lines(doc, [&](EpsContext* c) { return AI_WriteRaster(c, colour); });
  EXPECT_EQ(Rows(lines), std::vector<std::string>{"123456ABCDEF"});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[ 1 0 0 1 0 1 ] 0 0 2 1 2 1 8 3 0 0 0 0"), lines.end());
  OBJ_DisposeList(&colour);
}

TEST_F(Images, ATransparentOneBitRasterIsAMask) {
  Doc doc;
  GrObjectHandle mask = Raster(kPixelTypeBilevel, 8, 1);
  PixMap pm = OBJ_Rec<GrRasterObject>(mask)->pixmap;
  PM_GetPixMapBits(pm)[0] = 0xA0;
  PM_SetTransparency(pm, 1);
  const std::vector<std::string> lines = Lines(doc, [&](EpsContext* c) { return AI_WriteRaster(c, mask); });
  EXPECT_EQ(Rows(lines), std::vector<std::string>{"5F"});
  const auto op = std::find(lines.begin(), lines.end(), "XI");
  ASSERT_NE(op, lines.end());
  EXPECT_EQ(op[-1].substr(op[-1].size() - 19), "8 1 8 1 1 1 0 0 0 1");
  // The document's second colour is the fill colour before the mask.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "%AI5_File:") - lines.begin(), op - lines.begin());
  EXPECT_TRUE(lines[0].back() == 'g' || lines[0].back() == 'k' || lines[0].back() == 'x') << lines[0];
  OBJ_DisposeList(&mask);
}

// Fills whose tile holds a picture are written as the engine's picture of
// the fill: a hatching whose tile is a group holding a red raster (a
// pattern layer cannot carry pixels, and a hatching was once written
// without them) and a pattern whose tile is a raster. The picture covers
// the object and shows the tile's red.
TEST_F(Images, FillsHoldingPicturesAreTheEnginesPicture) {
  // The renderer's painters, as the engine's start installs them.
  const RenderPainters saved = RND_SetPainters(nullptr);
  RND_SetPainters(RND_BasicPainters());
  Doc doc;
  auto redRaster = [&] {
    GrObjectHandle r = Raster(kPixelTypeRGB24, 4, 4);
    PixMap pm = OBJ_Rec<GrRasterObject>(r)->pixmap;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + 3 * x;
        p[0] = 255, p[1] = 0, p[2] = 0;
      }
    RecomputeObjectBounds(r);
    return r;
  };
  HatchingEntry h{};
  h.key = NewHatchingKey(&doc->tables);
  h.objects = NewGroupObject();
  AddChildren(h.objects, redRaster(), false);
  RecomputeObjectBounds(h.objects);
  ASSERT_TRUE(AddHatchingEntry(&doc->tables, &h));
  PatternEntry e{};
  e.key = NewPatternKey(&doc->tables);
  e.objects = redRaster();
  ASSERT_TRUE(AddPatternEntry(&doc->tables, &e));
  const float w = float(16 * kPixelMm), ht = float(8 * kPixelMm);
  const FloatPoint3D corners[4] = {{0, 0, 0}, {w, 0, 0}, {w, ht, 0}, {0, ht, 0}};
  for (int kind : {kFillHatching, kFillPattern}) {
    SCOPED_TRACE(kind == kFillHatching ? "hatching" : "pattern");
    GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
    FillSpec fill{};
    InitFillSpec(&fill);
    fill.kind = kind;
    fill.key = kind == kFillHatching ? h.key : e.key;
    SetObjectFillSpec(rect, &fill);
    RecomputeObjectBounds(rect);
    int32_t width = 0;
    const std::vector<std::string> lines = Lines(
        doc,
        [&](EpsContext* c) {
          FillSpec f{};
          GetObjectFillSpec(rect, &f);
          EXPECT_TRUE(AI_FillNeedsImage(c, f));
          PixMap pm = nullptr;
          FloatBounds area{};
          if (int s = AI_RenderFillImage(c, rect, &pm, &area)) return s;
          EXPECT_NE(pm, nullptr);
          Rect b{};
          PM_GetBounds(pm, &b);
          width = b.right - b.left;
          EXPECT_LE(area.minX, 0.001f);
          EXPECT_GE(area.maxX, w - 0.001f);
          return AI_WriteFillImage(c, pm, area);
        },
        doc.h);
    // 16 points across at two pixels a point.
    EXPECT_EQ(width, 32);
    int red = 0;
    for (const std::string& row : Rows(lines))
      for (size_t i = 0; i + 6 <= row.size(); i += 6) red += row.substr(i, 6) == "FF0000";
    EXPECT_GT(red, 0);
    OBJ_DisposeList(&rect);
  }
  RND_SetPainters(&saved);
}

}  // namespace images_test
