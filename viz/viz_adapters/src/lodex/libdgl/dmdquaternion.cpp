// Quaternions and Euler angles.
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"

#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"

namespace {

// An axis shorter than this has no usable direction and is taken as no rotation.
constexpr double kDmdTinyAxis = 8.881784e-16;
// Squared sine of the pitch from which the Euler extraction treats the
// matrix as gimbal-locked.
constexpr double kDmdGimbalSq = 0.9999999;
// A cosine above this selects the regular branch. The extractions leave c at 0 when the pitch is
// locked; otherwise c is at least about 3.2e-4, the root of 1 - 0.9999999.
constexpr double kDmdGimbalCos = 1e-7;

double M(const double m[16], int i, int j) { return m[i * 4 + j]; }

}  // namespace

// q and -q are the same rotation; this picks the one with w >= 0. With w equal to 0 the sign is
// left alone, so half turns keep two possible forms.
void dmdQuaternionSignNormalise(double q[4]) {
  if (q[3] < 0.0)
    for (int i = 0; i < 4; ++i) q[i] = -q[i];
}

// Reads only the linear part, which must be a pure rotation. There the trace is 4w^2 - 1, so s is
// 2w and each off-diagonal difference, such as 4wx, gives its component after * 0.5 / s. The
// identity has trace 3, s = 2 and w = 1.
void dmdMatrixToQuaternion(double q[4], const double m[16]) {
  const double trace = M(m, 0, 0) + M(m, 1, 1) + M(m, 2, 2);
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0);
    q[3] = s / 2;
    q[0] = (M(m, 1, 2) - M(m, 2, 1)) * 0.5 / s;
    q[1] = (M(m, 2, 0) - M(m, 0, 2)) * 0.5 / s;
    q[2] = (M(m, 0, 1) - M(m, 1, 0)) * 0.5 / s;
  } else {
    // Work from the largest diagonal element, where s stays well away
    // from zero.
    int i = M(m, 0, 0) < M(m, 1, 1) ? 1 : 0;
    if (M(m, 2, 2) > M(m, i, i)) i = 2;
    // j and k follow i cyclically, which keeps the sign of w right for each choice of i. A half
    // turn about x has the diagonal (1, -1, -1): i = 0, s = 2 and q = (1, 0, 0, 0).
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double s = std::sqrt(M(m, i, i) - (M(m, k, k) + M(m, j, j)) + 1.0);
    q[i] = s / 2;
    q[3] = (M(m, j, k) - M(m, k, j)) * 0.5 / s;
    q[j] = (M(m, i, j) + M(m, j, i)) * 0.5 / s;
    q[k] = (M(m, i, k) + M(m, k, i)) * 0.5 / s;
  }
  dmdQuaternionSignNormalise(q);
}

// q must have unit length, as nothing here divides by its norm. The layout suits row vectors: a
// quarter turn about z, (0, 0, 0.7071, 0.7071), gives row 0 = (0, 1, 0), so x maps to y.
void dmdQuaternionToMatrix(double m[16], const double q[4]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                        2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                        2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
                        0, 0, 0, 1};
  std::memcpy(m, r, sizeof r);
}

namespace {

void Hamilton(double out[4], const double a[4], const double b[4]) {
  const double r[4] = {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
                       a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
                       a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
                       a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  std::memcpy(out, r, sizeof r);
}

}  // namespace

// The product applies b first and then a, the reverse of dmdMatrixMultiply: the matrix of a*b is
// the matrix of b times the matrix of a.
void dmdQuaternionMultiply(double out[4], const double a[4], const double b[4]) {
  Hamilton(out, a, b);
  dmdQuaternionSignNormalise(out);
}

// Dividing by the squared length makes this a true inverse for quaternions of any non-zero length.
// A zero quaternion gives zero.
void dmdQuaternionInverse(double out[4], const double q[4]) {
  const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (n == 0.0) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    return;
  }
  const double r[4] = {-q[0] / n, -q[1] / n, -q[2] / n, q[3] / n};
  std::memcpy(out, r, sizeof r);
}

void dmdQuaternionRotateVector(double out[3], const double v[3], const double q[4]) {
  // Plain Hamilton products: sign-normalising the intermediate product
  // would negate the rotated vector whenever that product's w is negative.
  double inv[4];
  dmdQuaternionInverse(inv, q);
  // Computes q * p * q^-1. The w of 1 passes through into t[3] and adds nothing to x, y or z.
  // Because the inverse divides by the squared length, the length of q cancels out; a zero q gives
  // the zero vector.
  const double p[4] = {v[0], v[1], v[2], 1.0};
  double t[4];
  Hamilton(t, p, inv);
  Hamilton(t, q, t);
  out[0] = t[0];
  out[1] = t[1];
  out[2] = t[2];
}

// The axis must have unit length and the angle is in radians. Turns beyond pi come out as the
// shorter turn the other way: 3*pi/2 about z gives (0, 0, 0.7071, -0.7071), which is flipped to
// (0, 0, -0.7071, 0.7071).
void dmdQuaternionFromUnitAxisAngle(double q[4], const double axis[3], double angle) {
  const double s = std::sin(angle / 2);
  q[0] = s * axis[0];
  q[1] = s * axis[1];
  q[2] = s * axis[2];
  q[3] = std::cos(angle / 2);
  dmdQuaternionSignNormalise(q);
}

void dmdQuaternionFromAxisAngle(double q[4], const double axis[3], double angle) {
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (len < kDmdTinyAxis) {
    q[0] = q[1] = q[2] = 0.0;
    q[3] = 1.0;
    return;
  }
  const double unit[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  dmdQuaternionFromUnitAxisAngle(q, unit, angle);
}

void dmdQuaternionToAxisAngle(const double q[4], double axis[3], double* angle) {
  const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  // No rotation has no axis of its own, so x is returned to give callers a unit vector.
  if (len == 0.0) {
    axis[0] = 1.0;
    axis[1] = axis[2] = 0.0;
    *angle = 0.0;
    return;
  }
  // Clamp: a quaternion a rounding step off unit length must not make acos
  // return NaN.
  *angle = 2 * std::acos(std::fmin(1.0, std::fmax(-1.0, q[3])));
  axis[0] = q[0] / len;
  axis[1] = q[1] / len;
  axis[2] = q[2] / len;
}

// The angles are radians about x, y and z, applied in that order, so this is qz * qy * qx. It
// pairs with the XYZ extraction below, not with the ZXY one.
void dmdEulerToQuaternion(double q[4], const double angles[3]) {
  const double sa = std::sin(angles[0] / 2), ca = std::cos(angles[0] / 2);
  const double sb = std::sin(angles[1] / 2), cb = std::cos(angles[1] / 2);
  const double sc = std::sin(angles[2] / 2), cc = std::cos(angles[2] / 2);
  q[0] = cc * cb * sa - sb * sc * ca;
  q[1] = cc * sb * ca + cb * sc * sa;
  q[2] = cb * sc * ca - cc * sb * sa;
  q[3] = cc * cb * ca + sb * sc * sa;
  dmdQuaternionSignNormalise(q);
}

// For x, then y, then z, entry (0, 2) is -sin(y). The other angles come from entry pairs sharing
// the factor cos(y), which cancels in atan2 while it is positive. Since c is never negative, y
// stays within a quarter turn: angles (0, 120, 0) in degrees come back as (180, 60, 180), the same
// rotation.
void dmdMatrixToEulerXYZ(double angles[3], const double m[16]) {
  const double s = -M(m, 0, 2);
  double c = 0.0;
  if (s * s >= kDmdGimbalSq) {
    angles[1] = s < 0 ? -M_PI / 2 : M_PI / 2;
  } else {
    c = std::sqrt(1 - s * s);
    angles[1] = std::atan2(s, c);
  }
  if (c > kDmdGimbalCos) {
    angles[0] = std::atan2(M(m, 1, 2), M(m, 2, 2));
    angles[2] = std::atan2(M(m, 0, 1), M(m, 0, 0));
  } else {
    // Gimbal lock: x and z turn about the same axis; z takes it all.
    angles[0] = 0.0;
    angles[2] = std::atan2(-M(m, 1, 0), M(m, 1, 1));
  }
}

// Here the turns run z, then x, then y, so x is the middle angle, read from entry (2, 1) =
// -sin(x). The output is still indexed by axis, not by order of turning.
void dmdMatrixToEulerZXY(double angles[3], const double m[16]) {
  const double s = -M(m, 2, 1);
  double c = 0.0;
  if (s * s >= kDmdGimbalSq) {
    angles[0] = s < 0 ? -M_PI / 2 : M_PI / 2;
  } else {
    c = std::sqrt(1 - s * s);
    angles[0] = std::atan2(s, c);
  }
  if (c > kDmdGimbalCos) {
    angles[1] = std::atan2(M(m, 2, 0), M(m, 2, 2));
    angles[2] = std::atan2(M(m, 0, 1), M(m, 1, 1));
  } else {
    // Gimbal lock: y and z turn about the same axis; z takes it all.
    angles[1] = 0.0;
    angles[2] = std::atan2(-M(m, 1, 0), M(m, 0, 0));
  }
}

// Goes through the matrix, so q must have unit length and the gimbal-lock rule of
// dmdMatrixToEulerXYZ applies.
void dmdQuaternionToEulerXYZ(double angles[3], const double q[4]) {
  double m[16];
  dmdQuaternionToMatrix(m, q);
  dmdMatrixToEulerXYZ(angles, m);
}

void dmdQuaternionToEulerZXY(double angles[3], const double q[4]) {
  double m[16];
  dmdQuaternionToMatrix(m, q);
  dmdMatrixToEulerZXY(angles, m);
}
