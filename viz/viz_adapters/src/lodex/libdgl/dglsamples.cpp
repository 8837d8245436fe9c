// Sample-list operations of the parameter-space conversion.
#include "viz/viz_adapters/src/lodex/libdgl/dglsamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

namespace {

// Works in place on linked lists of curve samples: it tests whether a run has shrunk to one 3D
// point, spreads chord-length parameters over a run, and takes period jumps out of the surface
// parameters. The operations share no state except the samples. Unwrapping treats u and then v,
// each in its own pass, with the period taken from the kind of surface.
constexpr double kTwoPi = 2 * std::numbers::pi;

double CurveLength(const dglCurve* c) { return c ? c->rangeEnd - c->rangeStart : 0; }

// The period of a closed direction (0 u, 1 v); false for a kind whose
// direction cannot be closed.
bool Period(const dglSurface* s, int dir, double* period) {
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_SPHERE:
      *period = kTwoPi;
      return dir == 0;
    case DGL_SURFACE_REVOLVE:
      *period = dir == 0 ? kTwoPi : CurveLength(static_cast<const dglRevolveData*>(s->data)->curve);
      return true;
    case DGL_SURFACE_TORUS:
      *period = kTwoPi;
      return true;
    case DGL_SURFACE_EXTRUDE:
      *period = CurveLength(static_cast<const dglExtrudeData*>(s->data)->curve);
      return dir == 0;
    case DGL_SURFACE_NURB: {
      const auto* n = static_cast<const dnrbSurface*>(s->data);
      const dnrbKnotVector* k = dir == 0 ? n->uKnots : n->vKnots;
      *period = k->knots[k->knotCount - 1] - k->knots[0];
      return true;
    }
    case DGL_SURFACE_RULED:
      *period = 1;
      return dir == 0;
    default:
      return false;
  }
}

int UnwrapDirection(dnrbSample* first, const dglSurface* surface, int dir, int keep) {
  double P;
  if (!Period(surface, dir, &P))
    dpgFatal(dir == 0 ? "Got unexpected U closed surface type %d\n"
                      : "Got unexpected V closed surface type %d\n",
             surface->type);
  int moved = 0;
  double lo = first->uv2[dir], hi = lo;
  for (dnrbSample* s = first->next; s; s = s->next) {
    // The predecessor has already been moved, so a shift carries on down the list; this needs
    // valid prev links as well as next. With period 1, a sample at 0.05 after one at 0.95 becomes
    // 1.05, and a following 0.1 becomes 1.1.
    const double previous = s->prev->uv2[dir];
    double& x = s->uv2[dir];
    const double before = x;
    // A zero period (a swept kind without its curve) has no seam to cross.
    x = dglWrapWithin(x, previous, P, 0.75 * P);
    moved += x != before;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  // Written as a negated test so that a NaN period also leaves here, before the division by P.
  if (keep || !(P > 0)) return moved;
  const double r0 = dir == 0 ? surface->rangeU[0] : surface->rangeV[0];
  const double r1 = dir == 0 ? surface->rangeU[1] : surface->rangeV[1];
  // Rounds the distance between the two middles to whole periods. For range 0 to 1, period 1 and a
  // run from 1.2 to 1.6, floor(-0.9 + 0.5) is -1, so the run moves to 0.2 to 0.6.
  const double k = std::floor(((r0 + r1) - (lo + hi)) * 0.5 / P + 0.5);
  if (k != 0)
    for (dnrbSample* s = first; s; s = s->next) s->uv2[dir] += k * P;
  return moved;
}

}  // namespace

int dglSamplesCoincide(const dnrbSample* first, const dnrbSample* last) {
  // A null first skips the loop and gives 1. The comparison is of bytes, so 0.0 and -0.0 count as
  // different.
  for (const dnrbSample* s = first; s && s != last && s->next; s = s->next)
    if (memcmp(s->xyz, s->next->xyz, sizeof s->xyz) != 0) return 0;
  return 1;
}

int dglSamplesChordParameters(dnrbSample* first, const dnrbSample* last) {
  first->s = 0;
  int count = 1;
  double total = 0;
  for (dnrbSample* s = first; s != last && s->next; s = s->next) {
    dnrbSample* n = s->next;
    total += std::hypot(n->xyz[0] - s->xyz[0], n->xyz[1] - s->xyz[1], n->xyz[2] - s->xyz[2]);
    n->s = total;
    // Tested before the knot flag, so a sample carrying both flags is counted once.
    if (n->state & kDnrbSampleOutside) {
      n->state = (n->state & ~kDnrbSampleOutside) | kDnrbSampleKnot;
      ++count;
    } else if (n->state & kDnrbSampleKnot) {
      ++count;
    }
  }
  // A run of no length keeps its zeros instead of dividing 0 by 0.
  if (total != 0)
    for (dnrbSample* s = first->next; s; s = s->next) {
      s->s /= total;
      if (s == last) break;
    }
  return count;
}

int dglSamplesUnwrap(dnrbSample* first, const dglSurface* surface, int keep) {
  int moved = 0;
  if (surface->flags & kDglSurfaceClosedU) moved += UnwrapDirection(first, surface, 0, keep);
  if (surface->flags & kDglSurfaceClosedV) moved += UnwrapDirection(first, surface, 1, keep);
  return moved;
}
