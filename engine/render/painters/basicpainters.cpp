// basicpainters.cpp: plain outlines, solid fills and lit meshes.
#include "engine/render/painters/basicpainters.h"

#include <GL/gl.h>

#include <cmath>

#include "engine/document/doccolors.h"
#include "engine/document/grellipse.h"
#include "engine/render/geometry/beziersamples.h"
#include "engine/render/helpers/rndogl.h"
#include "engine/render/painters/objectpainters.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

constexpr float kClose = 0.0001f;

bool Same(FloatPoint a, FloatPoint b) {
  return std::fabs(a.x - b.x) < kClose && std::fabs(a.y - b.y) < kClose;
}

void Add(OutlineRun* run, FloatPoint p) {
  if (run->points.empty() || !Same(run->points.back(), p)) run->points.push_back(p);
}

// Starts a run for the pen and line style, continuing the last one when
// both are the same and it ends where this one starts.
OutlineRun* RunFor(std::vector<OutlineRun>* runs, const SegmentStyle& style, FloatPoint from) {
  if (!runs->empty() && runs->back().pen == style.pen &&
      runs->back().lineStyle == style.lineStyle && !runs->back().points.empty() &&
      Same(runs->back().points.back(), from))
    return &runs->back();
  runs->push_back(OutlineRun{style.pen, style.lineStyle, {from}});
  return &runs->back();
}

FloatPoint Flat(const FloatPoint3D& p) { return FloatPoint{p.x, p.y}; }

PortRGB ToPortRGB(const DocTables* t, const ColorSpec* c) {
  uint16_t rgb[3] = {0, 0, 0};
  ColorSpecToRGB255(t, c, rgb);
  return PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
}

bool PenOf(RenderRecord* rec, int32_t key, PortRGB* color, int16_t* width) {
  if (key == kNoKey) return false;
  PenEntry pen{};
  if (!GetPenEntry(&rec->tables, key, &pen)) return false;
  *color = ToPortRGB(&rec->tables, &pen.color);
  const RenderColorOverride& o = RND_CurrentState()->line;
  if (o.tint == -1) *color = o.color;
  if (DrawModeFlags & kDrawLayerColor) *color = RenderLayerColor;
  double px = pen.width * MAP_GetScale();
  *width = static_cast<int16_t>(px < 1 ? 1 : (px > 32000 ? 32000 : std::lround(px)));
  return true;
}

int PaintOutline(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  int type = OBJ_Type(obj);
  if (type == GROBJ_TEXT) return RND_PaintText(rec, obj, in3D);
  if (type == GROBJ_RASTER) return RND_PaintRaster(rec, obj, in3D);
  std::vector<OutlineRun> runs;
  bool closed = false;
  // Paths and Bezier paths drawn through OpenGL take full quality.
  bool full = (rec->drawingMode & kDrawFineOutput) ||
              (rec->glPass && (type == GROBJ_POLYLINE || type == GROBJ_POLYGON ||
                               type == GROBJ_BEZIER));
  CurveDetail detail{MAP_GetScale(), full};
  CollectOutlineRuns(obj, &runs, &closed, &detail);
  const GrDrawHeader* d = OBJ_Draw(obj);
  for (const OutlineRun& run : runs) {
    if (run.points.size() < 2) continue;
    StyledLine line{};
    if (run.pen == kNoKey) {
      // Invisible segments show as plain thin lines in draft display.
      if (rec->displayFlags & kDisplayFull) continue;
      line.width = 1;
      line.startEnd = line.endEnd = 1;
      DrawStyledLine(run.points.data(), int32_t(run.points.size()), &line);
      continue;
    }
    if (!PenOf(rec, run.pen, &line.color, &line.width)) continue;
    line.startEnd = line.endEnd = 1;
    LineStyleEntry ls{};
    if (run.lineStyle != 1 && GetLineStyleEntry(&rec->tables, run.lineStyle, &ls)) {
      line.dashKind = ls.kind & (kDashDashed | kDashDotted | kDashLineEnds);
      std::copy(ls.dashes, ls.dashes + 6, line.dashes);
      line.startEnd = ls.startEnd;
      line.endEnd = ls.endEnd;
      PenEntry pen{};
      if (GetPenEntry(&rec->tables, run.pen, &pen)) line.penWidth = pen.width;
    }
    if (d) {
      line.cap = d->lineEnds[kLineCap];
      line.join = d->lineEnds[kLineJoin];
    }
    DrawStyledLine(run.points.data(), int32_t(run.points.size()), &line);
  }
  return 0;
}

int PaintMesh(RenderRecord* rec, GrObjectHandle obj) {
  if (!rec->glPass || OBJ_Type(obj) != GROBJ_MESH) return 0;
  const GrMeshObject* m = OBJ_Rec<GrMeshObject>(obj);
  const MeshHeader* mesh = m->mesh;
  if (!mesh || !mesh->triangles || !mesh->points) return 0;
  const auto* tri = static_cast<const MeshTriangle*>(SL_HandleData(mesh->triangles));
  const auto* pts = static_cast<const FloatPoint3D*>(SL_HandleData(mesh->points));
  int32_t nt = std::min<int32_t>(mesh->triangleCount,
                                 SL_GetHandleSize(mesh->triangles) / int32_t(sizeof(MeshTriangle)));
  int32_t np = std::min<int32_t>(mesh->pointCount,
                                 SL_GetHandleSize(mesh->points) / int32_t(sizeof(FloatPoint3D)));
  PortRGB color{191, 191, 191};
  int16_t width = 1;
  if (rec->greyModels != -1) PenOf(rec, m->style.pen, &color, &width);
  const RenderColorOverride& o = RND_CurrentState()->fill;
  if (o.tint == -1) color = o.color;
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  ogl_SetColor(&color);
  glBegin(GL_TRIANGLES);
  for (int32_t i = 0; i < nt; ++i) {
    const MeshTriangle& t = tri[i];
    if (t.vertex[0] < 0 || t.vertex[1] < 0 || t.vertex[2] < 0 || t.vertex[0] >= np ||
        t.vertex[1] >= np || t.vertex[2] >= np)
      continue;  // a face naming a point the mesh does not have is left out
    const FloatPoint3D &a = pts[t.vertex[0]], &b = pts[t.vertex[1]], &c = pts[t.vertex[2]];
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 1e-12) glNormal3d(nx / len, ny / len, nz / len);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glVertex3f(c.x, c.y, c.z);
  }
  glEnd();
  glDisable(GL_COLOR_MATERIAL);
  return 0;
}

}  // namespace

int32_t EllipseArcStep(double r, bool fullQuality) {
  if (fullQuality) return r > 30 ? 1 : (r > 10 ? 2 : 6);
  if (r > 250) return 1;
  if (r > 80) return 2;
  if (r > 20) return 3;
  if (r > 8) return 5;
  return 9;
}

namespace {

// Points of a cubic by its size on screen: at most 4 pixels wide and high
// 2, both below 15 pixels 5, below 25 pixels 10, else 21.
int32_t BezierCount(const FloatPoint* q, const CurveDetail* detail) {
  if (!detail || detail->fullQuality) return kBezierMaxSamples;
  float minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, q[i].x);
    maxX = std::max(maxX, q[i].x);
    minY = std::min(minY, q[i].y);
    maxY = std::max(maxY, q[i].y);
  }
  double w = (maxX - minX) * detail->deviceScale, h = (maxY - minY) * detail->deviceScale;
  if (w <= 4 && h <= 4) return 2;
  if (w < 15 && h < 15) return 5;
  if (w < 25 && h < 25) return 10;
  return kBezierMaxSamples;
}

// The arc from e to f degrees: its exact ends and the table entries between
// them at the step.
void EmitArc(OutlineRun* run, const GrEllipseObject* el, double e, double f, int32_t step) {
  double rad = el->rotation * M_PI / 180, c = std::cos(rad), s = std::sin(rad);
  double ry = el->radius * std::sin(el->tilt * M_PI / 180);
  auto at = [&](double cosine, double sine) {
    double x = el->radius * cosine, y = ry * sine;
    return FloatPoint{float(el->centre.x + x * c - y * s), float(el->centre.y + x * s + y * c)};
  };
  Add(run, at(std::cos(e * M_PI / 180), std::sin(e * M_PI / 180)));
  int32_t first = step * int32_t(std::trunc(e / (5.0 * step) + 1));
  int32_t last = step * int32_t(std::trunc(f / (5.0 * step)));
  for (int32_t i = first; i <= last; i += step) {
    SinCosPair p = SinCosAt(i);  // held inside the table for any angle
    Add(run, at(p.cosine, p.sine));
  }
  Add(run, at(std::cos(f * M_PI / 180), std::sin(f * M_PI / 180)));
}

}  // namespace

void CollectOutlineRuns(GrObjectHandle obj, std::vector<OutlineRun>* runs, bool* closed,
                        const CurveDetail* detail) {
  runs->clear();
  *closed = false;
  int type = OBJ_Type(obj);
  int32_t n = OBJ_PointCount(obj);
  if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
    const GrPathObject* p = OBJ_Rec<GrPathObject>(obj);
    const auto* seg = static_cast<const PathSegment*>(GetObjectPoints(obj));
    FloatPoint from = Flat(p->start);
    for (int32_t i = 0; i < n; ++i) {
      FloatPoint to = Flat(seg[i].end);
      Add(RunFor(runs, seg[i].style, from), to);
      from = to;
    }
    *closed = type == GROBJ_RECTANGLE || type == GROBJ_POLYGON ||
              (n > 1 && Same(from, Flat(p->start)));
  } else if (type == GROBJ_BEZIER) {
    const GrBezierObject* b = OBJ_Rec<GrBezierObject>(obj);
    const auto* node = static_cast<const BezierNode*>(GetObjectPoints(obj));
    FloatPoint from = Flat(b->start);
    for (int32_t i = 0; i < n && node[i].kind != kBezierOpenEnd; ++i) {
      OutlineRun* run = RunFor(runs, node[i].style, from);
      FloatPoint c1 = Flat(node[i].c1), c2 = Flat(node[i].c2), to = Flat(node[i].end);
      if (Same(c1, from) && Same(c2, to)) {  // a straight node: its end only
        Add(run, to);
        from = to;
        continue;
      }
      const FloatPoint quad[4] = {from, c1, c2, to};
      BezierSamples s{};
      s.count = BezierCount(quad, detail);
      EvalBezierPoints(&s, &from, &c1, &c2, &to);
      for (int32_t k = 1; k < s.count; ++k)
        Add(run, FloatPoint{float(s.x[k]), float(s.y[k])});
      from = to;
    }
    *closed = n > 1 && Same(from, Flat(b->start));
  } else if (type == GROBJ_ELLIPSE) {
    const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
    const auto* arc = static_cast<const ArcSegment*>(GetObjectPoints(obj));
    double sweep = 0;
    for (int32_t i = 0; i < n; ++i) {
      double a0 = arc[i].startAngle, a1 = arc[i].endAngle;
      if (!(a1 > a0) || a1 - a0 > 360) continue;
      sweep += a1 - a0;
      FloatPoint first = Flat(EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a0));
      OutlineRun* run = RunFor(runs, arc[i].style, first);
      int32_t step = detail ? EllipseArcStep(e->radius * detail->deviceScale, detail->fullQuality)
                            : 1;
      EmitArc(run, e, a0, a1, step);
    }
    *closed = sweep >= 360 - 0.0001;
  }
}

RenderPainters RND_BasicPainters() {
  RenderPainters p{};
  p.fill = &DrawObjectFillAndClip;
  p.outline = &PaintOutline;
  p.mesh = &PaintMesh;
  return p;
}

void RND_InstallBasicPainters() {
  RenderPainters p = RND_BasicPainters();
  RND_SetPainters(&p);
}
