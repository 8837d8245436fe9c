// dglpscurve.h: parameter-space (PS) curves: converting a 3D curve that lies
// on a surface into a curve of (u, v, 0) points on it, a PS curve on one
// surface into one on another surface carrying the same boundary, and a PS
// curve into its 3D curve.
//
// Each conversion has fast paths for simple cases (planes, lines, exact
// parameter lines); the general path samples the source curve once per
// knot span and knot, inverts the samples on the surface, makes them
// continuous across seams and poles, and fits cubic NURBS segments until
// every sample lies within the conversion's tolerance. With dglUsePsList
// set the general path returns the samples as a PS point list instead.
//
// Results are new curves with use count 0 that the caller holds; null when
// an inversion or every fit fails (nothing is reported here).
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

// Flag bits of PS curves (the curve flag word).
constexpr uint32_t kDglCurveOnPole = 0x40;      // runs along a collapsed side: no edge
constexpr uint32_t kDglCurveAmbiguous = 0x80;   // no sample had a unique solution
constexpr uint32_t kDglCurveAltU = 0x100;       // both ends had a second solution in u
constexpr uint32_t kDglCurveStartVFree = 0x200;
constexpr uint32_t kDglCurveEndVFree = 0x400;
constexpr uint32_t kDglCurveAltV = 0x1000;      // both ends had a second solution in v
constexpr uint32_t kDglCurveStartUFree = 0x2000;
constexpr uint32_t kDglCurveEndUFree = 0x4000;
constexpr uint32_t kDglCurveStartFree = kDglCurveStartUFree | kDglCurveStartVFree;
constexpr uint32_t kDglCurveEndFree = kDglCurveEndUFree | kDglCurveEndVFree;

// The free bits of a PS curve's first and last point in the direction it
// is walked (a reversed curve's start is its parameter end), given as
// start bits (0x2200) and end bits (0x4400) respectively.
inline uint32_t dglPSCurveStartFree(const dglCurve* c) {
  return (c->flags & kDglCurveReversed) ? (c->flags & kDglCurveEndFree) >> 1
                                        : c->flags & kDglCurveStartFree;
}
inline uint32_t dglPSCurveEndFree(const dglCurve* c) {
  return (c->flags & kDglCurveReversed) ? (c->flags & kDglCurveStartFree) << 1
                                        : c->flags & kDglCurveEndFree;
}

// The PS curve of a 3D curve lying on the surface. A composite converts
// the members its trimmed range covers, each over its part of the range.
// The source gets flag 0x02 when it turns out to have no extent.
dglCurve* dglCurveToPSCurve(dglSurface* surface, dglCurve* curve);
// The worker for one non-composite curve; a non-zero `alternative` builds
// the curve from every sample's other solution (the other branch of an
// ambiguous curve).
dglCurve* dglPSCurveFromCurve(dglSurface* surface, dglCurve* curve, int alternative);
// The PS curve on toSurface of a PS curve given on fromSurface; the result
// also receives the source's pole and free-end bits (0x7740).
dglCurve* dglPSCurveToSurface(dglSurface* fromSurface, dglCurve* psCurve, dglSurface* toSurface);
// The 3D curve of a PS curve on the surface.
dglCurve* dglPSCurveTo3D(dglSurface* surface, dglCurve* psCurve);
