// filloutline.cpp: fill outlines of objects (filloutline.h).
#include "engine/geometry/outlines/filloutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/model/grellipse.h"
#include "engine/document/texts/textdraw.h"
#include "engine/geometry/curves/beziersamples.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

bool IsPathType(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_LINE; }
bool IsEllipseType(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }

// A Bezier path's nodes that are drawn: an open end at the end is not.
int32_t DrawnNodes(GrObjectHandle obj) {
  int32_t n = OBJ_PointCount(obj);
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  if (n > 0 && nodes[n - 1].kind == kBezierOpenEnd) --n;
  return n;
}

FloatPoint3D ArcStart(GrObjectHandle obj, int32_t i) {
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  return EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, OBJ_ArcAnglesAt(obj, i).startAngle);
}

// The object's outline flattened into the buffer, in the order the device
// and path forms take it; for ellipses the runs are handed to `run` one by
// one (each closed to the start of the next).
template <class Run>
bool FlattenEllipseRuns(GrObjectHandle obj, PolyBuffer buffer, Run run) {
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n;) {
    const int32_t count = std::max<int32_t>(1, CountJoinableEllipseSegments(obj, i, false));
    ResetPolyBuffer(buffer, 0, nullptr, 0, 0, 0);
    const FloatPoint3D next = ArcStart(obj, i + count < n ? i + count : 0);
    const bool ok = FlattenEllipseArcs(obj, i, count, buffer) && AddPolyBufferPoint(next.x, next.y, buffer);
    if (!run(ok)) return false;
    i += count;
  }
  return true;
}

// Through the renderer's drawing transform, when it is on, to the device.
Point DevicePoint(const PolyBufferPoint& p) {
  FloatPoint w{p.x, p.y};
  ApplyDrawTransformToPoint(&w);
  return Point{MAP_XToDevice(w.x), MAP_YToDevice(w.y)};
}

bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// The buffer appended to the drawing path.
bool BufferToPath(PolyBuffer buffer) {
  PolygonPath* path = DrawingPolygonPath();
  if (!path) return false;
  const PolyBufferPoint* p = PolyBufferPoints(buffer);
  const int32_t n = PolyBufferHead(buffer)->count;
  for (int32_t i = 0; i < n; ++i)
    if (!path->addVertex(&path->vertices, &path->count, p[i].x, p[i].y, kPathGrowNormal)) return false;
  return true;
}

// The outline of a path or Bezier path into the (reset) buffer.
bool FlattenClosed(GrObjectHandle obj, PolyBuffer buffer) {
  ResetPolyBuffer(buffer, 0, nullptr, 0, 0, 0);
  if (OBJ_Type(obj) == GROBJ_BEZIER) {
    const auto* b = OBJ_Rec<GrBezierObject>(obj);
    const FloatPoint3D start = b->start;
    return FlattenBezierNodes(obj, DrawnNodes(obj), buffer) && AddPolyBufferPoint(start.x, start.y, buffer);
  }
  const FloatPoint3D start = OBJ_PathStart(obj);
  return FlattenObjectSegments(obj, buffer) && AddPolyBufferPoint(start.x, start.y, buffer);
}

// The shared buffer of the flatteners, made once.
PolyBuffer Buffer() {
  if (!DrawingPolyBuffer()) InitDrawingPathBuffers();
  return DrawingPolyBuffer();
}

// The buffer's points in device pixels appended to *out; equal neighbours
// are kept once when `once` (a new outline), every one otherwise (a later
// run appended to it).
void AppendDevicePoints(PolyBuffer buffer, bool once, std::vector<Point>* out) {
  const PolyBufferPoint* p = PolyBufferPoints(buffer);
  const int32_t n = PolyBufferHead(buffer) ? PolyBufferHead(buffer)->count : 0;
  out->reserve(out->size() + size_t(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    const Point d = DevicePoint(p[i]);
    if (once && !out->empty() && SamePoint(out->back(), d)) continue;
    out->push_back(d);
  }
}

// A new polygon of the points (none for no points).
int PointsToPolygon(const std::vector<Point>& points, PolygonHandle* out) {
  *out = nullptr;
  if (points.empty()) return kNoErr;
  return GEO_NewPolygon(int32_t(points.size()), out, points.data()) == kNoErr ? kNoErr : kErrMemory;
}

int FillPolygonOfType(GrObjectHandle obj, PolygonHandle* out) {
  *out = nullptr;
  std::vector<Point> points;
  if (!ObjectFillDevicePoints(obj, &points)) return kErrMemory;
  return PointsToPolygon(points, out);
}

}  // namespace

bool FlattenObjectSegments(GrObjectHandle obj, PolyBuffer buffer) {
  if (!IsPathType(OBJ_Type(obj))) return false;
  const FloatPoint3D rStart = OBJ_PathStart(obj);
  if (!AddPolyBufferPoint(rStart.x, rStart.y, buffer)) return false;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    if (!AddPolyBufferPoint(e.x, e.y, buffer)) return false;
  }
  return true;
}

bool FlattenEllipseArcs(GrObjectHandle obj, int32_t first, int32_t count, PolyBuffer buffer) {
  if (!IsEllipseType(OBJ_Type(obj)) || first < 0 || count < 0 || first + count > OBJ_PointCount(obj)) return false;
  const GrEllipseObject e = *OBJ_Rec<GrEllipseObject>(obj);
  for (int32_t i = first; i < first + count; ++i) {
    const ArcAngles a = OBJ_ArcAnglesAt(obj, i);
    for (double t = a.startAngle;; t = std::floor(t / 5 + 1) * 5) {
      const double at = std::min<double>(t, a.endAngle);
      const FloatPoint3D p = EllipsePointAt(&e.centre, e.rotation, e.tilt, e.radius, at);
      if (!AddPolyBufferPoint(p.x, p.y, buffer)) return false;
      if (at >= a.endAngle) break;
    }
  }
  return true;
}

bool FlattenBezierNodes(GrObjectHandle obj, int32_t count, PolyBuffer buffer) {
  if (OBJ_Type(obj) != GROBJ_BEZIER || count < 0 || count > OBJ_PointCount(obj)) return false;
  const auto* r = OBJ_Rec<GrBezierObject>(obj);
  FloatPoint p0{r->start.x, r->start.y};
  if (!AddPolyBufferPoint(p0.x, p0.y, buffer)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const BezierNode node = static_cast<const BezierNode*>(GetObjectPoints(obj))[i];
    const FloatPoint c1{node.c1.x, node.c1.y}, c2{node.c2.x, node.c2.y}, p3{node.end.x, node.end.y};
    // A straight node is its end alone, as the painters stroke it: sampled,
    // the rounding of the differences puts its points beside the line, and
    // an edge that an outline runs along twice (a move between parts of a
    // path and its way back) would no longer cancel out but fill a sliver.
    if (c1.x == p0.x && c1.y == p0.y && c2.x == p3.x && c2.y == p3.y) {
      if (!AddPolyBufferPoint(p3.x, p3.y, buffer)) return false;
      p0 = p3;
      continue;
    }
    BezierSamples b;
    b.count = kBezierMaxSamples;
    EvalBezierPoints(&b, &p0, &c1, &c2, &p3);
    for (int32_t j = 1; j < b.count; ++j)
      if (!AddPolyBufferPoint(static_cast<float>(b.x[j]), static_cast<float>(b.y[j]), buffer)) return false;
    p0 = p3;
  }
  return true;
}

int PolyBufferToDevicePolygon(PolyBuffer buffer, PolygonHandle* out) {
  *out = nullptr;
  std::vector<Point> points;
  AppendDevicePoints(buffer, true, &points);
  PolygonHandle poly = nullptr;
  // An empty buffer still gives a polygon (of no points).
  if (GEO_NewPolygon(int32_t(points.size()), &poly, points.data()) != kNoErr) return kErrMemory;
  if (points.empty()) GEO_CalcPolygonBounds(poly, nullptr);
  *out = poly;
  return kNoErr;
}

PolygonHandle AppendPolyBufferToDevicePolygon(PolygonHandle polygon, PolyBuffer buffer) {
  const int32_t have = GEO_PolygonHeader(polygon)->count;
  const int32_t n = PolyBufferHead(buffer)->count;
  std::vector<Point> points(static_cast<size_t>(have + n));
  const Point* old = GEO_PolygonPoints(polygon);
  std::copy(old, old + have, points.begin());
  const PolyBufferPoint* p = PolyBufferPoints(buffer);
  for (int32_t i = 0; i < n; ++i) points[static_cast<size_t>(have + i)] = DevicePoint(p[i]);
  if (GEO_SetPolygon(polygon, have + n, points.data()) != kNoErr) return polygon;
  return polygon;
}

int PolylineFillPolygon(GrObjectHandle obj, PolygonHandle* out) { return FillPolygonOfType(obj, out); }
int BezierFillPolygon(GrObjectHandle obj, PolygonHandle* out) { return FillPolygonOfType(obj, out); }
int EllipseFillPolygon(GrObjectHandle obj, PolygonHandle* out) { return FillPolygonOfType(obj, out); }

bool ObjectFillDevicePoints(GrObjectHandle obj, std::vector<Point>* out) {
  out->clear();
  const int type = OBJ_Type(obj);
  if (!IsPathType(type) && type != GROBJ_BEZIER && type != GROBJ_ELLIPSE) return true;
  PolyBuffer buffer = Buffer();
  if (!buffer) return false;
  if (type != GROBJ_ELLIPSE) {
    if (!FlattenClosed(obj, buffer)) return false;
    AppendDevicePoints(buffer, true, out);
    return true;
  }
  // The first run that gave points makes the outline; later runs are
  // appended to it whole. A run that cannot be flattened adds nothing.
  FlattenEllipseRuns(obj, buffer, [&](bool ok) {
    if (ok) AppendDevicePoints(buffer, out->empty(), out);
    return true;
  });
  return true;
}

int ObjectFillPolygon(GrObjectHandle obj, PolygonHandle* out) {
  *out = nullptr;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON: return PolylineFillPolygon(obj, out);
    case GROBJ_ELLIPSE: return EllipseFillPolygon(obj, out);
    case GROBJ_BEZIER: return BezierFillPolygon(obj, out);
    default: return kNoErr;
  }
}

bool PolylineFillPath(GrObjectHandle obj) {
  PolyBuffer buffer = Buffer();
  return buffer && FlattenClosed(obj, buffer) && BufferToPath(buffer);
}

bool BezierFillPath(GrObjectHandle obj) { return PolylineFillPath(obj); }

bool ObjectFillPath(GrObjectHandle obj) {
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON: return PolylineFillPath(obj);
    case GROBJ_ELLIPSE: return EllipseFillPath(obj);
    case GROBJ_BEZIER: return BezierFillPath(obj);
    default: return true;
  }
}

bool EllipseFillPath(GrObjectHandle obj) {
  PolyBuffer buffer = Buffer();
  if (!buffer) return false;
  return FlattenEllipseRuns(obj, buffer, [&](bool ok) {
    if (ok && BufferToPath(buffer)) return true;
    DrawingPolygonPath()->count = 0;
    return false;
  });
}
