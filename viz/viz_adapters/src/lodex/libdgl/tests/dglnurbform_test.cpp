// NURBS forms: every point of a form lies on its analytic curve or
// surface (found by an independent nearest-point search), the ends and
// corners agree, normals point the same way, and the range rules hold.
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace dglnurbform_test {

// Converts analytic curves and surfaces to NURBS and measures how far the results stray from the
// originals. A form may run at a different speed from its source, so equal parameters are compared
// only at ends and corners; elsewhere a point of the form is handed to a search that knows only
// the original. CurveDistance and SurfaceNearest do that search, and the surface search also
// returns the parameters at which the normals are then compared. The last test covers what a form
// carries over besides its shape: ranges, flags and offset.
constexpr double kPi = 3.141592653589793;

// Compares the use counts of the curve and surface pools before and after each test, so every
// form, copy and source has to be released. Differences from a baseline are used, so objects alive
// beforehand do not matter.
class DglNurbForm : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    curves_ = dpgQStats(dpgQClass<dglCurve>()).useCount;
    surfaces_ = dpgQStats(dpgQClass<dglSurface>()).useCount;
  }
  void TearDown() override {
    EXPECT_EQ(dpgQStats(dpgQClass<dglCurve>()).useCount, curves_) << "curves leaked";
    EXPECT_EQ(dpgQStats(dpgQClass<dglSurface>()).useCount, surfaces_) << "surfaces leaked";
  }
  int curves_ = 0, surfaces_ = 0;
};

double Dist(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dglLength(d);
}

// The distance from p to the curve over its range: the best of a dense
// sampling, refined by ternary search around it.
double CurveDistance(const dglCurve* c, const double p[3]) {
  const double s = c->rangeStart, e = c->rangeEnd;
  const int n = 2000;
  auto at = [&](double t) {
    double q[3];
    dglCurveGetPoint(c, t, q);
    return Dist(p, q);
  };
  int best = 0;
  double bestD = 1e300;
  for (int i = 0; i <= n; ++i) {
    const double d = at(s + (e - s) * i / n);
    if (d < bestD) bestD = d, best = i;
  }
  // The bracket is one sample step either side of the best sample, clamped to the curve's range. A
  // point that lies only on the curve's continuation beyond its range therefore still counts as
  // off the curve.
  double lo = s + (e - s) * std::max(0, best - 1) / n, hi = s + (e - s) * std::min(n, best + 1) / n;
  for (int i = 0; i < 200; ++i) {
    // Drops the third of the bracket that cannot hold the minimum: if m1 is nearer, hi moves to
    // m2, otherwise lo moves to m1. This relies on a single minimum within the bracket. Two thirds
    // remain after each pass, so 200 passes go well beyond double precision.
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    (at(m1) < at(m2) ? hi : lo) = at(m1) < at(m2) ? m2 : m1;
  }
  // Keeping the best sample as a candidate means that refinement can never make the answer worse.
  return std::min(bestD, at((lo + hi) / 2));
}

// The parameters of the surface point nearest p: a grid, then
// Gauss-Newton steps on finite differences.
double SurfaceNearest(const dglSurface* s, const double p[3], double uv[2]) {
  // The 61 by 61 grid only has to land near the right minimum, as the steps below improve
  // whichever start they are given and could settle on a wrong one.
  const int n = 60;
  double best = 1e300;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double t[2] = {s->rangeU[0] + (s->rangeU[1] - s->rangeU[0]) * i / n,
                           s->rangeV[0] + (s->rangeV[1] - s->rangeV[0]) * j / n};
      double q[3];
      dglSurfaceGetPoint(s, t, q);
      if (Dist(p, q) < best) best = Dist(p, q), uv[0] = t[0], uv[1] = t[1];
    }
  for (int it = 0; it < 50; ++it) {
    // One-sided differences are good enough here: their error affects how fast the steps converge,
    // but once the residual r is zero the step is zero whatever the derivatives are.
    const double h = 1e-7;
    double q[3], qu[3], qv[3];
    const double a[2] = {uv[0] + h, uv[1]}, b[2] = {uv[0], uv[1] + h};
    dglSurfaceGetPoint(s, uv, q);
    dglSurfaceGetPoint(s, a, qu);
    dglSurfaceGetPoint(s, b, qv);
    double su[3], sv[3], r[3];
    for (int k = 0; k < 3; ++k) su[k] = (qu[k] - q[k]) / h, sv[k] = (qv[k] - q[k]) / h, r[k] = p[k] - q[k];
    const double a11 = dglDot(su, su), a12 = dglDot(su, sv), a22 = dglDot(sv, sv);
    const double b1 = dglDot(su, r), b2 = dglDot(sv, r);
    const double det = a11 * a22 - a12 * a12;
    // The determinant vanishes where the two tangents are parallel or one of them is zero, as at a
    // sphere's pole. The search then stops and keeps the parameters it has, avoiding a division by
    // almost nothing.
    if (std::fabs(det) < 1e-30) break;
    // Solves the 2 by 2 normal equations by Cramer's rule. The result is not clamped to the
    // surface's ranges, so callers have to check uv themselves.
    uv[0] += (a22 * b1 - a12 * b2) / det;
    uv[1] += (a11 * b2 - a12 * b1) / det;
  }
  double q[3];
  dglSurfaceGetPoint(s, uv, q);
  return Dist(p, q);
}

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

TEST_F(DglNurbForm, CurveFormsTraceTheirCurves) {
  const double c[3] = {1, 2, 3}, ax[3] = {2, 0, 0}, ay[3] = {0, 0.5, 0.5};
  const double pts[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 3, 1, 1};
  const double dir[3] = {1, -2, 0.5};
  struct Case {
    std::string name;
    dglCurve* curve;
    double range[2];
  };
  // The arc is reversed before the loop below sets its range, so {0, 4} is meant in the reversed
  // curve's parameter.
  dglCurve* reversedArc = dglCurveCreateCircle(c, kX, kY, kZ, 2);
  dglCurveReverse(reversedArc);
  // A line and a quarter circle starting where it ends.
  const double centre2[3] = {1, 1, 0}, down[3] = {0, -1, 0};
  // With its first axis pointing down from (1, 1, 0), the circle starts at (1, 0, 0), the end of
  // the line, and a quarter turn takes it to (2, 1, 0). The composite's members have to meet like
  // this.
  dglCurve* quarter = dglCurveCreateCircle(centre2, down, kX, nullptr, 1);
  const double q[2] = {0, kPi / 2};
  dglCurveSetRange(quarter, q);
  dglCurve* members[2] = {dglCurveCreateLine(kO, kX), quarter};
  // All the curves are created here, before the loop, and freed one by one inside it. The ranges
  // are chosen to cut into the curves: the ellipse, for instance, starts at a negative angle and
  // covers 4.5 radians, more than half a turn.
  Case cases[] = {
      {"line", dglCurveCreateLine(c, dir), {0.25, 1}},
      {"circle arc", dglCurveCreateCircle(c, kX, kY, kZ, 2), {0.3, 2.5}},
      {"ellipse, more than a half", dglCurveCreateEllipse(c, ax, ay, nullptr, 1, 1), {-1, 3.5}},
      {"reversed arc", reversedArc, {0, 4}},
      {"polyline part-way", dglCurveCreatePolyline(4, pts), {0.5, 2.5}},
      {"composite", dglCurveCreateComposite(2, members), {0.5, 1.5}},
  };
  for (Case& k : cases) {
    ASSERT_EQ(dglCurveSetRange(k.curve, k.range), 0) << k.name;
    // A null range makes the form cover the range just set on the curve; the polyline check
    // further down passes its range explicitly instead.
    dglCurve* form = dglCurveNurbForm(k.curve, nullptr);
    ASSERT_NE(form, nullptr) << k.name;
    EXPECT_EQ(form->type, DGL_CURVE_NURB);
    double a[3], b[3];
    dglCurveGetPoint(k.curve, k.range[0], a);
    dglCurveGetPoint(form, form->rangeStart, b);
    EXPECT_LT(Dist(a, b), 1e-12) << k.name << ": start";
    dglCurveGetPoint(k.curve, k.range[1], a);
    dglCurveGetPoint(form, form->rangeEnd, b);
    EXPECT_LT(Dist(a, b), 1e-12) << k.name << ": end";
    // Steps evenly in the form's own parameter. An arc's rational form does not advance evenly in
    // angle, so each point is checked by its distance and not against the curve at a matching
    // parameter.
    for (int i = 0; i <= 40; ++i) {
      double p[3];
      dglCurveGetPoint(form, form->rangeStart + (form->rangeEnd - form->rangeStart) * i / 40, p);
      EXPECT_LT(CurveDistance(k.curve, p), 1e-9) << k.name << " at " << i;
    }
    dglCurveFree(form);
    dglCurveFree(k.curve);
  }

  // The polyline over (0.5, 2.5) starts and ends at segment middles.
  dglCurve* poly = dglCurveCreatePolyline(4, pts);
  const double r[2] = {0.5, 2.5};
  dglCurve* form = dglCurveNurbForm(poly, r);
  const auto* n = static_cast<const dnrbCurve*>(form->data);
  // The cut ends replace the outer vertices and the two inner ones stay, so four poles remain.
  // Each pole takes four numbers, so index 12 is the x of the last one: halfway from (1, 1, 0) to
  // (3, 1, 1) is (2, 1, 0.5).
  ASSERT_EQ(n->polygon->count, 4);
  EXPECT_EQ(n->polygon->points[0], 0.5);
  EXPECT_EQ(n->polygon->points[12], 2);
  EXPECT_EQ(n->polygon->points[13], 1);
  dglCurveFree(form);
  dglCurveFree(poly);

  // No form for degenerate curves.
  dglCurve* point = dglCurveCreateDegenerate(c);
  EXPECT_EQ(dglCurveNurbForm(point, nullptr), nullptr);
  dglCurveFree(point);
}

// Holds a maker instead of a surface, so that each surface is created only when its turn comes in
// the loop. The ranges u and v are set on the surface before its form is taken.
struct SurfaceCase {
  std::string name;
  std::function<dglSurface*()> make;
  double u[2], v[2];
};

TEST_F(DglNurbForm, SurfaceFormsOfEveryKindLieOnTheirSurfaces) {
  const double c[3] = {1, -1, 2};
  // An orthonormal right-handed frame tilted about x (0.36 + 0.64 = 1), so that mixed-up axes
  // cannot go unnoticed as they might with the world axes.
  const double tiltZ[3] = {0, 0.6, 0.8}, tiltX[3] = {1, 0, 0}, tiltY[3] = {0, 0.8, -0.6};
  SurfaceCase cases[] = {
      {"cylinder", [&] { return dglSurfaceCreateCylinder(c, tiltX, tiltY, tiltZ, 2, 3); }, {0.5, 4}, {0.1, 0.9}},
      {"cone", [&] { return dglSurfaceCreateCone(c, kX, kY, kZ, 1.5, 2, 1, 0.25); }, {0, 6.283185307179586}, {0, 1}},
      {"sphere", [&] { return dglSurfaceCreateSphere(c, tiltX, tiltY, tiltZ, 2); }, {1, 5}, {-1.2, 1.3}},
      {"torus", [&] { return dglSurfaceCreateTorus(c, kX, kY, kZ, 3, kX, kZ, nullptr, 1); }, {0.2, 3}, {-2, 2}},
      {"plane", [&] { return dglSurfaceCreatePlane(c, tiltX, tiltY, nullptr); }, {-1, 2}, {0.5, 3}},
      {"extrusion of an arc",
       [&] {
         return dglSurfaceCreateExtrusion(dglCurveCreateCircle(c, kX, kY, kZ, 1), tiltZ, 2);
       },
       {0.5, 3}, {0, 1}},
      {"revolve of a line",
       [&] {
         const double p[3] = {2, 0, 0}, d[3] = {1, 0, 2};
         return dglSurfaceCreateRevolve(dglCurveCreateLine(p, d), kO, kZ);
       },
       {0.3, 5}, {0.1, 0.8}},
      // Ruled forms pair points by NURBS parameter: exact where both curves
      // run alike in it (two arcs of one span, a line and a polyline).
      {"ruled between two arcs",
       [&] {
         const double top[3] = {0, 0, 3};
         dglCurve* a = dglCurveCreateCircle(kO, kX, kY, kZ, 1);
         dglCurve* b = dglCurveCreateCircle(top, kX, kY, kZ, 2);
         const double half[2] = {0, kPi};
         dglCurveSetRange(a, half);
         dglCurveSetRange(b, half);
         // The ruled surface takes over both curves; freeing the surface releases them.
         return dglSurfaceCreateRuled(a, b);
       },
       {0.1, 0.9}, {0.2, 0.7}},
      {"ruled between a line and a polyline",
       [&] {
         const double p[3] = {0, 0, 3}, d[3] = {2, 0, 0};
         const double pts[9] = {0, 0, 0, 1, 1, 0, 2, 0, 0.5};
         return dglSurfaceCreateRuled(dglCurveCreateLine(p, d), dglCurveCreatePolyline(3, pts));
       },
       {0.1, 0.9}, {0.2, 0.7}},
  };
  // The fixed seed makes a failing sample repeat from run to run with the same standard library.
  // All cases draw from one generator, so inserting a case changes the samples of those after it.
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0, 1);
  for (SurfaceCase& k : cases) {
    dglSurface* s = k.make();
    ASSERT_EQ(dglSurfaceSetRanges(s, k.u, k.v), 0) << k.name;
    dglSurface* form = dglSurfaceNurbForm(s);
    ASSERT_NE(form, nullptr) << k.name;
    EXPECT_EQ(form->type, DGL_SURFACE_NURB);
    // Corners meet corners.
    for (int i = 0; i < 4; ++i) {
      // Bit 0 of i picks the u end and bit 1 the v end, so i = 2 is the corner at the start of u
      // and the end of v.
      const double a[2] = {k.u[i & 1], k.v[i >> 1]};
      const double b[2] = {form->rangeU[i & 1], form->rangeV[i >> 1]};
      double p[3], q[3];
      dglSurfaceGetPoint(s, a, p);
      dglSurfaceGetPoint(form, b, q);
      EXPECT_LT(Dist(p, q), 1e-9) << k.name << " corner " << i;
    }
    // Random points of the form lie on the surface, inside its ranges, with
    // the same normal.
    for (int i = 0; i < 12; ++i) {
      const double b[2] = {form->rangeU[0] + (form->rangeU[1] - form->rangeU[0]) * unit(rng),
                           form->rangeV[0] + (form->rangeV[1] - form->rangeV[0]) * unit(rng)};
      double q[3], nq[3], n[3], uv[2];
      ASSERT_EQ(dglSurfaceGetPoint(form, b, q), 0);
      EXPECT_LT(SurfaceNearest(s, q, uv), 1e-9) << k.name << " sample " << i;
      // The search may leave the ranges, so these bounds catch a form that follows the right
      // surface but runs past the part that was asked for.
      EXPECT_GT(uv[0], k.u[0] - 1e-6) << k.name;
      EXPECT_LT(uv[0], k.u[1] + 1e-6) << k.name;
      ASSERT_EQ(dglSurfaceGetNormal(form, b, nq), 0) << k.name;
      // The exact normal of the surface, Tu x Tv by central differences (a
      // ruled surface's own normal blends its rulings' ends).
      const double h = 1e-6;
      double pu[2][3], pv[2][3], tu[3], tv[3];
      for (int j = 0; j < 2; ++j) {
        const double du[2] = {uv[0] + (j ? h : -h), uv[1]}, dv[2] = {uv[0], uv[1] + (j ? h : -h)};
        dglSurfaceGetPoint(s, du, pu[j]);
        dglSurfaceGetPoint(s, dv, pv[j]);
      }
      // The differences are not divided by the step, since dglUnit removes the length anyway.
      // Inside this loop k is the coordinate index and hides the surface case of the same name.
      for (int k = 0; k < 3; ++k) tu[k] = pu[1][k] - pu[0][k], tv[k] = pv[1][k] - pv[0][k];
      dglCross(n, tu, tv);
      dglUnit(n);
      // The limit allows an angle of about 0.0014 radians between the normals. A normal pointing
      // the opposite way gives -1, so orientation is checked as well as direction.
      EXPECT_GT(dglDot(n, nq), 1 - 1e-6) << k.name << " normal at sample " << i;
    }
    dglSurfaceFree(form);
    dglSurfaceFree(s);
  }
}

TEST_F(DglNurbForm, SurfaceRangeRules) {
  // A closed cylinder stored over two turns keeps them in the new
  // parameter: one turn is 1.
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
  // 4 pi over a period of 2 pi is two turns, hence the expected upper end of 2 in the form's
  // parameter.
  const double twoTurns[2] = {0, 4 * kPi};
  dglSurfaceSetRangeU(cyl, twoTurns);
  ASSERT_TRUE(cyl->flags & kDglSurfaceClosedU);
  cyl->flags |= kDglSurfaceReversed;
  dglSurfaceSetOffset(cyl, 0.5);
  dglSurface* form = dglSurfaceNurbForm(cyl);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->rangeU[1], 2);
  EXPECT_TRUE(form->flags & kDglSurfaceReversed);
  EXPECT_EQ(form->offset, 0.5);
  // Past one turn the periodic form wraps round.
  const double a[2] = {0.25, 0.5}, b[2] = {1.25, 0.5};
  double p[3], q[3];
  dglSurfaceGetPoint(form, a, p);
  dglSurfaceGetPoint(form, b, q);
  EXPECT_LT(Dist(p, q), 1e-12);
  // A NURBS surface has no other form; it copies and moves as any other.
  EXPECT_EQ(dglSurfaceNurbForm(form), nullptr);
  // The translation sits in the last four entries and the matrix sends (x, y, z) to (5 - y, x, z),
  // which is what the three checks below spell out using p.
  double m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};  // quarter turn, then x + 5
  dglSurface* moved = dglSurfaceCopy(form, m);
  ASSERT_NE(moved, nullptr);
  // Evaluated at the same parameters a as p was, so the copy must keep the form's parametrisation
  // as well as its shape.
  dglSurfaceGetPoint(moved, a, q);
  EXPECT_NEAR(q[0], 5 - p[1], 1e-12);
  EXPECT_NEAR(q[1], p[0], 1e-12);
  EXPECT_NEAR(q[2], p[2], 1e-12);
  dglSurfaceFree(moved);
  dglSurfaceFree(form);
  dglSurfaceFree(cyl);
}

}  // namespace dglnurbform_test
