// snapping.cpp: snapping the pointer and inserting points into outlines.
#include "engine/document/objects/snapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/grbounds.h"

namespace {

// Pulls a point onto nearby object geometry or the grid, and splits an outline at a clicked point.
// SnapPoint walks the usable layers, trying fixed points first and then outlines and
// intersections; the first hit overwrites the caller's point and ends the search, and only a
// complete miss reaches the grid. The settings and the intersection buffer are shared by the whole
// file, so a search depends on what was last stored there. CollectSnapPoints works on the buffer's
// target, which must be set before the call. InsertPointAtOutline stands apart: it uses the same
// outline hit test but reads neither the settings nor the buffer.
SnapSettings gSettings = {false, false, 0, false, 10.0, nullptr, 0.5, nullptr};
SnapBuffer gBuffer = {};

// Compares each axis on its own, so the reach is a square and its edge counts. With a tolerance of
// 0.5, an offset of (0.5, 0.5) coincides although the distance is about 0.71.
bool Coincide(float ax, float ay, float bx, float by) {
  return std::fabs(ax - bx) <= gSettings.tolerance && std::fabs(ay - by) <= gSettings.tolerance;
}

// Moves the point onto (x, y) when they coincide.
bool Take(FloatPoint* p, float x, float y) {
  if (!Coincide(p->x, p->y, x, y)) return false;
  p->x = x;
  p->y = y;
  return true;
}

// The box grows by the tolerance on each side; otherwise a pointer just outside an object could
// not reach a vertex lying on the box's edge. Depth is ignored.
bool BoxHolds(GrObjectHandle obj, const FloatPoint* p) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  const double t = gSettings.tolerance;
  return p->x >= b.minX - t && p->x <= b.maxX + t && p->y >= b.minY - t && p->y <= b.maxY + t;
}

// The liveness test comes before the header is read, so the lock bits are looked at only for live
// objects.
bool Skipped(GrObjectHandle obj) {
  return obj == gSettings.edited || !OBJ_IsLive(obj) || (OBJ_Header(obj)->editLock & kEditLockNoSnap);
}

bool IsContainer(int type) {
  return type == GROBJ_GROUP || type == GROBJ_3DGROUP || type == GROBJ_CALLOUT;
}


// The type is checked first because the record is then read as a GrLayerObject.
bool LayerUsable(GrObjectHandle layer) {
  if (OBJ_Type(layer) != GROBJ_LAYER || !OBJ_IsLive(layer)) return false;
  const auto* l = OBJ_Rec<GrLayerObject>(layer);
  return l->visible && !l->locked;
}

}  // namespace

SnapSettings* SNAP_Settings() { return &gSettings; }
SnapBuffer* SNAP_Buffer() { return &gBuffer; }

// Tests the start, then for each segment its end before its midpoint, so a vertex wins over the
// midpoint of a very short segment. For a segment from (0, 0) to (10, 0) and a tolerance of 0.5, a
// pointer at (5.3, 0.2) moves to (5, 0). An object without segments offers its start alone.
int32_t SnapToPathPoints(GrObjectHandle obj, FloatPoint* p) {
  const FloatPoint3D start = OBJ_PathStart(obj);
  if (Take(p, start.x, start.y)) return kSnapVertex;
  FloatPoint3D prev = start;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    if (Take(p, e.x, e.y)) return kSnapVertex;
    if (Take(p, (prev.x + e.x) / 2, (prev.y + e.y) / 2)) return kSnapMidpoint;
    // Must follow the midpoint test, which needs the previous end as this segment's start.
    prev = e;
  }
  return kSnapNone;
}

// The centre is tried before the arc ends, so it wins when the ellipse is smaller than the
// tolerance.
int32_t SnapToArcPoints(GrObjectHandle obj, FloatPoint* p) {
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  if (Take(p, e->centre.x, e->centre.y)) return kSnapMidpoint;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const FloatPoint3D a = OBJ_ArcStart(obj, i), b = OBJ_ArcEnd(obj, i);
    if (Take(p, a.x, a.y) || Take(p, b.x, b.y)) return kSnapVertex;
  }
  return kSnapNone;
}

// Rectangles and polygons keep their centre in the tail, which may be absent; the ellipse family
// keeps it in the record. The range test relies on the type codes from GROBJ_ELLIPSE to
// GROBJ_HALFTHREAD being consecutive.
int32_t SnapToCentre(GrObjectHandle obj, FloatPoint* p) {
  const int type = OBJ_Type(obj);
  if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) {
    if (const auto* c = static_cast<const FloatPoint3D*>(OBJ_PointTail(obj)); c && Take(p, c->x, c->y)) return kSnapMidpoint;
  } else if (type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD) {
    const auto* e = OBJ_Rec<GrEllipseObject>(obj);
    if (Take(p, e->centre.x, e->centre.y)) return kSnapMidpoint;
  }
  return kSnapNone;
}

// Chooses the candidate points by type. Where a type has several kinds, the order of the tests
// decides the result code: outline points come before a rectangle's centre or a thread's axis
// points.
int32_t SnapToVertices(GrObjectHandle obj, FloatPoint* p) {
  int32_t r = kSnapNone;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_LINE:
      return SnapToPathPoints(obj, p);
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
      if ((r = SnapToPathPoints(obj, p))) return r;
      return SnapToCentre(obj, p);
    case GROBJ_ELLIPSE:
      return SnapToArcPoints(obj, p);
    case GROBJ_THREAD: {
      if ((r = SnapToArcPoints(obj, p))) return r;
      const auto* t = static_cast<const GrThreadTail*>(OBJ_PointTail(obj));
      return t && Take(p, t->axisEnd.x, t->axisEnd.y) ? kSnapAxisPoint : kSnapNone;
    }
    case GROBJ_HALFTHREAD: {
      if ((r = SnapToArcPoints(obj, p))) return r;
      const auto* t = static_cast<const GrHalfThreadTail*>(OBJ_PointTail(obj));
      if (!t) return kSnapNone;
      if (Take(p, t->axisEnd.x, t->axisEnd.y) || Take(p, t->extra[0].x, t->extra[0].y) ||
          Take(p, t->extra[1].x, t->extra[1].y))
        return kSnapAxisPoint;
      return kSnapNone;
    }
    case GROBJ_BEZIER: {
      const auto* b = OBJ_Rec<GrBezierObject>(obj);
      if (Take(p, b->start.x, b->start.y)) return kSnapVertex;
      // Only node ends attract the pointer; the control points c1 and c2 do not.
      const auto* n = static_cast<const BezierNode*>(GetObjectPoints(obj));
      for (int32_t i = 0; i < OBJ_PointCount(obj); ++i)
        if (Take(p, n[i].end.x, n[i].end.y)) return kSnapVertex;
      return kSnapNone;
    }
    case GROBJ_TEXT: {
      const auto* t = OBJ_Rec<GrTextObject>(obj);
      return Take(p, t->position.x, t->position.y) ? kSnapVertex : kSnapNone;
    }
    case GROBJ_RASTER: {
      const auto* t = OBJ_Rec<GrRasterObject>(obj);
      return Take(p, t->position.x, t->position.y) ? kSnapVertex : kSnapNone;
    }
    default:
      return kSnapNone;
  }
}

// Recurses through containers and stops at the first hit in list order, which need not be the
// nearest one.
int32_t SnapToObjectPoints(GrObjectHandle first, FloatPoint* p) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (Skipped(o)) continue;
    int32_t r = kSnapNone;
    if (BoxHolds(o, p)) {
      r = IsContainer(OBJ_Type(o)) ? SnapToObjectPoints(OBJ_FirstChild(o), p) : SnapToVertices(o, p);
    } else if (OBJ_Type(o) != GROBJ_GROUP && OBJ_Type(o) != GROBJ_3DGROUP) {
      // The centre is still tried outside the box, since an arc's centre can lie beyond the box of
      // the arc itself. Groups are left out, so their children are not visited when the pointer is
      // outside the group.
      r = SnapToCentre(o, p);
    }
    if (r) return r;
  }
  return kSnapNone;
}

namespace {

// Set by SnapPoint and handed to CollectSnapPoints from within the outline search. While it is
// null, only the target's own points are collected.
GrObjectHandle gFirstLayer = nullptr;

int32_t OutlinesIn(GrObjectHandle first, FloatPoint* p) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (Skipped(o) || !BoxHolds(o, p)) continue;
    if (IsContainer(OBJ_Type(o))) {
      if (const int32_t r = OutlinesIn(OBJ_FirstChild(o), p)) return r;
      continue;
    }
    // The hit test works on a copy, so the caller's point stays put unless a snap is accepted.
    FloatPoint hit = *p;
    int32_t segment = 0;
    double t = 0;
    if (!OBJ_GetHooks()->hitDistance(o, &hit, &segment, &t)) continue;
    if (gSettings.mode & kSnapModeIntersections) {
      gBuffer.target = o;
      gBuffer.count = 0;
      // Objects with 30 or more points skip the collection. The count was just cleared, so the
      // loop below then finds nothing and the outline test still gets its turn.
      if (OBJ_PointCount(o) < 30) CollectSnapPoints(gFirstLayer);
      for (int32_t i = 0; i < gBuffer.count; ++i)
        if (Take(p, gBuffer.entries[i].x, gBuffer.entries[i].y)) return kSnapIntersection;
    }
    // Comes after the intersections so that they win over the plain outline. With this bit off,
    // the search goes on to the next object.
    if (gSettings.mode & kSnapModeOutline) {
      *p = hit;
      return kSnapOutline;
    }
  }
  return kSnapNone;
}

}  // namespace

int32_t SnapToObjectOutlines(GrObjectHandle first, FloatPoint* p) {
  // The buffer belongs to whoever filled it before this search.
  const GrObjectHandle savedTarget = gBuffer.target;
  const int32_t savedCount = gBuffer.count;
  const int32_t r = OutlinesIn(first, p);
  gBuffer.target = savedTarget;
  gBuffer.count = savedCount;
  return r;
}

namespace {

// Entries beyond the buffer's capacity are dropped silently.
void AppendEntry(float x, float y, double t) {
  if (gBuffer.count >= kSnapBufferSize) return;
  gBuffer.entries[gBuffer.count++] = ObjectIntersection{x, y, t};
}

bool BoxesMeet(GrObjectHandle a, GrObjectHandle b) {
  const FloatBounds3D x = OBJ_Bounds(a);
  const FloatBounds3D y = OBJ_Bounds(b);
  return x.minX <= y.maxX && y.minX <= x.maxX && x.minY <= y.maxY && y.minY <= x.maxY;
}

// Adds the target's intersections with each object in the list, going into containers only where
// the boxes meet. Any edit lock bit excludes an object here, whereas the snap search tests only
// kEditLockNoSnap.
void IntersectWith(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o) || o == gBuffer.target || OBJ_Header(o)->editLock != 0) continue;
    if (IsContainer(OBJ_Type(o))) {
      if (BoxesMeet(o, gBuffer.target)) IntersectWith(OBJ_FirstChild(o));
      continue;
    }
    // Guarantees the hook at least six free entries: at a count of 994 there are exactly 6 left,
    // at 995 the collection stops.
    if (gBuffer.count > kSnapBufferSize - 6) return;
    gBuffer.count += OBJ_GetHooks()->intersectObjects(gBuffer.target, o, gBuffer.entries + gBuffer.count,
                                                      kSnapBufferSize - gBuffer.count);
    // Keeps the count within the array should the hook report more than the room it was given.
    gBuffer.count = std::min(gBuffer.count, kSnapBufferSize);
  }
}

}  // namespace

void CollectSnapPoints(GrObjectHandle firstLayer) {
  gBuffer.count = 0;
  GrObjectHandle target = gBuffer.target;
  if (!target) return;
  for (GrObjectHandle l = firstLayer; l; l = OBJ_Header(l)->next)
    if (LayerUsable(l)) IntersectWith(OBJ_FirstChild(l));
  const int type = OBJ_Type(target);
  const int32_t n = OBJ_PointCount(target);
  // On paths the parameter counts segments: the start gets 0 and the end of segment i gets i + 1.
  if (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) {
    const FloatPoint3D start = OBJ_PathStart(target);
    AppendEntry(start.x, start.y, 0);
    for (int32_t i = 0; i < n; ++i) {
      const FloatPoint3D e = OBJ_PathEnd(target, i);
      // A closed path's last end repeats its start and is left out. A closed path of four segments
      // thus yields the parameters 0, 1, 2 and 3, without a 4.
      const bool closing = i == n - 1 && std::fabs(e.x - start.x) <= 0.0001f &&
                           std::fabs(e.y - start.y) <= 0.0001f && std::fabs(e.z - start.z) <= 0.0001f;
      if (!closing) AppendEntry(e.x, e.y, i + 1);
    }
  } else if (type == GROBJ_ELLIPSE && n > 0) {
    std::vector<ArcSegment> seg;
    seg.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) seg.push_back(OBJ_ArcAt(target, i));
    // Ellipse parameters are fractions of a full turn, rounded to four places: 45 degrees gives
    // 0.125, 100 degrees gives 0.2778.
    auto param = [](float angle) { return std::round(angle / 360.0 * 10000) / 10000; };
    // Each joint is entered from both sides, because neighbouring arcs need not touch. Where they
    // do, as at 45 degrees, two entries share the parameter 0.125.
    for (int32_t i = 0; i + 1 < n; ++i) {
      AppendEntry(seg[i].end.x, seg[i].end.y, param(seg[i].endAngle));
      AppendEntry(seg[i + 1].start.x, seg[i + 1].start.y, param(seg[i + 1].startAngle));
    }
    const bool full = seg[0].startAngle == 0 && seg[n - 1].endAngle == 360;
    if (!full) {
      AppendEntry(seg[n - 1].end.x, seg[n - 1].end.y, param(seg[n - 1].endAngle));
      AppendEntry(seg[0].start.x, seg[0].start.y, param(seg[0].startAngle));
    }
  } else if (type == GROBJ_BEZIER) {
    const auto* b = OBJ_Rec<GrBezierObject>(target);
    AppendEntry(b->start.x, b->start.y, 0);
    if (n > 0) {
      const FloatPoint3D e = OBJ_Nodes(target)[n - 1].end;
      if (!(std::fabs(e.x - b->start.x) <= 0.0001f && std::fabs(e.y - b->start.y) <= 0.0001f &&
            std::fabs(e.z - b->start.z) <= 0.0001f))
        AppendEntry(e.x, e.y, n);
    }
  }
  // Being stable, the sort keeps entries of equal parameter in the order they were added,
  // intersections ahead of the target's own points.
  std::stable_sort(gBuffer.entries, gBuffer.entries + gBuffer.count,
                   [](const ObjectIntersection& a, const ObjectIntersection& b) { return a.t < b.t; });
}

// With snapping off nothing happens at all, not even when the modifier asks for the grid. Within a
// layer points come before outlines, but any hit in an earlier layer beats a vertex in a later
// one.
int32_t SnapPoint(int32_t modifiers, FloatPoint* p) {
  if (!p || !gSettings.snapOn) return kSnapNone;
  if (gSettings.toObjects) {
    ObjectDocState* st = OBJ_DocState(OBJ_CurrentDocument());
    gFirstLayer = st ? st->drawing : nullptr;
    for (GrObjectHandle l = gFirstLayer; l; l = OBJ_Header(l)->next) {
      if (!LayerUsable(l)) continue;
      int32_t r = kSnapNone;
      if (gSettings.mode & kSnapModePoints) r = SnapToObjectPoints(OBJ_FirstChild(l), p);
      if (!r && (gSettings.mode & (kSnapModeIntersections | kSnapModeOutline)))
        r = SnapToObjectOutlines(OBJ_FirstChild(l), p);
      if (r) return r;
    }
  }
  const bool grid = (modifiers & kSnapToggleGrid) ? !gSettings.gridOn : gSettings.gridOn;
  if (!grid) return kSnapNone;
  OBJ_GetHooks()->snapToGrid(gSettings.gridSize, p, gSettings.gridRecord);
  return kSnapGrid;
}

// ---- inserting points ----------------------------------------------------------------------------

namespace {

double Round(double v, int places) {
  const double k = std::pow(10.0, places);
  return std::round(v * k) / k;
}

FloatPoint3D Lerp(const FloatPoint3D& a, const FloatPoint3D& b, double t) {
  return {static_cast<float>(a.x + (b.x - a.x) * t), static_cast<float>(a.y + (b.y - a.y) * t),
          static_cast<float>(a.z + (b.z - a.z) * t)};
}

}  // namespace

// Finds the segment n and parameter t under the click, then splits that segment according to its
// type. Paths and ellipses take the clicked position itself, while a Bezier takes the curve's own
// point at t.
int InsertPointAtOutline(double option, GrObjectHandle obj, int32_t* index, const FloatPoint* point) {
  if (!obj || !index || !point) return kSnapMissed;
  FloatPoint hit = *point;
  int32_t n = 0;
  double t = 0;
  if (!OBJ_GetHooks()->hitDistance(obj, &hit, &n, &t)) return kSnapMissed;
  const int type = OBJ_Type(obj);
  const int32_t count = OBJ_PointCount(obj);
  if (n < 0 || n >= count) return kSnapMissed;
  t = Round(t, 5);
  // Only a hit strictly inside the segment splits it. At an end nothing is inserted and the index
  // becomes n for t = 0 or n + 1 for t = 1. If t is below 0.0001 and the option rounds to at least
  // 0.1, the index is the point count instead.
  if (t > 0.0001 && t < 0.9999) {
    if (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) {
      PathSegment rec;
      if (ReadObjectPoint(obj, n, &rec) != 0) return kSnapMissed;
      rec.end = FloatPoint3D{point->x, point->y, 0};
      // The new point ends segment n; the old end follows as segment n + 1.
      if (InsertObjectPoints(obj, n, 1, &rec) != 0) return kSnapMissed;
      *index = n + 1;
      RecomputeObjectBounds(obj);
      return 0;
    }
    if (type == GROBJ_ELLIPSE) {
      ArcSegment rec;
      if (ReadObjectPoint(obj, n, &rec) != 0) return kSnapMissed;
      // A click within 0.01 of an arc's end reports that end's index rather than cutting off a
      // sliver. This limit is independent of the snap tolerance.
      if (std::fabs(point->x - rec.start.x) <= 0.01f && std::fabs(point->y - rec.start.y) <= 0.01f) {
        *index = n;
        return 0;
      }
      if (std::fabs(point->x - rec.end.x) <= 0.01f && std::fabs(point->y - rec.end.y) <= 0.01f) {
        *index = n + 1;
        return 0;
      }
      // Here t is a fraction of the full turn, not of the arc. For the arc from 0 to 45 degrees, t
      // = 0.05 cuts at 18 and leaves 0 to 18 and 18 to 45.
      const float cut = static_cast<float>(t * 360);
      ArcSegment after = rec;
      rec.endAngle = cut;
      rec.end = FloatPoint3D{point->x, point->y, 0};
      after.startAngle = cut;
      after.start = rec.end;
      // SetObjectPoint signals success with a nonzero value, whereas ReadObjectPoint and
      // InsertObjectPoints return 0 for it.
      if (!SetObjectPoint(obj, n, &rec)) return kSnapMissed;
      if (InsertObjectPoints(obj, n + 1, 1, &after) != 0) return kSnapMissed;
      *index = n + 1;
      RecomputeObjectBounds(obj);
      return 0;
    }
    if (type == GROBJ_BEZIER) {
      BezierNode node;
      if (ReadObjectPoint(obj, n, &node) != 0) return kSnapMissed;
      FloatPoint3D p0{};
      int32_t kind = 0;
      // A node stores its control points and end only, so its start is the previous node's end, or
      // the object's start for the first node.
      if (n == 0) p0 = OBJ_Rec<GrBezierObject>(obj)->start;
      else if (!GetPathNodePoint(n - 1, &kind, obj, &p0)) return kSnapMissed;
      // de Casteljau at t.
      const FloatPoint3D a = Lerp(p0, node.c1, t), b = Lerp(node.c1, node.c2, t), c = Lerp(node.c2, node.end, t);
      // The two halves together trace the old curve. On one axis, 0, 0, 8, 8 at t = 0.5 gives a =
      // 0, b = 4, c = 8, ab = 2, bc = 6 and mid = 4, so the halves are 0, 0, 2, 4 and 4, 6, 8, 8.
      const FloatPoint3D ab = Lerp(a, b, t), bc = Lerp(b, c, t), mid = Lerp(ab, bc, t);
      BezierNode first = node, second = node;
      first.c1 = a;
      first.c2 = ab;
      first.end = mid;
      second.c1 = bc;
      second.c2 = c;
      if (!SetObjectPoint(obj, n, &first)) return kSnapMissed;
      if (InsertObjectPoints(obj, n + 1, 1, &second) != 0) return kSnapMissed;
      *index = n + 1;
      RecomputeObjectBounds(obj);
      return 0;
    }
    return kSnapMissed;
  }
  *index = t < 0.0001 && Round(option, 1) > 0.0001 ? count : n + static_cast<int32_t>(Round(t, 0));
  return 0;
}
