// dgltolerance.h: the tessellation settings of the conversion, process-wide
// values that the framework's file set-up writes and the kernel reads
// (point searches, curve and surface tessellation, the dump's resolution
// line).
//
// Unset, the tolerance and chord height are 3.4028234663852886e38 (with
// their squares), so that every point counts as lying on its curve or
// surface and no chord is too far off; the edge length is -1 (no limit)
// and the edge angle 75 degrees.
#pragma once

struct dglTessSettings {
  double tolerance, toleranceSquared;
  double maxChordHeight, maxChordHeightSquared;
  double maxEdgeLength;
  double maxEdgeAngle, maxEdgeAngleCosine;
};
extern dglTessSettings dglTess;

constexpr double kDglUnset = 3.4028234663852886e38;

// value x 0.001 (values are given in thousandths); unset when not above 0.
void dglSetTolerance(double value);
// Unset when not above 0.
void dglSetMaxChordHeight(double value);
void dglSetMaxEdgeLength(double value);
// Radians; 1.309 (75 degrees) when not above 0.
void dglSetMaxEdgeAngle(double radians);
// Back to the unset values, between conversions.
void dglTessSettingsReset();
