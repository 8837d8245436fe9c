// Knot vectors, span search, basis functions and their derivatives, and the
// dense and band solvers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

namespace knots_test {

struct Vec {
  dnrbKnotVector* v;
  Vec(int order, std::vector<double> k) : v(dnrbKnotVectorCreate(order, int(k.size()))) {
    for (size_t i = 0; i < k.size(); ++i) v->knots[i] = k[i];
  }
  ~Vec() { dnrbKnotVectorFree(v); }
};

TEST(DnrbKnots, SpanSearch) {
  struct Case {
    std::vector<double> knots;
    double x;
    int span;
  } cases[] = {
      {{0, 0, 0, 1, 2, 3, 3, 3}, 3, 4},      // the end: the last span of non-zero length
      {{0, 0, 0, 1, 2, 3, 3, 3}, 0, 2},      // the start
      {{0, 0, 0, 1, 2, 3, 3, 3}, 1, 3},      // on an inner knot: the span it starts
      {{0, 0, 0, 1, 2, 3, 3, 3}, 1.5, 3},
      {{0, 0, 0, 1, 2, 3, 3, 3}, 2.999, 4},
      {{0, 0, 0, 1, 2, 3, 3, 3}, -5, 2},     // outside: clamped to the ends
      {{0, 0, 0, 1, 2, 3, 3, 3}, 7, 4},
      {{0, 0, 0, 1, 1, 2, 2, 2}, 1, 4},      // past the repeated knot's empty span
      {{0, 0, 0, 1, 1, 2, 2, 2}, 0.999, 2},
      {{0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5}, 2.5, 4},
      {{0, 0, 0, 0, 0, 0, 1}, 0, 2},         // an empty valid range: still the first span
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Vec v(3, c.knots);
    EXPECT_EQ(dnrbKnotVectorFindSpan(v.v, c.x), c.span);
  }
}

TEST(DnrbKnots, BreakValuesAndReparametrize) {
  struct Case {
    std::vector<double> knots, breaks;
  } cases[] = {
      {{0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0.5, 1}},
      {{0, 0, 0, 0.5, 1, 1, 1}, {0, 1}},  // a single inner knot is below the degree
  };
  for (const Case& c : cases) {
    Vec v(3, c.knots);
    int count = -1;
    double* b = dnrbKnotVectorBreakValues(v.v, &count);
    ASSERT_EQ(count, int(c.breaks.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(b[i], c.breaks[i]);
    free(b);
  }
  Vec r(2, {2, 2, 3, 5, 5});
  dnrbKnotVectorReparametrize(r.v, 0, 1);
  const double want[] = {0, 0, 1.0 / 3, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.v->knots[i], want[i]);
  EXPECT_EQ(r.v->knots[3], 1.0);  // the end's multiplicity survives exactly
}

TEST(DnrbBasis, TextbookValues) {
  // Degree 2 on 0,0,0,1,2,3,4,4,5,5,5 at 5/2: span 4.
  Vec v(3, {0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5});
  double N[kDnrbMaxOrder];
  dnrbBasisFunctions(v.v, 2.5, 4, N);
  EXPECT_DOUBLE_EQ(N[0], 1.0 / 8);
  EXPECT_DOUBLE_EQ(N[1], 6.0 / 8);
  EXPECT_DOUBLE_EQ(N[2], 1.0 / 8);
  std::vector<double> d(kDnrbMaxOrder * kDnrbMaxOrder, 7.0);
  dnrbBasisFunctionDerivatives(v.v, 2.5, 4, 4, d.data());
  const double want[4][3] = {{0.125, 0.75, 0.125}, {-0.5, 0, 0.5}, {1, -2, 1}, {0, 0, 0}};
  for (int m = 0; m < 4; ++m)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(d[kDnrbMaxOrder * m + j], want[m][j], 1e-15) << m << j;
  for (int j = 0; j < 3; ++j) EXPECT_EQ(d[kDnrbMaxOrder * 4 + j], 0.0);  // above the degree
}

TEST(DnrbBasis, PartitionOfUnityAndDerivativesAgainstDifferences) {
  std::mt19937 rng(76);
  std::uniform_real_distribution<double> gap(0.05, 1.0);
  for (int order : {1, 2, 3, 4, 6, 9}) {
    SCOPED_TRACE(order);
    // Clamped, uneven knots with one inner knot of multiplicity 2.
    std::vector<double> k(order, 0.0);
    double x = 0;
    for (int i = 0; i < 6; ++i) {
      x += gap(rng);
      k.push_back(x);
      if (i == 2 && order > 2) k.push_back(x);
    }
    x += gap(rng);
    for (int i = 0; i < order; ++i) k.push_back(x);
    Vec v(order, k);
    const int p = order - 1;
    std::uniform_real_distribution<double> at(0, x);
    for (int s = 0; s < 200; ++s) {
      const double u = at(rng);
      const int span = dnrbKnotVectorFindSpan(v.v, u);
      ASSERT_TRUE(k[span] <= u && u < k[span + 1]);
      double N[kDnrbMaxOrder];
      dnrbBasisFunctions(v.v, u, span, N);
      double sum = 0;
      for (int j = 0; j <= p; ++j) {
        EXPECT_GE(N[j], -1e-15);
        sum += N[j];
      }
      EXPECT_NEAR(sum, 1.0, 1e-13);
      // Each derivative row against the central difference of the row below,
      // within one span so that the functions are polynomials there.
      const double h = 1e-6;
      if (u - h < k[span] || u + h >= k[span + 1]) continue;
      std::vector<double> d(kDnrbMaxOrder * kDnrbMaxOrder), lo(d.size()), hi(d.size());
      dnrbBasisFunctionDerivatives(v.v, u, span, p, d.data());
      dnrbBasisFunctionDerivatives(v.v, u - h, span, p, lo.data());
      dnrbBasisFunctionDerivatives(v.v, u + h, span, p, hi.data());
      for (int j = 0; j <= p; ++j) EXPECT_NEAR(d[j], N[j], 1e-13);
      for (int m = 1; m <= p; ++m)
        for (int j = 0; j <= p; ++j) {
          const double fd = (hi[kDnrbMaxOrder * (m - 1) + j] - lo[kDnrbMaxOrder * (m - 1) + j]) / (2 * h);
          const double scale = 1 + std::fabs(d[kDnrbMaxOrder * m + j]);
          EXPECT_NEAR(d[kDnrbMaxOrder * m + j], fd, 1e-5 * scale) << "m=" << m << " j=" << j;
        }
    }
  }
}

TEST(DnrbSolvers, DenseSolvesAndDetectsSingular) {
  // A = [[0, 2, 1], [1, 1, 1], [4, -1, 3]] needs a row swap at the first step.
  const double A[3][3] = {{0, 2, 1}, {1, 1, 1}, {4, -1, 3}};
  const double x[3] = {1, -2, 3};
  dnrbMatrix* m = dnrbMatrixCreate(3, 3);
  double b[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m->rows[j][i] = A[i][j];  // table rows are the columns
      b[i] += A[i][j] * x[j];
    }
  int piv[3];
  ASSERT_EQ(dnrbMatrixDecompose(m, 3, piv), 0);
  EXPECT_EQ(piv[0], 3);
  EXPECT_EQ(piv[2], 3);
  dnrbMatrixSolve(m, 3, piv, b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-14);
  dnrbMatrixFree(m);

  dnrbMatrix* s = dnrbMatrixCreate(2, 2);
  s->rows[0][0] = s->rows[1][0] = 1;  // two equal columns
  s->rows[0][1] = s->rows[1][1] = 2;
  EXPECT_EQ(dnrbMatrixDecompose(s, 2, piv), -1);
  dnrbMatrixFree(s);
}

TEST(DnrbSolvers, BandMatchesDenseWithPivoting) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> val(-1, 1);
  for (auto [n, p, q] : {std::array<int, 3>{9, 2, 2}, {7, 1, 3}, {6, 3, 1}, {5, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << n << " " << p << " " << q);
    dnrbMatrix* band = dnrbMatrixCreate(2 * p + q + 1, n);
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i - j <= p && j - i <= q) {
          // Small diagonals force row swaps, and with them fill-in.
          A[i][j] = i == j ? 0.01 * val(rng) : val(rng);
          band->rows[j][p + q + i - j] = A[i][j];
        }
    if (p > 0)  // the fill-in room holds rubbish: the decomposition clears it
      for (int j = 0; j < n; ++j) band->rows[j][0] = 99;
    std::vector<double> x(n), b(n, 0);
    for (int i = 0; i < n; ++i) x[i] = i + 1;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) b[i] += A[i][j] * x[j];
    std::vector<int> piv(n);
    ASSERT_EQ(dnrbBandMatrixDecompose(band, n, p, q, piv.data()), 0);
    dnrbBandMatrixSolve(band, n, p, q, piv.data(), b.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-9);
    dnrbMatrixFree(band);
  }
  // A zero column is singular.
  dnrbMatrix* z = dnrbMatrixCreate(4, 3);
  z->rows[0][2] = z->rows[2][2] = 1;
  int piv[3];
  EXPECT_EQ(dnrbBandMatrixDecompose(z, 3, 1, 1, piv), -1);
  dnrbMatrixFree(z);
}

}  // namespace knots_test
