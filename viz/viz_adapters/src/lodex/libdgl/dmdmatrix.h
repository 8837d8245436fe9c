// dmdmatrix.h: affine matrices of the 3D library.
//
// A matrix is sixteen doubles, four rows of four, used with row vectors: a
// point p maps to p.x*row0 + p.y*row1 + p.z*row2 + row3, a vector the same
// without row3. Rows 0 to 2 hold the linear part with 0 in their fourth
// column; row 3 holds the translation with 1 in its fourth column. So
// A*B means "A first, then B", the order in which shape files and scene
// transforms compose. A 3x3 matrix is nine doubles, three rows of three.
//
// Everything here is stateless and reports nothing: callers decide what a
// degenerate matrix means to them through the result codes.
#pragma once

// The identity, written into m.
void dmdMatrixIdentity(double m[16]);

// out = a*b (a applied first). out may alias a or b. The fourth column of
// out is always (0, 0, 0, 1): the library's matrices are affine.
void dmdMatrixMultiply(double out[16], const double a[16], const double b[16]);

// The point and vector maps described above; out may alias the input.
void dmdPointTransform(double out[3], const double p[3], const double m[16]);
void dmdVectorTransform(double out[3], const double v[3], const double m[16]);

// Splits m into translation, rotation quaternion (x, y, z, w) and the
// scale triple (lengths of rows 0 to 2; sz negative for a mirrored
// matrix). Any output may be null. With neither rotation nor scale asked
// for only the translation is written and the result is 1. Otherwise the
// result is 1, or 0 for a matrix with a zero row or one that is neither a
// rotation nor a mirrored rotation (then scale (1, 1, 1) and the identity
// rotation are written).
int dmdMatrixDecompose(const double m[16], double translation[3], double rotation[4],
                       double scale[3]);

// Replaces the 3x3 matrix m by the nearest orthonormal matrix,
// m*(mT*m)^(-1/2), through the binomial series of (1 + x)^(-1/2). Meant for
// matrices already near orthonormal (rounding drift, slight shear).
void dmdMatrix3Orthonormalise(double m[9]);

// Orthonormalises the linear part of m into out; the translation and
// fourth column are copied when out differs from m.
void dmdMatrixOrthonormalise(double out[16], const double m[16]);
