// Affine matrices: products, maps, decomposition and orthonormalisation.
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"

#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"

namespace {

// Lengths below this are zero for the decomposition's mirror test: the
// spacing of doubles near 4, so rounding alone never passes it.
constexpr double kDmdTiny = 8.881784e-16;

// Only the first three doubles behind each pointer are read, so a row of a 4x4 matrix can be
// passed directly.
double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The locals hold the whole result before out is written, so out may alias a or b.
void Cross3(double out[3], const double* a, const double* b) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

double DistSq3(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot3(d, d);
}

}  // namespace

void dmdMatrixIdentity(double m[16]) {
  std::memset(m, 0, 16 * sizeof(double));
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

// Each product row goes into r first because out may be a or b, whose entries later rows still
// need. The factor a[i * 4 + 3] is 0 for rows 0 to 2 and 1 for row 3, so b's translation enters
// the last row alone.
void dmdMatrixMultiply(double out[16], const double a[16], const double b[16]) {
  double r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                     a[i * 4 + 3] * b[12 + j];
    }
    r[i * 4 + 3] = i == 3 ? 1.0 : 0.0;
  }
  std::memcpy(out, r, sizeof r);
}

void dmdPointTransform(double out[3], const double p[3], const double m[16]) {
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
  std::memcpy(out, r, sizeof r);
}

void dmdVectorTransform(double out[3], const double v[3], const double m[16]) {
  double r[3];
  for (int j = 0; j < 3; ++j) r[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j];
  std::memcpy(out, r, sizeof r);
}

void dmdMatrix3Orthonormalise(double m[9]) {
  // E = mT*m - I from the column dot products.
  double e[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      e[i * 3 + j] = m[i] * m[j] + m[3 + i] * m[3 + j] + m[6 + i] * m[6 + j] - (i == j ? 1.0 : 0.0);
  // X = I + sum c_k E^k: the series of (1 + x)^(-1/2) to the ninth power,
  // ample for the drift and slight shear this is used on.
  static constexpr double kCoeff[9] = {-0.5,          0.375,          -0.3125,
                                       0.2734375,     -0.24609375,    0.2255859375,
                                       -0.20947265625, 0.196380615234375, -0.1854705810546875};
  double x[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double power[9];
  std::memcpy(power, e, sizeof power);
  for (int k = 0; k < 9; ++k) {
    for (int i = 0; i < 9; ++i) x[i] += kCoeff[k] * power[i];
    // The last term is already added, so the next power of E is not needed.
    if (k == 8) break;
    double next[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        next[i * 3 + j] =
            power[i * 3] * e[j] + power[i * 3 + 1] * e[3 + j] + power[i * 3 + 2] * e[6 + j];
    std::memcpy(power, next, sizeof power);
  }
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i * 3 + j] = m[i * 3] * x[j] + m[i * 3 + 1] * x[3 + j] + m[i * 3 + 2] * x[6 + j];
  std::memcpy(m, r, sizeof r);
}

void dmdMatrixOrthonormalise(double out[16], const double m[16]) {
  double l[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) l[i * 3 + j] = m[i * 4 + j];
  dmdMatrix3Orthonormalise(l);
  // The copy must come before the linear part is written, or it would overwrite the result with
  // the input. In place, the translation and fourth column are already there.
  if (out != m) std::memcpy(out, m, 16 * sizeof(double));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i * 4 + j] = l[i * 3 + j];
}

int dmdMatrixDecompose(const double m[16], double translation[3], double rotation[4],
                       double scale[3]) {
  // Written before any test can fail, so the translation is valid even when the result is 0.
  if (translation) {
    translation[0] = m[12];
    translation[1] = m[13];
    translation[2] = m[14];
  }
  if (!rotation && !scale) return 1;

  auto fail = [&] {
    if (scale) scale[0] = scale[1] = scale[2] = 1.0;
    if (rotation) {
      rotation[0] = rotation[1] = rotation[2] = 0.0;
      rotation[3] = 1.0;
    }
    return 0;
  };

  double s[3];
  double rows[16];
  // Starting from the identity leaves rows with no translation and a proper fourth column; the
  // loop fills in only the unit rows.
  dmdMatrixIdentity(rows);
  for (int i = 0; i < 3; ++i) {
    s[i] = std::sqrt(Dot3(m + i * 4, m + i * 4));
    if (s[i] == 0.0) return fail();
    for (int j = 0; j < 3; ++j) rows[i * 4 + j] = m[i * 4 + j] / s[i];
  }
  double* r2 = rows + 8;
  double c[3];
  Cross3(c, rows, rows + 4);
  // For unit rows at right angles miss is 0 when right-handed and 4 when mirrored. The limit 0.01
  // accepts a third row up to 0.1 away from r0 x r1.
  double miss = DistSq3(c, r2);
  if (miss > 0.01) {
    // Not right-handed: a mirror shows as r2 pointing against r0 x r1.
    int k = 0;
    while (k < 3 && std::fabs(c[k]) <= kDmdTiny) ++k;
    // k == 3 means that r0 and r1 are parallel and span no plane. Otherwise the first usable
    // component must differ in sign: c = (0, 0, 1) with r2 = (0, 0, -1) is a mirror, and the flip
    // brings miss from 4 to 0.
    if (k == 3 || (c[k] < 0) == (r2[k] < 0)) return fail();
    s[2] = -s[2];
    for (int j = 0; j < 3; ++j) r2[j] = -r2[j];
    miss = DistSq3(c, r2);
    if (miss > 0.01) return fail();
  }
  if (rotation) {
    // The quaternion formulas expect orthonormal rows. The scale in s was measured beforehand and
    // is not affected.
    if (miss > kDmdTiny) dmdMatrixOrthonormalise(rows, rows);
    dmdMatrixToQuaternion(rotation, rows);
  }
  if (scale) std::memcpy(scale, s, sizeof s);
  return 1;
}
