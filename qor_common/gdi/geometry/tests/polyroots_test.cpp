// Polynomial roots: closed forms, Newton's method with deflation, and a
// cross-check of every solver path against an independent solver's roots
// (tests/data/poly_roots.txt, made by tests/data/make_poly_roots.py).
#include "qor_common/gdi/geometry/polyroots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

PolynomialRecord Poly(std::initializer_list<double> lowestFirst) {
  PolynomialRecord p{};
  for (double c : lowestFirst) p.coefficients[p.count++] = c;
  return p;
}

std::vector<double> Slots(const RootList& r) { return {r.roots, r.roots + r.count}; }

// Distinct roots found (the -9999 slots left out), sorted. A double root may
// come back as two values a few 1e-6 apart (the closed forms round their
// intermediates to 10 decimals, and a double root's error is the square root
// of that), so values closer than 1e-4 count as one.
std::vector<double> DistinctFound(const RootList& r) {
  std::vector<double> v;
  for (int i = 0; i < r.count; ++i)
    if (r.roots[i] != kGeoNoValue) v.push_back(r.roots[i]);
  std::sort(v.begin(), v.end());
  std::vector<double> out;
  for (double x : v)
    if (out.empty() || x - out.back() > 1e-4) out.push_back(x);
  return out;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    if (word != "-") v.push_back(std::stod(word));
  return v;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

TEST(PolyRoots, MatchIndependentSolver) {
  std::ifstream in(std::string(QOR_TEST_DATA) + "/poly_roots.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto s1 = line.find(';'), s2 = line.find(';', s1 + 1);
    ASSERT_NE(s2, std::string::npos) << line;
    const std::string name = Trim(line.substr(0, s1));
    const std::vector<double> coeffs = Numbers(line.substr(s1 + 1, s2 - s1 - 1));
    const std::vector<double> expected = Numbers(line.substr(s2 + 1));
    SCOPED_TRACE(name);

    PolynomialRecord p{};
    for (double c : coeffs) p.coefficients[p.count++] = c;
    RootList roots{};
    double start = 0.0;
    EXPECT_EQ(GEO_PolynomialRoots(&p, &roots, &start, nullptr), 0);
    EXPECT_EQ(roots.count, static_cast<int32_t>(coeffs.size()) - 1);
    const std::vector<double> found = DistinctFound(roots);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 1e-5);
    ++rows;
  }
  EXPECT_GE(rows, 20);
}

TEST(PolyRoots, ClosedFormSlots) {
  struct Case {
    const char* name;
    PolynomialRecord poly;
    std::vector<double> slots;
  } cases[] = {
      {"x2-1", Poly({-1, 0, 1}), {1, -1}},
      {"x2+1", Poly({1, 0, 1}), {kGeoNoValue, kGeoNoValue}},
      // d = -0.004: too negative to be rounding noise.
      {"x2+0.001", Poly({0.001, 0, 1}), {kGeoNoValue, kGeoNoValue}},
      // d = -0.001 counts as 0: the double root, twice.
      {"x2+0.00025", Poly({0.00025, 0, 1}), {0, 0}},
      {"x3+x", Poly({0, 1, 0, 1}), {0, kGeoNoValue, kGeoNoValue}},
      {"x4-5x2+4", Poly({4, 0, -5, 0, 1}), {2, -2, 1, -1}},
      // u1 = 0: one root for it, not +0 and -0.
      {"x4-x2", Poly({0, 0, -1, 0, 1}), {1, -1, 0, kGeoNoValue}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootList r{};
    double start = 0;
    EXPECT_EQ(GEO_PolynomialRoots(&c.poly, &r, &start, nullptr), 0);
    ASSERT_EQ(Slots(r).size(), c.slots.size());
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_NEAR(r.roots[i], c.slots[i], 1e-12);
  }
}

TEST(PolyRoots, CubicRootsExactToSixDecimals) {
  PolynomialRecord p = Poly({-6, 11, -6, 1});
  RootList r{};
  ASSERT_EQ(GEO_CubicRoots(&p, &r), 0);
  std::vector<double> v = Slots(r);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
}

TEST(PolyRoots, DoubleRootCubicIsNotCollapsed) {
  // Rounding makes acos's argument 1.0000000056 here although the
  // discriminant says it is at most 1; the roots must still be -5, -5, -4.
  PolynomialRecord p = Poly({100, 65, 14, 1});
  RootList r{};
  ASSERT_EQ(GEO_CubicRoots(&p, &r), 0);
  std::vector<double> v = Slots(r);
  std::sort(v.begin(), v.end());
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0], -5, 1e-4);
  EXPECT_NEAR(v[1], -5, 1e-4);
  EXPECT_NEAR(v[2], -4, 1e-6);
}

TEST(PolyRoots, LeadingNearZeroCoefficientsAreDropped) {
  PolynomialRecord p = Poly({-1, 0, 1, 1e-8, -5e-8});
  RootList r{};
  double start = 0;
  EXPECT_EQ(GEO_PolynomialRoots(&p, &r, &start, nullptr), 0);
  EXPECT_EQ(p.count, 3);
  EXPECT_EQ(Slots(r), (std::vector<double>{1, -1}));
}

TEST(PolyRoots, ConstantAndBadCounts) {
  for (PolynomialRecord p : {Poly({5}), Poly({5, 1e-9}), Poly({}), Poly({0, 0, 0})}) {
    RootList r{};
    r.count = 7;
    double start = 0;
    EXPECT_EQ(GEO_PolynomialRoots(&p, &r, &start, nullptr), 1);
    EXPECT_EQ(r.count, 0);
  }
  PolynomialRecord bad{};
  RootList r{};
  double start = 0;
  for (int16_t count : {int16_t{-1}, int16_t{kPolyMaxCoefficients + 1}}) {
    bad.count = count;
    EXPECT_EQ(GEO_PolynomialRoots(&bad, &r, &start, nullptr), kErrBadArg);
  }
  PolynomialRecord quad = Poly({1, 2, 3, 4});
  EXPECT_EQ(GEO_QuadraticRoots(&quad, &r), kErrBadArg);
  EXPECT_EQ(GEO_BiquadraticRoots(&quad, &r), kErrBadArg);
  PolynomialRecord cubic = Poly({1, 2, 3});
  EXPECT_EQ(GEO_CubicRoots(&cubic, &r), kErrBadArg);
}

TEST(PolyRoots, NewtonDeflatesAndLeavesTheLastRootAsStart) {
  // (x-1)(x-2)(x-3)(x-4)(x-5)
  PolynomialRecord p = Poly({-120, 274, -225, 85, -15, 1});
  RootList r{};
  double start = 0;
  ASSERT_EQ(GEO_PolynomialRoots(&p, &r, &start, nullptr), 0);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(p.count, 2);  // deflated four times; the last, linear step solves directly
  EXPECT_EQ(start, r.roots[4]);
  std::vector<double> v = Slots(r);
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], i + 1, 1e-5);  // deflation adds up
}

TEST(PolyRoots, NewtonFailureFillsTheRemainingSlots) {
  // (x-1)(x+2)(x-3)(x^2+1): once the real roots are gone, x^2+1 has none.
  PolynomialRecord p = Poly({6, -5, 4, -4, -2, 1});
  RootList r{};
  double start = 0;
  ASSERT_EQ(GEO_PolynomialRoots(&p, &r, &start, nullptr), 0);
  EXPECT_EQ(r.roots[3], kGeoNoValue);
  EXPECT_EQ(r.roots[4], kGeoNoValue);
  EXPECT_EQ(start, kGeoNoValue);
}

TEST(PolyRoots, LowerBoundRejectsRootsAtOrBelowIt) {
  // (x+1)(x-1)(x+2)(x-2)(x-3): with bound 0 no slot may hold a root <= 0, and
  // every root reported is one of the positive ones.
  PolynomialRecord p = Poly({-12, 4, 15, -5, -3, 1});
  RootList r{};
  double start = 0.5;
  const double bound = 0.0;
  ASSERT_EQ(GEO_PolynomialRoots(&p, &r, &start, &bound), 0);
  EXPECT_EQ(r.count, 5);
  int found = 0;
  for (double x : Slots(r)) {
    if (x == kGeoNoValue) continue;
    ++found;
    EXPECT_GT(x, 0.0);
    EXPECT_TRUE(std::fabs(x - 1) < 1e-6 || std::fabs(x - 2) < 1e-6 || std::fabs(x - 3) < 1e-6)
        << x;
  }
  EXPECT_EQ(found, 3);
  // Without the bound the same start finds all five.
  PolynomialRecord q = Poly({-12, 4, 15, -5, -3, 1});
  start = 0.5;
  ASSERT_EQ(GEO_PolynomialRoots(&q, &r, &start, nullptr), 0);
  EXPECT_EQ(DistinctFound(r).size(), 5u);
}

TEST(PolyRoots, NewtonAndHornerPieces) {
  // x^3 - 6x^2 + 11x - 6 at 1 is 0, with quotient x^2 - 5x + 6.
  PolynomialRecord p = Poly({-6, 11, -6, 1}), q{};
  EXPECT_EQ(GEO_HornerDivide(&p, &q, 1.0), 0.0);
  ASSERT_EQ(q.count, 3);
  EXPECT_EQ(q.coefficients[0], 6);
  EXPECT_EQ(q.coefficients[1], -5);
  EXPECT_EQ(q.coefficients[2], 1);
  EXPECT_EQ(GEO_HornerDivide(&p, &q, 4.0), 6.0);
  PolynomialRecord constant = Poly({3});
  EXPECT_EQ(GEO_HornerDivide(&constant, &q, 2.0), 0.0);

  PolynomialRecord w1{}, w2{};
  EXPECT_EQ(GEO_NewtonRoot(kGeoNoValue, &w2, &p, &w1, nullptr), kGeoNoValue);
  PolynomialRecord flat = Poly({2, 0});
  EXPECT_EQ(GEO_NewtonRoot(0.0, &w2, &flat, &w1, nullptr), kGeoNoValue);
  PolynomialRecord line = Poly({-1, 3});
  EXPECT_NEAR(GEO_NewtonRoot(0.0, &w2, &line, &w1, nullptr), 0.3333333, 1e-12);
}

}  // namespace
