// cgmlines.cpp: POLYLINE, DISJOINT POLYLINE, POLYMARKER, POLYGON and
// RECTANGLE into objects.
//
// Degenerate primitives (all points within 0.0001 of each other) become a
// round dot of the pen's width, as a plotter pen would leave. A primitive
// without a pen (key -256) draws nothing at all: the first pen of the table
// must not stand in for it and put a dot where the writer drew none.
#include <cmath>
#include <span>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/records/viewentry.h"

namespace {

constexpr SegmentStyle kInvisible = {-256, 1, -256};

FloatPoint3D P3(FloatPoint p) { return {p.x, p.y, 0}; }

bool AllCgmPointsCoincide(std::span<const FloatPoint> pts) {
  for (const FloatPoint& p : pts)
    if (std::fabs(p.x - pts[0].x) >= 0.0001f || std::fabs(p.y - pts[0].y) >= 0.0001f) return false;
  return true;
}

// A polyline through the points (segments = points - 1, or points with
// `close`), each segment styled by `styleOf(k)`; null when it finds no
// memory (segments of more than one style keep a style each).
template <typename StyleOf>
GrObjectHandle MakePolyline(std::span<const FloatPoint> pts, bool close, StyleOf styleOf, int16_t cap,
                            int16_t join) {
  int32_t segments = static_cast<int32_t>(pts.size()) - 1 + (close ? 1 : 0);
  if (segments < 1) return nullptr;
  GrObjectHandle obj = NewObject(segments, GROBJ_POLYLINE);
  if (!obj) return nullptr;
  GrDrawHeader* d = OBJ_Draw(obj);
  d->lineEnds[kLineCap] = static_cast<uint8_t>(cap);
  d->lineEnds[kLineJoin] = static_cast<uint8_t>(join);
  // A start the compact points cannot hold needs memory for float points.
  if (OBJ_SetPathStart(obj, P3(pts[0])) != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return nullptr;
  }
  for (int32_t k = 0; k < segments; k++) {
    FloatPoint end = k + 1 < static_cast<int32_t>(pts.size()) ? pts[k + 1] : pts[0];
    if (OBJ_SetPathSegment(obj, k, PathSegment{0, styleOf(k), P3(end)}) != kNoErr) {
      DeleteObject(&obj, nullptr, false);
      return nullptr;
    }
  }
  RecomputeObjectBounds(obj);
  return obj;
}

// A full circle at p, for dots and round markers.
GrObjectHandle MakeCircle(CgmReaderRecord* rec, FloatPoint p, double radius) {
  ViewEntry view{};
  if (rec->window) CgmGetCurrentView(rec, &view);
  FloatPoint3D c = P3(p);
  return NewEllipseObject(&view, &c, 1, -256, radius, 90, 0, 0, 360);
}

// A dot of the pen's width, filled with its colour.
int AddCgmDotObject(CgmReaderRecord* rec, int32_t penKey, FloatPoint p) {
  if (penKey == -256) return kNoErr;
  DocTables t;
  PenEntry pen;
  if (!rec->window || !CgmGetTables(rec, &t) || !GetPenEntry(&t, penKey, &pen)) return kNoErr;
  if (!(pen.width > 0.01f)) return kNoErr;
  GrObjectHandle dot = MakeCircle(rec, p, pen.width / 2.0);
  if (!dot) return kErrMemory;
  FillSpec fill;
  InitFillSpec(&fill);
  SetFillSpecSolid(&fill, &pen.color);
  SetObjectFillSpec(dot, &fill);
  CgmNoteSolidFill(rec, pen.color);
  ApplyCgmPen(dot, rec, -256, 1);
  return InsertCgmObject(dot, rec);
}

int PointsOf(CgmReaderRecord* rec, std::span<const FloatPoint>* pts) {
  return CgmParamPoints(rec->params, 1, pts);
}

int ReadCgmPolyline(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;  // a scan without a document makes no objects
  std::span<const FloatPoint> pts;
  int s = PointsOf(rec, &pts);
  if (s != kNoErr) return s;
  if (pts.empty()) return kNoErr;
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  if (AllCgmPointsCoincide(pts)) return AddCgmDotObject(rec, style.pen, pts[0]);
  GrObjectHandle obj = MakePolyline(pts, false, [&](int32_t) { return style; },
                                    CgmStrokeCap(rec, style.lineStyle, false), rec->attrs.lineJoin);
  if (!obj) return kErrMemory;
  return InsertOpenCgmPrimitive(rec, obj, &pts[0]);
}

// Inside a figure, compound line or protection region: one path whose even
// segments are moves.
int ReadCgmDisjointPolylineInFigure(CgmReaderRecord* rec, std::span<const FloatPoint> pts) {
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  GrObjectHandle obj = MakePolyline(
      pts, false, [&](int32_t k) { return k % 2 == 0 ? style : kInvisible; },
      CgmStrokeCap(rec, style.lineStyle, false), rec->attrs.lineJoin);
  if (!obj) return kErrMemory;
  return InsertOpenCgmPrimitive(rec, obj, &pts[0]);
}

int ReadCgmDisjointPolyline(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;  // a scan without a document makes no objects
  std::span<const FloatPoint> pts;
  int s = PointsOf(rec, &pts);
  if (s != kNoErr) return s;
  if (pts.size() < 2) return kNoErr;
  if (IsInCgmFigure(rec)) return ReadCgmDisjointPolylineInFigure(rec, pts);
  SegmentStyle style = GetOpenCgmPrimitiveStyle(rec);
  GrObjectHandle group = NewGroupObject();
  if (!group) return kErrMemory;
  for (size_t k = 0; k + 1 < pts.size(); k += 2) {
    GrObjectHandle line = MakePolyline(pts.subspan(k, 2), false, [&](int32_t) { return style; },
                                       CgmStrokeCap(rec, style.lineStyle, false), rec->attrs.lineJoin);
    if (!line) {
      DeleteObjectList(&group, false, false, false);
      return kErrMemory;
    }
    AddChildren(group, line, false);
  }
  AddCgmShadows(rec, group);
  return InsertCgmObject(group, rec);
}

int ReadCgmPolymarker(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;  // a scan without a document makes no objects
  std::span<const FloatPoint> pts;
  int s = PointsOf(rec, &pts);
  if (s != kNoErr) return s;
  ColorSpec colour;
  double size = 0;
  int32_t type = 0;
  int32_t pen = GetCgmMarkerStyle(rec, &colour, &size, &type);
  double r = size / 2;
  if (r < 0.0001) r = 0.1;
  // A dot is a disc of half the marker size: the size other readers give
  // it (a few pixels for a marker of a hundredth of the picture), where the
  // other markers fill the whole size with their strokes.
  if (type == 1) r /= 2;
  const SegmentStyle stroke = {pen, 1, -256};
  const double c30 = 0.8660254037844386;
  for (const FloatPoint& p : pts) {
    GrObjectHandle marker = nullptr;
    if (type == 1 || type == 4) {
      marker = MakeCircle(rec, p, r);
      if (!marker) return kErrMemory;
      if (type == 1) {
        FillSpec fill;
        InitFillSpec(&fill);
        SetFillSpecSolid(&fill, &colour);
        SetObjectFillSpec(marker, &fill);
        CgmNoteSolidFill(rec, colour);
        ApplyCgmPen(marker, rec, -256, 1);
      } else {
        ApplyCgmPen(marker, rec, pen, 1);
      }
    } else {
      double lines[3][4];
      int n = 0;
      float x = p.x, y = p.y;
      if (type == 2) {
        double l[2][4] = {{x - r, y, x + r, y}, {x, y - r, x, y + r}};
        std::copy(&l[0][0], &l[0][0] + 8, &lines[0][0]);
        n = 2;
      } else if (type == 5) {
        double l[2][4] = {{x - r, y - r, x + r, y + r}, {x - r, y + r, x + r, y - r}};
        std::copy(&l[0][0], &l[0][0] + 8, &lines[0][0]);
        n = 2;
      } else {
        double l[3][4] = {{x, y - r, x, y + r},
                          {x - c30 * r, y - 0.5 * r, x + c30 * r, y + 0.5 * r},
                          {x - c30 * r, y + 0.5 * r, x + c30 * r, y - 0.5 * r}};
        std::copy(&l[0][0], &l[0][0] + 12, &lines[0][0]);
        n = 3;
      }
      marker = NewGroupObject();
      if (!marker) return kErrMemory;
      for (int k = 0; k < n; k++) {
        FloatPoint3D a = {static_cast<float>(lines[k][0]), static_cast<float>(lines[k][1]), 0};
        FloatPoint3D b = {static_cast<float>(lines[k][2]), static_cast<float>(lines[k][3]), 0};
        GrObjectHandle line = NewLineObject(&a, &b, &stroke);
        if (!line) {
          DeleteObjectList(&marker, false, false, false);
          return kErrMemory;
        }
        AddChildren(marker, line, false);
      }
    }
    s = InsertCgmObject(marker, rec);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int ReadCgmPolygon(CgmReaderRecord* rec, int, int) {
  if (!rec->window) return kNoErr;  // a scan without a document makes no objects
  std::span<const FloatPoint> pts;
  int s = PointsOf(rec, &pts);
  if (s != kNoErr) return s;
  if (pts.empty()) return kNoErr;
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  if (AllCgmPointsCoincide(pts)) return AddCgmDotObject(rec, style.pen, pts[0]);
  // The writer's own fill of a width joint of the arcs just drawn.
  if (IsCgmArcJointPolygon(rec, pts)) return kNoErr;
  const FloatPoint& first = pts.front();
  const FloatPoint& last = pts.back();
  bool repeats = std::fabs(last.x - first.x) < 0.0001f && std::fabs(last.y - first.y) < 0.0001f;
  SegmentStyle edge = {style.pen, style.lineStyle, -256};
  GrObjectHandle obj = MakePolyline(pts, !repeats, [&](int32_t) { return edge; },
                                    CgmStrokeCap(rec, style.lineStyle, true), rec->attrs.edgeJoin);
  if (!obj) return kErrMemory;
  return CompleteCgmClosedObject(style, rec, obj, false);
}

int ReadCgmRectangle(CgmReaderRecord* rec, int, int) {
  FloatPoint a, b;
  int s = CgmParamPoint(rec->params, 0, &a);
  if (s == kNoErr) s = CgmParamPoint(rec->params, 1, &b);
  if (s != kNoErr) return s;
  if (const ApsEntry* top = TopApsEntry(rec); top && top->kind == kApsViewContext) {
    // In a view context the rectangle is the view's area, not a drawing.
    ApsAttribute at;
    at.name = u"viewcontext";
    s = SdrAddReals(&at.value, kSdrVDC, {a.x, a.y, b.x, b.y, 0.0f});
    if (s != kNoErr) return s;
    AddApsAttribute(rec, std::move(at));
    return kNoErr;
  }
  if (!rec->window) return kNoErr;  // a scan without a document makes no objects
  FloatPoint3D corners[4] = {{a.x, a.y, 0}, {b.x, a.y, 0}, {b.x, b.y, 0}, {a.x, b.y, 0}};
  CgmClosedStyle style;
  GetCgmClosedStyle(rec, &style);
  SegmentStyle one;
  const bool oneStep = CgmOneStepPenStyle(rec, style.pen, style.lineStyle, &one);
  GrObjectHandle obj = oneStep ? NewRectangleObjectInStyle(corners, one) : NewRectangleObject(corners, 1, -256);
  if (!obj) return kErrMemory;
  if (oneStep) OBJ_PackPath(obj);
  return CompleteCgmClosedObject(style, rec, obj, true);
}

}  // namespace

void CgmInstallPrimitiveHandlers() {
  CgmRegister(4, 1, ReadCgmPolyline);
  CgmRegister(4, 2, ReadCgmDisjointPolyline);
  CgmRegister(4, 3, ReadCgmPolymarker);
  CgmRegister(4, 7, ReadCgmPolygon);
  CgmRegister(4, 11, ReadCgmRectangle);
}
