// traceedge.h: the rules an outline walk uses at each position: the span
// of outline it is on (the edge), tangent and travel angles, how far along
// the edge a point lies, and which of two branches at a junction the walk
// prefers (the sharpest left turn, counter-clockwise in world coordinates
// with y upward).
//
// Positions are CurvePoints with the object's own parameter: segment index
// plus position for polylines, rectangles, polygons and Bezier paths (0 to
// the point count); the fraction of a full turn for ellipses. A CurvePoint
// whose x or t is kTraceUnset is unset. Distances between points compare per
// axis; lengths along an object are measured in its parameter.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "engine/geometry/hittest/curvexsect.h"

constexpr double kTraceUnset = -9999.0;

struct TraceEdge {
  GrObjectHandle object;
  CurvePoint spanStart;
  double startAngle;  // tangent at the span start pointing out of the span (degrees)
  CurvePoint spanEnd;
  double endAngle;    // tangent at the span end pointing out of the span
  int32_t direction;  // 1 along the parameter, -1 against it
};

CurvePoint TRC_Unset();
bool TRC_IsUnset(const CurvePoint& p);

// The point of the object at parameter t (ellipse coordinates rounded to 4
// places); false outside the object's range or for other types.
bool PointAtParameter(GrObjectHandle obj, double t, FloatPoint* out);

// The ends of the span holding the point: the whole object for polylines
// and Bezier paths (t = 0 and t = point count; a line object has none), the
// run of arc segments joined end to start for ellipses. False: no span.
bool SpanStartAt(GrObjectHandle obj, const CurvePoint& p, CurvePoint* out);
bool SpanEndAt(GrObjectHandle obj, const CurvePoint& p, CurvePoint* out);
// Start and end within 0.1 in x and y.
bool IsSpanClosed(const CurvePoint& start, const CurvePoint& end);
// Whether the parameter lies at the start (end) of its span: within 0.1 of
// the first (last) point for paths; no arc covering the angle 0.001 before
// (after) it for ellipses.
bool IsSpanStart(GrObjectHandle obj, double t);
bool IsSpanEnd(GrObjectHandle obj, double t);

// The tangent (degrees, 0..360) at the point's parameter; direction -1 turns
// it round. -1 outside the object's range.
double TangentAngleAt(GrObjectHandle obj, const CurvePoint& p, int32_t direction);
// The tangent a short way (0.01 in the parameter) along the walk in the
// direction, wrapping across the seam of closed paths and ellipses.
double TravelAngleAt(const CurvePoint& p, GrObjectHandle obj, int32_t direction);

// The edge on the object at the point.
bool SetTraceEdge(int32_t direction, TraceEdge* edge, GrObjectHandle obj, const CurvePoint& p);

// How far X lies ahead of P along the edge, in the object's parameter: 0
// when X is within 0.1 of P, -1 when X is not ahead (no wrap applies); on a
// closed span a point behind the seam is reached by wrapping.
double TravelDistance(const CurvePoint& x, const TraceEdge& edge, const CurvePoint& p);

// True when X, at A in direction a, is preferred over Y at D in direction b,
// seen by the walk arriving at B on Z in direction c.
bool PreferBranch(const CurvePoint& a, const CurvePoint& b, GrObjectHandle x, GrObjectHandle y,
                  GrObjectHandle z, int32_t dirA, int32_t dirB, int32_t dirC, const CurvePoint& d);
// The direction to take on Y from the branch start, coming along the edge
// object in walkDirection to P: the same object keeps it; an open span's
// start forces 1 and its end -1; otherwise the sharper left turn.
int32_t ChooseBranchDirection(const CurvePoint& p, const CurvePoint& branchStart,
                              GrObjectHandle edgeObject, GrObjectHandle y, int32_t walkDirection);
