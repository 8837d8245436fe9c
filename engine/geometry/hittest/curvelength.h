// curvelength.h: arc length of a cubic Bezier segment, or of a part of it,
// by integrating its speed |B'(t)| (dash patterns laid along curves).
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "engine/geometry/curves/beziersamples.h"

// Coefficients a4..a0 of the squared speed a4 t^4 + ... + a0.
struct SpeedPolynomial {
  double a4, a3, a2, a1, a0;
};

// Relative tolerance of both length entries.
constexpr double kCurveLengthTolerance = 0.0001;

// The squared speed of the cubic with power coefficients c3, c2, c1 per axis
// (each coefficient rounded to 10 decimals).
SpeedPolynomial SpeedOfCubic(const double cx[4], const double cy[4]);
// sqrt(|polynomial(t)|): rounding may leave tiny negative values.
double SpeedAt(const SpeedPolynomial& s, double t);
// The integral of the speed from a to b (signed by the direction), or 0
// when the extrapolated midpoint sums do not settle within 19 halvings.
double IntegrateSpeed(const SpeedPolynomial& s, double a, double b, double tolerance);
// Length between t0 and t1, rounded to 5 decimals, of the cubic whose
// coefficients EvalBezierPoints left in `coefficients` (its samples are not
// read, so any count will do); 0 for a curve that is a single point.
double CubicLengthFromCoefficients(double t0, double t1, const BezierSamples* coefficients);
// Length of segment `segment` of a Bezier path between its local t0 and t1;
// 0 when the object is not a Bezier path or has no such segment.
double BezierSegmentLength(GrObjectHandle obj, int32_t segment, double t0, double t1);
