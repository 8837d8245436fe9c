// styledlines.cpp: solid, dashed, dotted and wide lines on screen.
#include "engine/render/styledlines/styledlines.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/helpers/rndogl.h"
#include "engine/render/styledlines/lineends.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

constexpr double kShortest = 0.0001;
constexpr int16_t kWideAbove = 4;  // device widths above this get caps and joins

bool UseGL() { return OSG_GetGLDrawingLevel() > 0; }

int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
int32_t AwayFromZero(double v) { return int32_t(v > 0 ? std::ceil(v) : std::floor(v)); }

void PolylineGDI(const FloatPoint* pts, int32_t n) {
  std::vector<Point> device(n);
  for (int32_t i = 0; i < n; ++i) {
    device[i].x = MAP_XToDeviceUnclamped(pts[i].x);
    device[i].y = MAP_YToDeviceUnclamped(pts[i].y);
  }
  if (n < 3) {
    OSG_MoveTo(&device[0]);
    OSG_LineTo(&device[1]);
    return;
  }
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(n, &poly, device.data()) != 0) return;
  OSG_FramePoly(poly);
  SL_DisposeHandle(poly);
}

void PolylineGL(const FloatPoint* pts, int32_t n) {
  std::vector<FloatPoint3D> p(n);
  for (int32_t i = 0; i < n; ++i) p[i] = {pts[i].x, pts[i].y, 0};
  ogl_DrawThickPolyline(n, p.data());
}

// A solid polyline in the style's width, with its caps and joins when wide.
void SolidLine(const FloatPoint* pts, int32_t n, const StyledLine* s) {
  bool wide = s->width > kWideAbove;
  if (UseGL()) {
    ogl_SetColor(&s->color);
    ogl_LineWidth(s->width);
    ogl_SetCapStyle(wide ? s->cap : 0);
    ogl_SetJoinStyle(wide ? s->join : 0);
    PolylineGL(pts, n);
    ogl_SetCapStyle(0);
    ogl_SetJoinStyle(0);
    return;
  }
  OSG_RGBForeColor(&s->color);
  OSG_PenSize(s->width);
  if (wide) {
    if (s->cap == 1 || s->cap == 2) OSG_PenCap(s->cap);
    if (s->join == 1 || s->join == 2) OSG_PenJoin(s->join);
  }
  PolylineGDI(pts, n);
  if (wide) {
    OSG_PenCap(0);
    OSG_PenJoin(0);
  }
}

struct DashContext {
  const StyledLine* style;
};

void DrawDash(void* context, const FloatPoint* pts, int32_t n) {
  SolidLine(pts, n, static_cast<DashContext*>(context)->style);
}

}  // namespace

void WalkDashes(const FloatPoint* pts, int32_t n, const float dashes[6], DashStretchProc dash,
                void* context) {
  if (n < 2) return;
  double period = 0;
  for (int i = 0; i < 6; ++i) period += std::max(0.0f, dashes[i]);
  if (period <= 0) {
    dash(context, pts, n);
    return;
  }
  std::vector<FloatPoint> stretch;
  int step = 0;                     // 0..5: which length of the pattern
  double left = std::max(0.0f, dashes[0]);  // what is left of it
  bool down = true;
  FloatPoint at = pts[0];
  if (down) stretch.push_back(at);
  auto flush = [&]() {
    if (stretch.size() >= 2) dash(context, stretch.data(), int32_t(stretch.size()));
    stretch.clear();
  };
  auto advance = [&]() {
    do {
      step = (step + 1) % 6;
      left = std::max(0.0f, dashes[step]);
    } while (left <= 0);  // lengths of 0 do nothing (period > 0 ends this)
    down = step % 2 == 0;
  };
  if (left <= 0) {
    advance();
    stretch.clear();
    if (down) stretch.push_back(at);
  }
  for (int32_t i = 1; i < n; ++i) {
    FloatPoint to = pts[i];
    double dx = double(to.x) - at.x, dy = double(to.y) - at.y;
    double len = std::hypot(dx, dy);
    if (len < kShortest) {
      at = to;
      continue;
    }
    double used = 0;
    while (len - used > left) {
      used += left;
      FloatPoint p{float(at.x + dx * used / len), float(at.y + dy * used / len)};
      if (down) {
        stretch.push_back(p);
        flush();
      }
      advance();
      if (down) stretch.push_back(p);
    }
    left -= len - used;
    at = to;
    if (down) stretch.push_back(to);
  }
  if (down) flush();
}

void DrawDottedLine(const FloatPoint* pts, int32_t n, int16_t width) {
  if (n < 2) return;
  int32_t previous = OSG_PenPat(width <= 2 ? kPenPatMedium : kPenPatLight);
  if (UseGL()) {
    ogl_PenDotted();
    PolylineGL(pts, n);
    glDisable(GL_LINE_STIPPLE);
  } else {
    PolylineGDI(pts, n);
  }
  OSG_PenPat(previous);
}

void DrawStyledLine(const FloatPoint* pts, int32_t n, const StyledLine* s) {
  if (!pts || n < 2 || !s) return;
  std::vector<FloatPoint> trimmed;
  if (s->dashKind & kDashLineEnds) {
    if (UseGL())
      ogl_SetColor(&s->color);
    else
      OSG_RGBForeColor(&s->color);
    trimmed.assign(pts, pts + n);
    double theta = 0, a = 0, b = 0;
    if (s->startEnd != 1 && LineEndDirection(trimmed, true, &theta))
      a = DrawLineEnd(theta, s->penWidth, s->penWidth, trimmed.front(), s->startEnd, true);
    if (s->endEnd != 1 && LineEndDirection(trimmed, false, &theta))
      b = DrawLineEnd(theta, s->penWidth, s->penWidth, trimmed.back(), s->endEnd, true);
    TrimPathEnds(&trimmed, a, b);
    pts = trimmed.data();
    n = int32_t(trimmed.size());
  }
  switch (s->dashKind & 3) {
    case kDashDashed: {
      DashContext c{s};
      WalkDashes(pts, n, s->dashes, &DrawDash, &c);
      break;
    }
    case kDashDotted:
      if (UseGL())
        ogl_SetColor(&s->color);
      else
        OSG_RGBForeColor(&s->color);
      OSG_PenSize(s->width);
      DrawDottedLine(pts, n, s->width);
      break;
    default:
      SolidLine(pts, n, s);
      break;
  }
}

bool DrawWideSegment(double dx, double dy, double length, double width, const FloatPoint* start) {
  if (length == 0 || !start) return false;  // no direction to build the box on
  double z = MAP_GetScale();
  double ex = z * dx, ey = -z * dy;  // device y runs down
  double big = std::max(std::fabs(ex), std::fabs(ey));
  double hx = z * dy * width / (2 * length), hy = z * dx * width / (2 * length);
  if (big > 32000) {
    ex *= 32000 / big;
    ey *= 32000 / big;
  }
  int32_t ox = HalfAway(hx), oy = AwayFromZero(hy);
  Point a{MAP_XToDevice(start->x), MAP_YToDevice(start->y)};
  Point b{a.x + HalfAway(ex), a.y + HalfAway(ey)};
  Point pen;
  OSG_GetPen(&pen);
  OSG_MoveTo(&b);
  if ((pen.x == b.x && pen.y == b.y) || (b.x == a.x && b.y == a.y)) return false;
  Point box[5] = {{a.x + ox, a.y + oy}, {b.x + ox, b.y + oy}, {b.x - ox, b.y - oy},
                  {a.x - ox, a.y - oy}, {a.x + ox, a.y + oy}};
  if (UseGL()) {
    FloatPoint w[4];
    for (int i = 0; i < 4; ++i) MAP_PointToWorld(&w[i], &box[i]);
    PortRGB color;
    OSG_GetForeColor(&color);
    RND_FillWorldPolygonGL(w, 4, &color);
    return true;
  }
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(5, &poly, box) != 0) return false;
  OSG_PaintPoly(poly);
  SL_DisposeHandle(poly);
  return true;
}

namespace {
int32_t WideSegmentHook(double dx, double dy, double divisor, double widthFactor,
                        const FloatPoint* start) {
  return DrawWideSegment(dx, dy, divisor, widthFactor, start) ? 1 : 0;
}
}  // namespace

void InstallStyledLineHooks() {
  OSG_GLHooks hooks = *OSG_GetGLHooks();
  hooks.fillThickSegmentGL = &WideSegmentHook;
  hooks.fillThickSegmentGDI = &WideSegmentHook;
  OSG_SetGLHooks(&hooks);
}
