// Hit tests on a small fixture set: where a point hits, what it reports and
// where the point moves; the tree walk's order and its callout and
// sub-object rules; filled interiors on device pixels; the model hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

using testpaths::Path;

GrObjectHandle Arc(float cx, float cy, float r, float tilt, float rot, float a0, float a1) {
  FloatPoint3D c{cx, cy, 0};
  GrObjectHandle h = NewEllipseObject(nullptr, &c, 1, kNoKey, r, tilt, rot, a0, a1);
  RecomputeObjectBounds(h);
  return h;
}

struct HitFixture : ::testing::Test {
  void SetUp() override {
    HIT_SetTolerance(0.5);
    HIT_SetFillMode(false);
    MAP_SetWorldToDevice(-50, 50, 10);
  }
  void TearDown() override {
    for (GrObjectHandle& h : owned) OBJ_DisposeList(&h);
  }
  GrObjectHandle Keep(GrObjectHandle h) {
    owned.push_back(h);
    return h;
  }
  std::vector<GrObjectHandle> owned;
};

struct Probe {
  float x, y;
  bool hit;
  int32_t segment;
  double t;        // kHitNoPosition, or the expected parameter
  float mx, my;    // where the point ends up
};

void Check(GrObjectHandle obj, const std::vector<Probe>& probes, int32_t flags, const char* what,
           double tolT = 1e-4, double tolP = 1e-3) {
  for (const Probe& p : probes) {
    FloatPoint q{p.x, p.y};
    int32_t seg = -5;
    double t = 7;
    bool hit = GetObjectHitDistance(0, &q, obj, &seg, &t, flags);
    std::string at = std::string(what) + " at " + std::to_string(p.x) + "," + std::to_string(p.y);
    EXPECT_EQ(hit, p.hit) << at;
    EXPECT_EQ(seg, p.segment) << at;
    EXPECT_NEAR(t, p.t, tolT) << at;
    EXPECT_NEAR(q.x, p.mx, tolP) << at;
    EXPECT_NEAR(q.y, p.my, tolP) << at;
  }
}

constexpr double N = kHitNoPosition;

TEST_F(HitFixture, PolylinesReportSegmentParameterAndProjection) {
  GrObjectHandle l = Keep(Path({0, 0, 10, 0, 10, 10}));
  Check(l,
        {{0.2f, 0.3f, true, 0, 0, 0, 0},            // on the start point
         {10, 0, true, 0, 1, 10, 0},                // the shared vertex is segment 0 at 1
         {4, 0.4f, true, 0, 0.4, 4, 0},             // projected onto the segment
         {10.3f, 6, true, 1, 0.6, 10, 6},
         {4, 0.6f, false, 0, N, 4, 0.6f},           // just outside the tolerance
         {12, 0, false, 0, N, 12, 0}},
        0, "polyline");
  // A horizontal line has a degenerate box and is still hit near its y.
  GrObjectHandle h = Keep(Path({0, 5, 10, 5}));
  Check(h, {{6, 5.45f, true, 0, 0.6, 6, 5}, {6, 5.55f, false, 0, N, 6, 5.55f}}, 0, "horizontal");
  // At 45 degrees the band is the smaller axis offset, narrower than the
  // perpendicular distance: 0.4 off the line is 0.57 along each axis.
  GrObjectHandle d = Keep(Path({0, 0, 10, 10}));
  Check(d, {{5 - 0.2828f, 5 + 0.2828f, false, 0, N, 5 - 0.2828f, 5 + 0.2828f},
            {5 - 0.17f, 5 + 0.17f, true, 0, 0.5, 5, 5}},
        0, "diagonal");
}

TEST_F(HitFixture, EllipsesHitOnTheirArcsOnly) {
  GrObjectHandle full = Keep(Arc(0, 0, 10, 90, 0, 0, 360));
  GrObjectHandle quarter = Keep(Arc(0, 0, 10, 90, 0, 0, 90));
  GrObjectHandle flat = Keep(Arc(20, 0, 10, 30, 90, 0, 360));  // x radius 5, y radius 10 after rotation
  Check(full, {{10.2f, 0, true, 0, 0, 10, 0},   // angle 0 reports 0, not 1
               {0, -9.7f, true, 4, 0.75, 0, -10},  // new ellipses are split at 45, 135, ...
               {0, 0, false, 0, N, 0, 0}},
        0, "circle");
  Check(quarter, {{-10, 0, false, 0, N, -10, 0}, {7.07f, 7.07f, true, 0, 0.125, 7.0711f, 7.0711f}},
        0, "quarter");
  Check(flat, {{20, 10.3f, true, 0, 0, 20, 10}, {15.2f, 0, true, 1, 0.25, 15, 0}}, 0, "rotated");
  // With the snap flag the centre is a target, and the point moves onto it.
  Check(full, {{0.3f, -0.2f, true, 0, N, 0, 0}}, kHitSnap, "centre");
}

TEST_F(HitFixture, HalfThreadBandBetweenItsEllipses) {
  FloatPoint3D c{0, 0, 0};
  GrObjectHandle h = Keep(NewHalfThreadObject(nullptr, &c, 10, 20, 0));
  ASSERT_TRUE(h);
  auto* tail = static_cast<GrHalfThreadTail*>(OBJ_PointTail(h));
  tail->length = 8;  // the second ellipse 8 below the first
  RecomputeObjectBounds(h);
  // Minor radius 3.42: the axis point at y = -4 lies half way between the
  // two ellipses, outside both.
  Check(h, {{0, -4, true, 0, N, 0, -4},
            {10.7f, -4, false, 0, N, 10.7f, -4},
            {0, 3.42f, true, 1, 0.25, 0, 3.4202f}},
        0, "half thread");
}

// A thread is also hit anywhere inside (without a position); a raster
// within its frame placed at its position, grown by the tolerance.
TEST_F(HitFixture, ThreadInteriorsAndRasterFrames) {
  FloatPoint3D c{0, 0, 0};
  GrObjectHandle th = Keep(NewThreadObject(nullptr, &c, 10, 90, 0));
  ASSERT_TRUE(th);
  RecomputeObjectBounds(th);
  Check(th, {{3, 2, true, 0, N, 3, 2}, {10.3f, 0, true, 0, 0, 10, 0}, {11, 0, false, 0, N, 11, 0}},
        0, "thread");
  FloatPoint3D at{20, 30, 0};
  FloatBounds box{-4, -6, 4, 6};  // 12 x 8, placed with its corner at (20, 30)
  GrObjectHandle img = Keep(NewRasterObject(&at, &box, 4, 4, 50, 72, 72));
  ASSERT_TRUE(img);
  RecomputeObjectBounds(img);
  Check(img, {{25, 35, true, 0, N, 25, 35}, {32.4f, 38.4f, true, 0, N, 32.4f, 38.4f},
              {33, 35, false, 0, N, 33, 35}, {19, 35, false, 0, N, 19, 35}},
        0, "raster");
}

TEST_F(HitFixture, BezierSegmentsAndControlPoints) {
  FloatPoint3D s{0, 0, 0}, c1{0, 10, 0}, c2{10, 10, 0}, e{10, 0, 0};
  GrObjectHandle b = Keep(NewBezierObject(&s, 0, &c1, &c2, &e, nullptr, 0));
  ASSERT_TRUE(b);
  RecomputeObjectBounds(b);
  // B(0.5) = (5, 7.5). The point above the crest projects beyond the ends
  // of both chords that meet there, and is caught by their shared sample.
  Check(b, {{5, 7.7f, true, 0, 0.5, 5, 7.5f}, {5, 5, false, 0, N, 5, 5}}, 0, "bezier");
  // The first chord that takes the point wins, so the parameter is that of
  // a nearby point of the curve, onto which the point moves.
  Check(b, {{1.5625f, 5.5f, true, 0, 0.25, 1.5625f, 5.625f}, {10.2f, 0.1f, true, 0, 1, 10, 0}}, 0,
        "bezier, first chord", 0.01, 0.1);
  Check(b, {{0.1f, 9.9f, true, 0, N, 0.1f, 9.9f}}, kHitSnap, "control point");
  Check(b, {{0.1f, 9.9f, false, 0, N, 0.1f, 9.9f}}, 0, "control point without snap");
}

TEST_F(HitFixture, FilledInteriorOnlyInFillMode) {
  FloatPoint3D corners[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  GrObjectHandle r = Keep(NewRectangleObject(corners, 1, kNoKey));
  ASSERT_TRUE(r);
  FillSpec f{};
  f.kind = kFillSolid;
  f.color.reference = 1;
  f.color.tint = 1;
  SetObjectFillSpec(r, &f);
  RecomputeObjectBounds(r);
  Check(r, {{5, 5, false, 0, N, 5, 5}, {5, 0.2f, true, 0, 0.5, 5, 0}}, 0, "outline only");
  HIT_SetFillMode(true);
  Check(r, {{5, 5, true, 0, N, 5, 5}, {15, 5, false, 0, N, 15, 5}}, 0, "fill mode");
  // Snapping asks through the hook, which looks at the outline only and
  // gives the mode back as it found it.
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  FloatPoint p{5, 5};
  int32_t seg;
  double t;
  EXPECT_FALSE(OBJ_GetHooks()->hitDistance(r, &p, &seg, &t));
  EXPECT_TRUE(HIT_FillMode());
  p = {9.8f, 4};
  EXPECT_TRUE(OBJ_GetHooks()->hitDistance(r, &p, &seg, &t));
  EXPECT_EQ(seg, 1);
  EXPECT_NEAR(p.x, 10, 1e-5);
  FloatPoint g{7.4f, -2.6f};
  OBJ_GetHooks()->snapToGrid(5, &g, nullptr);
  EXPECT_EQ(g.x, 5);
  EXPECT_EQ(g.y, -5);
  g = {7.4f, 1};
  OBJ_GetHooks()->snapToGrid(0, &g, nullptr);  // no grid size: unchanged
  EXPECT_EQ(g.x, 7.4f);
}

// A shape filled by the nonzero rule is hit wherever it is filled: inside
// a pentagram's self-overlap (its centre) and inside an inner contour that
// runs the same way as its outer one (two nested squares joined there and
// back, as a path of two subpaths is kept). The same shapes without the
// flag keep their even-odd holes.
TEST_F(HitFixture, NonzeroShapesAreHitInsideTheirOverlaps) {
  const std::vector<float> star = {25, 2.5f, 39.5f, 47.5f, 1, 17.5f, 49, 17.5f, 10.5f, 47.5f, 25, 2.5f};
  const std::vector<float> squares = {-40, -40, -10, -40, -10, -10, -40, -10, -40, -40, -35, -35, -15, -35,
                                      -15, -15, -35, -15, -35, -35, -40, -40};
  struct Case {
    const char* what;
    const std::vector<float>* points;
    bool nonzero;
    float x, y;
    bool hit;
  } cases[] = {
      {"pentagram centre, nonzero", &star, true, 25, 25, true},
      {"pentagram centre, even-odd", &star, false, 25, 25, false},
      {"pentagram point, nonzero", &star, true, 25, 8, true},
      {"pentagram point, even-odd", &star, false, 25, 8, true},
      {"outside the pentagram", &star, true, 5, 40, false},
      {"inner square, nonzero", &squares, true, -25, -25, true},
      {"inner square, even-odd", &squares, false, -25, -25, false},
      {"between the squares, nonzero", &squares, true, -38, -25, true},
      {"outside the squares", &squares, true, -5, -25, false},
  };
  HIT_SetFillMode(true);
  for (const Case& c : cases) {
    GrObjectHandle shape = Keep(Path(*c.points, GROBJ_POLYGON));
    FillSpec f{};
    f.kind = kFillSolid;
    f.color.reference = 1;
    f.color.tint = 1;
    SetObjectFillSpec(shape, &f);
    if (c.nonzero) OBJ_Draw(shape)->lineEnds[kLineOverprint] |= kFillNonZero;
    RecomputeObjectBounds(shape);
    Check(shape, {{c.x, c.y, c.hit, 0, N, c.x, c.y}}, 0, c.what);
  }
}

TEST_F(HitFixture, TreeWalkOrderCalloutsAndSubObjects) {
  GrObjectHandle layer = Keep(NewGroupObject());
  // Front: a group holding a line 0.4 from the point; behind it a line
  // right on the point. The front group wins: first hit, no ranking.
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle nearLine = Path({0, 0.4f, 10, 0.4f});
  AddChildren(group, nearLine, false);
  GrObjectHandle exact = Path({0, 0, 10, 0});
  AddChildren(layer, exact, false);
  AddChildren(layer, group, true);
  FloatPoint p{5, 0};
  int32_t seg;
  double t;
  EXPECT_EQ(FindObjectAtPoint(layer, &p, &seg, &t, 0), nearLine);
  p = {5, 0};
  EXPECT_EQ(FindObjectAtPoint(layer, &p, &seg, &t, GROBJ_RECTANGLE), nullptr);  // type filter
  EXPECT_EQ(seg, 0);
  EXPECT_EQ(t, kHitNoPosition);
  // A deleted object is passed over.
  OBJ_Header(nearLine)->state = kObjDeleted;
  p = {5, 0};
  EXPECT_EQ(FindObjectAtPoint(layer, &p, &seg, &t, 0), exact);
  OBJ_Header(nearLine)->state = kObjLive;
  // A group whose children are sub-objects is neither entered nor hit.
  OBJ_Header(group)->subObjects = 1;
  p = {5, 0.4f};
  EXPECT_EQ(FindObjectAtPoint(layer, &p, &seg, &t, 0), exact);
  OBJ_Header(group)->subObjects = 0;
  // A callout is found whole, never its leader.
  GrObjectHandle callout = NewCalloutObject(0);
  ASSERT_TRUE(callout);
  GrObjectHandle leader = Path({0, 20, 10, 20});
  AddChildren(callout, leader, false);
  AddChildren(layer, callout, true);
  p = {3, 20.1f};
  EXPECT_EQ(FindObjectAtPoint(layer, &p, &seg, &t, 0), callout);
}

}  // namespace
