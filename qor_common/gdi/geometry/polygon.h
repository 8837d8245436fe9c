// polygon.h: integer polygons in device pixels, held in a Handle.
//
// Layout of the handle's data: a PolygonHeader (point count, bounding Rect),
// then the Points. The handle may hold more room than count points: its
// capacity is (handle size - header) / 8, and GEO_SetPolygon only grows it.
//
// The caller owns the handle (dispose it with SL_DisposeHandle). Read the
// point pointer again after any call that may resize it. A count field that
// claims more points than the handle holds is cut to the capacity, so no
// function here reads or writes outside the handle.
#pragma once

#include <cstdint>

#include "qor_common/memory/osmemhandles.h"
#include "base/qortypes.h"

struct PolygonHeader {
  int32_t count;  // points in use
  Rect bounds;    // top = minimum y, left = minimum x, bottom = maximum y, right = maximum x
};
static_assert(sizeof(PolygonHeader) == 20);
static_assert(sizeof(Point) == 8);

// A Handle holding a PolygonHeader and its Points.
using PolygonHandle = Handle;

// Header of a polygon handle; null for a null handle or one too small to
// hold a header.
PolygonHeader* GEO_PolygonHeader(PolygonHandle h);
// First point of a polygon handle (null as above).
Point* GEO_PolygonPoints(PolygonHandle h);
// Points the handle has room for.
int32_t GEO_PolygonCapacity(PolygonHandle h);

// New zero-filled handle with room for count points and its count set to count;
// with points (and count > 0) they are copied and the bounds computed. Returns
// 0, kErrMemory (out of memory; *out unchanged) or kErrBadArg (negative count
// or a count too large to allocate).
int GEO_NewPolygon(int32_t count, PolygonHandle* out, const Point* points);

// Sets the count, growing the handle first when it has room for fewer points.
// With points they are copied and the bounds recomputed. Returns 0,
// kErrBadHandle for a null handle, kErrBadArg for a negative count, or the
// status of the resize (the old points and count are then kept).
int GEO_SetPolygon(PolygonHandle h, int32_t count, const Point* points);

// Copies point index into *out. Does nothing for a null handle or an index
// outside 0..count-1.
void GEO_GetPolygonPoint(PolygonHandle h, int32_t index, Point* out);

// Sets point index without recomputing the bounds. Returns 0, or kErrBadHandle
// for a null handle or an index outside 0..count-1.
int GEO_SetPolygonPoint(PolygonHandle h, const Point* p, int32_t index);

// Bounds of the points (from point 0; fewer than 2 points give point 0 and
// no points the zero Rect) into *out, or into the handle's own header when
// out is null. Returns 0 or kErrBadHandle for a null handle.
int GEO_CalcPolygonBounds(PolygonHandle h, Rect* out);

// Even-odd test of the pixel centre (x + 0.5, y + 0.5) against the polygon's
// edges from point k to point k + 1. No closing edge is added: closed
// outlines repeat their first point at the end. False for a null polygon or
// point, a point outside the stored bounds (edges included) and fewer than 2
// points.
bool GEO_PtInPolygon(PolygonHandle h, const Point* p);
// The same test by the nonzero winding rule: inside where the edges wind
// round the pixel centre at least once on balance, so a self-overlap or an
// inner contour running the same way as its outer one is inside too.
bool GEO_PtInPolygonNonZero(PolygonHandle h, const Point* p);

// Moves every point one pixel away from the centre of the stored bounds on each
// axis (points on a centre line stay on that axis) and grows the stored bounds
// by one pixel on every side. Returns 0 or kErrBadHandle for a null handle.
int GEO_GrowPolygon(PolygonHandle h);

// The mirror of GEO_GrowPolygon: moves every point one pixel toward the
// centre of the stored bounds on each axis, but never past it (a point less
// than a pixel from a centre line stays), then recomputes the stored bounds.
// Used to pull an outline inside the area that its edges cover.
// Returns 0 or kErrBadHandle for a null handle.
int GEO_ShrinkPolygon(PolygonHandle h);

// Even-odd test of a world point against the closed polygon of count points
// (the first edge runs from the last point to the first). False for no points.
bool GEO_PtInFloatPolygon(const FloatPoint* p, int32_t count, const FloatPoint* points);
