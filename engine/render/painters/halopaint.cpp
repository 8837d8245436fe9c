// halopaint.cpp: halos, the wider strokes in a shadow's colour drawn under
// an object's lines so that they stand out from what lies below.
#include <cmath>
#include <vector>

#include "engine/document/doccolors.h"
#include "engine/render/helpers/rndogl.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/styledlines/lineends.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

bool UseGL() { return OSG_GetGLDrawingLevel() > 0; }

int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// A filled disc of the diameter (world units) about the point.
void RoundDot(const FloatPoint& at, double diameter) {
  if (UseGL()) {
    ogl_PaintDots(1, &at, float(diameter / 2));
    return;
  }
  double px = diameter * MAP_GetScale() / 2;
  int32_t x = MAP_XToDevice(at.x), y = MAP_YToDevice(at.y);
  Rect r{int16_t(HalfAway(y - px)), int16_t(HalfAway(x - px)), int16_t(HalfAway(y + px)),
         int16_t(HalfAway(x + px))};
  OSG_PaintOval(&r);
}

void PlainPolyline(const FloatPoint* pts, int32_t n, int16_t width) {
  if (UseGL()) {
    std::vector<FloatPoint3D> p(n);
    for (int32_t i = 0; i < n; ++i) p[i] = {pts[i].x, pts[i].y, 0};
    ogl_LineWidth(width);
    ogl_DrawThickPolyline(n, p.data());
    return;
  }
  OSG_PenSize(width);
  std::vector<Point> d(n);
  for (int32_t i = 0; i < n; ++i) MAP_PointToDevice(&d[i], &pts[i]);
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(n, &poly, d.data()) != 0) return;
  OSG_FramePoly(poly);
  SL_DisposeHandle(poly);
}

// How far a halo stops short of its line's end for a shadow end class:
// 1 reaches the end, 2 stops inside the line's own cap, 3 short of it.
double ClassTrim(int32_t endClass, double h, double w) {
  if (endClass == 2) return (h - w) / 2;
  if (endClass == 3) return (h + w) / 2;
  return 0;
}

}  // namespace

double ComputeLineWidth(const ShadowPrefs* prefs, double penWidth, double w) {
  if (!prefs) return 0;
  if (w > 0) return w;
  double width = w < 0 ? penWidth * -w : penWidth * prefs->penFactor;
  return std::max<double>(width, prefs->minimumWidth);
}

void DrawWideSegments(const FloatPoint* pts, int32_t n, double width, int16_t cap) {
  if (!pts || n < 2) return;
  double px = width * MAP_GetScale();
  if (px <= 4) {
    PlainPolyline(pts, n, int16_t(std::max<long>(1, std::lround(px))));
    return;
  }
  std::vector<FloatPoint> p(pts, pts + n);
  if (cap == 2) {  // square: both ends lengthened by half the width
    for (int end = 0; end < 2; ++end) {
      FloatPoint& e = end ? p.back() : p.front();
      const FloatPoint& next = end ? p[p.size() - 2] : p[1];
      double dx = double(e.x) - next.x, dy = double(e.y) - next.y, len = std::hypot(dx, dy);
      if (len > 0) {
        e.x = float(e.x + dx / len * width / 2);
        e.y = float(e.y + dy / len * width / 2);
      }
    }
  }
  OSG_PenSize(int16_t(std::min<long>(32000, std::lround(px))));
  bool previousDrew = false;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    double dx = double(p[i + 1].x) - p[i].x, dy = double(p[i + 1].y) - p[i].y;
    bool drew = DrawWideSegment(dx, dy, std::hypot(dx, dy), width, &p[i]);
    if (i > 0 && (drew || previousDrew)) RoundDot(p[i], width);
    previousDrew = drew;
  }
  if (cap == 1) {
    RoundDot(p.front(), width);
    RoundDot(p.back(), width);
  }
}

int DrawObjectHalo(RenderRecord* rec, GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  if (type != GROBJ_POLYLINE && type != GROBJ_RECTANGLE && type != GROBJ_POLYGON &&
      type != GROBJ_ELLIPSE && type != GROBJ_BEZIER)
    return 0;
  if (!rec->doc) return 0;
  std::vector<OutlineRun> runs;
  bool closed = false;
  CurveDetail detail{MAP_GetScale(), (rec->drawingMode & kDrawFineOutput) != 0, rec->doc, false};
  CollectOutlineRuns(obj, &runs, &closed, &detail, true);
  const GrDrawHeader* d = OBJ_Draw(obj);
  int16_t cap = d ? d->lineEnds[kLineCap] : 0;
  PortRGB savedFore;
  OSG_GetForeColor(&savedFore);
  for (OutlineRun& run : runs) {
    if (run.shadow == kNoKey || run.points.size() < 2) continue;
    ShadowEntry shadow{};
    GetShadowEntry(&rec->tables, run.shadow, &shadow);
    PenEntry pen{};
    double w = run.pen != kNoKey && GetPenEntry(&rec->tables, run.pen, &pen) ? pen.width : 0;
    double h = ComputeLineWidth(&rec->doc->prefs.shadow, w, shadow.width);
    if (!(h > 0)) continue;
    uint16_t rgb[3] = {0, 0, 0};
    ColorSpecToRGB255(&rec->tables, &shadow.color, rgb);
    PortRGB color{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
    OSG_RGBForeColor(&color);
    if (UseGL()) ogl_SetColor(&color);
    double a = 0, b = 0;
    LineStyleEntry ls{};
    if (run.lineStyle != 1 && GetLineStyleEntry(&rec->tables, run.lineStyle, &ls) &&
        (ls.kind & kDashLineEnds)) {
      // The heads grow with the halo and the halo stops inside them.
      double theta = 0;
      if (ls.startEnd != 1 && LineEndDirection(run.points, true, &theta))
        a = DrawLineEnd(theta, w, h, run.points.front(), ls.startEnd, false);
      if (ls.endEnd != 1 && LineEndDirection(run.points, false, &theta))
        b = DrawLineEnd(theta, w, h, run.points.back(), ls.endEnd, false);
    } else {
      a = ClassTrim(shadow.startClass, h, w);
      b = ClassTrim(shadow.endClass, h, w);
    }
    TrimPathEnds(&run.points, a, b);
    DrawWideSegments(run.points.data(), int32_t(run.points.size()), h, cap);
  }
  OSG_RGBForeColor(&savedFore);
  return 0;
}
