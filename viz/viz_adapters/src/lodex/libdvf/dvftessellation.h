// dvftessellation.h: the process-wide tessellation settings the kernel's
// tessellators read, and how a conversion sets them.
//
// "Not set" is kDvfNotSet (the largest f32 held as f64), so that a
// comparison with a measured size never mistakes an unset value for a
// small one. The settings outlive conversions: each conversion sets them
// anew at its start and from each shape's size when the tolerance is
// relative to the size; the 3D import sets the chord height from its level
// of detail quality.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

// The settings are the geometry kernel's own (dgltolerance.h), which its
// tessellators read: the conversion sets them through these.
using dvfTessellationSettings = dglTessSettings;
extern dglTessSettings& dvfTessellation;

// value > 0: the tolerance becomes value x 0.001 (a value given in the
// recipe's millimetres, stored in metres) and its square; otherwise unset.
void dvfSetTolerance(double value);
// value > 0: stored with its square; otherwise unset.
void dvfSetMaxChordHeight(double value);
// Stored as given.
void dvfSetMaxEdgeLength(double value);
// A value that is not positive becomes 1.309; stored with its cosine.
void dvfSetMaxEdgeAngle(double radians);
// Back to the start-up values.
void dvfResetTessellation();

// The recipe's size-relative tolerance settings.
struct dvfToleranceRecipe {
  uint32_t flags;          // 0x1 relative, 0x2 minimum given, 0x4 maximum given,
                           // 0x10 chord height relative, 0x100 edge length relative
  double percent = 0.05;   // "dglTolPerc"
  double minimum = 0;      // "dglTolMin"
  double maximum = 0;      // "dglTolMax"
  double chordHeight = 0;  // "chordHeight"
  double edgeLength = 0;   // "edgeLength"
  bool singleShape = false;  // the output flag "outputSingleShape"
};
// Sets tolerance, chord height and edge length from the model's size in
// metres when the tolerance is relative (a tolerance already set from a
// larger value is kept for single-shape output). Returns the tolerance
// value passed to dvfSetTolerance, or 0 when none was set.
double dvfSetToleranceFromSize(const dvfToleranceRecipe& recipe, double sizeMetres);
