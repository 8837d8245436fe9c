// dnrbcurve.h: operations on NURBS curves: creation with validation and
// clamping of the knots, evaluation of points, derivatives and tangents,
// knot insertion, sub-curves, degree elevation and joining.
//
// Every operation that builds a curve returns a new record that the caller
// owns and frees with dnrbCurveFree; the input curve is never changed
// (creation validates only the record it has just made). Insertion and
// elevation keep the curve's shape and parametrisation exactly, up to
// rounding; a sub-curve keeps the parameter values of the input.
// Evaluation never fails and allocates nothing: a parameter outside the
// knot range is clamped to it.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// --- Control polygons ---------------------------------------------------------
// count points with unset values.
dnrbControlPolygon* dnrbControlPolygonCreate(int count);
dnrbControlPolygon* dnrbControlPolygonCopy(const dnrbControlPolygon* polygon);
// Null is ignored.
void dnrbControlPolygonFree(dnrbControlPolygon* polygon);

// --- Records ------------------------------------------------------------------
// A curve of the order with copies of the arrays (pointCount x 4 homogeneous
// values). Without knots the record comes back unchecked for the caller to
// fill. With knots it is validated:
//   - an order outside 1..kDnrbMaxOrder, fewer knots than twice the order,
//     or a point count other than knotCount - order: error 8005, null;
//   - a knot range that is not positive: error 8001, null;
//   - a decrease of at least 0.00001 of the range: error 8002, null (smaller
//     decreases are repaired in place);
//   - an unclamped vector is clamped by extraction over its valid range
//     (failing that, error 8003 and the unclamped record).
dnrbCurve* dnrbCurveCreate(int order, int knotCount, const double* knots, int pointCount,
                           const double* points, uint8_t rational, uint8_t closure);
// A deep copy (not the sample cache); null for null.
dnrbCurve* dnrbCurveCopy(const dnrbCurve* curve);
// Frees the knots, the control points, the sample cache and the record.
void dnrbCurveFree(dnrbCurve* curve);
// Sets the closure byte: with more than two control points 1 when the first
// and last Euclidean points agree within tolerance times the scale
// sqrt(|P0-Pm|^2 + |Pm-Pn|^2) (m the middle index), else 0; with two or
// fewer 2 when the first and last homogeneous points are equal, else 0.
void dnrbCurveSetClosure(dnrbCurve* curve, double tolerance);

// A linear curve from p0 to p1 (knots 0, 0, 1, 1; weights 1).
dnrbCurve* dnrbCurveCreateLine(const double p0[3], const double p1[3]);
// Reverses the direction in place over the same valid range: each knot u
// becomes (U[k-1] + U[n-k]) - u, and the knots and the points are reversed.
// 0, or -1 for a null record.
int dnrbCurveReverse(dnrbCurve* curve);

// --- Evaluation ---------------------------------------------------------------
// The point at t.
void dnrbCurveGetPoint(const dnrbCurve* curve, double t, double point[3]);
// out[0] the point, out[m] its m-th derivative for m = 1..n (n < 50);
// derivatives of a polynomial curve above its degree are zero vectors.
void dnrbCurveGetDerivatives(const dnrbCurve* curve, double t, int n, double (*out)[3]);
// The unit first derivative at t. 0, or -1 with `vector` untouched when the
// derivative vanishes (a cusp): callers must not read it then.
int dnrbCurveGetTangent(const dnrbCurve* curve, double t, double vector[3]);

// --- New curves ---------------------------------------------------------------
// The curve with `count` values (non-decreasing, within the knot range)
// inserted as knots.
dnrbCurve* dnrbCurveRefineKnots(const dnrbCurve* curve, int count, const double* values);
// The clamped sub-curve over [a, b]; null when a >= b or either end lies
// outside the knot range.
dnrbCurve* dnrbCurveExtract(const dnrbCurve* curve, double a, double b);
// The same curve at the higher order newOrder (<= kDnrbMaxOrder).
dnrbCurve* dnrbCurveElevateDegree(const dnrbCurve* curve, int newOrder);
// One curve through `count` clamped curves in order (each starting where the
// previous ends), at the highest of their orders, parametrised on [0, 1]
// in proportion to their parameter lengths; joints have multiplicity
// order - 1. Null for no curves.
dnrbCurve* dnrbCurveJoin(int count, const dnrbCurve* const* curves);
