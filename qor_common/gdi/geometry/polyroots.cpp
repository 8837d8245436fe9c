// polyroots.cpp: real roots of polynomials.
#include "base/qorassert.h"
#include "qor_common/gdi/geometry/polyroots.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

double R(int16_t decimals, double x) { return GEO_RoundTo(decimals, x); }

// count is the number of slots, not of roots found: a slot without a root keeps kGeoNoValue, so
// readers must test each one.
void ClearSlots(RootList* roots, int32_t slots) {
  roots->count = slots;
  for (int32_t i = 0; i < slots; ++i) roots->roots[i] = kGeoNoValue;
}

bool CountValid(int16_t count) { return count >= 0 && count <= kPolyMaxCoefficients; }

}  // namespace

// Horner's scheme: the running b values are the quotient's coefficients from the top down, and the
// last one is the remainder, which equals poly(x). For x^2 - 3x + 2 (stored 2, -3, 1) at x = 1, b
// runs 1, -2, 0: quotient x - 2, value 0.
double GEO_HornerDivide(const PolynomialRecord* poly, PolynomialRecord* quotient, double x) {
  // The loop writes quotient coefficient k - 1 before it reads poly's, so one record cannot serve
  // as both.
  QOR_ASSERT(quotient != poly);
  const int n = poly->count;
  if (n < 2 || n > kPolyMaxCoefficients) {
    quotient->count = 0;
    return 0.0;
  }
  const double* c = poly->coefficients;
  double b = c[n - 1];
  quotient->coefficients[n - 2] = b;
  for (int k = n - 2; k >= 0; --k) {
    b = c[k] + x * b;
    if (k >= 1) quotient->coefficients[k - 1] = b;
  }
  quotient->count = static_cast<int16_t>(n - 1);
  return b;
}

// Newton iteration that consumes poly: a converged root is divided out in place, so the next call
// finds another one. A linear poly is solved directly and left as it is.
double GEO_NewtonRoot(double start, PolynomialRecord* work2, PolynomialRecord* poly,
                      PolynomialRecord* work1, const double* lowerBound) {
  if (start == kGeoNoValue || !CountValid(poly->count)) return kGeoNoValue;
  double x = start;
  double root = kGeoNoValue;
  bool boundNoted = false;
  for (int step = 0;; ++step) {
    if (poly->count < 3) {
      // Linear (or constant): solve directly.
      const double c1 = poly->count >= 2 ? poly->coefficients[1] : 0.0;
      if (c1 == 0.0) return kGeoNoValue;
      root = R(7, -poly->coefficients[0] / c1);
      break;
    }
    const double p = GEO_HornerDivide(poly, work1, x);
    // With poly = (X - x) * work1 + p, the derivative at x is work1(x), so a second division
    // yields it.
    const double d = GEO_HornerDivide(work1, work2, x);  // the derivative at x
    double next;
    // A step of p / d would be huge or undefined here, so x is only nudged down to leave the flat
    // spot.
    if (std::fabs(d) < kPolyNewtonTolerance) {
      next = x - kPolyNewtonTolerance;
    } else {
      next = R(7, x - p / d);
      if (std::fabs(next - x) < kPolyNewtonTolerance) {
        // Found: deflate by (X - x), whose quotient work1 already holds.
        const int16_t n = poly->count;
        for (int k = 0; k < n - 1; ++k) poly->coefficients[k] = work1->coefficients[k];
        poly->count = static_cast<int16_t>(n - 1);
        work1->count = static_cast<int16_t>(n - 2);
        work2->count = static_cast<int16_t>(n - 3);
        root = next;
        break;
      }
    }
    // One excursion to or below the bound is tolerated; while still there, later steps must climb.
    // With a bound of -1, an estimate of -5 may go on to -3 but not to -6, and -12 gives up at
    // once.
    if (lowerBound && next <= *lowerBound) {
      if (next < 10.0 * *lowerBound) return kGeoNoValue;
      if (boundNoted && !(next > x)) return kGeoNoValue;
      boundNoted = true;
    }
    if (step + 1 >= kPolyMaxNewtonSteps || !std::isfinite(next)) return kGeoNoValue;
    x = next;
  }
  // A converged root rejected here has already been divided out of poly, so a later call does not
  // meet it again.
  if (lowerBound && root <= *lowerBound) return kGeoNoValue;
  return root;
}

// The leading coefficient must not be 0. A double root fills both slots with the same value.
int GEO_QuadraticRoots(const PolynomialRecord* poly, RootList* roots) {
  if (poly->count != 3) return kErrBadArg;
  ClearSlots(roots, 2);
  const double c0 = poly->coefficients[0], c1 = poly->coefficients[1], c2 = poly->coefficients[2];
  double d = R(8, R(8, c1 * c1) - R(8, 4.0 * c2 * c0));
  if (d < 0) {
    // A little below zero is rounding noise of a double root.
    if (-d < 0.002) {
      d = 0;
    } else {
      // Having no real root is not an error: both slots stay kGeoNoValue.
      return kNoErr;
    }
  }
  const double e = std::sqrt(d);
  roots->roots[0] = (e - c1) / (2.0 * c2);
  roots->roots[1] = (-e - c1) / (2.0 * c2);
  return kNoErr;
}

// Solves the reduced cubic by cube root, sinh, cos or cosh, depending on p and the discriminant.
// For x^3 - 6x^2 + 11x - 6, p = -1 and q = 0, so phi = pi/2, t = -1, 1, 0 and the roots come out
// as 1, 3, 2, unsorted.
int GEO_CubicRoots(const PolynomialRecord* poly, RootList* roots) {
  if (poly->count != 4) return kErrBadArg;
  ClearSlots(roots, 3);
  const double* k = poly->coefficients;
  // Normalised x^3 + a x^2 + b x + c, reduced by x = t - a/3 to t^3 + p t + q.
  const double a = R(10, k[2] / k[3]);
  const double b = R(10, k[1] / k[3]);
  const double c = R(10, k[0] / k[3]);
  const double p = R(10, (3.0 * b - a * a) / 3.0);
  const double q = R(10, c + 2.0 * a * a * a / 27.0 - a * b / 3.0);

  double t[3];
  int found = 0;
  // Here t^3 = -q. Taking this case first also keeps m, a divisor below, away from 0. A triple
  // root fills only one slot.
  if (std::fabs(p) <= kGeoTolerance) {
    t[found++] = std::copysign(std::cbrt(std::fabs(q)), -q);
  } else {
    double m = R(10, std::sqrt(std::fabs(p) / 3.0));
    if (q < 0) m = -m;
    const double o = q / (2.0 * m * m * m);  // never negative: m carries q's sign
    m = -2.0 * m;
    if (p > 0) {
      t[found++] = m * std::sinh(GEO_ArcSinH(R(10, o)) / 3.0);
    } else if (R(10, p * p * p / 27.0 + q * q / 4.0) <= 0) {
      // Three real roots. The discriminant says o <= 1; a value just above
      // it is rounding and must not turn acos into NaN.
      const double phi = std::acos(std::fmin(R(10, o), 1.0));
      for (int j = 0; j < 3; ++j) t[found++] = m * std::cos((phi + 2.0 * std::numbers::pi * j) / 3.0);
    } else {
      // One real root: o >= 1 here, but keep rounding from making the
      // square root below negative.
      const double r = std::fmax(std::fabs(R(10, o)), 1.0);
      t[found++] = m * std::cosh(std::log(r + std::sqrt(r * r - 1.0)) / 3.0);
    }
  }
  for (int j = 0; j < found; ++j) roots->roots[j] = R(6, t[j] - a / 3.0);
  return kNoErr;
}

// Solves a quadratic in u = x^2 and ignores coefficients 1 and 3, which the caller must know to be
// 0. For x^4 - 5x^2 + 4, u = 4 and 1 give 2, -2, 1, -1.
int GEO_BiquadraticRoots(const PolynomialRecord* poly, RootList* roots) {
  if (poly->count != 5) return kErrBadArg;
  ClearSlots(roots, 4);
  const double c0 = poly->coefficients[0], c2 = poly->coefficients[2], c4 = poly->coefficients[4];
  double d = R(5, c2 * c2 - 4.0 * c4 * c0);
  if (d < 0) {
    if (-d < kGeoTolerance) {
      d = 0;
    } else {
      return kNoErr;
    }
  }
  const double e = std::sqrt(d);
  int slot = 0;
  for (double u : {(e - c2) / (2.0 * c4), (-e - c2) / (2.0 * c4)}) {
    if (!(u >= 0)) continue;
    const double s = std::sqrt(u);
    roots->roots[slot++] = s;
    // Zero has no distinct negative, so it takes one slot.
    if (s != 0) roots->roots[slot++] = -s;
  }
  return kNoErr;
}

// start and lowerBound matter only to the Newton path; the closed forms ignore both. A constant or
// empty poly returns 1 with no slots.
int GEO_PolynomialRoots(PolynomialRecord* poly, RootList* roots, double* start,
                        const double* lowerBound) {
  if (!CountValid(poly->count)) return kErrBadArg;
  // Drops negligible leading terms from the caller's record, so that the degree is the real one
  // and the closed forms do not divide by almost 0.
  while (poly->count > 0 &&
         std::fabs(poly->coefficients[poly->count - 1]) < kPolyCoefficientTolerance)
    --poly->count;
  const int16_t count = poly->count;
  if (count <= 1) {
    roots->count = 0;
    return 1;
  }
  if (count == 3) return GEO_QuadraticRoots(poly, roots);
  if (count == 4) return GEO_CubicRoots(poly, roots);
  if (count == 5 && poly->coefficients[1] == 0.0 && poly->coefficients[3] == 0.0)
    return GEO_BiquadraticRoots(poly, roots);

  const int32_t degree = count - 1;
  ClearSlots(roots, degree);
  PolynomialRecord work1{}, work2{};
  work1.count = static_cast<int16_t>(count - 1);
  work2.count = static_cast<int16_t>(count - 2);
  for (int32_t i = 0; i < degree; ++i) {
    // Each root found lowers poly by one degree and becomes the start of the next search, so after
    // degree - 1 successes the last pass solves a linear rest.
    const double r = R(6, GEO_NewtonRoot(*start, &work2, poly, &work1, lowerBound));
    *start = r;
    roots->roots[i] = r;
  }
  return kNoErr;
}
