// Parameter-space curves: a PS curve's image on its surface must trace the
// 3D curve it stands for within the tolerance, through every path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

namespace dglpscurve_test {

constexpr double kPi = std::numbers::pi;
constexpr double kTol = 1e-4;

struct Tolerance {
  Tolerance() { dglSetTolerance(kTol * 1000); }
  ~Tolerance() { dglTessSettingsReset(); }
};

const double kO[3] = {1, -1, 2}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// The largest distance of the PS curve's image on the surface from the 3D
// curve, over 200 points of the PS curve.
double ImageDistance(const dglSurface* s, const dglCurve* ps, const dglCurve* curve) {
  double worst = 0;
  for (int i = 0; i <= 200; ++i) {
    const double t = ps->rangeStart + (ps->rangeEnd - ps->rangeStart) * i / 200;
    double p[3], img[3], foot, q[3];
    EXPECT_EQ(dglCurveGetPoint(ps, t, p), 0);
    const double uv[2] = {p[0], p[1]};
    EXPECT_EQ(dglSurfaceGetPoint(s, uv, img), 0);
    dglCurveFindPoint(curve, nullptr, img, &foot, q);
    worst = std::max(worst, std::hypot(img[0] - q[0], img[1] - q[1], img[2] - q[2]));
  }
  return worst;
}

// A 3D curve on the surface: the image of a PS line through it.
dglCurve* OnSurface(dglSurface* s, double u0, double v0, double u1, double v1) {
  const double a[3] = {u0, v0, 0}, d[3] = {u1 - u0, v1 - v0, 0};
  dglCurve* line = dglCurveCreateLine(a, d);
  dglCurve* c = dglPSCurveTo3D(s, line);
  dglCurveFree(line);
  return c;
}

TEST(DglPsCurve, GeneralPathOnCurvedSurfaces) {
  Tolerance tol;
  dglSurface* surfaces[] = {
      dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3),
      dglSurfaceCreateSphere(kO, kX, nullptr, kZ, 1.5),
      dglSurfaceCreateTorus(kO, kX, kY, kZ, 3, kX, kZ, kY, 1),
  };
  for (dglSurface* s : surfaces) {
    SCOPED_TRACE(int(s->type));
    // A slanted line in parameter space: no fast path, a fitted 3D curve.
    dglCurve* c3 = OnSurface(s, 0.5, 0.2 * s->rangeV[1] + 0.8 * s->rangeV[0], 2.5,
                             0.7 * s->rangeV[1] + 0.3 * s->rangeV[0]);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->type, DGL_CURVE_NURB);
    dglCurve* ps = dglCurveToPSCurve(s, c3);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->type, DGL_CURVE_NURB);
    EXPECT_LT(ImageDistance(s, ps, c3), 10 * kTol);
    // The same curve on the surface's NURBS form.
    dglSurface* n = dglSurfaceNurbForm(s);
    ASSERT_NE(n, nullptr);
    dglCurve* moved = dglPSCurveToSurface(s, ps, n);
    ASSERT_NE(moved, nullptr);
    EXPECT_LT(ImageDistance(n, moved, c3), 10 * kTol);
    dglCurveFree(moved);
    dglSurfaceFree(n);
    dglCurveFree(ps);
    dglCurveFree(c3);
    dglSurfaceFree(s);
  }
}

// Without a tolerance every point lies on its curve, however large the
// model (the unset tolerance's square once held distances past 1.8e19 out):
// a fit of very large geometry is taken at once instead of doubling its
// samples round after round and giving nothing; the bytes it asks for stay
// those of a few small fits.
TEST(DglPsCurve, FitsOfVeryLargeGeometryEndAtOnce) {
  static size_t requested;
  dpgSetAllocFailure([](size_t size) {
    requested += size;
    return false;
  });
  const double start[3] = {0.3, -kPi / 2 + 0.1, 0}, along[3] = {2, kPi - 0.2, 0};
  dglCurve* ps = dglCurveCreateLine(start, along);
  for (double radius : {1.5, 1e30, 1e58, 1e200}) {
    SCOPED_TRACE(radius);
    dglSurface* sphere = dglSurfaceCreateSphere(kO, kX, nullptr, kZ, radius);
    dglSurface* nurbs = dglSurfaceNurbForm(sphere);
    ASSERT_NE(nurbs, nullptr);
    for (dglSurface* s : {sphere, nurbs}) {
      requested = 0;
      dglCurve* curve = dglPSCurveTo3D(s, ps);
      EXPECT_LT(requested, 64 * 1024) << "kind " << int(s->type);
      EXPECT_NE(curve, nullptr) << "kind " << int(s->type);
      dglCurveFree(curve);
    }
    dglSurfaceFree(nurbs);
    dglSurfaceFree(sphere);
  }
  dpgSetAllocFailure(nullptr);
  dglCurveFree(ps);
}

TEST(DglPsCurve, AcrossTheSeamTheCurveStaysContinuous) {
  Tolerance tol;
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3);
  // From u = 5.5 on past 2 pi to u = 7 (0.72 on the other side of the seam).
  dglCurve* c3 = OnSurface(cyl, 5.5, 0.1, 7, 0.9);
  ASSERT_NE(c3, nullptr);
  dglCurve* ps = dglCurveToPSCurve(cyl, c3);
  ASSERT_NE(ps, nullptr);
  EXPECT_LT(ImageDistance(cyl, ps, c3), 10 * kTol);
  double a[3], b[3];
  dglCurveGetPoint(ps, ps->rangeStart, a);
  dglCurveGetPoint(ps, ps->rangeEnd, b);
  EXPECT_NEAR(std::fabs(b[0] - a[0]), 1.5, 1e-3);  // no jump of a turn
  dglCurveFree(ps);
  // With point lists asked for: the samples themselves.
  dglUsePsList = 1;
  ps = dglCurveToPSCurve(cyl, c3);
  dglUsePsList = 0;
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_PSLIST);
  dglCurveFree(ps);
  dglCurveFree(c3);
  dglSurfaceFree(cyl);
}

TEST(DglPsCurve, FastPathsPlanesRulingsAndPoints) {
  Tolerance tol;
  // A circle in a plane: the plane's own coordinates, exactly.
  dglSurface* plane = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  dglCurve* circle = dglCurveCreateCircle(kO, kX, kY, kZ, 2);
  dglCurve* ps = dglCurveToPSCurve(plane, circle);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_ELLIPSE);
  EXPECT_LT(ImageDistance(plane, ps, circle), 1e-12);
  dglCurve* back = dglPSCurveTo3D(plane, ps);
  EXPECT_LT(ImageDistance(plane, ps, back), 1e-12);
  dglCurveFree(back);
  dglCurveFree(ps);
  dglCurveFree(circle);
  dglSurfaceFree(plane);

  // A ruling of a cylinder: a PS line of constant u.
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3);
  const double start[3] = {1, 1, 2.3}, along[3] = {0, 0, 1.5};
  dglCurve* ruling = dglCurveCreateLine(start, along);
  ps = dglCurveToPSCurve(cyl, ruling);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_LINE);
  double a[3], b[3];
  dglCurveGetPoint(ps, 0, a);
  dglCurveGetPoint(ps, 1, b);
  EXPECT_NEAR(a[0], kPi / 2, 1e-9);
  EXPECT_NEAR(b[0], kPi / 2, 1e-9);
  EXPECT_NEAR(b[1] - a[1], 0.5, 1e-9);
  // Back to 3D: the exact line.
  back = dglPSCurveTo3D(cyl, ps);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, DGL_CURVE_LINE);
  dglCurveFree(back);
  dglCurveFree(ps);
  // An edge of no length: a two-point list, and the source is marked.
  const double range[2] = {0.5, 0.5};
  dglCurveSetRange(ruling, range);
  ps = dglCurveToPSCurve(cyl, ruling);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_PSLIST);
  EXPECT_TRUE(ruling->flags & kDglCurveDegenerate);
  dglCurveFree(ps);
  dglCurveFree(ruling);

  // An edge ending at the apex of a cone: u is free there.
  dglSurface* cone = dglSurfaceCreateCone(kO, kX, nullptr, kZ, 2, 3, 1, 0);
  dglCurve* toApex = OnSurface(cone, 1.0, 0.2, 1.0, 1.0);
  ASSERT_NE(toApex, nullptr);
  ps = dglCurveToPSCurve(cone, toApex);
  ASSERT_NE(ps, nullptr);
  EXPECT_TRUE(ps->flags & kDglCurveEndUFree) << std::hex << ps->flags;
  dglCurveGetPoint(ps, ps->rangeEnd, b);
  EXPECT_NEAR(b[0], 1.0, 1e-6);  // the free u follows its neighbour
  dglCurveFree(ps);
  dglCurveFree(toApex);
  dglSurfaceFree(cone);
  dglSurfaceFree(cyl);
}

TEST(DglPsCurve, CirclesOfConstantParameterBecomeLines) {
  Tolerance tol;
  dglSurface* sphere = dglSurfaceCreateSphere(kO, kX, nullptr, kZ, 1.5);
  // A whole parallel at latitude 0.5: v constant, u over a full turn.
  const double c[3] = {kO[0], kO[1], kO[2] + 1.5 * std::sin(0.5)};
  dglCurve* parallel = dglCurveCreateCircle(c, kX, kY, kZ, 1.5 * std::cos(0.5));
  dglCurve* ps = dglCurveToPSCurve(sphere, parallel);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_LINE);
  double a[3], b[3];
  dglCurveGetPoint(ps, ps->rangeStart, a);
  dglCurveGetPoint(ps, ps->rangeEnd, b);
  EXPECT_NEAR(a[1], 0.5, 1e-9);
  EXPECT_NEAR(b[1], 0.5, 1e-9);
  EXPECT_NEAR(b[0] - a[0], 2 * kPi, 1e-9);
  dglCurveFree(ps);
  dglCurveFree(parallel);
  // A meridian from the equator up to the pole: u constant, free at the end.
  const double up[3] = {0, 0, 1};
  dglCurve* meridian = dglCurveCreateCircle(kO, kX, up, std::array<double, 3>{0, -1, 0}.data(), 1.5);
  const double quarter[2] = {0, kPi / 2};
  dglCurveSetRange(meridian, quarter);
  ps = dglCurveToPSCurve(sphere, meridian);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->type, DGL_CURVE_LINE);
  EXPECT_EQ(ps->flags & (kDglCurveEndUFree | kDglCurveStartUFree), kDglCurveEndUFree);
  dglCurveGetPoint(ps, ps->rangeEnd, b);
  EXPECT_NEAR(b[1], kPi / 2, 1e-9);
  EXPECT_LT(ImageDistance(sphere, ps, meridian), 1e-9);
  dglCurveFree(ps);
  dglCurveFree(meridian);
  dglSurfaceFree(sphere);
}

TEST(DglPsCurve, CompositesConvertTheMembersTheirRangeCovers) {
  Tolerance tol;
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, nullptr, kZ, 2, 3);
  dglCurve* members[3] = {OnSurface(cyl, 0.5, 0.1, 1, 0.2), OnSurface(cyl, 1, 0.2, 1.5, 0.5),
                          OnSurface(cyl, 1.5, 0.5, 2, 0.9)};
  dglCurve* comp = dglCurveCreateComposite(3, members);
  const double range[2] = {1.5, 3};
  dglCurveSetRange(comp, range);
  dglCurve* ps = dglCurveToPSCurve(cyl, comp);
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(ps->type, DGL_CURVE_COMPOSITE);
  EXPECT_EQ(static_cast<dglCompositeData*>(ps->data)->count, 2);
  // The first converted piece starts in the middle of member 1.
  double p[3], img[3], mid[3];
  dglCurveGetPoint(ps, 0, p);
  const double uv[2] = {p[0], p[1]};
  dglSurfaceGetPoint(cyl, uv, img);
  dglCurveGetPoint(members[1], 0.5 * (members[1]->rangeStart + members[1]->rangeEnd), mid);
  EXPECT_LT(std::hypot(img[0] - mid[0], img[1] - mid[1], img[2] - mid[2]), 10 * kTol);
  // The members keep their ranges.
  EXPECT_EQ(members[1]->rangeStart, 0);
  dglCurveFree(ps);
  dglCurveFree(comp);
  dglSurfaceFree(cyl);
}

}  // namespace dglpscurve_test
