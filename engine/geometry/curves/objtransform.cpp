// objtransform.cpp: composition of the edit transforms (each building block
// post-multiplies the current Matrix3, so it applies after the ones before).
#include "engine/geometry/curves/objtransform.h"

#include "qor_common/gdi/geometry/matrix.h"

namespace {
constexpr double kRadiansPerDegree = 0.01745329252;
}

void SetObjectTransformation(double x, double y, double /*z*/, double sx, double sy,
                             double /*sz*/, double /*angle1*/, double /*angle2*/,
                             double rotation, int16_t kind) {
  MTX_SetCurrent4(&kIdentityMatrix4);
  MTX_ResetCurrent3();
  double radians = rotation * kRadiansPerDegree;
  switch (kind) {
    case kTransformMove:
      MTX_Translate(x, y);
      break;
    case kTransformScale:
      MTX_Translate(-x, -y);
      MTX_Scale(sx, sy);
      MTX_Translate(x, y);
      break;
    case kTransformRotate:
      MTX_Translate(-x, -y);
      MTX_Rotate(radians);
      MTX_Translate(x, y);
      break;
    case kTransformMirror:
      MTX_Translate(-x, -y);
      MTX_Rotate(-radians);
      MTX_Scale(1, -1);
      MTX_Rotate(radians);
      MTX_Translate(x, y);
      break;
    case kTransformShear:
      MTX_Translate(-x, -y);
      MTX_Shear(sx, sy);
      MTX_Translate(x, y);
      break;
    default:
      break;
  }
}
