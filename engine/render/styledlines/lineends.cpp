// lineends.cpp: arrowheads, dots and path trimming.
#include "engine/render/styledlines/lineends.h"

#include <cmath>


namespace {

constexpr double kSame = 0.0001;

double Length(const FloatPoint& a, const FloatPoint& b) {
  return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
}

// Drops segments from the front while the trim is longer than them; false
// when every segment would go.
bool TrimFront(std::vector<FloatPoint>* p, double trim) {
  size_t i = 0;
  while (i + 1 < p->size()) {
    double len = Length((*p)[i], (*p)[i + 1]);
    // A trim equal to the segment stops here too, leaving two coincident points. With segments of
    // 3 and 5 and a trim of 4, the first is dropped and the path starts 1/5 along the second.
    if (len >= trim) break;
    trim -= len;
    ++i;
  }
  if (i + 1 >= p->size()) return false;
  p->erase(p->begin(), p->begin() + i);
  double len = Length((*p)[0], (*p)[1]);
  if (trim != 0 && len > kSame) {
    double k = trim / len;
    (*p)[0] = {float((*p)[0].x + ((*p)[1].x - (*p)[0].x) * k),
               float((*p)[0].y + ((*p)[1].y - (*p)[0].y) * k)};
  }
  return true;
}

}  // namespace

void GetLineEndSize(double* shortening, double* openingAngle, double* length, int32_t code) {
  if (code >= 2 && code <= 37) {
    // Codes 2 to 37 form three blocks of twelve, one per arrowhead kind. Code 18 gives i = 4:
    // angle 30, length 30, shortening 28, and kind 2 in GetLineEndShape.
    const int i = (code - 2) % 12;
    static const double kAngles[4] = {20, 30, 45, 60};
    *openingAngle = kAngles[i / 3];
    *length = 20 + 10 * (i % 3);
    *shortening = *length - 2;
  } else if (code >= 38 && code <= 46) {
    *openingAngle = 0;
    *length = code - 36;
    *shortening = 0;
  } else {
    *openingAngle = 20;
    *length = 20;
    *shortening = 0;
  }
}

LineEndShape GetLineEndShape(int32_t code) {
  LineEndShape s{};
  GetLineEndSize(&s.trimFactor, &s.openingAngle, &s.lengthFactor, code);
  if (code >= 2 && code <= 37) s.kind = 1 + (code - 2) / 12;
  else if (code >= 38 && code <= 46) s.kind = 4;
  return s;
}

// Skips points that coincide with the end and gives the angle pointing out of the path there;
// theta is left unset on false.
bool LineEndDirection(const std::vector<FloatPoint>& p, bool atStart, double* theta) {
  if (p.empty()) return false;
  const FloatPoint& e = atStart ? p.front() : p.back();
  for (size_t k = 1; k < p.size(); ++k) {
    const FloatPoint& q = atStart ? p[k] : p[p.size() - 1 - k];
    if (std::fabs(q.x - e.x) > kSame || std::fabs(q.y - e.y) > kSame) {
      *theta = std::atan2(double(q.y) - e.y, double(q.x) - e.x) + M_PI;
      return true;
    }
  }
  return false;
}

bool ArrowheadTriangle(int32_t code, double theta, const FloatPoint& end, double w, double halo,
                       bool noHalo, FloatPoint out[3]) {
  LineEndShape s = GetLineEndShape(code);
  if (s.kind < 1 || s.kind > 3) return false;
  double alpha = s.openingAngle / 2 * M_PI / 180;
  double length = s.lengthFactor * w;
  // The halo widens the head by g on each side. Moving the tip forward by g / sin(alpha) shifts
  // the slanted sides out by exactly g, and the back edge moves back by g. With angle 60, length
  // 20, w 1 and halo 3, the tip is at 2 and the back at -21.
  double g = noHalo ? 0 : (halo - w) / 2;
  double t = noHalo ? 0 : g / std::sin(alpha);
  double l = length + g + t;
  double h = l * std::tan(alpha);
  double pts[3][2] = {{t, 0}, {t - l, h}, {t - l, -h}};
  // Kinds 2 and 3 tilt the back edge by 30 degrees, in opposite directions, keeping its length of
  // 2h.
  if (s.kind == 2) {
    pts[1][0] = t - l - h / 2;
    pts[1][1] = 0.8660254 * h;
    pts[2][0] = t - l + h / 2;
    pts[2][1] = -0.8660254 * h;
  } else if (s.kind == 3) {
    pts[1][0] = t - l + h / 2;
    pts[1][1] = 0.8660254 * h;
    pts[2][0] = t - l - h / 2;
    pts[2][1] = -0.8660254 * h;
  }
  double c = std::cos(theta), sn = std::sin(theta);
  for (int i = 0; i < 3; ++i)
    out[i] = {float(end.x + pts[i][0] * c - pts[i][1] * sn),
              float(end.y + pts[i][0] * sn + pts[i][1] * c)};
  return true;
}

// Returns how far the caller should shorten the line, in the units of w; the halo does not add to
// it. A dot returns 0, so the line runs to its centre.
double DrawLineEnd(RenderDevice* dev, const PortRGB& color, double theta, double w, double halo,
                   const FloatPoint& end, int32_t code, bool noHalo) {
  LineEndShape s = GetLineEndShape(code);
  const DeviceFill fill{color};
  if (s.kind == 4) {
    DevicePath dot;
    dot.shape = PathShape::kDisc;
    dot.points = &end;
    dot.count = 1;
    dot.radius = (s.lengthFactor * w + (noHalo ? 0 : halo - w)) / 2;
    dev->fillPath(dev, &dot, &fill);
    return 0;
  }
  FloatPoint tri[3];
  if (!ArrowheadTriangle(code, theta, end, w, halo, noHalo, tri)) return 0;
  DevicePath head;
  head.points = tri;
  head.count = 3;
  dev->fillPath(dev, &head, &fill);
  return s.trimFactor * w;
}

// A negative trim leaves its end alone. The back is trimmed on the already shortened path, and if
// that fails the front's trim stays; if the front fails, the back is not tried.
void TrimPathEnds(std::vector<FloatPoint>* points, double a, double b) {
  if (points->size() < 2) return;
  if (a >= 0) {
    std::vector<FloatPoint> trimmed = *points;
    if (!TrimFront(&trimmed, a)) return;  // nothing would be left: unchanged
    *points = trimmed;
  }
  if (b >= 0) {
    std::vector<FloatPoint> reversed(points->rbegin(), points->rend());
    if (!TrimFront(&reversed, b)) return;
    points->assign(reversed.rbegin(), reversed.rend());
  }
}
