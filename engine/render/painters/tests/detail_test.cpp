// Tests of curve detail: how many points arcs and cubics get for their size
// on screen, and the exact ends of arcs between table steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/render/painters/basicpainters.h"

namespace {

GrObjectHandle Arc(float radius, float a0, float a1) {
  GrObjectHandle e = NewObject(1, GROBJ_ELLIPSE);
  GrEllipseObject* r = OBJ_Rec<GrEllipseObject>(e);
  r->radius = radius;
  r->tilt = 90;
  OBJ_SetArc(e, 0, ArcSegment{0, {1, 1, kNoKey}, {}, {}, a0, a1});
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

// The largest distance of the outline's lines from the curve, in pixels
// at the detail's scale: for an arc of the circle of radius r about the
// origin, r less the distance of each line's middle from the centre.
double ArcError(GrObjectHandle e, float radius, CurveDetail detail) {
  std::vector<OutlineRun> runs;
  bool closed = false;
  CollectOutlineRuns(e, &runs, &closed, &detail);
  double worst = 0;
  for (const OutlineRun& r : runs)
    for (size_t k = 1; k < r.points.size(); ++k) {
      const double mx = (r.points[k - 1].x + r.points[k].x) / 2.0,
                   my = (r.points[k - 1].y + r.points[k].y) / 2.0;
      worst = std::max(worst, (radius - std::hypot(mx, my)) * detail.deviceScale);
    }
  return worst;
}

// Arcs become lines that stay within an eighth of a pixel of the circle on
// screen (a twentieth at full quality), with the 5-degree table's 73 points
// as the finest: a circle of 10 pixels is no octagon. Arcs of any radius
// stay within their tolerance up to the table's finest step.
TEST(CurveDetail, ArcsStayWithinTheToleranceOnScreen) {
  for (bool full : {false, true}) {
    size_t previous = 0;
    for (float radius : {0.1f, 1.0f, 5.0f, 8.0f, 20.0f, 100.0f, 300.0f, 2000.0f}) {
      SCOPED_TRACE(std::to_string(radius) + (full ? " full" : ""));
      GrObjectHandle e = Arc(radius, 0, 360);
      const size_t points = PointsOf(e, {1.0, full});
      EXPECT_GE(points, previous);
      previous = points;
      const double tolerance = full ? 0.05 : 0.125;
      // The table's values are kept to 4 decimals: the circles it serves
      // stray by that much more. Larger circles take finer steps of their
      // own (a circle of 2,000 pixels is no polygon of 72 sides).
      const double table = radius * 2e-4;
      EXPECT_LE(ArcError(e, radius, {1.0, full}), tolerance + table);
      DeleteObject(&e, nullptr, false);
    }
    GrObjectHandle large = Arc(2000, 0, 360);
    EXPECT_GT(PointsOf(large, {1.0, false}), 200u);
    DeleteObject(&large, nullptr, false);
  }
  GrObjectHandle ten = Arc(5, 0, 360);
  EXPECT_GT(PointsOf(ten, {1.0, false}), 9u) << "a circle of 10 pixels is no octagon";
  DeleteObject(&ten, nullptr, false);
  // Exact ends between the steps: 20, 45, 90 and 110 degrees (45-degree
  // steps for a radius of 1.6 pixels).
  GrObjectHandle e = Arc(1.6f, 20, 110);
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

// Cubics take as many points as keep their lines within the tolerance on
// screen: more as they grow, split in halves beyond the points one sampling
// holds, and the lines never stray further from the curve than allowed.
TEST(CurveDetail, CubicsStayWithinTheToleranceOnScreen) {
  FloatPoint3D p0{0, 0, 0}, c1{1, 3, 0}, c2{3, 3, 0}, p3{4, 0, 0};
  SegmentStyle st{1, 1, kNoKey};
  GrObjectHandle b = NewBezierObject(&p0, 0, &c1, &c2, &p3, &st, 0);
  ASSERT_NE(b, nullptr);
  size_t previous = 0;
  for (double scale : {0.1, 1.0, 3.0, 10.0, 100.0, 1000.0}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::to_string(scale) + (full ? " full" : ""));
      const CurveDetail detail{scale, full};
      std::vector<OutlineRun> runs;
      bool closed = false;
      CollectOutlineRuns(b, &runs, &closed, &detail);
      ASSERT_EQ(runs.size(), 1u);
      const std::vector<FloatPoint>& pts = runs[0].points;
      if (!full) {
        EXPECT_GE(pts.size(), previous);
        previous = pts.size();
      }
      // Every curve point lies within the tolerance of the polyline.
      double worst = 0;
      for (int k = 0; k <= 1000; ++k) {
        const double t = k / 1000.0, u = 1 - t;
        const double x = 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x;
        const double y = 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y;
        double best = 1e30;
        for (size_t i = 1; i < pts.size(); ++i) {
          const double ax = pts[i - 1].x, ay = pts[i - 1].y, dx = pts[i].x - ax, dy = pts[i].y - ay;
          const double len2 = dx * dx + dy * dy;
          const double f = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0;
          best = std::min(best, std::hypot(x - ax - f * dx, y - ay - f * dy));
        }
        worst = std::max(worst, best * scale);
      }
      EXPECT_LE(worst, full ? 0.05 : 0.125);
    }
  }
  EXPECT_GT(previous, 21u) << "a large cubic is split";
  DeleteObject(&b, nullptr, false);
  // A node whose controls sit on its ends is straight: its end only.
  GrObjectHandle s = NewBezierObject(&p0, 0, &p0, &p3, &p3, &st, 0);
  EXPECT_EQ(PointsOf(s, {10.0, true}), 2u);
  DeleteObject(&s, nullptr, false);
}

}  // namespace
