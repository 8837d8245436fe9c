// NURBS surfaces against an independent B-spline kernel: random surfaces
// built in both, evaluated at random parameters; our refined and extracted
// surfaces must lie on the other kernel's original.
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace occt_surface_test {

// A clamped knot vector of the degree on [0, length]: distinct values with
// their multiplicities (inner ones repeated up to the degree).
struct Knots {
  // The same vector in two notations: ours takes the flat list with every repeat written out, the
  // other kernel takes distinct values with their multiplicities.
  std::vector<double> distinct, flat;
  std::vector<int> mults;
};

// Gaps of at least 0.1 keep the distinct values strictly increasing. With degree 2, distinct
// values 0, 0.5, 1.2 and multiplicities 3, 1, 3, the flat list is 0, 0, 0, 0.5, 1.2, 1.2, 1.2. An
// inner multiplicity stops at the degree, so the surface stays continuous there even where its
// derivatives jump.
Knots RandomKnots(std::mt19937& rng, int degree) {
  std::uniform_real_distribution<double> gap(0.1, 1.0);
  std::uniform_int_distribution<int> inner(0, 3), mult(1, degree);
  Knots k;
  k.distinct = {0};
  k.mults = {degree + 1};
  const int count = inner(rng);
  for (int i = 0; i < count; ++i) {
    k.distinct.push_back(k.distinct.back() + gap(rng));
    k.mults.push_back(mult(rng));
  }
  k.distinct.push_back(k.distinct.back() + gap(rng));
  k.mults.push_back(degree + 1);
  for (size_t i = 0; i < k.distinct.size(); ++i) k.flat.insert(k.flat.end(), k.mults[i], k.distinct[i]);
  return k;
}

// Owns our surface and frees it when the scope ends, while the handle counts its own references.
// It is passed by reference and filled in place, since a copied Pair would free the same surface
// twice.
struct Pair {
  dnrbSurface* ours = nullptr;
  Handle(Geom_BSplineSurface) theirs;
  ~Pair() { dnrbSurfaceFree(ours); }
};

// Draws one set of random data and hands it to both constructors in each one's own layout, so that
// a later disagreement comes from the evaluation or from this conversion, not from different
// input.
void MakeRandom(std::mt19937& rng, int du, int dv, bool rational, Pair& pair) {
  std::uniform_real_distribution<double> coord(-5, 5), weight(0.3, 3);
  const Knots ku = RandomKnots(rng, du), kv = RandomKnots(rng, dv);
  // A flat vector of n knots carries n - degree - 1 control points: the 7 knots 0, 0, 0, 0.5, 1.2,
  // 1.2, 1.2 of degree 2 give 4.
  const int rows = int(ku.flat.size()) - du - 1, cols = int(kv.flat.size()) - dv - 1;
  TColgp_Array2OfPnt poles(1, rows, 1, cols);
  TColStd_Array2OfReal weights(1, rows, 1, cols);
  std::vector<double> pts(4 * size_t(rows) * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double x = coord(rng), y = coord(rng), z = coord(rng);
      const double w = rational ? weight(rng) : 1.0;
      poles.SetValue(i + 1, j + 1, gp_Pnt(x, y, z));
      weights.SetValue(i + 1, j + 1, w);
      // With 4 rows, the point i = 1, j = 2 starts at 4 * (2 * 4 + 1) = 36.
      double* p = &pts[4 * (size_t(j) * rows + i)];  // u runs fastest
      // Ours stores homogeneous points, already multiplied by the weight; the other kernel takes
      // the Euclidean pole and the weight apart. Mixing the two up would show only in the rational
      // cases, as w is 1 otherwise.
      p[0] = w * x, p[1] = w * y, p[2] = w * z, p[3] = w;
    }
  auto array = [](const std::vector<double>& v) {
    TColStd_Array1OfReal a(1, int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a.SetValue(int(i) + 1, v[i]);
    return a;
  };
  auto ints = [](const std::vector<int>& v) {
    TColStd_Array1OfInteger a(1, int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a.SetValue(int(i) + 1, v[i]);
    return a;
  };
  pair.ours = dnrbSurfaceCreate(du + 1, int(ku.flat.size()), ku.flat.data(), dv + 1,
                                int(kv.flat.size()), kv.flat.data(), rows, cols, pts.data(),
                                rational ? 1 : 0, 0);
  pair.theirs = rational ? new Geom_BSplineSurface(poles, weights, array(ku.distinct),
                                                   array(kv.distinct), ints(ku.mults),
                                                   ints(kv.mults), du, dv)
                         : new Geom_BSplineSurface(poles, array(ku.distinct), array(kv.distinct),
                                                   ints(ku.mults), ints(kv.mults), du, dv);
}

double Distance(const gp_Pnt& p, const double q[3]) {
  return std::hypot(p.X() - q[0], p.Y() - q[1], p.Z() - q[2]);
}

double Distance(const gp_Vec& p, const double q[3]) {
  return std::hypot(p.X() - q[0], p.Y() - q[1], p.Z() - q[2]);
}

// Away from the knots, where one-sided derivatives differ.
double RandomParameter(std::mt19937& rng, const dnrbKnotVector* k) {
  // Draws again until the parameter is clear of the knots. Distinct knots lie at least 0.1 apart
  // and the excluded zones are only 2e-6 wide, so nearly every first draw is kept and the loop
  // ends quickly.
  std::uniform_real_distribution<double> at(k->knots[0], k->knots[k->knotCount - 1]);
  for (;;) {
    const double t = at(rng);
    bool nearKnot = false;
    for (int i = 0; i < k->knotCount; ++i) nearKnot |= std::fabs(t - k->knots[i]) < 1e-6;
    if (!nearKnot) return t;
  }
}

TEST(DnrbSurfaceAgainstOcct, PointsAndDerivatives) {
  std::mt19937 rng(139);
  for (int du = 1; du <= 4; ++du)
    for (int dv = 1; dv <= 4; ++dv)
      for (bool rational : {false, true})
        for (int trial = 0; trial < 3; ++trial) {
          SCOPED_TRACE(testing::Message() << "degrees " << du << " x " << dv << " rational "
                                          << rational << " trial " << trial);
          Pair s;
          MakeRandom(rng, du, dv, rational, s);
          ASSERT_NE(s.ours, nullptr);
          for (int n = 0; n < 10; ++n) {
            const double u = RandomParameter(rng, s.ours->uKnots);
            const double v = RandomParameter(rng, s.ours->vKnots);
            gp_Pnt p;
            gp_Vec su, sv, suu, svv, suv, suuu, svvv, suuv, suvv;
            // The other kernel returns the partials in a fixed argument order, first u then v,
            // then the pure seconds before the mixed one. The table of pairs below maps each of
            // them to our index.
            s.theirs->D3(u, v, p, su, sv, suu, svv, suv, suuu, svvv, suuv, suvv);
            double q[3];
            dnrbSurfaceEvaluate(s.ours, u, v, q);
            EXPECT_LT(Distance(p, q), 1e-12) << u << ", " << v;
            double d[16][3];  // (k, l) at 4k + l
            dnrbSurfaceDerivatives(s.ours, u, v, 3, d);
            EXPECT_LT(Distance(p, d[0]), 1e-12);
            // Here k counts the u derivatives and l the v derivatives, so suuv, with k = 2 and l =
            // 1, sits at 4 * 2 + 1 = 9. Only entries with k + l up to 3 have a counterpart from
            // D3; the remaining ones, such as (2, 2) at 10, are not compared.
            const std::pair<const gp_Vec*, int> pairs[] = {
                {&sv, 1},  {&su, 4},    {&svv, 2},  {&suu, 8},  {&suv, 5},
                {&svvv, 3}, {&suuu, 12}, {&suuv, 9}, {&suvv, 6}};
            // The tolerance grows with the derivative: over spans as short as 0.1, third
            // derivatives can reach thousands, where rounding alone exceeds a fixed bound. The
            // added 1 keeps it usable when the derivative is zero.
            for (auto [theirs, at] : pairs)
              EXPECT_LT(Distance(*theirs, d[at]), 1e-8 * (1 + theirs->Magnitude()))
                  << "entry " << at << " at " << u << ", " << v;
          }
        }
}

TEST(DnrbSurfaceAgainstOcct, RefinedAndExtractedStayOnTheOriginal) {
  std::mt19937 rng(123);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    Pair s;
    // The 12 trials pair each u degree from 1 to 4 with each v degree from 1 to 3 once; trial 6,
    // for example, has degrees 3 and 2.
    MakeRandom(rng, 1 + trial % 4, 1 + (trial / 4) % 3, trial % 2 == 1, s);
    const dnrbKnotVector* uk = s.ours->uKnots;
    const dnrbKnotVector* vk = s.ours->vKnots;
    const double uEnd = uk->knots[uk->knotCount - 1], vEnd = vk->knots[vk->knotCount - 1];
    std::uniform_real_distribution<double> ur(0, uEnd), vr(0, vEnd);
    double a = ur(rng), b = ur(rng), c = vr(rng), d = vr(rng);
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    // Ascending values with one repeated in each direction, so that inserting a double knot is
    // covered too. With a = 1 and b = 3, X is 1, 1, 2, 3.
    const double X[] = {a, a, (a + b) / 2, b}, Y[] = {c, (c + d) / 2, d, d};
    // Both operations have to keep the original parameters, which is why the results can be
    // compared with the other kernel at the same u and v.
    dnrbSurface* made[2] = {dnrbSurfaceRefineKnots(s.ours, 4, X, 4, Y),
                            dnrbSurfaceExtract(s.ours, a, b, c, d)};
    for (dnrbSurface* m : made) {
      ASSERT_NE(m, nullptr);
      // The range is read from the result itself: the refined surface spans the whole original,
      // the extracted one only its piece.
      const double u0 = m->uKnots->knots[0], u1 = m->uKnots->knots[m->uKnots->knotCount - 1];
      const double v0 = m->vKnots->knots[0], v1 = m->vKnots->knots[m->vKnots->knotCount - 1];
      for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
          const double u = u0 + (u1 - u0) * i / 12, v = v0 + (v1 - v0) * j / 12;
          double q[3];
          dnrbSurfaceEvaluate(m, u, v, q);
          EXPECT_LT(Distance(s.theirs->Value(u, v), q), 1e-11) << u << ", " << v;
        }
      dnrbSurfaceFree(m);
    }
  }
}

}  // namespace occt_surface_test
