// hittest.h: which object lies under a world point, and whether a point
// lies on a given object.
//
// Everything works in world units on the object records, with one
// tolerance: HIT_Tolerance(), the document's pick radius divided by the
// view's scale (the view globals' point tolerance, which the document
// set-up recomputes whenever a document becomes current). Points coincide
// when they differ by less than it in x and, separately, in y.
//
// A hit reports the 0-based segment (or arc segment) index, a parameter
// along it (0..1 for line and Bezier segments, the angle as a fraction of a
// turn for ellipses, kHitNoPosition for hits without a position: interiors,
// text, rasters) and moves the caller's point onto the object (the
// projection or the snapped vertex). A miss leaves index 0, kHitNoPosition
// and the point unchanged. Every failure (no object, a type filter that
// does not match, memory) is a miss.
//
// Lists are searched from their first member, which is drawn last and so is
// the topmost: the first hit wins, with no ranking by distance. A callout is
// always found whole; an object that carries sub-objects is never entered
// nor returned.
//
// UI thread only: the tests read process-wide state (the tolerance,
// HIT_FillMode, the world-to-device mapping).
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

constexpr double kHitNoPosition = -9999.0;

// Flags bit 0: vertices, centres and Bezier control points are targets too.
constexpr int32_t kHitSnap = 1;

// The world tolerance of every test (pick radius / view scale).
double HIT_Tolerance();
void HIT_SetTolerance(double tolerance);

// When set, a filled object is also hit anywhere inside its outline (off by
// default; the hotspot search sets it for its duration).
bool HIT_FillMode();
void HIT_SetFillMode(bool on);

// The object of the children of listParent under the point (a layer, group
// or the root), searched with the snap flag; null when none. typeFilter 0
// takes any type.
GrObjectHandle FindObjectAtPoint(GrObjectHandle listParent, FloatPoint* point, int32_t* segment,
                                 double* t, int16_t typeFilter);
// The tree walk behind it, with the caller's flags.
GrObjectHandle FindObjectInList(GrObjectHandle listParent, FloatPoint* point, int32_t* segment,
                                double* t, int16_t typeFilter, int32_t flags);

// True when the point lies on the object (HitTestObject).
bool GetObjectHitDistance(int16_t typeFilter, FloatPoint* point, GrObjectHandle obj,
                          int32_t* segment, double* t, int32_t flags);
bool HitTestObject(int16_t typeFilter, GrObjectHandle obj, FloatPoint* point, int32_t* segment,
                   double* t, int32_t flags);

// Per type; each sets *segment / *t only on a hit.
bool HitTestPolyline(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
bool HitTestEllipse(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
bool HitTestThread(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
bool HitTestHalfThread(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
bool HitTestBezierPath(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t,
                       int32_t flags);
bool HitTestText(GrObjectHandle obj, FloatPoint* point);
bool HitTestRaster(GrObjectHandle obj, const FloatPoint* point);
// Inside the device outline of a filled polyline (more than one segment),
// rectangle, polygon, ellipse or Bezier path (even-odd).
bool HitTestFilledInterior(GrObjectHandle obj, const FloatPoint* point);

// Projects *p onto the line through a and b; false when the point is
// farther than the tolerance from it, measured as the smaller of the
// horizontal and vertical offsets (not perpendicularly), or when a == b.
// On success *p is the projection and *t its parameter (not clamped).
bool ProjectPointOnLine(const FloatPoint& a, const FloatPoint& b, FloatPoint* p, double* t);
