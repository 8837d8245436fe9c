// Tests of curve detail: how many points arcs and cubics get for their size
// on screen, and the exact ends of arcs between table steps.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/document/grbuild.h"
#include "engine/render/painters/basicpainters.h"

namespace {

GrObjectHandle Arc(float radius, float a0, float a1) {
  GrObjectHandle e = NewObject(1, GROBJ_ELLIPSE);
  GrEllipseObject* r = OBJ_Rec<GrEllipseObject>(e);
  r->draw.pointCount = 1;
  r->radius = radius;
  r->tilt = 90;
  auto* arc = static_cast<ArcSegment*>(GetObjectPoints(e));
  arc[0] = ArcSegment{0, {1, 1, kNoKey}, {}, {}, a0, a1};
  return e;
}

size_t PointsOf(GrObjectHandle obj, CurveDetail detail) {
  std::vector<OutlineRun> runs;
  bool closed = false;
  CollectOutlineRuns(obj, &runs, &closed, &detail);
  size_t n = 0;
  for (const OutlineRun& r : runs) n += r.points.size();
  return n;
}

TEST(CurveDetail, ArcStepsFollowTheRadiusOnScreen) {
  struct Case {
    float radius;
    bool full;
    int32_t step;
    size_t points;  // a full circle
  } cases[] = {{8, false, 9, 9},    {9, false, 5, 16},  {21, false, 3, 25}, {81, false, 2, 37},
               {251, false, 1, 73}, {250, false, 2, 37}, {8, true, 6, 13},   {31, true, 1, 73}};
  for (const Case& c : cases) {
    EXPECT_EQ(EllipseArcStep(c.radius, c.full), c.step) << c.radius;
    GrObjectHandle e = Arc(c.radius, 0, 360);
    EXPECT_EQ(PointsOf(e, {1.0, c.full}), c.points) << c.radius;
    DeleteObject(&e, nullptr, false);
  }
  // Exact ends between the steps: 20, 45, 90 and 110 degrees.
  GrObjectHandle e = Arc(8, 20, 110);
  std::vector<OutlineRun> runs;
  bool closed = true;
  CurveDetail coarse{1.0, false};
  CollectOutlineRuns(e, &runs, &closed, &coarse);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].points.size(), 4u);
  EXPECT_FALSE(closed);
  const double want[4] = {20, 45, 90, 110};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(std::atan2(runs[0].points[i].y, runs[0].points[i].x) * 180 / M_PI, want[i], 0.01);
  DeleteObject(&e, nullptr, false);
}

TEST(CurveDetail, CubicsTakePointsBySize) {
  FloatPoint3D p0{0, 0, 0}, c1{1, 3, 0}, c2{3, 3, 0}, p3{4, 0, 0};
  SegmentStyle st{1, 1, kNoKey};
  GrObjectHandle b = NewBezierObject(&p0, 0, &c1, &c2, &p3, &st, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PointsOf(b, {1.0, false}), 2u);    // 4 x 3 pixels
  EXPECT_EQ(PointsOf(b, {3.0, false}), 5u);    // 12 x 9
  EXPECT_EQ(PointsOf(b, {5.0, false}), 10u);   // 20 x 15
  EXPECT_EQ(PointsOf(b, {10.0, false}), 21u);  // 40 x 30
  EXPECT_EQ(PointsOf(b, {1.0, true}), 21u);
  DeleteObject(&b, nullptr, false);
  // A node whose controls sit on its ends is straight: its end only.
  GrObjectHandle s = NewBezierObject(&p0, 0, &p0, &p3, &p3, &st, 0);
  EXPECT_EQ(PointsOf(s, {10.0, true}), 2u);
  DeleteObject(&s, nullptr, false);
}

}  // namespace
