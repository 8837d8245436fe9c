// dglframe.h: frame axes for the analytic curve and surface creators, and
// the parameter-space maps applied to parameter-space curves.
#pragma once

#include <cstdint>

// Mode bits of dglFrameAxis.
constexpr uint32_t kDglFrameScaleLength = 0x01;  // multiply by length
constexpr uint32_t kDglFrameAsGiven = 0x02;      // take a given axis as it is
constexpr uint32_t kDglFrameScaleA = 0x04;       // also multiply by |a|
constexpr uint32_t kDglFrameScaleB = 0x08;       // also multiply by |b|

// One axis of a frame into out.
// With an axis: bits 0x01|0x02 give axis*length; 0x02 alone the axis as it
// is; without 0x02 the unit axis (a zero axis stays zero), times length
// under 0x01.
// Without an axis (null): the unit of a x b (left as it is when zero), then
// unless mode is 0 multiplied by (0x01 ? length : 1) * (0x04 ? |a| : 1) *
// (0x08 ? |b| : 1). Creators pass 7 and 11 for radius-scaled first and
// second axes, 3 for a height-scaled axis, 6 and 10 for plane axes and 0
// for unit normals.
void dglFrameAxis(double out[3], const double* axis, double length, const double a[3],
                  const double b[3], uint32_t mode);

// Parameter-space maps: matrices taking a parameter point (u, v, w) to
// (u', v', 0).
// The map that drops the third coordinate.
void dglPSMapInit(double m[16]);
// Exchanges u and v: the first two columns of rows 0, 1 and 3.
void dglPSMapSwapUV(double m[16]);
// Follows the map with the linear change of u taking the range `from` onto
// `to`; when either span is zero, u becomes the constant to[0].
void dglPSMapRangeU(double m[16], const double from[2], const double to[2]);
// The same on v.
void dglPSMapRangeV(double m[16], const double from[2], const double to[2]);
