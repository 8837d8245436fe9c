// dnrbvec.h: the three-vector helpers the NURBS operations share.
#pragma once

inline double dnrbDot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// |a - b|^2.
inline double dnrbDist2(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dnrbDot(d, d);
}
// out = a x b (out must not alias a or b).
inline void dnrbCross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
