// dnrbfind.h: point inversion on NURBS curves and surfaces: the parameter
// whose image is nearest to a given point, found by a safeguarded Newton
// search from the nearest of a set of samples.
//
// Both searches keep their samples in the record (the curve's sample list,
// the surface's sample grid), made on first use and freed with it; that is
// why they take the record without const. The searches themselves never
// fail: they return the best point they reached.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// --- Curves ---------------------------------------------------------------------
// The parameters U[k-1], then k equal steps over every knot interval of
// non-zero length in the valid range, with the curve points there.
dnrbCurveSamples* dnrbCurveSamplesCreate(const dnrbCurve* curve);
// Null is ignored.
void dnrbCurveSamplesFree(dnrbCurveSamples* samples);
// The parameter of the first sample nearest to P (made when missing).
double dnrbCurveNearestSample(dnrbCurve* curve, const double P[3]);

// A measure of how far a curve point is from P, in place of the squared
// distance: parameter-space curves are measured through their surface.
typedef double (*dnrbDistanceFunction)(const dnrbCurve* curve, const double P[3],
                                       const double curvePoint[3]);

// Newton's method on (C(u) - P) . C'(u) = 0 from `start` (or the nearest
// sample), at most 20 steps of at most a tenth of the knot range; a closed
// curve (closure bit 0) wraps the parameter once, others clamp it. A step
// that makes the distance worse is halved (up to ten times) until it helps.
// Stops within `tolerance`, when the error is perpendicular to the
// tangent, when no step helps (the last is undone), or when the gain falls
// below 0.0001 tolerance^2. `distance` null measures |C - P|^2.
// *t and `point` receive the best parameter and its point; the result is 1.
int dnrbCurveFindPoint(dnrbCurve* curve, double tolerance, dnrbDistanceFunction distance,
                       const double* start, const double P[3], double* t, double point[3]);

// --- Surfaces ---------------------------------------------------------------------
// Result bits of dnrbSurfaceFindPoint.
enum : int {
  kDnrbFound = 0x1,           // the best solution is in best
  kDnrbFoundSecond = 0x2,     // a second solution, nearly as near, is in second
  kDnrbBestFar = 0x1000,      // the best is farther than the tolerance
  kDnrbSecondFar = 0x2000,    // the second is farther than the tolerance
  kDnrbVFree = 0x20000,       // on a collapsed row: any v gives the point
  kDnrbUFree = 0x40000,       // on a collapsed column: any u gives the point
};

// Start values for the inversion from the sample grid (made when missing):
// the nearest sample, and a second one in a separate valley (nearer than
// 100 times the nearest's squared distance, more than two grid steps away,
// and nearer than the sample halfway between them). starts receives
// (u, v) pairs; the result is their count, 1 or 2 (0 for an empty grid).
int dnrbSurfaceNearestSamples(dnrbSurface* surface, const double P[3], double starts[4]);

// The parameters of the surface point nearest to P within `tolerance`, from
// `start` (a (u, v) pair) or from the samples. Each start runs a Newton
// search on the two partial derivatives with extrapolation after a good
// step and single-parameter and scaled fallbacks after a bad one (at most
// 100 steps); the nearer result is the best, the other is kept as the
// second when it is nearly as near (second may be null). A result on a
// collapsed row or column moves onto its edge with the free parameter
// flagged (taken from the start when one is given). The result bits above,
// or 0 when no start could be made.
int dnrbSurfaceFindPoint(dnrbSurface* surface, double tolerance, const double* start,
                         const double P[3], double best[2], double bestPoint[3], double* second,
                         double* secondPoint);
