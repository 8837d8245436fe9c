// Least-squares fitting of curves through sample lists.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfit.h"

namespace fit_test {

// A linked list of samples: knot samples at the given s with the points
// given (as uv2 and as xyz2), and a mid-span sample with a wild point
// between each two, which the fit must not use.
struct List {
  std::vector<dnrbSample> items;
  List(const std::vector<double>& s, const std::vector<std::array<double, 3>>& pts) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (i > 0) {
        dnrbSample mid{};
        mid.state = kDnrbSampleMidSpan;
        mid.s = (s[i - 1] + s[i]) / 2;
        mid.uv2[0] = mid.xyz2[0] = 1e6;
        items.push_back(mid);
      }
      dnrbSample k{};
      k.state = kDnrbSampleKnot;
      k.s = s[i];
      k.uv2[0] = pts[i][0], k.uv2[1] = pts[i][1];
      k.xyz2[0] = pts[i][0], k.xyz2[1] = pts[i][1], k.xyz2[2] = pts[i][2];
      items.push_back(k);
    }
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
      items[i].prev = i > 0 ? &items[i - 1] : nullptr;
    }
  }
  const dnrbSample* first() const { return &items.front(); }
  const dnrbSample* last() const { return &items.back(); }
};

std::vector<double> Knots(const dnrbCurve* c) {
  return {c->knots->knots, c->knots->knots + c->knots->knotCount};
}

TEST(DnrbFit, SizesAndKnots) {
  List three({0, 0.3, 1}, {{{0, 0, 0}}, {{1, 2, 3}}, {{2, 0, 1}}});
  dnrbCurve* poly = dnrbCurveFitSamples(kDnrbFitSpace, 2, three.first(), three.last(), 3);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(Knots(poly), (std::vector<double>{0, 0, 0.5, 1, 1}));
  EXPECT_EQ(poly->polygon->points[4 + 2], 3);  // the middle datum, the wild one skipped
  dnrbCurveFree(poly);

  std::vector<double> s5 = {0, 0.1, 0.45, 0.7, 1};
  std::vector<std::array<double, 3>> p5 = {{{0, 0, 0}}, {{1, 1, 0}}, {{2, 0, 0}}, {{3, 1, 0}},
                                           {{4, 0, 0}}};
  List five(s5, p5);
  dnrbCurve* c = dnrbCurveFitSamples(kDnrbFitParameters, 4, five.first(), five.last(), 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->polygon->count, 5);
  EXPECT_EQ(Knots(c), (std::vector<double>{0, 0, 0, 0, 0.45, 1, 1, 1, 1}));
  // Five control points through five data: interpolation.
  for (size_t i = 0; i < s5.size(); ++i) {
    double q[3];
    dnrbCurveGetPoint(c, s5[i], q);
    EXPECT_NEAR(q[0], p5[i][0], 1e-12);
    EXPECT_NEAR(q[1], p5[i][1], 1e-12);
  }
  dnrbCurveFree(c);

  std::vector<double> s8;
  std::vector<std::array<double, 3>> p8;
  for (int i = 0; i < 8; ++i) {
    s8.push_back(i / 7.0);
    p8.push_back({{double(i), std::sin(i), 0}});
  }
  List eight(s8, p8);
  c = dnrbCurveFitSamples(kDnrbFitSpace, 4, eight.first(), eight.last(), 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->polygon->count, 6);
  EXPECT_EQ(c->rational, 0);
  dnrbCurveFree(c);
  // Fewer than two data: nothing to fit.
  EXPECT_EQ(dnrbCurveFitSamples(kDnrbFitSpace, 4, eight.first(), eight.first(), 1), nullptr);
}

TEST(DnrbFit, ReproducesWhatItCanAndKeepsTheEnds) {
  // Samples of a cubic polynomial curve at uneven parameters: a cubic fit
  // with room for it reproduces the curve everywhere.
  auto f = [](double t) { return std::array<double, 3>{t, t * t * t - t, 2 * t * t}; };
  std::vector<double> s;
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i <= 12; ++i) {
    const double t = std::pow(i / 12.0, 1.3);
    s.push_back(t);
    pts.push_back(f(t));
  }
  List list(s, pts);
  dnrbCurve* c = dnrbCurveFitSamples(kDnrbFitSpace, 4, list.first(), list.last(), 13);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i <= 40; ++i) {
    double q[3];
    dnrbCurveGetPoint(c, i / 40.0, q);
    const auto e = f(i / 40.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], e[k], 1e-12) << i;
  }
  dnrbCurveFree(c);
  // Noisy data: a real least-squares fit, which still passes through both
  // ends exactly, lies in the plane of parameters, and stays near the data.
  for (size_t i = 1; i + 1 < pts.size(); ++i) pts[i][1] += i % 2 ? 0.01 : -0.01;
  List noisy(s, pts);
  c = dnrbCurveFitSamples(kDnrbFitParameters, 4, noisy.first(), noisy.last(), 13);
  double q[3];
  dnrbCurveGetPoint(c, 0, q);
  EXPECT_EQ(q[0], pts[0][0]);
  EXPECT_EQ(q[1], pts[0][1]);
  dnrbCurveGetPoint(c, 1, q);
  EXPECT_EQ(q[0], pts.back()[0]);
  EXPECT_EQ(q[1], pts.back()[1]);
  for (size_t i = 0; i < s.size(); ++i) {
    dnrbCurveGetPoint(c, s[i], q);
    EXPECT_EQ(q[2], 0);
    EXPECT_NEAR(q[1], pts[i][1], 0.02) << i;
  }
  dnrbCurveFree(c);
}

}  // namespace fit_test
