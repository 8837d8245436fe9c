// halopaint.cpp: halos, the wider strokes in a shadow's colour drawn under
// an object's lines so that they stand out from what lies below.
#include <cmath>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/styledlines/lineends.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

// A filled disc of the diameter (world units) about the point.
void RoundDot(RenderDevice* dev, const FloatPoint& at, double diameter, const PortRGB& color) {
  DevicePath dot;
  dot.shape = PathShape::kDisc;
  dot.points = &at;
  dot.count = 1;
  dot.radius = diameter / 2;
  const DeviceFill fill{color};
  dev->fillPath(dev, &dot, &fill);
}

void PlainPolyline(RenderDevice* dev, const FloatPoint* pts, int32_t n, float width,
                   const PortRGB& color) {
  DevicePath path;
  path.points = pts;
  path.count = n;
  const DeviceStroke stroke{color, width};
  dev->strokePath(dev, &path, &stroke);
}

// How far a halo stops short of its line's end for a shadow end class:
// 1 reaches the end, 2 stops inside the line's own cap, 3 short of it.
double ClassTrim(int32_t endClass, double h, double w) {
  if (endClass == 2) return (h - w) / 2;
  if (endClass == 3) return (h + w) / 2;
  return 0;
}

// Whether a segment of the object asks for a halo. Most objects have none,
// and their styles are cheaper to read than an outline is to build.
bool HasHaloSegment(GrObjectHandle obj) {
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i)
    if (OBJ_SegStyle(obj, i).shadow != kNoKey) return true;
  return false;
}

}  // namespace

double ComputeLineWidth(const ShadowPrefs* prefs, double penWidth, double w) {
  if (!prefs) return 0;
  if (w > 0) return w;
  double width = w < 0 ? penWidth * -w : penWidth * prefs->penFactor;
  return std::max<double>(width, prefs->minimumWidth);
}

void DrawWideSegments(RenderDevice* dev, const FloatPoint* pts, int32_t n, double width,
                      int16_t cap, const PortRGB& color) {
  if (!pts || n < 2) return;
  double px = width * MAP_GetScale();
  if (px <= 4) {
    PlainPolyline(dev, pts, n, float(std::max(1.0, px)), color);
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
  bool previousDrew = false;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    double dx = double(p[i + 1].x) - p[i].x, dy = double(p[i + 1].y) - p[i].y;
    bool drew = DrawWideSegment(dev, dx, dy, std::hypot(dx, dy), width, &p[i], color);
    if (i > 0 && (drew || previousDrew)) RoundDot(dev, p[i], width, color);
    previousDrew = drew;
  }
  if (cap == 1) {
    RoundDot(dev, p.front(), width, color);
    RoundDot(dev, p.back(), width, color);
  }
}

int DrawObjectHalo(RenderRecord* rec, GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  if (type != GROBJ_POLYLINE && type != GROBJ_RECTANGLE && type != GROBJ_POLYGON &&
      type != GROBJ_ELLIPSE && type != GROBJ_BEZIER)
    return 0;
  if (!rec->doc || !HasHaloSegment(obj)) return 0;
  std::vector<OutlineRun> runs;
  bool closed = false;
  CurveDetail detail{MAP_GetScale(), (rec->drawingMode & kDrawFineOutput) != 0, rec->doc, false};
  CollectOutlineRuns(obj, &runs, &closed, &detail, true);
  const GrDrawHeader* d = OBJ_Draw(obj);
  int16_t cap = d ? d->lineEnds[kLineCap] : 0;
  RenderDevice* dev = rec->device;
  for (OutlineRun& run : runs) {
    if (run.shadow == kNoKey || run.points.size() < 2) continue;
    ShadowEntry shadow{};
    GetShadowEntry(&rec->tables, run.shadow, &shadow);
    PenEntry pen{};
    double w = run.pen != kNoKey && GetPenEntry(&rec->tables, run.pen, &pen)
                   ? RND_StrokeWidth(RND_CurrentState(), pen.width)
                   : 0;
    double h = ComputeLineWidth(&rec->doc->prefs.shadow, w, shadow.width);
    if (!(h > 0)) continue;
    uint16_t rgb[3] = {0, 0, 0};
    ColorSpecToRGB255(&rec->tables, &shadow.color, rgb);
    PortRGB color{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
    double a = 0, b = 0;
    LineStyleEntry ls{};
    if (run.lineStyle != 1 && GetLineStyleEntry(&rec->tables, run.lineStyle, &ls) &&
        (ls.kind & kDashLineEnds)) {
      // The heads grow with the halo and the halo stops inside them.
      double theta = 0;
      if (ls.startEnd != 1 && LineEndDirection(run.points, true, &theta))
        a = DrawLineEnd(dev, color, theta, w, h, run.points.front(), ls.startEnd, false);
      if (ls.endEnd != 1 && LineEndDirection(run.points, false, &theta))
        b = DrawLineEnd(dev, color, theta, w, h, run.points.back(), ls.endEnd, false);
    } else {
      a = ClassTrim(shadow.startClass, h, w);
      b = ClassTrim(shadow.endClass, h, w);
    }
    TrimPathEnds(&run.points, a, b);
    DrawWideSegments(dev, run.points.data(), int32_t(run.points.size()), h, cap, color);
  }
  return 0;
}
