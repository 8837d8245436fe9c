// outlinepoly.cpp: object outlines as device polygons (see outlinepoly.h).
#include "engine/geometry/hittest/outlinepoly.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/outlines/filloutline.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// n segments give n + 1 points, the start and each segment's end.
void PathOutline(GrObjectHandle obj, std::vector<FloatPoint>* v) {
  const FloatPoint3D start = OBJ_PathStart(obj);
  int32_t n = OBJ_PointCount(obj);
  v->push_back({start.x, start.y});
  for (int32_t i = 0; i < n; ++i) {
    const FloatPoint3D e = OBJ_PathEnd(obj, i);
    v->push_back({e.x, e.y});
  }
}

void EllipseOutline(GrObjectHandle obj, std::vector<FloatPoint>* v) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  auto arcs = [obj](int32_t k) { return OBJ_ArcAnglesAt(obj, k); };
  int32_t n = OBJ_PointCount(obj);
  // k flattens the circle to the ellipse, as in the hit test.
  double k = std::sin(e->tilt * kDegToRad), c = std::cos(e->rotation * kDegToRad),
         s = std::sin(e->rotation * kDegToRad);
  auto at = [&](double deg) {
    double a = deg * kDegToRad, x = e->radius * std::cos(a), y = k * e->radius * std::sin(a);
    return FloatPoint{float(e->centre.x + x * c - y * s), float(e->centre.y + x * s + y * c)};
  };
  for (int32_t i = 0; i < n; ++i) {
    double a0 = arcs(i).startAngle, a1 = arcs(i).endAngle;
    // The end angle is added apart from the steps so that the arc stops exactly there: 0 to 12
    // gives points at 0, 5, 10 and 12. Arcs that follow each other repeat their common point.
    for (double a = a0; a < a1; a += 5) v->push_back(at(a));
    v->push_back(at(a1));
  }
}

void BezierOutline(GrObjectHandle obj, std::vector<FloatPoint>* v) {
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  int32_t n = OBJ_PointCount(obj);
  FloatPoint p0{r->start.x, r->start.y};
  v->push_back(p0);
  // Without nodes only the start remains, which HIT_OutlineWorldPoints then treats as no outline.
  for (int32_t i = 0; nodes && i < n; ++i) {
    FloatPoint c1{nodes[i].c1.x, nodes[i].c1.y}, c2{nodes[i].c2.x, nodes[i].c2.y},
        p3{nodes[i].end.x, nodes[i].end.y};
    BezierSamples b;
    b.count = kBezierMaxSamples;
    EvalBezierPoints(&b, &p0, &c1, &c2, &p3);
    // Starts at 1 because sample 0 is the end of the segment before: at 21 samples each, two
    // segments give 1 + 20 + 20 = 41 points.
    for (int j = 1; j < b.count; ++j) v->push_back({float(b.x[j]), float(b.y[j])});
    p0 = p3;
  }
}

}  // namespace

// Points are gathered in a vector first, since their number is known only at the end, then copied
// to a malloc block that the caller can release with std::free.
int HIT_OutlineWorldPoints(GrObjectHandle obj, FloatPoint** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  std::vector<FloatPoint> v;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
      PathOutline(obj, &v);
      break;
    case GROBJ_ELLIPSE:
      EllipseOutline(obj, &v);
      break;
    case GROBJ_BEZIER:
      BezierOutline(obj, &v);
      break;
    default:
      return 0;
  }
  // Too few points is not an error: the caller sees 0 with a null *out and must check the count.
  if (v.size() < 2) return 0;
  // Added even when the path already ends at its start, so a returned outline has at least 3
  // points.
  v.push_back(v.front());
  auto* p = static_cast<FloatPoint*>(std::malloc(sizeof(FloatPoint) * v.size()));
  if (!p) return kErrMemory;
  for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
  *out = p;
  *count = int32_t(v.size());
  return 0;
}

int HIT_OutlinePolygon(GrObjectHandle obj, PolygonHandle* out) {
  // The area the renderer fills is the one a press inside hits.
  int st = ObjectFillPolygon(obj, out);
  if (st != 0) return st;
  // A polygon too short to enclose anything is freed here, so after a 0 result callers need to
  // check only for null.
  if (*out && GEO_PolygonHeader(*out)->count < 2) {
    SL_DisposeHandle(*out);
    *out = nullptr;
  }
  return 0;
}
