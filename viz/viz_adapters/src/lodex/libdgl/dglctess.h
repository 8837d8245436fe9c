// dglctess.h: curve tessellation: a curve, or a stretch of its range, as
// an ordered list of points fine enough for display. No point of the
// curve lies farther than the chord height from its chord, neighbouring
// chords turn by less than the edge angle, and no chord is longer than the
// edge length (the settings of dgltolerance.h).
//
// Space mode works on the curve's 3D points. Surface mode tessellates a
// parameter-space curve of a surface: its points are (u, v) pairs, each is
// also evaluated on the surface, and the tests run on the surface points.
//
// The span between two points is halved recursively (to the depth limit of
// the environment variable dglCURVE_MAX, 30 by default) where the bend or
// the chord's deviation is too large; a NURBS curve is first cut at its
// break points so that the halving starts on smooth spans. Points come
// from the block pools.
//
// Use: clear a dglCTess, set curve, direction, closed, onSurface and
// surface (and the (u, v) box in surface mode), call dglCTessTessellate
// (or dglCTessCurve, or dglCTessEvaluateCurve for a sub-range), take the
// arrays with dglCTessGetPoints, and always end with dglCTessFree.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

struct dglCTessPoint {
  dglCTessPoint* next;
  uint8_t keep;  // part of the result; unkept points go when a curve is done
  double t;
  double point[3];         // 3D, or (u, v, w) in surface mode
  double surfacePoint[3];  // surface mode: the surface at (u, v)
};

struct dnrbSurface;

struct dglCTess {
  dglCurve* curve;
  uint8_t direction;  // 1 increasing parameter, 0 decreasing
  uint8_t closed;     // the list returned ends with its first point again
  uint8_t onSurface;
  double uMin, vMin, uMax, vMax;  // surface mode: box of the (u, v) points
  dglSurface* surface;
  int32_t count;
  dglCTessPoint* first;
  dglCTessPoint* last;
};

// The depth limit of the halving: dglCURVE_MAX read once as a byte (so
// 300 is 44), 30 when unset or 0.
int dglCTessMaxDepth();

// A new unkept point at t, linked after `after` (or unlinked): the curve's
// point, and in surface mode the surface's. Null after error 9014.
dglCTessPoint* dglCTessPointCreate(dglCTess* state, dglCTessPoint* after, double t);
// 0 flat enough, 1 bent by more than the edge angle at m, -1 both halves
// degenerate, -2 the second, -3 the first (or too short beside the other).
int dglCTessBendTest(const double a[3], const double b[3], const double m[3]);
// 1 when m's test point lies at least the chord height off the line
// through a's along the unit direction d.
int dglCTessChordDeviates(const dglCTess* state, const dglCTessPoint* m, const dglCTessPoint* a,
                          const double d[3]);
// The unit 3D tangent du * Su + dv * Sv of a NURBS surface at (u, v); -1
// for a zero parameter-space tangent or a zero result.
int dglCTessSurfaceTangent(const double uv[2], const double duv[2], const dnrbSurface* surface,
                           double out[3]);
int dglCTessSubdivide(dglCTess* state, dglCTessPoint* a, dglCTessPoint* b, int depth);
// Equal parameter steps on the span after `a` so that no chord is longer
// than the edge length.
void dglCTessSplitLongSpans(dglCTessPoint* a, dglCTess* state);
int dglCTessPointsCoincide(const dglCTess* state, const dglCTessPoint* p, const dglCTessPoint* q);
// Appends a list in increasing parameter order (reversed for direction 0),
// dropping its first point when it coincides with the current last one.
void dglCTessAppendPoints(dglCTess* state, dglCTessPoint* list, int direction);
// Tessellates the state's curve from a to b and appends the points. -1
// after error 9015 when an end cannot be evaluated, or when halving fails.
int dglCTessEvaluateCurve(dglCTess* state, double a, double b, int direction);
// The state's curve over its whole range, by kind.
int dglCTessCurve(dglCTess* state, int direction);
// dglCTessCurve in the state's direction; error 9020 when it fails or
// gives no point.
int dglCTessTessellate(dglCTess* state);
// Drops repeated and nearly collinear points of the result (cosine above
// 0.9999), keeping a point whose removal would make a chord longer than
// the edge length. Returns 0.
int dglCTessThinPoints(dglCTess* state);
// New arrays (the caller frees them; any may be null) of the parameters,
// the (u, v) pairs and the 3D points (test points); returns their length.
// A closed state repeats its first point at the end unless the last
// already coincides with it.
int dglCTessGetPoints(const dglCTess* state, double** params, double** uv, double** xyz);
void dglCTessFree(dglCTess* state);
