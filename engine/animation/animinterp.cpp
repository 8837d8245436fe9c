// animinterp.cpp: values of atoms over time, and the transforms of
// transform atoms.
//
// The fraction t / d is computed in double precision and used as a 32-bit
// float, so that results match the model's stored precision.
#include <cmath>

#include "engine/animation/animmodel.h"

namespace {

// Computes what an animated value is at time t of a span d: a number, colour or flag for attribute
// atoms, a matrix for transform atoms. The float, integer and colour evaluators use the caller's
// value both as the fallback for a start or target that is not given and as the place for the
// result. The transform functions run EvalBlock and then multiply their matrix into the caller's.
// Results are also kept in the atom as its current value or block. Fraction does not guard its
// divisor, so each caller handles d <= 0 first.
float Fraction(double t, double d) { return float(t / d); }

// The components of a block that hold the kind's values (angle, factors,
// offset, shear values): only they take a relative target. Centres and
// axis points are positions, which a relative atom keeps.
bool IsValueComponent(int32_t kind, int i) {
  switch (kind) {
    case kAnimRotate: return i == 6;
    case kAnimScale: return i >= 3 && i <= 5;
    case kAnimTranslate: return i <= 2;
    case kAnimShear: return i == 3 || i == 4;
    default: return false;
  }
}

void EvalBlock(AnimAtom* a, double t, double d) {
  // An atom with duration 0 jumps: its target block applies whatever t and d are.
  if (a->stepDuration == 0) {
    a->currentBlock = a->targetBlock;
    return;
  }
  // Centre slots are exempt from the relative sum: with 10 in both blocks a centre stays at 10,
  // where adding would carry it toward 20.
  const bool relative = (a->flags & kAtomRelative) != 0;
  for (int i = 0; i < 7; ++i)
    a->currentBlock.v[i] = AnimInterpolateFloat(a->startBlock.v[i], a->targetBlock.v[i],
                                                relative && IsValueComponent(a->kind, i), t, d);
}

// Shared head of the attribute evaluators: whether the atom may be
// evaluated (0) or the status.
int CheckAttr(const AnimAtom* a, int32_t valueClass, bool acceptPercent) {
  if (a->atomClass != kAtomAttribute) return kAnimWrongClass;
  if (acceptPercent && (a->flags & kAtomPercent)) return kNoErr;
  return AnimAttrValueClass(a->kind) == valueClass ? kNoErr : kAnimWrongAttr;
}

}  // namespace

float AnimInterpolateFloat(float a, float b, bool relative, double t, double d) {
  const float target = relative ? a + b : b;
  // The guard before the division also decides that an empty span yields the start. Example: a 2,
  // b 3, relative, t 1, d 4 gives target 5 and 2 + 3 * 0.25 = 2.75.
  if (d <= 0) return a;
  if (t > d) return target;
  return a + (target - a) * Fraction(t, d);
}

int AnimEvalFloatAttr(Handle atom, float* value, double t, double d) {
  if (!atom || !value) return kAnimError;
  // Before its beginning an atom leaves the caller's value alone and reports success.
  if (t < 0) return kNoErr;
  AnimAtom* a = AnimAtm(atom);
  if (int status = CheckAttr(a, kValueFloat, true)) return status;
  float result = 0;
  if (a->stepDuration == 0) {
    result = a->targetValue.f;
  } else {
    const float s = (a->flags & kAtomStartGiven) ? a->startValue.f : *value;
    float e = (a->flags & kAtomTargetGiven) ? a->targetValue.f : *value;
    // Example: caller value 10, no start given, relative target 4: s is 10, e becomes 14, and a
    // quarter of the way gives 11.
    if (a->flags & kAtomRelative) e = s + e;
    result = d <= 0 ? s : t >= d ? e : s + (e - s) * Fraction(t, d);
  }
  a->currentValue.f = result;
  *value = result;
  return kNoErr;
}

int AnimEvalIntAttr(Handle atom, int16_t* value, double t, double d) {
  if (!atom || !value) return kAnimError;
  if (t < 0) return kNoErr;
  AnimAtom* a = AnimAtm(atom);
  // Unlike in the float and colour evaluators, a mismatched atom counts as success here and
  // changes nothing.
  if (CheckAttr(a, kValueInteger, false) != kNoErr) return kNoErr;
  int16_t result = 0;
  if (a->stepDuration == 0) {
    result = int16_t(a->targetValue.i);
  } else {
    const int32_t s = (a->flags & kAtomStartGiven) ? a->startValue.i : *value;
    int32_t e = (a->flags & kAtomTargetGiven) ? a->targetValue.i : *value;
    if (a->flags & kAtomRelative) e = s + e;
    // Between the ends the result is cut toward zero, not rounded: from 1 to 4 at half time is 2.5
    // and gives 2.
    if (d <= 0) result = int16_t(s);
    else if (t >= d) result = int16_t(e);
    else result = int16_t(int32_t(float(s) + float(e - s) * Fraction(t, d)));
  }
  a->currentValue.i = result;
  *value = result;
  return kNoErr;
}

int AnimEvalColorAttr(Handle atom, uint16_t rgb[3], double t, double d) {
  if (!atom || !rgb) return kAnimError;
  if (t < 0) return kNoErr;
  AnimAtom* a = AnimAtm(atom);
  if (int status = CheckAttr(a, kValueColor, false)) return status;
  // Collected apart from rgb, so the refusal of a relative colour leaves the caller's colour as it
  // was.
  uint16_t result[3];
  if (a->stepDuration == 0) {
    for (int i = 0; i < 3; ++i) result[i] = a->targetValue.rgb[i];
  } else {
    if (a->flags & kAtomRelative) return kAnimRelativeColor;
    for (int i = 0; i < 3; ++i) {
      const uint16_t s = (a->flags & kAtomStartGiven) ? a->startValue.rgb[i] : rgb[i];
      const uint16_t e = (a->flags & kAtomTargetGiven) ? a->targetValue.rgb[i] : rgb[i];
      if (d <= 0) result[i] = s;
      else if (t >= d) result[i] = e;
      else result[i] = uint16_t(int32_t(s + float(int16_t(e - s)) * Fraction(t, d)));
    }
  }
  for (int i = 0; i < 3; ++i) a->currentValue.rgb[i] = rgb[i] = result[i];
  return kNoErr;
}

int AnimEvalFlagAttr(Handle atom, int16_t* value, double t, double) {
  if (!atom || !value) return kAnimError;
  if (t < 0) return kNoErr;
  AnimAtom* a = AnimAtm(atom);
  if (int status = CheckAttr(a, kValueFlag, false)) return status;
  // Flags switch at once, whatever the duration.
  a->currentValue.flag = a->targetValue.flag;
  *value = a->targetValue.flag;
  return kNoErr;
}

int AnimTransformMatrix3(Matrix3* m, double t, double d, Handle atom) {
  if (!m || !atom) return kAnimError;
  AnimAtom* a = AnimAtm(atom);
  if (a->atomClass != kAtomTransform) return kAnimWrongClass;
  EvalBlock(a, t, d);
  const float* v = a->currentBlock.v;
  Matrix3 t3 = kIdentityMatrix3;
  switch (a->kind) {
    case kAnimRotate:
      // Moving the centre to the origin and back keeps it fixed while the rest turns; without the
      // pair the shape would turn about the origin.
      MTX_Translate3(-v[0], -v[1], &t3);
      MTX_Rotate3(v[6], &t3);
      MTX_Translate3(v[0], v[1], &t3);
      break;
    case kAnimScale:
      MTX_Translate3(-v[0], -v[1], &t3);
      MTX_Scale3(v[3], v[4], &t3);
      MTX_Translate3(v[0], v[1], &t3);
      break;
    case kAnimTranslate: MTX_Translate3(v[0], v[1], &t3); break;
    case kAnimShear:
      MTX_Translate3(-v[0], -v[1], &t3);
      MTX_Shear3(v[3], v[4], &t3);
      MTX_Translate3(v[0], v[1], &t3);
      break;
    default: return kAnimWrongTransform;
  }
  // m changes only here, after the kind is known to be supported, so an error leaves the caller's
  // matrix unchanged.
  MTX_Multiply3(&t3, m, m);
  return kNoErr;
}

int AnimTransformMatrix4(Matrix4* m, double t, double d, Handle atom) {
  if (!m || !atom) return kAnimError;
  AnimAtom* a = AnimAtm(atom);
  if (a->atomClass != kAtomTransform) return kAnimWrongClass;
  EvalBlock(a, t, d);
  const float* v = a->currentBlock.v;
  Matrix4 t4 = kIdentityMatrix4;
  switch (a->kind) {
    case kAnimRotate: {
      const FloatPoint3D centre{v[0], v[1], v[2]};
      const FloatPoint3D axis{v[3], v[4], v[5]};
      MTX_RotateAboutAxis4(&t4, &axis, v[6], &centre);
      break;
    }
    case kAnimScale:
      MTX_Translate4(-v[0], -v[1], -v[2], &t4);
      MTX_Scale4(v[3], v[4], v[5], &t4);
      MTX_Translate4(v[0], v[1], v[2], &t4);
      break;
    case kAnimTranslate: MTX_Translate4(v[0], v[1], v[2], &t4); break;
    default: return kAnimWrongTransform;  // a shear has no spatial form
  }
  MTX_Multiply4(&t4, m, m);
  return kNoErr;
}
