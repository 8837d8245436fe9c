// geomaths.h: decimal rounding, angle normalisation and small vector helpers.
//
// Every function here is pure: no state, no allocation. Angles in degrees or
// radians beyond +-1000 are treated as 0 rather than reduced, because callers
// use huge values as "no angle" markers and rely on getting 0 back.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// The value the geometry helpers use for "no value" (no root, no angle).
constexpr double kGeoNoValue = -9999.0;

// Two points coincide, and colour values, widths and fill points compare
// equal, within this distance.
constexpr double kGeoTolerance = 0.0001;

// Largest digit count the decimal rounding helpers accept (their power-of-ten
// table runs from 10^0 to 10^12).
constexpr int kGeoMaxDecimals = 12;

// ---- decimal rounding -----------------------------------------------------

// x rounded to n decimals, half away from zero. The integer part is split off
// first so that large values keep their exact integer part.
// A digit count outside 0..12 is refused: x comes back unchanged. Infinities
// and NaN also come back unchanged.
double GEO_RoundTo(int16_t n, double x);

// ceiling(x * 10^n) / 10^n. A digit count outside 0..12 is refused: x comes
// back unchanged.
double GEO_CeilTo(int16_t n, double x);

// floor(x).
double GEO_Floor(double x);

// Inverse hyperbolic sine: x itself when abs(x) <= 0.0001, else
// ln(abs(x) + sqrt(x^2 + 1)) with the sign of x.
double GEO_ArcSinH(double x);

// ---- angles ---------------------------------------------------------------

// Degrees into 0..360 (360 included); beyond +-1000 gives 0.
double GEO_NormalizeDegrees(double degrees);

// Degrees into [0, 360): a result within 0.0001 below 360 becomes 0; beyond
// +-1000 gives 0.
double GEO_NormalizeDegreesHalfOpen(double degrees);

// Degrees into (0, 360]: a result below 0.0001 becomes 360; beyond +-1000
// gives 0.
double GEO_NormalizeDegreesPositive(double degrees);

// Radians into 0..2pi (2pi included); beyond +-1000 gives 0.
double GEO_NormalizeRadians(double radians);

// ---- vectors --------------------------------------------------------------

// sqrt(x^2 + y^2 + z^2).
double GEO_Length3(const FloatPoint3D* v);

// Divides v by its length; leaves it unchanged when the length (as f32) is
// below 1e-7.
void GEO_Normalize3(FloatPoint3D* v);

// out = in * factor, with the factor taken as f32. out may be in.
void GEO_Scale3(double factor, FloatPoint3D* out, const FloatPoint3D* in);

// Divides v by its length; unchanged at length 0.
void GEO_Normalize2(FloatPoint* v);

// Euclidean distance of two points.
double GEO_Distance2(const FloatPoint* a, const FloatPoint* b);

// Angle between two vectors in radians, 0..pi. 0 when either is shorter than
// 0.0001.
double GEO_AngleBetween2(const FloatPoint* a, const FloatPoint* b);

// Scales v to the given length; unchanged at length 0.
void GEO_SetLength2(double length, FloatPoint* v);
