// curvexsect.h: the points where the outlines of two 2-D objects cross
// (polylines, rectangles and polygons, ellipses and arcs, Bezier paths, and
// the triangle edges of meshes projected by the current Matrix4).
//
// Every crossing is reported twice, once per object, each with the object's
// own parameter so that either object can be cut there: for paths t is the
// segment index plus the position in the segment (0..1); for ellipses t is
// the angle of the point on the full ellipse as a fraction of a turn; for
// meshes t is the triangle index plus the position along the crossed edge.
//
// Methods are closed-form where the algebra allows (real polynomial roots
// through GEO_PolynomialRoots); two curved Bezier segments are solved by
// alternately projecting candidates along tangent lines. Intermediate
// values are rounded to fixed decimals so that results do not depend on
// noise in the last bits.
//
// Results go into a CurveHitList, whose two arrays either grow as needed or
// stop at a fixed capacity with kXsectTruncated: nothing is ever written
// past the capacity a caller gave, however dense the input.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// One crossing on one object.
struct CurvePoint {
  float x;
  float y;
  double t;
};

// Status of a result list that reached its capacity and could not grow: the
// first `capacity` crossings are kept, the rest dropped.
constexpr int kXsectTruncated = 2;

// The two result arrays of a search. Entry k of a and b describe the same
// crossing. Either array may be null (that side is not wanted). With
// grow == true the arrays are owned by the list (CHL_Free releases them) and
// grow on demand up to maxEntries; otherwise they belong to the caller and
// hold capacity entries.
struct CurveHitList {
  CurvePoint* a;
  CurvePoint* b;
  int32_t count;
  int32_t capacity;
  int32_t maxEntries;  // growth limit of an owned list
  bool grow;
  int status;  // kNoErr, kXsectTruncated or kErrMemory (growth failed)
};

// A list over caller-owned arrays of cap entries (either may be null).
CurveHitList CHL_Fixed(CurvePoint* a, CurvePoint* b, int32_t cap);
// An owned, growing list (both sides kept), up to maxEntries entries.
CurveHitList CHL_Growing(int32_t maxEntries);
void CHL_Free(CurveHitList* list);
// Appends one crossing; false (status set) when it did not fit.
bool CHL_Append(CurveHitList* list, const CurvePoint& a, const CurvePoint& b);

// The process-wide record shared by snapping and tracing. Its result list
// starts at 1,002 entries and grows (up to kIxsMaxEntries) when dense input
// needs more; beyond that the search stops with kXsectTruncated.
constexpr int32_t kIxsInitialEntries = 1002;
constexpr int32_t kIxsMaxEntries = 1 << 20;
struct IntersectionState {
  CurveHitList results;
  GrObjectHandle current;  // object being intersected with the others
  GrObjectHandle second;   // a further object of the snapping code
  double zeroAngleHint;    // above 0.5: a point at angle 0 reports fraction 1
  int32_t markers[2];
};

// The contour tracer's workspace: allocates the shared record once, its
// markers -1, its end hint -1.0, no objects and no results; the engine
// makes it at start-up so that the first trace does not stop for it.
// kNoErr, or kErrMemory. Calling it again does nothing.
int InitContourWorkspace();
// The shared record (initialised on first use).
IntersectionState* IXS_State();
// Frees the workspace (the engine's quit); the next use makes it again.
void DisposeContourWorkspace();

// A crossing parameter within this distance outside 0..1 of a line is moved
// to the line's end (0.01 after start-up).
extern double gLineEndSnapTolerance;

// All crossings of a and b, appended to *out with each object's entries in
// its own array. Unsupported pairs and disjoint boxes add nothing. Returns
// out->status.
int FindIntersections(GrObjectHandle a, GrObjectHandle b, CurveHitList* out);

// ---- kernels on single segments (the t of each entry is index + local t) ----

// Segment P1-P2 with Q1-Q2: 1 when they cross within both segments
// (inclusive), with the entries written; 0 otherwise (parallel ones never
// cross). rp, rq may be null.
int IntersectSegments(const FloatPoint& p1, const FloatPoint& p2, const FloatPoint& q1,
                      const FloatPoint& q2, CurvePoint* rp, CurvePoint* rq, int32_t ip,
                      int32_t iq);

// Segment with one cubic (control points b[0..3]); flags 1 / 2 mark the
// first / last segment of a Bezier path (looser end snapping).
void IntersectSegmentBezier(const FloatPoint& p0, const FloatPoint& p1, const FloatPoint b[4],
                            int32_t lineIndex, int32_t bezIndex, int flags, CurveHitList* out);

// Two cubic segments.
void IntersectBezierSegments(const FloatPoint x[4], const FloatPoint y[4], int32_t ix, int32_t iy,
                             CurveHitList* out);

// ---- shared routines ----

// Power-form coefficients c[0..3] = c3, c2, c1, c0 of one axis.
void BezierCoefficients(double p0, double p1, double p2, double p3, double c[4]);
// The ellipse fraction (0..1) of a point in the ellipse's own frame (centre
// at the origin, major axis along x), or -1 when it is not on the ellipse.
double EllipseFractionOfPoint(double x, double y, double radius, double k);
// True when the fraction lies on one of the ellipse's arc segments.
bool ArcContainsFraction(GrObjectHandle ellipse, double fraction);
// Ascending by t.
void SortIntersections(CurvePoint* entries, int32_t count);
// On a sorted list: entries within 0.0001 of the last kept one are removed.
void RemoveDuplicateIntersections(int32_t* count, CurvePoint* entries);
// While more than 21 remain, the later of the closest adjacent pair goes.
void ThinIntersections(CurvePoint* entries, int32_t* count);
