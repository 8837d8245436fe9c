// dglvec.h: the few three-vector helpers the kernel's geometry code shares,
// written once so that every evaluation rounds the same way.
#pragma once

#include <cmath>

inline double dglDot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double dglLength(const double v[3]) { return std::sqrt(dglDot(v, v)); }
// |a - b|^2.
inline double dglDist2(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dglDot(d, d);
}
// out = a x b; out may alias a or b.
inline void dglCross(double out[3], const double a[3], const double b[3]) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  out[0] = c[0], out[1] = c[1], out[2] = c[2];
}
// Scales v to unit length; a zero vector stays zero. Returns the length.
inline double dglUnit(double v[3]) {
  const double len = dglLength(v);
  if (len != 0) v[0] /= len, v[1] /= len, v[2] /= len;
  return len;
}
// out = a + f * b; out may alias a.
inline void dglAddScaled(double out[3], const double a[3], double f, const double b[3]) {
  out[0] = a[0] + f * b[0], out[1] = a[1] + f * b[1], out[2] = a[2] + f * b[2];
}
