// geomaths.cpp: decimal rounding, angle normalisation and vector helpers.
#include "qor_common/gdi/geometry/geomaths.h"

#include <cmath>
#include <numbers>

namespace {

// Rounds numbers to a decimal count, folds angles into one turn, and measures and rescales small
// vectors. The decimal calls check their digit count before using it to index the power table. The
// angle calls give 0 beyond a shared cut-off, then step by whole turns, and differ in which end of
// the range they keep. Vector calls that divide by a length first test it for zero or near zero.
constexpr double kPowersOfTen[kGeoMaxDecimals + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// Beyond this magnitude an angle is taken as a marker, not reduced.
constexpr double kAngleCutOff = 1000.0;

bool DigitsValid(int16_t n) { return n >= 0 && n <= kGeoMaxDecimals; }

}  // namespace

double GEO_RoundTo(int16_t n, double x) {
  if (!DigitsValid(n) || !std::isfinite(x)) return x;
  const double p = kPowersOfTen[n];
  const double s = x < 0 ? -1.0 : 1.0;
  const double a = std::fabs(x);
  // Integer part first: multiplying a large value by p would lose its low
  // digits before the fraction is rounded.
  const double i = std::floor(a);
  // With n = 2 and x = -2.625, i is 2 and 0.625 * 100 + 0.5 floors to 63, giving -2.63. A fraction
  // that rounds up to p carries into the integer part: 1.999 becomes 1 + 100 / 100 = 2.
  const double f = std::floor((a - i) * p + 0.5);
  return s * (i + f / p);
}

double GEO_CeilTo(int16_t n, double x) {
  if (!DigitsValid(n)) return x;
  const double p = kPowersOfTen[n];
  return std::ceil(x * p) / p;
}

double GEO_Floor(double x) { return std::floor(x); }

double GEO_ArcSinH(double x) {
  const double a = std::fabs(x);
  if (a <= kGeoTolerance) return x;
  // The logarithm takes the absolute value because a large negative x plus the root would cancel
  // to nearly 0; the sign is put back afterwards.
  const double r = std::log(a + std::sqrt(x * x + 1.0));
  return x < 0 ? -r : r;
}

double GEO_NormalizeDegrees(double d) {
  if (d > kAngleCutOff || d < -kAngleCutOff) return 0.0;
  while (d > 360.0) d -= 360.0;
  while (d < 0.0) d += 360.0;
  return d;
}

double GEO_NormalizeDegreesHalfOpen(double d) {
  if (d > kAngleCutOff || d < -kAngleCutOff) return 0.0;
  while (d >= 360.0) d -= 360.0;
  while (d < 0.0) d += 360.0;
  // A tiny negative angle plus 360 lands on (or just below) 360.
  if (360.0 - d <= kGeoTolerance) d = 0.0;
  return d;
}

double GEO_NormalizeDegreesPositive(double d) {
  if (d > kAngleCutOff || d < -kAngleCutOff) return 0.0;
  while (d > 360.0) d -= 360.0;
  while (d <= 0.0) d += 360.0;
  // The cut-off's 0 lies outside this range, so a caller can tell it from a reduced angle.
  if (d < kGeoTolerance) d = 360.0;
  return d;
}

double GEO_NormalizeRadians(double r) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  if (r > kAngleCutOff || r < -kAngleCutOff) return 0.0;
  while (r > kTwoPi) r -= kTwoPi;
  while (r < 0.0) r += kTwoPi;
  return r;
}

double GEO_Length3(const FloatPoint3D* v) {
  const double x = v->x, y = v->y, z = v->z;
  return std::sqrt(x * x + y * y + z * z);
}

void GEO_Normalize3(FloatPoint3D* v) {
  const float len = static_cast<float>(GEO_Length3(v));
  if (len < 1e-7f) return;
  v->x /= len;
  v->y /= len;
  v->z /= len;
}

void GEO_Scale3(double factor, FloatPoint3D* out, const FloatPoint3D* in) {
  const float f = static_cast<float>(factor);
  *out = {in->x * f, in->y * f, in->z * f};
}

void GEO_Normalize2(FloatPoint* v) {
  const double len = std::hypot(static_cast<double>(v->x), static_cast<double>(v->y));
  if (len == 0.0) return;
  v->x = static_cast<float>(v->x / len);
  v->y = static_cast<float>(v->y / len);
}

double GEO_Distance2(const FloatPoint* a, const FloatPoint* b) {
  return std::hypot(static_cast<double>(b->x) - a->x, static_cast<double>(b->y) - a->y);
}

double GEO_AngleBetween2(const FloatPoint* a, const FloatPoint* b) {
  const double la = std::hypot(static_cast<double>(a->x), static_cast<double>(a->y));
  const double lb = std::hypot(static_cast<double>(b->x), static_cast<double>(b->y));
  if (la < kGeoTolerance || lb < kGeoTolerance) return 0.0;
  const double c = (static_cast<double>(a->x) * b->x + static_cast<double>(a->y) * b->y) / (la * lb);
  // Rounding can push the cosine of parallel vectors just past 1, where acos would give NaN.
  if (c > 1.0) return 0.0;
  if (c < -1.0) return std::numbers::pi;
  return std::acos(c);
}

void GEO_SetLength2(double length, FloatPoint* v) {
  const double len = std::hypot(static_cast<double>(v->x), static_cast<double>(v->y));
  if (len == 0.0) return;
  // (3, 4) set to length 10 has k = 2 and becomes (6, 8); a negative length reverses the vector.
  const double k = length / len;
  v->x = static_cast<float>(v->x * k);
  v->y = static_cast<float>(v->y * k);
}
