// georects.h: integer rectangles and points (device pixels, y down) and float
// bounds (world units, y up).
//
// Rect slots are top, left, bottom, right. FloatBounds holds minimum y,
// minimum x, maximum y, maximum x in the same slots, so slot 0 of a
// FloatBounds is its bottom edge. The empty FloatBounds (kEmptyFloatBounds in
// qortypes.h) has 1e31 in its minimum slots and -1e31 in its maximum slots,
// which lets GEO_ExtendBounds and GEO_UnionBounds start from it.
//
// All functions are pure and take no ownership. Out-parameters may alias
// inputs unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/qortypes.h"

// ---- integer rectangles and points ------------------------------------------

// top = min(y1, y2), bottom = max, left = min(x1, x2), right = max.
void GEO_SetRectFromPoints(int32_t y1, int32_t y2, int32_t x1, int32_t x2, Rect* out);

// left <= x <= right and top <= y <= bottom: all four edges belong to the Rect.
bool GEO_PtInRect(const Rect* r, const Point* p);

// GEO_PtInRect with the Rect grown by tolerance on every side.
bool GEO_PtNearRect(const Rect* r, const Point* p, int32_t tolerance);

// out = the overlap of a and b (largest top and left, smallest bottom and
// right). An empty overlap, touching edges included, becomes the zero Rect.
void GEO_SectRect(const Rect* a, const Rect* b, Rect* out);

// Smallest top and left, largest bottom and right. Empty Rects are not
// special: they take part like any other.
void GEO_UnionRect(const Rect* a, const Rect* b, Rect* out);

// True unless top < bottom and left < right.
bool GEO_EmptyRect(const Rect* r);

// True for the Rect -32768, -32768, 32767, 32767 that means "no limit".
bool GEO_IsWideOpenRect(const Rect* r);

// Overlap with touching edges counted.
bool GEO_RectsTouch(const Rect* a, const Rect* b);

// Maps r from the frame src into the frame dst: r is moved so that src's
// top-left is the origin, scaled by dst's over src's height and width (only
// where they differ; a src without height or width counts it as 1), and moved
// by dst's top-left. Integer division truncates toward zero; results beyond
// the 32-bit range saturate.
void GEO_MapRect(const Rect* dst, const Rect* src, Rect* r);

// GEO_MapRect dividing in floating point and rounding half away from zero.
void GEO_MapRectRounded(const Rect* dst, const Rect* src, Rect* r);

// Limits p.x to left..right and p.y to top..bottom.
void GEO_PinPointInRect(const Rect* r, Point* p);

// ---- float bounds ---------------------------------------------------------

// Sorted: minimum y = min(y1, y2), maximum y = max, and likewise for x.
void GEO_SetBounds(double y1, double x1, double y2, double x2, FloatBounds* out);

// Adds dx to the x slots and dy to the y slots, in f32.
void GEO_OffsetBounds(FloatBounds* b, double dx, double dy);

// Point inside the bounds, edges included.
bool GEO_PtInBounds(const FloatBounds* b, const FloatPoint* p);

// Point inside the bounds grown by tolerance on every side, edges included.
bool GEO_PtNearBounds(double tolerance, const FloatBounds* b, const FloatPoint* p);

// outer contains inner, edges included.
bool GEO_BoundsContain(const FloatBounds* outer, const FloatBounds* inner);

// inner lies strictly inside outer grown by tolerance on every side.
bool GEO_BoundsInside(double tolerance, const FloatBounds* outer, const FloatBounds* inner);

// Largest minima and smallest maxima. No emptiness test: disjoint inputs give
// bounds whose maximum lies below their minimum (see GEO_BoundsValid).
void GEO_SectBounds(const FloatBounds* a, const FloatBounds* b, FloatBounds* out);

// Smallest minima and largest maxima.
void GEO_UnionBounds(const FloatBounds* a, const FloatBounds* b, FloatBounds* out);

// Maximum >= minimum on both axes. The empty value is not valid.
bool GEO_BoundsValid(const FloatBounds* b);

// Maximum > minimum on both axes.
bool GEO_BoundsNonEmpty(const FloatBounds* b);

// Moves b (in f32) so that its centre coincides with target's centre.
void GEO_CenterBoundsOn(FloatBounds* b, const FloatBounds* target);

// Overlap with touching edges counted.
bool GEO_BoundsOverlap(const FloatBounds* a, const FloatBounds* b);

// Grows b to include p. Works from the empty value, which becomes a zero-size
// bounds at p.
void GEO_ExtendBounds(const FloatPoint* p, FloatBounds* b);

// The corners (min x, max y), (max x, max y), (max x, min y), (min x, min y).
void GEO_GetBoundsCorners(FloatPoint* topLeft, FloatPoint* topRight, FloatPoint* bottomRight,
                          FloatPoint* bottomLeft, const FloatBounds* b);

// Bounds of the listed points, up to the first null pointer in the list.
// No points gives the empty value.
//   GEO_BoundsOfPoints(&b, {&p1, &p2, &p3});
void GEO_BoundsOfPoints(FloatBounds* out, std::initializer_list<const FloatPoint*> points);

// Maps b from the frame src to the frame dst so that their top-left corners
// (minimum x, maximum y) correspond: y values are taken relative to src's
// maximum y and x values to src's minimum x, scaled by dst's over src's
// extent on that axis where the extents differ, then moved to dst's maximum y
// and minimum x. An axis on which src has no extent is not scaled (the ratio
// would be infinite).
void GEO_MapBounds(const FloatBounds* src, const FloatBounds* dst, FloatBounds* b);

// ---- 3-D bounds -----------------------------------------------------------

// The empty value: 1e31 in the three minimum slots, -1e31 in the three maximum.
void GEO_EmptyBounds3D(FloatBounds3D* out);

// Slot by slot: smallest minima, largest maxima.
void GEO_UnionBounds3D(const FloatBounds3D* a, const FloatBounds3D* b, FloatBounds3D* out);

// Grows b to include p (works from the empty value).
void GEO_ExtendBounds3D(const FloatPoint3D* p, FloatBounds3D* b);
