// Golden pictures of the painters, one small picture per concern (halos,
// threads, a pattern fill, a turned and scaled hatching, an attention line),
// each rendered off-screen through the device context and through OpenGL
// (Mesa's software rasteriser) and compared with its PNG in tests/data.
//
// Tolerance: the port's pictures must equal their goldens pixel for pixel
// (the software renderer is deterministic); under OpenGL a channel may be
// 2 levels away (blend rounding moves between releases of the rasteriser),
// and no pixel further. Each comparison also proves that the picture
// without its smallest mark (a dash, a dot, a hatch line) would fail.
//
// To make the goldens again: data/make-goldens.sh (runs this program with
// QOR_RENDER_GOLDEN_OUT set to the data folder); look at every picture
// before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/painters/tests/paintscene.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"

namespace golden_test {

namespace {

constexpr int kW = 120, kH = 80;  // pixels
constexpr double kScale = 2;      // pixels per millimetre: world 0..60 x 0..40
// The tolerances above and the variable that makes the goldens again.
const TS_GoldenRule kRulePort{QOR_TEST_DATA, 0, 0, "QOR_RENDER_GOLDEN_OUT"};
const TS_GoldenRule kRuleGL{QOR_TEST_DATA, 2, 0, "QOR_RENDER_GOLDEN_OUT"};

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

class PainterGolden : public ::testing::Test, public PaintScene {
 public:
  GrObjectHandle patternTile = nullptr, hatchTile = nullptr;
  Handle hatchPens = nullptr;

  void SetUp() override {
    const PenEntry pens[4] = {{1, {}, 0.5f, Rgb(0, 0, 0), 1, kNoKey, 0, {}},
                              {2, {}, 1.5f, Rgb(0.1f, 0.3f, 0.9f), 1, kNoKey, 0, {}},
                              {3, {}, 0.25f, Rgb(0, 0.5f, 0), 1, kNoKey, 0, {}},
                              {4, {}, 0.73f, Rgb(0, 0, 0), 1, kNoKey, 0, {}}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    const ShadowEntry shadows[2] = {{7, {}, 3, Rgb(1, 0.6f, 0.6f), 1, 1},
                                    {8, {}, -4, Rgb(1, 0.8f, 0.2f), 3, 3}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof shadows, &doc->tables.shadows, shadows), 0);
    LineStyleEntry styles[2]{};
    styles[0].key = 1;
    styles[1].key = 7;
    styles[1].startEnd = 2;
    styles[1].endEnd = 1;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles), 0);
    doc->prefs.shadow = ShadowPrefs{0.1f, 2};
    OpenScene(kW, kH, kScale, true);
  }
  void TearDown() override {
    CloseScene();
    for (Handle* h : {&doc->tables.pens, &doc->tables.shadows, &doc->tables.lineStyles,
                      &doc->tables.patterns, &doc->tables.hatchings, &hatchPens})
      SL_DisposeHandle(*h);
    OBJ_DisposeList(&patternTile);
    OBJ_DisposeList(&hatchTile);
  }

  GrObjectHandle Path(int16_t type, std::vector<FloatPoint> pts, SegmentStyle style) {
    GrObjectHandle o = AddPath(layer, type, pts, style);
    OBJ_Rec<GrPathObject>(o)->draw.lineEnds[kLineCap] = 1;  // round caps on wide halos
    return o;
  }

  void Render(const std::string& name) {
    for (bool gl : {false, true}) {
      GLFor2DEnabled = gl;
      ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
      PG_Surface* s = PG_DCSurface(OSG_PortRecord(port)->dc);
      TS_Image rgb(kW, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          PG_Color c = PG_GetPixel(s, x, y);
          uint8_t* p = rgb.at(x, y);
          p[0] = uint8_t(PG_Red(c));
          p[1] = uint8_t(PG_Green(c));
          p[2] = uint8_t(PG_Blue(c));
        }
      EXPECT_TRUE(TS_LikeGoldenTightly(rgb, name + (gl ? "_gl.png" : "_gdi.png"),
                                       gl ? kRuleGL : kRulePort));
    }
  }
};

// A polyline with a corner and a pink halo reaching its round ends, a line
// whose wide orange halo stops short at both ends, and a circle with a halo.
TEST_F(PainterGolden, Halos) {
  Path(GROBJ_POLYLINE, {{6, 30}, {26, 36}, {40, 24}}, {1, 1, 7});
  Path(GROBJ_POLYLINE, {{6, 12}, {30, 12}}, {2, 1, 8});
  const FloatPoint3D centre{47, 12, 0};
  GrObjectHandle c = NewEllipseObject(nullptr, &centre, 1, 7, 7, 90, 0, 0, 360);
  ASSERT_NE(c, nullptr);
  AddChildren(layer, c, false);
  Render("halos");
}

// A thread seen from the side (its crests across the minor axis, the thick
// end stopping short of the full length) and a half thread with its side
// lines.
TEST_F(PainterGolden, Threads) {
  const FloatPoint3D a{18, 20, 0}, b{44, 14, 0};
  GrObjectHandle t = NewThreadObject(nullptr, &a, 12, 60, 0);
  GrObjectHandle h = NewHalfThreadObject(nullptr, &b, 8, 90, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(h, nullptr);
  auto* tt = static_cast<GrThreadTail*>(GetObjectPointAddress(t, OBJ_PointCount(t)));
  tt->length = 17;
  tt->pitch = 2.5f;
  auto* ht = static_cast<GrHalfThreadTail*>(GetObjectPointAddress(h, OBJ_PointCount(h)));
  ht->length = 12;
  ht->pitch = 2;
  AddChildren(layer, t, false);
  AddChildren(layer, h, false);
  Render("threads");
}

// A pentagon filled with a 6-pixel tile (a red square on light blue) and a
// rectangle whose hatching of vertical lines 3 mm apart is turned by 30
// degrees and scaled by 1.5.
TEST_F(PainterGolden, PatternAndTurnedHatching) {
  patternTile = AddSquarePattern(5);
  ASSERT_NE(patternTile, nullptr);
  std::vector<FloatPoint> penta;
  for (int i = 0; i <= 5; ++i) {
    double a = (90 + 72 * i) * M_PI / 180;
    penta.push_back({float(16 + 13 * std::cos(a)), float(20 + 13 * std::sin(a))});
  }
  GrObjectHandle p = Path(GROBJ_POLYGON, penta, {1, 1, kNoKey});
  FillKeyPair five{5, nullptr};
  SetFillSpecReference(&five, OBJ_FillForWrite(p), kFillPattern);

  hatchTile = NewObject(2, GROBJ_POLYLINE);
  OBJ_SetPathSegment(hatchTile, 0, PathSegment{0, {3, 1, kNoKey}, {0, 3, 0}});
  OBJ_SetPathSegment(hatchTile, 1, PathSegment{0, {kNoKey, 1, kNoKey}, {3, 3, 0}});
  OBJ_SetBounds(hatchTile, FloatBounds3D{0, 0, 3, 3, 0, 0});
  HatchingEntry he{};
  he.key = 1;
  he.objects = hatchTile;
  ASSERT_EQ(SL_DuplicateHandle(doc->tables.pens, &hatchPens), 0);
  he.pens = hatchPens;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof he, &doc->tables.hatchings, &he), 0);
  GrObjectHandle r =
      Path(GROBJ_RECTANGLE, {{34, 8}, {56, 8}, {56, 32}, {34, 32}, {34, 8}}, {1, 1, kNoKey});
  FillSpec* fill = OBJ_FillForWrite(r);
  FillKeyPair one{1, nullptr};
  SetFillSpecReference(&one, fill, kFillHatching);
  ASSERT_EQ(NewFillDefinition(fill), 0);
  Matrix3 m = kIdentityMatrix3;
  MTX_Rotate3(30 * M_PI / 180, &m);
  MTX_Scale3(1.5, 1.5, &m);
  ASSERT_TRUE(SetFillSpecMatrix(fill, &m));
  Render("fills");
}

// Lines of line style -1: the start arrow of line style 7 and the circled
// exclamation mark at the end.
TEST_F(PainterGolden, AttentionLines) {
  Path(GROBJ_POLYLINE, {{6, 8}, {30, 20}}, {1, -1, kNoKey});
  Path(GROBJ_POLYLINE, {{8, 34}, {26, 34}, {44, 26}}, {2, -1, kNoKey});
  Render("attention");
}

// A pen's width reaches the port with its fraction: a pen of 1.46 pixels
// (0.73 mm) along a slope covers about half as many pixels again as a pen
// of 1 pixel, where rounding drew them alike.
TEST_F(PainterGolden, PenWidthsKeepTheirFraction) {
  GrObjectHandle line = Path(GROBJ_POLYLINE, {{4, 4}, {56, 30}}, {1, 1, kNoKey});
  auto ink = [&](int32_t pen) {
    OBJ_SetSegStyle(line, 0, SegmentStyle{pen, 1, kNoKey});
    EXPECT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += At(x, y)[0] < 128;
    return n;
  };
  const int one = ink(1), fraction = ink(4);
  EXPECT_GT(fraction, 1.3 * one);
  EXPECT_LT(fraction, 1.65 * one);
}

}  // namespace

}  // namespace golden_test
