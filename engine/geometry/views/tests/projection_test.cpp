// Tests of objects projected into a view: paths point by point, ellipses
// refitted to the projected ellipse (checked against the projected points of
// the original), edge-on ellipses turned into lines, and the 2-D reduction
// of a projected matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/geometry/views/viewprojection.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/geometry/matrix.h"

namespace {

struct CurrentMatrix {
  Matrix4 saved;
  explicit CurrentMatrix(const Matrix4& m) {
    MTX_GetCurrent4(&saved);
    MTX_SetCurrent4(&m);
  }
  ~CurrentMatrix() { MTX_SetCurrent4(&saved); }
};

GrObjectHandle Ellipse(double start, double end) {
  GrObjectHandle e = NewObject(1, GROBJ_ELLIPSE);
  GrEllipseObject* r = OBJ_Rec<GrEllipseObject>(e);
  r->centre = {5, 3, 0};
  r->radius = 10;
  r->tilt = 90;
  r->rotation = 0;
  OBJ_SetArc(e, 0, ArcSegment{0, {2, 1, kNoKey}, {}, {}, float(start), float(end)});
  RecomputeEllipseGeometry(e);
  return e;
}

TEST(ViewProjection, CirclesBecomeTheEllipsesTheyProjectTo) {
  ViewEntry iso{};
  InitProjectionView(&iso, 1, u"Isometric", 30, 30, false);
  CurrentMatrix current(iso.projection);
  for (auto [a0, a1] : {std::pair{0.0, 360.0}, std::pair{20.0, 110.0}}) {
    GrObjectHandle e = Ellipse(a0, a1);
    ASSERT_EQ(PrepareObjectForProjection(e), 0);
    GrObjectHandle lines = nullptr;
    ASSERT_EQ(ProjectObjectInView(&lines, e, nullptr), 0);
    EXPECT_EQ(lines, nullptr);
    const GrEllipseObject* r = OBJ_Rec<GrEllipseObject>(e);
    // Every projected point of the original circle lies on the new ellipse.
    const double kRad = M_PI / 180;
    double c = std::cos(-r->rotation * kRad), s = std::sin(-r->rotation * kRad);
    double minor = r->radius * std::sin(r->tilt * kRad);
    for (double a = 0; a < 360; a += 15) {
      FloatPoint3D p{float(5 + 10 * std::cos(a * kRad)), float(3 + 10 * std::sin(a * kRad)), 0};
      FloatPoint q;
      MTX_ProjectPoint2(&p, &q);
      double ux = q.x - r->centre.x, uy = q.y - r->centre.y;
      double lx = ux * c - uy * s, ly = ux * s + uy * c;
      EXPECT_NEAR(std::hypot(lx / r->radius, ly / minor), 1, 2e-3) << a;
    }
    // The arc keeps its ends: the new segments run from the projected start
    // to the projected end.
    int32_t n = OBJ_PointCount(e);
    ASSERT_GE(n, 1);
    std::vector<ArcSegment> arc(static_cast<size_t>(n));
    OBJ_CopyArcs(e, 0, n, arc.data());
    double sweep = 0;
    for (int32_t i = 0; i < n; ++i) sweep += arc[i].endAngle - arc[i].startAngle;
    if (a1 - a0 >= 360) {
      EXPECT_NEAR(sweep, 360, 0.01);
    } else {
      FloatPoint3D p0{float(5 + 10 * std::cos(a0 * kRad)), float(3 + 10 * std::sin(a0 * kRad)), 0};
      FloatPoint3D p1{float(5 + 10 * std::cos(a1 * kRad)), float(3 + 10 * std::sin(a1 * kRad)), 0};
      FloatPoint q0, q1;
      MTX_ProjectPoint2(&p0, &q0);
      MTX_ProjectPoint2(&p1, &q1);
      // An arc that runs through 0 degrees of the new ellipse is cut there,
      // so look for both ends among the segments' ends.
      auto found = [&](FloatPoint q) {
        for (int32_t i = 0; i < n; ++i)
          for (const FloatPoint3D& p : {arc[i].start, arc[i].end})
            if (std::hypot(p.x - q.x, p.y - q.y) < 0.01) return true;
        return false;
      };
      EXPECT_TRUE(found(q0));
      EXPECT_TRUE(found(q1));
      EXPECT_NEAR(sweep, a1 - a0, 0.01);  // the isometric view keeps no angle, only the arc
    }
    DeleteObject(&e, nullptr, false);
  }
}

TEST(ViewProjection, EdgeOnEllipsesBecomeLinesAndPathsMovePointwise) {
  Matrix4 flat;
  MTX_Identity4(&flat);
  flat.m[5] = 0;  // y vanishes: the circle is seen edge-on
  CurrentMatrix current(flat);
  GrObjectHandle e = Ellipse(0, 360);
  ASSERT_EQ(PrepareObjectForProjection(e), 0);
  GrObjectHandle lines = nullptr;
  ASSERT_EQ(ProjectObjectInView(&lines, e, nullptr), 0);
  ASSERT_NE(lines, nullptr);
  EXPECT_FALSE(OBJ_IsLive(e));
  const FloatPoint3D lStart = OBJ_PathStart(lines);
  EXPECT_NEAR(std::min(lStart.x, OBJ_PathEnd(lines, 0).x), -5, 1e-4);
  EXPECT_NEAR(std::max(lStart.x, OBJ_PathEnd(lines, 0).x), 15, 1e-4);
  EXPECT_EQ(OBJ_SegStyle(lines, 0).pen, 2);
  OBJ_DisposeList(&lines);
  DeleteObject(&e, nullptr, false);

  Matrix4 shift;
  MTX_Identity4(&shift);
  MTX_Scale4(2, 3, 1, &shift);
  CurrentMatrix scaled(shift);
  FloatPoint3D a{1, 1, 0}, b{4, 5, 0};
  SegmentStyle st{1, 1, kNoKey};
  GrObjectHandle line = NewLineObject(&a, &b, &st);
  ASSERT_EQ(ProjectObjectInView(&lines, line, nullptr), 0);
  EXPECT_EQ(OBJ_PathStart(line).y, 3);
  EXPECT_EQ(OBJ_PathEnd(line, 0).x, 8);
  EXPECT_EQ(OBJ_Bounds(line).maxY, 15);
  DeleteObject(&line, nullptr, false);

  // A path that had depths lies at z = 0 once projected: it keeps no block
  // of zeros for them.
  FloatPoint3D c{1, 1, 2}, d{4, 5, -1};
  GrObjectHandle deep = NewLineObject(&c, &d, &st);
  ASSERT_TRUE(OBJ_Extras(deep) && OBJ_Extras(deep)->segments);
  ASSERT_EQ(ProjectObjectInView(&lines, deep, nullptr), 0);
  EXPECT_EQ(OBJ_PathStart(deep).z, 0);
  EXPECT_EQ(OBJ_PathEnd(deep, 0).z, 0);
  EXPECT_FALSE(OBJ_Extras(deep) && OBJ_Extras(deep)->segments);
  DeleteObject(&deep, nullptr, false);
}

TEST(ViewProjection, MatrixReduction) {
  Matrix3 m;
  FloatPoint x{2, 1}, y{-1, 3};
  ASSERT_TRUE(ReduceToMatrix3(&x, &y, &m));
  FloatPoint ux{1, 0}, uy{0, 1}, rx, ry;
  MTX_TransformPoint3(&m, &ux, &rx);
  MTX_TransformPoint3(&m, &uy, &ry);
  EXPECT_NEAR(rx.x, 2, 1e-5);
  EXPECT_NEAR(rx.y, 1, 1e-5);
  EXPECT_NEAR(ry.x, -1, 1e-5);
  EXPECT_NEAR(ry.y, 3, 1e-5);
  FloatPoint p{2, 4};
  EXPECT_FALSE(ReduceToMatrix3(&x, &x, &m));  // parallel axes
  MTX_TransformPoint3(&m, &p, &rx);
  EXPECT_EQ(rx.x, 2);
}

}  // namespace
