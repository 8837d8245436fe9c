// dvftessellation.cpp: tessellation settings (dvftessellation.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

// Sets the geometry kernel's shared tessellation settings, either by passing a value straight to
// the kernel's setter or from a model's size. The size route takes a percentage of the size,
// applies the minimum or maximum, and only then derives chord height and edge length, because both
// are multiples of the resulting tolerance.
static_assert(kDvfNotSet == kDglUnset, "one value means not set");

dglTessSettings& dvfTessellation = dglTess;

void dvfSetTolerance(double value) { dglSetTolerance(value); }
void dvfSetMaxChordHeight(double value) { dglSetMaxChordHeight(value); }
void dvfSetMaxEdgeLength(double value) { dglSetMaxEdgeLength(value); }
void dvfSetMaxEdgeAngle(double radians) { dglSetMaxEdgeAngle(radians); }
void dvfResetTessellation() { dglTessSettingsReset(); }

double dvfSetToleranceFromSize(const dvfToleranceRecipe& r, double size) {
  if (!(r.flags & 0x1)) return 0;
  // Percent 0.05 and size 200 give 0.05 x 200 x 0.01 = 0.1.
  double t = r.percent * size * 0.01;
  if ((r.flags & 0x2) && r.minimum > t) {
    t = r.minimum;
  } else if ((r.flags & 0x4) && t > r.maximum) {
    t = r.maximum;
  }
  // One output shape from many files: a tolerance set from a larger model
  // stays, so that every part is tessellated alike.
  const bool keep = r.singleShape && dvfTessellation.tolerance != kDvfNotSet &&
                    t < dvfTessellation.tolerance * 1000;
  // The factor 1000 in the test undoes the x 0.001 applied on storing, so t is compared in the
  // unit it was given in.
  if (keep) {
    if (dvfTessellation.maxChordHeight == kDvfNotSet)
      dvfSetMaxChordHeight((r.flags & 0x10) && r.chordHeight > 0 ? t * r.chordHeight : t);
    return 0;
  }
  dvfSetTolerance(t);
  dvfSetMaxChordHeight((r.flags & 0x10) && r.chordHeight > 0 ? t * r.chordHeight : t);
  if ((r.flags & 0x100) && r.edgeLength > 0) dvfSetMaxEdgeLength(t * r.edgeLength);
  return t;
}
