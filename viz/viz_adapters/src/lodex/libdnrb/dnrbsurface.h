// dnrbsurface.h: operations on NURBS surfaces: creation with validation and
// clamping of both knot vectors, copies, knot insertion, sub-surfaces, the
// closure flags, the sample grid of the point search, and evaluation of
// points, partial derivatives and robust normals.
//
// The net's rows follow u and its columns v: net->rows[i][4*j..] is the
// homogeneous point P(i, j) with u index i and v index j. Messages about the
// u knot vector call it "S" and about the v knot vector "T".
//
// Operations that build a surface return a new record the caller owns and
// frees with dnrbSurfaceFree; the input is never changed. Evaluation never
// fails and allocates nothing: parameters outside the knot ranges are
// clamped onto them (a closed surface is not wrapped).
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// The highest partial derivative order dnrbSurfaceDerivatives computes; its
// tables live on the stack at this size.
constexpr int kDnrbMaxSurfaceDerivative = 8;

// --- Records ------------------------------------------------------------------
// A surface with copies of the arrays. `points` holds uCount x vCount
// homogeneous points with the u index running fastest: point j*uCount + i
// goes to row i, column j. Orders and counts are checked first (they arrive
// unchecked from files): an order outside 1..kDnrbMaxOrder, or, with knots,
// fewer knots than twice the order or a point count other than knots minus
// order is error 8005 and null. Without both knot arrays the record comes
// back unchecked for the caller to fill. With both it is validated:
//   - a u range that is not positive: 8007, null; a u decrease of at least
//     0.00001 of the range: 8008, null (smaller decreases are repaired);
//   - the same for v: 8012 and 8018;
//   - unclamped vectors are clamped by extraction over the valid ranges
//     (failing that, 8017 and the unclamped surface);
//   - the closure flags are set.
dnrbSurface* dnrbSurfaceCreate(int uOrder, int uKnotCount, const double* uKnots, int vOrder,
                               int vKnotCount, const double* vKnots, int uCount, int vCount,
                               const double* points, uint8_t rational, uint8_t closure);
// A deep copy of knots, net, rational and closure bytes (no sample grid);
// null for null.
dnrbSurface* dnrbSurfaceCopy(const dnrbSurface* surface);
// Frees both vectors, the net, the sample grid and the record; null is ignored.
void dnrbSurfaceFree(dnrbSurface* surface);

// Sets the closure byte (the kDnrb* flags of dnrbmodel.h) from the
// Euclidean net with the tolerance factor times the net's reach: the
// distance first point - middle point - last point, or first to last for
// a net of at most two rows and two columns. Closed in u needs at least
// three rows whose first and last coincide column by column; closed in v
// likewise with columns. A pole flag is set when a whole first or last row
// (column) coincides with the net's first or last point.
void dnrbSurfaceSetClosure(dnrbSurface* surface, double tolerance);

// --- New surfaces -----------------------------------------------------------------
// The surface with the values inserted as u knots and then as v knots (each
// list non-decreasing and within its knot range; a count of 0 leaves that
// direction alone). The shape and parametrisation are kept.
dnrbSurface* dnrbSurfaceRefineKnots(const dnrbSurface* surface, int uCount, const double* uValues,
                                    int vCount, const double* vValues);
// The clamped sub-surface over [uStart, uEnd] x [vStart, vEnd], with its
// closure flags set; null unless both intervals are non-empty and lie
// within the knot ranges.
dnrbSurface* dnrbSurfaceExtract(const dnrbSurface* surface, double uStart, double uEnd,
                                double vStart, double vEnd);

// --- The sample grid of the point search --------------------------------------
// Every knot interval of non-zero length in the valid range is split into
// `order` equal steps; the samples are the steps' midpoints, and the grid
// holds the surface points at every pair of them.
dnrbSurfaceSamples* dnrbSurfaceSamplesCreate(const dnrbSurface* surface);
void dnrbSurfaceSamplesFree(dnrbSurfaceSamples* samples);

// --- Evaluation ---------------------------------------------------------------------
// The point at (u, v), each clamped into its valid range.
void dnrbSurfaceEvaluate(const dnrbSurface* surface, double u, double v, double point[3]);
// Every partial derivative up to order d (0..kDnrbMaxSurfaceDerivative) in
// each direction: out[k * (d + 1) + l] is d^(k+l) S / du^k dv^l, so with
// d = 1: S, Sv, Su, Suv. u and v are clamped into the whole knot ranges.
void dnrbSurfaceDerivatives(const dnrbSurface* surface, double u, double v, int d,
                            double (*out)[3]);
// A unit normal Su x Sv at (u, v) that survives degenerate points: where
// one derivative vanishes (a pole, a collapsed edge) it is taken from the
// mixed derivative, and where the two are nearly parallel the parameters
// step inwards (at most five attempts) and the largest normal met is kept.
// 0, or -1 when every attempt gives a zero normal (`normal` is untouched).
int dnrbSurfaceNormal(const dnrbSurface* surface, double u, double v, double normal[3]);
