// Halos, threads and arc width bands: the runs a thread gives, and halos and
// bands drawn through both back ends, checked at probe pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/painters/tests/paintscene.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"

namespace halo_test {

namespace {

constexpr int kW = 120, kH = 80;
constexpr double kScale = 2;  // pixels per mm: world 0..60 x 0..40 mm

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

GrObjectHandle Thread(int16_t type, float radius, float length, float pitch) {
  const FloatPoint3D centre{30, 20, 0};
  GrObjectHandle o = type == GROBJ_THREAD ? NewThreadObject(nullptr, &centre, radius, 90, 0)
                                          : NewHalfThreadObject(nullptr, &centre, radius, 90, 0);
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(o, OBJ_PointCount(o)));
  tail->length = length;
  tail->pitch = pitch;
  return o;
}

int Ellipses(const std::vector<OutlineRun>& runs, int32_t pen) {
  int n = 0;
  for (const OutlineRun& r : runs) n += r.pen == pen;
  return n;
}

// A thread of radius 5 (minor diameter 10) and pitch 2: crests at 2, 4, 6
// and 8 mm along the axis with the thin pen (3), then the thick end (1) when
// the length stops short of the diameter. A length above the diameter is
// reset to the default and the whole diameter drawn.
TEST(ThreadRuns, CrestsAndEndByLength) {
  struct Case {
    float length;
    int crests;  // thin-pen arcs
    int ends;    // thick-pen arcs besides the base ellipse's own
    float storedAfter;
  } cases[] = {{-1, 4, 0, -1}, {7, 3, 1, 7}, {25, 4, 0, -1}};
  for (const Case& c : cases) {
    GrObjectHandle o = Thread(GROBJ_THREAD, 5, c.length, 2);
    int32_t basePen = OBJ_ArcAt(o, 0).style.pen;
    std::vector<OutlineRun> runs;
    bool closed = false;
    CurveDetail detail{kScale, true};
    CollectOutlineRuns(o, &runs, &closed, &detail);
    int thick = Ellipses(runs, 1) - (basePen == 1 ? 1 : 0);
    EXPECT_EQ(Ellipses(runs, 3) - (basePen == 3 ? 1 : 0), c.crests) << c.length;
    EXPECT_EQ(thick, c.ends) << c.length;
    auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(o, OBJ_PointCount(o)));
    EXPECT_EQ(tail->length, c.storedAfter) << c.length;
    // The first crest lies 2 mm along the axis (rotation 0: +y), its ends on
    // the chord of the circle at that height: asin(2/10) from 180 and 360.
    const OutlineRun* crest = nullptr;
    for (const OutlineRun& r : runs)
      if (r.pen == 3 && r.points.size() > 1 && std::fabs(r.points.front().y - 20) > 0.5) {
        crest = &r;
        break;
      }
    ASSERT_NE(crest, nullptr);
    double u = std::ceil(std::asin(0.2) * 180 / M_PI * 1000) / 1000 * M_PI / 180;
    EXPECT_NEAR(crest->points.front().x, 30 + 5 * std::cos(M_PI + u), 1e-3);
    EXPECT_NEAR(crest->points.front().y, 22 + 5 * std::sin(M_PI + u), 1e-3);
    OBJ_DisposeList(&o);
  }
}

// A pitch of 0 with no document to supply one draws the ellipse and the end
// without looping; a half thread of length 0 gives its base ellipse and two
// side lines of no length only.
TEST(ThreadRuns, NoPitchAndEmptyHalfThread) {
  GrObjectHandle o = Thread(GROBJ_THREAD, 5, 7, 0);
  std::vector<OutlineRun> runs;
  bool closed = false;
  CollectOutlineRuns(o, &runs, &closed);
  EXPECT_EQ(Ellipses(runs, 3), OBJ_ArcAt(o, 0).style.pen == 3 ? 1 : 0);
  OBJ_DisposeList(&o);

  o = Thread(GROBJ_HALFTHREAD, 5, 0, 2);
  CollectOutlineRuns(o, &runs, &closed);
  int sideLines = 0, arcs = 0;
  for (const OutlineRun& r : runs) {
    if (r.points.size() == 1) ++sideLines;
    else ++arcs;
  }
  EXPECT_EQ(sideLines, 2);
  EXPECT_EQ(arcs, OBJ_PointCount(o) > 0 ? 1 : 0);
  OBJ_DisposeList(&o);

  // A half thread of length 6: the first arc 0..110 at the far end, crests
  // every 2 mm, the thick arc at the centre and two side lines of length 6.
  o = Thread(GROBJ_HALFTHREAD, 5, 6, 2);
  CollectOutlineRuns(o, &runs, &closed);
  ASSERT_GE(runs.size(), 4u);
  EXPECT_NEAR(runs[0].points.front().x, 35, 1e-3);  // angle 0 at the far end
  EXPECT_NEAR(runs[0].points.front().y, 14, 1e-3);
  const OutlineRun& side = runs[runs.size() - 2];
  ASSERT_EQ(side.points.size(), 2u);
  EXPECT_NEAR(std::hypot(side.points[1].x - side.points[0].x, side.points[1].y - side.points[0].y),
              6, 1e-3);
  OBJ_DisposeList(&o);
}

TEST(HaloWidth, ByShadowWidthAndPreferences) {
  const ShadowPrefs prefs{0.3f, 2};
  struct Case {
    double pen, shadow, want;
  } cases[] = {{0.5, 1.2, 1.2}, {0.5, -3, 1.5}, {0.5, 0, 1.0}, {0.1, 0, 0.3}, {0.05, -2, 0.3}};
  for (const Case& c : cases)
    EXPECT_NEAR(ComputeLineWidth(&prefs, c.pen, c.shadow), c.want, 1e-6) << c.pen << " " << c.shadow;
  EXPECT_EQ(ComputeLineWidth(nullptr, 1, 0), 0);
}

class HaloPainter : public ::testing::Test, public PaintScene {
 public:

  void SetUp() override {
    PenEntry pens[2]{};
    pens[0] = PenEntry{1, {}, 0.5f, Rgb(0, 0, 0), 1, kNoKey, 0, {}};
    pens[1] = PenEntry{2, {}, 3.0f, Rgb(0, 0, 1), 1, kNoKey, 0, {}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    ShadowEntry shadows[2]{};
    shadows[0] = ShadowEntry{7, {}, 4, Rgb(1, 0, 0), 1, 1};
    shadows[1] = ShadowEntry{8, {}, 4, Rgb(1, 0, 0), 3, 3};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof shadows, &doc->tables.shadows, shadows), 0);
    LineStyleEntry styles[2]{};
    styles[0].key = 1;
    styles[1].key = 7;  // the start head of attention lines: arrow code 2
    styles[1].startEnd = 2;
    styles[1].endEnd = 1;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles), 0);
    doc->prefs.shadow = ShadowPrefs{0.1f, 2};
    OpenScene(kW, kH, kScale);
  }
  void TearDown() override {
    CloseScene();
    SL_DisposeHandle(doc->tables.pens);
    SL_DisposeHandle(doc->tables.shadows);
    SL_DisposeHandle(doc->tables.lineStyles);
    DrawModeFlags &= ~kDrawFineOutput;
  }
  void Line(float x0, float y0, float x1, float y1, int32_t pen, int32_t shadow,
            int32_t lineStyle = 1) {
    GrObjectHandle o = NewObject(1, GROBJ_POLYLINE);
    OBJ_SetPathStart(o, {x0, y0, 0});
    OBJ_SetPathSegment(o, 0, PathSegment{0, {pen, lineStyle, shadow}, {x1, y1, 0}});
    OBJ_SetBounds(o, FloatBounds3D{std::min(y0, y1), std::min(x0, x1), std::max(y0, y1),
                                          std::max(x0, x1), 0, 0});
    AddChildren(layer, o, false);
  }
  bool Red(int x, int y) {
    auto p = At(x, y);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  }
  bool Black(int x, int y) {
    auto p = At(x, y);
    return p[0] < 60 && p[1] < 60 && p[2] < 60;
  }
};

// Two horizontal lines of pen 0.5 mm with a 4 mm red halo (8 pixels): the
// upper one (device y 20) reaches its ends (class 1), the lower one (device
// y 60) stops (4 + 0.5) / 2 mm short at each end (class 3). The line itself
// is drawn on top; the halo shows above and below it.
TEST_F(HaloPainter, HaloUnderTheLineShortenedByItsEndClass) {
  Line(10, 30, 50, 30, 1, 7);
  Line(10, 10, 50, 10, 1, 8);
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0) << gl;
    const char* where = gl ? "OpenGL" : "device context";
    EXPECT_TRUE(Black(60, 20)) << where;
    EXPECT_TRUE(Red(60, 17)) << where;
    EXPECT_TRUE(Red(60, 23)) << where;
    EXPECT_FALSE(Red(60, 26)) << where;  // 8 pixels wide, not more
    EXPECT_TRUE(Red(22, 17)) << where;   // class 1: up to the end at x 20
    EXPECT_TRUE(Red(60, 57)) << where;
    EXPECT_FALSE(Red(22, 57)) << where;  // class 3: stops 4.5 pixels in
    EXPECT_FALSE(Red(97, 57)) << where;
    EXPECT_TRUE(Red(27, 57)) << where;
  }
}

// Without full display no halo is drawn; the line itself still is.
TEST_F(HaloPainter, DraftDisplayDrawsNoHalo) {
  Line(10, 30, 50, 30, 1, 7);
  doc->prefs.window.hotspotDisplay = 0;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_TRUE(Black(60, 20));
  EXPECT_FALSE(Red(60, 17));
  EXPECT_FALSE(Red(60, 23));
}

// A line of line style -1 from world (5, 20) to (45, 20), device (10, 40) to
// (90, 40): one pixel wide, the arrow of style 7 at its start (20 pixels
// long), the attention mark's circle of 5 mm (10 pixels) about its end, and
// the line stopping at the circle.
TEST_F(HaloPainter, AttentionLineWithHeadAndMark) {
  Line(5, 20, 45, 20, 2, kNoKey, -1);
  auto darkNear = [&](int x, int y) {  // within a pixel
    for (int i = -1; i <= 1; ++i)
      for (int k = -1; k <= 1; ++k) {
        auto c = At(x + i, y + k);
        if (c[0] < 100 && c[1] < 100) return true;
      }
    return false;
  };
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    const char* where = gl ? "OpenGL" : "device context";
    EXPECT_TRUE(darkNear(60, 40)) << where;   // the line
    EXPECT_FALSE(darkNear(60, 43)) << where;  // one pixel, not the pen's 6
    EXPECT_TRUE(darkNear(90, 30)) << where;   // the circle's top
    EXPECT_TRUE(darkNear(99, 40)) << where;   // its right
    EXPECT_FALSE(darkNear(84, 40)) << where;  // the line stops at the circle (x 80)
    EXPECT_TRUE(darkNear(16, 38)) << where;   // the arrowhead, wider than the line
    EXPECT_FALSE(darkNear(16, 34)) << where;
    // Inside the circle: the "!" on the end, its bar about the end's height
    // and its dot below, and nothing beside them.
    EXPECT_TRUE(darkNear(89, 39)) << where;
    EXPECT_TRUE(darkNear(89, 44)) << where;
    EXPECT_FALSE(darkNear(85, 40)) << where;
    EXPECT_FALSE(darkNear(93, 40)) << where;
  }
}

// A circle of radius 12 mm: its upper half drawn with the 0.5 mm pen, its
// lower half with the 3 mm pen. At full quality bands over the thin half
// ease the width near both joins (angles 0 and 180); without it the thin
// half stays thin there.
TEST_F(HaloPainter, ArcWidthBandsAtFullQuality) {
  const FloatPoint3D centre{30, 20, 0};
  GrObjectHandle o = NewEllipseObject(nullptr, &centre, 1, kNoKey, 12, 90, 0, 0, 360);
  ASSERT_NE(o, nullptr);
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) {
    SegmentStyle style = OBJ_SegStyle(o, i);
    style.pen = OBJ_ArcAnglesAt(o, i).startAngle < 180 ? 1 : 2;
    ASSERT_EQ(OBJ_SetSegStyle(o, i, style), 0);
  }
  MergeJoinableEllipseSegments(o);
  ASSERT_EQ(OBJ_PointCount(o), 2);
  AddChildren(layer, o, false);
  // The thin half, 10 degrees before the join at angle 180, 0.9 mm outside the
  // radius: inside a band of about 2.5 mm, outside a 0.5 mm line.
  double a = 170 * M_PI / 180, r = 12 + 0.9;
  int x = int(std::lround((30 + r * std::cos(a)) * kScale));
  int y = int(std::lround(kH - (20 + r * std::sin(a)) * kScale));
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    DrawModeFlags &= ~kDrawFineOutput;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_FALSE(Black(x, y)) << gl;
    DrawModeFlags |= kDrawFineOutput;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    EXPECT_TRUE(Black(x, y)) << gl << " at " << x << "," << y;
  }
}

}  // namespace

}  // namespace halo_test
