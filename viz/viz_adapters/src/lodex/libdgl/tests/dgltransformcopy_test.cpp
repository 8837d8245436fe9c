// Curve copies between frames, into and out of planes, and the exact
// images of parameter lines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltransformcopy.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace dgltransformcopy_test {

constexpr double kPi = std::numbers::pi;

double Dist(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A plane through (1, 2, 3) turned about z, its normal along z.
dglSurface* Plane() {
  const double C[3] = {1, 2, 3}, X[3] = {0.6, 0.8, 0}, Y[3] = {-0.8, 0.6, 0}, Z[3] = {0, 0, 1};
  return dglSurfaceCreatePlane(C, X, Y, Z);
}

TEST(DglTransformCopy, IntoAndOutOfAPlaneKeepsEveryKind) {
  dglSurface* plane = Plane();
  const double C[3] = {2, 2, 3}, X[3] = {1, 0, 0}, Y[3] = {0, 2, 0}, Z[3] = {0, 0, 1};
  const double pts[] = {1, 2, 3, 4, 2, 3, 4, 6, 3};
  const double knots[] = {0, 0, 0, 1, 1, 1};
  const double cp[] = {1, 2, 3, 1, 3, 5, 3, 1, 6, 2, 3, 1};
  const double along[3] = {3, -1, 0};
  dglCurve* curves[] = {
      dglCurveCreateEllipse(C, X, Y, Z, 1, 1),
      dglCurveCreateLine(pts, along),
      dglCurveCreatePolyline(3, pts),
      dglCurveCreatePslist(3, pts),
      dglCurveCreateDegenerate(pts + 6),
      dglCurveCreateNurb(dnrbCurveCreate(3, 6, knots, 3, cp, 0, 0)),
  };
  dglCurveReverse(curves[2]);
  for (dglCurve* c : curves) {
    SCOPED_TRACE(int(c->type));
    dglCurve* flat = dglCurveToPlane(plane, c);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->type, c->type);
    EXPECT_EQ(flat->flags & kDglCurveReversed, c->flags & kDglCurveReversed);
    EXPECT_EQ(flat->rangeStart, c->rangeStart);
    EXPECT_EQ(flat->rangeEnd, c->rangeEnd);
    dglCurve* back = dglCurveFromPlane(plane, flat);
    ASSERT_NE(back, nullptr);
    for (int i = 0; i <= 8; ++i) {
      const double t = c->rangeStart + (c->rangeEnd - c->rangeStart) * i / 8;
      double p[3], q[3], f[3];
      dglCurveGetPoint(c, t, p);
      dglCurveGetPoint(back, t, q);
      dglCurveGetPoint(flat, t, f);
      EXPECT_EQ(f[2], 0);  // flattened
      // Every curve here lies in the plane z = 3, so the round trip is exact.
      EXPECT_LT(Dist(p, q), 1e-12) << t;
      // The plane's coordinates: (p - centre) measured along its axes.
      EXPECT_NEAR(f[0], (p[0] - 1) * 0.6 + (p[1] - 2) * 0.8, 1e-12);
      EXPECT_NEAR(f[1], -(p[0] - 1) * 0.8 + (p[1] - 2) * 0.6, 1e-12);
    }
    dglCurveFree(back);
    dglCurveFree(flat);
  }
  // A composite is copied member by member.
  dglCurve* comp = dglCurveCreateComposite(2, curves + 1);
  dglCurve* flat = dglCurveToPlane(plane, comp);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->type, DGL_CURVE_COMPOSITE);
  dglCurveFree(flat);
  dglCurveFree(comp);
  for (int i : {0, 3, 4, 5}) dglCurveFree(curves[i]);
  // Only planes have a plane's coordinates.
  const double O[3] = {0, 0, 0};
  dglSurface* cyl = dglSurfaceCreateCylinder(O, X, nullptr, Z, 1, 1);
  dglCurve* line = dglCurveCreateLine(pts, along);
  EXPECT_EQ(dglCurveToPlane(cyl, line), nullptr);
  dglCurveFree(line);
  dglSurfaceFree(cyl);
  dglSurfaceFree(plane);
}

TEST(DglTransformCopy, RefusedCopies) {
  dglSurface* plane = Plane();
  // A circle standing on the plane: edge-on there, so no curve.
  const double C[3] = {1, 2, 3}, X[3] = {0, 0, 1}, Y[3] = {0.6, 0.8, 0}, Z[3] = {0.8, -0.6, 0};
  dglCurve* standing = dglCurveCreateEllipse(C, X, Y, Z, 1, 1);
  EXPECT_EQ(dglCurveToPlane(plane, standing), nullptr);
  // Kept in 3D it is copied.
  const double O[3] = {0, 0, 0}, I[3] = {1, 0, 0}, J[3] = {0, 1, 0}, K[3] = {0, 0, 1};
  dglCurve* kept = dglCurveTransformCopy(kDglCopyKeepZ, standing, O, I, J, K, O, I, J, K);
  ASSERT_NE(kept, nullptr);
  dglCurveFree(kept);
  // A second frame with dependent axes cannot be inverted.
  DpgCapture cap;
  EXPECT_EQ(dglCurveTransformCopy(kDglCopyKeepZ, standing, O, I, J, K, O, I, J, I), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 9009);
  const double knots[] = {0, 0, 1, 1}, cp[] = {0, 0, 0, 1, 1, 1, 1, 1};
  dglCurve* nurb = dglCurveCreateNurb(dnrbCurveCreate(2, 4, knots, 2, cp, 0, 0));
  EXPECT_EQ(dglCurveTransformCopy(kDglCopyKeepZ, nurb, O, I, J, K, O, I, J, I), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 8010);
  dglCurve* odd = dglCurveAlloc(DGL_CURVE_UNKNOWN);
  EXPECT_EQ(dglCurveTransformCopy(kDglCopyKeepZ, odd, O, I, J, K, O, I, J, K), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 9009);
  dglCurveFree(odd);
  dglCurveFree(nurb);
  dglCurveFree(standing);
  dglSurfaceFree(plane);
}

TEST(DglTransformCopy, ParameterLinesOnCylindersAndCones) {
  const double O[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
  dglSurface* cyl = dglSurfaceCreateCylinder(O, X, nullptr, Z, 2, 3);
  // u = 0.3, v from 0 to 2: a line of length 2 |axisZ| along the axis.
  const double a[3] = {0.3, 0, 0}, d[3] = {0, 2, 0};
  dglCurve* ps = dglCurveCreateLine(a, d);
  dglCurve* line = dglCurveFromParameterLine(cyl, ps);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->type, DGL_CURVE_LINE);
  double p0[3], p1[3];
  dglCurveGetPoint(line, 0, p0);
  dglCurveGetPoint(line, 1, p1);
  EXPECT_NEAR(Dist(p0, p1), 6, 1e-12);
  EXPECT_NEAR(p1[2] - p0[2], 6, 1e-12);
  dglCurveFree(line);
  dglCurveFree(ps);
  // v = 0.5 from u = 2 back to u = 1: a circle reversed over [1, 2].
  const double b[3] = {2, 0.5, 0}, e[3] = {-1, 0, 0};
  ps = dglCurveCreateLine(b, e);
  dglCurve* arc = dglCurveFromParameterLine(cyl, ps);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->flags & kDglCurveReversed, kDglCurveReversed);
  EXPECT_EQ(arc->rangeStart, 1);
  EXPECT_EQ(arc->rangeEnd, 2);
  double q[3], s[3];
  for (double t : {1.0, 1.5, 2.0}) {
    dglCurveGetPoint(arc, t, q);
    const double uv[2] = {3 - t, 0.5};  // the reversed curve starts at u = 2
    dglSurfaceGetPoint(cyl, uv, s);
    EXPECT_LT(Dist(q, s), 1e-12) << t;
  }
  dglCurveFree(arc);
  // Neither parameter constant: no exact curve.
  const double f[3] = {1, 0.5, 0};
  dglCurve* slanted = dglCurveCreateLine(a, f);
  EXPECT_EQ(dglCurveFromParameterLine(cyl, slanted), nullptr);
  dglCurveFree(slanted);
  // A cone's circle takes its radius factor at that v.
  dglSurface* cone = dglSurfaceCreateCone(O, X, nullptr, Z, 2, 3, 1, 0.5);
  const double g[3] = {0, 0.4, 0}, h[3] = {kPi, 0, 0};
  dglCurve* half = dglCurveCreateLine(g, h);
  arc = dglCurveFromParameterLine(cone, half);
  ASSERT_NE(arc, nullptr);
  for (double t : {0.0, 1.0, kPi}) {
    dglCurveGetPoint(arc, t, q);
    const double uv[2] = {t, 0.4};
    dglSurfaceGetPoint(cone, uv, s);
    EXPECT_LT(Dist(q, s), 1e-12) << t;
  }
  dglCurveFree(arc);
  dglCurveFree(half);
  // Other kinds have no such curves.
  const double C[3] = {0, 0, 0};
  dglSurface* sphere = dglSurfaceCreateSphere(C, X, nullptr, Z, 1);
  ps = dglCurveCreateLine(a, d);
  EXPECT_EQ(dglCurveFromParameterLine(sphere, ps), nullptr);
  dglCurveFree(ps);
  dglSurfaceFree(sphere);
  dglSurfaceFree(cone);
  dglSurfaceFree(cyl);
}

}  // namespace dgltransformcopy_test
