// dvftessellation.cpp: tessellation settings (dvftessellation.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

#include <cmath>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

constexpr double kDefaultAngle = 1.309;

int Monitor() {
  static const int index = dpgMonitorRegister("dgl");
  return index;
}

}  // namespace

dvfTessellationSettings dvfTessellation = {kDvfNotSet, kDvfNotSet, kDvfNotSet, kDvfNotSet, -1.0,
                                           kDefaultAngle, std::cos(kDefaultAngle)};

void dvfSetTolerance(double value) {
  if (value > 0) {
    dvfTessellation.tolerance = value * 0.001;
    dvfTessellation.toleranceSquared = dvfTessellation.tolerance * dvfTessellation.tolerance;
  } else {
    dvfTessellation.tolerance = dvfTessellation.toleranceSquared = kDvfNotSet;
  }
  dpgMonitorPrint(Monitor(), 0x80, "Tolerance set to %g\n", dvfTessellation.tolerance);
}

void dvfSetMaxChordHeight(double value) {
  if (value > 0) {
    dvfTessellation.maxChordHeight = value;
    dvfTessellation.maxChordHeightSquared = value * value;
  } else {
    dvfTessellation.maxChordHeight = dvfTessellation.maxChordHeightSquared = kDvfNotSet;
  }
  dpgMonitorPrint(Monitor(), 0x80, "MaxChordHeight set to %g\n", dvfTessellation.maxChordHeight);
}

void dvfSetMaxEdgeLength(double value) {
  dvfTessellation.maxEdgeLength = value;
  dpgMonitorPrint(Monitor(), 0x80, "MaxEdgeLength set to %g\n", value);
}

void dvfSetMaxEdgeAngle(double radians) {
  if (!(radians > 0)) radians = kDefaultAngle;
  dvfTessellation.maxEdgeAngle = radians;
  dvfTessellation.maxEdgeAngleCosine = std::cos(radians);
  dpgMonitorPrint(Monitor(), 0x80, "MaxEdgeAngle set to %g\n", radians);
}

void dvfResetTessellation() {
  dvfTessellation = {kDvfNotSet, kDvfNotSet, kDvfNotSet, kDvfNotSet, -1.0, kDefaultAngle,
                     std::cos(kDefaultAngle)};
}

double dvfSetToleranceFromSize(const dvfToleranceRecipe& r, double size) {
  if (!(r.flags & 0x1)) return 0;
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
