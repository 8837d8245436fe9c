// Release of curve and surface records.
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

// Creates curve and surface records and releases them by use count, freeing kind data before the
// record itself. Releasing a composite or a swept surface releases the curves it holds in turn, so
// a curve shared with another counted holder survives.
int dglMonitor() {
  static const int monitor = dpgMonitorRegister("dgl");
  return monitor;
}

void dglTrace(uint32_t bit, const char* text) {
  if (dpgMonitorOn(dglMonitor(), bit)) dpgMonitorPrint(dglMonitor(), bit, "%s", text);
}

dglCurve* dglCurveAlloc(uint8_t type) {
  dglCurve* c = dpgQNew<dglCurve>();
  c->type = type;
  return c;
}

void dglCurveReverse(dglCurve* curve) { curve->flags ^= kDglCurveReversed; }

void dglCurveFree(dglCurve* curve) {
  // The count drops before the test: a record stored without counting goes from 0 to -1 and is
  // freed, while a count of 2 becomes 1 and the record stays.
  if (!curve || --curve->useCount > 0) return;
  switch (curve->type) {
    case DGL_CURVE_COMPOSITE:
      if (auto* d = static_cast<dglCompositeData*>(curve->data)) {
        for (int32_t i = 0; i < d->count; ++i) dglCurveFree(d->curves[i]);
        free(d->curves);
      }
      break;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST:
      if (auto* d = static_cast<dglPointListData*>(curve->data)) free(d->points);
      break;
    case DGL_CURVE_NURB:
      // NURBS data has its own release function, so this case returns early; falling through to
      // the plain free below would release the block twice.
      dnrbCurveFree(static_cast<dnrbCurve*>(curve->data));
      dpgQDelete(curve);
      return;
    default:
      break;
  }
  free(curve->data);
  dpgQDelete(curve);
}

dglSurface* dglSurfaceAlloc(uint8_t type) {
  dglSurface* s = dpgQNew<dglSurface>();
  s->type = type;
  return s;
}

void dglSurfaceFree(dglSurface* surface) {
  if (!surface || --surface->useCount > 0) return;
  switch (surface->type) {
    case DGL_SURFACE_EXTRUDE:
    case DGL_SURFACE_REVOLVE:
    case DGL_SURFACE_RULED:
      if (auto* d = static_cast<dglSweptData*>(surface->data)) {
        dglCurveFree(d->curve1);
        // Only a ruled surface has a second curve; the others keep their
        // own fields after the profile.
        if (surface->type == DGL_SURFACE_RULED) dglCurveFree(d->curve2);
      }
      break;
    case DGL_SURFACE_NURB:
      dnrbSurfaceFree(static_cast<dnrbSurface*>(surface->data));
      dpgQDelete(surface);
      return;
    default:
      break;
  }
  free(surface->data);
  dpgQDelete(surface);
}
