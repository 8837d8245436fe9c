// tracing.cpp: outer outlines of object lists (see tracing.h).
#include "engine/geometry/hittest/tracing.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/geometry/hittest/clipoutline.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Finds the outer outline of an object list by walking along its objects from junction to
// junction. TraceOutline drives the work: FindTraceStart sends a horizontal probe to the right and
// records the first stretch, TraceStep appends one stretch at a time until the walk meets its
// start, and the recorded stretches are then cut from their objects and joined by gap lines. In
// each step FindNextBranch looks for objects leaving the junction and FindNextEvent for the next
// junction on an edge. TraceGroupOutline wraps this with widened boxes and turns the result into
// filled Bezier paths.
constexpr double kDegToRad = 0.017453292519943295;
constexpr int32_t kTraceInitialRecords = 64;
constexpr int32_t kTraceGrowth = 10;
constexpr int32_t kTraceMaxRecords = 10000;
// Limits how many probe crossings are tried as a starting place, however many objects the probe
// passes.
constexpr int32_t kProbeCrossingsUsed = 200;
// Mode for UpdateObjectListBounds during the trace; TraceGroupOutline passes 0 afterwards to get
// the plain boxes back.
constexpr int32_t kBoundsWithLineWidths = 4;

bool Near(const CurvePoint& a, const CurvePoint& b, double tol) {
  return std::fabs(double(a.x) - b.x) < tol && std::fabs(double(a.y) - b.y) < tol;
}

bool IsEllipse(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }
bool IsPathLike(int type) {
  return (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) || type == GROBJ_BEZIER;
}

// Drops z. FloatBounds is filled in the order y before x, minimum before maximum; swapped values
// would still compile, since all four are floats.
FloatBounds Box(GrObjectHandle obj) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  return {b.minY, b.minX, b.maxY, b.maxX};
}

FloatBounds Square(const CurvePoint& p, double half) {
  return {float(p.y - half), float(p.x - half), float(p.y + half), float(p.x + half)};
}

// The drawn objects of the list (entering visible unlocked layers and
// groups whose box overlaps), skipping deleted and edit-locked ones, the
// one named, and those whose box misses the given one.
void ForEachObject(GrObjectHandle first, const FloatBounds& box, GrObjectHandle skip,
                   const std::function<void(GrObjectHandle)>& fn) {
  // The next link is read after the callback returns, so a callback must not dispose of or unlink
  // the object it is given.
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    const GrObjectHeader* h = OBJ_Header(o);
    if (h->state == kObjDeleted || o == skip) continue;
    // A layer is entered on its visible and locked flags alone; its own box and edit lock are not
    // consulted. Its children are still tested one by one.
    if (h->type == GROBJ_LAYER) {
      const GrLayerObject* l = OBJ_Rec<GrLayerObject>(o);
      if (l->visible && !l->locked) ForEachObject(OBJ_HeaderFirstChild(h), box, skip, fn);
      continue;
    }
    if (h->editLock != 0) continue;
    FloatBounds b = Box(o);
    // Relies on stored boxes, so an object whose box is out of date can be missed.
    if (!GEO_BoundsOverlap(&b, &box)) continue;
    if (h->type == GROBJ_GROUP || h->type == GROBJ_3DGROUP) {
      ForEachObject(OBJ_HeaderFirstChild(h), box, skip, fn);
      continue;
    }
    fn(o);
  }
}

// The ends of an object's open spans with their outward tangents: the
// first and last points of an open path, the ends of each arc run of an
// ellipse that is not a full turn.
struct End {
  CurvePoint at;
  // Degrees, pointing away from the object, ready to be used as a probe direction.
  double angle;
};
std::vector<End> OpenEnds(GrObjectHandle y) {
  std::vector<End> ends;
  int type = OBJ_Type(y);
  if (IsPathLike(type)) {
    CurvePoint s, e;
    // The span functions ignore the point for paths, where the span is the whole object, so a
    // dummy position will do.
    CurvePoint any{0, 0, 0};
    if (!SpanStartAt(y, any, &s) || !SpanEndAt(y, any, &e) || IsSpanClosed(s, e)) return ends;
    ends.push_back({s, TangentAngleAt(y, s, -1)});
    ends.push_back({e, TangentAngleAt(y, e, 1)});
  } else if (IsEllipse(type)) {
    auto arcs = [y](int32_t k) { return OBJ_ArcAnglesAt(y, k); };
    for (int32_t i = 0; i < OBJ_PointCount(y); ++i)
      for (double deg : {double(arcs(i).startAngle), double(arcs(i).endAngle)}) {
        double t = deg / 360;
        bool start = deg == arcs(i).startAngle;
        // Drops joints inside a run. With arcs 0-90, 90-180 and 270-360, the angles 90, 0 and 360
        // are covered on both sides, leaving 270 as the start and 180 as the end.
        if (start ? !IsSpanStart(y, t) : !IsSpanEnd(y, t)) continue;
        FloatPoint p;
        if (!PointAtParameter(y, t, &p)) continue;
        CurvePoint c{p.x, p.y, t};
        ends.push_back({c, TangentAngleAt(y, c, start ? -1 : 1)});
      }
  }
  return ends;
}

// Keeps the nearest event ahead of P along the edge.
void KeepNearestAhead(const CurvePoint& x, const CurvePoint& p, const TraceEdge& edge,
                      CurvePoint* best) {
  // An event at P is the junction the walk stands on; keeping it would stop the walk from moving
  // on.
  if (Near(x, p, 0.1)) return;
  double d = TravelDistance(x, edge, p);
  if (d <= 0.0001) return;
  // An ellipse span may pass through 0, so its start parameter can exceed its end. With a span
  // from 0.75 to 0.5, 0.9 and 0.1 lie inside and 0.6 does not.
  double lo = std::min(edge.spanStart.t, edge.spanEnd.t), hi = std::max(edge.spanStart.t, edge.spanEnd.t);
  bool inside = edge.spanStart.t <= edge.spanEnd.t
                    ? x.t >= lo - 0.001 && x.t <= hi + 0.001
                    : x.t >= edge.spanStart.t - 0.001 || x.t <= edge.spanEnd.t + 0.001;
  if (!inside) return;
  // A point within 0.1 of the current best is treated as the same event, so the one found first is
  // kept.
  if (TRC_IsUnset(*best) || (d < TravelDistance(*best, edge, p) && !Near(x, *best, 0.1))) *best = x;
}

TraceEdge Reversed(const TraceEdge& e) {
  // Only the direction flips. The span ends stay ordered by parameter, so the same edge data
  // serves for measuring backwards from P.
  TraceEdge r = e;
  r.direction = -e.direction;
  return r;
}

// A third object passing through E blocks a touch found by a probe from E.
bool IsProbeBlocked(GrObjectHandle list, GrObjectHandle edgeObj, GrObjectHandle y,
                    const CurvePoint& e, const CurvePoint& touch, double angle, double radius) {
  // A touch at E itself has no gap in which something could block it.
  if (Near(touch, e, 0.1)) return false;
  bool blocked = false;
  // The small box selects objects at E. The wide one catches tiny objects: one lying entirely
  // within 0.5 of E blocks without further tests.
  FloatBounds small = Square(e, 0.1), wide = Square(e, 0.5);
  ForEachObject(list, small, edgeObj, [&](GrObjectHandle o) {
    // ForEachObject cannot be stopped early, so the flag skips the remaining work once a blocker
    // is known.
    if (blocked || o == y) return;
    FloatBounds b = Box(o);
    if (GEO_BoundsContain(&wide, &b)) {
      blocked = true;
      return;
    }
    // An object that begins at E and leaves the circle of the radius
    // around it passes through E.
    FloatBounds circle = Square(e, radius);
    for (const End& end : OpenEnds(o))
      if (Near(end.at, e, 0.1) && !GEO_BoundsContain(&circle, &b)) blocked = true;
    CurvePoint hit;
    if (!blocked && ProbeFromPoint(angle, e, o, &hit) && Near(hit, e, 0.1)) blocked = true;
  });
  return blocked;
}

}  // namespace

// ---- probes ------------------------------------------------------------------

bool ProbeFromPoint(double angle, const CurvePoint& q, GrObjectHandle y, CurvePoint* out) {
  double a = angle * kDegToRad;
  FloatPoint Q{q.x, q.y};
  // Q to F is the forward probe, 0.5 long; L to Rr is the cross probe, reaching 0.05 to either
  // side of the point.
  FloatPoint F{float(q.x + 0.5 * std::cos(a)), float(q.y + 0.5 * std::sin(a))};
  FloatPoint L{float(q.x + 0.05 * std::cos(a + M_PI / 2)), float(q.y + 0.05 * std::sin(a + M_PI / 2))};
  FloatPoint Rr{float(q.x + 0.05 * std::cos(a - M_PI / 2)), float(q.y + 0.05 * std::sin(a - M_PI / 2))};
  int type = OBJ_Type(y);
  double best = 1e300;
  bool found = false;
  // Of several hits the one closest to the probe's origin wins, whichever segment it came from.
  auto take = [&](const CurvePoint& c) {
    double d = std::hypot(double(c.x) - q.x, double(c.y) - q.y);
    if (d < best) best = d, *out = c, found = true;
  };
  if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
    const FloatPoint3D rStart = OBJ_PathStart(y);
    FloatPoint s{rStart.x, rStart.y};
    // Directions are compared modulo 180 because a segment has no sense here. Adding 720 keeps the
    // fmod argument positive for the angles in use.
    double crossAngle = std::fmod(angle + 90 + 720, 180.0);
    for (int32_t i = 0; i < OBJ_PointCount(y); ++i) {
      const FloatPoint3D e3 = OBJ_PathEnd(y, i);
      FloatPoint e{e3.x, e3.y};
      double segAngle = std::fmod(std::atan2(e.y - s.y, e.x - s.x) / kDegToRad + 720, 180.0);
      double diff = std::fabs(segAngle - crossAngle);
      // Takes the shorter way round the half circle: 178 and 1 differ by 177 at first, which
      // becomes 3 and counts as parallel.
      diff = std::min(diff, 180 - diff);
      bool parallel = diff <= 5;  // the segment runs along the cross probe
      FloatPoint p1 = parallel ? Q : L, p2 = parallel ? F : Rr;
      double dpx = double(p2.x) - p1.x, dpy = double(p2.y) - p1.y;
      double dqx = double(e.x) - s.x, dqy = double(e.y) - s.y;
      double wx = double(s.x) - p1.x, wy = double(s.y) - p1.y;
      double det = dqx * dpy - dqy * dpx;
      // Skips zero-length segments and those parallel to the probe chosen, for which the division
      // below has no meaning.
      if (std::fabs(det) > 0.0001) {
        // u is the position along the probe and v along the segment; a hit needs both between 0
        // and 1.
        double u = (wy * dqx - wx * dqy) / det, v = (wy * dpx - wx * dpy) / det;
        // The small slack catches a hit at a corner that rounding would place just outside both
        // neighbouring segments. Clamping then keeps the reported parameter within segment i.
        if (u >= -0.001 && u <= 1.001 && v >= -0.001 && v <= 1.001) {
          u = std::clamp(u, 0.0, 1.0), v = std::clamp(v, 0.0, 1.0);
          if (GEO_RoundTo(5, u) >= 0 && GEO_RoundTo(5, v) <= 1)
            take({float(s.x + v * dqx), float(s.y + v * dqy), i + v});
        }
      }
      s = e;
    }
    return found;
  }
  if (IsEllipse(type) || type == GROBJ_BEZIER) {
    // Curves try the forward probe first and the cross probe only if that finds nothing. Each pass
    // intersects a temporary one-segment polyline, which has to be deleted on every way out.
    for (int pass = 0; pass < 2 && !found; ++pass) {
      FloatPoint3D a3{pass == 0 ? Q.x : L.x, pass == 0 ? Q.y : L.y, 0};
      FloatPoint3D b3{pass == 0 ? F.x : Rr.x, pass == 0 ? F.y : Rr.y, 0};
      GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
      if (!line) return false;
      if (OBJ_SetPathStart(line, a3) != kNoErr || OBJ_SetPathEnd(line, 0, b3) != kNoErr) {
        DeleteObject(&line, nullptr, false);
        return false;
      }
      RecomputeObjectBounds(line);
      CurveHitList l = CHL_Growing(64);
      // The curve goes first so that list a carries its parameter, which is what callers expect in
      // the result.
      FindIntersections(y, line, &l);
      if (IsEllipse(type) && l.count == 2) {
        take({(l.a[0].x + l.a[1].x) / 2, (l.a[0].y + l.a[1].y) / 2, (l.a[0].t + l.a[1].t) / 2});
      } else {
        for (int32_t i = 0; i < l.count; ++i) take(l.a[i]);
      }
      CHL_Free(&l);
      DeleteObject(&line, nullptr, false);
    }
  }
  return found;
}

// ---- events --------------------------------------------------------------------

bool FindNextEvent(GrObjectHandle list, const TraceEdge& edge, const CurvePoint& p,
                   CurvePoint* ahead, CurvePoint* behind) {
  *ahead = *behind = TRC_Unset();
  if (!edge.object) return false;
  TraceEdge back = Reversed(edge);
  bool open = !IsSpanClosed(edge.spanStart, edge.spanEnd);
  // The span ends seen from the walk: against the parameter, the end ahead is the span's start.
  const CurvePoint& endAhead = edge.direction >= 0 ? edge.spanEnd : edge.spanStart;
  const CurvePoint& endBehind = edge.direction >= 0 ? edge.spanStart : edge.spanEnd;
  // At a span end the walk is about to leave the object, so nearby ends of other objects are
  // probed as well.
  bool atSpanEnd = Near(p, edge.spanStart, 0.1) || Near(p, edge.spanEnd, 0.1);
  ForEachObject(list, Box(edge.object), edge.object, [&](GrObjectHandle y) {
    // 1. crossings, with the edge object's parameter.
    CurveHitList l = CHL_Growing(kIxsMaxEntries);
    FindIntersections(edge.object, y, &l);
    for (int32_t i = 0; i < l.count; ++i) {
      // Every crossing is offered both ways; on a closed span the same one can be the nearest
      // ahead and the nearest behind.
      KeepNearestAhead(l.a[i], p, edge, ahead);
      KeepNearestAhead(l.a[i], p, back, behind);
    }
    CHL_Free(&l);
    // 2. ends of y touching the edge.
    std::vector<End> ends = OpenEnds(y);
    for (const End& e : ends) {
      // An end within 0.5 of P normally belongs to the junction just reached, and probing from it
      // would report that junction again.
      bool far = std::fabs(double(e.at.x) - p.x) >= 0.5 || std::fabs(double(e.at.y) - p.y) >= 0.5;
      CurvePoint touch;
      if ((far || atSpanEnd) && ProbeFromPoint(e.angle, e.at, edge.object, &touch)) {
        if (!IsProbeBlocked(list, edge.object, y, e.at, touch, e.angle, 0.1)) {
          KeepNearestAhead(touch, p, edge, ahead);
          KeepNearestAhead(touch, p, back, behind);
        }
        // A probe that hits settles this end even when the touch was blocked; the span-end test
        // below is for ends whose probe was not sent or missed.
        continue;
      }
      if (open && Near(e.at, endAhead, 0.1)) KeepNearestAhead(endAhead, p, edge, ahead);
      if (open && Near(e.at, endBehind, 0.1)) KeepNearestAhead(endBehind, p, back, behind);
    }
    // 3. the edge's own span ends where y meets them.
    if (open) {
      auto meets = [&](const CurvePoint& end, double angle) {
        for (const End& e : ends)
          if (Near(e.at, end, 0.1)) return true;
        CurvePoint hit;
        return ProbeFromPoint(angle, end, y, &hit);
      };
      double aheadAngle = edge.direction >= 0 ? edge.endAngle : edge.startAngle;
      double behindAngle = edge.direction >= 0 ? edge.startAngle : edge.endAngle;
      // A fallback used while nothing has been found ahead. It is not final, since a nearer event
      // from a later object can still replace it.
      if (TRC_IsUnset(*ahead) && !Near(endAhead, p, 0.1) && meets(endAhead, aheadAngle))
        *ahead = endAhead;
      if (TRC_IsUnset(*behind) && !Near(endBehind, p, 0.1) && meets(endBehind, behindAngle))
        *behind = endBehind;
    }
  });
  // Reports only on the way ahead; the point behind may be set even when the result is false.
  return !TRC_IsUnset(*ahead);
}

// ---- branches ------------------------------------------------------------------

TraceBranch FindNextBranch(GrObjectHandle list, const TraceEdge& edge, const CurvePoint& p) {
  TraceBranch best{nullptr, TRC_Unset(), 1, TRC_Unset(), TRC_Unset(), false};
  // Uses 0.01 rather than 0.1, because the probe below starts at P and is aimed with the tangent
  // of exactly that end.
  bool atOpenEnd = !IsSpanClosed(edge.spanStart, edge.spanEnd) &&
                   (Near(p, edge.spanStart, 0.01) || Near(p, edge.spanEnd, 0.01));
  double endAngle = Near(p, edge.spanEnd, 0.01) ? edge.endAngle : edge.startAngle;
  ForEachObject(list, Square(p, 0.5), edge.object, [&](GrObjectHandle y) {
    CurvePoint start = TRC_Unset();
    // 1. y crosses the edge object at P.
    CurveHitList l = CHL_Growing(kIxsMaxEntries);
    FindIntersections(edge.object, y, &l);
    for (int32_t i = 0; i < l.count && TRC_IsUnset(start); ++i)
      if (Near(l.a[i], p, 0.1) && TravelDistance(l.a[i], edge, p) >= 0) start = l.b[i];
    CHL_Free(&l);
    // 2. an end of y touches the edge at P.
    std::vector<End> ends = OpenEnds(y);
    for (size_t i = 0; i < ends.size() && TRC_IsUnset(start); ++i) {
      const End& e = ends[i];
      if (!Near(e.at, p, 0.5)) continue;
      // An end this close is accepted as it stands. Between 0.1 and 0.5 away it must also reach
      // the edge near P with an unblocked probe.
      if (Near(e.at, p, 0.1)) {
        start = e.at;
        continue;
      }
      CurvePoint touch;
      if (ProbeFromPoint(e.angle, e.at, edge.object, &touch) && Near(touch, p, 0.1) &&
          !IsProbeBlocked(list, edge.object, y, e.at, touch, e.angle, 0.1))
        start = e.at;
    }
    // 3. y begins where the edge's open span ends.
    if (TRC_IsUnset(start) && atOpenEnd) {
      CurvePoint hit;
      if (ProbeFromPoint(endAngle, p, y, &hit) && !IsProbeBlocked(list, edge.object, y, p, hit, endAngle, 0.5))
        start = hit;
    }
    if (TRC_IsUnset(start)) return;
    int32_t dir = ChooseBranchDirection(p, start, edge.object, y, edge.direction);
    TraceEdge ye;
    // Objects without a span, such as line objects, cannot be walked and are passed over here.
    if (!SetTraceEdge(dir, &ye, y, start)) return;
    bool closed = IsSpanClosed(ye.spanStart, ye.spanEnd);
    CurvePoint a, b;
    FindNextEvent(list, ye, start, &a, &b);
    // Branches compete one against one, so the best so far is replaced only by an object that
    // beats it at this junction.
    if (best.object) {
      if (!PreferBranch(start, p, y, best.object, edge.object, dir, best.direction, edge.direction,
                        best.start))
        return;
      // With nothing ahead, y would be walked the other way, so it has to win in that direction as
      // well.
      if (TRC_IsUnset(a) && !TRC_IsUnset(b) &&
          !PreferBranch(start, p, y, best.object, edge.object, -dir, best.direction,
                        edge.direction, best.start))
        return;
    }
    // The stored direction and ahead point belong together: when only the point behind exists, the
    // direction is turned and the two points change places. A closed object with no events is
    // taken just when no other branch is known, and an open one with none is dropped.
    if (!TRC_IsUnset(a))
      best = {y, start, dir, a, b, closed};
    else if (!TRC_IsUnset(b))
      best = {y, start, -dir, b, a, closed};
    else if (closed && !best.object)
      best = {y, start, dir, a, b, closed};
  });
  return best;
}

// ---- the trace -----------------------------------------------------------------

namespace {

struct TraceBuffer {
  std::vector<TraceRecord> records;
  int32_t capacity = kTraceInitialRecords;
};

int AppendTraceRecord(TraceBuffer* buf, const TraceRecord& r) {
  // The same stretch walked again in the same direction means the walk is circling without meeting
  // its start, so it is given up and the record is not added.
  for (const TraceRecord& o : buf->records)
    if (o.object == r.object && o.direction == r.direction && Near(o.start, r.start, 0.1) &&
        Near(o.end, r.end, 0.1))
      return kTraceRepeated;
  // Positions that drift by more than the repeat tolerance would never
  // repeat exactly; a walk this long has lost its way.
  if (int32_t(buf->records.size()) >= kTraceMaxRecords) return kTraceRepeated;
  if (int32_t(buf->records.size()) >= buf->capacity) buf->capacity += kTraceGrowth;
  buf->records.push_back(r);
  return 0;
}

bool IsTraceClosed(const TraceBuffer& buf) {
  // Needs at least one record, which FindTraceStart has stored whenever it returns 0.
  const TraceRecord& last = buf.records.back();
  const CurvePoint& first = buf.records.front().start;
  // A last stretch of 0.5 or longer may end up to 0.5 from the start. A shorter one, say 0.3 long,
  // must come within 0.01, or a small step near the start would close the outline too early.
  double dx = double(last.end.x) - last.start.x, dy = double(last.end.y) - last.start.y;
  return Near(last.end, first, dx * dx + dy * dy >= 0.25 ? 0.5 : 0.01);
}

// A horizontal one-segment line at the height of the point. The caller owns it and must delete it.
GrObjectHandle NewProbe(const FloatPoint& a, double toX) {
  GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
  if (!line) return nullptr;
  // The start and the end may need float points (a fraction the compact
  // ones cannot hold): without them there is no probe.
  if (OBJ_SetPathStart(line, {a.x, a.y, 0}) != kNoErr ||
      OBJ_SetPathSegment(line, 0, PathSegment{0, {1, 1, kNoKey}, {float(toX), a.y, 0}}) != kNoErr) {
    DeleteObject(&line, nullptr, false);
    return nullptr;
  }
  RecomputeObjectBounds(line);
  return line;
}

int FindTraceStart(GrObjectHandle first, const FloatPoint& startPoint, TraceBuffer* buf) {
  FloatBounds3D box;
  FloatPoint3D centre;
  GetListBoundsAndCenter(&box, &centre, first, false);
  // The probe runs to the right only, so a start point beyond the right edge of the list can meet
  // nothing.
  if (box.maxX < startPoint.x) return kTraceNothingFound;
  GrObjectHandle probe = NewProbe(startPoint, box.maxX);
  if (!probe) return kErrMemory;
  CurveHitList hits = CHL_Growing(kIxsMaxEntries);
  ForEachObject(first, Box(probe), probe, [&](GrObjectHandle y) {
    CurveHitList l = CHL_Growing(kIxsMaxEntries);
    FindIntersections(probe, y, &l);
    // Only the position along the probe matters here, so the same point fills both sides of the
    // entry.
    for (int32_t i = 0; i < l.count; ++i) CHL_Append(&hits, l.a[i], l.a[i]);
    CHL_Free(&l);
  });
  if (hits.count > 0) SortIntersections(hits.a, hits.count);
  TraceEdge edge;
  // The probe is treated as an edge walked eastwards, which lets FindNextBranch pick the first
  // object by the same left-turn rule as later steps.
  SetTraceEdge(1, &edge, probe, CurvePoint{startPoint.x, startPoint.y, 0});
  TraceBranch found{nullptr, TRC_Unset(), 1, TRC_Unset(), TRC_Unset(), false};
  for (int32_t i = 0; i < hits.count && i < kProbeCrossingsUsed; ++i) {
    TraceBranch b = FindNextBranch(first, edge, hits.a[i]);
    if (!b.object) continue;
    // Later finds overwrite earlier ones until a crossing offers events on both sides or a closed
    // object. If none does, the last branch found is judged below.
    found = b;
    if ((!TRC_IsUnset(b.ahead) && !TRC_IsUnset(b.behind)) || b.closed) break;
  }
  CHL_Free(&hits);
  // The edge still refers to the probe, so it must outlive the loop.
  DeleteObject(&probe, nullptr, false);
  if (!found.object) return kTraceNothingFound;
  if (TRC_IsUnset(found.ahead) || TRC_IsUnset(found.behind) ||
      std::fabs(found.ahead.t - found.behind.t) < 0.0001) {
    // No usable stretch, yet the object is closed: it forms the outline by itself, as a lone
    // circle does.
    if (found.closed) {
      buf->records.push_back({found.object, found.start, found.start, int16_t(found.direction)});
      return kTraceSingleObject;
    }
    return kTraceNoStretch;
  }
  // The first stretch starts at the event behind the crossing, not at the crossing, because the
  // walk comes back to a junction and has to find its start there.
  buf->records.push_back({found.object, found.behind, found.ahead, int16_t(found.direction)});
  return 0;
}

int TraceStep(GrObjectHandle first, TraceBuffer* buf) {
  // A copy, since appending a record can move the vector's storage.
  TraceRecord last = buf->records.back();
  TraceEdge edge;
  CurvePoint e = last.end;
  if (!SetTraceEdge(last.direction, &edge, last.object, e)) return kTraceNoStretch;
  TraceBranch b = FindNextBranch(first, edge, e);
  CurvePoint onAhead, onBehind;
  TraceRecord next;
  if (b.object) {
    // The branch competes with staying on the current object. If that object ends here,
    // PreferBranch lets the branch win whatever the angles.
    if (!TRC_IsUnset(b.ahead) &&
        PreferBranch(b.start, e, b.object, last.object, last.object, b.direction, last.direction,
                     last.direction, e)) {
      next = {b.object, b.start, b.ahead, int16_t(b.direction)};
    } else if (FindNextEvent(first, edge, e, &onAhead, &onBehind)) {
      next = {last.object, e, onAhead, last.direction};
    } else if (!TRC_IsUnset(b.ahead)) {
      // The branch lost the comparison, but the current object has no further event, so it is the
      // remaining way on.
      next = {b.object, b.start, b.ahead, int16_t(b.direction)};
    } else if (TRC_IsUnset(b.behind)) {
      next = {last.object, e, last.start, int16_t(-last.direction)};
    } else {
      next = {b.object, b.start, b.behind, int16_t(b.direction)};
    }
  } else if (FindNextEvent(first, edge, e, &onAhead, &onBehind)) {
    next = {last.object, e, onAhead, last.direction};
  } else {
    // A dead end: the walk turns round and follows the last stretch back, so a loose line is
    // passed on both sides.
    next = {last.object, e, last.start, int16_t(-last.direction)};
  }
  return AppendTraceRecord(buf, next);
}

GrObjectHandle GapLine(const CurvePoint& a, const CurvePoint& b) {
  // NewProbe makes a flat line at the height of a; the end is then moved to b, and the box
  // recomputed for the sloping line.
  GrObjectHandle line = NewProbe(FloatPoint{a.x, a.y}, b.x);
  if (!line) return nullptr;
  // Flat, but it may need float ends.
  if (OBJ_SetPathEnd(line, 0, {b.x, b.y, 0}) != kNoErr) {
    DeleteObject(&line, nullptr, false);
    return nullptr;
  }
  RecomputeObjectBounds(line);
  return line;
}

// The stretch of record r cut out of a copy of its object, put in front of
// the list.
int BuildTraceFragment(const TraceRecord& r, GrObjectHandle* list) {
  // A stretch this short gives no fragment; TraceOutline bridges what remains with a gap line if
  // it is 0.01 or more.
  if (Near(r.start, r.end, 0.1)) return 0;
  int type = OBJ_Type(r.object);
  bool ellipse = IsEllipse(type);
  bool closed = ellipse;
  if (!ellipse) {
    CurvePoint s, e;
    closed = SpanStartAt(r.object, r.start, &s) && SpanEndAt(r.object, r.start, &e) &&
             Near(s, e, 0.5) && (type != GROBJ_POLYLINE || OBJ_PointCount(r.object) >= 2);
  }
  // References, not copies: the next step compares addresses to tell which of the two is the start
  // of the stretch.
  const CurvePoint &low = r.start.t <= r.end.t ? r.start : r.end,
                   &high = r.start.t <= r.end.t ? r.end : r.start;
  // True when the walk runs between the two parameters without passing the seam: forward from the
  // lower one or backward from the higher one.
  bool shortWay = (r.direction == 1 && &low == &r.start) || (r.direction == -1 && &high == &r.start);
  std::vector<GrObjectHandle> parts;
  if (shortWay || !closed) {
    parts.push_back(ObjectPiece(r.object, low.t, high.t, true));
  } else if (ellipse) {
    // An ellipse piece can run through 0, so one piece from the higher to the lower parameter
    // covers the stretch.
    parts.push_back(ObjectPiece(r.object, high.t, low.t, true));
  } else {
    double end = OBJ_PointCount(r.object);
    // A path has to be cut at the seam. Going forward from 3.5 to 0.2 on 4 segments gives the
    // pieces 3.5 to 4 and 0 to 0.2; slivers at the seam are left out.
    if (end - high.t > 0.0001) parts.push_back(ObjectPiece(r.object, high.t, end, true));
    if (low.t >= 0.01) parts.push_back(ObjectPiece(r.object, 0, low.t, true));
  }
  int st = 0;
  for (GrObjectHandle p : parts)
    if (!p) st = kErrMemory;
  for (GrObjectHandle p : parts)
    if (p) {
      // One failed piece discards the others and leaves the list as it was; otherwise the list
      // takes them over.
      if (st)
        DeleteObject(&p, nullptr, false);
      else
        PushObject(list, p);
    }
  return st;
}

}  // namespace

// The result's ownership depends on the status. With kTraceSingleObject it is the caller's
// existing object, not a copy, and must not be disposed of as a result; with kTraceDone it is a
// new list the caller owns. For other statuses it stays null.
int TraceOutline(GrObjectHandle first, const FloatPoint& start, GrObjectHandle* out) {
  *out = nullptr;
  TraceBuffer buf;
  buf.records.reserve(kTraceInitialRecords);
  int st = FindTraceStart(first, start, &buf);
  if (st == kTraceSingleObject) {
    *out = buf.records.front().object;
    return st;
  }
  if (st) return st;
  // Ends even if the walk never closes, because AppendTraceRecord reports a repeated stretch or
  // too many records.
  while (!IsTraceClosed(buf)) {
    st = TraceStep(first, &buf);
    if (st) return st;
  }
  GrObjectHandle list = nullptr;
  size_t n = buf.records.size();
  for (size_t i = 0; i < n; ++i) {
    st = BuildTraceFragment(buf.records[i], &list);
    // The modulo joins the last stretch to the first, which closes the outline.
    const CurvePoint& to = buf.records[(i + 1) % n].start;
    const CurvePoint& from = buf.records[i].end;
    // Junctions accept objects up to 0.5 apart, so neighbouring stretches need not meet exactly.
    // Gaps below 0.01 on both axes are left open.
    if (!st && (std::fabs(double(from.x) - to.x) >= 0.01 || std::fabs(double(from.y) - to.y) >= 0.01)) {
      GrObjectHandle gap = GapLine(from, to);
      if (!gap)
        st = kErrMemory;
      else
        PushObject(&list, gap);
    }
    if (st) {
      OBJ_DisposeList(&list);
      return st;
    }
  }
  *out = list;
  return kTraceDone;
}

// Returns a new list, or null when nothing was traced. A null result with single set means that
// one existing object is the whole outline, and it still belongs to the document.
GrObjectHandle TraceGroupOutline(DocumentRecord* doc, GrObjectHandle first, const FloatPoint& start,
                                 GrObjectHandle* single) {
  *single = nullptr;
  // Boxes that cover the drawn strokes while tracing, so that objects
  // meeting only through their line widths are still neighbours; the plain
  // boxes come back on every path.
  DocTables tables{};
  const bool haveTables = doc != nullptr;
  if (doc) tables = doc->tables;
  if (haveTables) UpdateObjectListBounds(kBoundsWithLineWidths, first, &tables);
  GrObjectHandle list = nullptr;
  int st = TraceOutline(first, start, &list);
  // Comes before the status is looked at, so no return below can leave the widened boxes in place.
  if (haveTables) UpdateObjectListBounds(0, first, &tables);
  if (st == kTraceSingleObject) {
    *single = list;
    return nullptr;
  }
  if (st != kTraceDone || !list) {
    if (st != kTraceDone) OBJ_DisposeList(&list);
    return nullptr;
  }
  // If conversion or joining fails, the traced pieces are still returned, but without the fill and
  // node styles set below.
  if (ConvertObjectListToBezier(doc, &list) != 0 || JoinBezierPaths(&list) != 0) return list;
  FillSpec fill{};
  fill.kind = kFillSolid;
  fill.color.reference = 2;
  fill.color.tint = 1;
  for (GrObjectHandle p = list; p; p = OBJ_Header(p)->next) {
    if (OBJ_Type(p) != GROBJ_BEZIER) continue;
    FillSpec f = fill;
    SetObjectFillSpec(p, &f);
    auto* nodes = static_cast<BezierNode*>(GetObjectPoints(p));
    // The nodes come from different source objects, so they are given one common style in place of
    // what each brought along.
    for (int32_t i = 0; nodes && i < OBJ_PointCount(p); ++i) nodes[i].style = {kNoKey, 1, kNoKey};
  }
  return list;
}
