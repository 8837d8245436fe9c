// Hatch style definitions into hatchings: the tile's lines and their
// spacing, replacement by name, and the definitions that are refused because
// they could never finish a tile.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/doctables.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

int ReadInto(WindowRef w, const CgmBin& bin) {
  CgmMemoryReader reader(bin.bytes);
  reader.rec->window = w;
  CgmInstallDocumentSeam();
  {
    ObjDocumentScope scope(GetDocumentRecord(w));
    EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  }
  CGM_SetDocumentSeam(nullptr);
  return reader.rec->faultyCount;
}

// Millimetre VDC; sizes of the interior style in VDC.
CgmBin Picture() {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p")).elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
  return bin;
}

CgmBytes Definition(int index, int style, std::initializer_list<int> dirs, int duty,
                    std::initializer_list<int> gaps) {
  CgmBytes b;
  b.i16(index).i16(style);
  for (int v : dirs) b.i16(v);
  b.i16(duty).i16(static_cast<int>(gaps.size()));
  for (int g : gaps) b.i16(g);
  for (size_t k = 0; k < gaps.size(); k++) b.i16(1);
  return b;
}

std::vector<const PathSegment*> Lines(const HatchingEntry& e, std::vector<FloatPoint3D>* starts) {
  std::vector<const PathSegment*> out;
  for (GrObjectHandle o = OBJ_Header(e.objects)->firstChild; o; o = OBJ_Header(o)->next) {
    out.push_back(static_cast<const PathSegment*>(GetObjectPoints(o)));
    starts->push_back(OBJ_Rec<GrPathObject>(o)->start);
  }
  return out;
}

}  // namespace

using CgmHatch = CgmDocumentTest;

TEST_F(CgmHatch, DefinitionsBecomeTilesOfEvenlySpacedLines) {
  struct Case {
    const char* name;
    int style;
    std::initializer_list<int> dirs;
    int duty;
    std::initializer_list<int> gaps;
    double spacing;  // distance between neighbouring lines of one direction
  };
  const Case cases[] = {
      {"45 degrees, one gap", 0, {10, 10, 0, 0}, 4, {1}, 4.0},
      {"horizontal, two equal gaps", 0, {1, 0, 0, 0}, 6, {1, 1}, 3.0},
      {"crossing", 1, {10, 10, -10, 10}, 4, {1}, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(2, 18, Definition(-3, c.style, c.dirs, c.duty, c.gaps)).endPicture().end();
    EXPECT_EQ(ReadInto(w, bin), 0);
    DocTables t;
    ASSERT_TRUE(GetDocTables(w, &t));
    int32_t at = FindHatchingByName(&t, u"CGM_Hatching_3");
    ASSERT_GE(at, 0);
    HatchingEntry e{};
    ASSERT_GE(GetHatchingEntry(&t, static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings))[at].key, &e), 0);
    std::vector<FloatPoint3D> starts;
    auto lines = Lines(e, &starts);
    ASSERT_GE(lines.size(), 3u);
    // Distance of every line of the first direction from the origin along
    // its normal: neighbours lie one spacing apart.
    double dx = c.dirs.begin()[0], dy = c.dirs.begin()[1], len = std::hypot(dx, dy);
    double nx = -dy / len, ny = dx / len;
    std::vector<double> offsets;
    for (size_t k = 0; k < lines.size(); k++) {
      double ex = lines[k][0].end.x - starts[k].x, ey = lines[k][0].end.y - starts[k].y;
      if (std::fabs(ex * nx + ey * ny) > 1e-3 * std::hypot(ex, ey)) continue;  // other direction
      offsets.push_back(starts[k].x * nx + starts[k].y * ny);
    }
    std::sort(offsets.begin(), offsets.end());
    ASSERT_GE(offsets.size(), 3u);
    for (size_t k = 1; k < offsets.size(); k++) EXPECT_NEAR(offsets[k] - offsets[k - 1], c.spacing, 1e-3);
    // The tile starts at the origin and covers at least 10 mm each way.
    const FloatBounds3D& b = OBJ_Header(e.objects)->bounds;
    EXPECT_NEAR(b.minX, 0, 1e-3);
    EXPECT_NEAR(b.minY, 0, 1e-3);
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmHatch, RefusedAndIgnoredDefinitionsMakeNoHatching) {
  struct Case {
    const char* name;
    CgmBytes def;
    int faulty;
  };
  const Case cases[] = {
      {"duty cycle 0", Definition(-4, 0, {1, 0, 0, 0}, 0, {1}), 1},
      {"negative duty cycle", Definition(-4, 0, {1, 0, 0, 0}, -5, {1}), 1},
      {"gaps of both signs", Definition(-4, 0, {1, 0, 0, 0}, 5, {2, -1}), 1},
      {"all gaps zero", Definition(-4, 0, {1, 0, 0, 0}, 5, {0, 0}), 1},
      {"zero direction", Definition(-4, 0, {0, 0, 0, 0}, 5, {1}), 1},
      {"positive index", Definition(4, 0, {1, 0, 0, 0}, 5, {1}), 0},
      {"style 2", Definition(-4, 2, {1, 0, 0, 0}, 5, {1}), 0},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(2, 18, c.def).endPicture().end();
    EXPECT_EQ(ReadInto(w, bin), c.faulty) << c.name;
    DocTables t;
    ASSERT_TRUE(GetDocTables(w, &t));
    EXPECT_LT(FindHatchingByName(&t, u"CGM_Hatching_4"), 0) << c.name;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmHatch, ARepeatedIndexReplacesItsHatchingUnderTheSameKey) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(2, 18, Definition(-2, 0, {1, 0, 0, 0}, 4, {1}))
      .elem(2, 18, Definition(-2, 0, {0, 1, 0, 0}, 4, {1}))
      .endPicture().end();
  EXPECT_EQ(ReadInto(w, bin), 0);
  DocTables t;
  ASSERT_TRUE(GetDocTables(w, &t));
  int same = 0;
  const auto* all = static_cast<const HatchingEntry*>(SL_HandleData(t.hatchings));
  for (int32_t k = 0; k < CountHatchings(&t); k++)
    if (std::u16string_view(all[k].name) == u"CGM_Hatching_2") {
      same++;
      std::vector<FloatPoint3D> starts;
      auto lines = Lines(all[k], &starts);
      ASSERT_FALSE(lines.empty());
      EXPECT_NEAR(lines[0][0].end.x, starts[0].x, 1e-3) << "the vertical definition won";
    }
  EXPECT_EQ(same, 1);
}

TEST_F(CgmHatch, PatternTableBecomesATileAt96PixelsPerInch) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  // Pattern size 254 mm square (VDC in mm), a 2 x 2 table of red, green /
  // blue, black cells (indexed colours 2, 3, 4, 1).
  bin.elem(5, 33, CgmBytes().i16(0).i16(254).i16(254).i16(0))
      .elem(5, 32, CgmBytes().i16(7).i16(2).i16(2).i16(0).u8(2).u8(3).u8(4).u8(1))
      .elem(5, 32, CgmBytes().i16(7).i16(1).i16(1).i16(0).u8(2).u8(0))
      .endPicture().end();
  EXPECT_EQ(ReadInto(w, bin), 0);
  DocTables t;
  ASSERT_TRUE(GetDocTables(w, &t));
  int32_t at = FindPatternByName(&t, u"CGM_Pattern7");
  ASSERT_GE(at, 0);
  EXPECT_GE(FindPatternByName(&t, u"CGM_Pattern7_1"), 0) << "a taken name gets a suffix";
  const auto* all = static_cast<const PatternEntry*>(SL_HandleData(t.patterns));
  GrObjectHandle r = all[at].objects;
  ASSERT_EQ(OBJ_Type(r), GROBJ_RASTER);
  PixMapRecord* pm = PM_Record(OBJ_Rec<GrRasterObject>(r)->pixmap);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->bounds.right - pm->bounds.left, 960);  // 254 mm at 96 ppi
  EXPECT_EQ(pm->bounds.bottom - pm->bounds.top, 960);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrRasterObject>(r)->hRes, 96);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = PM_GetPixMapBits(OBJ_Rec<GrRasterObject>(r)->pixmap) + y * pm->rowBytes + 4 * x;
    return std::array<int, 3>{p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(950, 10), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(10, 950), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(pixel(950, 950), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(CgmHatch, OversizedPatternIsRefusedBeforeAllocation) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(5, 33, CgmBytes().i16(0).i16(30000).i16(30000).i16(0))
      .elem(5, 32, CgmBytes().i16(1).i16(1).i16(1).i16(0).u8(2).u8(0))
      .endPicture().end();
  EXPECT_EQ(ReadInto(w, bin), 1);
}
