// beziersamples.h: cubic Bezier curves sampled by forward differencing, split
// by de Casteljau's construction, and the table of sines and cosines in
// 5-degree steps that arcs are stepped through.
//
// A sample record lives on the caller's stack: its arrays have the fixed 21
// entries that the finest curve detail needs, so no sampling allocates.
// The sine table is a process-wide constant built once (InitSinCosTable) and
// only read afterwards.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Largest number of samples a record holds.
constexpr int32_t kBezierMaxSamples = 21;

// The samples of one 2-D cubic. count is set by the caller (2 to 21); the
// coefficients are those of the polynomial a t^3 + b t^2 + c t + d.
struct BezierSamples {
  int32_t count;
  double ax, ay, bx, by, cx, cy, dx, dy;
  double x[kBezierMaxSamples];
  double y[kBezierMaxSamples];
};

// The same in three dimensions.
struct BezierSamples3 {
  int32_t count;
  double ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz;
  double x[kBezierMaxSamples];
  double y[kBezierMaxSamples];
  double z[kBezierMaxSamples];
};

// Fills the coefficients and count points at t = i / (count - 1) by forward
// differencing (no per-point polynomial evaluation). A count outside 2..21
// is brought into that range first, so the arrays are never overrun.
void EvalBezierPoints(BezierSamples* s, const FloatPoint* p0, const FloatPoint* c1,
                      const FloatPoint* c2, const FloatPoint* p3);
void EvalBezierPoints3(BezierSamples3* s, const FloatPoint3D* p0, const FloatPoint3D* c1,
                       const FloatPoint3D* c2, const FloatPoint3D* p3);

// One point of the cubic at t (direct evaluation; for callers that need a
// single point such as the split point).
FloatPoint BezierPointAt(const FloatPoint* p0, const FloatPoint* c1, const FloatPoint* c2,
                         const FloatPoint* p3, double t);

// A cubic segment whose start is held apart (a path node): the two control
// points and the end point.
struct BezierSegment3 {
  FloatPoint3D c1, c2, end;
};

// Splits the segment {p0, seg} at t. seg keeps p0 and ends at point (the
// caller gives the curve point at t); second gets the rest up to the old
// end. Returns false, changing nothing, when t lies within 0.0001 of 0 or 1.
// z follows the same construction as x and y.
bool SplitBezierAt(const FloatPoint3D* p0, const FloatPoint3D* point, double t,
                   BezierSegment3* seg, BezierSegment3* second);

// ---- sines and cosines in 5-degree steps ---------------------------------

constexpr int32_t kSinCosEntries = 73;  // 0, 5, ..., 360 degrees

struct SinCosPair {
  float cosine, sine;
};

// Builds the table (each value rounded to 4 decimals). Calling it again
// does nothing.
void InitSinCosTable();
// The table (built on first use when InitSinCosTable was not called).
const SinCosPair* SinCosTable5();
// Entry i, with i limited to 0..72 so that an angle outside 0..360 can
// never read past the table.
SinCosPair SinCosAt(int32_t index);
