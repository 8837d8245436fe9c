// projection.cpp: the derived fields of a view (elevation, axis slopes and
// scales, projection and plane matrices), grid snapping in the plane and the
// angles at which projected circles are split. The roundings at each step
// are part of the results that stored files and the CGM reader depend on.
#include <cmath>
#include <initializer_list>

#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kTrueLengthAngle = 0.6154797086714331;  // the isometric tilt

bool Near(double a, double b) { return std::fabs(a - b) <= kGeoTolerance; }

// Folds an angle to its distance from the horizontal, 0..90, whichever quadrant it lies in: 150,
// 210 and 330 each give 30. At most one turn is added, so the input must lie within -360..360.
double Fold(double v) {
  if (v < 0) v += 360;
  if (v > 90 && v < 270) return std::fabs(v - 180);
  if (v >= 270) return 360 - v;
  return v;
}

}  // namespace

// Reads view->elevation, so that field must be set first, as ComputeViewProjection does. The
// isometric view (30, 30) has elevation 35.2644, which shortens each axis to 0.8165 of its length;
// the true-length scale of 1 / 0.8165 = 1.2247 undoes that.
void BuildViewProjection(const ViewEntry* view, bool trueLength, bool flatten, Matrix4* m) {
  MTX_Identity4(m);
  if (IsPlainView(view)) {
    MTX_RotateX4(-1.5707963268, m);
  } else {
    double elevation = view->elevation;
    if (view->key == kIsometricViewKey && trueLength) {
      double s = 1 / std::cos(kTrueLengthAngle);
      MTX_Scale4(s, s, s, m);
    }
    MTX_RotateY4(ProjectAxisAngle(view->xAngle, elevation) * kDeg, m);
    MTX_RotateX4(elevation * kDeg, m);
  }
  if (flatten) MTX_FlattenZ4(m);
}

namespace {

FloatPoint Project(const Matrix4* m, float x, float y, float z) {
  FloatPoint3D in{x, y, z}, out{};
  MTX_TransformPoint4(&in, &out, m);
  return {out.x, out.y};
}

// A full list drops the angle without telling the caller; GetEllipseSplitAngles adds seven at
// most.
void InsertSorted(EllipseSplitAngles* list, double angle) {
  if (list->count >= kMaxSplitAngles) return;
  int32_t i = list->count;
  while (i > 0 && list->angle[i - 1] > angle) {
    list->angle[i] = list->angle[i - 1];
    --i;
  }
  list->angle[i] = angle;
  ++list->count;
}

}  // namespace

bool IsPlainView(const ViewEntry* view) {
  return Near(view->xAngle, 0) && Near(view->yAngle, 90);
}

// With elevation 35.2644 (sine 0.5774), angle 30 gives 45, and 330 gives -45, moved to 315. The
// tangent repeats every 180 degrees, so 150 gives 315 too.
double ProjectAxisAngle(double angle, double elevation) {
  double r = std::atan2(std::tan(angle * kDeg), std::sin(elevation * kDeg)) / kDeg;
  if (r < 0) r += 360;
  return GEO_NormalizeDegrees(r);
}

// v is the part of the axis's length left after projection. For angle 30 and elevation 35.2644 the
// turned axis lies at 45, so v = sqrt(0.5 + 0.1667) = 0.8165 and the slope is about 35.26.
double AxisSlope(double angle, double elevation) {
  double c = GEO_RoundTo(10, ProjectAxisAngle(angle, elevation));
  c = GEO_RoundTo(10, c * kDeg);
  double se = std::sin(elevation * kDeg);
  double cc = std::cos(c), sc = std::sin(c) * se;
  double v = std::sqrt(cc * cc + sc * sc);
  if (v > 1) v = 1;  // rounding must not push acos out of its domain
  return GEO_RoundTo(8, std::fabs(std::acos(v) / kDeg));
}

double ProjectionElevation(double a, double b) {
  if (Near(a, 0) && Near(b, 0)) return 90;
  a = Fold(a);
  b = Fold(b);
  // Equal angles need no search: 30 and 30 give the sine 0.5774, so 35.2644. Above 45 the clamp
  // gives 90.
  if (Near(a, b)) {
    double v = std::tan(a * kDeg) / std::tan(0.7853981634);
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    return GEO_RoundTo(4, std::asin(v) / kDeg);
  }
  double ta = GEO_RoundTo(10, 100 * std::tan(a * kDeg));
  double tb = GEO_RoundTo(10, 100 * std::tan(b * kDeg));
  double half = GEO_RoundTo(10, M_PI / 2);
  // Halves the range of t until the two arc tangents add up to a right angle, which means sin t
  // squared = tan a * tan b. Folded angles 30 and 20 give 0.2101, so t is about 27.3 degrees.
  double lo = 0, hi = M_PI / 2, t = M_PI / 4;
  for (int round = 0; round < 300; ++round) {
    double s = GEO_RoundTo(10, 100 * std::sin(t));
    if (s != 0) {
      double sum = GEO_RoundTo(9, std::fabs(std::atan(tb / s))) +
                   GEO_RoundTo(9, std::fabs(std::atan(ta / s)));
      if (std::fabs(sum - half) <= kGeoTolerance) return GEO_RoundTo(4, t / kDeg);
      // A larger t makes the sum smaller, so a sum that is too small lowers the upper end. For 60
      // and 45 the sum is still 105 degrees at t = 90, so the search ends with -1.
      if (sum < half)
        hi = t;
      else
        lo = t;
    } else {
      lo = t;  // no elevation of 0: both axes would be edge-on
    }
    t = GEO_RoundTo(10, (lo + hi) / 2);
  }
  return -1;
}

void ComputeViewProjection(ViewEntry* view, int trueLength) {
  view->zAngle = 90;
  view->elevation = static_cast<float>(ProjectionElevation(view->xAngle, view->yAngle));
  BuildViewProjection(view, trueLength != 0, true, &view->projection);
  // Without an elevation the slopes, scales and plane matrix keep the values they had.
  if (view->elevation == -1) return;
  bool plain = IsPlainView(view);
  if (plain) {
    view->xSlope = view->ySlope = 90;
  } else {
    view->xSlope = static_cast<float>(AxisSlope(view->xAngle, view->elevation));
    view->ySlope = static_cast<float>(AxisSlope(view->yAngle, view->elevation));
  }
  if (plain || (view->key == kIsometricViewKey && trueLength)) {
    view->xScale = view->yScale = view->zScale = 1;
  } else {
    auto length = [&](float x, float y, float z) {
      FloatPoint p = Project(&view->projection, x, y, z);
      return static_cast<float>(std::sqrt(double(p.x) * p.x + double(p.y) * p.y));
    };
    view->xScale = length(1, 0, 0);
    view->yScale = length(0, 1, 0);
    view->zScale = length(0, 0, 1);
  }
  // Plane matrix: rotate the projected x axis onto the horizontal, shear the
  // projected z axis upright, then scale both to unit length.
  Matrix3 saved;
  // The MTX_ calls below build up the one current matrix, so the caller's is put aside and set
  // again at the end. Their order matters: the shear is measured on the rotated z axis, the scale
  // on both axes after the shear.
  MTX_GetCurrent3(&saved);
  MTX_ResetCurrent3();
  FloatPoint x = Project(&view->projection, 1, 0, 0);
  FloatPoint z = Project(&view->projection, 0, 0, 1);
  MTX_Rotate(-view->xAngle * kDeg);
  FloatPoint rz;
  MTX_TransformPoint(&rz, &z);
  if (rz.x != 0) MTX_Shear(-GEO_RoundTo(8, std::tan(std::atan2(rz.x, rz.y))), 0);
  FloatPoint px, pz;
  MTX_TransformPoint(&px, &x);
  MTX_TransformPoint(&pz, &z);
  double sx = std::fabs(px.x) > 1e-7 ? 1 / double(px.x) : 1;
  double sy = std::fabs(pz.y) > 1e-7 ? 1 / double(pz.y) : 1;
  MTX_Scale(sx, sy);
  MTX_GetCurrent3(&view->plane);
  MTX_SetCurrent3(&saved);
}

void SetProjectionAngles(double a, double b, ViewEntry* view) {
  view->xAngle = static_cast<float>(GEO_NormalizeDegrees(a));
  view->yAngle = static_cast<float>(360 - b);
  ComputeViewProjection(view, 0);
}

void InitProjectionView(ViewEntry* view, int32_t key, const char16_t* name, double a,
                        double b, bool trueLength) {
  *view = ViewEntry{};
  view->key = key;
  STR_CopyBoundedW(view->name, name ? name : u"", kViewNameLength - 1);
  view->xAngle = static_cast<float>(GEO_NormalizeDegrees(a));
  view->yAngle = static_cast<float>(360 - b);
  ComputeViewProjection(view, trueLength ? 1 : 0);
}

void SnapToProjectedGrid(double grid, FloatPoint* point, const ViewEntry* view) {
  FloatPoint p;
  MTX_TransformPoint3(&view->plane, point, &p);
  double step = grid / 4;
  double u = p.x, v = p.y;
  // With grid 1 the step is 0.25, so 0.6 becomes 0.5. A grid of 0 or less rounds nothing, but the
  // point still goes through both matrices.
  if (step > 0) {
    u = std::round(u / step) * step;
    v = std::round(v / step) * step;
  }
  *point = Project(&view->projection, static_cast<float>(u), 0, static_cast<float>(v));
}

void GetEllipseSplitAngles(double tilt, double rotation, EllipseSplitAngles* list,
                           const ViewEntry* view) {
  list->count = 0;
  double n = GEO_NormalizeDegrees(rotation - 90);
  double n180 = GEO_NormalizeDegrees(n + 180);
  bool coincided = false;
  if (!Near(tilt, 90) && !IsPlainView(view)) {
    InsertSorted(list, 0);
    InsertSorted(list, 180);
    InsertSorted(list, 360);
    const double axes[3] = {view->xAngle, view->zAngle, view->yAngle};
    for (int i = 0; i < 3; ++i) {
      // An axis coincides when it lies 90 degrees from the rotation, either way. The y axis comes
      // last because it adds angles only after x or z coincided. In the isometric view with tilt
      // 35.2644 and rotation 120, n = 30 meets the x axis; z then gives about 315 and 135, y about
      // 45 and 225.
      if (Near(axes[i], n) || Near(axes[i], n180)) {
        coincided = true;
        continue;
      }
      if (i == 2 && !coincided) continue;
      double angle = ProjectAxisAngle(axes[i] - rotation, tilt);
      InsertSorted(list, angle);
      InsertSorted(list, GEO_NormalizeDegrees(angle + 180));
    }
  }
  if (coincided) return;
  // What was gathered without a coinciding axis is dropped for a fixed set, the same seven angles
  // as in the isometric example.
  list->count = 0;
  for (double a : {0.0, 45.0, 135.0, 180.0, 225.0, 315.0, 360.0}) InsertSorted(list, a);
}
