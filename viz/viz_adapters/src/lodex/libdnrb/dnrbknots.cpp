// Knot vectors, the span search and the basis functions with their
// derivatives (the triangular Cox-de Boor scheme).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

namespace {
// Recursion ends at n <= 1, so 0! and 1! both give 1. The products are doubles, exact up to 22!
// and rounded above that.
constexpr double MakeFactorial(int n) { return n <= 1 ? 1.0 : n * MakeFactorial(n - 1); }
}  // namespace

// The list must keep one entry for each order below kDnrbMaxOrder: entries left out would be zero,
// and dnrbBinomial divides by them.
const double dnrbFactorials[kDnrbMaxOrder] = {
    MakeFactorial(0),  MakeFactorial(1),  MakeFactorial(2),  MakeFactorial(3),  MakeFactorial(4),
    MakeFactorial(5),  MakeFactorial(6),  MakeFactorial(7),  MakeFactorial(8),  MakeFactorial(9),
    MakeFactorial(10), MakeFactorial(11), MakeFactorial(12), MakeFactorial(13), MakeFactorial(14),
    MakeFactorial(15), MakeFactorial(16), MakeFactorial(17), MakeFactorial(18), MakeFactorial(19),
    MakeFactorial(20), MakeFactorial(21), MakeFactorial(22), MakeFactorial(23), MakeFactorial(24),
    MakeFactorial(25), MakeFactorial(26), MakeFactorial(27), MakeFactorial(28), MakeFactorial(29),
    MakeFactorial(30), MakeFactorial(31), MakeFactorial(32), MakeFactorial(33), MakeFactorial(34),
    MakeFactorial(35), MakeFactorial(36), MakeFactorial(37), MakeFactorial(38), MakeFactorial(39),
    MakeFactorial(40), MakeFactorial(41), MakeFactorial(42), MakeFactorial(43), MakeFactorial(44),
    MakeFactorial(45), MakeFactorial(46), MakeFactorial(47), MakeFactorial(48), MakeFactorial(49),
};

// For n = 5 and i = 2 this gives 120 / (2 * 6) = 10. With large n the factorials are already
// rounded, so the quotient need not be an exact integer.
double dnrbBinomial(int n, int i) {
  QOR_ASSERT(n >= 0 && n < kDnrbMaxOrder && i >= 0 && i <= n);
  return dnrbFactorials[n] / (dnrbFactorials[i] * dnrbFactorials[n - i]);
}

dnrbKnotVector* dnrbKnotVectorCreate(int order, int knotCount) {
  auto* v = static_cast<dnrbKnotVector*>(dpgCalloc(1, sizeof(dnrbKnotVector)));
  v->order = order;
  v->knotCount = knotCount;
  // The count is widened to size_t here, so it must not be negative. The values stay unset, and
  // the caller has to fill them before any search or evaluation.
  v->knots = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(knotCount)));
  return v;
}

dnrbKnotVector* dnrbKnotVectorCreateLinear() {
  dnrbKnotVector* v = dnrbKnotVectorCreate(2, 4);
  v->knots[0] = v->knots[1] = 0;
  v->knots[2] = v->knots[3] = 1;
  return v;
}

dnrbKnotVector* dnrbKnotVectorCopy(const dnrbKnotVector* vector) {
  if (!vector) return nullptr;
  dnrbKnotVector* v = dnrbKnotVectorCreate(vector->order, vector->knotCount);
  // An empty vector skips the copy, since its knot pointers may be null.
  if (vector->knotCount > 0)
    memcpy(v->knots, vector->knots, sizeof(double) * static_cast<size_t>(vector->knotCount));
  return v;
}

void dnrbKnotVectorFree(dnrbKnotVector* vector) {
  if (!vector) return;
  free(vector->knots);
  free(vector);
}

// Mapping 0, 0, 0.5, 1, 1 onto [2, 4] gives 2, 2, 3, 4, 4: the middle value is 2 + 2 * 0.5 / 1.
void dnrbKnotVectorReparametrize(dnrbKnotVector* vector, double a, double b) {
  const int n = vector->knotCount;
  if (n < 1) return;
  double* U = vector->knots;
  const double f = U[0], l = U[n - 1];
  // Values on an end go there exactly, so end multiplicities survive the
  // rounding of the linear map.
  for (int i = 1; i < n - 1; ++i) {
    // When all knots are alike, f equals l and every inner value takes this branch, so the
    // division by l - f is not reached with zero.
    if (U[i] == f)
      U[i] = a;
    else if (U[i] == l)
      U[i] = b;
    else
      U[i] = a + (b - a) * (U[i] - f) / (l - f);
  }
  U[0] = a;
  // Written after U[0], so a vector of a single knot ends up holding b.
  U[n - 1] = b;
}

// With order 3 and knots 0, 0, 0, 0.5, 0.5, 1, 1, 1 the spans run from lo = 2 to hi = 4. Then x =
// 0 gives 2, while x = 0.5 and x = 1 both give 4; the empty span 3 is never returned.
int dnrbKnotVectorFindSpan(const dnrbKnotVector* vector, double x) {
  const int k = vector->order, n = vector->knotCount;
  const double* U = vector->knots;
  const int lo = k - 1, hi = n - k - 1;
  if (x >= U[n - k]) {
    // Back over empty spans, but never below the first span: with an empty
    // valid range (a file's knots all alike) there is no span of length.
    int j = hi;
    while (j > lo && U[j] == U[n - k]) --j;
    return j;
  }
  // The forward walk steps over empty spans at the start, because the basis functions would divide
  // by the zero length of such a span.
  if (x <= U[k - 1]) {
    int i = lo;
    while (i < hi && U[i + 1] == U[k - 1]) ++i;
    return i;
  }
  // The bisection keeps U[low] <= x < U[high]. Once high is low + 1, mid equals low and the last
  // branch returns, so the loop ends; the two tests above establish the invariant.
  int low = lo, high = hi + 1;
  for (;;) {
    const int mid = (low + high) / 2;
    if (x < U[mid])
      high = mid;
    else if (x >= U[mid + 1])
      low = mid;
    else
      return mid;
  }
}

// Equal knots are found by exact comparison as one run, which relies on the vector being sorted.
// For order 3 the knots 0, 0, 0, 0.5, 0.5, 1, 1, 1 give 0, 0.5 and 1, as two equal values are
// enough.
double* dnrbKnotVectorBreakValues(const dnrbKnotVector* vector, int* count) {
  const int n = vector->knotCount, need = vector->order - 1;
  const double* U = vector->knots;
  double* out = nullptr;
  int found = 0;
  // The first pass only counts, with out still null; the second fills an array of exactly that
  // size.
  for (int pass = 0; pass < 2; ++pass) {
    found = 0;
    for (int i = 0; i < n;) {
      int j = i + 1;
      while (j < n && U[j] == U[i]) ++j;
      if (j - i >= need) {
        if (out) out[found] = U[i];
        ++found;
      }
      i = j;
    }
    if (pass == 0) {
      if (found == 0) break;
      out = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(found)));
    }
  }
  *count = found;
  return out;
}

void dnrbBasisFunctions(const dnrbKnotVector* vector, double x, int span, double* N) {
  const int p = vector->order - 1;
  const double* U = vector->knots;
  double left[kDnrbMaxOrder], right[kDnrbMaxOrder];
  N[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = x - U[span + 1 - j];
    right[j] = U[span + j] - x;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // The denominator is a knot difference that covers the whole span, so it is positive as long
      // as the span is not empty.
      const double temp = N[r] / (right[r + 1] + left[j - r]);
      N[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    N[j] = saved;
  }
}

// The table needs room for n + 1 rows at a stride of kDnrbMaxOrder, whatever the order of the
// vector; places beyond p in each row are left untouched.
void dnrbBasisFunctionDerivatives(const dnrbKnotVector* vector, double x, int span, int n,
                                  double* table) {
  constexpr int W = kDnrbMaxOrder;
  const int p = vector->order - 1;
  const double* U = vector->knots;
  QOR_ASSERT(p >= 0 && p < W && n >= 0 && n < W);
  // ndu holds the basis values of every degree (upper triangle) and the knot
  // differences (lower triangle); a holds two rows of the coefficients of
  // the derivative recurrence.
  double ndu[W][W], a[2][W], left[W], right[W];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = x - U[span + 1 - j];
    right[j] = U[span + j] - x;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // The difference is kept as well as used, because the derivative recurrence below divides by
      // it again.
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int m = 0; m <= n; ++m)
    for (int j = 0; j <= p; ++j) table[W * m + j] = 0.0;
  for (int j = 0; j <= p; ++j) table[j] = ndu[j][p];
  // Derivatives above the degree vanish; the recurrence would index below
  // the triangle for them, so it stops at the degree.
  const int top = n < p ? n : p;
  // Each basis function r starts over with the coefficient 1; row s1 holds the coefficients of
  // derivative k - 1 and row s2 receives those of k.
  for (int r = 0; r <= p; ++r) {
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= top; ++k) {
      double d = 0.0;
      const int rk = r - k, pk = p - k;
      if (r >= k) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      // The bounds j1 and j2 keep rk + j between 0 and pk, so only entries inside the triangle are
      // read.
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = r - 1 <= pk ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
        d += a[s2][k] * ndu[r][pk];
      }
      table[W * k + r] = d;
      s1 ^= 1;
      s2 ^= 1;
    }
  }
  // The recurrence leaves out the factor p! / (p - k)!, which is built up here: for degree 3 the
  // rows 1, 2 and 3 are multiplied by 3, 6 and 6.
  double factor = p;
  for (int k = 1; k <= top; ++k) {
    for (int j = 0; j <= p; ++j) table[W * k + j] *= factor;
    factor *= p - k;
  }
}
