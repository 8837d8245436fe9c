// matrix.h: 2-D (Matrix3) and 3-D (Matrix4) transforms and projection.
//
// Row-vector convention: a point is a row vector on the left of the matrix,
//   Matrix3: x' = x*m0 + y*m3 + m6, y' = x*m1 + y*m4 + m7
//   Matrix4: x' = x*m0 + y*m4 + z*m8 + m12 (y', z' likewise), perspective
//            terms in m3, m7, m11.
// So in a product the LEFT matrix applies first, and every building block
// below post-multiplies (M = M x B: B applies after what M already does).
// Read as column-major, a Matrix4's sixteen values are the same transform for
// OpenGL's column vectors and go to glMultMatrixd unchanged.
//
// Angles are radians. Sines and cosines of rotations are rounded to 10
// decimals, so that rotations by multiples of pi/2 give exact 0 and +-1.
//
// The module keeps one current Matrix3, one current Matrix4 and a 2-D offset
// added after projecting 3-D points (all reset by MAP_InitTransforms). They
// belong to the user-interface thread; the functions are not thread-safe.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

struct Matrix3 {
  double m[9];  // row by row: m0 m1 m2 / m3 m4 m5 / m6 m7 m8
};
struct Matrix4 {
  double m[16];  // row by row: m0..m3 / m4..m7 / m8..m11 / m12..m15
};
static_assert(sizeof(Matrix3) == 72);
static_assert(sizeof(Matrix4) == 128);

constexpr Matrix3 kIdentityMatrix3 = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
constexpr Matrix4 kIdentityMatrix4 = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Per-element tolerance of the identity, equality and translation tests.
constexpr double kMatrixTolerance = 0.0001;

// ---- products -------------------------------------------------------------

// out = left x right (left applies first). The right operand comes first in
// the argument list. out may be either operand.
void MTX_Multiply3(const Matrix3* right, Matrix3* out, const Matrix3* left);
void MTX_Multiply4(const Matrix4* right, Matrix4* out, const Matrix4* left);

// ---- the current transforms -----------------------------------------------

void MTX_ResetCurrent3();
void MTX_GetCurrent3(Matrix3* out);
// Makes m current; null is ignored.
void MTX_SetCurrent3(const Matrix3* m);
void MTX_GetCurrent4(Matrix4* out);
// Makes m current; null is ignored.
void MTX_SetCurrent4(const Matrix4* m);

// The 2-D offset added to projected points (MTX_ProjectPoint2 and relatives).
FloatPoint MTX_GetProjectionOffset();
void MTX_SetProjectionOffset(float x, float y);

// current Matrix3 = current x block.
void MTX_Translate(double dx, double dy);
void MTX_Rotate(double angle);
void MTX_Scale(double sx, double sy);
void MTX_Shear(double a, double b);

// A point through the current Matrix3. out may be in.
void MTX_TransformPoint(FloatPoint* out, const FloatPoint* in);
// A point through the current Matrix4 with the perspective divide (see
// MTX_TransformPoint4). out may be in.
void MTX_ProjectPoint3(const FloatPoint3D* in, FloatPoint3D* out);
// x and y of MTX_ProjectPoint3, plus the 2-D offset.
void MTX_ProjectPoint2(const FloatPoint3D* in, FloatPoint* out);
// Replaces b by the bounds of its 8 corners through the current Matrix4.
void MTX_ProjectBounds3(FloatBounds3D* b);
// Bounds of the 8 corners of in through MTX_ProjectPoint2.
void MTX_ProjectBoundsTo2(FloatBounds* out, const FloatBounds3D* in);

// ---- given Matrix3 --------------------------------------------------------

// m = m x translation (m6 = dx, m7 = dy).
void MTX_Translate3(double dx, double dy, Matrix3* m);
// m = m x rotation (m0 = cos, m1 = sin, m3 = -sin, m4 = cos: counter-clockwise
// with y up).
void MTX_Rotate3(double angle, Matrix3* m);
// m = m x scale (m0 = sx, m4 = sy).
void MTX_Scale3(double sx, double sy, Matrix3* m);
// m = m x shear (m3 = a, m1 = b: x' = x + a*y, y' = b*x + y).
void MTX_Shear3(double a, double b, Matrix3* m);
// x' = x*m0 + y*m3 + m6, y' = x*m1 + y*m4 + m7. out may be in.
void MTX_TransformPoint3(const Matrix3* m, const FloatPoint* in, FloatPoint* out);
// Inverse of the 2 x 2 part (m0 m1 / m3 m4) with zero translation, m2 = m5 =
// 0 and m8 = 1. False, with out unchanged, when abs(m0*m4 - m1*m3) < 1e-7.
// out may be in.
bool MTX_InvertLinear3(Matrix3* out, const Matrix3* in);
// m1, m2, m3, m5, m6, m7 within 0.0001 of 0 and m4, m8 within 0.0001 of 1.
// m0 is NOT tested: callers that need it test it themselves.
bool MTX_IsIdentity3(const Matrix3* m);
// m0, m4 within 0.0001 of 1 and m1, m2, m3, m5 within 0.0001 of 0.
bool MTX_IsPureTranslation3(const Matrix3* m);
// All nine elements differ by at most 0.0001.
bool MTX_Equal3(const Matrix3* a, const Matrix3* b);
// True with *factor = m0 for a uniform positive scale (m1, m3, m6, m7 within
// 0.0001 of 0, abs(m0 - m4) < 0.01, m0 > 0); else false with *factor = 1.
bool MTX_GetUniformScale3(const Matrix3* m, double* factor);

// ---- given Matrix4 --------------------------------------------------------

void MTX_Identity4(Matrix4* out);
// Rows m0 m1 0 m2 / m3 m4 0 m5 / 0 0 1 0 / m6 m7 0 m8 of the Matrix3.
void MTX_From3To4(Matrix4* out, const Matrix3* in);
// m = m x block, for each of the blocks below.
void MTX_Translate4(double dx, double dy, double dz, Matrix4* m);
void MTX_Scale4(double sx, double sy, double sz, Matrix4* m);
void MTX_RotateX4(double angle, Matrix4* m);  // m5 = cos, m6 = sin, m9 = -sin, m10 = cos
void MTX_RotateY4(double angle, Matrix4* m);  // m0 = cos, m2 = -sin, m8 = sin, m10 = cos
void MTX_RotateZ4(double angle, Matrix4* m);  // m0 = cos, m1 = sin, m4 = -sin, m5 = cos
// m = m x rotation by angle about the axis from origin through axisPoint.
// An axis of no length (axisPoint = origin) defines no rotation: m is left
// unchanged.
void MTX_RotateAboutAxis4(Matrix4* m, const FloatPoint3D* axisPoint, double angle,
                          const FloatPoint3D* origin);
// m = m x projection onto z = 0 (identity with m10 = 0).
void MTX_FlattenZ4(Matrix4* m);
// m = m x an axonometric view for the two axis angles a and b in degrees;
// direction 1 looks from above, any other value from below. False, with m
// unchanged, when the angles allow no such view (tan a * tan b outside 0..1).
bool MTX_Axonometric4(Matrix4* m, int32_t direction, double a, double b);
// m = m x rotation about y by pi/4, then about x by 0.6154797086714331 when
// flag is non-zero, else by -0.6154797086714331.
void MTX_Isometric4(Matrix4* m, int16_t flag);
// m = m x perspective block: m3 = -1/dx, m7 = -1/dy, m11 = -1/dz, each only
// when its distance is not 0.
void MTX_Perspective4(double dx, double dy, double dz, Matrix4* m);

// A point through m: w = x*m3 + y*m7 + z*m11 + 1 (m15 is not read); w = 0
// gives (0, 0, 0), otherwise the three sums are divided by w. out may be in.
void MTX_TransformPoint4(const FloatPoint3D* in, FloatPoint3D* out, const Matrix4* m);
// x and y of MTX_TransformPoint4, plus the current 2-D offset.
void MTX_ProjectPoint2With(const FloatPoint3D* in, FloatPoint* out, const Matrix4* m);
// Replaces b by the bounds of its 8 corners through m.
void MTX_TransformBounds3(FloatBounds3D* b, const Matrix4* m);
// Bounds of the 8 corners of in through MTX_ProjectPoint2With.
void MTX_ProjectBoundsTo2With(FloatBounds* out, const Matrix4* m, const FloatBounds3D* in);
// Transposed cofactor matrix. out may be in.
void MTX_Adjugate4(Matrix4* out, const Matrix4* in);
// Determinant (cofactor expansion along the first row).
double MTX_Determinant4(const Matrix4* m);
// out = adjugate / determinant. False when abs(determinant) < 0.0001; out
// then holds the adjugate. out may be src.
bool MTX_Invert4(const Matrix4* src, Matrix4* out);
// m1..m15 within 0.0001 of the identity's; m0 is NOT tested.
bool MTX_IsIdentity4(const Matrix4* m);
