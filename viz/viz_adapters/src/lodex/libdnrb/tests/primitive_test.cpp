// NURBS primitives: arcs and the analytic surfaces must lie exactly on the
// shapes they stand for, start and end at the given angles, and reject the
// input they cannot build.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace primitive_test {

constexpr double kPi = std::numbers::pi;

// Frees the surface at the end of the scope, also when a failed assertion leaves the test early.
// Copying is deleted because two owners would free the same surface twice.
struct Owned {
  dnrbSurface* s;
  explicit Owned(dnrbSurface* surface) : s(surface) {}
  ~Owned() { dnrbSurfaceFree(s); }
  Owned(const Owned&) = delete;
};

// A right-handed orthonormal frame turned away from the world axes.
const double kO[3] = {1, -2, 0.5};
// kX is 0.6, 0.8, which has length 1 and points about 53 degrees away from world x. A builder that
// ignored the frame or measured its angles from the world axis would therefore fail the checks.
const double kX[3] = {0.6, 0.8, 0}, kY[3] = {-0.8, 0.6, 0}, kZ[3] = {0, 0, 1};

// Local coordinates of a world point in the frame above.
std::array<double, 3> Local(const double p[3]) {
  // Since the axes are orthonormal, the inverse of the frame is just one dot product per axis
  // after subtracting the origin.
  const double d[3] = {p[0] - kO[0], p[1] - kO[1], p[2] - kO[2]};
  auto dot = [&](const double* a) { return d[0] * a[0] + d[1] * a[1] + d[2] * a[2]; };
  return {dot(kX), dot(kY), dot(kZ)};
}

// A curve on the arc's knots and polygon.
dnrbCurve* ArcCurve(double r, double start, double end) {
  // The knots and the polygon are built separately from the same angles and must agree on the
  // number of segments. Both are freed before the curve is returned, so the curve may not depend
  // on their memory.
  dnrbKnotVector* k = dnrbKnotVectorCreateArc(start, end);
  dnrbControlPolygon* p = dnrbControlPolygonCreateArc(r, start, end);
  dnrbCurve* c = dnrbCurveCreate(3, k->knotCount, k->knots, p->count, p->points, 1, 0);
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(p);
  return c;
}

TEST(DnrbArc, KnotsPointsAndSegments) {
  // Each segment covers at most a quarter turn, and inner knots are double. An end below the start
  // goes on past the full turn: 3 pi/2 to pi/2 ends at 5 pi/2, a sweep of pi in two segments. The
  // sweep of 4.5 is about 2.86 quarters and so needs three.
  struct Case {
    double start, end;
    std::vector<double> knots;
    double lastAngle;
  } cases[] = {
      {0, kPi / 2, {0, 0, 0, 1, 1, 1}, kPi / 2},
      {0, 2 * kPi, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, 2 * kPi},
      {3 * kPi / 2, kPi / 2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, 5 * kPi / 2},
      {0.1, 0.1 + 4.5, {0, 0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1, 1}, 4.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    dnrbKnotVector* k = dnrbKnotVectorCreateArc(c.start, c.end);
    EXPECT_EQ(std::vector<double>(k->knots, k->knots + k->knotCount), c.knots);
    dnrbControlPolygon* p = dnrbControlPolygonCreateArc(2, c.start, c.end);
    // Order 3 means three more knots than points: the full circle has 12 knots and 9 points.
    ASSERT_EQ(p->count, k->knotCount - 3);
    const double* last = p->points + 4 * (p->count - 1);
    // The coordinates are compared without dividing by the weight, which holds only if the last
    // point has weight 1.
    EXPECT_DOUBLE_EQ(last[0], 2 * std::cos(c.lastAngle));
    EXPECT_DOUBLE_EQ(last[1], 2 * std::sin(c.lastAngle));
    dnrbKnotVectorFree(k);
    dnrbControlPolygonFree(p);
    // Every point of the curve lies on the circle, and the angle grows
    // steadily from the start to the end.
    dnrbCurve* arc = ArcCurve(2, c.start, c.end);
    double previous = c.start;
    for (int i = 0; i <= 64; ++i) {
      double q[3];
      dnrbCurveGetPoint(arc, i / 64.0, q);
      EXPECT_NEAR(std::hypot(q[0], q[1]), 2, 1e-14);
      // atan2 answers within one turn around zero, so full turns are added until the angle no
      // longer falls behind the previous one. An arc starting at 3 pi/2 first reads as -pi/2 and
      // becomes 3 pi/2. The slack of 1e-12 stops a rounding error from adding a whole turn.
      double angle = std::atan2(q[1], q[0]);
      while (angle < previous - 1e-12) angle += 2 * kPi;
      // A full circle advances about 0.098 per step on average, but a rational arc does not move
      // at constant speed, hence the wider bound of about 0.39. A step backwards would have gained
      // a full turn above and fail here.
      EXPECT_LT(angle - previous, kPi / 8);
      previous = angle;
    }
    EXPECT_NEAR(previous, c.lastAngle, 1e-12);
    dnrbCurveFree(arc);
  }
  // The middle point of a quarter: weight cos(pi/4), Euclidean at (r, r).
  dnrbControlPolygon* q = dnrbControlPolygonCreateArc(3, 0, kPi / 2);
  // The middle weight is the cosine of half the segment's sweep. The stored point is (3w, 3w, 0,
  // w), so dividing by w gives the corner where the two end tangents meet.
  const double w = std::cos(kPi / 4);
  EXPECT_DOUBLE_EQ(q->points[4 + 3], w);
  EXPECT_NEAR(q->points[4 + 0] / w, 3, 1e-15);
  EXPECT_NEAR(q->points[4 + 1] / w, 3, 1e-15);
  dnrbControlPolygonFree(q);
}

TEST(DnrbArc, InAFrame) {
  // The axes have length 2 and the radius is 0.5, so the circle drawn has radius 1: axis lengths
  // scale the arc and are not normalised away.
  const double centre[3] = {1, 2, 3}, x[3] = {0, 2, 0}, y[3] = {0, 0, 2};
  dnrbControlPolygon* p = dnrbControlPolygonCreateArcInFrame(centre, x, y, 0.5, 0, kPi);
  // Angle a goes to centre + 0.5 cos a * x + 0.5 sin a * y.
  EXPECT_NEAR(p->points[1], 3, 1e-15);
  // A half turn has two segments and five points, so point 2 ends the first quarter, at centre +
  // 0.5 * y = (1, 2, 4).
  const double* top = p->points + 4 * 2;  // the end of the first quarter
  EXPECT_NEAR(top[0] / top[3], 1, 1e-15);
  EXPECT_NEAR(top[1] / top[3], 2, 1e-15);
  EXPECT_NEAR(top[2] / top[3], 4, 1e-15);
  dnrbControlPolygonFree(p);
}

// Random parameters over [0, 1]^2 with the corners first.
std::vector<std::array<double, 2>> Params() {
  // The corners are listed exactly because the checks below test u and v for equality with 0 and
  // 1, which random draws would hardly ever hit. The generator is seeded on each call, so every
  // caller gets the same list.
  std::vector<std::array<double, 2>> out = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::mt19937 rng(120);
  std::uniform_real_distribution<double> r(0, 1);
  for (int i = 0; i < 60; ++i) out.push_back({r(rng), r(rng)});
  return out;
}

TEST(DnrbPrimitives, CylinderConeSphereAndTorusLieOnTheirShapes) {
  const double s0 = 0.3, s1 = 2.5;  // angle range
  // Lifts the angle into the turn that begins at from. The slack keeps a point lying a rounding
  // error before the start from being moved on by a full turn.
  auto angleOf = [](double x, double y, double from) {
    double a = std::atan2(y, x);
    while (a < from - 1e-9) a += 2 * kPi;
    return a;
  };
  Owned cyl(dnrbSurfaceCreateCylinder(kO, kX, kY, kZ, 2, 3, s0, s1));
  // The radius goes from 1 to 3 over a height of 4, which gives the 1 + 2v and 4v expected below.
  Owned cone(dnrbSurfaceCreateCone(kO, kX, kY, kZ, 1, 3, 4, s0, s1));
  Owned sphere(dnrbSurfaceCreateSphere(kO, kX, kY, kZ, 1.5, s0, s1, -0.4, 1.2));
  // The major axes are doubled while the major radius passed is 1, so the torus gets its major
  // radius of 2 from the axis length.
  const double mX[3] = {2 * kX[0], 2 * kX[1], 0}, mY[3] = {2 * kY[0], 2 * kY[1], 0};
  Owned torus(dnrbSurfaceCreateTorus(kO, mX, mY, kZ, kX, kZ, kY, 1, 0.5, s0, s1, 0, 2 * kPi));
  for (auto [u, v] : Params()) {
    SCOPED_TRACE(testing::Message() << u << ", " << v);
    double p[3];
    dnrbSurfaceEvaluate(cyl.s, u, v, p);
    auto l = Local(p);
    EXPECT_NEAR(std::hypot(l[0], l[1]), 2, 1e-13);
    EXPECT_NEAR(l[2], 3 * v, 1e-13);  // straight along the axis
    const double a = angleOf(l[0], l[1], s0);
    EXPECT_GE(a, s0 - 1e-12);
    EXPECT_LE(a, s1 + 1e-12);
    if (u == 0 || u == 1) {
      EXPECT_NEAR(a, u == 0 ? s0 : s1, 1e-12);
    }

    dnrbSurfaceEvaluate(cone.s, u, v, p);
    l = Local(p);
    EXPECT_NEAR(std::hypot(l[0], l[1]), 1 + 2 * v, 1e-13);
    EXPECT_NEAR(l[2], 4 * v, 1e-13);
    if (u == 1) {
      EXPECT_NEAR(angleOf(l[0], l[1], s0), s1, 1e-12);
    }

    dnrbSurfaceEvaluate(sphere.s, u, v, p);
    l = Local(p);
    EXPECT_NEAR(std::hypot(l[0], l[1], l[2]), 1.5, 1e-13);
    // v must run from latitude -0.4 to 1.2. It need not be proportional to the latitude in
    // between, so inner parameters are only checked against the range.
    const double lat = std::asin(l[2] / 1.5);
    EXPECT_GE(lat, -0.4 - 1e-12);
    EXPECT_LE(lat, 1.2 + 1e-12);
    if (v == 0 || v == 1) {
      EXPECT_NEAR(lat, v == 0 ? -0.4 : 1.2, 1e-12);
    }
    if (u == 1) {
      EXPECT_NEAR(angleOf(l[0], l[1], s0), s1, 1e-12);
    }

    // The torus: major radius 2 about kZ, tube radius 0.5.
    dnrbSurfaceEvaluate(torus.s, u, v, p);
    l = Local(p);
    // The inner hypot is the distance from the axis; less 2 it is the radial offset from the
    // tube's centre circle. Together with the height it must give the tube radius: on the outer
    // equator, 2.5 - 2 = 0.5 and height 0.
    EXPECT_NEAR(std::hypot(std::hypot(l[0], l[1]) - 2, l[2]), 0.5, 1e-13);
    if (u == 0) {
      EXPECT_NEAR(angleOf(l[0], l[1], s0), s0, 1e-12);
    }
  }
  // The torus tube starts on the outer equator (minorAxisX radial) and its
  // quarter turn goes up along minorAxisY = kZ.
  double p[3];
  dnrbSurfaceEvaluate(torus.s, 0, 0, p);
  auto l = Local(p);
  EXPECT_NEAR(std::hypot(l[0], l[1]), 2.5, 1e-13);
  // A full circle is split into four equal segments, so v = 0.25 falls on a knot and is exactly a
  // quarter turn around the tube.
  dnrbSurfaceEvaluate(torus.s, 0, 0.25, p);
  EXPECT_NEAR(Local(p)[2], 0.5, 1e-13);
}

TEST(DnrbPrimitives, BilinearRuledAndExtrusion) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 1}, c[3] = {0, 3, 0}, d[3] = {2, 3, 5};
  Owned bl(dnrbSurfaceCreateBilinear(a, b, c, d));
  EXPECT_EQ(bl.s->rational, 0);
  double p[3];
  dnrbSurfaceEvaluate(bl.s, 1, 0, p);
  EXPECT_EQ(std::vector<double>(p, p + 3), std::vector<double>(b, b + 3));
  // The centre is the mean of the four corners; their heights 0, 1, 0 and 5 give 1.5.
  dnrbSurfaceEvaluate(bl.s, 0.5, 0.5, p);
  EXPECT_DOUBLE_EQ(p[2], 1.5);

  // Ruled between an arc and the same arc lifted: a cylinder piece.
  dnrbCurve* low = ArcCurve(1, 0, kPi);
  // Lifting a copy guarantees equal knots and point counts, which the ruled surface demands of its
  // two curves.
  dnrbCurve* high = dnrbCurveCopy(low);
  const double O[3] = {0, 0, 2}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dnrbControlPolygonPlace(high->polygon, O, X, Y, Z);
  Owned ruled(dnrbSurfaceCreateRuled(low, high));
  ASSERT_NE(ruled.s, nullptr);
  EXPECT_EQ(ruled.s->rational, 1);
  const double D[3] = {0, 0, 1};
  Owned ext(dnrbSurfaceCreateExtrusion(low, D, -1, 1));
  // Comparing x and y with the arc at the same u also checks that both builders keep the curve's
  // parameters. Heights are linear in v, from 0 to 2 for the ruled surface and from -1 to 1 for
  // the extrusion.
  for (auto [u, v] : Params()) {
    double q[3], arc[3];
    dnrbSurfaceEvaluate(ruled.s, u, v, p);
    dnrbSurfaceEvaluate(ext.s, u, v, q);
    dnrbCurveGetPoint(low, u, arc);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(p[k], arc[k], 1e-14);
      EXPECT_NEAR(q[k], arc[k], 1e-14);
    }
    EXPECT_NEAR(p[2], 2 * v, 1e-14);
    EXPECT_NEAR(q[2], -1 + 2 * v, 1e-14);
  }
  // Curves that do not share knots and counts are not paired.
  dnrbCurve* other = ArcCurve(1, 0, 2 * kPi);
  // The half turn has 8 knots and 5 points against 12 and 9 for the full circle, so the pair is
  // refused with null.
  EXPECT_EQ(dnrbSurfaceCreateRuled(low, other), nullptr);
  dnrbCurveFree(other);
  dnrbCurveFree(low);
  dnrbCurveFree(high);
}

TEST(DnrbPrimitives, RevolveTurnsRightHandedlyAboutTheAxisLine) {
  // A profile line parallel to the axis, 2 away from it along the
  // reference direction: the result is a cylinder piece about the axis.
  const double axisPoint[3] = {1, 1, 0}, axis[3] = {0, 0, 3}, ref[3] = {2, 0, 0};
  const double knots[] = {0, 0, 1, 1};
  dnrbControlPolygon* profile = dnrbControlPolygonCreate(2);
  const double pts[8] = {3, 1, 0, 1, 3, 1, 4, 1};
  memcpy(profile->points, pts, sizeof pts);
  dnrbKnotVector* k = dnrbKnotVectorCreate(2, 4);
  memcpy(k->knots, knots, sizeof knots);
  Owned rev(dnrbSurfaceCreateRevolve(axisPoint, axis, ref, k, profile, 0, kPi / 2));
  ASSERT_NE(rev.s, nullptr);
  double p[3];
  for (auto [u, v] : Params()) {
    dnrbSurfaceEvaluate(rev.s, u, v, p);
    EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 1), 2, 1e-13);
    EXPECT_NEAR(p[2], 4 * v, 1e-13);
  }
  dnrbSurfaceEvaluate(rev.s, 0, 0, p);  // angle 0: the profile itself
  EXPECT_NEAR(p[0], 3, 1e-14);
  EXPECT_NEAR(p[1], 1, 1e-14);
  dnrbSurfaceEvaluate(rev.s, 1, 0, p);  // a right-handed quarter about +z: +x to +y
  EXPECT_NEAR(p[0], 1, 1e-14);
  EXPECT_NEAR(p[1], 3, 1e-14);
  // The v knots are the profile's.
  EXPECT_EQ(std::vector<double>(rev.s->vKnots->knots, rev.s->vKnots->knots + 4),
            std::vector<double>(knots, knots + 4));
  // The surface is still alive here and is freed at the end of the scope, so it must neither own
  // nor use the caller's knots and profile.
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(profile);
}

TEST(DnrbPrimitives, InvalidInputIsRefused) {
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  const double zero[3] = {0, 0, 0}, Z2[3] = {0, 0, 2};
  dnrbKnotVector* k = dnrbKnotVectorCreateLinear();
  dnrbControlPolygon* profile = dnrbControlPolygonCreate(2);
  // Gives the points (0, 1, 2) and (4, 5, 6) with weight 1, a usable profile, so that the revolve
  // cases fail for their axes or angles alone.
  for (int i = 0; i < 8; ++i) profile->points[i] = i % 4 == 3 ? 1 : i;
  // Each call is wrapped in a function so that it runs inside the loop, after the capture has been
  // set up, and not while the table is being filled.
  struct Case {
    const char* name;
    std::function<dnrbSurface*()> make;
    int error;
    const char* message;
  } cases[] = {
      {"cylinder of no angle", [&] { return dnrbSurfaceCreateCylinder(O, X, Y, Z, 1, 1, 2, 2); },
       8015, "Invalid input to dnrbSurfaceCreateCylinder"},
      {"cone of no angle", [&] { return dnrbSurfaceCreateCone(O, X, Y, Z, 1, 2, 1, 1, 1); }, 8013,
       "Invalid input to dnrbSurfaceCreateCone"},
      {"cone of no radius", [&] { return dnrbSurfaceCreateCone(O, X, Y, Z, 0, 0, 1, 0, 1); }, 8013,
       "Invalid input to dnrbSurfaceCreateCone"},
      {"sphere of no latitude",
       [&] { return dnrbSurfaceCreateSphere(O, X, Y, Z, 1, 0, 1, 0.5, 0.5); }, 8014,
       "Invalid input to dnrbSurfaceCreateSphere"},
      {"torus without a major axis",
       [&] { return dnrbSurfaceCreateTorus(O, zero, Y, Z, X, Y, Z, 1, 1, 0, 1, 0, 1); }, 8016,
       "Invalid input to dnrbSurfaceCreateTorus"},
      {"torus of no angle",
       [&] { return dnrbSurfaceCreateTorus(O, X, Y, Z, X, Y, Z, 1, 1, 0, 1, 3, 3); }, 8016,
       "Invalid input to dnrbSurfaceCreateTorus"},
      {"revolve without an axis",
       [&] { return dnrbSurfaceCreateRevolve(O, zero, X, k, profile, 0, 1); }, 8033,
       "Invalid input to dnrbSurfaceCreateRevolve\n"},
      {"revolve of no angle", [&] { return dnrbSurfaceCreateRevolve(O, Z, X, k, profile, 1, 1); },
       8033, "Invalid input to dnrbSurfaceCreateRevolve\n"},
      {"revolve about its reference",
       [&] { return dnrbSurfaceCreateRevolve(O, Z, Z2, k, profile, 0, 1); }, 8033,
       "Invalid input to dnrbSurfaceCreateRevolve - parallel axes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpgCapture cap;
    EXPECT_EQ(c.make(), nullptr);
    EXPECT_EQ(dpgMessages.lastError, c.error);
    // All three revolve cases share error 8033, so only the text tells them apart. The trailing
    // newline in two of the messages insists on the plain form, which the longer one about
    // parallel axes would not match.
    EXPECT_NE(cap.Console().find(c.message), std::string::npos) << cap.Console();
  }
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(profile);
}

}  // namespace primitive_test
