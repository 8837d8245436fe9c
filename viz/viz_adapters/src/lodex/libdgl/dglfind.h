// dglfind.h: point inversion on the kernel's curves, and the refinement of
// a start pair (u, v) on any surface.
//
// Given a curve and a point P, dglCurveFindPoint finds the parameter whose
// point is nearest to P, each kind its own way (closed forms for lines and
// conics, vertex and segment projection for polylines, the NURBS Newton
// search, the best member of a composite). The boundary processing of
// faces relies on it, and through it the tessellation of trimmed faces.
//
// Tolerances are the conversion's (dglTess.tolerance): until a recipe sets
// them, every first guess counts as found. The searches share process-wide
// state (a 3 x 3 work matrix, the surface of the distance measure), so they
// are not reentrant.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

struct dnrbCurve;
struct dnrbMatrix;

// The 3 x 3 work matrix the inversions share for their small systems,
// made on first use and kept for the process.
dnrbMatrix* dglFindWorkMatrix();

// Results of dglCurveFindPoint.
constexpr int kDglFindFound = 1;     // within the tolerance
constexpr int kDglFindFar = 4097;    // the nearest point, farther than the tolerance

// The parameter of the point of the curve nearest to P, in the curve's own
// range and direction, and that point. `start` (or null) is a hint that
// keeps the answer near it on closed and periodic curves; a reversed curve
// reads it in its own direction. Answers within a hair of a range end
// snap onto it when the end is not farther. 1, 4097, or -1 (an unknown
// kind, error 9011; a degenerate conic; no member of a composite found).
int dglCurveFindPoint(const dglCurve* curve, const double* start, const double P[3], double* t,
                      double point[3]);

// The distance measure that lets the NURBS curve search work on curves in
// a surface's parameter space: |S(u, v) - target|^2 for the curve point
// (u, v, 0), with the surface and target set here beforehand. The last
// surface point and distance are kept.
struct dglSurfaceDistanceState {
  const dglSurface* surface;
  double target[3];
  double lastPoint[3];
  double lastDistance;
};
extern dglSurfaceDistanceState dglSurfaceDistance;
double dglSurfaceDistanceCallback(const dnrbCurve* curve, const double P[3],
                                  const double curvePoint[3]);

// Results of dglSurfaceRefinePoint.
constexpr int kDglRefineDone = 0;
constexpr int kDglRefineGaveUp = 4096;

// Refines the start pair towards the surface point nearest to P by a
// Gauss-Newton search on forward differences (so it works on every kind),
// with extrapolation after good steps and a fixed order of fallback steps
// after bad ones, at most 100 rounds. A closed direction may leave its
// range by up to one period, a straight one is unbounded, others stay in
// their range. 0 when within the tolerance (or exact), 4096 when no step
// helps any more (out holds the best point so far), -1 when an evaluation
// fails (out untouched when the first one does). `start` and `out` may be
// the same pair.
int dglSurfaceRefinePoint(const double start[2], double out[2], const dglSurface* surface,
                          const double P[3], double point[3]);

// Result bits of dglSurfaceFindPoint.
constexpr int kDglFoundBit = 0x1;        // always set on success
constexpr int kDglFindSecond = 0x2;      // a second solution (or the seam twin)
constexpr int kDglFindNear = 0x1000;     // farther than the tolerance, within 10 times
constexpr int kDglFindFarBits = 0x3000;  // farther than 10 times the tolerance
constexpr int kDglFindVFree = 0x20000;   // v undetermined here (the hint's v returned)
constexpr int kDglFindUFree = 0x40000;   // u undetermined: a pole, an apex, the axis

// The parameters of the surface point that corresponds to P, that point,
// and a second solution where there is one (outUV2, outPoint2 may be null).
// Each kind inverts its own way (closed forms for the analytic kinds, a
// curve search for swept kinds, the NURBS point search); the swept kinds,
// NURBS answers out of tolerance and offset surfaces are then refined.
// Angles stay within half a turn of the hint (or the range's middle);
// parameters within 1e-6 of the range of an end snap onto it when that is
// not farther; a point on the seam of a closed surface reports its twin at
// the other end as the second solution. The result bits above, or -1 (a
// singular system, the centre of a sphere, failed searches or evaluation,
// an unknown kind: error 9010).
int dglSurfaceFindPoint(const dglSurface* surface, const double* hint, const double P[3],
                        double outUV[2], double outPoint[3], double* outUV2, double* outPoint2);
