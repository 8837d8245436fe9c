// Face boundaries as parameter-space polygons.
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void Box(const double* p, int32_t n, double box[4]) {
  box[0] = box[1] = 3.4028234663852886e38;
  box[2] = box[3] = -3.4028234663852886e38;
  for (int32_t k = 0; k < n; ++k) {
    box[0] = std::min(box[0], p[2 * k]), box[2] = std::max(box[2], p[2 * k]);
    box[1] = std::min(box[1], p[2 * k + 1]), box[3] = std::max(box[3], p[2 * k + 1]);
  }
}

double Quantum(double lo, double hi) {
  const double w = hi - lo;
  if (w > 0) {
    const double l = std::log10(w);
    if (l > 0 || l < -1) return 1e-11 * std::pow(10.0, std::ceil(l));
  }
  return 1e-11;
}

double Snap(double x, double q) { return std::round(x / q) * q; }

// Unit vector from a to b in scaled coordinates; false when zero.
bool Unit(const double* a, const double* b, const double s[2], double out[2]) {
  out[0] = (b[0] - a[0]) * s[0], out[1] = (b[1] - a[1]) * s[1];
  const double len = std::hypot(out[0], out[1]);
  if (len == 0) return false;
  out[0] /= len, out[1] /= len;
  return true;
}

void Remove(dglFaceBoundary* b, int32_t index) {
  std::free(b->points[index]);
  const int32_t tail = b->loopCount - index - 1;
  std::memmove(b->points + index, b->points + index + 1, tail * sizeof *b->points);
  std::memmove(b->pointCounts + index, b->pointCounts + index + 1, tail * sizeof *b->pointCounts);
  std::memmove(b->boxes + index, b->boxes + index + 1, tail * sizeof *b->boxes);
  if (b->loopFlags) std::memmove(b->loopFlags + index, b->loopFlags + index + 1, tail);
  --b->loopCount;
  b->points[b->loopCount] = nullptr;
}

}  // namespace

dglFaceBoundary* dglFaceBoundaryCreate(int32_t capacity) {
  auto* b = static_cast<dglFaceBoundary*>(std::calloc(1, sizeof(dglFaceBoundary)));
  if (!b) return nullptr;
  const size_t n = std::max<int32_t>(capacity, 1);
  b->capacity = capacity;
  b->boxes = static_cast<double(*)[4]>(std::calloc(n, sizeof *b->boxes));
  b->pointCounts = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->points = static_cast<double**>(std::calloc(n, sizeof(double*)));
  b->scratch = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->loopFlags = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!b->boxes || !b->pointCounts || !b->points || !b->scratch || !b->loopFlags) {
    dglFaceBoundaryFree(b);
    return nullptr;
  }
  return b;
}

void dglFaceBoundaryFree(dglFaceBoundary* b) {
  if (!b) return;
  for (int32_t i = 0; b->points && i < b->loopCount; ++i) std::free(b->points[i]);
  std::free(b->boxes);
  std::free(b->pointCounts);
  std::free(b->points);
  std::free(b->scratch);
  std::free(b->loopFlags);
  std::free(b);
}

int dglFaceBoundaryAdd(dglFaceBoundary* b, double* points, int32_t count) {
  if (b->loopCount >= b->capacity) return -1;
  const int32_t i = b->loopCount++;
  b->points[i] = points;
  b->pointCounts[i] = count;
  Box(points, count, b->boxes[i]);
  if (b->loopFlags) b->loopFlags[i] = 0;
  return 0;
}

void dglFaceBoundaryQuanta(const double box[4], dglFaceBoundary* b) {
  b->qu = Quantum(box[0], box[2]);
  b->qv = Quantum(box[1], box[3]);
}

void dglFaceBoundarySnap(dglFaceBoundary* b) {
  for (int32_t i = 0; i < b->loopCount; ++i) {
    double* p = b->points[i];
    for (int32_t k = 0; k < b->pointCounts[i]; ++k)
      p[2 * k] = Snap(p[2 * k], b->qu), p[2 * k + 1] = Snap(p[2 * k + 1], b->qv);
    double* box = b->boxes[i];
    box[0] = Snap(box[0], b->qu), box[2] = Snap(box[2], b->qu);
    box[1] = Snap(box[1], b->qv), box[3] = Snap(box[3], b->qv);
  }
}

int dglFaceBoundaryClean(dglFaceBoundary* b, int32_t index) {
  double* p = b->points[index];
  int32_t n = b->pointCounts[index];
  const double* box = b->boxes[index];
  const double s[2] = {box[2] > box[0] ? 1 / (box[2] - box[0]) : 1,
                       box[3] > box[1] ? 1 / (box[3] - box[1]) : 1};
  for (bool removed = true; removed;) {
    removed = false;
    for (int32_t k = 0; k < n - 1;) {
      const int32_t m = n - 1;  // distinct points
      const double* at = p + 2 * k;
      const double* prev = p + 2 * ((k + m - 1) % m);
      const double* next = p + 2 * ((k + 1) % m);
      double back[2], in[2];
      const bool drop = !Unit(at, prev, s, back) || !Unit(next, at, s, in) ||
                        back[0] * in[0] + back[1] * in[1] < -0.9999995;
      if (!drop) {
        ++k;
        continue;
      }
      if (m - 1 < 3) {
        Remove(b, index);
        return 0;
      }
      std::memmove(p + 2 * k, p + 2 * (k + 1), (n - k - 1) * 2 * sizeof(double));
      --n;
      // The closing copy follows the first point.
      p[2 * (n - 1)] = p[0], p[2 * (n - 1) + 1] = p[1];
      removed = true;
    }
  }
  b->pointCounts[index] = n;
  return 1;
}

int dglFaceBoundaryOrient(dglFaceBoundary* b, int32_t index) {
  double* p = b->points[index];
  const int32_t n = b->pointCounts[index];
  Box(p, n, b->boxes[index]);
  double twice = 0;
  for (int32_t k = 0; k + 1 < n; ++k)
    twice += (p[2 * k + 1] + p[2 * k + 3]) * (p[2 * k] - p[2 * k + 2]);
  if (twice == 0) return 0;
  if (twice < 0) {
    if (b->loopFlags) b->loopFlags[index] |= kDglBoundaryReversed;
    // Reverse the inner points; the first and its closing copy stay.
    for (int32_t i = 1, j = n - 2; i < j; ++i, --j) {
      std::swap(p[2 * i], p[2 * j]);
      std::swap(p[2 * i + 1], p[2 * j + 1]);
    }
  }
  return 1;
}
