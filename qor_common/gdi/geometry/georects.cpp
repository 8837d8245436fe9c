// georects.cpp: integer rectangles and points, float bounds.
#include "qor_common/gdi/geometry/georects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// 128-bit so that products of two 33-bit differences cannot wrap.
using Wide = __int128;

int32_t Saturate32(Wide v) {
  constexpr Wide kMax = std::numeric_limits<int32_t>::max();
  constexpr Wide kMin = std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v > kMax ? kMax : (v < kMin ? kMin : v));
}

// Rounds half away from zero and saturates to the 32-bit range (NaN gives 0).
int32_t RoundSaturate32(double v) {
  // NaN would fail both range tests below and reach the integer cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // 2.5 becomes 3 and -2.5 becomes -3.
  v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
  // Both limits are exact in a double, and testing them after the rounding keeps the final cast in
  // range.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// One axis of GEO_MapRect: the two values of r on this axis, the source and
// destination starts and extents.
void MapAxisTruncating(int32_t* lo, int32_t* hi, int32_t srcStart, int64_t srcExtent,
                       int32_t dstStart, int64_t dstExtent) {
  Wide a = static_cast<Wide>(*lo) - srcStart;
  Wide b = static_cast<Wide>(*hi) - srcStart;
  // Keeps the division below defined when the source has no extent on this axis.
  if (srcExtent == 0) srcExtent = 1;
  // Equal extents leave a pure shift, with no rounding at all.
  if (srcExtent != dstExtent) {
    // Integer division truncates toward zero, as the mapping wants.
    a = a * dstExtent / srcExtent;
    // Multiplying before dividing keeps the fraction until the last step. With a source extent of
    // 10 and a destination extent of 3, an offset of 9 gives 27 / 10 = 2 and an offset of -5 gives
    // -15 / 10 = -1.
    b = b * dstExtent / srcExtent;
  }
  *lo = Saturate32(a + dstStart);
  *hi = Saturate32(b + dstStart);
}

// Counterpart of MapAxisTruncating with the same parameters, so that MapRectAxes can take either
// one. Rounding is applied after dstStart is added, so a half goes away from zero as seen from the
// final coordinate. An offset of 9 scaled from extent 10 to 3 gives 2.7 and lands on 3, where
// truncation gives 2.
void MapAxisRounded(int32_t* lo, int32_t* hi, int32_t srcStart, int64_t srcExtent,
                    int32_t dstStart, int64_t dstExtent) {
  double a = static_cast<double>(*lo) - srcStart;
  double b = static_cast<double>(*hi) - srcStart;
  if (srcExtent == 0) srcExtent = 1;
  if (srcExtent != dstExtent) {
    const double k = static_cast<double>(dstExtent) / static_cast<double>(srcExtent);
    a *= k;
    b *= k;
  }
  *lo = RoundSaturate32(a + dstStart);
  *hi = RoundSaturate32(b + dstStart);
}

// Maps r from src to dst one axis at a time (extents in 64 bits: the
// difference of two 32-bit edges can pass the 32-bit range).
void MapRectAxes(const Rect* dst, const Rect* src, Rect* r,
                 void (*mapAxis)(int32_t*, int32_t*, int32_t, int64_t, int32_t, int64_t)) {
  // The extents are read before r is written, and each call below receives its starts by value
  // before that axis changes, so r may be the same Rect as src or dst.
  const int64_t hS = static_cast<int64_t>(src->bottom) - src->top;
  const int64_t hD = static_cast<int64_t>(dst->bottom) - dst->top;
  const int64_t wS = static_cast<int64_t>(src->right) - src->left;
  const int64_t wD = static_cast<int64_t>(dst->right) - dst->left;
  mapAxis(&r->top, &r->bottom, src->top, hS, dst->top, hD);
  mapAxis(&r->left, &r->right, src->left, wS, dst->left, wD);
}

}  // namespace

// The y pair comes before the x pair. The result is never inverted, but equal coordinates still
// give a Rect that GEO_EmptyRect calls empty.
void GEO_SetRectFromPoints(int32_t y1, int32_t y2, int32_t x1, int32_t x2, Rect* out) {
  out->top = std::min(y1, y2);
  out->bottom = std::max(y1, y2);
  out->left = std::min(x1, x2);
  out->right = std::max(x1, x2);
}

// Because the far edges count, a Rect from 0 to 10 accepts 11 values per axis, and even the zero
// Rect contains the point (0, 0).
bool GEO_PtInRect(const Rect* r, const Point* p) {
  return p->x >= r->left && p->x <= r->right && p->y >= r->top && p->y <= r->bottom;
}

bool GEO_PtNearRect(const Rect* r, const Point* p, int32_t tolerance) {
  // 64-bit so that a large tolerance cannot wrap the grown edges.
  const int64_t t = tolerance;
  // A negative tolerance shrinks the Rect instead of growing it.
  return p->x >= r->left - t && p->x <= r->right + t && p->y >= r->top - t &&
         p->y <= r->bottom + t;
}

void GEO_SectRect(const Rect* a, const Rect* b, Rect* out) {
  // Built in a local so that out may be a or b. For spans 0..10 and 10..20 the overlap is 10..10,
  // which counts as empty and turns into the zero Rect.
  Rect s;
  s.top = std::max(a->top, b->top);
  s.left = std::max(a->left, b->left);
  s.bottom = std::min(a->bottom, b->bottom);
  s.right = std::min(a->right, b->right);
  *out = GEO_EmptyRect(&s) ? Rect{0, 0, 0, 0} : s;
}

// The zero Rect that GEO_SectRect gives for no overlap pulls the union to the origin: joined with
// 10..20 on both axes it yields 0..20. Callers that want to ignore empty input must test for it
// first.
void GEO_UnionRect(const Rect* a, const Rect* b, Rect* out) {
  Rect u;
  u.top = std::min(a->top, b->top);
  u.left = std::min(a->left, b->left);
  u.bottom = std::max(a->bottom, b->bottom);
  u.right = std::max(a->right, b->right);
  *out = u;
}

// Inverted Rects count as empty too, as does one with extent on a single axis.
bool GEO_EmptyRect(const Rect* r) { return !(r->top < r->bottom && r->left < r->right); }

// The match is exact on all four edges; a Rect that differs by one pixel is an ordinary Rect.
bool GEO_IsWideOpenRect(const Rect* r) {
  return r->top == kWideOpenRect.top && r->left == kWideOpenRect.left &&
         r->bottom == kWideOpenRect.bottom && r->right == kWideOpenRect.right;
}

// Two Rects are apart only if one ends before the other begins on some axis. Rects sharing just an
// edge pass here, although GEO_SectRect gives the zero Rect for them.
bool GEO_RectsTouch(const Rect* a, const Rect* b) {
  return !(a->bottom < b->top || b->bottom < a->top || b->right < a->left || a->right < b->left);
}

void GEO_MapRect(const Rect* dst, const Rect* src, Rect* r) {
  MapRectAxes(dst, src, r, MapAxisTruncating);
}

void GEO_MapRectRounded(const Rect* dst, const Rect* src, Rect* r) {
  MapRectAxes(dst, src, r, MapAxisRounded);
}

void GEO_PinPointInRect(const Rect* r, Point* p) {
  // Not std::clamp: an empty Rect (left > right) must not be undefined here.
  if (p->x < r->left) p->x = r->left;
  // The right and bottom tests come last and win on an inverted Rect: with left 10 and right 5, an
  // x of 7 goes to 10 and then to 5.
  if (p->x > r->right) p->x = r->right;
  if (p->y < r->top) p->y = r->top;
  if (p->y > r->bottom) p->y = r->bottom;
}

// ---- float bounds ---------------------------------------------------------

void GEO_SetBounds(double y1, double x1, double y2, double x2, FloatBounds* out) {
  // Sorting happens in double before narrowing; the conversion keeps order, so a minimum cannot
  // end up above its maximum.
  out->minY = static_cast<float>(std::min(y1, y2));
  out->maxY = static_cast<float>(std::max(y1, y2));
  out->minX = static_cast<float>(std::min(x1, x2));
  out->maxX = static_cast<float>(std::max(x1, x2));
}

void GEO_OffsetBounds(FloatBounds* b, double dx, double dy) {
  const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
  b->minX += fx;
  b->maxX += fx;
  b->minY += fy;
  b->maxY += fy;
}

// The empty value contains no point, since its minimum lies above its maximum.
bool GEO_PtInBounds(const FloatBounds* b, const FloatPoint* p) {
  return p->x >= b->minX && p->x <= b->maxX && p->y >= b->minY && p->y <= b->maxY;
}

bool GEO_PtNearBounds(double tol, const FloatBounds* b, const FloatPoint* p) {
  // tol is a double, so the grown edges are computed in double and a small tolerance is not lost
  // to float rounding.
  return p->x >= b->minX - tol && p->x <= b->maxX + tol && p->y >= b->minY - tol &&
         p->y <= b->maxY + tol;
}

// Valid bounds contain themselves. The empty value counts as contained in ordinary bounds, because
// its huge minimum and hugely negative maximum pass all four tests.
bool GEO_BoundsContain(const FloatBounds* outer, const FloatBounds* inner) {
  return inner->minX >= outer->minX && inner->maxX <= outer->maxX && inner->minY >= outer->minY &&
         inner->maxY <= outer->maxY;
}

// With tol 0, bounds are not inside themselves because equal edges fail; a small positive tol lets
// equal edges pass.
bool GEO_BoundsInside(double tol, const FloatBounds* outer, const FloatBounds* inner) {
  return inner->minX > outer->minX - tol && inner->maxX < outer->maxX + tol &&
         inner->minY > outer->minY - tol && inner->maxY < outer->maxY + tol;
}

// Spans 0..10 and 20..30 give minimum 20 and maximum 10, which GEO_BoundsValid rejects. Spans that
// only touch give a zero-size result that is valid but fails GEO_BoundsNonEmpty.
void GEO_SectBounds(const FloatBounds* a, const FloatBounds* b, FloatBounds* out) {
  FloatBounds s;
  s.minY = std::max(a->minY, b->minY);
  s.minX = std::max(a->minX, b->minX);
  s.maxY = std::min(a->maxY, b->maxY);
  s.maxX = std::min(a->maxX, b->maxX);
  *out = s;
}

// Joining the empty value with ordinary bounds returns those bounds unchanged, so a running union
// can start from it.
void GEO_UnionBounds(const FloatBounds* a, const FloatBounds* b, FloatBounds* out) {
  FloatBounds u;
  u.minY = std::min(a->minY, b->minY);
  u.minX = std::min(a->minX, b->minX);
  u.maxY = std::max(a->maxY, b->maxY);
  u.maxX = std::max(a->maxX, b->maxX);
  *out = u;
}

bool GEO_BoundsValid(const FloatBounds* b) { return b->maxX >= b->minX && b->maxY >= b->minY; }

bool GEO_BoundsNonEmpty(const FloatBounds* b) { return b->maxX > b->minX && b->maxY > b->minY; }

void GEO_CenterBoundsOn(FloatBounds* b, const FloatBounds* t) {
  // Half the difference of the edge sums is the distance between the centres. Moving 0..4 onto
  // 10..20 gives (30 - 4 - 0) * 0.5 = 13 and so 13..17.
  const float dy = ((t->maxY + t->minY) - b->maxY - b->minY) * 0.5f;
  const float dx = ((t->maxX + t->minX) - b->maxX - b->minX) * 0.5f;
  b->minY += dy;
  b->maxY += dy;
  b->minX += dx;
  b->maxX += dx;
}

bool GEO_BoundsOverlap(const FloatBounds* a, const FloatBounds* b) {
  return !(a->maxX < b->minX || b->maxX < a->minX || a->maxY < b->minY || b->maxY < a->minY);
}

void GEO_ExtendBounds(const FloatPoint* p, FloatBounds* b) {
  // The tests are independent, not else-if, because the first point added to the empty value has
  // to set both the minimum and the maximum.
  if (p->x < b->minX) b->minX = p->x;
  if (p->x > b->maxX) b->maxX = p->x;
  if (p->y < b->minY) b->minY = p->y;
  if (p->y > b->maxY) b->maxY = p->y;
}

// With y up, the top corners take maxY; the outputs run clockwise from the top left.
void GEO_GetBoundsCorners(FloatPoint* topLeft, FloatPoint* topRight, FloatPoint* bottomRight,
                          FloatPoint* bottomLeft, const FloatBounds* b) {
  const FloatBounds c = *b;  // the outputs may overlap the input
  *topLeft = {c.minX, c.maxY};
  *topRight = {c.maxX, c.maxY};
  *bottomRight = {c.maxX, c.minY};
  *bottomLeft = {c.minX, c.minY};
}

void GEO_BoundsOfPoints(FloatBounds* out, std::initializer_list<const FloatPoint*> points) {
  FloatBounds b = kEmptyFloatBounds;
  for (const FloatPoint* p : points) {
    // A null ends the list instead of being skipped: {&p1, nullptr, &p3} covers p1 alone.
    if (!p) break;
    GEO_ExtendBounds(p, &b);
  }
  *out = b;
}

void GEO_MapBounds(const FloatBounds* src, const FloatBounds* dst, FloatBounds* b) {
  // Both heights are minimum less maximum, so they are negative for valid bounds and the sign
  // cancels in hD / hS. With src y 0..10 and dst y 0..20, a b of 0..5 becomes -10..-5 relative to
  // the top, doubles to -20..-10 and ends at 0..10.
  const double hS = static_cast<double>(src->minY) - src->maxY;
  const double hD = static_cast<double>(dst->minY) - dst->maxY;
  const double wS = static_cast<double>(src->maxX) - src->minX;
  const double wD = static_cast<double>(dst->maxX) - dst->minX;
  double minY = static_cast<double>(b->minY) - src->maxY;
  double maxY = static_cast<double>(b->maxY) - src->maxY;
  double minX = static_cast<double>(b->minX) - src->minX;
  double maxX = static_cast<double>(b->maxX) - src->minX;
  if (hS != hD && hS != 0.0) {
    minY *= hD / hS;
    maxY *= hD / hS;
  }
  if (wS != wD && wS != 0.0) {
    minX *= wD / wS;
    maxX *= wD / wS;
  }
  b->minY = static_cast<float>(minY + dst->maxY);
  b->maxY = static_cast<float>(maxY + dst->maxY);
  b->minX = static_cast<float>(minX + dst->minX);
  b->maxX = static_cast<float>(maxX + dst->minX);
}

// ---- 3-D bounds -----------------------------------------------------------

void GEO_EmptyBounds3D(FloatBounds3D* out) { *out = kEmptyFloatBounds3D; }

void GEO_UnionBounds3D(const FloatBounds3D* a, const FloatBounds3D* b, FloatBounds3D* out) {
  FloatBounds3D u;
  u.minY = std::min(a->minY, b->minY);
  u.minX = std::min(a->minX, b->minX);
  u.maxY = std::max(a->maxY, b->maxY);
  u.maxX = std::max(a->maxX, b->maxX);
  u.maxZ = std::max(a->maxZ, b->maxZ);
  u.minZ = std::min(a->minZ, b->minZ);
  *out = u;
}

// As in GEO_ExtendBounds, both ends of an axis are tested separately so that one point can replace
// the whole empty value.
void GEO_ExtendBounds3D(const FloatPoint3D* p, FloatBounds3D* b) {
  if (p->x < b->minX) b->minX = p->x;
  if (p->x > b->maxX) b->maxX = p->x;
  if (p->y < b->minY) b->minY = p->y;
  if (p->y > b->maxY) b->maxY = p->y;
  if (p->z < b->minZ) b->minZ = p->z;
  if (p->z > b->maxZ) b->maxZ = p->z;
}
