// hittest.cpp: objects under a world point (see hittest.h).
#include "engine/geometry/hittest/hittest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/texts/textdraw.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/hittest/outlinepoly.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;

// Shared by the whole process and read by HitTestObject; a caller that changes it for one search
// keeps the old value and puts it back, as GEO_HitDistance does.
bool gFillHitMode = false;

// Rounding lets a value a hair past an end count as the end: 1.00001 at 4 places is 1.
double R(int n, double x) { return GEO_RoundTo(int16_t(n), x); }

// The comparison is strict and per axis: with a tolerance of 0 not even equal points coincide, and
// on the diagonal points up to about 1.41 tolerances apart still do.
bool Coincide(const FloatPoint& a, const FloatPoint& b) {
  double tol = HIT_Tolerance();
  return std::fabs(double(a.x) - b.x) < tol && std::fabs(double(a.y) - b.y) < tol;
}

FloatPoint P2(const FloatPoint3D& p) { return {p.x, p.y}; }

// The centre kept after the points of rectangles and polygons; false for the
// path types without one.
bool PathCentre(GrObjectHandle obj, FloatPoint* out) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_RECTANGLE && type != GROBJ_POLYGON) return false;
  FloatPoint3D p;
  // Copied as bytes, so the tail needs no particular alignment.
  std::memcpy(&p, OBJ_PointTail(obj), sizeof p);
  *out = P2(p);
  return true;
}

// The first arc segment around the angle (degrees, rounded to 4 places),
// with 0.01 of slack at both ends; -1 none.
int32_t ArcAtAngle(GrObjectHandle obj, double deg) {
  auto arcs = [obj](int32_t k) { return OBJ_ArcAnglesAt(obj, k); };
  int32_t n = OBJ_PointCount(obj);
  double a = R(4, deg);
  // The slack makes neighbouring arcs overlap at their shared angle, and the lower index wins:
  // with arcs 0..90 and 90..180, an angle of 90 gives arc 0.
  for (int32_t i = 0; i < n; ++i)
    if (arcs(i).startAngle - 0.01 < a && a < arcs(i).endAngle + 0.01) return i;
  return -1;
}

// The ellipse test with its centre moved by (ox, oy): the half thread tests
// its second ellipse this way instead of moving the object itself. exact
// selects the rounded form of the plain ellipse; inside makes a point within
// the ellipse a hit without position (threads).
bool EllipseAt(GrObjectHandle obj, double ox, double oy, bool exact, bool inside, FloatPoint* point,
               int32_t* segment, double* t) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  double cx = e->centre.x + ox, cy = e->centre.y + oy;
  // The sine of the tilt is the ratio of the ellipse's two half axes: a tilt of 90 gives 1, a
  // circle, and 30 gives 0.5.
  double k = exact ? R(8, std::sin(e->tilt * kDegToRad)) : std::sin(e->tilt * kDegToRad);
  if (std::fabs(k) < 1e-9) return false;  // edge-on: no area, no angle
  double rot = exact ? R(5, e->rotation) : e->rotation;
  double c = std::cos(rot * kDegToRad), s = std::sin(rot * kDegToRad);
  double px = point->x - cx, py = point->y - cy;
  // Turns the offset from the centre back by the rotation, so that the ellipse's axes lie along x
  // and y.
  double dx = px * c + py * s, dy = -px * s + py * c;
  if (exact) dx = R(4, dx), dy = R(4, dy);
  // Dividing by k stretches the ellipse back to a circle, so th is the angle the arcs are stored
  // in, not the visible one. With k = 0.5 the offset (1, 0.5) gives 45 degrees, though it is seen
  // at about 27.
  double th = std::atan2(dy / k, dx);
  if (exact) th = R(4, th);
  th = GEO_NormalizeRadians(th);
  if (exact) {
    double a = R(3, th * 57.295779513);
    // 0 and 360 degrees are the same point but not the same number. An arc that starts at 0 is
    // preferred; if there is only one that ends at 360, th becomes a full turn, so that the arc is
    // found and t comes out as 1.
    if (std::fabs(a) < 0.0001 || std::fabs(360 - a) < 0.0001) {
      if (ArcAtAngle(obj, 0) >= 0)
        th = 0;
      else if (ArcAtAngle(obj, 360) >= 0)
        th = kTwoPi;
    }
  }
  // The angle is checked before the distance, so a point in the open part of a partial ellipse is
  // a miss, even for threads whose inside counts.
  int32_t arc = ArcAtAngle(obj, th / kDegToRad);
  if (arc < 0) return false;
  // The curve's point at the same th lies on the same ray from the centre as the tested point, so
  // the difference of the two lengths is the gap along that ray. With radius 10 on the long axis,
  // a point 10.3 out has a gap of 0.3.
  double r = e->radius, ex = r * std::cos(th), ey = k * r * std::sin(th);
  double dd = std::hypot(dx, dy), de = std::hypot(ex, ey);
  if (std::fabs(dd - de) > HIT_Tolerance()) {
    // Off the curve, only a point nearer the centre than the curve can still be a hit, and only
    // when the inside counts.
    if (!inside || !(de > dd)) return false;
    *segment = 0;
    *t = kHitNoPosition;
    return true;  // inside a thread: no position
  }
  *segment = arc;
  *t = std::clamp(th / kTwoPi, 0.0, 1.0);
  *point = {float(cx + ex * c - ey * s), float(cy + ex * s + ey * c)};
  return true;
}

// Tests one segment, given as start, two control points and end. The first chord that accepts the
// point wins, in path order and not by distance. On a miss *point is unchanged.
bool HitBezierSegment(const FloatPoint b[4], int32_t endKind, FloatPoint* point, double* t) {
  if (endKind == kBezierOpenEnd) return false;
  auto same = [](const FloatPoint& p, const FloatPoint& q) {
    return std::fabs(p.x - q.x) <= 0.0001 && std::fabs(p.y - q.y) <= 0.0001;
  };
  // With both control points on their end nodes the curve is a straight line, so one projection
  // replaces the sampling.
  if (same(b[1], b[0]) && same(b[2], b[3])) {
    FloatPoint q = *point;
    double u;
    if (!ProjectPointOnLine(b[0], b[3], &q, &u) || u < 0 || u > 1) return false;
    *t = R(5, u);
    return true;
  }
  BezierSamples s;
  s.count = kBezierMaxSamples;
  EvalBezierPoints(&s, &b[0], &b[1], &b[2], &b[3]);
  for (int j = 0; j + 1 < s.count; ++j) {
    FloatPoint a{float(s.x[j]), float(s.y[j])}, c{float(s.x[j + 1]), float(s.y[j + 1])};
    FloatPoint q = *point;
    double u;
    if (!ProjectPointOnLine(a, c, &q, &u)) continue;
    double ur = R(4, u);
    // Only the far end of a chord is tried here, because its near end is the far end of the chord
    // before; the very first sample is the segment's start, which the path test handles as a node.
    if (ur < 0 || ur > 1) {
      // Outside a convex bend a point near a sample projects past the ends
      // of both chords that meet there; as on polylines, the sample itself
      // then takes it.
      if (ur > 1 && Coincide(c, *point)) {
        *t = R(4, (j + 1) / 20.0);
        *point = c;
        return true;
      }
      continue;
    }
    // The 20 chords share the parameter range evenly: halfway along chord 5 gives (5 + 0.5) / 20 =
    // 0.275. The cubic is then evaluated there, so the reported point lies on the curve and not on
    // the chord.
    double v = R(4, (j + u) / 20);
    *t = v;
    if (v < 0 || v > 1) continue;
    *point = {float(((s.ax * v + s.bx) * v + s.cx) * v + s.dx),
              float(((s.ay * v + s.by) * v + s.cy) * v + s.dy)};
    return true;
  }
  return false;
}

}  // namespace

double HIT_Tolerance() { return DOC_ViewGlobals()->pointTolerance; }
// Overwrites the value every test reads, so a temporary change has to be undone by the caller, as
// GEO_ClipToOutline does.
void HIT_SetTolerance(double tolerance) { DOC_ViewGlobals()->pointTolerance = tolerance; }
bool HIT_FillMode() { return gFillHitMode; }
void HIT_SetFillMode(bool on) { gFillHitMode = on; }

// The parameter is not limited to the piece between a and b: callers check for 0..1 themselves and
// decide what a point beyond an end means.
bool ProjectPointOnLine(const FloatPoint& a, const FloatPoint& b, FloatPoint* p, double* t) {
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  double px = double(p->x) - a.x, py = double(p->y) - a.y;
  double tol = HIT_Tolerance();
  // Near-vertical and near-horizontal lines are handled apart because the general case divides by
  // both dx and dy. Here t comes from y alone and x is taken from a; a == b ends here too.
  if (std::fabs(dx) < 0.0001) {
    if (dy == 0) return false;
    *t = py / dy;
    // *t is already written at this point, so it has a meaning only when the result is true; *p is
    // still untouched.
    if (std::fabs(px) > tol) return false;
    *p = {a.x, float(a.y + *t * dy)};
    return true;
  }
  if (std::fabs(dy) < 0.0001) {
    *t = px / dx;
    if (std::fabs(py) > tol) return false;
    *p = {float(a.x + *t * dx), a.y};
    return true;
  }
  // m is the horizontal offset and o the vertical one. On a slanted line both exceed the
  // perpendicular distance, so the test is tighter there: at 45 degrees a point 1 to the side of
  // the line is only about 0.71 from it, yet needs a tolerance of 1.
  double m = std::fabs(dx * py / dy - px), o = std::fabs(px * dy / dx - py);
  if (std::min(m, o) > tol) return false;
  *t = (dy * py + dx * px) / (dx * dx + dy * dy);
  *p = {float(a.x + *t * dx), float(a.y + *t * dy)};
  return true;
}

bool HitTestPolyline(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  const FloatPoint3D rStart = OBJ_PathStart(obj);
  int32_t n = OBJ_PointCount(obj);
  FloatPoint a = P2(rStart);
  // The start is tested by itself because the loop looks only at the end vertex of each segment.
  if (Coincide(a, *point)) {
    *segment = 0, *t = 0, *point = a;
    return true;
  }
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint b = P2(OBJ_PathEnd(obj, i)), q = *point;
    double u;
    if (ProjectPointOnLine(a, b, &q, &u)) {
      // The first segment that accepts the point wins, even if a later one is nearer.
      if (u >= 0 && u <= 1) {
        *segment = i, *t = u, *point = q;
        return true;
      }
      // The projection fell outside the segment, so only its end vertex can still take the point.
      // For (0,0) to (10,0) with tolerance 0.5, the point (10.3, 0.2) gives u = 1.03 and snaps to
      // (10,0) with t = 1.
      if (Coincide(b, *point)) {
        *segment = i, *t = 1.0, *point = b;
        return true;
      }
    }
    a = b;
  }
  return false;
}

// Outline only: a press inside a filled ellipse is a matter for HitTestFilledInterior.
bool HitTestEllipse(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  return EllipseAt(obj, 0, 0, true, false, point, segment, t);
}

// The inside counts as a hit whatever the fill mode is, but it reports no position.
bool HitTestThread(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  return EllipseAt(obj, 0, 0, false, true, point, segment, t);
}

bool HitTestHalfThread(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  auto* tail = static_cast<const GrHalfThreadTail*>(OBJ_PointTail(obj));
  // The length is stored after the arcs, so the handle must be large enough to hold it; a shorter
  // record is a miss rather than a read past its end.
  if (!tail || reinterpret_cast<const char*>(tail + 1) >
                   static_cast<const char*>(SL_HandleData(obj)) + SL_GetHandleSize(obj))
    return false;
  double s = tail->length;
  // An interior hit of the first ellipse lies toward the band only when the
  // second ellipse is on the positive side; otherwise the test ends there.
  if (EllipseAt(obj, 0, 0, false, true, point, segment, t)) return *t != kHitNoPosition || s >= 0;
  double rot = e->rotation * kDegToRad;
  // The shift is (0, -s) in the ellipse's own frame, turned into world directions: with rotation 0
  // and s = 5 the second centre lies 5 below the first.
  if (EllipseAt(obj, s * std::sin(rot), -s * std::cos(rot), false, true, point, segment, t))
    return *t != kHitNoPosition || s <= 0;
  // The band between the two ellipses, in the ellipse's own frame.
  double px = point->x - e->centre.x, py = point->y - e->centre.y;
  double lx = px * std::cos(rot) + py * std::sin(rot), ly = -px * std::sin(rot) + py * std::cos(rot);
  double r = e->radius, tol = HIT_Tolerance();
  // The second ellipse may lie on either side: s = 5 gives a band from -5 to 0, s = -5 one from 0
  // to 5.
  double y0 = std::min(0.0, -s), y1 = std::max(0.0, -s);
  if (lx >= -r - tol && lx <= r + tol && ly >= y0 - tol && ly <= y1 + tol) {
    *segment = 0;
    *t = kHitNoPosition;
    return true;
  }
  return false;
}

bool HitTestBezierPath(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t,
                       int32_t flags) {
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  int32_t n = OBJ_PointCount(obj);
  FloatPoint start = P2(r->start);
  // Tested before the node check, so a path without segments can still be hit at its start.
  if (Coincide(start, *point)) {
    *segment = 0, *t = 0, *point = start;
    return true;
  }
  if (!nodes || n <= 0) return false;
  FloatPoint a = start;
  int32_t startKind = r->startKind;
  for (int32_t i = 0; i < n; ++i) {
    FloatPoint b[4] = {a, P2(nodes[i].c1), P2(nodes[i].c2), P2(nodes[i].end)};
    *segment = i;
    // A segment is left out when the node at either end is an open end; the end node is checked
    // inside HitBezierSegment.
    if (startKind != kBezierOpenEnd && HitBezierSegment(b, nodes[i].kind, point, t)) return true;
    // Control points are tried after the curve and also for segments left out above, so those can
    // still be picked by their handles.
    if (flags & kHitSnap) {
      if (Coincide(b[1], *point)) return true;
      if (Coincide(b[2], *point)) {
        // A second control point that sits on its end node stands for the node, hence t = 1.
        if (std::fabs(b[2].x - b[3].x) <= 0.0001 && std::fabs(b[2].y - b[3].y) <= 0.0001) *t = 1.0;
        return true;
      }
    }
    a = b[3];
    startKind = nodes[i].kind;
  }
  *segment = 0;
  // The last node gets its own test: a straight last segment refuses points past its end, and one
  // that closes with an open end is not tested at all.
  if (Coincide(a, *point)) {
    *segment = n - 1, *t = 1.0, *point = a;
    return true;
  }
  return false;
}

bool HitTestText(GrObjectHandle obj, FloatPoint* point) {
  Point d;
  MAP_PointToDevice(&d, point);
  GRegion rgn = nullptr;
  // The frame is tested on device pixels. A hit inside it leaves *point as it was; only the
  // handles below move it.
  if (BuildTextFrameRegion(&rgn, obj) && rgn) {
    bool in = OSG_PtInRgn(&d, rgn);
    OSG_DisposeRgn(rgn);
    if (in) return true;
  }
  // The handles of the frame: its corners, the text position and the
  // mid-points of its left and right edges.
  const GrObjectHeader* h = OBJ_Header(obj);
  const GrTextObject* tx = OBJ_Rec<GrTextObject>(obj);
  const FloatBounds3D b = OBJ_HeaderBounds(h);
  // Empty bounds would give handles that mean nothing, so such a text can be hit only through its
  // region.
  if (b.maxX < b.minX || b.maxY < b.minY) return false;
  float my = (b.minY + b.maxY) / 2;
  FloatPoint handles[7] = {{b.minX, b.maxY}, {b.maxX, b.maxY}, {b.maxX, b.minY},
                           {b.minX, b.minY}, P2(tx->position), {b.minX, my},
                           {b.maxX, my}};
  for (const FloatPoint& p : handles)
    if (Coincide(p, *point)) {
      *point = p;
      return true;
    }
  return false;
}

bool HitTestRaster(GrObjectHandle obj, const FloatPoint* point) {
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  FloatBounds b = r->box;
  // The box gives the size and the position says where its minimum corner goes: a box from 20 to
  // 60 in x with position 100 is tested as 100 to 140. Only the local copy moves.
  GEO_OffsetBounds(&b, r->position.x - b.minX, r->position.y - b.minY);
  return GEO_PtNearBounds(HIT_Tolerance(), &b, point);
}

bool HitTestFilledInterior(GrObjectHandle obj, const FloatPoint* point) {
  int type = OBJ_Type(obj);
  // A polyline of one segment encloses nothing. Threads are left out because their own tests
  // already take the inside.
  bool shape = (type == GROBJ_POLYLINE && OBJ_PointCount(obj) > 1) || type == GROBJ_RECTANGLE ||
               type == GROBJ_POLYGON || type == GROBJ_ELLIPSE || type == GROBJ_BEZIER;
  if (!shape || GetObjectFillKind(obj) == kFillNone) return false;
  PolygonHandle poly = nullptr;
  if (HIT_OutlinePolygon(obj, &poly) || !poly) return false;
  Point d;
  MAP_PointToDevice(&d, point);
  // A drawing whose format fills by the nonzero rule is hit where it is
  // filled: inside a self-overlap or an inner same-way contour too.
  const GrDrawHeader* draw = OBJ_Draw(obj);
  const bool nonzero = draw && (draw->lineEnds[kLineOverprint] & kFillNonZero) != 0;
  // Where a contour overlaps itself in the same direction the winding number is 2: the nonzero
  // rule counts that as inside, the even-odd rule as outside.
  bool in = nonzero ? GEO_PtInPolygonNonZero(poly, &d) : GEO_PtInPolygon(poly, &d);
  SL_DisposeHandle(poly);
  return in;
}

bool HitTestObject(int16_t typeFilter, GrObjectHandle obj, FloatPoint* point, int32_t* segment,
                   double* t, int32_t flags) {
  *segment = 0;
  *t = kHitNoPosition;
  if (!obj || !point) return false;
  int type = OBJ_Type(obj);
  if (typeFilter != 0 && typeFilter != type) return false;
  // Runs before the outline tests, so in fill mode a press on an edge that also falls inside the
  // fill reports index 0 and no position.
  if (gFillHitMode && HitTestFilledInterior(obj, point)) return true;
  if (flags & kHitSnap) {
    FloatPoint c;
    // Centres are tried before the bounds test below, so one that lies outside the object's box is
    // still found. The hit carries no position.
    if ((type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) && PathCentre(obj, &c) &&
        Coincide(c, *point)) {
      *point = c;
      return true;
    }
    // Relies on the ellipse, thread and half thread types having consecutive numbers and sharing
    // the ellipse record.
    if (type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD) {
      c = P2(OBJ_Rec<GrEllipseObject>(obj)->centre);
      if (Coincide(c, *point)) {
        *point = c;
        return true;
      }
    }
  }
  const FloatBounds3D& b3 = OBJ_Bounds(obj);
  FloatBounds box{b3.minY, b3.minX, b3.maxY, b3.maxX};
  // A cheap rejection before the exact tests. An empty box rejects nothing and leaves the decision
  // to the test for the type.
  if (GEO_BoundsNonEmpty(&box) && !GEO_PtNearBounds(HIT_Tolerance(), &box, point)) return false;
  bool hit = false;
  switch (type) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE:
      hit = HitTestPolyline(obj, point, segment, t);
      break;
    case GROBJ_ELLIPSE:
      hit = HitTestEllipse(obj, point, segment, t);
      break;
    case GROBJ_THREAD:
      hit = HitTestThread(obj, point, segment, t);
      break;
    case GROBJ_HALFTHREAD:
      hit = HitTestHalfThread(obj, point, segment, t);
      break;
    case GROBJ_BEZIER:
      hit = HitTestBezierPath(obj, point, segment, t, flags);
      break;
    case GROBJ_TEXT:
      hit = HitTestText(obj, point);
      break;
    case GROBJ_RASTER:
      hit = HitTestRaster(obj, point);
      break;
    default:
      break;
  }
  // The Bezier test writes *segment while it walks the path, so a miss has to reset both results
  // here.
  if (!hit) *segment = 0, *t = kHitNoPosition;
  return hit;
}

bool GetObjectHitDistance(int16_t typeFilter, FloatPoint* point, GrObjectHandle obj,
                          int32_t* segment, double* t, int32_t flags) {
  // An object its animations move is hit where it is drawn: a copy placed
  // there is tested instead.
  const ObjectHooks* hooks = OBJ_GetHooks();
  // The hook table must be installed before a non-null object is tested. A null copy means the
  // object is tested as it stands.
  if (GrObjectHandle copy = obj ? hooks->animatedPickCopy(obj) : nullptr) {
    const bool hit = HitTestObject(typeFilter, copy, point, segment, t, flags);
    // The copy belongs to this call. The results are plain values, so they outlive it.
    hooks->disposePickCopy(copy);
    return hit;
  }
  return HitTestObject(typeFilter, obj, point, segment, t, flags);
}

GrObjectHandle FindObjectInList(GrObjectHandle listParent, FloatPoint* point, int32_t* segment,
                                double* t, int16_t typeFilter, int32_t flags) {
  const GrObjectHeader* ph = OBJ_Header(listParent);
  if (!ph || ph->subObjects != 0) return nullptr;
  for (GrObjectHandle c = OBJ_HeaderFirstChild(ph); c; c = OBJ_Header(c)->next) {
    const GrObjectHeader* h = OBJ_Header(c);
    // Skips the whole subtree as well, so children of a deleted group are not found.
    if (h->state == kObjDeleted) continue;
    // An object with children is not tested itself; it is found only through them.
    if (OBJ_HeaderFirstChild(h)) {
      GrObjectHandle found = FindObjectInList(c, point, segment, t, typeFilter, flags);
      // The type filter, the segment and t concern the part that was hit, even though the callout
      // is what is returned.
      if (found) return h->type == GROBJ_CALLOUT ? c : found;
      continue;
    }
    if (GetObjectHitDistance(typeFilter, point, c, segment, t, flags)) return c;
  }
  return nullptr;
}

// Clears the results first, because with an empty list no object test would run to set them.
GrObjectHandle FindObjectAtPoint(GrObjectHandle listParent, FloatPoint* point, int32_t* segment,
                                 double* t, int16_t typeFilter) {
  *segment = 0;
  *t = kHitNoPosition;
  return FindObjectInList(listParent, point, segment, t, typeFilter, kHitSnap);
}
