// oglthicklines.cpp: thick polylines with caps and joins made of triangles.
#include <GL/gl.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/oglprims.h"

namespace {

float g_lineWidth = 1.0f;
int16_t g_cap = kOglCapNone;
int16_t g_join = kOglJoinMiter;

// The four corners of one segment: A, B at its start, C, D at its end; A and
// C on the plus side of its direction, B and D on the minus side.
struct Corners {
  FloatPoint a, b, c, d;
};
// Grows to the largest polyline seen, never shrinks.
std::vector<Corners> g_corners;

constexpr double kPi = 3.14159265358979323846;

// Pixel width of the remembered line width and its half in world units.
int PixelWidth() { return static_cast<int>(g_lineWidth); }
float HalfWidth(int w) {
  const double scale = MAP_GetScale();
  return scale > 0 ? static_cast<float>(w / (scale * 2.0)) : 0.0f;
}

float Dist2(const FloatPoint& p, const FloatPoint& q) {
  const float dx = p.x - q.x, dy = p.y - q.y;
  return dx * dx + dy * dy;
}

// Corners of the segment from p to q; false for a zero-length segment.
bool SegmentCorners(const FloatPoint& p, const FloatPoint& q, float h, Corners* out) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0)) return false;
  const float nx = static_cast<float>(h * -dy / length);
  const float ny = static_cast<float>(h * dx / length);
  out->a = {p.x + nx, p.y + ny};
  out->b = {p.x - nx, p.y - ny};
  out->c = {q.x + nx, q.y + ny};
  out->d = {q.x - nx, q.y - ny};
  return true;
}

void Strip(std::initializer_list<FloatPoint> points) {
  glBegin(GL_TRIANGLE_STRIP);
  for (const FloatPoint& p : points) glVertex2f(p.x, p.y);
  glEnd();
}

// Intersection of the line through p1 along d1 with the line through p2
// along d2; false when they are parallel.
bool Intersect(const FloatPoint& p1, double d1x, double d1y, const FloatPoint& p2, double d2x,
               double d2y, FloatPoint* out) {
  const double det = d1x * d2y - d1y * d2x;
  if (std::fabs(det) < 1e-12) return false;
  const double t = ((p2.x - p1.x) * d2y - (p2.y - p1.y) * d2x) / det;
  out->x = static_cast<float>(p1.x + t * d1x);
  out->y = static_cast<float>(p1.y + t * d1y);
  return true;
}

}  // namespace

void ogl_LineWidth(int16_t width) {
  glLineWidth(width);
  g_lineWidth = width;
}

float ogl_GetLineWidth() { return g_lineWidth; }
void ogl_SetCapStyle(int16_t cap) { g_cap = cap; }
void ogl_SetJoinStyle(int16_t join) { g_join = join; }
int16_t ogl_GetCapStyle() { return g_cap; }
int16_t ogl_GetJoinStyle() { return g_join; }

void ogl_PenNormal() {
  glColor3f(0, 0, 0);
  ogl_LineWidth(1);
}

void ogl_PenDotted() {
  glLineStipple(1, 0x5555);
  glEnable(GL_LINE_STIPPLE);
}

void ogl_DrawLine3(const FloatPoint3D* a, const FloatPoint3D* b) {
  if (!a || !b) return;
  glBegin(GL_LINES);
  glVertex3f(a->x, a->y, a->z);
  glVertex3f(b->x, b->y, b->z);
  glEnd();
}

void ogl_DrawThickLine(const FloatPoint* a, const FloatPoint* b) {
  if (!a || !b) return;
  const int w = PixelWidth();
  if (w <= 2) {
    glBegin(GL_LINES);
    glVertex2f(b->x, b->y);
    glVertex2f(a->x, a->y);
    glEnd();
    return;
  }
  Corners k;
  if (!SegmentCorners(*b, *a, HalfWidth(w), &k)) return;
  glPolygonMode(GL_FRONT, GL_FILL);
  Strip({k.a, k.b, k.c, k.d});
}

void ogl_DrawLineCap(const FloatPoint* neighbour, const FloatPoint* end, float h) {
  if (!neighbour || !end) return;
  if (g_cap == kOglCapRound) {
    ogl_PaintDots(1, end, h);
  } else if (g_cap == kOglCapSquare) {
    const double dx = end->x - neighbour->x, dy = end->y - neighbour->y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return;  // no direction to extend in
    const float ux = static_cast<float>(h * dx / length), uy = static_cast<float>(h * dy / length);
    const FloatPoint v = {uy, -ux};
    Strip({{end->x + v.x, end->y + v.y},
           {end->x - v.x, end->y - v.y},
           {end->x + v.x + ux, end->y + v.y + uy},
           {end->x - v.x + ux, end->y - v.y + uy}});
  }
}

void ogl_DrawLineJoin(int32_t index, const FloatPoint* previous, const FloatPoint* next,
                      const FloatPoint* joint, float h) {
  if (!previous || !next || !joint || index < 1 ||
      index >= static_cast<int32_t>(g_corners.size()) || !(h > 0))
    return;
  const Corners& cur = g_corners[static_cast<size_t>(index)];
  const Corners& prev = g_corners[static_cast<size_t>(index) - 1];
  // The segments continue straight on: nothing to fill.
  if (Dist2(cur.a, prev.c) / (2.0 * h * h) < 1e-6) return;
  if (g_join == kOglJoinRound) {
    ogl_PaintDots(1, joint, h);
    return;
  }
  // The outer side is the one whose corner lies farther from the previous
  // point.
  const bool minusSide = Dist2(cur.b, *previous) >= Dist2(cur.a, *previous);
  const FloatPoint cornerHere = minusSide ? cur.b : cur.a;
  const FloatPoint cornerBefore = minusSide ? prev.d : prev.c;
  if (g_join == kOglJoinMiter) {
    double angle = (std::atan2(next->y - joint->y, next->x - joint->x) -
                    std::atan2(previous->y - joint->y, previous->x - joint->x)) *
                   180.0 / kPi;
    while (angle < 0) angle += 360.0;
    while (angle >= 360.0) angle -= 360.0;
    if (angle > 180.0) angle = 360.0 - angle;
    FloatPoint miter;
    // The miter point lies where the outer edges of both segments meet.
    const FloatPoint edgeBefore = minusSide ? prev.b : prev.a;
    const FloatPoint edgeHere = minusSide ? cur.d : cur.c;
    if (angle >= 45.0 &&
        Intersect(edgeBefore, cornerBefore.x - edgeBefore.x, cornerBefore.y - edgeBefore.y,
                  cornerHere, edgeHere.x - cornerHere.x, edgeHere.y - cornerHere.y, &miter)) {
      Strip({*joint, cornerHere, cornerBefore, miter});
      return;
    }
  }
  glBegin(GL_TRIANGLES);
  glVertex2f(joint->x, joint->y);
  glVertex2f(cornerHere.x, cornerHere.y);
  glVertex2f(cornerBefore.x, cornerBefore.y);
  glEnd();
}

void ogl_DrawThickPolyline(int32_t count, const FloatPoint3D* points) {
  if (!points || count < 1) return;
  const int w = PixelWidth();
  const float h = HalfWidth(w);
  const FloatPoint3D& first = points[0];
  const FloatPoint3D& last = points[count - 1];
  const bool closed = count > 1 && std::fabs(first.x - last.x) < 0.0001f &&
                      std::fabs(first.y - last.y) < 0.0001f && std::fabs(first.z - last.z) < 0.0001f;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (w <= 2) {
    if (count >= 2) {
      glBegin(GL_LINE_STRIP);
      for (int32_t i = 0; i < count; ++i) glVertex2f(points[i].x, points[i].y);
      glEnd();
    }
    return;
  }
  // Consecutive points in the same place make no segment: they are passed
  // over, so that no offset is divided by a zero length.
  std::vector<FloatPoint> p;
  p.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const FloatPoint q = {points[i].x, points[i].y};
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  }
  const int32_t n = static_cast<int32_t>(p.size());
  if (g_corners.size() < static_cast<size_t>(count)) g_corners.resize(static_cast<size_t>(count));
  if (n < 2) return;
  if (!closed) ogl_DrawLineCap(&p[1], &p[0], h);
  for (int32_t i = 0; i + 1 < n; ++i) {
    Corners& k = g_corners[static_cast<size_t>(i)];
    SegmentCorners(p[static_cast<size_t>(i)], p[static_cast<size_t>(i) + 1], h, &k);
    Strip({k.a, k.b, k.c, k.d});
    if (i > 0)
      ogl_DrawLineJoin(i, &p[static_cast<size_t>(i) - 1], &p[static_cast<size_t>(i) + 1],
                       &p[static_cast<size_t>(i)], h);
  }
  if (!closed) {
    ogl_DrawLineCap(&p[static_cast<size_t>(n) - 2], &p[static_cast<size_t>(n) - 1], h);
  } else if (n > 2) {
    g_corners[static_cast<size_t>(n) - 1] = g_corners[0];
    ogl_DrawLineJoin(n - 1, &p[static_cast<size_t>(n) - 2], &p[1], &p[static_cast<size_t>(n) - 1],
                     h);
  }
}

void ogl_FrameBounds(const FloatBounds* bounds) {
  if (!bounds) return;
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glRectf(bounds->minX, bounds->minY, bounds->maxX, bounds->maxY);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void ogl_FrameBoundsThick(const FloatBounds* bounds) {
  if (!bounds) return;
  const FloatPoint3D corners[5] = {{bounds->minX, bounds->minY, 0},
                                   {bounds->maxX, bounds->minY, 0},
                                   {bounds->maxX, bounds->maxY, 0},
                                   {bounds->minX, bounds->maxY, 0},
                                   {bounds->minX, bounds->minY, 0}};
  ogl_DrawThickPolyline(5, corners);
}
