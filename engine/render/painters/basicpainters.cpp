// basicpainters.cpp: plain outlines, solid fills and lit meshes.
#include "engine/render/painters/basicpainters.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/transforms/threadpitch.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/painters/meshpaint.h"
#include "engine/render/painters/objectpainters.h"
#include "engine/render/styledlines/lineends.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

constexpr float kClose = 0.0001f;
// The line-style key of lines that carry the attention mark, and the line
// style whose start head they take.
constexpr int32_t kLineStyleAttention = -1;
constexpr int32_t kLineStyleArrowStart = 7;

bool Same(FloatPoint a, FloatPoint b) {
  return std::fabs(a.x - b.x) < kClose && std::fabs(a.y - b.y) < kClose;
}

// The per-thread store of empty run lists and point buffers (RND_PooledRuns).
// Bounded, and buffers grown by an unusually long outline are let go.
struct RunStore {
  std::vector<std::vector<OutlineRun>> lists;
  std::vector<std::vector<FloatPoint>> points;
};
thread_local RunStore gRunStore;
constexpr size_t kSpareLists = 8, kSparePoints = 64, kKeptPointCapacity = 4096;

// An empty point buffer, from the store when it has one.
std::vector<FloatPoint> SparePoints() {
  std::vector<std::vector<FloatPoint>>& spare = gRunStore.points;
  if (spare.empty()) return {};
  std::vector<FloatPoint> p = std::move(spare.back());
  spare.pop_back();
  return p;
}

void Add(OutlineRun* run, FloatPoint p) {
  if (run->points.empty() || !Same(run->points.back(), p)) run->points.push_back(p);
}

// Starts a run for the pen and line style (and halo when byShadow),
// continuing the last one when all are the same and it ends where this one
// starts. A new run makes room for `expected` points at once: a path's run
// would otherwise grow its points several times over on every frame.
OutlineRun* RunFor(std::vector<OutlineRun>* runs, const SegmentStyle& style, FloatPoint from,
                   bool byShadow, size_t expected = 1) {
  if (!runs->empty() && runs->back().pen == style.pen &&
      runs->back().lineStyle == style.lineStyle &&
      (!byShadow || runs->back().shadow == style.shadow) && !runs->back().points.empty() &&
      Same(runs->back().points.back(), from))
    return &runs->back();
  runs->push_back(OutlineRun{style.pen, style.lineStyle, SparePoints(), style.shadow});
  std::vector<FloatPoint>& points = runs->back().points;
  points.reserve(std::max<size_t>(expected, 1));
  points.push_back(from);
  return &runs->back();
}

FloatPoint Flat(const FloatPoint3D& p) { return FloatPoint{p.x, p.y}; }

PortRGB ToPortRGB(const DocTables* t, const ColorSpec* c) {
  uint16_t rgb[3] = {0, 0, 0};
  ColorSpecToRGB255(t, c, rgb);
  return PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
}

// The pen's own colour and width (mm) from the record's tables, through the
// record's one-pen cache: a table look-up and a colour conversion per run
// showed in profiles of large drawings, whose runs mostly repeat one pen.
bool PenLook(RenderRecord* rec, int32_t key, PortRGB* color, float* width) {
  RenderPenCache& c = rec->pen;
  if (c.valid && c.key == key && c.pens == rec->tables.pens && c.colors == rec->tables.colors) {
    *color = c.color;
    *width = c.width;
    return true;
  }
  PenEntry pen{};
  if (!GetPenEntry(&rec->tables, key, &pen)) return false;
  c = RenderPenCache{rec->tables.pens, rec->tables.colors, key,
                     ToPortRGB(&rec->tables, &pen.color), pen.width, true};
  *color = c.color;
  *width = c.width;
  return true;
}

bool PenOf(RenderRecord* rec, int32_t key, PortRGB* color, float* width) {
  if (key == kNoKey) return false;
  float penWidth = 0;
  if (!PenLook(rec, key, color, &penWidth)) return false;
  const RenderColorOverride& o = RND_CurrentState()->line;
  if (o.tint == -1) *color = o.color;
  else if (o.tint > 0) *color = RND_TintColor(*color, o.tint);
  if (DrawModeFlags & kDrawLayerColor) *color = RenderLayerColor;
  double px = RND_StrokeWidth(RND_CurrentState(), penWidth) * MAP_GetScale();
  *width = float(px < 1 ? 1 : (px > 32000 ? 32000 : px));
  return true;
}

// A line that asks for attention: one pixel wide, the start head of line
// style 7 at one pixel's size, and the attention mark at its end, the line
// stopping at both.
void DrawAttentionLine(RenderRecord* rec, std::vector<FloatPoint> pts, const PortRGB& color) {
  RenderDevice* dev = rec->device;
  double scale = MAP_GetScale();
  double w = 1 / (scale > 0 ? scale : 1);
  double a = 0, theta = 0;
  LineStyleEntry head{};
  if (FindLineStyleByKey(&rec->tables, kLineStyleArrowStart) >= 0 &&
      GetLineStyleEntry(&rec->tables, kLineStyleArrowStart, &head) && head.startEnd != 1 &&
      LineEndDirection(pts, true, &theta))
    a = DrawLineEnd(dev, color, theta, w, w, pts.front(), head.startEnd, true);
  double b = DrawAttentionMark(dev, color, pts.back());
  TrimPathEnds(&pts, a, b);
  StyledLine line{};
  line.color = color;
  line.width = 1;
  line.startEnd = line.endEnd = 1;
  DrawStyledPolyBuffer(dev, pts.data(), int32_t(pts.size()), &line);
}


int DrawObjectOutline(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  int type = OBJ_Type(obj);
  if (type == GROBJ_TEXT) {
    const RenderServices* sv = RND_GetServices();
    if (!in3D && sv->noteIcon && sv->noteIcon(rec, obj)) return 0;
    return RND_PaintText(rec, obj, in3D);
  }
  if (type == GROBJ_RASTER) return RND_PaintRaster(rec, obj, in3D);
  RND_PooledRuns pooled;
  std::vector<OutlineRun>& runs = pooled.runs;
  bool closed = false;
  // Paths and Bezier paths take full quality on devices that keep their
  // outlines.
  bool full = (rec->drawingMode & kDrawFineOutput) ||
              ((rec->device->draws & kDeviceFineCurves) &&
               (type == GROBJ_POLYLINE || type == GROBJ_POLYGON || type == GROBJ_BEZIER));
  CurveDetail detail{MAP_GetScale(), full, rec->doc, !(rec->displayFlags & kDisplayFull)};
  CollectOutlineRuns(obj, &runs, &closed, &detail);
  const GrDrawHeader* d = OBJ_Draw(obj);
  for (OutlineRun& run : runs) {
    // A run whose points all fell together (a subpath of no length) is a
    // line of no length: its caps may still show it.
    if (run.points.size() == 1) run.points.push_back(run.points[0]);
    if (run.points.size() < 2) continue;
    StyledLine line{};
    if (run.pen == kNoKey) {
      // Invisible segments show as plain thin lines in draft display.
      if (rec->displayFlags & kDisplayFull) continue;
      line.width = 1;
      line.startEnd = line.endEnd = 1;
      DrawStyledPolyBuffer(rec->device, run.points.data(), int32_t(run.points.size()), &line);
      continue;
    }
    if (!PenOf(rec, run.pen, &line.color, &line.width)) continue;
    line.startEnd = line.endEnd = 1;
    if (run.lineStyle == kLineStyleAttention) {
      DrawAttentionLine(rec, run.points, line.color);
      continue;
    }
    LineStyleEntry ls{};
    if (run.lineStyle != 1 && GetLineStyleEntry(&rec->tables, run.lineStyle, &ls)) {
      line.dashKind = ls.kind & (kDashDashed | kDashDotted | kDashLineEnds);
      std::copy(ls.dashes, ls.dashes + 6, line.dashes);
      line.startEnd = ls.startEnd;
      line.endEnd = ls.endEnd;
      PortRGB penColor;
      float penWidth = 0;
      // Dashes scale with the width the line is drawn with.
      if (PenLook(rec, run.pen, &penColor, &penWidth))
        line.penWidth = float(RND_StrokeWidth(RND_CurrentState(), penWidth));
    }
    if (d) {
      line.cap = d->lineEnds[kLineCap];
      line.join = d->lineEnds[kLineJoin];
    }
    DrawStyledPolyBuffer(rec->device, run.points.data(), int32_t(run.points.size()), &line);
  }
  return 0;
}

// The colour of a mesh, first rule that applies: the layer's colour while
// a layer is drawn in it; the state's fill colour when it replaces the
// object's (tint -1); blue for a fill that is not solid, which a mesh cannot
// show; the solid fill's colour, tinted by the state; a mesh without a fill
// takes its pen's colour.
void MeshColor(RenderRecord* rec, GrObjectHandle obj, PortRGB* color) {
  const RenderColorOverride& o = RND_CurrentState()->fill;
  FillSpec fill{};
  if (DrawModeFlags & kDrawLayerColor) {
    *color = RenderLayerColor;
  } else if (o.tint == -1) {
    *color = o.color;
  } else if (!GetObjectFillSpec(obj, &fill) || fill.kind == kFillNone) {
    float width = 1;
    PenOf(rec, OBJ_Rec<GrMeshObject>(obj)->style.pen, color, &width);
  } else if (fill.kind != kFillSolid) {
    *color = PortRGB{0, 0, 255};
  } else {
    *color = ToPortRGB(&rec->tables, &fill.color);
    if (o.tint > 0) *color = RND_TintColor(*color, o.tint);
  }
}

int PaintMesh(RenderRecord* rec, GrObjectHandle obj) {
  if (OBJ_Type(obj) != GROBJ_MESH) return 0;
  const GrMeshObject* m = OBJ_Rec<GrMeshObject>(obj);
  const MeshHeader* mesh = m->mesh;
  if (!mesh || !mesh->triangles || !mesh->points) return 0;
  const auto* tri = static_cast<const MeshTriangle*>(SL_HandleData(mesh->triangles));
  const auto* pts = static_cast<const FloatPoint3D*>(SL_HandleData(mesh->points));
  int32_t nt = std::min<int32_t>(mesh->triangleCount,
                                 SL_GetHandleSize(mesh->triangles) / int32_t(sizeof(MeshTriangle)));
  int32_t np = std::min<int32_t>(mesh->pointCount,
                                 SL_GetHandleSize(mesh->points) / int32_t(sizeof(FloatPoint3D)));
  // A see-through mesh waits for the transparent pass, drawn after every
  // opaque one so that what lies behind it is already there; an opaque
  // mesh is drawn in the first pass only.
  const float transparency = std::clamp(m->meshValue, 0.0f, 1.0f);
  const bool transparent = transparency > 0.0001f;
  const bool transparentPass = rec->modeFlags & kRenderTransparentPass;
  if (transparent && !transparentPass) {
    rec->modeFlags |= kRenderTransparentMet;
    return 0;
  }
  if (!transparent && transparentPass) return 0;
  PortRGB color{191, 191, 191};
  float alpha = 1;
  if (rec->greyModels != -1) {
    alpha = 1 - transparency;
    MeshColor(rec, obj, &color);
  }
  std::vector<int32_t> corners(3 * size_t(std::max(nt, 0)));
  for (int32_t i = 0; i < nt; ++i)
    for (int k = 0; k < 3; ++k) corners[3 * size_t(i) + k] = tri[i].vertex[k];
  DeviceMesh d;
  d.points = pts;
  d.pointCount = np;
  d.triangles = corners.data();
  d.triangleCount = nt;
  d.color = color;
  d.alpha = alpha;
  d.lit = true;
  // A mesh stripped when its model was read draws its strips (by the
  // record's path, with its feature edges); the triangles go along for
  // devices that draw no strips.
  if (MeshData* strips = MSH_CachedDrawMesh(obj)) {
    strips->transparency = transparency;
    const float rgb[3] = {color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f};
    return MSH_DrawMesh(strips, rec, rgb, &d);
  }
  rec->device->mesh(rec->device, &d);
  return 0;
}

}  // namespace

namespace {

// Curves become lines that stay this close to them on the device (pixels);
// a render at full quality (printing, exports) takes a finer tolerance.
constexpr double kCurveTolerance = 0.125;
constexpr double kFineCurveTolerance = 0.05;

double CurveTolerance(const CurveDetail* detail) {
  return !detail || detail->fullQuality ? kFineCurveTolerance : kCurveTolerance;
}

}  // namespace

int32_t EllipseArcStep(double r, bool fullQuality) {
  // The chord of an arc of angle a strays r (1 - cos(a/2)) from it.
  const double tolerance = fullQuality ? kFineCurveTolerance : kCurveTolerance;
  constexpr int32_t kCoarsest = 18;  // 90 degrees
  if (!(r > tolerance)) return kCoarsest;
  const double a = 2 * std::acos(1 - tolerance / r) * 180 / M_PI;
  return std::clamp(int32_t(a / 5), int32_t{1}, kCoarsest);
}

namespace {

// The points of a cubic after `from`, as many as keep the lines within the
// tolerance of the curve on the device: n lines stray at most 3/4 M / n^2
// from it, M the larger second difference of its points. A cubic that needs
// more points than one sampling holds is split in two first.
void AddCubic(OutlineRun* run, FloatPoint from, FloatPoint c1, FloatPoint c2, FloatPoint to,
              const CurveDetail* detail, int depth = 0) {
  const double scale = detail ? detail->deviceScale : 1;
  const double m = scale * std::max(std::hypot(from.x - 2 * c1.x + c2.x, from.y - 2 * c1.y + c2.y),
                                    std::hypot(c1.x - 2 * c2.x + to.x, c1.y - 2 * c2.y + to.y));
  const double lines = std::ceil(std::sqrt(0.75 * m / CurveTolerance(detail)));
  if (lines + 1 > kBezierMaxSamples && depth < 8) {
    // de Casteljau at one half.
    auto mid = [](FloatPoint a, FloatPoint b) { return FloatPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const FloatPoint a = mid(from, c1), b = mid(c1, c2), c = mid(c2, to);
    const FloatPoint d = mid(a, b), e = mid(b, c), half = mid(d, e);
    AddCubic(run, from, a, d, half, detail, depth + 1);
    AddCubic(run, half, e, c, to, detail, depth + 1);
    return;
  }
  BezierSamples s{};
  s.count = int32_t(std::clamp(lines + 1, 2.0, double(kBezierMaxSamples)));
  EvalBezierPoints(&s, &from, &c1, &c2, &to);
  for (int32_t k = 1; k < s.count; ++k) Add(run, FloatPoint{float(s.x[k]), float(s.y[k])});
}

// The frame of an ellipse arc: the unit circle scaled by (rx, ry), turned by
// the rotation and moved to the centre.
struct ArcFrame {
  double cx, cy, rx, ry, c, s;
  FloatPoint At(double cosine, double sine) const {
    double x = rx * cosine, y = ry * sine;
    return FloatPoint{float(cx + x * c - y * s), float(cy + x * s + y * c)};
  }
};

ArcFrame FrameOf(const GrEllipseObject* el, double ry) {
  double rad = el->rotation * M_PI / 180;
  return ArcFrame{el->centre.x, el->centre.y, el->radius, ry, std::cos(rad), std::sin(rad)};
}

// The arc from e to f degrees: its exact ends and the table entries between
// them at the step.
void EmitArcIn(OutlineRun* run, const ArcFrame& fr, double e, double f, int32_t step) {
  Add(run, fr.At(std::cos(e * M_PI / 180), std::sin(e * M_PI / 180)));
  int32_t first = step * int32_t(std::trunc(e / (5.0 * step) + 1));
  int32_t last = step * int32_t(std::trunc(f / (5.0 * step)));
  for (int32_t i = first; i <= last; i += step) {
    SinCosPair p = SinCosAt(i);  // held inside the table for any angle
    Add(run, fr.At(p.cosine, p.sine));
  }
  Add(run, fr.At(std::cos(f * M_PI / 180), std::sin(f * M_PI / 180)));
}

void EmitArcPoints(OutlineRun* run, const GrEllipseObject* el, double e, double f, int32_t step) {
  EmitArcIn(run, FrameOf(el, el->radius * std::sin(el->tilt * M_PI / 180)), e, f, step);
}

// A circle larger on screen than the table's 5-degree chords serve (their
// middles stray more than the tolerance from it: a radius above about 130
// pixels, 50 at full quality): the step in degrees that keeps the chords
// within the tolerance, from the radius on screen; 0 when the table serves.
double FineArcDegrees(double r, bool fullQuality) {
  const double tolerance = fullQuality ? kFineCurveTolerance : kCurveTolerance;
  if (!(r > tolerance)) return 0;
  const double a = 2 * std::acos(1 - tolerance / r) * 180 / M_PI;
  if (a >= 5) return 0;
  // Whole fractions of 5 degrees, so that the steps meet the table's at
  // every 5 degrees; no finer than a twentieth of a degree.
  return 5.0 / std::min(100.0, std::ceil(5 / a));
}

// The arc from e to f degrees at a step finer than the table's: its exact
// ends and the multiples of the step between them.
void EmitFineArc(OutlineRun* run, const GrEllipseObject* el, double e, double f, double degrees) {
  const ArcFrame fr = FrameOf(el, el->radius * std::sin(el->tilt * M_PI / 180));
  auto at = [&](double d) { return fr.At(std::cos(d * M_PI / 180), std::sin(d * M_PI / 180)); };
  Add(run, at(e));
  for (int64_t k = int64_t(std::floor(e / degrees)) + 1; k * degrees < f; ++k) Add(run, at(double(k) * degrees));
  Add(run, at(f));
}

// The runs of an ellipse's arc segments.
void EllipseRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool* closed,
                 const CurveDetail* detail, bool byShadow) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  int32_t n = OBJ_PointCount(obj);
  double sweep = 0;
  for (int32_t i = 0; i < n; ++i) {
    const ArcAngles angles = OBJ_ArcAnglesAt(obj, i);
    double a0 = angles.startAngle, a1 = angles.endAngle;
    if (!(a1 > a0) || a1 - a0 > 360) continue;
    sweep += a1 - a0;
    FloatPoint first = Flat(EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a0));
    OutlineRun* run = RunFor(runs, OBJ_SegStyle(obj, i), first, byShadow);
    const double screen = e->radius * (detail ? detail->deviceScale : 1);
    const bool fullQuality = !detail || detail->fullQuality;
    if (const double fine = detail ? FineArcDegrees(screen, fullQuality) : 0; fine > 0) {
      EmitFineArc(run, e, a0, a1, fine);
      continue;
    }
    int32_t step = detail ? EllipseArcStep(screen, detail->fullQuality) : 1;
    EmitArcPoints(run, e, a0, a1, step);
  }
  *closed = sweep >= 360 - 0.0001;
}

double RoundUp3(double v) { return std::ceil(v * 1000 - 1e-9) / 1000; }

// Crests past this many are not drawn: a pitch far below the length would
// otherwise keep the drawing busy for nothing visible.
constexpr int32_t kMaxCrests = 10000;

void ThreadPens(const CurveDetail* detail, double radius, int32_t* thick, int32_t* thin) {
  const ObjDocProcs* p = OBJ_GetDocProcs();
  DocumentRecord* doc = detail ? detail->doc : nullptr;
  *thick = p->thickPen ? p->thickPen(doc, 2 * radius) : 1;
  *thin = p->thinPen ? p->thinPen(doc, 2 * radius) : 3;
}

void AddCrest(std::vector<OutlineRun>* runs, int32_t pen, const ArcFrame& fr, double e, double f,
              int32_t step) {
  runs->push_back(OutlineRun{pen, 1, {}, kNoKey});
  EmitArcIn(&runs->back(), fr, e, f, step);
}

void ThreadRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, const CurveDetail* detail) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  auto* tail = static_cast<GrThreadTail*>(OBJ_PointTail(obj));
  bool closed = false;
  EllipseRuns(obj, runs, &closed, detail, false);
  double s = std::round(2.0 * e->radius * std::sin(e->tilt * M_PI / 180) * 1e5) / 1e5;
  double L = tail->length;
  if (L == kThreadDefault) {
    L = s;
  } else if (L > s) {
    tail->length = kThreadDefault;  // the default from now on, as in the export
    L = s;
  } else if (L < 0) {
    return;  // a negative length of its own: the ellipse alone
  }
  if (!(s > 0)) return;
  double p = GetAutoLineWidth(detail ? detail->doc : nullptr, GROBJ_THREAD, e->radius, tail->pitch);
  int32_t thick = 1, thin = 3;
  ThreadPens(detail, e->radius, &thick, &thin);
  double scale = detail ? detail->deviceScale : 1e6;
  int32_t step = ArcStep(e->radius * scale, !detail || detail->fullQuality,
                               detail && detail->draft);
  ArcFrame fr = FrameOf(e, s / 2);
  double ax = -fr.s, ay = fr.c;
  double t = p;
  if (p >= 0.0001) {
    for (int32_t k = 0; L - t >= 0.0001 && k < kMaxCrests; ++k) {
      fr.cx += p * ax;
      fr.cy += p * ay;
      double u = RoundUp3(std::asin(std::min(1.0, t / s)) * 180 / M_PI);
      t += p;
      AddCrest(runs, thin, fr, 180 + u, 360 - u, step);
    }
  } else {
    t = 0;
    p = 0;
  }
  if (std::fabs(L - s) > 0.0001) {
    double d = L - (t - p);
    fr.cx += d * ax;
    fr.cy += d * ay;
    double u = RoundUp3(std::asin(std::min(1.0, L / s)) * 180 / M_PI);
    AddCrest(runs, thick, fr, 180 + u, 360 - u, step);
  }
}

void HalfThreadRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, const CurveDetail* detail) {
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  auto* tail = static_cast<GrHalfThreadTail*>(OBJ_PointTail(obj));
  double minor = e->radius * std::sin(e->tilt * M_PI / 180);
  double p = GetAutoLineWidth(detail ? detail->doc : nullptr, GROBJ_HALFTHREAD, e->radius, tail->pitch);
  int32_t thick = 1, thin = 3;
  ThreadPens(detail, e->radius, &thick, &thin);
  ArcFrame fr = FrameOf(e, minor);
  double ax = -fr.s, ay = fr.c;
  double L = tail->length, absL = std::fabs(L);
  double scale = detail ? detail->deviceScale : 1e6;
  int32_t step = ArcStep(e->radius * scale, !detail || detail->fullQuality,
                               detail && detail->draft);
  if (L >= 0) {
    fr.cx -= L * ax;
    fr.cy -= L * ay;
  }
  if (L > 0) {
    AddCrest(runs, thin, fr, 0, 110, step);
  } else {
    bool closed = false;
    std::vector<OutlineRun> base;
    EllipseRuns(obj, &base, &closed, detail, false);
    runs->insert(runs->end(), base.begin(), base.end());
    fr = FrameOf(e, minor);
  }
  double t = p;
  if (p >= 0.0001) {
    for (int32_t k = 0; t < absL && k < kMaxCrests; ++k) {
      fr.cx += p * ax;
      fr.cy += p * ay;
      t += p;
      AddCrest(runs, thin, fr, 0, 180, step);
    }
  } else {
    t = 0;
    p = 0;
  }
  double d = absL - (t - p);
  fr.cx += d * ax;
  fr.cy += d * ay;
  if (L > 0) AddCrest(runs, thick, fr, 0, 180, step);
  if (L < 0) AddCrest(runs, thin, fr, 70, 180, step);
  int32_t sidePen = OBJ_GetDocProcs()->thickPen
                        ? OBJ_GetDocProcs()->thickPen(detail ? detail->doc : nullptr, 0)
                        : 1;
  for (int sign : {1, -1}) {
    FloatPoint a{float(e->centre.x + sign * e->radius * fr.c),
                 float(e->centre.y + sign * e->radius * fr.s)};
    FloatPoint b{float(a.x - L * ax), float(a.y - L * ay)};
    runs->push_back(OutlineRun{sidePen, 1, {a}, kNoKey});
    Add(&runs->back(), b);
  }
}

}  // namespace

namespace {

// The segments of a path (types 1 to 4) into runs of equal style; whether
// the path comes back to its start.
bool EmitPathRun(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool byShadow) {
  const int type = OBJ_Type(obj);
  const int32_t n = OBJ_PointCount(obj);
  const FloatPoint3D pStart = OBJ_PathStart(obj);
  FloatPoint from = Flat(pStart);
  for (int32_t i = 0; i < n; ++i) {
    const PathSegment seg = OBJ_PathSegmentAt(obj, i);
    FloatPoint to = Flat(seg.end);
    Add(RunFor(runs, seg.style, from, byShadow, size_t(n - i) + 1), to);
    from = to;
  }
  return type == GROBJ_RECTANGLE || type == GROBJ_POLYGON || (n > 1 && Same(from, Flat(pStart)));
}

// The nodes of a Bezier path into runs of equal style, curves flattened by
// the detail; whether the path comes back to its start.
bool EmitBezierRun(GrObjectHandle obj, std::vector<OutlineRun>* runs, const CurveDetail* detail,
                   bool byShadow) {
  const int32_t n = OBJ_PointCount(obj);
  const GrBezierObject* b = OBJ_Rec<GrBezierObject>(obj);
  const auto* node = static_cast<const BezierNode*>(GetObjectPoints(obj));
  FloatPoint from = Flat(b->start);
  for (int32_t i = 0; i < n && node[i].kind != kBezierOpenEnd; ++i) {
    OutlineRun* run = RunFor(runs, node[i].style, from, byShadow);
    FloatPoint c1 = Flat(node[i].c1), c2 = Flat(node[i].c2), to = Flat(node[i].end);
    if (Same(c1, from) && Same(c2, to)) {  // a straight node: its end only
      Add(run, to);
      from = to;
      continue;
    }
    AddCubic(run, from, c1, c2, to, detail);
    from = to;
  }
  return n > 1 && Same(from, Flat(b->start));
}

}  // namespace

void CollectOutlineRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool* closed,
                        const CurveDetail* detail, bool byShadow) {
  RND_RecycleOutlineRuns(runs);
  *closed = false;
  int type = OBJ_Type(obj);
  if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
    *closed = EmitPathRun(obj, runs, byShadow);
  } else if (type == GROBJ_BEZIER) {
    *closed = EmitBezierRun(obj, runs, detail, byShadow);
  } else if (type == GROBJ_ELLIPSE) {
    EllipseRuns(obj, runs, closed, detail, byShadow);
  } else if (type == GROBJ_THREAD) {
    ThreadRuns(obj, runs, detail);
  } else if (type == GROBJ_HALFTHREAD) {
    HalfThreadRuns(obj, runs, detail);
  }
}

RND_PooledRuns::RND_PooledRuns() {
  std::vector<std::vector<OutlineRun>>& lists = gRunStore.lists;
  if (lists.empty()) return;
  runs.swap(lists.back());
  lists.pop_back();
}

RND_PooledRuns::~RND_PooledRuns() {
  RND_RecycleOutlineRuns(&runs);
  if (gRunStore.lists.size() < kSpareLists && runs.capacity() > 0)
    gRunStore.lists.push_back(std::move(runs));
}

void RND_RecycleOutlineRuns(std::vector<OutlineRun>* runs) {
  if (runs->empty()) return;
  std::vector<std::vector<FloatPoint>>& spare = gRunStore.points;
  for (OutlineRun& run : *runs) {
    if (spare.size() >= kSparePoints) break;
    const size_t capacity = run.points.capacity();
    if (capacity == 0 || capacity > kKeptPointCapacity) continue;
    run.points.clear();
    spare.push_back(std::move(run.points));
  }
  runs->clear();
}


int32_t ArcStep(double r, bool fullQuality, bool draft) {
  if (draft) return 6;
  if (fullQuality) return r > 30 ? 1 : (r > 10 ? 2 : 6);
  if (r > 250) return 1;
  if (r > 80) return 2;
  if (r > 30) return 3;
  if (r > 10) return 6;
  return 9;
}

const RenderPainters* RND_BasicPainters() {
  static constexpr RenderPainters kPainters = {&DrawObjectHalo,     &DrawObjectFillAndClip,
                                               &DrawObjectOutline,  &DrawArcWidthBands,
                                               &PaintMesh,          &RND_DropStaleHatchTiles};
  return &kPainters;
}
