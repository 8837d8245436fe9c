// Tessellation settings.
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

#include <cmath>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

namespace {

// Keeps one process-wide set of tessellation settings. Each setter stores its value together with
// the square or cosine kept beside it, so that the two stay in step, then traces the result to the
// monitor; the reset rewrites the whole set without a trace.
constexpr double kDefaultEdgeAngle = 1.309;  // 75 degrees
constexpr uint32_t kTraceSettings = 0x80;

int Monitor() { return dglMonitor(); }

}  // namespace

dglTessSettings dglTess = {kDglUnset, kDglUnset, kDglUnset,        kDglUnset,
                           -1,        kDefaultEdgeAngle, std::cos(kDefaultEdgeAngle)};

void dglSetTolerance(double value) {
  if (value > 0) {
    dglTess.tolerance = value * 0.001;
    dglTess.toleranceSquared = dglTess.tolerance * dglTess.tolerance;
  } else {
    dglTess.tolerance = dglTess.toleranceSquared = kDglUnset;
  }
  dpgMonitorPrint(Monitor(), kTraceSettings, "Tolerance set to %g\n", dglTess.tolerance);
}

void dglSetMaxChordHeight(double value) {
  if (value > 0) {
    dglTess.maxChordHeight = value;
    dglTess.maxChordHeightSquared = value * value;
  } else {
    // Both fields take the marker itself, not its square, so either can be compared with
    // kDglUnset. A NaN also ends up here, since it fails the test above.
    dglTess.maxChordHeight = dglTess.maxChordHeightSquared = kDglUnset;
  }
  dpgMonitorPrint(Monitor(), kTraceSettings, "MaxChordHeight set to %g\n", dglTess.maxChordHeight);
}

void dglSetMaxEdgeLength(double value) {
  dglTess.maxEdgeLength = value;
  dpgMonitorPrint(Monitor(), kTraceSettings, "MaxEdgeLength set to %g\n", value);
}

void dglSetMaxEdgeAngle(double radians) {
  dglTess.maxEdgeAngle = radians > 0 ? radians : kDefaultEdgeAngle;
  // Taken from the stored angle, not the argument, so the fallback gets its matching cosine.
  dglTess.maxEdgeAngleCosine = std::cos(dglTess.maxEdgeAngle);
  dpgMonitorPrint(Monitor(), kTraceSettings, "MaxEdgeAngle set to %g\n", dglTess.maxEdgeAngle);
}

void dglTessSettingsReset() {
  // Repeats the initialiser of dglTess: a default changed in one must be changed in both.
  dglTess = {kDglUnset, kDglUnset, kDglUnset, kDglUnset, -1, kDefaultEdgeAngle,
             std::cos(kDefaultEdgeAngle)};
}
