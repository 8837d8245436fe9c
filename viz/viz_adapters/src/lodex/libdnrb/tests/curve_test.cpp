// NURBS curves: creation and validation, evaluation, and the operations
// that must keep the shape (insertion, extraction, elevation, joining).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/tests/dnrbtestcurves.h"

namespace curve_test {

// Owns one curve and frees it when the scope ends, including when a failed ASSERT leaves the test
// early. Copying is deleted because two owners would free the same curve twice.
struct Owned {
  dnrbCurve* c;
  explicit Owned(dnrbCurve* curve) : c(curve) {}
  ~Owned() { dnrbCurveFree(c); }
  Owned(const Owned&) = delete;
};

std::vector<double> Knots(const dnrbCurve* c) {
  return {c->knots->knots, c->knots->knots + c->knots->knotCount};
}

// A polynomial curve with points (i, i*i % 5, 0) for the knots given.
dnrbCurve* Plain(int order, std::vector<double> knots) {
  // The count is derived from the knots, so the table cases cannot fail for a mismatched point
  // count: seven knots of order 3 give four points, (0, 0), (1, 1), (2, 4) and (3, 4).
  const int count = int(knots.size()) - order;
  std::vector<double> pts;
  for (int i = 0; i < count; ++i) pts.insert(pts.end(), {double(i), double(i * i % 5), 0, 1});
  return dnrbCurveCreate(order, int(knots.size()), knots.data(), count, pts.data(), 0, 0);
}

TEST(DnrbCurveCreate, ValidationKeepsRepairsClampsOrRejects) {
  // The unclamped case has its valid range between knots[2] = 1 and knots[3] = 2, hence the result
  // 1, 1, 1, 2, 2, 2. A drop of 1e-7 over a range of 2 is repaired by raising the knot to its
  // predecessor, while a drop of 0.1 is an error.
  struct Case {
    const char* name;
    int order;
    std::vector<double> knots;
    int error;                    // 0: a curve comes back
    std::vector<double> result;   // its knots
  } cases[] = {
      {"clamped: kept", 3, {0, 0, 0, 1, 2, 2, 2}, 0, {0, 0, 0, 1, 2, 2, 2}},
      {"unclamped: extracted over the valid range", 3, {0, 0, 1, 2, 3, 3}, 0, {1, 1, 1, 2, 2, 2}},
      {"tiny decrease: repaired", 3, {0, 0, 0, 1, 0.9999999, 2, 2, 2}, 0, {0, 0, 0, 1, 1, 2, 2, 2}},
      {"real decrease", 3, {0, 0, 0, 1, 0.9, 2, 2, 2}, 8002, {}},
      {"all knots equal", 3, {1, 1, 1, 1, 1, 1}, 8001, {}},
      {"order beyond the tables", 51, std::vector<double>(102, 0.0), 8005, {}},
      {"fewer knots than twice the order", 3, {0, 0, 1, 1, 1}, 8005, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpgCapture cap;
    dnrbCurve* curve = Plain(c.order, c.knots);
    if (c.error) {
      EXPECT_EQ(curve, nullptr);
      EXPECT_EQ(dpgMessages.lastError, c.error);
      continue;
    }
    ASSERT_NE(curve, nullptr);
    // Compared exactly: a kept or repaired vector has to hold these very values, not nearby ones.
    EXPECT_EQ(Knots(curve), c.result);
    EXPECT_EQ(curve->polygon->count, curve->knots->knotCount - c.order);
    // Repairing and clamping are silent; only a rejection may print.
    EXPECT_EQ(cap.Console(), "");
    dnrbCurveFree(curve);
  }
  // A point count that disagrees with the knots is rejected, not read past.
  DpgCapture cap;
  const double k[] = {0, 0, 1, 1};
  const double pts[8] = {0, 0, 0, 1, 1, 0, 0, 1};
  // Four knots of order 2 call for two points, and pts holds just two, so believing the 3 would
  // read four doubles past its end.
  EXPECT_EQ(dnrbCurveCreate(2, 4, k, 3, pts, 0, 0), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 8005);
  EXPECT_NE(cap.Console().find("Error:8005"), std::string::npos);
}

TEST(DnrbCurveCreate, ClampingKeepsTheShapeOverTheValidRange) {
  // With null arrays the record skips validation and clamping, so the unclamped vector survives as
  // the reference for the clamped curve.
  Owned raw(dnrbCurveCreate(3, 6, nullptr, 3, nullptr, 0, 0));  // unchecked: filled here
  const double knots[] = {0, 0, 1, 2, 3, 3};
  const double pts[] = {0, 0, 0, 1, 1, 2, 0, 1, 3, 0, 1, 1};
  for (int i = 0; i < 6; ++i) raw.c->knots->knots[i] = knots[i];
  for (int i = 0; i < 12; ++i) raw.c->polygon->points[i] = pts[i];
  Owned clamped(dnrbCurveCreate(3, 6, knots, 3, pts, 0, 0));
  // Only [1, 2] can be compared: it is the valid range of the unclamped knots and the whole range
  // of the extracted curve.
  EXPECT_LT(DnrbCurveDistance(raw.c, clamped.c, 1, 2), 1e-14);
}

TEST(DnrbCurveEval, RationalArcLiesOnTheCircle) {
  Owned arc(DnrbQuarterCircle());
  double p[3];
  dnrbCurveGetPoint(arc.c, -1, p);  // before the start: the start point
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 0.0);
  for (int i = 0; i <= 20; ++i) {
    dnrbCurveGetPoint(arc.c, i / 20.0, p);
    // No polynomial quadratic follows a circle, so this holds only if the weights are divided out
    // correctly.
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-15);
  }
  dnrbCurveGetPoint(arc.c, 0.5, p);
  // The arc is symmetric, so the middle parameter lies at 45 degrees, where x = sqrt(1/2).
  EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-15);
  // The tangent of a circle is perpendicular to the radius.
  double tan[3];
  ASSERT_EQ(dnrbCurveGetTangent(arc.c, 0.3, tan), 0);
  dnrbCurveGetPoint(arc.c, 0.3, p);
  EXPECT_NEAR(tan[0] * p[0] + tan[1] * p[1], 0, 1e-15);
  EXPECT_NEAR(std::hypot(tan[0], tan[1], tan[2]), 1, 1e-15);
}

TEST(DnrbCurveEval, DerivativesAgainstDifferences) {
  for (bool rational : {false, true}) {
    SCOPED_TRACE(rational);
    Owned c(DnrbWavyCubic());
    // The byte is overwritten on the finished curve, so the same knots and points are evaluated
    // once as polynomial and once as rational.
    c.c->rational = rational;
    std::mt19937 rng(3);
    // The margin of 0.01 keeps t - h and t + h inside [0, 2]; clamping one of them at an end would
    // falsify the difference.
    std::uniform_real_distribution<double> at(0.01, 1.99);
    for (int s = 0; s < 50; ++s) {
      const double t = at(rng);
      // 0.3, 0.5 and 1.2 are the inner knots, where higher derivatives may jump. The gap of 1e-3
      // is a hundred times h, so both neighbours stay in the span of t.
      if (std::fabs(t - 0.3) < 1e-3 || std::fabs(t - 0.5) < 1e-3 || std::fabs(t - 1.2) < 1e-3)
        continue;  // stay inside one span
      const double h = 1e-5;
      double d[6][3], lo[6][3], hi[6][3];
      dnrbCurveGetDerivatives(c.c, t, 5, d);
      dnrbCurveGetDerivatives(c.c, t - h, 5, lo);
      dnrbCurveGetDerivatives(c.c, t + h, 5, hi);
      double p[3];
      dnrbCurveGetPoint(c.c, t, p);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[0][k], p[k], 1e-13);
      for (int m = 1; m <= 4; ++m)
        for (int k = 0; k < 3; ++k) {
          // Order m is checked against the central difference of order m - 1. Order 0 was tied to
          // the point above, so the checks form a chain up from the position.
          const double fd = (hi[m - 1][k] - lo[m - 1][k]) / (2 * h);
          EXPECT_NEAR(d[m][k], fd, 1e-4 * (1 + std::fabs(d[m][k]))) << "t=" << t << " m=" << m;
        }
      // A polynomial cubic has no fourth derivative, but the quotient of a rational one generally
      // does, so exact zeros are demanded only here.
      if (!rational)
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(d[4][k], 0.0);  // above the degree
          EXPECT_EQ(d[5][k], 0.0);
        }
    }
  }
}

TEST(DnrbCurveEval, TangentAtACuspLeavesTheOutput) {
  // A quadratic whose first derivative vanishes at its middle: P0 = P2.
  const double knots[] = {0, 0, 0, 1, 1, 1};
  // The curve is 2t(1 - t) * (1, 1): it runs out to (0.5, 0.5) and back, and its derivative 2(1 -
  // 2t) * (1, 1) is zero at t = 0.5.
  const double pts[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
  Owned c(dnrbCurveCreate(3, 6, knots, 3, pts, 0, 0));
  // Marker values that show whether a failing call wrote to the output.
  double tan[3] = {7, 8, 9};
  EXPECT_EQ(dnrbCurveGetTangent(c.c, 0.5, tan), -1);
  EXPECT_EQ(tan[0], 7);
  EXPECT_EQ(tan[2], 9);
}

TEST(DnrbCurveOps, RefinementKeepsTheCurve) {
  Owned c(DnrbWavyCubic());
  // The list mixes both end values, the existing single knot 0.3 and double knot 0.5, and a new
  // value repeated three times. Ten insertions turn 12 knots and 8 points into 22 and 18.
  const double values[] = {0, 0.1, 0.3, 0.5, 0.5, 0.7, 0.7, 0.7, 1.9, 2};
  Owned r(dnrbCurveRefineKnots(c.c, 10, values));
  EXPECT_EQ(r.c->knots->knotCount, 22);
  EXPECT_EQ(r.c->polygon->count, 18);
  const std::vector<double> k = Knots(r.c);
  EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
  EXPECT_EQ(std::count(k.begin(), k.end(), 0.7), 3);
  EXPECT_LT(DnrbCurveDistance(c.c, r.c, 0, 2, 401), 1e-12);
  EXPECT_EQ(r.c->rational, 1);
}

TEST(DnrbCurveOps, ExtractionKeepsParametersAndShape) {
  Owned c(DnrbWavyCubic());
  struct Case {
    // The intervals cover cuts between knots, cuts exactly on knots, either end of the range, and
    // a sliver inside one span with no inner knot.
    double a, b;
  } cases[] = {{0.2, 1.7}, {0.5, 1.2}, {0, 0.4}, {1.3, 2}, {0.25, 0.26}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.a);
    Owned e(dnrbCurveExtract(c.c, cs.a, cs.b));
    ASSERT_NE(e.c, nullptr);
    const std::vector<double> k = Knots(e.c);
    EXPECT_EQ(k.front(), cs.a);
    EXPECT_EQ(k.back(), cs.b);
    // At order 4 a clamped end repeats its knot four times, so indices 3 and size - 4 are the
    // innermost copies.
    EXPECT_EQ(k[3], cs.a);  // clamped
    EXPECT_EQ(k[k.size() - 4], cs.b);
    EXPECT_EQ(e.c->polygon->count, int(k.size()) - 4);
    EXPECT_LT(DnrbCurveDistance(c.c, e.c, cs.a, cs.b), 1e-12);
  }
  // The whole range is an equal copy.
  Owned all(dnrbCurveExtract(c.c, 0, 2));
  EXPECT_EQ(Knots(all.c), Knots(c.c));
  EXPECT_EQ(std::vector<double>(all.c->polygon->points, all.c->polygon->points + 32),
            std::vector<double>(c.c->polygon->points, c.c->polygon->points + 32));
  // Empty, reversed, starting before the range and ending after it: each interval is refused, not
  // clamped.
  for (auto [a, b] : {std::pair{1.0, 1.0}, {1.5, 0.5}, {-0.1, 1.0}, {0.0, 2.1}})
    EXPECT_EQ(dnrbCurveExtract(c.c, a, b), nullptr) << a << " " << b;
}

TEST(DnrbCurveOps, ElevationKeepsTheCurve) {
  for (int by : {1, 2, 5}) {
    SCOPED_TRACE(by);
    Owned c(DnrbWavyCubic());
    Owned e(dnrbCurveElevateDegree(c.c, 4 + by));
    const int newOrder = 4 + by;
    EXPECT_EQ(e.c->knots->order, newOrder);
    // Each distinct knot gains `by` in multiplicity: ends 4 -> 4 + by, the
    // single inner knots 1 -> 1 + by, the double knot 2 -> 2 + by.
    const std::vector<double> k = Knots(e.c);
    // For by = 1 this is 10 + 4 + 3 = 17 knots and so 12 points. The added multiplicity keeps the
    // smoothness at each knot as it was when the degree rises.
    EXPECT_EQ(int(k.size()), 2 * newOrder + 2 * (1 + by) + (2 + by));
    EXPECT_EQ(std::count(k.begin(), k.end(), 0.5), 2 + by);
    EXPECT_EQ(e.c->polygon->count, int(k.size()) - newOrder);
    EXPECT_LT(DnrbCurveDistance(c.c, e.c, 0, 2, 401), 1e-12);
  }
}

TEST(DnrbCurveOps, JoinLineAndArc) {
  // A line from (2, 0) to (1, 0), then the quarter circle from (1, 0).
  const double lk[] = {0, 0, 2, 2};
  const double lp[] = {2, 0, 0, 1, 1, 0, 0, 1};
  Owned line(dnrbCurveCreate(2, 4, lk, 2, lp, 0, 0));
  Owned arc(DnrbQuarterCircle());
  const dnrbCurve* parts[] = {line.c, arc.c};
  Owned j(dnrbCurveJoin(2, parts));
  EXPECT_EQ(j.c->knots->order, 3);
  // Three points each for the raised line and the arc, with the shared joint counted once.
  EXPECT_EQ(j.c->polygon->count, 5);  // the line became three points
  EXPECT_EQ(j.c->rational, 1);
  // Lengths 2 and 1: the joint at 2/3 with multiplicity 2.
  const std::vector<double> k = Knots(j.c);
  // The parts keep their parameter lengths, and the total of 3 is scaled to 1. Parameter s of the
  // line therefore lands at s / 3 and s of the arc at 2/3 + s / 3, as the loop below samples them.
  const std::vector<double> want = {0, 0, 0, 2.0 / 3, 2.0 / 3, 1, 1, 1};
  ASSERT_EQ(k.size(), want.size());
  for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], want[i], 1e-15);
  // Both pieces keep their shape at their own parameters.
  for (int i = 0; i <= 20; ++i) {
    double p[3], q[3];
    dnrbCurveGetPoint(line.c, 2.0 * i / 20, p);
    dnrbCurveGetPoint(j.c, 2.0 / 3 * i / 20, q);
    EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1]), 0, 1e-14);
    dnrbCurveGetPoint(arc.c, i / 20.0, p);
    dnrbCurveGetPoint(j.c, 2.0 / 3 + i / 60.0, q);
    EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1]), 0, 1e-14);
  }
  EXPECT_EQ(line.c->knots->order, 2);  // the inputs are untouched
}

TEST(DnrbCurveOps, ClosureByte) {
  // Three quarters plus one: the arc joined four times closes.
  Owned arc(DnrbQuarterCircle());
  EXPECT_EQ(arc.c->closure, 0);
  const dnrbCurve* four[] = {arc.c, arc.c, arc.c, arc.c};
  // Rotate copies so that they chain: (x, y) -> (-y, x) each time.
  std::vector<Owned*> copies;
  dnrbCurve* rot[4];
  for (int q = 0; q < 4; ++q) {
    // A deep copy, so turning its points leaves the arc alone. Copy q is turned q times and starts
    // where copy q - 1 ends.
    rot[q] = dnrbCurveCopy(arc.c);
    for (int r = 0; r < q; ++r)
      for (int i = 0; i < 3; ++i) {
        // The turn is linear in x and y, so it applies directly to the homogeneous values and the
        // weight stays.
        double* p = rot[q]->polygon->points + 4 * i;
        const double x = p[0];
        p[0] = -p[1];
        p[1] = x;
      }
    four[q] = rot[q];
  }
  Owned circle(dnrbCurveJoin(4, four));
  EXPECT_EQ(circle.c->closure, 1);
  // Four arcs of three points share three joints: 12 - 3 = 9.
  EXPECT_EQ(circle.c->polygon->count, 9);
  for (int i = 0; i <= 40; ++i) {
    double p[3];
    dnrbCurveGetPoint(circle.c, i / 40.0, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-15);
  }
  // These copies have no Owned holder and are freed by hand, after the join has read them.
  for (dnrbCurve* r : rot) dnrbCurveFree(r);
  // Two points: 2 when exactly equal.
  const double k[] = {0, 0, 1, 1};
  const double same[] = {1, 2, 3, 1, 1, 2, 3, 1};
  Owned degenerate(dnrbCurveCreate(2, 4, k, 2, same, 0, 0));
  EXPECT_EQ(degenerate.c->closure, 2);
}

TEST(DnrbCurveOps, LineAndReverse) {
  const double a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
  Owned line(dnrbCurveCreateLine(a, b));
  EXPECT_EQ(Knots(line.c), (std::vector<double>{0, 0, 1, 1}));
  double p[3];
  dnrbCurveGetPoint(line.c, 0.25, p);
  EXPECT_DOUBLE_EQ(p[0], 1.75);
  EXPECT_DOUBLE_EQ(p[1], 3);
  // Index 7 is the weight of the second point.
  EXPECT_EQ(line.c->polygon->points[7], 1.0);

  // Reversal keeps the valid range and runs the curve backwards over it.
  Owned c(DnrbWavyCubic());
  // Reversal works in place, so a copy is reversed and the original stays for comparison.
  Owned r(dnrbCurveCopy(c.c));
  ASSERT_EQ(dnrbCurveReverse(r.c), 0);
  EXPECT_EQ(r.c->knots->knots[0], 0.0);
  EXPECT_EQ(r.c->knots->knots[11], 2.0);
  // A knot k moves to 2 - k and the order flips, so the last inner knot, 1.2, becomes the first,
  // 0.8, at index 4.
  EXPECT_NEAR(r.c->knots->knots[4], 2 - 1.2, 1e-15);
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 20.0;
    double q[3];
    dnrbCurveGetPoint(c.c, t, p);
    dnrbCurveGetPoint(r.c, 2 - t, q);
    EXPECT_LT(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 1e-13) << t;
  }
  EXPECT_EQ(dnrbCurveReverse(nullptr), -1);
}

}  // namespace curve_test
