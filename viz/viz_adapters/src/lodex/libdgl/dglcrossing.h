// dglcrossing.h: boundary polygons that cross each other or themselves.
//
// Loops from imprecise data may cross once they are (u, v) polygons, which
// would break the even-odd trimming of the grid. Here every crossing
// between polygon sides is found, the sides are split there, and the
// pieces are linked into a planar graph at their shared points. The graph
// is then walked into closed regions, always taking the first piece met
// turning clockwise from the way back, and each piece is used by one
// region only; the regions do not cross, cover the same even-odd area as
// the polygons did, and replace them, counterclockwise like every cleaned
// polygon. Polygons that cross nothing are left untouched.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"

// Codes of dglSegmentIntersect: where the crossing lies.
constexpr int kDglCrossAtQ0 = 0x01;
constexpr int kDglCrossAtQ1 = 0x02;
constexpr int kDglCrossAtP0 = 0x10;
constexpr int kDglCrossAtP1 = 0x20;

// The crossing of segments P (p0 to p1) and Q (q0 to q1) in the (u, v)
// plane: -1 when they are parallel (within rounding) or do not meet; otherwise its point
// goes out through `at` and the code says whether it is an end of Q
// (kDglCrossAtQ0 / Q1), an end of P (kDglCrossAtP0 / P1), both, or inside
// both (0). Parameters within 1e-10 of an end are that end exactly, and
// the point is computed from the nearer end of the segment on which it
// lies nearer an end, so that neighbours agree on it.
int dglSegmentIntersect(double at[2], const double p0[2], const double p1[2], const double q0[2],
                        const double q1[2]);

// Where two polygon sides P (p0 to p1) and Q (q0 to q1) that cross (code
// and estimate as dglSegmentIntersect gave them) really cross. A side is
// the (u, v) image of a straight 3D chord between its ends' surface
// points, which bends on a curved surface: each side whose crossing lies
// inside it is narrowed, for at most five rounds, to the piece on which
// the other crosses, dividing it where the estimate's place along the 3D
// chord falls back onto the surface (dglSurfaceFindPoint). 0 with the
// estimate improved (or left, when the surface cannot be searched), or 1
// when the images do not cross at all: the side (0 P, 1 Q) is to bend at
// `bend` instead.
int dglBoundaryRefineCrossing(const dglSurface* surface, const double p0[2], const double p1[2],
                              const double q0[2], const double q1[2], int code, double estimate[2],
                              int* bentSide, double bend[2]);

// Replaces the record's polygons by non-crossing regions when any two
// sides cross (sides meeting at a shared polygon corner do not count).
// Crossings are refined on the face's surface (dglBoundaryRefineCrossing);
// where the images of two sides turn out not to cross, the side bends
// there and the search runs again.
// Regions narrower than 1e4 quanta in u or v are slivers and dropped.
// When every region comes from one polygon, each polygon keeps its largest
// region in its entry (with its loop flags), loops left without one move
// to the end of the face's loop list, and the remaining regions follow
// marked kDglBoundaryMade | kDglBoundaryTrimMet; when regions mix
// polygons, the loop flags are dropped (the loops cannot be typed). The
// new polygons carry no 3D points (their points are evaluated). Returns
// the number of crossings found (0: nothing changed), or -1 when the
// memory for the new polygons could not be had: the record and the face
// are then left as they were, and the face cannot be tessellated (a
// region left out would change what it covers).
int dglBoundaryResolve(dglFace* face, dglFaceBoundary* b);
