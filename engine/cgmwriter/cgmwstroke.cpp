// cgmwstroke.cpp: the visible lines: polylines, rectangles, polygons,
// Beziers and ellipses run by run, their shadows, the pieces of strokes the
// walk cuts (dashes, arrowed runs, halos), line-end symbols and the patches
// that join arcs of different widths.
//
// A run is a stretch of segments with one pen and line style. A solid run
// is one element (POLYLINE, POLYBEZIER, or for ellipses a CIRCLE, ELLIPSE or
// arc); any other style goes to the walk, which cuts it and calls the piece
// slots. A run without a pen is left out unless the object is a hotspot (or
// hidden content is written): then it is written thin and black so that the
// hotspot's geometry stays in the file.
#include <algorithm>
#include <cmath>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/cgmwriter/cgmwslots.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/objinfo.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/render/export/exportstroke.h"
#include "engine/render/export/exportwalk.h"

namespace {

constexpr double kRad = M_PI / 180;
constexpr double kTiny = 0.0001;

CgmDriverContext* Ctx(OutputDriverRecord* d) { return CGM_Context(d); }

// True when the walk cuts the style into solid pieces (its dashes or line
// ends have no CGM line type here).
bool NeedsCutting(OutputDriverRecord* d, int32_t key) { return CGM_StyleNeedsSplitDashes(Ctx(d), key); }

// The line type of a run that is written whole, for the attribute setters,
// back to solid when the run is done.
struct RunLineType {
  CgmDriverContext* c;
  RunLineType(CgmDriverContext* ctx, int32_t key) : c(ctx) { c->runLineType = CGM_LineTypeOfStyle(c, key); }
  ~RunLineType() { c->runLineType = 1; }
};

// The pen a run is drawn with; false to leave the run out.
bool RunPen(OutputDriverRecord* d, GrObjectHandle obj, const SegmentStyle& style, ColorSpec* colour, double* width) {
  PenEntry pen{};
  if (style.pen != kNoKey && GetPenEntry(&d->tables, style.pen, &pen)) {
    *colour = pen.color;
    *width = pen.width;
    return true;
  }
  if (!Ctx(d)->settings.hiddenContent && !OBJ_Info(obj)) return false;
  // Black by value: a table key would depend on the document's table.
  *colour = ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1.0f};
  *width = 0.01;
  return true;
}


// ---- straight runs ----------------------------------------------------------------------

FloatPoint3D StraightStart(GrObjectHandle obj, int32_t i) {
  if (i == 0) return OBJ_PathStart(obj);
  return OBJ_PathEnd(obj, i - 1);
}

int StraightRuns(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n;) {
    const int32_t count = std::max<int32_t>(1, CountSameStyleSegments(obj, i, false));
    const SegmentStyle style = OBJ_SegStyle(obj, i);
    ColorSpec colour;
    double width;
    int s = kNoErr;
    if (style.pen != kNoKey && NeedsCutting(d, style.lineStyle)) {
      s = ExportDashedSegments(i, d, obj, count);
    } else if (RunPen(d, obj, style, &colour, &width)) {
      const RunLineType type(c, style.lineStyle);
      s = CGM_SetLineAttributes(c, colour, width);
      if (s == kNoErr) {
        std::vector<CgmWPoint> pts;
        const FloatPoint3D p0 = StraightStart(obj, i);
        pts.push_back(CGM_ToVdc(c, p0.x, p0.y));
        for (int32_t k = i; k < i + count; ++k) {
          const FloatPoint3D e = OBJ_PathEnd(obj, k);
          pts.push_back(CGM_ToVdc(c, e.x, e.y));
        }
        s = CGM_WritePolylineElement(c, pts);
      }
    }
    if (s != kNoErr) return s;
    i += count;
  }
  return kNoErr;
}

int WritePolyline(OutputDriverRecord* d, GrObjectHandle obj) { return StraightRuns(d, obj); }

// An area that exists only as a hotspot draws nothing.
int WriteRectangle(OutputDriverRecord* d, GrObjectHandle obj) {
  if (Handle info = OBJ_Info(obj);
      info &&
      (static_cast<const ObjectInfoHeader*>(SL_HandleData(info))->hotspotFlags & 0x10000000))
    return kNoErr;
  return StraightRuns(d, obj);
}

// ---- Beziers ----------------------------------------------------------------------------

bool BezierIsStraight(const FloatPoint3D& p0, const FloatPoint3D& c1, const FloatPoint3D& c2, const FloatPoint3D& p3) {
  auto same = [](const FloatPoint3D& a, const FloatPoint3D& b) {
    return std::fabs(a.x - b.x) < kTiny && std::fabs(a.y - b.y) < kTiny;
  };
  if (same(c1, p0) && same(c2, p3)) return true;
  if (same(p0, p3)) return false;
  const double dx = p3.x - p0.x, dy = p3.y - p0.y, len2 = dx * dx + dy * dy;
  for (const FloatPoint3D* q : {&c1, &c2}) {
    const double qx = q->x - p0.x, qy = q->y - p0.y;
    if (std::fabs(qx * dy - qy * dx) > kTiny) return false;
    const double t = (qx * dx + qy * dy) / len2;
    if (t < 0 || t > 1) return false;
  }
  return true;
}

// Adds one cubic to a point list: for version 3 its start and controls
// (POLYBEZIER), below it the start of a straight segment or nine points
// along a bent one (POLYLINE). The end point is added by the caller after
// the last segment.
void AddBezierSegment(CgmDriverContext* c, std::vector<CgmWPoint>* pts, const FloatPoint3D& p0,
                      const FloatPoint3D& c1, const FloatPoint3D& c2, const FloatPoint3D& p3) {
  if (c->version3) {
    for (const FloatPoint3D* q : {&p0, &c1, &c2}) pts->push_back(CGM_ToVdc(c, q->x, q->y));
    return;
  }
  if (BezierIsStraight(p0, c1, c2, p3)) {
    pts->push_back(CGM_ToVdc(c, p0.x, p0.y));
    return;
  }
  const FloatPoint a{p0.x, p0.y}, b{c1.x, c1.y}, e{c2.x, c2.y}, f{p3.x, p3.y};
  for (int k = 0; k < 9; ++k) {
    const FloatPoint q = BezierPointAt(&a, &b, &e, &f, k / 9.0);
    pts->push_back(CGM_ToVdc(c, q.x, q.y));
  }
}

int WriteCurveList(CgmDriverContext* c, const std::vector<CgmWPoint>& pts) {
  return c->version3 ? CGM_WritePolybezierElement(c, pts) : CGM_WritePolylineElement(c, pts);
}

int WriteBezier(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n;) {
    int32_t count = std::max<int32_t>(1, CountLikeBezierNodes(obj, i, false));
    const SegmentStyle style = OBJ_SegStyle(obj, i);
    ColorSpec colour;
    double width;
    int s = kNoErr;
    if (style.pen != kNoKey && NeedsCutting(d, style.lineStyle)) {
      s = ExportDashedSegments(i, d, obj, count);
    } else if (RunPen(d, obj, style, &colour, &width)) {
      const RunLineType type(c, style.lineStyle);
      s = CGM_SetLineAttributes(c, colour, width);
      std::vector<CgmWPoint> pts;
      FloatPoint3D p0{}, c1{}, c2{}, p3{};
      bool any = false;
      for (int32_t k = i; s == kNoErr && k < i + count; ++k) {
        if (!GetBezierSegment(&p3, &p0, &c2, &c1, obj, k)) break;  // an open end
        AddBezierSegment(c, &pts, p0, c1, c2, p3);
        any = true;
      }
      if (s == kNoErr && any) {
        pts.push_back(CGM_ToVdc(c, p3.x, p3.y));
        s = WriteCurveList(c, pts);
      }
    }
    if (s != kNoErr) return s;
    i += count;
  }
  return kNoErr;
}

// ---- ellipses -----------------------------------------------------------------------------

// The ellipse of an object into the context, for the arc writers.
void TakeEllipse(CgmDriverContext* c, GrObjectHandle obj) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  c->arcObject = obj;
  c->arcCentreX = e->centre.x;
  c->arcCentreY = e->centre.y;
  c->arcRadius1 = e->radius;
  c->arcRadius2 = e->radius * std::sin(e->tilt * kRad);
  c->arcRotation = e->rotation * kRad;
  c->arcIsCircle = std::fabs(e->tilt - 90) < 0.0001;
}

CgmWPoint ArcPoint(const CgmDriverContext* c, double degrees) {
  const double a = degrees * kRad, x = c->arcRadius1 * std::cos(a), y = c->arcRadius2 * std::sin(a);
  const double cr = std::cos(c->arcRotation), sr = std::sin(c->arcRotation);
  return CGM_ToVdc(c, c->arcCentreX + x * cr - y * sr, c->arcCentreY + x * sr + y * cr);
}
CgmWPoint Rotated(const CgmDriverContext* c, double x, double y) {
  const double cr = std::cos(c->arcRotation), sr = std::sin(c->arcRotation);
  return {(x * cr - y * sr) * c->scale, (x * sr + y * cr) * c->scale};
}

bool InsideExtent(const CgmDriverContext* c, double x, double y) {
  const FloatBounds& e = c->extent;
  return x >= e.minX && x <= e.maxX && y >= e.minY && y <= e.maxY;
}

int WriteCircularArc(CgmDriverContext* c, double a0, double a1) {
  const double r = c->arcRadius1;
  const double b0 = (a0 * kRad) + c->arcRotation, b1 = (a1 * kRad) + c->arcRotation;
  const double sx = c->arcCentreX + r * std::cos(b0), sy = c->arcCentreY + r * std::sin(b0);
  const double ex = c->arcCentreX + r * std::cos(b1), ey = c->arcCentreY + r * std::sin(b1);
  c->params.Clear();
  if (InsideExtent(c, c->arcCentreX, c->arcCentreY)) {
    c->params.points = {CGM_ToVdc(c, c->arcCentreX, c->arcCentreY),
                        {r * std::cos(b0) * c->scale, r * std::sin(b0) * c->scale},
                        {r * std::cos(b1) * c->scale, r * std::sin(b1) * c->scale}};
    c->params.reals = {r * c->scale};
    return CGM_EmitElement(4, 15, c);
  }
  // A centre outside the drawing's extent would stretch the extent: the
  // arc goes by three points on it, or as a chord when it is nearly flat.
  const double bm = (b0 + b1) / 2;
  const double mx = c->arcCentreX + r * std::cos(bm), my = c->arcCentreY + r * std::sin(bm);
  const double d1 = std::atan2(my - sy, mx - sx), d2 = std::atan2(ey - my, ex - mx);
  if (std::fabs(d1 - d2) >= 0.01 && InsideExtent(c, mx, my)) {
    c->params.points = {CGM_ToVdc(c, sx, sy), CGM_ToVdc(c, mx, my), CGM_ToVdc(c, ex, ey)};
    return CGM_EmitElement(4, 13, c);
  }
  return CGM_WritePolylineElement(c, {CGM_ToVdc(c, sx, sy), CGM_ToVdc(c, ex, ey)});
}

int WriteEllipticalArc(CgmDriverContext* c, double a0, double a1) {
  c->params.Clear();
  c->params.points = {CGM_ToVdc(c, c->arcCentreX, c->arcCentreY),
                      ArcPoint(c, 0), ArcPoint(c, 90),
                      Rotated(c, c->arcRadius1 * std::cos(a0 * kRad), c->arcRadius2 * std::sin(a0 * kRad)),
                      Rotated(c, c->arcRadius1 * std::cos(a1 * kRad), c->arcRadius2 * std::sin(a1 * kRad))};
  return CGM_EmitElement(4, 18, c);
}

// The step of the arc approximation by the arc's printed size.
double ArcStep(const CgmDriverContext* c) {
  const double s = c->metricFactor * c->scale * c->arcRadius1 * 2.8346457;
  return s > 250 ? 5 : s > 80 ? 10 : s > 30 ? 15 : s > 10 ? 30 : 45;
}

// An arc as points: the ends and every multiple of the step between them.
// A range longer than one element's share is simply more points: the
// point list writer splits it.
void ArcPoints(const CgmDriverContext* c, double a0, double a1, std::vector<CgmWPoint>* pts) {
  const double step = ArcStep(c);
  auto add = [&](double a) {
    const CgmWPoint p = ArcPoint(c, a);
    if (pts->empty() || std::fabs(pts->back().x - p.x) > kTiny || std::fabs(pts->back().y - p.y) > kTiny)
      pts->push_back(p);
  };
  add(a0);
  for (double a = (std::floor(a0 / step) + 1) * step; a < a1 - kTiny; a += step) add(a);
  add(a1);
}

// The arc as Bezier pieces of at most 90 degrees.
void ArcBeziers(const CgmDriverContext* c, double a0, double a1, std::vector<CgmWPoint>* pts) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(c->arcObject);
  for (double a = a0; a < a1 - kTiny;) {
    const double b = std::min(a1, a + 90);
    const BezierQuad q = EllipseArcToBezier(e->rotation, e->tilt, a, b, e->radius, &e->centre);
    const CgmWPoint start = CGM_ToVdc(c, q.p0.x, q.p0.y);
    if (pts->empty()) {
      pts->push_back(start);
    } else if (std::fabs(pts->back().x - start.x) > kTiny || std::fabs(pts->back().y - start.y) > kTiny) {
      // A straight piece where one piece does not end where the next begins.
      const CgmWPoint from = pts->back();
      pts->insert(pts->end(), {from, start, start});
    }
    for (const FloatPoint3D* p : {&q.c1, &q.c2, &q.p3}) pts->push_back(CGM_ToVdc(c, p->x, p->y));
    a = b;
  }
}

// The arc from the pending start to a1 with the line attributes already set.
int WriteArcRange(CgmDriverContext* c, double a0, double a1) {
  if (a1 < a0 + 0.01) return kNoErr;
  if (c->settings.ellipsesAsPolylines || c->arcRadius2 < kTiny) {
    std::vector<CgmWPoint> pts;
    if (c->version3 && c->arcRadius2 >= kTiny) {
      ArcBeziers(c, a0, a1, &pts);
      return CGM_WritePolybezierElement(c, pts);
    }
    ArcPoints(c, a0, a1, &pts);
    return CGM_WritePolylineElement(c, pts);
  }
  return c->arcIsCircle ? WriteCircularArc(c, a0, a1) : WriteEllipticalArc(c, a0, a1);
}

// One arc of the current ellipse from a0 to a1 (degrees) in a pen.
int StrokeArc(CgmDriverContext* c, const ColorSpec& colour, double width, double a0, double a1, int32_t flags) {
  const bool fullTurn = std::fabs(a1 - 360 - a0) < 0.0001;
  if (!fullTurn || c->settings.ellipsesAsPolylines || c->arcRadius2 < kTiny) {
    if (flags & kPartStarts) c->pendingArcStart = a0;
    if (!(flags & kPartEnds)) return kNoErr;
    if (int s = CGM_SetLineAttributes(c, colour, width)) return s;
    return WriteArcRange(c, c->pendingArcStart, a1);
  }
  // A whole ellipse is an area element with an empty interior.
  int s = CGM_SetEdgeAttributes(c, colour, width);
  if (s == kNoErr) s = CGM_SetInteriorStyle(c, 4);
  if (s == kNoErr) s = CGM_SetEdgeVisibility(c, 1);
  if (s != kNoErr) return s;
  c->params.Clear();
  if (c->arcIsCircle) {
    c->params.points = {CGM_ToVdc(c, c->arcCentreX, c->arcCentreY)};
    c->params.reals = {c->arcRadius1 * c->scale};
    return CGM_EmitElement(4, 12, c);
  }
  return CGM_WriteEllipseElement(c, CGM_ToVdc(c, c->arcCentreX, c->arcCentreY), ArcPoint(c, 0), ArcPoint(c, 90));
}

int WriteEllipse(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  if (OBJ_Rec<GrEllipseObject>(obj)->radius < 1e-7) return kNoErr;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n;) {
    const int32_t count = std::max<int32_t>(1, CountJoinableEllipseSegments(obj, i, false));
    const ArcSegment firstArc = OBJ_ArcAt(obj, i);
    const ArcSegment lastArc = OBJ_ArcAt(obj, i + count - 1);
    const ArcSegment* first = &firstArc;
    const ArcSegment* last = &lastArc;
    ColorSpec colour;
    double width;
    int s = kNoErr;
    if (first->style.pen != kNoKey && NeedsCutting(d, first->style.lineStyle)) {
      s = ExportDashedSegments(i, d, obj, count);
    } else if (RunPen(d, obj, first->style, &colour, &width)) {
      const RunLineType type(c, first->style.lineStyle);
      TakeEllipse(c, obj);
      s = StrokeArc(c, colour, width, first->startAngle, last->endAngle, kPartStarts | kPartEnds);
    }
    if (s != kNoErr) return s;
    i += count;
  }
  return ExportSegmentWidthJoins(obj, d);
}

// ---- shadows ----------------------------------------------------------------------------

int WriteShadows(OutputDriverRecord* d, GrObjectHandle obj) { return ExportShadowRuns(d, obj); }

// ---- pieces ------------------------------------------------------------------------------

ColorSpec PieceColour(OutputDriverRecord* d, const StrokeRun* run) {
  return d->shadowInProgress ? run->shadow.color : run->pen.color;
}

int LinePart(OutputDriverRecord* d, StrokeRun* run, FloatPoint from, FloatPoint to, int32_t flags) {
  CgmDriverContext* c = Ctx(d);
  if (flags & kPartStarts) {
    if (int s = CGM_SetLineAttributes(c, PieceColour(d, run), run->width)) return s;
    c->pieceList.assign(1, CGM_ToVdc(c, from.x, from.y));
  }
  c->pieceList.push_back(CGM_ToVdc(c, to.x, to.y));
  if (!(flags & kPartEnds)) return kNoErr;
  return CGM_WritePolylineElement(c, c->pieceList);
}

int BezierPart(OutputDriverRecord* d, StrokeRun* run, FloatPoint p0, FloatPoint c1, FloatPoint c2, FloatPoint p3,
               int32_t flags) {
  CgmDriverContext* c = Ctx(d);
  if (flags & kPartStarts) {
    if (int s = CGM_SetLineAttributes(c, PieceColour(d, run), run->width)) return s;
    c->pieceList.clear();
  }
  AddBezierSegment(c, &c->pieceList, {p0.x, p0.y, 0}, {c1.x, c1.y, 0}, {c2.x, c2.y, 0}, {p3.x, p3.y, 0});
  if (!(flags & kPartEnds)) return kNoErr;
  c->pieceList.push_back(CGM_ToVdc(c, p3.x, p3.y));
  return WriteCurveList(c, c->pieceList);
}

// Arc pieces of a cut ellipse run: the run carries the ellipse.
int ArcPart(OutputDriverRecord* d, StrokeRun* run, double a0, double a1, int32_t flags) {
  CgmDriverContext* c = Ctx(d);
  TakeEllipse(c, run->object);
  c->arcCentreX = run->centre.x;
  c->arcCentreY = run->centre.y;
  c->arcRadius1 = run->radius1;
  c->arcRadius2 = run->radius2;
  c->arcRotation = run->rotation;
  return StrokeArc(c, PieceColour(d, run), run->width, a0, a1, flags);
}

int ThreadArc(OutputDriverRecord* d, StrokeRun* run, double a0, double a1, int32_t) {
  CgmDriverContext* c = Ctx(d);
  TakeEllipse(c, run->object);
  return StrokeArc(c, run->pen.color, run->width, a0, a1, kPartStarts | kPartEnds);
}

int ArrowHead(OutputDriverRecord* d, FloatPoint tip, FloatPoint left, FloatPoint right, const ColorSpec* colour) {
  CgmDriverContext* c = Ctx(d);
  if (int s = CGM_SetSolidFill(c, *colour)) return s;
  return CGM_WritePolygonElement(c, {CGM_ToVdc(c, tip.x, tip.y), CGM_ToVdc(c, left.x, left.y),
                                     CGM_ToVdc(c, right.x, right.y), CGM_ToVdc(c, tip.x, tip.y)});
}

int DotHead(OutputDriverRecord* d, FloatPoint centre, double radius, const ColorSpec* colour) {
  CgmDriverContext* c = Ctx(d);
  if (int s = CGM_SetSolidFill(c, *colour)) return s;
  c->params.Clear();
  c->params.points = {CGM_ToVdc(c, centre.x, centre.y)};
  c->params.reals = {radius * c->scale};
  return CGM_EmitElement(4, 12, c);
}

// The band between arcs of different widths: two cubics A and B bounding
// an area.
int WidthJoin(OutputDriverRecord* d, const FloatPoint band[8], const ColorSpec* colour) {
  CgmDriverContext* c = Ctx(d);
  if (int s = CGM_SetSolidFill(c, *colour)) return s;
  auto P = [&](int i) { return CGM_ToVdc(c, band[i].x, band[i].y); };
  if (c->version3) {
    if (int s = CGM_BeginFigure(c)) return s;
    const int s = CGM_WritePolybezierElement(
        c, {P(0), P(1), P(2), P(3), P(3), P(4), P(4), P(5), P(6), P(7), P(7), P(0), P(0)});
    const int e = CGM_EndFigure(c);
    return s != kNoErr ? s : e;
  }
  std::vector<CgmWPoint> pts;
  for (int half = 0; half < 2; ++half) {
    const FloatPoint* q = band + 4 * half;
    for (int k = 0; k < 7; ++k) {
      const FloatPoint p = BezierPointAt(&q[0], &q[1], &q[2], &q[3], k / 6.0);
      pts.push_back(CGM_ToVdc(c, p.x, p.y));
    }
  }
  pts.push_back(P(0));
  return CGM_WritePolygonElement(c, pts);
}

}  // namespace

int CGM_WritePolylineElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points) {
  if (points.size() < 2) return kNoErr;
  c->params.Clear();
  c->params.points = points;
  return CGM_EmitElement(4, 1, c);
}
int CGM_WritePolygonElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points) {
  if (points.size() < 3) return kNoErr;
  c->params.Clear();
  c->params.points = points;
  return CGM_EmitElement(4, 7, c);
}
int CGM_WritePolybezierElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points) {
  if (points.size() < 4) return kNoErr;
  c->params.Clear();
  c->params.ints = {2};
  c->params.points = points;
  return CGM_EmitElement(4, 26, c);
}

int CGM_WriteEllipseElement(CgmDriverContext* c, CgmWPoint centre, CgmWPoint first, CgmWPoint second) {
  // Any pair of conjugate half-diameters, either negated, draws the same
  // ellipse. Readers that only take the pair as most writers list it (the
  // first toward +x, the second on its left) refuse an upright ellipse whose
  // first diameter points up; so the more horizontal one goes first,
  // toward +x.
  CgmWPoint u{first.x - centre.x, first.y - centre.y}, v{second.x - centre.x, second.y - centre.y};
  if (std::fabs(v.x) > std::fabs(u.x)) std::swap(u, v);
  if (u.x < 0) u = {-u.x, -u.y};
  if (u.x * v.y - u.y * v.x < 0) v = {-v.x, -v.y};
  c->params.Clear();
  c->params.points = {centre, {centre.x + u.x, centre.y + u.y}, {centre.x + v.x, centre.y + v.y}};
  return CGM_EmitElement(4, 17, c);
}

void CGM_InstallStrokeSlots(OutputWriterSlots* s) {
  s->drawPolyline = WritePolyline;
  s->drawRectangle = WriteRectangle;
  s->drawPolygon = WritePolyline;
  s->drawEllipse = WriteEllipse;
  s->drawBezier = WriteBezier;
  s->drawShadowPolyline = s->drawShadowRectangle = s->drawShadowPolygon = s->drawShadowEllipse =
      s->drawShadowBezier = WriteShadows;
  s->drawLinePart = LinePart;
  s->drawArcPart = ArcPart;
  s->drawBezierPart = BezierPart;
  s->drawThreadArc = ThreadArc;
  s->drawArrowHead = ArrowHead;
  s->drawDotHead = DotHead;
  s->drawWidthJoin = WidthJoin;
}
