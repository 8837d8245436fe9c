// matrix.cpp: Matrix3 and Matrix4 transforms and projection.
#include "qor_common/gdi/geometry/matrix.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/georects.h"

namespace {

// Builds 2-D and 3-D transforms, applies them to points and boxes, and inverts them. Points are
// row vectors, so translation sits in the last row and a step multiplied on the right acts after
// those already in the matrix. The builders fill a small matrix and append it that way, either to
// a matrix passed in or to the current one kept here. Projection runs through one shared routine
// that does the perspective divide, and boxes are projected corner by corner. The current matrices
// and the 2-D offset are process-wide state, so set them before calling the functions that take no
// matrix.
Matrix3 gCurrent3 = kIdentityMatrix3;
Matrix4 gCurrent4 = kIdentityMatrix4;
// Added by MTX_ProjectPoint2With after the divide, so it reaches 2-D projections but not the 3-D
// results.
FloatPoint gOffset2 = {0.0f, 0.0f};

// Rotations round their sine and cosine so that quarter turns are exact.
constexpr int16_t kRotationDecimals = 10;
// Without the rounding, the cosine of a quarter turn comes out near 6e-17 instead of 0, and the
// residue would spread through later products.
double RoundedSin(double a) { return GEO_RoundTo(kRotationDecimals, std::sin(a)); }
double RoundedCos(double a) { return GEO_RoundTo(kRotationDecimals, std::cos(a)); }

// NaN is near nothing, so the matrix tests that use this reject it.
bool Near(double v, double target) { return std::fabs(v - target) <= kMatrixTolerance; }

// m = m x b.
void PostMultiply3(Matrix3* m, const Matrix3& b) { MTX_Multiply3(&b, m, m); }
// The multiply functions take the right operand first and the output second. Here m is both output
// and left operand, which works because the product is built in a local.
void PostMultiply4(Matrix4* m, const Matrix4& b) { MTX_Multiply4(&b, m, m); }

// The sums of the row-vector product and the perspective divide; the caller
// takes x and y (and z) from the result.
void Project(const FloatPoint3D* in, const Matrix4* mat, double* x, double* y, double* z) {
  const double* m = mat->m;
  const double px = in->x, py = in->y, pz = in->z;
  // The fourth column gives the perspective weight. It is zero for affine matrices, so w is
  // exactly 1 and the divide is skipped. After MTX_Perspective4 with dz = 100, a point at z = 50
  // has w = 0.5 and its x and y double.
  const double w = px * m[3] + py * m[7] + pz * m[11] + 1.0;
  // A point with no finite image goes to the origin instead of producing infinities.
  if (w == 0.0) {
    *x = *y = *z = 0.0;
    return;
  }
  double sx = px * m[0] + py * m[4] + pz * m[8] + m[12];
  double sy = px * m[1] + py * m[5] + pz * m[9] + m[13];
  double sz = px * m[2] + py * m[6] + pz * m[10] + m[14];
  if (w != 1.0) {
    sx /= w;
    sy /= w;
    sz /= w;
  }
  *x = sx;
  *y = sy;
  *z = sz;
}

// The 8 corners of a box.
void Corners(const FloatBounds3D* b, FloatPoint3D out[8]) {
  // z varies fastest, so out[0] is the minimum corner and out[7] the maximum one.
  int k = 0;
  for (float x : {b->minX, b->maxX})
    for (float y : {b->minY, b->maxY})
      for (float z : {b->minZ, b->maxZ}) out[k++] = {x, y, z};
}

// Determinant of the 3 x 3 minor of m without row r and column c.
double Minor(const double* m, int r, int c) {
  double a[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j) {
      if (j == c) continue;
      a[k++] = m[i * 4 + j];
    }
  }
  // The nine kept elements lie row by row in a, and the determinant is expanded along their first
  // row.
  return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
         a[2] * (a[3] * a[7] - a[4] * a[6]);
}

}  // namespace

// ---- products -------------------------------------------------------------

void MTX_Multiply3(const Matrix3* right, Matrix3* out, const Matrix3* left) {
  Matrix3 r;  // out may alias either operand
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      // Row i of left times column j of right; for row vectors left is therefore applied first.
      for (int k = 0; k < 3; ++k) s += left->m[i * 3 + k] * right->m[k * 3 + j];
      r.m[i * 3 + j] = s;
    }
  *out = r;
}

void MTX_Multiply4(const Matrix4* right, Matrix4* out, const Matrix4* left) {
  // A separate result is needed because out may be one of the operands, whose elements are still
  // being read.
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += left->m[i * 4 + k] * right->m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  *out = r;
}

// ---- the current transforms -----------------------------------------------

void MTX_ResetCurrent3() { gCurrent3 = kIdentityMatrix3; }
void MTX_GetCurrent3(Matrix3* out) { *out = gCurrent3; }
// A null pointer leaves the current matrix as it is.
void MTX_SetCurrent3(const Matrix3* m) {
  if (m) gCurrent3 = *m;
}
void MTX_GetCurrent4(Matrix4* out) { *out = gCurrent4; }
void MTX_SetCurrent4(const Matrix4* m) {
  if (m) gCurrent4 = *m;
}

FloatPoint MTX_GetProjectionOffset() { return gOffset2; }
void MTX_SetProjectionOffset(float x, float y) { gOffset2 = {x, y}; }

// This and the three calls after it append to the current matrix, so order matters:
// MTX_Translate(10, 0) followed by MTX_Scale(2, 2) takes (1, 0) to 11 and then to 22.
void MTX_Translate(double dx, double dy) { MTX_Translate3(dx, dy, &gCurrent3); }
void MTX_Rotate(double angle) { MTX_Rotate3(angle, &gCurrent3); }
void MTX_Scale(double sx, double sy) { MTX_Scale3(sx, sy, &gCurrent3); }
void MTX_Shear(double a, double b) { MTX_Shear3(a, b, &gCurrent3); }

void MTX_TransformPoint(FloatPoint* out, const FloatPoint* in) {
  MTX_TransformPoint3(&gCurrent3, in, out);
}

// Leaves out the projection offset, unlike MTX_ProjectPoint2.
void MTX_ProjectPoint3(const FloatPoint3D* in, FloatPoint3D* out) {
  MTX_TransformPoint4(in, out, &gCurrent4);
}

void MTX_ProjectPoint2(const FloatPoint3D* in, FloatPoint* out) {
  MTX_ProjectPoint2With(in, out, &gCurrent4);
}

void MTX_ProjectBounds3(FloatBounds3D* b) { MTX_TransformBounds3(b, &gCurrent4); }

void MTX_ProjectBoundsTo2(FloatBounds* out, const FloatBounds3D* in) {
  MTX_ProjectBoundsTo2With(out, &gCurrent4, in);
}

// ---- given Matrix3 --------------------------------------------------------

void MTX_Translate3(double dx, double dy, Matrix3* m) {
  Matrix3 b = kIdentityMatrix3;
  b.m[6] = dx;
  b.m[7] = dy;
  PostMultiply3(m, b);
}

void MTX_Rotate3(double angle, Matrix3* m) {
  const double s = RoundedSin(angle), c = RoundedCos(angle);
  Matrix3 b = kIdentityMatrix3;
  // A positive angle turns the x axis toward the y axis: a quarter turn takes (1, 0) to (0, 1).
  b.m[0] = c;
  b.m[1] = s;
  b.m[3] = -s;
  b.m[4] = c;
  PostMultiply3(m, b);
}

// Also scales any translation already in m, since the scaling acts after it.
void MTX_Scale3(double sx, double sy, Matrix3* m) {
  Matrix3 b = kIdentityMatrix3;
  b.m[0] = sx;
  b.m[4] = sy;
  PostMultiply3(m, b);
}

void MTX_Shear3(double a, double b, Matrix3* m) {
  Matrix3 s = kIdentityMatrix3;
  // a adds a share of y to x, and b a share of x to y: with a = 0.5 and b = 0, (0, 2) becomes (1,
  // 2).
  s.m[3] = a;
  s.m[1] = b;
  PostMultiply3(m, s);
}

void MTX_TransformPoint3(const Matrix3* mat, const FloatPoint* in, FloatPoint* out) {
  const double* m = mat->m;
  // Both coordinates are copied first so that out may be in. The third column is not read and
  // there is no divide.
  const double x = in->x, y = in->y;
  *out = {static_cast<float>(x * m[0] + y * m[3] + m[6]),
          static_cast<float>(x * m[1] + y * m[4] + m[7])};
}

// Inverts only the upper 2 x 2 part. The result carries no translation, so a caller has to deal
// with that separately. When it returns false, out is untouched.
bool MTX_InvertLinear3(Matrix3* out, const Matrix3* in) {
  const double* m = in->m;
  const double det = m[0] * m[4] - m[1] * m[3];
  if (!(std::fabs(det) >= 1e-7)) return false;  // also refuses NaN
  Matrix3 r = kIdentityMatrix3;
  // Scaling by 2 and 4 has det 8 and gives 4 / 8 = 0.5 and 2 / 8 = 0.25.
  r.m[0] = m[4] / det;
  r.m[1] = -m[1] / det;
  r.m[3] = -m[3] / det;
  r.m[4] = m[0] / det;
  *out = r;
  return true;
}

bool MTX_IsIdentity3(const Matrix3* mat) {
  const double* m = mat->m;
  return Near(m[1], 0) && Near(m[2], 0) && Near(m[3], 0) && Near(m[5], 0) && Near(m[6], 0) &&
         Near(m[7], 0) && Near(m[4], 1) && Near(m[8], 1);
}

// The offsets m[6] and m[7] are not tested, as any value is allowed there; the identity therefore
// passes too.
bool MTX_IsPureTranslation3(const Matrix3* mat) {
  const double* m = mat->m;
  return Near(m[0], 1) && Near(m[4], 1) && Near(m[1], 0) && Near(m[2], 0) && Near(m[3], 0) &&
         Near(m[5], 0);
}

// The tolerance is absolute for each element, so it is relatively coarse for small scales and
// strict for large offsets.
bool MTX_Equal3(const Matrix3* a, const Matrix3* b) {
  for (int i = 0; i < 9; ++i)
    if (!Near(a->m[i], b->m[i])) return false;
  return true;
}

bool MTX_GetUniformScale3(const Matrix3* mat, double* factor) {
  const double* m = mat->m;
  // Rotation, shear, translation and mirroring all fail here, and the caller then gets the neutral
  // factor 1. Slightly unequal scales pass and report the x scale.
  if (Near(m[1], 0) && Near(m[3], 0) && Near(m[6], 0) && Near(m[7], 0) &&
      std::fabs(m[0] - m[4]) < 0.01 && m[0] > 0) {
    *factor = m[0];
    return true;
  }
  *factor = 1.0;
  return false;
}

// ---- given Matrix4 --------------------------------------------------------

void MTX_Identity4(Matrix4* out) { *out = kIdentityMatrix4; }

void MTX_From3To4(Matrix4* out, const Matrix3* in) {
  // Row and column 2 of the 3 x 3 matrix move to row and column 3, and an identity z axis is
  // slotted in, so translation lands in m[12] and m[13] and z passes through.
  const double* a = in->m;
  *out = Matrix4{{a[0], a[1], 0, a[2], a[3], a[4], 0, a[5], 0, 0, 1, 0, a[6], a[7], 0, a[8]}};
}

void MTX_Translate4(double dx, double dy, double dz, Matrix4* m) {
  Matrix4 b = kIdentityMatrix4;
  b.m[12] = dx;
  b.m[13] = dy;
  b.m[14] = dz;
  PostMultiply4(m, b);
}

void MTX_Scale4(double sx, double sy, double sz, Matrix4* m) {
  Matrix4 b = kIdentityMatrix4;
  b.m[0] = sx;
  b.m[5] = sy;
  b.m[10] = sz;
  PostMultiply4(m, b);
}

void MTX_RotateX4(double angle, Matrix4* m) {
  const double s = RoundedSin(angle), c = RoundedCos(angle);
  Matrix4 b = kIdentityMatrix4;
  // A quarter turn takes the y axis onto z.
  b.m[5] = c;
  b.m[6] = s;
  b.m[9] = -s;
  b.m[10] = c;
  PostMultiply4(m, b);
}

void MTX_RotateY4(double angle, Matrix4* m) {
  const double s = RoundedSin(angle), c = RoundedCos(angle);
  Matrix4 b = kIdentityMatrix4;
  // The sine signs are the reverse of those in the x and z rotations; a quarter turn takes the z
  // axis onto x.
  b.m[0] = c;
  b.m[2] = -s;
  b.m[8] = s;
  b.m[10] = c;
  PostMultiply4(m, b);
}

void MTX_RotateZ4(double angle, Matrix4* m) {
  const double s = RoundedSin(angle), c = RoundedCos(angle);
  Matrix4 b = kIdentityMatrix4;
  b.m[0] = c;
  b.m[1] = s;
  b.m[4] = -s;
  b.m[5] = c;
  PostMultiply4(m, b);
}

// The axis runs from origin to axisPoint, and swapping the two reverses the turn. The whole motion
// is collected in b and appended once, so m is unchanged when the axis is refused.
void MTX_RotateAboutAxis4(Matrix4* m, const FloatPoint3D* axisPoint, double angle,
                          const FloatPoint3D* origin) {
  FloatPoint3D u = {axisPoint->x - origin->x, axisPoint->y - origin->y, axisPoint->z - origin->z};
  // An axis of no length has no direction; normalising would leave it zero
  // and the turns below would collapse every point onto a line.
  if (static_cast<float>(GEO_Length3(&u)) < 1e-7f) return;
  GEO_Normalize3(&u);
  const double ux = u.x, uy = u.y, uz = u.z;
  // Length of the axis's y-z part. It is 0 for an axis along x, which already lies in the x-z
  // plane; the turn about x is then skipped, as it would divide by zero.
  const double d = std::sqrt(uy * uy + uz * uz);

  Matrix4 b = kIdentityMatrix4;
  MTX_Translate4(-origin->x, -origin->y, -origin->z, &b);
  // Turn the axis about x into the x-z plane, then about y onto z.
  if (d != 0.0) {
    // Takes the axis (ux, uy, uz) to (ux, 0, d).
    Matrix4 rx = kIdentityMatrix4;
    rx.m[5] = uz / d;
    rx.m[6] = uy / d;
    rx.m[9] = -uy / d;
    rx.m[10] = uz / d;
    PostMultiply4(&b, rx);
  }
  // Takes (ux, 0, d) to (0, 0, 1), because ux * ux + d * d is 1 for a unit axis.
  Matrix4 ry = kIdentityMatrix4;
  ry.m[0] = d;
  ry.m[2] = ux;
  ry.m[8] = -ux;
  ry.m[10] = d;
  PostMultiply4(&b, ry);
  MTX_RotateZ4(angle, &b);
  // Undo the two turns.
  ry.m[2] = -ux;
  // The inverse of a rotation is its transpose, so flipping the sine signs is enough. The turns
  // must be undone in reverse order, y before x.
  ry.m[8] = ux;
  PostMultiply4(&b, ry);
  if (d != 0.0) {
    Matrix4 rx = kIdentityMatrix4;
    rx.m[5] = uz / d;
    rx.m[6] = -uy / d;
    rx.m[9] = uy / d;
    rx.m[10] = uz / d;
    PostMultiply4(&b, rx);
  }
  MTX_Translate4(origin->x, origin->y, origin->z, &b);
  PostMultiply4(m, b);
}

// Clears the whole z column, so affine points end at z = 0 whatever m did before. The result is
// singular and MTX_Invert4 will report false for it.
void MTX_FlattenZ4(Matrix4* m) {
  Matrix4 b = kIdentityMatrix4;
  b.m[10] = 0.0;
  PostMultiply4(m, b);
}

bool MTX_Axonometric4(Matrix4* m, int32_t direction, double a, double b) {
  constexpr double kRadiansPerDegree = 0.01745329252;
  // tan a * tan b of complementary angles is 1 in exact arithmetic but lands
  // a few 1e-12 above it; such a product still describes a view.
  constexpr double kRoundingSlack = 1e-9;
  // Both angles are in degrees. For a = b = 30 the product g is 1/3, so phi is about 35.26 degrees
  // and theta is 45 degrees in size, the isometric view.
  const double t1 = std::tan(std::min(a, b) * kRadiansPerDegree);
  const double t2 = std::tan(std::max(a, b) * kRadiansPerDegree);
  double g = t1 * t2;
  // For angles between 0 and 90 degrees this demands a sum of at most 90; 60 and 40 give about
  // 1.45 and are refused.
  if (!(g >= 0.0 && g <= 1.0 + kRoundingSlack)) return false;  // also refuses NaN
  // Brings the slack back to 1 so that asin stays in its domain.
  g = std::min(g, 1.0);
  const double h = std::sqrt(g);
  // h divides t1 below, so a zero angle is refused. All refusals come before m is changed.
  if (std::fabs(h) < 1e-7) return false;
  double phi = std::asin(h);  // non-negative, as h is
  if (direction != 1) phi = -phi;
  double theta = std::atan(t1 / h);
  const bool signsAgree = (theta < 0 && phi < 0) || (theta >= 0 && phi >= 0);
  // Leaves theta and phi with equal signs when a > b and opposite signs otherwise, so swapping the
  // angles mirrors the view.
  if ((a > b && !signsAgree) || (a <= b && signsAgree)) theta = -theta;
  MTX_RotateY4(theta, m);
  MTX_RotateX4(phi, m);
  return true;
}

// The flag picks the sign of the tilt. Either way each unit axis appears with the same length,
// about 0.816, in x and y.
void MTX_Isometric4(Matrix4* m, int16_t flag) {
  constexpr double kQuarterPi = 0.7853981634;
  constexpr double kElevation = 0.6154797086714331;  // atan(1 / sqrt(2))
  MTX_RotateY4(kQuarterPi, m);
  MTX_RotateX4(flag != 0 ? kElevation : -kElevation, m);
}

void MTX_Perspective4(double dx, double dy, double dz, Matrix4* m) {
  Matrix4 b = kIdentityMatrix4;
  // A distance of 0 means no perspective along that axis and leaves its term at 0.
  if (dx != 0.0) b.m[3] = -1.0 / dx;
  if (dy != 0.0) b.m[7] = -1.0 / dy;
  if (dz != 0.0) b.m[11] = -1.0 / dz;
  PostMultiply4(m, b);
}

void MTX_TransformPoint4(const FloatPoint3D* in, FloatPoint3D* out, const Matrix4* m) {
  double x, y, z;
  Project(in, m, &x, &y, &z);
  *out = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void MTX_ProjectPoint2With(const FloatPoint3D* in, FloatPoint* out, const Matrix4* m) {
  double x, y, z;
  // z is computed but dropped. The offset is added after the divide, so perspective does not scale
  // it.
  Project(in, m, &x, &y, &z);
  *out = {static_cast<float>(x) + gOffset2.x, static_cast<float>(y) + gOffset2.y};
}

void MTX_TransformBounds3(FloatBounds3D* b, const Matrix4* m) {
  FloatPoint3D corners[8];
  Corners(b, corners);
  // The result is the axis-aligned box around the moved corners, so it can outgrow the shape: a
  // unit cube turned 45 degrees about z becomes about 1.414 wide. Repeated calls accumulate that
  // growth.
  FloatBounds3D r = kEmptyFloatBounds3D;
  for (const FloatPoint3D& c : corners) {
    FloatPoint3D p;
    MTX_TransformPoint4(&c, &p, m);
    GEO_ExtendBounds3D(&p, &r);
  }
  *b = r;
}

// Each corner goes through MTX_ProjectPoint2With, so the bounds include the projection offset.
void MTX_ProjectBoundsTo2With(FloatBounds* out, const Matrix4* m, const FloatBounds3D* in) {
  FloatPoint3D corners[8];
  Corners(in, corners);
  FloatBounds r = kEmptyFloatBounds;
  for (const FloatPoint3D& c : corners) {
    FloatPoint p;
    MTX_ProjectPoint2With(&c, &p, m);
    GEO_ExtendBounds(&p, &r);
  }
  *out = r;
}

void MTX_Adjugate4(Matrix4* out, const Matrix4* in) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Cofactor signs alternate like a chessboard, starting with plus at (0, 0).
      const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
      // Transposed: the cofactor of element (i, j) goes to (j, i).
      r.m[j * 4 + i] = sign * Minor(in->m, i, j);
    }
  *out = r;
}

double MTX_Determinant4(const Matrix4* mat) {
  const double* m = mat->m;
  // Expansion along the first row, with alternating signs.
  return m[0] * Minor(m, 0, 0) - m[1] * Minor(m, 0, 1) + m[2] * Minor(m, 0, 2) -
         m[3] * Minor(m, 0, 3);
}

bool MTX_Invert4(const Matrix4* src, Matrix4* out) {
  const double det = MTX_Determinant4(src);
  Matrix4 adj;
  MTX_Adjugate4(&adj, src);
  // The limit is absolute: a uniform scale of 0.04 has determinant 0.000064 and is refused, while
  // 0.05 gives 0.000125 and passes. On refusal, which includes NaN, out receives the undivided
  // adjugate, so callers must check the return value.
  if (!(std::fabs(det) >= 1e-4)) {
    *out = adj;
    return false;
  }
  for (double& v : adj.m) v /= det;
  *out = adj;
  return true;
}

bool MTX_IsIdentity4(const Matrix4* m) {
  for (int i = 1; i < 16; ++i)
    if (!Near(m->m[i], kIdentityMatrix4.m[i])) return false;
  return true;
}
