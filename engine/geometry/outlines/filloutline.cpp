// filloutline.cpp: fill outlines of objects (filloutline.h).
#include "engine/geometry/outlines/filloutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/grellipse.h"
#include "engine/document/textdraw.h"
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

int ClosedFillPolygon(GrObjectHandle obj, PolygonHandle* out) {
  *out = nullptr;
  PolyBuffer buffer = Buffer();
  if (!buffer || !FlattenClosed(obj, buffer)) return kErrMemory;
  return PolyBufferToDevicePolygon(buffer, out);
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
  const int32_t n = PolyBufferHead(buffer) ? PolyBufferHead(buffer)->count : 0;
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(n, &poly, nullptr) != kNoErr) return kErrMemory;
  const PolyBufferPoint* p = PolyBufferPoints(buffer);
  Point* q = GEO_PolygonPoints(poly);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Point d = DevicePoint(p[i]);
    if (kept > 0 && SamePoint(q[kept - 1], d)) continue;
    q[kept++] = d;
  }
  GEO_PolygonHeader(poly)->count = kept;
  GEO_CalcPolygonBounds(poly, nullptr);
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

int PolylineFillPolygon(GrObjectHandle obj, PolygonHandle* out) { return ClosedFillPolygon(obj, out); }
int BezierFillPolygon(GrObjectHandle obj, PolygonHandle* out) { return ClosedFillPolygon(obj, out); }

int EllipseFillPolygon(GrObjectHandle obj, PolygonHandle* out) {
  *out = nullptr;
  PolyBuffer buffer = Buffer();
  if (!buffer) return kErrMemory;
  int st = kNoErr;
  FlattenEllipseRuns(obj, buffer, [&](bool ok) {
    if (!ok) return true;  // a run that cannot be flattened adds nothing
    if (PolyBufferHead(buffer)->count == 0) return true;
    if (!*out) {
      st = PolyBufferToDevicePolygon(buffer, out);
      return st == kNoErr;
    }
    *out = AppendPolyBufferToDevicePolygon(*out, buffer);
    return true;
  });
  if (st != kNoErr && *out) {
    SL_DisposeHandle(*out);
    *out = nullptr;
  }
  return st;
}

int ObjectFillPolygon(GrObjectHandle obj, PolygonHandle* out) {
  *out = nullptr;
  int st = kNoErr;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON: st = PolylineFillPolygon(obj, out); break;
    case GROBJ_ELLIPSE: st = EllipseFillPolygon(obj, out); break;
    case GROBJ_BEZIER: st = BezierFillPolygon(obj, out); break;
    default: return kNoErr;
  }
  if (st == kNoErr && *out && GEO_PolygonHeader(*out)->count == 0) {
    SL_DisposeHandle(*out);
    *out = nullptr;
  }
  return st;
}

bool PolylineFillPath(GrObjectHandle obj) {
  PolyBuffer buffer = Buffer();
  return buffer && FlattenClosed(obj, buffer) && BufferToPath(buffer);
}

bool BezierFillPath(GrObjectHandle obj) { return PolylineFillPath(obj); }

bool EllipseFillPath(GrObjectHandle obj) {
  PolyBuffer buffer = Buffer();
  if (!buffer) return false;
  return FlattenEllipseRuns(obj, buffer, [&](bool ok) {
    if (ok && BufferToPath(buffer)) return true;
    DrawingPolygonPath()->count = 0;
    return false;
  });
}
