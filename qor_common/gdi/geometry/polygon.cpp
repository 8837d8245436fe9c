// polygon.cpp: integer polygons held in Handles.
#include "qor_common/gdi/geometry/polygon.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "qor_common/gdi/geometry/georects.h"

namespace {

constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(PolygonHeader));
constexpr int32_t kPointSize = static_cast<int32_t>(sizeof(Point));
constexpr int32_t kMaxPoints = (std::numeric_limits<int32_t>::max() - kHeaderSize) / kPointSize;

// The points in use, never more than the handle holds, so that a damaged
// count field cannot send a read past the block.
int32_t CountInUse(PolygonHandle h) {
  const PolygonHeader* hdr = GEO_PolygonHeader(h);
  if (!hdr) return 0;
  return std::clamp(hdr->count, 0, GEO_PolygonCapacity(h));
}

void BoundsOf(const Point* pts, int32_t count, Rect* out) {
  if (count <= 0) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  Rect r = {pts[0].y, pts[0].x, pts[0].y, pts[0].x};
  for (int32_t i = 1; i < count; ++i) {
    r.top = std::min(r.top, pts[i].y);
    r.bottom = std::max(r.bottom, pts[i].y);
    r.left = std::min(r.left, pts[i].x);
    r.right = std::max(r.right, pts[i].x);
  }
  *out = r;
}

// Moves v one pixel along the axis: away from the centre when grow is true,
// toward it otherwise (without passing it).
int32_t Step(int32_t v, double centre, bool grow) {
  if (grow) {
    if (v < centre && v > std::numeric_limits<int32_t>::min()) return v - 1;
    if (v > centre && v < std::numeric_limits<int32_t>::max()) return v + 1;
    return v;
  }
  if (v <= centre - 1.0) return v + 1;
  if (v >= centre + 1.0) return v - 1;
  return v;
}

int32_t Widen(int32_t v, int32_t by) {
  const int64_t w = static_cast<int64_t>(v) + by;
  return static_cast<int32_t>(std::clamp<int64_t>(w, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

PolygonHeader* GEO_PolygonHeader(PolygonHandle h) {
  if (SL_GetHandleSize(h) < kHeaderSize) return nullptr;
  return static_cast<PolygonHeader*>(SL_HandleData(h));
}

Point* GEO_PolygonPoints(PolygonHandle h) {
  PolygonHeader* hdr = GEO_PolygonHeader(h);
  return hdr ? reinterpret_cast<Point*>(reinterpret_cast<char*>(hdr) + kHeaderSize) : nullptr;
}

int32_t GEO_PolygonCapacity(PolygonHandle h) {
  const int32_t size = SL_GetHandleSize(h);
  return size < kHeaderSize ? 0 : (size - kHeaderSize) / kPointSize;
}

int GEO_NewPolygon(int32_t count, PolygonHandle* out, const Point* points) {
  if (count < 0 || count > kMaxPoints) return kErrBadArg;
  Handle h = nullptr;
  const int err = SL_NewHandle(kHeaderSize + count * kPointSize, &h, true);
  if (err != kNoErr) return err;
  PolygonHeader* hdr = GEO_PolygonHeader(h);
  hdr->count = count;
  if (points && count > 0) {
    Point* dst = GEO_PolygonPoints(h);
    std::memcpy(dst, points, static_cast<size_t>(count) * kPointSize);
    BoundsOf(dst, count, &hdr->bounds);
  }
  *out = h;
  return kNoErr;
}

int GEO_SetPolygon(PolygonHandle h, int32_t count, const Point* points) {
  if (!GEO_PolygonHeader(h)) return kErrBadHandle;
  if (count < 0 || count > kMaxPoints) return kErrBadArg;
  if (GEO_PolygonCapacity(h) < count) {
    const int err = SL_SetHandleSize(h, kHeaderSize + count * kPointSize);
    if (err != kNoErr) return err;
  }
  PolygonHeader* hdr = GEO_PolygonHeader(h);
  hdr->count = count;
  if (points && count > 0) {
    Point* dst = GEO_PolygonPoints(h);
    std::memmove(dst, points, static_cast<size_t>(count) * kPointSize);
    BoundsOf(dst, count, &hdr->bounds);
  }
  return kNoErr;
}

void GEO_GetPolygonPoint(PolygonHandle h, int32_t index, Point* out) {
  if (index < 0 || index >= CountInUse(h)) return;
  *out = GEO_PolygonPoints(h)[index];
}

int GEO_SetPolygonPoint(PolygonHandle h, const Point* p, int32_t index) {
  if (!p || index < 0 || index >= CountInUse(h)) return kErrBadHandle;
  GEO_PolygonPoints(h)[index] = *p;
  return kNoErr;
}

int GEO_CalcPolygonBounds(PolygonHandle h, Rect* out) {
  PolygonHeader* hdr = GEO_PolygonHeader(h);
  if (!hdr) return kErrBadHandle;
  BoundsOf(GEO_PolygonPoints(h), CountInUse(h), out ? out : &hdr->bounds);
  return kNoErr;
}

namespace {

// The edges that cross the horizontal through the pixel centre right of
// it, summed by direction (+1 for an edge that runs down the rows, -1 up):
// its parity is the even-odd answer, its being non-zero the winding one.
// False when the point cannot be inside at all.
bool WindingAround(PolygonHandle h, const Point* p, int32_t* winding) {
  *winding = 0;
  const PolygonHeader* hdr = GEO_PolygonHeader(h);
  if (!hdr || !p) return false;
  const int32_t count = CountInUse(h);
  if (count < 2 || !GEO_PtInRect(&hdr->bounds, p)) return false;
  const Point* pts = GEO_PolygonPoints(h);
  // The test point is the pixel centre.
  const double tx = p->x + 0.5, ty = p->y + 0.5;
  for (int32_t k = 0; k + 1 < count; ++k) {
    const Point& a = pts[k];
    const Point& b = pts[k + 1];
    if (a.x == b.x && a.y == b.y) continue;
    if ((ty <= a.y) == (ty <= b.y)) continue;  // the horizontal does not cross this edge
    // Exactly one end lies at or below the test line, so a.y != b.y.
    const double cross = a.x + (ty - a.y) * (static_cast<double>(b.x) - a.x) /
                                   (static_cast<double>(b.y) - a.y);
    if (cross > tx) *winding += b.y > a.y ? 1 : -1;
  }
  return true;
}

}  // namespace

bool GEO_PtInPolygon(PolygonHandle h, const Point* p) {
  int32_t winding = 0;
  return WindingAround(h, p, &winding) && (winding & 1) != 0;
}

bool GEO_PtInPolygonNonZero(PolygonHandle h, const Point* p) {
  int32_t winding = 0;
  return WindingAround(h, p, &winding) && winding != 0;
}

namespace {

int MovePoints(PolygonHandle h, bool grow) {
  PolygonHeader* hdr = GEO_PolygonHeader(h);
  if (!hdr) return kErrBadHandle;
  const double cx = (static_cast<double>(hdr->bounds.left) + hdr->bounds.right) / 2.0;
  const double cy = (static_cast<double>(hdr->bounds.top) + hdr->bounds.bottom) / 2.0;
  Point* pts = GEO_PolygonPoints(h);
  const int32_t count = CountInUse(h);
  for (int32_t i = 0; i < count; ++i) {
    pts[i].x = Step(pts[i].x, cx, grow);
    pts[i].y = Step(pts[i].y, cy, grow);
  }
  return kNoErr;
}

}  // namespace

int GEO_GrowPolygon(PolygonHandle h) {
  const int err = MovePoints(h, true);
  if (err != kNoErr) return err;
  Rect& b = GEO_PolygonHeader(h)->bounds;
  b.top = Widen(b.top, -1);
  b.left = Widen(b.left, -1);
  b.bottom = Widen(b.bottom, 1);
  b.right = Widen(b.right, 1);
  return kNoErr;
}

int GEO_ShrinkPolygon(PolygonHandle h) {
  const int err = MovePoints(h, false);
  if (err != kNoErr) return err;
  // Points near a centre line did not move, so the new bounds are not simply
  // the old ones less a pixel: take them from the points.
  return GEO_CalcPolygonBounds(h, nullptr);
}

bool GEO_PtInFloatPolygon(const FloatPoint* p, int32_t count, const FloatPoint* points) {
  if (!p || !points || count <= 0) return false;
  const double x = p->x, y = p->y;
  bool inside = false;
  const FloatPoint* prev = &points[count - 1];
  for (int32_t i = 0; i < count; ++i) {
    const FloatPoint* cur = &points[i];
    const double cx = cur->x, cy = cur->y, px = prev->x, py = prev->y;
    // The y test guarantees py != cy before the division.
    if (((y >= cy && y < py) || (y >= py && y < cy)) && (px - cx) * (y - cy) / (py - cy) > x - cx)
      inside = !inside;
    prev = cur;
  }
  return inside;
}
