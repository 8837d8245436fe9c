// NURBS surfaces: creation and validation, evaluation and derivatives, the
// shape-keeping operations, closure flags, the sample grid and normals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/tests/dnrbtestcurves.h"

namespace surface_test {

constexpr double kPi = std::numbers::pi;

// Holds one surface and frees it when the scope ends, including when an ASSERT returns early.
// Copying is deleted because two holders of one pointer would free it twice.
struct Owned {
  dnrbSurface* s;
  explicit Owned(dnrbSurface* surface) : s(surface) {}
  ~Owned() { dnrbSurfaceFree(s); }
  Owned(const Owned&) = delete;
};

// Copies the knots out so that EXPECT_EQ compares both the count and every value exactly, with no
// tolerance.
std::vector<double> Knots(const dnrbKnotVector* v) { return {v->knots, v->knots + v->knotCount}; }

// A rational biquadratic-by-cubic surface with uneven knots, a double knot
// and weights far from 1, points given u fastest as dnrbSurfaceCreate takes them.
dnrbSurface* Wavy() {
  const std::vector<double> U = {0, 0, 0, 0.4, 0.4, 1.5, 2, 2, 2};  // order 3, 6 rows
  const std::vector<double> V = {0, 0, 0, 0, 0.7, 1, 1, 1, 1};      // order 4, 5 columns
  std::vector<double> pts;
  // Point (i, j) lands at index j * 6 + i, the order the create call expects, so swapping the two
  // loops would transpose the net.
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 6; ++i) {
      // The weights run from 0.4 to 1.9 in steps of 0.3. For i = 1, j = 1 the remainder of 10 by 6
      // is 4, which gives 1.6.
      const double w = 0.4 + 0.3 * ((i * 7 + j * 3) % 6);
      const double x = i, y = j + 0.3 * std::sin(i), z = std::cos(i * 1.3 + j) * 2;
      // Points are homogeneous: x, y and z are stored already multiplied by the weight, which
      // follows as the fourth value.
      pts.insert(pts.end(), {w * x, w * y, w * z, w});
    }
  return dnrbSurfaceCreate(3, int(U.size()), U.data(), 4, int(V.size()), V.data(), 6, 5,
                           pts.data(), 1, 0);
}

double Dist(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The largest distance between the surfaces over a grid of the box.
double SurfaceDistance(const dnrbSurface* a, const dnrbSurface* b, double u0, double u1,
                       double v0, double v1) {
  // Both surfaces are evaluated at the same (u, v), so this compares the parametrization as well
  // as the shape: the same shape run through at another speed would show a distance. The grid has
  // 21 by 21 points and includes the borders of the box.
  double worst = 0;
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) {
      const double u = u0 + (u1 - u0) * i / 20, v = v0 + (v1 - v0) * j / 20;
      double p[3], q[3];
      dnrbSurfaceEvaluate(a, u, v, p);
      dnrbSurfaceEvaluate(b, u, v, q);
      worst = std::max(worst, Dist(p, q));
    }
  return worst;
}

TEST(DnrbSurfaceCreate, ValidationKeepsRepairsClampsOrRejects) {
  struct Case {
    const char* name;
    // The valid range of a knot vector runs from knots[order - 1] to knots[count - order]. For the
    // unclamped v case, {0, 0, 1, 2, 3, 3} at order 3, that is [1, 2], hence the expected {1, 1,
    // 1, 2, 2, 2}.
    std::vector<double> U, V;  // orders 2 and 3
    // 0 means the surface must be created with the result knots below; any other value is the
    // message code expected along with a null result. A decrease of 1e-7 is repaired by raising
    // the knot to its predecessor, while decreases of 0.2 and 0.1 are rejected.
    int error;
    std::vector<double> resultU, resultV;
  } cases[] = {
      {"clamped: kept", {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, 0, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}},
      {"unclamped v: extracted", {0, 0, 1, 1}, {0, 0, 1, 2, 3, 3}, 0, {0, 0, 1, 1},
       {1, 1, 1, 2, 2, 2}},
      {"tiny u decrease: repaired", {0, 0, 0.5, 0.4999999, 1, 1}, {0, 0, 0, 1, 1, 1}, 0,
       {0, 0, 0.5, 0.5, 1, 1}, {0, 0, 0, 1, 1, 1}},
      {"u range empty", {1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 8007, {}, {}},
      {"u decrease", {0, 0, 0.5, 0.3, 1, 1}, {0, 0, 0, 1, 1, 1}, 8008, {}, {}},
      {"v range empty", {0, 0, 1, 1}, {2, 2, 2, 2, 2, 2}, 8012, {}, {}},
      {"v decrease", {0, 0, 1, 1}, {0, 0, 0, 0.6, 0.5, 1, 1, 1}, 8018, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpgCapture cap;
    // The net size follows from the knots: points = knots - order. Six u knots at order 2 need 4
    // rows.
    const int rows = int(c.U.size()) - 2, cols = int(c.V.size()) - 3;
    std::vector<double> pts;
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) pts.insert(pts.end(), {double(i), double(j), double(i * j), 1});
    // The last argument is a closure value with every bit set, so that a surface which merely
    // stored what it was given would show up in the closure check below.
    dnrbSurface* s = dnrbSurfaceCreate(2, int(c.U.size()), c.U.data(), 3, int(c.V.size()),
                                       c.V.data(), rows, cols, pts.data(), 0, 0xff);
    if (c.error) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(dpgMessages.lastError, c.error);
      continue;
    }
    ASSERT_NE(s, nullptr);
    // The comparison is exact, so a repaired knot has to equal its neighbour and not just come
    // close to it.
    EXPECT_EQ(Knots(s->uKnots), c.resultU);
    EXPECT_EQ(Knots(s->vKnots), c.resultV);
    // Clamping may change the number of knots, so the net is checked against the knots of the
    // result and not against the counts passed in.
    EXPECT_EQ(s->net->uCount, s->uKnots->knotCount - 2);
    EXPECT_EQ(s->net->vCount, s->vKnots->knotCount - 3);
    EXPECT_NE(s->closure, 0xff);  // recomputed
    EXPECT_EQ(cap.Console(), "");
    dnrbSurfaceFree(s);
  }
  // Counts that disagree with the knots, or an order beyond the tables, are
  // rejected before anything is read.
  DpgCapture cap;
  // U serves both directions. Four knots at order 2 mean 2 points each way, so the 3 columns of
  // the first call disagree. The 16 doubles hold only a 2 by 2 net, and reading a 2 by 3 one would
  // run past their end.
  const double U[] = {0, 0, 1, 1}, pts[16] = {};
  EXPECT_EQ(dnrbSurfaceCreate(2, 4, U, 2, 4, U, 2, 3, pts, 0, 0), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 8005);
  // Reset by hand, because both calls expect the same code and the second check would otherwise
  // pass on the value left by the first.
  dpgMessages.lastError = 0;
  EXPECT_EQ(dnrbSurfaceCreate(51, 4, U, 2, 4, U, 2, 2, pts, 0, 0), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 8005);
}

TEST(DnrbSurfaceCreate, PointsRunUFastestAndClampingKeepsTheShape) {
  // Unclamped in u (order 3, knots 0..5 uniform): the surface over the
  // valid range [2, 3] must be what the raw record evaluates to there.
  const double U[] = {0, 1, 2, 3, 4, 5}, V[] = {0, 0, 1, 1};
  std::vector<double> pts;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) pts.insert(pts.end(), {double(i), double(j), double(i * i), 1});
  // Null knots let the record be made without the clamping that given knots go through. The copies
  // below then fill in the unclamped values, and their sizes must match the counts of 6 and 4
  // passed here.
  Owned raw(dnrbSurfaceCreate(3, 6, nullptr, 2, 4, nullptr, 3, 2, pts.data(), 0, 0));
  memcpy(raw.s->uKnots->knots, U, sizeof U);
  memcpy(raw.s->vKnots->knots, V, sizeof V);
  // The input runs u fastest, but the net is indexed by u first, with four doubles for each column
  // inside a row.
  EXPECT_EQ(raw.s->net->rows[2][4 * 1 + 0], 2);  // row 2 (u), column 1 (v): point 1*3 + 2
  EXPECT_EQ(raw.s->net->rows[2][4 * 1 + 1], 1);
  Owned clamped(dnrbSurfaceCreate(3, 6, U, 2, 4, V, 3, 2, pts.data(), 0, 0));
  ASSERT_NE(clamped.s, nullptr);
  EXPECT_EQ(Knots(clamped.s->uKnots), (std::vector<double>{2, 2, 2, 3, 3, 3}));
  EXPECT_LT(SurfaceDistance(raw.s, clamped.s, 2, 3, 0, 1), 1e-13);
}

TEST(DnrbSurfaceEvaluate, TensorProductOfTwoCurvesAndClamping) {
  // A net P(i, j) = A_i + B_j evaluates to A(u) + B(v), the basis summing
  // to one in each direction; a double knot and uneven spans included.
  const std::vector<double> U = {0, 0, 0, 0.3, 0.3, 1, 1, 1}, V = {0, 0, 0, 0, 0.5, 2, 2, 2, 2};
  const int rows = 5, cols = 5;
  auto A = [](int i) { return std::array<double, 3>{double(i), i * i * 0.5, 0}; };
  auto B = [](int j) { return std::array<double, 3>{0, std::sin(j), double(j * j % 3)}; };
  std::vector<double> pts, apts, bpts;
  // All weights are 1, so no division mixes the two directions and the sum separates into the two
  // curves. Varying weights would break the identity.
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      pts.insert(pts.end(), {A(i)[0] + B(j)[0], A(i)[1] + B(j)[1], A(i)[2] + B(j)[2], 1});
  for (int i = 0; i < rows; ++i) apts.insert(apts.end(), {A(i)[0], A(i)[1], A(i)[2], 1});
  for (int j = 0; j < cols; ++j) bpts.insert(bpts.end(), {B(j)[0], B(j)[1], B(j)[2], 1});
  Owned s(dnrbSurfaceCreate(3, int(U.size()), U.data(), 4, int(V.size()), V.data(), rows, cols,
                            pts.data(), 0, 0));
  // The curves share the surface's knots and orders, so the curve evaluator serves as the
  // reference for the surface evaluator.
  dnrbCurve* a = dnrbCurveCreate(3, int(U.size()), U.data(), rows, apts.data(), 0, 0);
  dnrbCurve* b = dnrbCurveCreate(4, int(V.size()), V.data(), cols, bpts.data(), 0, 0);
  // The fixed seed gives the same 50 parameter pairs on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ur(0, 1), vr(0, 2);
  for (int n = 0; n < 50; ++n) {
    const double u = ur(rng), v = vr(rng);
    double p[3], pa[3], pb[3];
    dnrbSurfaceEvaluate(s.s, u, v, p);
    dnrbCurveGetPoint(a, u, pa);
    dnrbCurveGetPoint(b, v, pb);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], pa[c] + pb[c], 1e-13) << u << " " << v;
  }
  // Outside the knot range: the nearest end, no wrapping.
  double p[3], q[3];
  // u = -1 has to act as 0 and v = 7 as 2. Both calls then evaluate the same parameters, which is
  // why a distance of exactly 0 can be asked for.
  dnrbSurfaceEvaluate(s.s, -1, 7, p);
  dnrbSurfaceEvaluate(s.s, 0, 2, q);
  EXPECT_EQ(Dist(p, q), 0);
  dnrbCurveFree(a);
  dnrbCurveFree(b);
}

TEST(DnrbSurfaceDerivatives, AgainstFiniteDifferencesOnARationalSurface) {
  Owned s(Wavy());
  ASSERT_NE(s.s, nullptr);
  // The step balances truncation against rounding. Second differences divide by h * h = 1e-10,
  // which magnifies rounding errors far more than the first differences do, so their tolerance is
  // 1e-3 instead of 1e-6.
  const double h = 1e-5;
  auto P = [&](double u, double v, double out[3]) { dnrbSurfaceEvaluate(s.s, u, v, out); };
  // The parameters keep clear of the inner knots (0.4 and 1.5 in u, 0.7 in v), so each difference
  // stays within one polynomial piece. Across the double knot at 0.4 the u derivative may jump,
  // and differences would not match it.
  for (double u : {0.13, 0.9, 1.77})
    for (double v : {0.21, 0.55, 0.9}) {
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      // Entry k * (d + 1) + l holds the derivative taken k times in u and l times in v. With d =
      // 2, Su is at 3, Sv at 1 and Suv at 4, and there are 9 entries in all.
      double d[9][3];  // d = 2
      dnrbSurfaceDerivatives(s.s, u, v, 2, d);
      double p[3], pu1[3], pu0[3], pv1[3], pv0[3], pp[3], pm[3], mp[3], mm[3];
      P(u, v, p);
      P(u + h, v, pu1), P(u - h, v, pu0), P(u, v + h, pv1), P(u, v - h, pv0);
      P(u + h, v + h, pp), P(u + h, v - h, pm), P(u - h, v + h, mp), P(u - h, v - h, mm);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(d[0][c], p[c], 1e-13);
        EXPECT_NEAR(d[3][c], (pu1[c] - pu0[c]) / (2 * h), 1e-6);                 // Su
        EXPECT_NEAR(d[1][c], (pv1[c] - pv0[c]) / (2 * h), 1e-6);                 // Sv
        EXPECT_NEAR(d[6][c], (pu1[c] - 2 * p[c] + pu0[c]) / (h * h), 1e-3);      // Suu
        EXPECT_NEAR(d[2][c], (pv1[c] - 2 * p[c] + pv0[c]) / (h * h), 1e-3);      // Svv
        EXPECT_NEAR(d[4][c], (pp[c] - pm[c] - mp[c] + mm[c]) / (4 * h * h), 1e-3);  // Suv
      }
    }
  // A polynomial surface's derivatives beyond its degree are zero.
  Owned flat(dnrbSurfaceCreateBilinear(std::array<double, 3>{0, 0, 0}.data(),
                                       std::array<double, 3>{1, 0, 0}.data(),
                                       std::array<double, 3>{0, 1, 0}.data(),
                                       std::array<double, 3>{1, 1, 1}.data()));
  double d[9][3];
  dnrbSurfaceDerivatives(flat.s, 0.3, 0.6, 2, d);
  EXPECT_NEAR(d[4][2], 1, 1e-15);  // Suv of z = u v
  // These are the entries with two or more derivatives in one direction. The surface is linear in
  // each, so they must be exactly zero.
  for (int e : {2, 5, 6, 7, 8})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d[e][c], 0) << e;
}

TEST(DnrbSurfaceOperations, RefineAndExtractKeepTheShape) {
  Owned s(Wavy());
  // Both lists also hit knots already there. 0.4 goes from double to triple, the full order in u,
  // and 0.7 from single to triple in v, while 1.0 enters twice as a new knot.
  const double X[] = {0.1, 0.4, 1.0, 1.0, 1.9}, Y[] = {0.2, 0.7, 0.7, 0.95};
  Owned r(dnrbSurfaceRefineKnots(s.s, 5, X, 4, Y));
  // Each inserted knot adds one knot and one row or column of points, so both counts grow by the
  // length of the list.
  EXPECT_EQ(r.s->uKnots->knotCount, 9 + 5);
  EXPECT_EQ(r.s->vKnots->knotCount, 9 + 4);
  EXPECT_EQ(r.s->net->uCount, 6 + 5);
  EXPECT_EQ(r.s->net->vCount, 5 + 4);
  EXPECT_LT(SurfaceDistance(s.s, r.s, 0, 2, 0, 1), 1e-12);
  // An empty list leaves its direction alone, and its pointer may be null. Only the first two
  // values of Y, 0.2 and 0.7, are inserted here.
  Owned onlyV(dnrbSurfaceRefineKnots(s.s, 0, nullptr, 2, Y));
  EXPECT_EQ(onlyV.s->net->uCount, 6);
  EXPECT_LT(SurfaceDistance(s.s, onlyV.s, 0, 2, 0, 1), 1e-12);

  // The piece keeps the parameters of the source, so both can be compared at the same (u, v). The
  // end v = 0.7 falls on an existing knot, while the other three bounds fall inside spans.
  Owned e(dnrbSurfaceExtract(s.s, 0.25, 1.6, 0.1, 0.7));
  ASSERT_NE(e.s, nullptr);
  EXPECT_EQ(e.s->uKnots->knots[0], 0.25);
  EXPECT_EQ(e.s->vKnots->knots[e.s->vKnots->knotCount - 1], 0.7);
  EXPECT_EQ(e.s->net->uCount, e.s->uKnots->knotCount - 3);
  EXPECT_EQ(e.s->net->vCount, e.s->vKnots->knotCount - 4);
  EXPECT_LT(SurfaceDistance(s.s, e.s, 0.25, 1.6, 0.1, 0.7), 1e-12);
  // The full range of a clamped surface: a copy.
  Owned whole(dnrbSurfaceExtract(s.s, 0, 2, 0, 1));
  EXPECT_EQ(Knots(whole.s->uKnots), Knots(s.s->uKnots));
  EXPECT_EQ(whole.s->net->uCount, 6);
  EXPECT_LT(SurfaceDistance(s.s, whole.s, 0, 2, 0, 1), 1e-15);
  // In turn: an empty u range, a reversed v range, a start below the knots and an end beyond them.
  // Each must give null, so there is nothing to free.
  for (auto bad : {std::array<double, 4>{1, 1, 0, 1}, {0, 2, 0.5, 0.4}, {-0.1, 1, 0, 1},
                   {0, 2, 0, 1.01}})
    EXPECT_EQ(dnrbSurfaceExtract(s.s, bad[0], bad[1], bad[2], bad[3]), nullptr);
}

TEST(DnrbSurfaceClosure, FlagsOfPrimitivesAndSmallNets) {
  const double O[3] = {1, 2, 3}, X[3] = {2, 0, 0}, Y[3] = {0, 2, 0}, Z[3] = {0, 0, 2};
  struct Case {
    const char* name;
    dnrbSurface* s;
    // The expected bits add up: a full turn in u gives 0x01, a first column shrunk to a point
    // 0x20, and a last one 0x40. The full sphere has all three, 0x61.
    uint8_t flags;
  } cases[] = {
      {"full cylinder", dnrbSurfaceCreateCylinder(O, X, Y, Z, 1, 3, 0, 2 * kPi), 0x01},
      {"half cylinder", dnrbSurfaceCreateCylinder(O, X, Y, Z, 1, 3, 0, kPi), 0x00},
      {"cone to an apex", dnrbSurfaceCreateCone(O, X, Y, Z, 2, 0, 3, 0, kPi), 0x40},
      {"full cone to an apex", dnrbSurfaceCreateCone(O, X, Y, Z, 2, 0, 3, 0, 2 * kPi), 0x41},
      {"cone from an apex", dnrbSurfaceCreateCone(O, X, Y, Z, 0, 2, 3, 0, 1), 0x20},
      {"full sphere", dnrbSurfaceCreateSphere(O, X, Y, Z, 1, 0, 2 * kPi, -kPi / 2, kPi / 2), 0x61},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.s, nullptr);
    EXPECT_EQ(c.s->closure, c.flags);
    dnrbSurfaceFree(c.s);
  }
  // Two rows never close, even when they coincide.
  const double K[] = {0, 0, 1, 1};
  // Both points of column 0 are (0, 0, 0) and both of column 1 are (0, 1, 0). The two rows are
  // therefore equal, and each column is a single point, which sets both pole flags but neither
  // closed flag.
  const double pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  Owned two(dnrbSurfaceCreate(2, 4, K, 2, 4, K, 2, 2, pts, 0, 0));
  EXPECT_EQ(two.s->closure & (kDnrbClosedU | kDnrbClosedV), 0);
  EXPECT_EQ(two.s->closure, kDnrbFirstColumnPole | kDnrbLastColumnPole);
}

TEST(DnrbSurfaceSamples, MidpointsOfEqualStepsAndTheirPoints) {
  std::vector<double> K = {2, 2, 2, 2, 4, 4, 4, 4};  // one bicubic patch on [2, 4]
  std::vector<double> pts;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) pts.insert(pts.end(), {double(i), double(j), double(i ^ j), 1});
  Owned s(dnrbSurfaceCreate(4, 8, K.data(), 4, 8, K.data(), 4, 4, pts.data(), 0, 0));
  dnrbSurfaceSamples* g = dnrbSurfaceSamplesCreate(s.s);
  // Each knot span that is not empty gets as many samples as the order in that direction: 4 for
  // the single cubic span here.
  ASSERT_EQ(g->uCount, 4);
  ASSERT_EQ(g->vCount, 4);
  for (int i = 0; i < 4; ++i) {
    // The span of length 2 is cut into 4 equal steps and sampled at their middles: 2.25, 2.75,
    // 3.25 and 3.75.
    EXPECT_DOUBLE_EQ(g->uParams[i], 2 + 2 * (2 * i + 1) / 8.0);
    EXPECT_DOUBLE_EQ(g->vParams[i], g->uParams[i]);
  }
  double p[3];
  dnrbSurfaceEvaluate(s.s, g->uParams[1], g->vParams[3], p);
  // The sample points run v fastest, at 3 * (i * vCount + j), the opposite of the order in which
  // control points are passed in.
  EXPECT_EQ(Dist(p, g->points + 3 * (1 * 4 + 3)), 0);
  dnrbSurfaceSamplesFree(g);
  // Empty knot intervals give no samples.
  Owned w(Wavy());
  g = dnrbSurfaceSamplesCreate(w.s);
  EXPECT_EQ(g->uCount, 3 * 3);  // spans [0, 0.4], [0.4, 1.5], [1.5, 2]
  EXPECT_EQ(g->vCount, 2 * 4);
  dnrbSurfaceSamplesFree(g);
}

TEST(DnrbSurfaceNormal, RadialOnASphereIncludingItsPoles) {
  const double O[3] = {1, -1, 2}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  Owned s(dnrbSurfaceCreateSphere(O, X, Y, Z, 2, 0, 2 * kPi, -kPi / 2, kPi / 2));
  // u = 0 and u = 1 are the two sides of the seam, v = 0 and v = 1 the poles. At a pole Su
  // vanishes, so Su x Sv is zero there and cannot give the direction by itself, yet the call must
  // still succeed.
  for (double u : {0.0, 0.13, 0.5, 0.77, 1.0})
    for (double v : {0.0, 0.01, 0.3, 0.5, 0.9, 1.0}) {
      SCOPED_TRACE(testing::Message() << u << ", " << v);
      double p[3], n[3];
      dnrbSurfaceEvaluate(s.s, u, v, p);
      ASSERT_EQ(dnrbSurfaceNormal(s.s, u, v, n), 0);
      double radial[3];
      // Dividing by the radius 2 makes this a unit vector, so the check covers the length of the
      // normal as well as its direction.
      for (int c = 0; c < 3; ++c) radial[c] = (p[c] - O[c]) / 2;
      // Su x Sv points outwards (u east, v north).
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(n[c], radial[c], 1e-6);
    }
  // A surface collapsed to a point has no normal at all.
  const double K[] = {0, 0, 1, 1};
  const double pts[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  Owned point(dnrbSurfaceCreate(2, 4, K, 2, 4, K, 2, 2, pts, 0, 0));
  // The 7s are markers: after a failed call the first is still there, which shows that the output
  // was not written.
  double n[3] = {7, 7, 7};
  EXPECT_EQ(dnrbSurfaceNormal(point.s, 0.5, 0.5, n), -1);
  EXPECT_EQ(n[0], 7);
}

}  // namespace surface_test
