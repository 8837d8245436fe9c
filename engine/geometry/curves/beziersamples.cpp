// beziersamples.cpp: forward-differenced cubic sampling, de Casteljau split
// and the 5-degree sine table.
#include "engine/geometry/curves/beziersamples.h"

#include <cmath>
#include <initializer_list>

#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// Evaluates cubic Beziers as evenly spaced samples, as single points, or as two halves, and serves
// a sine and cosine table. The sampling functions clamp the requested count, turn each axis into
// power-basis coefficients stored in the caller's structure, and run forward differences over
// them. Splitting and single-point evaluation work from the control points directly. The table is
// shared state, filled on first use.
int32_t ClampCount(int32_t n) {
  if (n < 2) return 2;
  if (n > kBezierMaxSamples) return kBezierMaxSamples;
  return n;
}

// Runs the differences of one axis into out. Long double keeps the error of
// the repeated additions below what a float point can show.
void Difference(double a, double b, double c, double d, int32_t n, double* out) {
  // The step is 1/(n - 1), so n must be at least 2, which ClampCount ensures. d1, d2 and d3 are
  // the first, second and third differences at t = 0. For t cubed with n = 3 they are 0.125, 0.75
  // and 0.75, and the additions give 0, 0.125, 1.
  long double g = 1.0L / (n - 1);
  long double g2 = g * g, g3 = g2 * g;
  long double v = d;
  long double d1 = g3 * a + g2 * b + g * c;
  long double d2 = 6 * g3 * a + 2 * g2 * b;
  long double d3 = 6 * g3 * a;
  out[0] = static_cast<double>(v);
  for (int32_t i = 1; i < n; ++i) {
    v += d1;
    d1 += d2;
    d2 += d3;
    out[i] = static_cast<double>(v);
  }
}

// Expands the Bezier form into a*t^3 + b*t^2 + c*t + d; the four add up to p3, the value at t = 1.
void Coefficients(double p0, double c1, double c2, double p3, double* a, double* b, double* c,
                  double* d) {
  *a = 3 * (c1 - c2) + p3 - p0;
  *b = 3 * (p0 + c2) - 6 * c1;
  *c = 3 * (c1 - p0);
  *d = p0;
}

SinCosPair gTable[kSinCosEntries];
bool gTableBuilt = false;

}  // namespace

void EvalBezierPoints(BezierSamples* s, const FloatPoint* p0, const FloatPoint* c1,
                      const FloatPoint* c2, const FloatPoint* p3) {
  // The clamped count is written back, so callers must read it again to know how many samples are
  // valid.
  s->count = ClampCount(s->count);
  Coefficients(p0->x, c1->x, c2->x, p3->x, &s->ax, &s->bx, &s->cx, &s->dx);
  Coefficients(p0->y, c1->y, c2->y, p3->y, &s->ay, &s->by, &s->cy, &s->dy);
  Difference(s->ax, s->bx, s->cx, s->dx, s->count, s->x);
  Difference(s->ay, s->by, s->cy, s->dy, s->count, s->y);
  // The last difference step lands on p3 only up to rounding; callers join
  // samples of neighbouring segments, so the end is made exact.
  s->x[s->count - 1] = p3->x;
  s->y[s->count - 1] = p3->y;
}

void EvalBezierPoints3(BezierSamples3* s, const FloatPoint3D* p0, const FloatPoint3D* c1,
                       const FloatPoint3D* c2, const FloatPoint3D* p3) {
  s->count = ClampCount(s->count);
  Coefficients(p0->x, c1->x, c2->x, p3->x, &s->ax, &s->bx, &s->cx, &s->dx);
  Coefficients(p0->y, c1->y, c2->y, p3->y, &s->ay, &s->by, &s->cy, &s->dy);
  Coefficients(p0->z, c1->z, c2->z, p3->z, &s->az, &s->bz, &s->cz, &s->dz);
  Difference(s->ax, s->bx, s->cx, s->dx, s->count, s->x);
  Difference(s->ay, s->by, s->cy, s->dy, s->count, s->y);
  Difference(s->az, s->bz, s->cz, s->dz, s->count, s->z);
  s->x[s->count - 1] = p3->x;
  s->y[s->count - 1] = p3->y;
  s->z[s->count - 1] = p3->z;
}

FloatPoint BezierPointAt(const FloatPoint* p0, const FloatPoint* c1, const FloatPoint* c2,
                         const FloatPoint* p3, double t) {
  double u = 1 - t;
  double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return FloatPoint{static_cast<float>(b0 * p0->x + b1 * c1->x + b2 * c2->x + b3 * p3->x),
                    static_cast<float>(b0 * p0->y + b1 * c1->y + b2 * c2->y + b3 * p3->y)};
}

bool SplitBezierAt(const FloatPoint3D* p0, const FloatPoint3D* point, double t,
                   BezierSegment3* seg, BezierSegment3* second) {
  // A split this close to an end would leave a piece of almost no length; seg and second stay
  // untouched.
  if (std::fabs(t) < kGeoTolerance || std::fabs(1 - t) < kGeoTolerance) return false;
  double u = 1 - t;
  // seg is both input and output, so its points are copied first and it is overwritten only after
  // both halves are complete.
  const FloatPoint3D c1 = seg->c1, c2 = seg->c2, p3 = seg->end;
  auto mix = [&](float FloatPoint3D::*axis, FloatPoint3D* a1, FloatPoint3D* a2,
                 FloatPoint3D* b1, FloatPoint3D* b2) {
    // De Casteljau's construction for one axis: values 0, 4, 8, 12 at t = 0.5 give controls 2 and
    // 4 for the first half and 8 and 10 for the second. The joint, 6 here, is not computed but
    // taken from point, which must match t.
    double v0 = p0->*axis, v1 = c1.*axis, v2 = c2.*axis, v3 = p3.*axis;
    a1->*axis = static_cast<float>(v0 + t * (v1 - v0));
    a2->*axis = static_cast<float>(u * u * v0 + 2 * t * u * v1 + t * t * v2);
    b1->*axis = static_cast<float>(u * u * v1 + 2 * t * u * v2 + t * t * v3);
    b2->*axis = static_cast<float>(u * v2 + t * v3);
  };
  BezierSegment3 first{}, rest{};
  for (auto axis : {&FloatPoint3D::x, &FloatPoint3D::y, &FloatPoint3D::z})
    mix(axis, &first.c1, &first.c2, &rest.c1, &rest.c2);
  first.end = *point;
  rest.end = p3;
  *seg = first;
  *second = rest;
  return true;
}

void InitSinCosTable() {
  if (gTableBuilt) return;
  for (int32_t i = 0; i < kSinCosEntries; ++i) {
    // Entry i stands for 5 * i degrees, so i = 6 is 30 degrees.
    double a = i * 5.0 * M_PI / 180.0;
    gTable[i].cosine = static_cast<float>(GEO_RoundTo(4, std::cos(a)));
    gTable[i].sine = static_cast<float>(GEO_RoundTo(4, std::sin(a)));
  }
  gTableBuilt = true;
}

const SinCosPair* SinCosTable5() {
  InitSinCosTable();
  return gTable;
}

SinCosPair SinCosAt(int32_t index) {
  // Indexes outside the table are clamped and do not wrap round: -1 gives the entry for 0 degrees,
  // not the one for 355.
  if (index < 0) index = 0;
  if (index >= kSinCosEntries) index = kSinCosEntries - 1;
  return SinCosTable5()[index];
}
