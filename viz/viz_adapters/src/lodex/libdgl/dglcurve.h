// dglcurve.h: analytic curves: creation, ranges, evaluation, copies and
// transforms of the curve record of dglgeom.h.
//
// Every creator finishes by setting the natural range of its kind (circles
// and ellipses 0 to 2pi, lines 0 to 1, polylines 0 to count - 1,
// composites 0 to count, degenerate curves 0 to 0), which also sets the
// closed and degenerate flags. A reversed curve (kDglCurveReversed) is
// evaluated at rangeStart + rangeEnd - t, so that its parameter runs from
// the range end back to the start; its tangents point the other way.
//
// Failures are numbered errors (dpgError) and leave the inputs unchanged.
// A NURBS curve is evaluated over its knot range; a periodic one (closure
// bit 0x01) wraps parameters outside it by whole periods.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

// Kind data of circles and ellipses: axisX and axisY are the semi-axes
// (their lengths are the radii), axisZ the unit normal.
struct dglConicData {
  double centre[3], axisX[3], axisY[3], axisZ[3];
};
// Kind data of lines: the curve runs from point (t = 0) to point +
// direction (t = 1); the direction is not normalised.
struct dglLineData {
  double point[3], direction[3];
};
struct dglDegenerateData {
  double point[3];
};

// A composite of count members (at least one), each counted.
dglCurve* dglCurveCreateComposite(int32_t count, dglCurve* const* curves);
struct dnrbCurve;
// A curve owning the NURBS record; null record: error 9022, null.
dglCurve* dglCurveCreateNurb(dnrbCurve* nurbs);
dglCurve* dglCurveCreateDegenerate(const double point[3]);
// axisX, axisY and axisZ may each be null; a missing axis is the cross
// product of the other two (see dglFrameAxis). Given axes are scaled by
// the radii as they stand; axisZ is normalised.
dglCurve* dglCurveCreateEllipse(const double centre[3], const double* axisX, const double* axisY,
                                const double* axisZ, double radiusA, double radiusB);
dglCurve* dglCurveCreateCircle(const double centre[3], const double* axisX, const double* axisY,
                               const double* axisZ, double radius);
// A zero direction makes a degenerate curve at the point.
dglCurve* dglCurveCreateLine(const double point[3], const double direction[3]);
// count (at least one) x, y, z triples, copied.
dglCurve* dglCurveCreatePolyline(int32_t count, const double* points);
dglCurve* dglCurveCreatePslist(int32_t count, const double* points);

// Sets the range (the natural one when range is null) and recomputes the
// natural, trimmed and closed flags; the degenerate flag is kept, and set
// for an empty trimmed range. An unknown kind: error 9023, -1.
int dglCurveSetRange(dglCurve* curve, const double* range);
void dglCurveGetInfo(const dglCurve* curve, uint32_t* flags, double range[2]);
// Stores both as given, without any check (for readers that carry them).
void dglCurveSetInfo(dglCurve* curve, uint32_t flags, const double range[2]);

// The point at t; -1 for a kind without points (error 9012).
int dglCurveGetPoint(const dglCurve* curve, double t, double out[3]);
// The unit tangent at t (a zero vector is returned as it is); -1 for a
// degenerate or unknown kind (error 9013).
int dglCurveGetTangent(const dglCurve* curve, double t, double out[3]);

// A new curve of the same kind, range and direction, transformed by the
// row-vector matrix when one is given; null for an unknown kind (9024).
dglCurve* dglCurveCopy(const dglCurve* curve, const double* transform);
// Transforms the kind data in place unless the curve's flags share a bit
// with `marker`, then adds the marker bits: a curve shared by several
// transformed holders is moved once. An unknown kind: error 9059.
void dglCurveTransform(dglCurve* curve, const double transform[16], uint32_t marker);
// Without markers; circles and ellipses rebuild their normal from the
// transformed axes, so that a mirror turns the normal with them.
void dglCurveTransformPlain(dglCurve* curve, const double transform[16]);

// A new curve of kind nurb tracing the curve over the range (its own when
// null), in its direction: lines and point lists exactly as linear
// B-splines, conics as rational quadratic arcs (parameter 0 to 1), NURBS
// curves as their sub-curve (a periodic one joined across its start),
// composites as their members joined. Null for degenerate and unknown
// kinds, or when a member has no form.
dglCurve* dglCurveNurbForm(const dglCurve* curve, const double* range);
