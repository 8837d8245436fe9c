// dnrbgrid.h: reducing dense samples to the ones tessellation needs: the
// thinning of point lists, and the parameter lists of the tessellation
// grid of a NURBS surface, chosen from chord-length candidates.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// --- Point-list thinning ------------------------------------------------------------
// Flags of dnrbPointListThin, one per point.
enum : int32_t {
  kDnrbPointFixed = -1,   // never removed; given by the caller, kept across calls
  kDnrbPointKept = 0,     // kept by this call
  kDnrbPointRemoved = 1,  // removed by this call
};

// Removes points (flag 1) from the polyline of n points while an estimate
// of the chord error accumulated at every point stays within `tolerance`,
// cheapest first (the point nearest to the chord of its neighbours). A
// point stays where removing it would make a segment longer than
// `maxLength`, or where the polyline turns by more than `maxAngle` radians
// at it (either limit off when 0 or less). Point i is read at
// points + 3 * i * stride (stride below 1 means 1), so the columns of a
// row-major grid thin in place. Flags other than -1 are reset first; the
// first and last points always stay.
void dnrbPointListThin(int n, const double* points, int32_t* flags, double tolerance,
                       double maxAngle, double maxLength, int stride);

// --- Chord-length samples -------------------------------------------------------------
// L[0] = 0 and L[i] = L[i-1] + the sum over all columns of the distances
// between the Euclidean points of rows i-1 and i (L has `rows` values).
void dnrbNetChordLengthsU(int rows, int columns, double* const* net, double* L);
// The same across columns (L has `columns` values).
void dnrbNetChordLengthsV(int rows, int columns, double* const* net, double* L);
// Candidate parameters of one direction: U[k-1], then for every span of
// non-zero length its k - 2 inner values placed as the chord sums L grow
// over the span's control points, and the span's end. A span over which
// the chord sums do not grow gets equal steps. *values is a new array the
// caller frees; *count its length.
void dnrbKnotChordSamples(int order, int knotCount, const double* knots, const double* L,
                          int* count, double** values);
// Sets every mark to 0, then -1 on the first sample equal to each knot of
// multiplicity at least order - 1 (the corners of the surface), so that
// thinning never drops it.
void dnrbMarkBreakSamples(int order, int knotCount, const double* knots, int count,
                          const double* samples, int32_t* marks);

// --- Surface grid parameters ------------------------------------------------------------
// The u and v parameters of the tessellation grid of the surface: the
// chord-length candidates of each direction, of which a u value stays when
// some row of the grid of surface points needs it within the chord
// tolerance, and a v value when some column does. The knot range ends and
// break knots always stay. Two new increasing arrays the caller frees.
void dnrbSurfaceTessParameters(const dnrbSurface* surface, double chordTolerance, int* uCount,
                               double** uParams, int* vCount, double** vParams);
