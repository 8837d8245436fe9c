// objtransform.h: setting up the current 2-D matrix for a geometric edit
// (move, scale, rotate, mirror, shear) before the object model's transform
// runs over the objects.
#pragma once

#include <cstdint>

// Kinds of edit.
enum ObjectTransformKind : int16_t {
  kTransformMove = 1,
  kTransformScale = 2,
  kTransformRotate = 3,
  kTransformMirror = 4,
  kTransformShear = 7,
};

// Resets the current Matrix4 and Matrix3 to identity and composes the kind's
// transform into the current Matrix3. (x, y) is the fixed point (the move
// vector for a move), (sx, sy) the scale or shear factors, rotation in
// degrees (for a mirror, the angle of the mirror line through (x, y)). z, sz
// and the two further angles take no part. An unknown kind leaves both
// matrices at identity.
void SetObjectTransformation(double x, double y, double z, double sx, double sy, double sz,
                             double angle1, double angle2, double rotation, int16_t kind);
