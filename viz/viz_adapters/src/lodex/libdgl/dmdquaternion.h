// dmdquaternion.h: quaternions and Euler angles.
//
// A quaternion is four doubles (x, y, z, w), w last. Producers keep w >= 0
// (when a result has w < 0 all four components are negated), so that one
// rotation has one stored form and writers that compare or print rotations
// see the same numbers. The rotation of v by q is the vector part of
// q*v*q^-1 (Hamilton product); its matrix (dmdQuaternionToMatrix) is a
// row-vector matrix as in dmdmatrix.h.
//
// Euler angles are three doubles (x, y, z) in radians. Rx, Ry, Rz are the
// row-vector rotations about the axes; Rz(c) has first row
// (cos c, sin c, 0) and second row (-sin c, cos c, 0).
#pragma once

// Flips all four components when w < 0.
void dmdQuaternionSignNormalise(double q[4]);

// The rotation of the linear part of m (assumed orthonormal).
void dmdMatrixToQuaternion(double q[4], const double m[16]);
// The rotation matrix of q (translation zero).
void dmdQuaternionToMatrix(double m[16], const double q[4]);

// out = a*b (Hamilton product), sign-normalised; out may alias a or b.
void dmdQuaternionMultiply(double out[4], const double a[4], const double b[4]);
// (-x, -y, -z, w) / |q|^2; out may alias q. A zero quaternion gives zero.
void dmdQuaternionInverse(double out[4], const double q[4]);
// The vector part of q*(v, 1)*q^-1; out may alias v.
void dmdQuaternionRotateVector(double out[3], const double v[3], const double q[4]);

// The rotation by angle about axis. An axis shorter than 8.881784e-16
// gives the identity (0, 0, 0, 1).
void dmdQuaternionFromAxisAngle(double q[4], const double axis[3], double angle);
// The same for an axis the caller knows to be a unit vector.
void dmdQuaternionFromUnitAxisAngle(double q[4], const double axis[3], double angle);
// Unit axis and angle of q; a zero vector part gives angle 0 about (1, 0, 0).
void dmdQuaternionToAxisAngle(const double q[4], double axis[3], double* angle);

// The quaternion of Rx(a)*Ry(b)*Rz(c) for angles (a, b, c): x first.
void dmdEulerToQuaternion(double q[4], const double angles[3]);
// Angles (x, y, z) with m = Rx(x)*Ry(y)*Rz(z). At gimbal lock (|y| = pi/2)
// x is 0 and z carries the whole remaining turn.
void dmdMatrixToEulerXYZ(double angles[3], const double m[16]);
// Angles (x, y, z) with m = Rz(z)*Rx(x)*Ry(y). At gimbal lock (|x| = pi/2)
// y is 0 and z carries the remaining turn.
void dmdMatrixToEulerZXY(double angles[3], const double m[16]);
void dmdQuaternionToEulerXYZ(double angles[3], const double q[4]);
void dmdQuaternionToEulerZXY(double angles[3], const double q[4]);
