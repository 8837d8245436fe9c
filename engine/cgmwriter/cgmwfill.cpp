// cgmwfill.cpp: fills as area elements whose edge may carry the outline,
// the outline paths those areas are built from, objects that clip their
// children (clip rectangles, or protection regions), and the raster slot.
//
// An object whose every segment has one pen and a solid style gets its
// outline as the edge of its area, and the walk then draws no separate
// stroke; otherwise the area's edge is invisible and the strokes follow.
// A shape that fills by the nonzero rule and covers part of its area twice
// is written as the polygon set of its area's contours, and stroked apart.
#include <algorithm>
#include <cmath>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/cgmwriter/cgmwslots.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/render/export/exportstroke.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/gdi/opengl/oglcontours.h"

namespace {

constexpr double kTiny = 0.0001;
constexpr double kRad = M_PI / 180;

// Path kinds, kept in the code of a path's first item.
constexpr uint16_t kPathPolygon = 0, kPathBezier = 1, kPathEllipse = 2, kPathClosedArc = 4;
constexpr uint16_t kPathNoFigure = 0x10;

CgmDriverContext* Ctx(OutputDriverRecord* d) { return CGM_Context(d); }

struct Edge {
  double width = -1;  // negative: no edge
  ColorSpec colour{{0, 0, 0, 0}, kColorRefNone, 1.0f};
  int32_t lineType = 1;
};

// The edge an area can carry: one pen and one style on every segment, a
// style that a line type draws whole (no line ends; below version 3 only
// solid). Clears *stroke when the edge replaces the object's strokes.
Edge PrepareFillEdge(OutputDriverRecord* d, GrObjectHandle obj, int16_t* stroke) {
  Edge e;
  CgmDriverContext* c = Ctx(d);
  const int type = OBJ_Type(obj);
  const int32_t n = OBJ_PointCount(obj);
  if (OBJ_Header(obj)->subObjects && c->protectionMode) return e;
  const bool candidate = (type == GROBJ_POLYLINE && n >= 3 && IsClosedPath(obj)) || type == GROBJ_RECTANGLE ||
                         type == GROBJ_POLYGON || type == GROBJ_ELLIPSE || type == GROBJ_BEZIER;
  if (!candidate || n < 1) return e;
  const SegmentStyle first = OBJ_SegStyle(obj, 0);
  for (int32_t i = 1; i < n; ++i) {
    const SegmentStyle s = OBJ_SegStyle(obj, i);
    if (s.pen != first.pen || s.lineStyle != first.lineStyle) return e;
  }
  if (CGM_StyleNeedsSplitDashes(c, first.lineStyle)) return e;
  LineStyleEntry style{};
  if (GetLineStyleEntry(&d->tables, first.lineStyle, &style) &&
      ((style.kind & 4) != 0 || style.startEnd != 1 || style.endEnd != 1))
    return e;
  if (!c->version3 && CGM_LineTypeOfStyle(c, first.lineStyle) != 1) return e;
  PenEntry pen{};
  if (first.pen == kNoKey || !GetPenEntry(&d->tables, first.pen, &pen)) return e;
  e.width = pen.width;
  e.colour = pen.color;
  e.lineType = CGM_LineTypeOfStyle(c, first.lineStyle);
  if (type == GROBJ_ELLIPSE) {
    const ArcAngles a = OBJ_ArcAnglesAt(obj, 0), z = OBJ_ArcAnglesAt(obj, n - 1);
    if (std::fabs(z.endAngle - a.startAngle - 360) < kTiny && EllipseRangeIsContinuous(0, 360, obj)) *stroke = 0;
  } else if (type == GROBJ_BEZIER) {
    if (c->version3 || IsBezierPathClosed(obj)) *stroke = 0;
  } else {
    *stroke = 0;
  }
  return e;
}

std::vector<CgmWPoint> PathPoints(const CgmDriverContext* c, OutlinePath path) {
  std::vector<CgmWPoint> pts;
  const OutlineItem* items = OutlinePathItems(path);
  for (int32_t i = 0; i < OutlinePathCount(path); ++i)
    if (items[i].kind == kOutlinePoint) pts.push_back(CGM_ToVdc(c, items[i].x, items[i].y));
  return pts;
}

int WriteOutlinePath(OutputDriverRecord* d, OutlinePath path, GrObjectHandle) {
  CgmDriverContext* c = Ctx(d);
  if (OutlinePathCount(path) <= 3) return kNoErr;
  const uint16_t code = OutlinePathItems(path)[0].code;
  const std::vector<CgmWPoint> pts = PathPoints(c, path);
  switch (code & ~kPathNoFigure) {
    case kPathPolygon: return CGM_WritePolygonElement(c, pts);
    case kPathBezier: {
      const bool figure = !(code & kPathNoFigure);
      if (figure)
        if (int s = CGM_BeginFigure(c)) return s;
      const int s = CGM_WritePolybezierElement(c, pts);
      const int e = figure ? CGM_EndFigure(c) : kNoErr;
      return s != kNoErr ? s : e;
    }
    case kPathEllipse:
      if (pts.size() < 3) return kNoErr;
      return CGM_WriteEllipseElement(c, pts[0], pts[1], pts[2]);
    case kPathClosedArc: {
      if (pts.size() < 5) return kNoErr;
      c->params.Clear();
      c->params.points.assign(pts.begin(), pts.begin() + 5);
      // The vectors are relative to the centre.
      for (int k = 3; k < 5; ++k) {
        c->params.points[k].x -= pts[0].x;
        c->params.points[k].y -= pts[0].y;
      }
      c->params.ints = {1};
      return CGM_EmitElement(4, 19, c);
    }
    default: return kNoErr;
  }
}

// ---- nonzero fills ---------------------------------------------------------------------------
//
// POLYGON and POLYBEZIER figures fill by the even-odd rule. A shape that
// fills by the nonzero rule (a drawing read from SVG) and whose outline
// crosses itself or holds an inner contour running its own way would come
// out with holes its drawing does not have: it is written instead as the
// POLYGON SET of the contours that bound its nonzero area, whose even-odd
// interior is that area.

// Curves are flattened to this far from the curve, in millimetres.
constexpr double kFlatness = 0.01;

double FlatTolerance(const CgmDriverContext* c) { return std::max(kFlatness * c->scale, 1e-9); }

bool FillsNonZero(GrObjectHandle obj) {
  const GrDrawHeader* d = OBJ_Draw(obj);
  return d && (d->lineEnds[kLineOverprint] & kFillNonZero) != 0;
}

// How far q lies from the segment a-b.
double OffChord(const CgmWPoint& a, const CgmWPoint& b, const CgmWPoint& q) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy));
}

// Drops the contours that enclose next to nothing: slivers that rounding
// leaves where an edge runs back along itself.
void DropSlivers(std::vector<std::vector<OglContourPoint>>* contours, double tolerance) {
  std::erase_if(*contours, [&](const std::vector<OglContourPoint>& loop) {
    double twiceArea = 0;
    for (size_t k = 0; k < loop.size(); ++k) {
      const OglContourPoint& a = loop[k];
      const OglContourPoint& b = loop[(k + 1) % loop.size()];
      twiceArea += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twiceArea) / 2 < tolerance * tolerance;
  });
}

// The area path as one closed polygon in VDC; false for a path that cannot
// cross itself (an ellipse, a closed arc).
bool FlatOutline(const CgmDriverContext* c, uint16_t kind, const std::vector<CgmWPoint>& pts,
                 std::vector<OglContourPoint>* out) {
  out->clear();
  if (kind == kPathPolygon) {
    for (const CgmWPoint& p : pts) out->push_back({p.x, p.y});
    return true;
  }
  if (kind != kPathBezier || pts.empty()) return false;
  // Each cubic in as many equal steps as keep the chords within the
  // flatness: a step of 1/n strays at most 3/4 of the larger second
  // difference of the control points over n squared.
  const double tolerance = FlatTolerance(c);
  out->push_back({pts[0].x, pts[0].y});
  for (size_t i = 1; i + 2 < pts.size(); i += 3) {
    const CgmWPoint& p0 = pts[i - 1];
    const CgmWPoint& p1 = pts[i];
    const CgmWPoint& p2 = pts[i + 1];
    const CgmWPoint& p3 = pts[i + 2];
    // A straight piece (its control points on its chord, as the joins of
    // subpaths are) is its end point: flattened as a curve, a join traced
    // there and back would not retrace its own points.
    if (OffChord(p0, p3, p1) <= tolerance && OffChord(p0, p3, p2) <= tolerance) {
      out->push_back({p3.x, p3.y});
      continue;
    }
    const double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const int n = std::clamp(int(std::ceil(std::sqrt(0.75 * std::max(d1, d2) / tolerance))), 1, 256);
    for (int k = 1; k <= n; ++k) {
      const double t = double(k) / n, u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, e = 3 * u * t * t, f = t * t * t;
      out->push_back({a * p0.x + b * p1.x + e * p2.x + f * p3.x, a * p0.y + b * p1.y + e * p2.y + f * p3.y});
    }
  }
  return true;
}

// The contours of a nonzero shape's area, into *out, when that area differs
// from its even-odd one (some part of it is covered twice); false when the
// two agree and the shape keeps its area element. So does an outline the
// tessellator cannot take: the metafile still shows the shape, with the
// even-odd holes.
bool NonZeroContours(const CgmDriverContext* c, OutlinePath path, std::vector<std::vector<OglContourPoint>>* out) {
  out->clear();
  if (OutlinePathCount(path) <= 3) return false;
  std::vector<OglContourPoint> flat;
  if (!FlatOutline(c, OutlinePathItems(path)[0].code & ~kPathNoFigure, PathPoints(c, path), &flat)) return false;
  const double tolerance = FlatTolerance(c);
  std::vector<std::vector<OglContourPoint>> twice;
  if (!ogl_WindingContours(flat, OglWinding::kAbsTwoUp, &twice)) return false;
  DropSlivers(&twice, tolerance);
  if (twice.empty()) return false;
  if (!ogl_WindingContours(flat, OglWinding::kNonZero, out)) return false;
  DropSlivers(out, tolerance);
  return !out->empty();
}

// POLYGON SET of the contours, every edge invisible (the shape's own
// outline is stroked apart): each contour's last point closes it.
int WriteContourSet(CgmDriverContext* c, const std::vector<std::vector<OglContourPoint>>& contours) {
  c->params.Clear();
  for (const auto& loop : contours)
    for (size_t k = 0; k < loop.size(); ++k) {
      c->params.points.push_back({loop[k].x, loop[k].y});
      c->params.ints.push_back(k + 1 == loop.size() ? kCgmEdgeCloseInvisible : kCgmEdgeInvisible);
    }
  if (c->params.points.empty()) return kNoErr;
  return CGM_EmitElement(4, 8, c);
}

int AddPoint(OutlinePath* path, double x, double y) {
  return OutlinePathAddPoint(path, FloatPoint{float(x), float(y)});
}

int BuildPolyOutline(OutputDriverRecord*, GrObjectHandle obj, OutlinePath path) {
  OutlinePath p = path;
  int s = OutlinePathAddOp(&p, kPathPolygon);
  const FloatPoint3D start = OBJ_PathStart(obj);
  if (s == kNoErr) s = AddPoint(&p, start.x, start.y);
  FloatPoint3D last = start;
  for (int32_t i = 0; s == kNoErr && i < OBJ_PointCount(obj); ++i) {
    last = OBJ_PathEnd(obj, i);
    s = AddPoint(&p, last.x, last.y);
  }
  if (s == kNoErr && (std::fabs(last.x - start.x) > kTiny || std::fabs(last.y - start.y) > kTiny))
    s = AddPoint(&p, start.x, start.y);
  return s;
}

int BuildEllipseOutline(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path) {
  CgmDriverContext* c = Ctx(d);
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  const int32_t n = OBJ_PointCount(obj);
  if (n < 1) return kNoErr;
  const double r1 = e->radius, r2 = e->radius * std::sin(e->tilt * kRad), rho = e->rotation * kRad;
  const double cx = e->centre.x, cy = e->centre.y;
  auto at = [&](double deg, double* x, double* y) {
    const double a = deg * kRad, px = r1 * std::cos(a), py = r2 * std::sin(a);
    *x = cx + px * std::cos(rho) - py * std::sin(rho);
    *y = cy + px * std::sin(rho) + py * std::cos(rho);
  };
  OutlinePath p = path;
  const ArcAngles a = OBJ_ArcAnglesAt(obj, 0), z = OBJ_ArcAnglesAt(obj, n - 1);
  const bool whole = std::fabs(z.endAngle - a.startAngle - 360) < kTiny && EllipseRangeIsContinuous(0, 360, obj);
  int s = kNoErr;
  if (!c->settings.ellipsesAsPolylines && r2 > kTiny) {
    double x1, y1, x2, y2;
    at(0, &x1, &y1);
    at(90, &x2, &y2);
    if (whole) {
      s = OutlinePathAddOp(&p, kPathEllipse);
      if (s == kNoErr) s = AddPoint(&p, cx, cy);
      if (s == kNoErr) s = AddPoint(&p, x1, y1);
      if (s == kNoErr) s = AddPoint(&p, x2, y2);
      return s;
    }
    // One arc (from the first segment's start to the last one's end) closed
    // by its chord; the vectors are absolute points here.
    double sx, sy, ex, ey;
    const double a0 = a.startAngle * kRad, a1 = z.endAngle * kRad;
    sx = cx + r1 * std::cos(a0) * std::cos(rho) - r2 * std::sin(a0) * std::sin(rho);
    sy = cy + r1 * std::cos(a0) * std::sin(rho) + r2 * std::sin(a0) * std::cos(rho);
    ex = cx + r1 * std::cos(a1) * std::cos(rho) - r2 * std::sin(a1) * std::sin(rho);
    ey = cy + r1 * std::cos(a1) * std::sin(rho) + r2 * std::sin(a1) * std::cos(rho);
    s = OutlinePathAddOp(&p, kPathClosedArc);
    if (s == kNoErr) s = AddPoint(&p, cx, cy);
    if (s == kNoErr) s = AddPoint(&p, x1, y1);
    if (s == kNoErr) s = AddPoint(&p, x2, y2);
    if (s == kNoErr) s = AddPoint(&p, sx, sy);
    if (s == kNoErr) s = AddPoint(&p, ex, ey);
    return s;
  }
  // Approximated: a polygon of points along each segment.
  s = OutlinePathAddOp(&p, kPathPolygon);
  const double step = 5;
  double lx = 1e300, ly = 1e300;
  for (int32_t i = 0; s == kNoErr && i < n; ++i) {
    const ArcAngles g = OBJ_ArcAnglesAt(obj, i);
    for (double deg = g.startAngle; s == kNoErr; deg = std::min<double>(deg + step, g.endAngle)) {
      double x, y;
      at(deg, &x, &y);
      if (std::fabs(x - lx) > kTiny || std::fabs(y - ly) > kTiny) s = AddPoint(&p, x, y);
      lx = x;
      ly = y;
      if (deg >= g.endAngle) break;
    }
  }
  return s;
}

int BuildBezierOutline(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path) {
  CgmDriverContext* c = Ctx(d);
  OutlinePath p = path;
  const FloatPoint3D start = OBJ_Rec<GrBezierObject>(obj)->start;
  int s = OutlinePathAddOp(&p, c->version3 ? kPathBezier : kPathPolygon);
  if (s == kNoErr) s = AddPoint(&p, start.x, start.y);
  FloatPoint3D p0{}, c1{}, c2{}, p3 = start;
  for (int32_t i = 0; s == kNoErr && i < OBJ_PointCount(obj); ++i) {
    if (!GetBezierSegment(&p3, &p0, &c2, &c1, obj, i)) break;
    if (c->version3) {
      for (const FloatPoint3D* q : {&c1, &c2, &p3})
        if (s == kNoErr) s = AddPoint(&p, q->x, q->y);
      continue;
    }
    const FloatPoint a{p0.x, p0.y}, b{c1.x, c1.y}, e{c2.x, c2.y}, f{p3.x, p3.y};
    for (int k = 1; s == kNoErr && k <= 9; ++k) {
      const FloatPoint q = BezierPointAt(&a, &b, &e, &f, k / 9.0);
      s = AddPoint(&p, q.x, q.y);
    }
  }
  if (s == kNoErr && !c->version3 && (std::fabs(p3.x - start.x) > kTiny || std::fabs(p3.y - start.y) > kTiny))
    s = AddPoint(&p, start.x, start.y);
  return s;
}

// ---- clipping ---------------------------------------------------------------------------

int BeginProtectionRegion(OutputDriverRecord* d, GrObjectHandle obj, int32_t region) {
  CgmDriverContext* c = Ctx(d);
  OutlinePath path = nullptr;
  int s = ExportObjectOutline(&path, d, obj);
  if (s != kNoErr || !path) return s;
  auto* items = const_cast<OutlineItem*>(OutlinePathItems(path));
  items[0].code |= kPathNoFigure;
  const bool curve = (items[0].code & ~kPathNoFigure) == kPathBezier;
  if (curve) {
    s = CGM_SetLineType(c, 1);
    if (s == kNoErr) s = CGM_SetLineWidth(c, 0);
  } else {
    s = CGM_SetEdgeVisibility(c, 0);
    if (s == kNoErr) s = CGM_SetInteriorStyle(c, 4);
    if (s == kNoErr) s = CGM_SetEdgeType(c, 1);
    if (s == kNoErr) s = CGM_SetEdgeWidth(c, 0);
  }
  if (s == kNoErr) {
    c->params.Clear();
    c->params.ints = {region};
    s = CGM_EmitElement(0, 13, c);
  }
  ++c->depth;
  if (s == kNoErr) s = WriteOutlinePath(d, path, obj);
  --c->depth;
  SL_DisposeHandle(path);
  if (s == kNoErr) {
    c->params.Clear();
    s = CGM_EmitElement(0, 14, c);
  }
  if (s == kNoErr) {
    // Only what lies inside the region shows.
    c->params.Clear();
    c->params.ints = {region, 2};
    s = CGM_EmitElement(3, 17, c);
  }
  return s;
}

int BeginClip(OutputDriverRecord* d, GrObjectHandle obj, int32_t region) {
  CgmDriverContext* c = Ctx(d);
  if (c->protectionMode) return BeginProtectionRegion(d, obj, region);
  if (c->settings.version >= 4) return kNoErr;
  int s = kNoErr;
  if (c->clipNesting == 0) {
    // Nested clips keep the outer rectangle.
    const FloatBounds3D b = OBJ_Bounds(obj);
    c->params.Clear();
    c->params.points = {CGM_ToVdc(c, b.minX, b.minY), CGM_ToVdc(c, b.maxX, b.maxY)};
    s = CGM_EmitElement(3, 5, c);
    if (s == kNoErr) {
      c->params.Clear();
      c->params.ints = {1};
      s = CGM_EmitElement(3, 6, c);
    }
  }
  ++c->clipNesting;
  return s;
}

int EndClip(OutputDriverRecord* d, int32_t region) {
  CgmDriverContext* c = Ctx(d);
  c->params.Clear();
  if (c->protectionMode) {
    c->params.ints = {region, 1};
    return CGM_EmitElement(3, 17, c);
  }
  if (c->settings.version >= 4) return kNoErr;
  if (--c->clipNesting > 0) return kNoErr;
  c->params.ints = {0};
  return CGM_EmitElement(3, 6, c);
}

int WriteClippedChildren(GrObjectHandle obj, OutputDriverRecord* d) {
  if (!OBJ_FirstChild(obj)) return kNoErr;
  CgmDriverContext* c = Ctx(d);
  const int32_t region = c->nextProtectionRegion++;
  int s = BeginClip(d, obj, region);
  if (s == kNoErr) {
    GrObjectHandle head = OBJ_FirstChild(obj);
    s = ExportObjectList(d, &head);
  }
  const int e = EndClip(d, region);
  return s != kNoErr ? s : e;
}

// ---- fill and outline ----------------------------------------------------------------------

int WriteFilledOutline(OutputDriverRecord* d, GrObjectHandle obj, const Edge& edge, int16_t* stroke) {
  CgmDriverContext* c = Ctx(d);
  OutlinePath path = nullptr;
  int s = ExportObjectOutline(&path, d, obj);
  // A nonzero shape written as the contours of its area: their edge would
  // outline the area only, not the shape's own crossing lines, so the
  // shape is stroked apart.
  std::vector<std::vector<OglContourPoint>> contours;
  const bool asContours = s == kNoErr && path && FillsNonZero(obj) && NonZeroContours(c, path, &contours);
  if (asContours) *stroke = 1;
  if (s == kNoErr) {
    if (*stroke == 1 || edge.width < 0) {
      s = CGM_SetEdgeVisibility(c, 0);
    } else {
      s = CGM_SetEdgeVisibility(c, 1);
      c->runLineType = edge.lineType;
      if (s == kNoErr) s = CGM_SetEdgeAttributes(c, edge.colour, edge.width);
      c->runLineType = 1;
    }
  }
  if (s == kNoErr && path) s = asContours ? WriteContourSet(c, contours) : WriteOutlinePath(d, path, obj);
  if (path) SL_DisposeHandle(path);
  if (s == kNoErr) s = CGM_SetTransparency(c, 1);
  return s;
}

int WriteObjectFillAndOutline(OutputDriverRecord* d, GrObjectHandle obj, int16_t* stroke) {
  CgmDriverContext* c = Ctx(d);
  *stroke = 1;
  const bool clips = OBJ_Header(obj)->subObjects != 0;
  int s = kNoErr;
  if (!(clips && c->protectionMode)) {
    const int kind = GetObjectFillKind(obj);
    if (kind == kFillSolid) {
      const Edge edge = PrepareFillEdge(d, obj, stroke);
      const FillSpec& fill = *OBJ_Fill(obj);
      s = CGM_SetInteriorStyle(c, 1);
      if (s == kNoErr) s = CGM_SetFillColor(c, fill.color);
      if (s == kNoErr) s = WriteFilledOutline(d, obj, edge, stroke);
    }
    if (kind == kFillPattern) {
      const Edge edge = PrepareFillEdge(d, obj, stroke);
      bool written = false;
      s = CGM_SelectPatternFill(c, *OBJ_Fill(obj), &written);
      // A pattern without a tile has no table entry: its area is left out
      // and only the outline is stroked.
      if (s == kNoErr && written) s = WriteFilledOutline(d, obj, edge, stroke);
      else if (s == kNoErr) *stroke = 1;
    }
    // A hatching the metafile can name is a hatch interior; any other is
    // drawn by its objects, then the outline is stroked as usual.
    if (kind == kFillHatching) {
      const FillSpec& fill = *OBJ_Fill(obj);
      bool written = false;
      s = CGM_SelectHatchFill(c, fill, &written);
      if (s == kNoErr && written) {
        const Edge edge = PrepareFillEdge(d, obj, stroke);
        s = WriteFilledOutline(d, obj, edge, stroke);
      } else if (s == kNoErr) {
        s = CGM_WriteFillObjects(d, obj, fill);
      }
    }
  }
  if (s == kNoErr && clips) s = WriteClippedChildren(obj, d);
  return s;
}

// ---- rasters --------------------------------------------------------------------------------

int16_t TileCode(const CgmDriverContext* c, bool bitonal) {
  if (bitonal) {
    switch (c->settings.compressionBW) {
      case kCgmBWRunLength: return 8;
      case kCgmBWT4: return 2;
      case kCgmBWT6: return 4;
      case kCgmBWPng: return 14;
      default: return 1;
    }
  }
  switch (c->settings.compressionColour) {
    case kCgmColourRunLength: return 8;
    case kCgmColourJpeg: return 15;
    case kCgmColourPng: return 14;
    default: return 1;
  }
}

// Tiles across (or down) a side of n cells with at most `limit` a tile.
void Split(int32_t n, int32_t limit, int32_t* tiles, int32_t* cells) {
  if (n > limit) {
    *tiles = (n + limit - 1) / limit;
    *cells = (n + *tiles - 1) / *tiles;
  } else {
    *tiles = 1;
    *cells = n;
  }
}

int WriteRaster(OutputDriverRecord* d, GrObjectHandle obj) {
  CgmDriverContext* c = Ctx(d);
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  PixMap pm = r->pixmap;
  if (!pm || !PM_GetPixMapBits(pm)) return kNoErr;
  Rect pb{};
  PM_GetBounds(pm, &pb);
  const int32_t nx = pb.right - pb.left, ny = pb.bottom - pb.top;
  if (nx <= 0 || ny <= 0) return kNoErr;
  const FloatBounds3D b = OBJ_Bounds(obj);
  const bool transparent = c->version3 && PM_GetTransparency(pm) == kPMTransparencyPerPixel;
  int s = kNoErr;
  if (transparent) s = CGM_SetTransparentCellColour(c, 1);
  if (s != kNoErr) return s;
  if (!c->version3) {
    c->params.Clear();
    c->params.pixmap = pm;
    // The first row is the top one: P its first cell's corner (left, top
    // in a y-up drawing), Q the opposite corner, R the end of the first row.
    c->params.points = {CGM_ToVdc(c, b.minX, b.maxY), CGM_ToVdc(c, b.maxX, b.minY), CGM_ToVdc(c, b.maxX, b.maxY)};
    s = CGM_EmitElement(4, 9, c);
  } else {
    const bool bitonal = PM_GetPixelSize(pm) == 1;
    int32_t across, cellsAcross, down, cellsDown;
    Split(nx, c->settings.maxTileWidth, &across, &cellsAcross);
    Split(ny, c->settings.maxTileHeight, &down, &cellsDown);
    if (bitonal) cellsAcross = (cellsAcross + 15) / 16 * 16;
    // Cell sizes are densities, cells per VDC unit, as the reader takes
    // them; taken from the raster's frame, so the picture keeps its size
    // whatever resolution the raster records.
    const double w = std::max(double(b.maxX) - b.minX, 1e-6), h = std::max(double(b.maxY) - b.minY, 1e-6);
    c->params.Clear();
    c->params.points = {CGM_ToVdc(c, b.minX, b.maxY)};
    c->params.ints = {0, 1, across, down, cellsAcross, cellsDown, 0, 0, nx, ny};
    c->params.reals = {nx / (w * c->scale), ny / (h * c->scale)};
    s = CGM_EmitElement(0, 19, c);
    if (s == kNoErr) {
      c->params.Clear();
      c->params.pixmap = pm;
      c->params.ints = {cellsAcross, cellsDown, across, down, TileCode(c, bitonal)};
      const int16_t q = c->settings.jpegQuality;
      c->params.reals = {double(q > 0 ? q : (r->quality > 0 ? r->quality : 100))};
      s = CGM_EmitElement(4, bitonal ? 28 : 29, c);
    }
    if (s == kNoErr) {
      c->params.Clear();
      s = CGM_EmitElement(0, 20, c);
    }
  }
  if (s == kNoErr && transparent) s = CGM_SetTransparentCellColour(c, 0);
  return s;
}

}  // namespace

void CGM_InstallFillSlots(OutputWriterSlots* s) {
  s->fillObject = WriteObjectFillAndOutline;
  s->buildPolyOutline = BuildPolyOutline;
  s->buildEllipseOutline = BuildEllipseOutline;
  s->buildBezierOutline = BuildBezierOutline;
  s->fillOutlinePath = WriteOutlinePath;
  s->drawRaster = WriteRaster;
}

void CGM_InstallDrawingSlots(OutputWriterSlots* s) {
  CGM_InstallStrokeSlots(s);
  CGM_InstallFillSlots(s);
  CGM_InstallTextSlots(s);
}
