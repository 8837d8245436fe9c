// styledlines.cpp: solid, dashed, dotted and wide lines on screen.
#include "engine/render/styledlines/styledlines.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/styledlines/lineends.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

constexpr double kShortest = 0.0001;

int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
int32_t AwayFromZero(double v) { return int32_t(v > 0 ? std::ceil(v) : std::floor(v)); }

// A solid polyline in the style's width, with its caps and joins when wide.
void SolidLine(RenderDevice* dev, const FloatPoint* pts, int32_t n, const StyledLine* s) {
  DevicePath path;
  path.points = pts;
  path.count = n;
  const DeviceStroke stroke{s->color, s->width, s->cap, s->join};
  dev->strokePath(dev, &path, &stroke);
}

struct DashContext {
  RenderDevice* dev;
  const StyledLine* style;
};

// The pen's width in world units: the style's, else its device width.
double PenWorldWidth(const StyledLine* s) {
  if (s->penWidth > 0) return s->penWidth;
  const double scale = MAP_GetScale();
  return scale > 0 ? s->width / scale : 0;
}

void FillBox(RenderDevice* dev, FloatPoint c, double ux, double uy, double along, double across,
             const PortRGB& color);

// Strokes up to this many pixels wide have no caps: the devices draw them
// with a pen stamped along the line.
constexpr double kCaplessWidth = 4;

// Whether a device strokes a line of this width with a stamped pen. The
// port's pens are whole pixels wide: a width below 4.5 rounds to a pen of
// 4, which is stamped, though the width itself is above kCaplessWidth.
bool StrokedStamped(double width) { return std::lround(width) <= kCaplessWidth; }

void DrawDashDot(void* context, FloatPoint at, double ux, double uy);

// Dashes this short (world units) are dots: the shortest a pattern keeps a
// dash of no length at.
constexpr double kDotDash = 0.001;

void DrawDash(void* context, const FloatPoint* pts, int32_t n) {
  auto* c = static_cast<DashContext*>(context);
  if (n >= 2) {
    const double dx = double(pts[n - 1].x) - pts[0].x, dy = double(pts[n - 1].y) - pts[0].y;
    const double len = std::hypot(dx, dy);
    if (len < kDotDash) {
      DrawDashDot(context, pts[0], len > 0 ? dx / len : 1, len > 0 ? dy / len : 0);
      return;
    }
  }
  const StyledLine* s = c->style;
  const double scale = MAP_GetScale();
  if (s->width < 2 || !StrokedStamped(s->width) || !(scale > 0)) {
    SolidLine(c->dev, pts, n, s);
    return;
  }
  // A stamped pen reaches past each end of a dash by up to its width, which
  // closes the gaps of a dash-dot line two to four pixels wide (it reads as
  // solid): each piece of the dash is filled as a box of its own length and
  // the line's width instead.
  const double across = s->width / scale;
  for (int32_t i = 1; i < n; ++i) {
    const double dx = double(pts[i].x) - pts[i - 1].x, dy = double(pts[i].y) - pts[i - 1].y;
    const double len = std::hypot(dx, dy);
    if (len < kShortest) continue;
    const FloatPoint mid{float((double(pts[i].x) + pts[i - 1].x) / 2), float((double(pts[i].y) + pts[i - 1].y) / 2)};
    FillBox(c->dev, mid, dx / len, dy / len, len, across, s->color);
  }
}

// Chords of a circle of radius r pixels that stray at most a quarter pixel
// from it: 2 pi / (2 acos(1 - 1/(4r))), at least 8.
int32_t CircleSegments(double r) {
  if (!(r > 0.25)) return 8;
  const double n = std::ceil(M_PI / std::acos(1 - 0.25 / r));
  return int32_t(std::clamp(n, 8.0, 1024.0));
}

// A filled disc of the diameter, as a polygon whose chords stray less than
// a quarter pixel from the circle: the count follows the radius on the
// device, so a large disc stays round and a small one costs few points.
void FillDisc(RenderDevice* dev, FloatPoint c, double diameter, const PortRGB& color) {
  const double scale = MAP_GetScale();
  const double r = diameter / 2, px = r * (scale > 0 ? scale : 1);
  const int32_t count = CircleSegments(px);
  std::vector<FloatPoint> ring(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const double a = 2 * M_PI * i / count;
    ring[static_cast<size_t>(i)] = FloatPoint{float(c.x + r * std::cos(a)), float(c.y + r * std::sin(a))};
  }
  DevicePath path;
  path.points = ring.data();
  path.count = count;
  const DeviceFill fill{color};
  dev->fillPath(dev, &path, &fill);
}

// A box centred on c, `along` long in the direction (ux, uy) and `across`
// wide.
void FillBox(RenderDevice* dev, FloatPoint c, double ux, double uy, double along, double across,
             const PortRGB& color) {
  const double ax = ux * along / 2, ay = uy * along / 2, bx = -uy * across / 2, by = ux * across / 2;
  const FloatPoint box[4] = {{float(c.x - ax - bx), float(c.y - ay - by)},
                             {float(c.x + ax - bx), float(c.y + ay - by)},
                             {float(c.x + ax + bx), float(c.y + ay + by)},
                             {float(c.x - ax + bx), float(c.y - ay + by)}};
  DevicePath path;
  path.points = box;
  path.count = 4;
  const DeviceFill fill{color};
  dev->fillPath(dev, &path, &fill);
}

// One mark of the pen's width w centred on c, shaped by the cap: a disc
// for a round cap, a w by w box for a square one, and for a flat cap a box
// w wide and as long as the smaller of w and 1.
void DotMark(RenderDevice* dev, const StyledLine* s, FloatPoint c, double ux, double uy, double w) {
  if (s->cap == 1) FillDisc(dev, c, w, s->color);
  else if (s->cap == 2) FillBox(dev, c, ux, uy, w, w, s->color);
  else FillBox(dev, c, ux, uy, std::min(w, 1.0), w, s->color);
}

// A dash of no length shows only by its cap: a disc of the pen's width for
// a round cap, a square across the line for a square one, nothing for a
// flat one.
void DrawDashDot(void* context, FloatPoint at, double ux, double uy) {
  auto* c = static_cast<DashContext*>(context);
  const StyledLine* s = c->style;
  if (s->cap == 1 || s->cap == 2) DotMark(c->dev, s, at, ux, uy, PenWorldWidth(s));
}

// A line whose points all coincide (a subpath of no length) is drawn as its
// caps: a disc for a round cap, a square along the x axis for a square one,
// nothing for a flat one. False for a line with length, and for a hairline
// (a pen of a pixel has no caps).
bool CapOfNoLength(RenderDevice* dev, const FloatPoint* pts, int32_t n, const StyledLine* s) {
  if (s->width < 2) return false;
  for (int32_t i = 1; i < n; ++i)
    if (std::hypot(double(pts[i].x) - pts[0].x, double(pts[i].y) - pts[0].y) >= kShortest) return false;
  if (s->cap == 1 || s->cap == 2) DotMark(dev, s, pts[0], 1, 0, PenWorldWidth(s));
  return true;
}

// More dots than this along one line are not drawn as marks.
constexpr int64_t kMaxDots = 200000;

}  // namespace

void WalkDashes(const FloatPoint* pts, int32_t n, const float dashes[6], DashStretchProc dash,
                void* context, DashDotProc dot) {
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
  // The next length of the pattern; the dashes of no length met on the way
  // are dots at p (period > 0 ends this).
  auto advance = [&](FloatPoint p, double ux, double uy) {
    for (;;) {
      step = (step + 1) % 6;
      left = std::max(0.0f, dashes[step]);
      if (left > 0) break;
      if (step % 2 == 0 && dot) dot(context, p, ux, uy);
    }
    down = step % 2 == 0;
  };
  if (left <= 0) {
    // The line's first direction, for a dot of no length at its start.
    double ux = 1, uy = 0;
    for (int32_t i = 1; i < n; ++i) {
      const double dx = double(pts[i].x) - at.x, dy = double(pts[i].y) - at.y, len = std::hypot(dx, dy);
      if (len >= kShortest) {
        ux = dx / len;
        uy = dy / len;
        break;
      }
    }
    if (dot) dot(context, at, ux, uy);
    advance(at, ux, uy);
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
      advance(p, dx / len, dy / len);
      if (down) stretch.push_back(p);
    }
    left -= len - used;
    at = to;
    if (down) stretch.push_back(to);
  }
  if (down) flush();
}

bool DrawWideDots(RenderDevice* dev, const FloatPoint* pts, int32_t n, const StyledLine* s) {
  const double w = PenWorldWidth(s), scale = MAP_GetScale();
  if (n < 2 || !(w > 0) || !(scale > 0)) return false;
  const double gap = s->dashes[0] > kShortest ? s->dashes[0] : 2 * w;
  // Dots closer than a pixel would merge into a line: the pattern pen
  // shows that better, and a line that long would take all day.
  double total = 0;
  for (int32_t i = 1; i < n; ++i) total += std::hypot(double(pts[i].x) - pts[i - 1].x, double(pts[i].y) - pts[i - 1].y);
  if (gap * scale < 1 || total / gap > kMaxDots) return false;
  double next = 0;  // from the segment's start to its next dot
  for (int32_t i = 1; i < n; ++i) {
    const double dx = double(pts[i].x) - pts[i - 1].x, dy = double(pts[i].y) - pts[i - 1].y;
    const double len = std::hypot(dx, dy);
    if (len < kShortest) continue;
    const double ux = dx / len, uy = dy / len;
    for (; next <= len; next += gap)
      DotMark(dev, s, FloatPoint{float(pts[i - 1].x + ux * next), float(pts[i - 1].y + uy * next)}, ux, uy, w);
    next -= len;
  }
  return true;
}

void DrawDottedPolyBuffer(RenderDevice* dev, const FloatPoint* pts, int32_t n, float width,
                          const PortRGB& color) {
  if (n < 2) return;
  DevicePath path;
  path.points = pts;
  path.count = n;
  DeviceStroke stroke{color, width};
  stroke.pattern = width <= 2 ? kPenPatMedium : kPenPatLight;
  dev->strokePath(dev, &path, &stroke);
}

double DrawStartLineEnd(RenderDevice* dev, const StyledLine* s, const std::vector<FloatPoint>& points) {
  double theta = 0;
  if (s->startEnd == 1 || !LineEndDirection(points, true, &theta)) return 0;
  return DrawLineEnd(dev, s->color, theta, s->penWidth, s->penWidth, points.front(), s->startEnd,
                     true);
}

double DrawEndLineEnd(RenderDevice* dev, const StyledLine* s, const std::vector<FloatPoint>& points) {
  double theta = 0;
  if (s->endEnd == 1 || !LineEndDirection(points, false, &theta)) return 0;
  return DrawLineEnd(dev, s->color, theta, s->penWidth, s->penWidth, points.back(), s->endEnd,
                     true);
}

void DrawStyledPolyBuffer(RenderDevice* dev, const FloatPoint* pts, int32_t n, const StyledLine* s) {
  if (!pts || n < 2 || !s) return;
  std::vector<FloatPoint> trimmed;
  if (s->dashKind & kDashLineEnds) {
    trimmed.assign(pts, pts + n);
    const double a = DrawStartLineEnd(dev, s, trimmed), b = DrawEndLineEnd(dev, s, trimmed);
    TrimPathEnds(&trimmed, a, b);
    pts = trimmed.data();
    n = int32_t(trimmed.size());
  }
  switch (s->dashKind & 3) {
    case kDashDashed: {
      DashContext c{dev, s};
      WalkDashes(pts, n, s->dashes, &DrawDash, &c, &DrawDashDot);
      break;
    }
    case kDashDotted:
      if (s->width < 3 || !DrawWideDots(dev, pts, n, s)) DrawDottedPolyBuffer(dev, pts, n, s->width, s->color);
      break;
    default:
      if (!CapOfNoLength(dev, pts, n, s)) SolidLine(dev, pts, n, s);
      break;
  }
}

bool DrawWideSegment(RenderDevice* dev, double dx, double dy, double length, double width,
                     const FloatPoint* start, const PortRGB& color) {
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
  // The port's pen remembers where the last box ended: a box that would
  // only repeat it is left out.
  Point pen;
  OSG_GetPen(&pen);
  OSG_MoveTo(&b);
  if ((pen.x == b.x && pen.y == b.y) || (b.x == a.x && b.y == a.y)) return false;
  // The box is rounded on the pixel grid.
  const Point box[4] = {{a.x + ox, a.y + oy}, {b.x + ox, b.y + oy}, {b.x - ox, b.y - oy},
                        {a.x - ox, a.y - oy}};
  DevicePath path;
  path.pixels = box;
  path.count = 4;
  const DeviceFill fill{color};
  dev->fillPath(dev, &path, &fill);
  return true;
}

int32_t RND_FillWideSegment(double dx, double dy, double divisor, double widthFactor,
                            const FloatPoint* start) {
  RenderDevice* own = RDV_Current() ? nullptr : RDV_OpenPortDevice(OSG_GetCurrentPort());
  RenderDevice* dev = own ? own : RDV_Current();
  if (!dev) return 0;
  PortRGB color;
  OSG_GetForeColor(&color);
  const int before = dev->failed;
  dev->failed = 0;
  const bool drew = DrawWideSegment(dev, dx, dy, divisor, widthFactor, start, color) && dev->failed == 0;
  if (before != 0) dev->failed = before;
  RDV_Close(own);
  return drew ? 1 : 0;
}

