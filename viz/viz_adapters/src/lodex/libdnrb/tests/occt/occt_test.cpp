// NURBS curves against an independent B-spline kernel: the same random
// curves built in both, evaluated at random parameters. Points and
// derivatives must agree, and the curves our refinement, sub-curve,
// elevation and joining make must lie on the other kernel's original.
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace occt_test {

// Holds one curve in both kernels. The destructor frees ours and the handle releases theirs;
// passing it by reference matters, because a copy would free our curve a second time.
struct Pair {
  dnrbCurve* ours = nullptr;
  Handle(Geom_BSplineCurve) theirs;
  ~Pair() { dnrbCurveFree(ours); }
};

// A clamped curve of the degree on [0, length] with random inner knots (some
// of them repeated) and, when rational, random weights in [0.3, 3].
void MakeRandom(std::mt19937& rng, int degree, bool rational, Pair& pair) {
  // The smallest gap of 0.1 keeps the distinct knots strictly increasing, and an inner
  // multiplicity of at most the degree keeps the curve in one piece.
  std::uniform_real_distribution<double> coord(-5, 5), weight(0.3, 3), gap(0.1, 1.0);
  std::uniform_int_distribution<int> inner(0, 5), mult(1, degree);
  std::vector<double> distinct = {0};
  std::vector<int> mults = {degree + 1};
  const int innerCount = inner(rng);
  for (int i = 0; i < innerCount; ++i) {
    distinct.push_back(distinct.back() + gap(rng));
    mults.push_back(mult(rng));
  }
  distinct.push_back(distinct.back() + gap(rng));
  mults.push_back(degree + 1);
  std::vector<double> knots;
  for (size_t i = 0; i < distinct.size(); ++i) knots.insert(knots.end(), mults[i], distinct[i]);
  // Degree 3 with one double inner knot gives 4 + 2 + 4 = 10 knots and so 10 - 4 = 6 control
  // points.
  const int order = degree + 1, count = int(knots.size()) - order;
  TColgp_Array1OfPnt poles(1, count);
  TColStd_Array1OfReal weights(1, count), k(1, int(distinct.size()));
  TColStd_Array1OfInteger m(1, int(distinct.size()));
  std::vector<double> pts;
  for (int i = 0; i < count; ++i) {
    const double x = coord(rng), y = coord(rng), z = coord(rng);
    const double w = rational ? weight(rng) : 1.0;
    poles.SetValue(i + 1, gp_Pnt(x, y, z));
    weights.SetValue(i + 1, w);
    // Our points are homogeneous, with the coordinates multiplied by the weight, whereas the other
    // kernel got the plain pole and its weight above.
    pts.insert(pts.end(), {w * x, w * y, w * z, w});
  }
  for (size_t i = 0; i < distinct.size(); ++i) {
    k.SetValue(int(i) + 1, distinct[i]);
    m.SetValue(int(i) + 1, mults[i]);
  }
  pair.ours = dnrbCurveCreate(order, int(knots.size()), knots.data(), count, pts.data(),
                              rational ? 1 : 0, 0);
  // The non-rational case uses the constructor without weights, so each kernel is also tested on
  // its plain polynomial form.
  pair.theirs = rational ? new Geom_BSplineCurve(poles, weights, k, m, degree)
                         : new Geom_BSplineCurve(poles, k, m, degree);
}

double Distance(const gp_Pnt& p, const double q[3]) {
  return std::hypot(p.X() - q[0], p.Y() - q[1], p.Z() - q[2]);
}

// Away from the knots, where one-sided derivatives differ.
double RandomParameter(std::mt19937& rng, const dnrbCurve* c) {
  // Rejection sampling over the full knot range. An inner knot of full multiplicity leaves a
  // corner in the curve, where the two kernels could rightly report derivatives from different
  // sides.
  const double* U = c->knots->knots;
  const int n = c->knots->knotCount;
  std::uniform_real_distribution<double> at(U[0], U[n - 1]);
  for (;;) {
    const double t = at(rng);
    bool nearKnot = false;
    for (int i = 0; i < n; ++i) nearKnot |= std::fabs(t - U[i]) < 1e-6;
    if (!nearKnot) return t;
  }
}

TEST(DnrbAgainstOcct, PointsAndDerivatives) {
  std::mt19937 rng(2024);
  for (int degree = 1; degree <= 6; ++degree)
    for (bool rational : {false, true})
      for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(testing::Message() << "degree " << degree << " rational " << rational
                                        << " trial " << trial);
        Pair c;
        MakeRandom(rng, degree, rational, c);
        ASSERT_NE(c.ours, nullptr);
        for (int s = 0; s < 20; ++s) {
          const double t = RandomParameter(rng, c.ours);
          gp_Pnt p;
          gp_Vec d1, d2, d3;
          c.theirs->D3(t, p, d1, d2, d3);
          // Row m holds the m-th derivative and row 0 the point itself, hence the shift by one
          // against the theirs array.
          double d[4][3];
          dnrbCurveGetDerivatives(c.ours, t, 3, d);
          const gp_Vec theirs[3] = {d1, d2, d3};
          EXPECT_LT(Distance(p, d[0]), 1e-12) << t;
          for (int m = 1; m <= 3; ++m) {
            // A tolerance relative to the derivative's length, plus 1 for those that vanish: a
            // non-rational curve of degree 1 has zero second and third derivatives, and a purely
            // relative bound would then be zero.
            const double scale = 1 + theirs[m - 1].Magnitude();
            const double diff = std::hypot(theirs[m - 1].X() - d[m][0],
                                           theirs[m - 1].Y() - d[m][1],
                                           theirs[m - 1].Z() - d[m][2]);
            EXPECT_LT(diff, 1e-9 * scale) << "t " << t << " order " << m;
          }
        }
      }
}

TEST(DnrbAgainstOcct, OperationsStayOnTheOriginal) {
  std::mt19937 rng(76);
  for (int degree = 1; degree <= 5; ++degree)
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "degree " << degree << " trial " << trial);
      Pair c;
      MakeRandom(rng, degree, trial % 2 == 1, c);
      const double* U = c.ours->knots->knots;
      const double end = U[c.ours->knots->knotCount - 1];
      std::uniform_real_distribution<double> at(0, end);
      double a = at(rng), b = at(rng);
      // The refinement values have to ascend and the extraction takes its lower end first, so the
      // two draws are put in order.
      if (a > b) std::swap(a, b);
      // The repeated a asks for a double knot: a = 1 and b = 3 give 1, 1, 2, 3.
      std::vector<double> values = {a, a, (a + b) / 2, b};
      // Three operations that must leave the shape and its parameters alone. The second argument
      // of the elevation runs from degree + 1 to degree + 3 over the trials.
      dnrbCurve* made[3] = {dnrbCurveRefineKnots(c.ours, 4, values.data()),
                            dnrbCurveElevateDegree(c.ours, degree + 1 + trial % 3),
                            dnrbCurveExtract(c.ours, a, b)};
      for (dnrbCurve* m : made) {
        ASSERT_NE(m, nullptr);
        // Taking the range from the new curve lets one loop serve all three: extraction shrinks it
        // to [a, b], the others keep [0, end].
        const double lo = m->knots->knots[0], hi = m->knots->knots[m->knots->knotCount - 1];
        for (int s = 0; s <= 50; ++s) {
          const double t = lo + (hi - lo) * s / 50;
          double q[3];
          dnrbCurveGetPoint(m, t, q);
          EXPECT_LT(Distance(c.theirs->Value(t), q), 1e-11) << t;
        }
        dnrbCurveFree(m);
      }
      // Joining the two halves gives back the whole curve, reparametrised.
      const double mid = (a + b) / 2;
      // The cut is rarely at the centre of the range, so the halves usually differ in length.
      dnrbCurve* halves[2] = {dnrbCurveExtract(c.ours, 0, mid), dnrbCurveExtract(c.ours, mid, end)};
      dnrbCurve* joined = dnrbCurveJoin(2, halves);
      for (int s = 0; s <= 50; ++s) {
        double q[3];
        // The joined curve runs over [0, 1] and each half takes a share in proportion to its own
        // range. With end = 4 and mid = 1 the seam lies at 0.25, and s = 25 is compared with the
        // original at 2. The 50.0 matters, as s is an int and s / 50 would be 0 up to the last
        // step.
        dnrbCurveGetPoint(joined, s / 50.0, q);
        EXPECT_LT(Distance(c.theirs->Value(end * s / 50), q), 1e-11) << s;
      }
      // Joining leaves the halves with the caller, so all three curves are freed here.
      dnrbCurveFree(joined);
      dnrbCurveFree(halves[0]);
      dnrbCurveFree(halves[1]);
    }
}

}  // namespace occt_test
