// viewprojection.cpp: projection of drawing-plane objects into a view.
#include "engine/geometry/views/viewprojection.h"

#include <cmath>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/matrix.h"

namespace {

bool IsEllipseFamily(int type) {
  return type == GROBJ_ELLIPSE || type == GROBJ_THREAD || type == GROBJ_HALFTHREAD;
}

FloatPoint3D Project(const FloatPoint3D& p) {
  FloatPoint q;
  MTX_ProjectPoint2(&p, &q);
  return {q.x, q.y, 0};
}

bool SameStyle(const SegmentStyle& a, const SegmentStyle& b) {
  return a.pen == b.pen && a.lineStyle == b.lineStyle && a.shadow == b.shadow;
}

// The linear part of the current Matrix4 applied to a 2-D vector.
FloatPoint Linear(const Matrix4& m, double x, double y) {
  return {float(x * m.m[0] + y * m.m[4]), float(x * m.m[1] + y * m.m[5])};
}

// A 2-D matrix (rows x, y) carried through the projection's linear part.
bool ProjectMatrix3(Matrix3* m) {
  Matrix4 p;
  MTX_GetCurrent4(&p);
  FloatPoint x = Linear(p, m->m[0], m->m[1]), y = Linear(p, m->m[3], m->m[4]);
  Matrix3 r;
  if (!ReduceToMatrix3(&x, &y, &r)) return false;
  r.m[6] = m->m[6];
  r.m[7] = m->m[7];
  *m = r;
  return true;
}

void ProjectFill(GrObjectHandle obj) {
  if (OBJ_Fill(obj)->kind < kFillHatching || !OBJ_Fill(obj)->definition) return;
  // A fill with a definition has its block: writing to it needs no memory.
  FillSpec* fill = OBJ_FillForWrite(obj);
  FloatPoint3D reference{}, second{};
  if (GetFillSpecPoints(fill, &second, &reference)) {
    FloatPoint3D r = Project(reference), s = Project(second);
    SetFillSpecPoints(&r, fill, &s);
  }
  Matrix3 m;
  if (GetFillSpecMatrix(fill, &m) && ProjectMatrix3(&m)) SetFillSpecMatrix(fill, &m);
}

// The ellipse whose projection is edge-on becomes the line over its extent.
int EllipseToLine(GrObjectHandle* lines, GrObjectHandle obj, const FloatPoint3D& centre,
                  const std::vector<FloatPoint3D>& ends, double direction, SegmentStyle style) {
  double c = std::cos(-direction), s = std::sin(-direction);
  double lo = 1e300, hi = -1e300;
  for (const FloatPoint3D& p : ends) {
    double x = (p.x - centre.x) * c - (p.y - centre.y) * s;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  double cb = std::cos(direction), sb = std::sin(direction);
  FloatPoint3D a{float(centre.x + lo * cb), float(centre.y + lo * sb), 0};
  FloatPoint3D b{float(centre.x + hi * cb), float(centre.y + hi * sb), 0};
  GrObjectHandle line = NewLineObject(&a, &b, &style);
  if (!line) return kErrMemory;
  PushObject(lines, line);
  DeleteObject(&obj, nullptr, true);
  return 0;
}

int ProjectEllipse(GrObjectHandle* lines, GrObjectHandle obj, const ViewEntry* view) {
  GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  int32_t n = OBJ_PointCount(obj);
  if (n < 1) return 0;
  std::vector<ArcSegment> arc(static_cast<size_t>(n));
  OBJ_CopyArcs(obj, 0, n, arc.data());
  FloatPoint3D centre = Project(e->centre);
  std::vector<FloatPoint3D> ends;
  for (int32_t i = 0; i < n; ++i) {
    ends.push_back(Project(arc[i].start));
    ends.push_back(Project(arc[i].end));
  }
  // The projected arcs in 5-degree steps (for the extent of an edge-on one):
  // start and quarter point are conjugate radii, so the point at t of a run
  // is the centre plus cos t times the one plus sin t times the other.
  std::vector<FloatPoint3D> along;
  for (int32_t i = 0; i < n; ++i) {
    const FloatPoint3D &s0 = ends[2 * i], &q0 = ends[2 * i + 1];
    double sweep = arc[i].startAngle;
    for (double t = 0;; t += 5) {
      double u = std::min(t, sweep) * kDegToRad;
      along.push_back({float(centre.x + (s0.x - centre.x) * std::cos(u) + (q0.x - centre.x) * std::sin(u)),
                       float(centre.y + (s0.y - centre.y) * std::cos(u) + (q0.y - centre.y) * std::sin(u)), 0});
      if (t >= sweep) break;
    }
  }
  // Conjugate radii of the first segment decide whether the projection is
  // an ellipse at all.
  double ax = ends[0].x - centre.x, ay = ends[0].y - centre.y;
  double bx = ends[1].x - centre.x, by = ends[1].y - centre.y;
  FloatPoint va{float(ax), float(ay)}, vb{float(bx), float(by)};
  double between = GEO_AngleBetween2(&va, &vb);
  SegmentStyle first = arc[0].style;
  if (between < 0.0001 || between > M_PI - 0.0001) {
    double direction = std::hypot(ax, ay) >= std::hypot(bx, by) ? std::atan2(ay, ax)
                                                                 : std::atan2(by, bx);
    return EllipseToLine(lines, obj, centre, along, direction, first);
  }
  // Principal axes from the conjugate radii: the parameter t0 of the major
  // axis, the major and minor axis vectors.
  double t0 = 0.5 * std::atan2(2 * (ax * bx + ay * by), (ax * ax + ay * ay) - (bx * bx + by * by));
  double mx = ax * std::cos(t0) + bx * std::sin(t0), my = ay * std::cos(t0) + by * std::sin(t0);
  double nx = -ax * std::sin(t0) + bx * std::cos(t0), ny = -ay * std::sin(t0) + by * std::cos(t0);
  double r1 = std::hypot(mx, my), r2 = std::hypot(nx, ny);
  if (r2 > r1) {  // t0 found the minor axis: move a quarter turn on
    t0 += M_PI / 2;
    std::swap(r1, r2);
    double tx = mx, ty = my;
    mx = nx;
    my = ny;
    nx = -tx;
    ny = -ty;
  }
  double rotation = std::atan2(my, mx);
  // The minor axis on the left of the major axis runs counter-clockwise.
  bool forward = (mx * ny - my * nx) >= 0;
  double radius = GEO_RoundTo(4, r1);
  double tilt = std::asin(std::min(1.0, GEO_RoundTo(4, r2) / radius)) * kRadToDeg;
  e->centre = centre;
  e->radius = float(radius);
  e->tilt = float(tilt);
  e->rotation = float(GEO_NormalizeDegreesHalfOpen(rotation * kRadToDeg));
  // Each run's start in the new parameter: the angle of its projected
  // start point on the principal ellipse; a mirrored projection runs the
  // arc backward from there.
  auto parameter = [&](const FloatPoint3D& p) {
    double ux = p.x - centre.x, uy = p.y - centre.y;
    double c = std::cos(-rotation), sn = std::sin(-rotation);
    double lx = ux * c - uy * sn, ly = ux * sn + uy * c;
    return std::atan2(ly / r2, lx / r1) * kRadToDeg;
  };
  std::vector<ArcSegment> kept;
  for (int32_t i = 0; i < n; ++i) {
    double sweep = arc[i].startAngle;  // PrepareObjectForProjection put it there
    double at = parameter(ends[2 * i]);
    double start = forward ? at : at - sweep;
    if (sweep < 0.1) continue;
    ArcSegment seg = arc[i];
    if (std::fabs(sweep - 360) < 0.0001) {
      seg.startAngle = 0;
      seg.endAngle = 360;
    } else {
      double s0 = GEO_NormalizeDegreesHalfOpen(GEO_RoundTo(3, start));
      seg.startAngle = float(s0);
      seg.endAngle = float(GEO_RoundTo(3, s0 + sweep));
    }
    kept.push_back(seg);
  }
  if (kept.empty()) {
    double direction = rotation;
    return EllipseToLine(lines, obj, centre, along, direction, first);
  }
  // Arcs that run past 360 are cut there so every segment has start < end
  // within 0..360.
  std::vector<ArcSegment> cut;
  for (ArcSegment s : kept) {
    if (s.endAngle > 360) {
      ArcSegment tail = s;
      tail.startAngle = 0;
      tail.endAngle = s.endAngle - 360;
      s.endAngle = 360;
      cut.push_back(s);
      if (tail.endAngle - tail.startAngle >= 0.1f) cut.push_back(tail);
    } else {
      cut.push_back(s);
    }
  }
  int32_t have = OBJ_PointCount(obj);
  int32_t want = int32_t(cut.size());
  int status = 0;
  if (want > have) {
    status = InsertObjectPoints(obj, have, want - have, nullptr);
  } else if (want < have) {
    GrObjectHandle var = obj;
    status = DeleteObjectPoints(&var, want, have - want);
  }
  if (status != 0) return status;
  for (int32_t i = 0; i < want; ++i) {
    if ((status = OBJ_SetArc(obj, i, cut[size_t(i)])) != 0) return status;
  }
  SortEllipseSegments(obj);
  if (view && SplitEllipseAtProjectionAngles(view, obj) != 0) {
    double direction = rotation;
    return EllipseToLine(lines, obj, centre, along, direction, first);
  }
  RecomputeEllipseGeometry(obj);
  RecomputeObjectBounds(obj);
  return 0;
}

}  // namespace

bool ReduceToMatrix3(const FloatPoint* x, const FloatPoint* y, Matrix3* out) {
  Matrix3 saved;
  MTX_GetCurrent3(&saved);
  MTX_ResetCurrent3();
  MTX_Rotate(-std::atan2(double(x->y), double(x->x)));
  FloatPoint rx, ry;
  MTX_TransformPoint(&rx, x);
  MTX_TransformPoint(&ry, y);
  if (ry.x != 0 && ry.y != 0) {
    MTX_Shear(-double(ry.x) / ry.y, 0);
    MTX_TransformPoint(&rx, x);
    MTX_TransformPoint(&ry, y);
  }
  bool ok = std::fabs(rx.x) >= 1e-7 && std::fabs(ry.y) >= 1e-7;
  Matrix3 n;
  if (ok) {
    MTX_Scale(1 / double(rx.x), 1 / double(ry.y));
    MTX_GetCurrent3(&n);
    ok = MTX_InvertLinear3(out, &n);
  }
  if (!ok) *out = kIdentityMatrix3;
  MTX_SetCurrent3(&saved);
  return ok;
}

int PrepareObjectForProjection(GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  const FillSpec* held = OBJ_Fill(obj);
  if ((held->kind == kFillHatching || held->kind == kFillKeyed4) && held->definition) {
    FillSpec* fill = OBJ_FillForWrite(obj);  // exists: it has a definition
    Matrix3 m;
    Matrix4 wide;
    if (GetFillSpecMatrix(fill, &m)) {
      MTX_From3To4(&wide, &m);
      SetFillSpecTransform(fill, &wide);
    }
  }
  if (type == GROBJ_TEXT) {
    GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
    const Matrix3 m = OBJ_TextMatrix3(t);
    Matrix4 wide;
    MTX_From3To4(&wide, &m);
    return OBJ_SetTextMatrix16(obj, wide.m);
  }
  if (!IsEllipseFamily(type)) return 0;
  GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  int32_t n = OBJ_PointCount(obj);
  std::vector<ArcSegment> arc(static_cast<size_t>(n));
  OBJ_CopyArcs(obj, 0, n, arc.data());
  std::vector<ArcSegment> runs;
  for (int32_t i = 0; i < n; ++i) {
    if (!runs.empty() && SameStyle(runs.back().style, arc[i].style) &&
        std::fabs(runs.back().endAngle - arc[i].startAngle) < 0.01f) {
      runs.back().endAngle = arc[i].endAngle;
    } else {
      runs.push_back(arc[i]);
    }
  }
  for (ArcSegment& r : runs) {
    double a = r.startAngle, sweep = GEO_RoundTo(3, double(r.endAngle) - r.startAngle);
    r.start = EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a);
    r.end = EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a + 90);
    r.startAngle = float(sweep);
  }
  int32_t want = int32_t(runs.size());
  if (want < n) {
    GrObjectHandle var = obj;
    int status = DeleteObjectPoints(&var, want, n - want);
    if (status != 0) return status;
  }
  // Each run keeps its sweep in its start angle and, as its points, the
  // conjugate radii the projection carries to ProjectEllipse: placed points,
  // since they are not the arc's own. Setting an arc stores its points once
  // the ellipse's points are placed, so only an ellipse not placed yet has
  // its points placed apart, once.
  for (int32_t i = 0; i < want; ++i) {
    const ArcSegment& r = runs[size_t(i)];
    const bool placed = OBJ_ArcsPlaced(obj);
    if (int status = OBJ_SetArc(obj, i, r)) return status;
    if (!placed) {
      if (int status = OBJ_PlaceArcPoints(obj, i, r.start, r.end)) return status;
    }
  }
  return 0;
}

int ProjectObjectInView(GrObjectHandle* lines, GrObjectHandle obj, const ViewEntry* view) {
  int type = OBJ_Type(obj);
  if (!OBJ_IsLive(obj)) return 0;
  ProjectFill(obj);
  int32_t n = OBJ_PointCount(obj);
  if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
    // A projected point lies at z = 0, which needs no memory to set, but
    // its x and y may need float ends: made before any point moves.
    for (int32_t i = 0; i < n; ++i) {
      if (int st = OBJ_ReservePathEnd(obj, Project(OBJ_PathEnd(obj, i)))) return st;
    }
    if (int st = OBJ_ReservePathEnd(obj, Project(OBJ_PathStart(obj)))) return st;
    [[maybe_unused]] int st = OBJ_SetPathStart(obj, Project(OBJ_PathStart(obj)));
    QOR_ASSERT(st == kNoErr);
    for (int32_t i = 0; i < n; ++i) {
      st = OBJ_SetPathEnd(obj, i, Project(OBJ_PathEnd(obj, i)));
      QOR_ASSERT(st == kNoErr);
    }
    if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) {
      auto* centre = static_cast<FloatPoint3D*>(OBJ_PointTail(obj));
      if (centre) *centre = Project(*centre);
    }
    // Every depth is 0 now: the block that held them is given up.
    OBJ_PackPath(obj);
    RecomputeObjectBounds(obj);
    return 0;
  }
  if (type == GROBJ_BEZIER) {
    GrBezierObject* b = OBJ_Rec<GrBezierObject>(obj);
    b->start = Project(b->start);
    auto* node = static_cast<BezierNode*>(GetObjectPoints(obj));
    for (int32_t i = 0; i < n; ++i) {
      node[i].c1 = Project(node[i].c1);
      node[i].c2 = Project(node[i].c2);
      node[i].end = Project(node[i].end);
    }
    RecomputeObjectBounds(obj);
    return 0;
  }
  if (type == GROBJ_TEXT) {
    GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
    t->position = Project(t->position);
    // Prepared: the Matrix3 widened to a Matrix4 (rows m0 m1 0 m2 /
    // m3 m4 0 m5 / 0 0 1 0 / m6 m7 0 m8).
    double w[16];
    OBJ_GetTextMatrix16(t, w);
    Matrix3 m = {{w[0], w[1], w[3], w[4], w[5], w[7], w[12], w[13], w[15]}};
    if (ProjectMatrix3(&m)) return OBJ_SetTextMatrix3(obj, m);
    return 0;
  }
  if (IsEllipseFamily(type)) return ProjectEllipse(lines, obj, view);
  return 0;
}
