// polyroots.h: real roots of polynomials with f64 coefficients, for the
// curve intersection code.
//
// Degrees 2 and 3 and the biquadratic (no odd terms) have closed forms; any
// other degree is solved by Newton's method with deflation. Intermediate
// values are rounded to fixed decimals (GEO_RoundTo) so that results are
// stable against noise in the last bits. A root slot with no real root holds
// kGeoNoValue (-9999).
//
// Records are plain values of fixed capacity owned by the caller.
#pragma once

#include <cstdint>

#include "qor_common/gdi/geometry/geomaths.h"

// Most coefficients a polynomial may have (degree 31). Intersections of two
// cubic Bezier curves need 10.
constexpr int kPolyMaxCoefficients = 32;

// coefficients[k] belongs to x^k (lowest first); count = degree + 1.
struct PolynomialRecord {
  int16_t count;
  double coefficients[kPolyMaxCoefficients];
};

// count = number of root slots written (the degree for the closed forms); a
// slot holding kGeoNoValue has no root.
struct RootList {
  int32_t count;
  double roots[kPolyMaxCoefficients - 1];
};

// Leading coefficients below this magnitude are dropped.
constexpr double kPolyCoefficientTolerance = 1e-7;
// Newton's method stops when a step is smaller than this.
constexpr double kPolyNewtonTolerance = 1e-7;
// Newton steps allowed for one root.
constexpr int kPolyMaxNewtonSteps = 400;

// Real roots of *poly:
//  1. Leading coefficients with magnitude below 1e-7 are dropped by lowering
//     poly->count in place.
//  2. One coefficient or none: roots->count = 0, result 1.
//  3. Degree 2 and 3 by their closed forms, degree 4 with coefficients 1 and 3
//     exactly 0 as a biquadratic.
//  4. Any other degree (1 included) by Newton's method: roots->count = the
//     degree; each root (rounded to 6 decimals) deflates *poly and starts the
//     next search, and is left in *start. After a failure every further slot
//     is -9999. With lowerBound, roots at or below it are rejected.
// Returns 1 for a constant polynomial, 0 otherwise, kErrBadArg for a count
// outside 0..kPolyMaxCoefficients (nothing written then).
int GEO_PolynomialRoots(PolynomialRecord* poly, RootList* roots, double* start,
                        const double* lowerBound);

// c0 + c1 x + c2 x^2 (count 3): two slots. A discriminant negative by less
// than 0.002 counts as 0 (double root); a more negative one leaves both slots
// at -9999. Returns 0, or kErrBadArg when the count is not 3.
int GEO_QuadraticRoots(const PolynomialRecord* poly, RootList* roots);

// c0 + c1 x + c2 x^2 + c3 x^3 (count 4): three slots, each root rounded to 6
// decimals, -9999 in the slots without a root. Returns 0, or kErrBadArg when
// the count is not 4.
int GEO_CubicRoots(const PolynomialRecord* poly, RootList* roots);

// c0 + c2 x^2 + c4 x^4 (count 5; coefficients 1 and 3 are not read): four
// slots, filled in the order +sqrt(u1), -sqrt(u1), +sqrt(u2), -sqrt(u2) with
// u1 = (e - c2) / 2c4 and u2 = (-e - c2) / 2c4 where they are not negative
// (a zero u gives one root). Returns 0, or kErrBadArg when the count is not 5.
int GEO_BiquadraticRoots(const PolynomialRecord* poly, RootList* roots);

// One root of *poly by Newton's method from start, steps rounded to 7
// decimals. On convergence *poly is replaced by its quotient by (X - root)
// and the counts of *poly, *work1 and *work2 drop by 1. work1 and work2 are
// scratch records (counts poly->count - 1 and - 2 on entry). A linear *poly is
// solved directly. With lowerBound B: a step to B or below fails when below
// 10 B, is tolerated once, and later fails unless it rose above the previous
// x; a final root at or below B is rejected. Returns the root, or -9999 when
// start is -9999, after 400 steps, or on a bound violation.
double GEO_NewtonRoot(double start, PolynomialRecord* work2, PolynomialRecord* poly,
                      PolynomialRecord* work1, const double* lowerBound);

// Value of *poly at x by Horner's rule. The intermediate values are the
// coefficients of the quotient of *poly by (X - x), written to *quotient
// (count poly->count - 1). 0 (and an empty quotient) for fewer than 2
// coefficients. quotient must not be poly.
double GEO_HornerDivide(const PolynomialRecord* poly, PolynomialRecord* quotient, double x);
