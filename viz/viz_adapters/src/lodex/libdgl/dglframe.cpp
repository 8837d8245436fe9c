// Frame axes and parameter-space maps.
#include "viz/viz_adapters/src/lodex/libdgl/dglframe.h"

#include <cmath>
#include <cstring>

namespace {

// Computes single frame axes, from a given axis or from the cross product of two others, and edits
// 4 x 4 parameter maps in place. The maps act on row vectors: column 0 yields u', column 1 yields
// v', and row 3 holds the translation. A map has to be initialised before it is swapped or ranged,
// and each later call acts on the output of the earlier ones.
double Len3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void Scale3(double* v, double f) {
  v[0] *= f;
  v[1] *= f;
  v[2] *= f;
}

void Unit3(double* v) {
  const double len = Len3(v);
  if (len != 0.0) Scale3(v, 1.0 / len);
}

}  // namespace

void dglFrameAxis(double out[3], const double* axis, double length, const double a[3],
                  const double b[3], uint32_t mode) {
  if (axis) {
    std::memcpy(out, axis, 3 * sizeof(double));
    if (!(mode & kDglFrameAsGiven)) Unit3(out);
    if (mode & kDglFrameScaleLength) Scale3(out, length);
    return;
  }
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, c, sizeof c);
  Unit3(out);
  if (mode == 0) return;
  double f = (mode & kDglFrameScaleLength) ? length : 1.0;
  if (mode & kDglFrameScaleA) f *= Len3(a);
  if (mode & kDglFrameScaleB) f *= Len3(b);
  Scale3(out, f);
}

void dglPSMapInit(double m[16]) {
  static constexpr double kInit[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(m, kInit, sizeof kInit);
}

void dglPSMapSwapUV(double m[16]) {
  static constexpr int kRows[3] = {0, 1, 3};
  for (int row : kRows) {
    const double t = m[row * 4];
    m[row * 4] = m[row * 4 + 1];
    m[row * 4 + 1] = t;
  }
}

namespace {

// Follows column `col` of the map with u' = s*u + (to0 - s*from0). The
// translation is scaled too, so that maps compose: a second range change
// applies to the output of the first.
void PSMapRange(double m[16], int col, const double from[2], const double to[2]) {
  const double spanFrom = from[1] - from[0];
  const double spanTo = to[1] - to[0];
  // A zero source span would divide by zero below, so the column is cleared and the result is the
  // constant to[0].
  if (spanFrom == 0.0 || spanTo == 0.0) {
    m[col] = 0.0;
    m[4 + col] = 0.0;
    m[12 + col] = to[0];
    return;
  }
  const double s = spanTo / spanFrom;
  m[col] *= s;
  m[4 + col] *= s;
  // Taking 0..2 onto 10..14 on a fresh map gives s = 2 and a translation of 10, so u = 1 becomes
  // 12.
  m[12 + col] = m[12 + col] * s + (to[0] - s * from[0]);
}

}  // namespace

void dglPSMapRangeU(double m[16], const double from[2], const double to[2]) {
  PSMapRange(m, 0, from, to);
}

void dglPSMapRangeV(double m[16], const double from[2], const double to[2]) {
  PSMapRange(m, 1, from, to);
}
