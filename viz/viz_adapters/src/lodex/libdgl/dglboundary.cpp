// Face boundaries as parameter-space polygons.
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcrossing.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"

namespace {

// Turns the loops of a face into closed polygons in the surface's parameter space, with matching
// 3D points, and keeps them in parallel arrays. Each loop is tessellated coedge by coedge, along
// the parameter curve or along the 3D edge projected onto the surface. The polygons are then
// snapped to a common grid, cleaned, turned counterclockwise and handed on to be resolved against
// each other. Snapping has to come before cleaning, and entry i must stay matched to the face's
// i-th loop, so a dropped loop moves to the end of the face's list.
void Box(const double* p, int32_t n, double box[4]) {
  box[0] = box[1] = 3.4028234663852886e38;
  box[2] = box[3] = -3.4028234663852886e38;
  for (int32_t k = 0; k < n; ++k) {
    box[0] = std::min(box[0], p[2 * k]), box[2] = std::max(box[2], p[2 * k]);
    box[1] = std::min(box[1], p[2 * k + 1]), box[3] = std::max(box[3], p[2 * k + 1]);
  }
}

// Picks a grid step in proportion to the extent, rounded up to a power of ten. A width of 250 has
// a logarithm of about 2.4, rounded up to 3, giving 1e-8; a width of 0.005 gives 1e-13. Widths
// from 0.1 to 1, and empty ones, use 1e-11.
double Quantum(double lo, double hi) {
  const double w = hi - lo;
  if (w > 0) {
    const double l = std::log10(w);
    if (l > 0 || l < -1) return 1e-11 * std::pow(10.0, std::ceil(l));
  }
  return 1e-11;
}

// Values falling in the same grid cell become exactly equal, which lets later code test for
// coincidence without a tolerance.
double Snap(double x, double q) { return std::round(x / q) * q; }

// Unit vector from a to b in scaled coordinates; false when zero.
bool Unit(const double* a, const double* b, const double s[2], double out[2]) {
  out[0] = (b[0] - a[0]) * s[0], out[1] = (b[1] - a[1]) * s[1];
  const double len = std::hypot(out[0], out[1]);
  if (len == 0) return false;
  out[0] /= len, out[1] /= len;
  return true;
}

// Frees one polygon and closes the gap in all the parallel arrays that describe loops. Later
// entries shift down by one, so the caller must look at the same index again and drop pointers
// into the removed polygon.
void Remove(dglFaceBoundary* b, int32_t index) {
  std::free(b->points[index]);
  std::free(b->xyz[index]);
  const int32_t tail = b->loopCount - index - 1;
  std::memmove(b->points + index, b->points + index + 1, tail * sizeof *b->points);
  std::memmove(b->xyz + index, b->xyz + index + 1, tail * sizeof *b->xyz);
  std::memmove(b->pointCounts + index, b->pointCounts + index + 1, tail * sizeof *b->pointCounts);
  std::memmove(b->boxes + index, b->boxes + index + 1, tail * sizeof *b->boxes);
  if (b->loopFlags) std::memmove(b->loopFlags + index, b->loopFlags + index + 1, tail);
  --b->loopCount;
  // The vacated last slot still holds a copy of a pointer that moved down; clearing it leaves one
  // owner.
  b->points[b->loopCount] = nullptr;
  b->xyz[b->loopCount] = nullptr;
}

}  // namespace

namespace {
// Optional hook, shared by the whole process; while it is null, allocation proceeds normally.
bool (*gAllocFailure)(size_t) = nullptr;
}  // namespace

void dglBoundarySetAllocFailure(bool (*fail)(size_t size)) { gAllocFailure = fail; }

void* dglBoundaryMalloc(size_t size) {
  return gAllocFailure && gAllocFailure(size) ? nullptr : std::malloc(size);
}

// When the hook refuses, the old block stays valid and still belongs to the caller, just as with a
// failed realloc.
void* dglBoundaryRealloc(void* block, size_t size) {
  return gAllocFailure && gAllocFailure(size) ? nullptr : std::realloc(block, size);
}

dglFaceBoundary* dglFaceBoundaryCreate(int32_t capacity) {
  auto* b = static_cast<dglFaceBoundary*>(std::calloc(1, sizeof(dglFaceBoundary)));
  if (!b) return nullptr;
  // At least one slot is allocated so that a null result can only mean failure. A capacity of 0 is
  // still recorded as 0, and adding a loop is then refused.
  const size_t n = std::max<int32_t>(capacity, 1);
  b->capacity = capacity;
  b->boxes = static_cast<double(*)[4]>(std::calloc(n, sizeof *b->boxes));
  b->pointCounts = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->points = static_cast<double**>(std::calloc(n, sizeof(double*)));
  b->xyz = static_cast<double**>(std::calloc(n, sizeof(double*)));
  b->scratch = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->loopFlags = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!b->boxes || !b->pointCounts || !b->points || !b->xyz || !b->scratch || !b->loopFlags) {
    // Zeroed memory makes this work on a half-built object: missing arrays are null and the loop
    // count is 0.
    dglFaceBoundaryFree(b);
    return nullptr;
  }
  return b;
}

void dglFaceBoundaryFree(dglFaceBoundary* b) {
  if (!b) return;
  for (int32_t i = 0; b->points && i < b->loopCount; ++i) std::free(b->points[i]);
  for (int32_t i = 0; b->xyz && i < b->loopCount; ++i) std::free(b->xyz[i]);
  std::free(b->xyz);
  std::free(b->boxes);
  std::free(b->pointCounts);
  std::free(b->points);
  std::free(b->scratch);
  std::free(b->loopFlags);
  std::free(b);
}

// On success the boundary owns both arrays and frees them later. On -1 nothing is taken, and they
// remain the caller's. The count includes the closing copy of the first point.
int dglFaceBoundaryAdd(dglFaceBoundary* b, double* points, int32_t count, double* xyz) {
  if (b->loopCount >= b->capacity) return -1;
  const int32_t i = b->loopCount++;
  b->points[i] = points;
  b->xyz[i] = xyz;
  b->pointCounts[i] = count;
  Box(points, count, b->boxes[i]);
  if (b->loopFlags) b->loopFlags[i] = 0;
  return 0;
}

// The box is ordered u min, v min, u max, v max. It should span the whole face, so that all loops
// share one grid.
void dglFaceBoundaryQuanta(const double box[4], dglFaceBoundary* b) {
  b->qu = Quantum(box[0], box[2]);
  b->qv = Quantum(box[1], box[3]);
}

void dglFaceBoundarySnap(dglFaceBoundary* b) {
  for (int32_t i = 0; i < b->loopCount; ++i) {
    double* p = b->points[i];
    for (int32_t k = 0; k < b->pointCounts[i]; ++k)
      p[2 * k] = Snap(p[2 * k], b->qu), p[2 * k + 1] = Snap(p[2 * k + 1], b->qv);
    // Rounding keeps order, so the snapped box still bounds the snapped points exactly. The 3D
    // points are not touched.
    double* box = b->boxes[i];
    box[0] = Snap(box[0], b->qu), box[2] = Snap(box[2], b->qu);
    box[1] = Snap(box[1], b->qv), box[3] = Snap(box[3], b->qv);
  }
}

// Drops points that coincide with a neighbour and points where the outline doubles back on itself.
// Returns 0 when fewer than three distinct points would remain; the loop is then already removed
// and the index names the next one. The stored box is not refreshed here, which is left to the
// orientation step.
int dglFaceBoundaryClean(dglFaceBoundary* b, int32_t index) {
  double* p = b->points[index];
  double* x = b->xyz[index];
  int32_t n = b->pointCounts[index];
  const double* box = b->boxes[index];
  // Scaling by the box makes u and v weigh alike in the angle test; a flat direction keeps scale 1
  // to avoid dividing by zero.
  const double s[2] = {box[2] > box[0] ? 1 / (box[2] - box[0]) : 1,
                       box[3] > box[1] ? 1 / (box[3] - box[1]) : 1};
  // Dropping a point gives its predecessor a new neighbour, so passes repeat until one removes
  // nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (int32_t k = 0; k < n - 1;) {
      const int32_t m = n - 1;  // distinct points
      const double* at = p + 2 * k;
      // Neighbours wrap over the distinct points only; using the closing copy would make the first
      // point look coincident with its predecessor.
      const double* prev = p + 2 * ((k + m - 1) % m);
      const double* next = p + 2 * ((k + 1) % m);
      double back[2], in[2];
      // The vectors run from this point to the previous one and from the next one to this one. On
      // a straight run 0, 1, 2 both point back and the product is 1, so the point stays. For 0, 1,
      // 0.5 they oppose, the product is -1, and the spike goes. The limit allows about 0.001
      // radians.
      const bool drop = !Unit(at, prev, s, back) || !Unit(next, at, s, in) ||
                        back[0] * in[0] + back[1] * in[1] < -0.9999995;
      if (!drop) {
        ++k;
        continue;
      }
      if (m - 1 < 3) {
        Remove(b, index);
        return 0;
      }
      // The index stays put, since the following point now sits in this slot and needs the same
      // test.
      std::memmove(p + 2 * k, p + 2 * (k + 1), (n - k - 1) * 2 * sizeof(double));
      if (x) std::memmove(x + 3 * k, x + 3 * (k + 1), (n - k - 1) * 3 * sizeof(double));
      --n;
      // The closing copy follows the first point.
      p[2 * (n - 1)] = p[0], p[2 * (n - 1) + 1] = p[1];
      if (x) std::memcpy(x + 3 * (n - 1), x, 3 * sizeof(double));
      removed = true;
    }
  }
  b->pointCounts[index] = n;
  return 1;
}

// Makes the polygon counterclockwise, holes included, and records in the loop flags whether it was
// turned. Returns 0 for zero area and leaves the order alone.
int dglFaceBoundaryOrient(dglFaceBoundary* b, int32_t index) {
  double* p = b->points[index];
  const int32_t n = b->pointCounts[index];
  // Cleaning may have removed an extreme point, so the box is measured again.
  Box(p, n, b->boxes[index]);
  double twice = 0;
  // Sums twice the signed area; the closing copy supplies the last side. The unit square (0,0),
  // (1,0), (1,1), (0,1) gives 2, and its reverse gives -2.
  for (int32_t k = 0; k + 1 < n; ++k)
    twice += (p[2 * k + 1] + p[2 * k + 3]) * (p[2 * k] - p[2 * k + 2]);
  if (twice == 0) return 0;
  if (twice < 0) {
    if (b->loopFlags) b->loopFlags[index] |= kDglBoundaryReversed;
    // Reverse the inner points; the first and its closing copy stay.
    double* x = b->xyz[index];
    // With five stored points A B C D A, only B and D change places, giving A D C B A.
    for (int32_t i = 1, j = n - 2; i < j; ++i, --j) {
      std::swap(p[2 * i], p[2 * j]);
      std::swap(p[2 * i + 1], p[2 * j + 1]);
      if (x)
        for (int k = 0; k < 3; ++k) std::swap(x[3 * i + k], x[3 * j + k]);
    }
  }
  return 1;
}

namespace {

// Decides whether a coedge follows its 3D edge. A preference of 1 forces the parameter curve and 2
// asks for the edge; otherwise the coedge's own setting or a point-list parameter curve decides.
// The caller must have checked that the parameter curve exists.
bool Uses3D(const dglCoedge* c, int prefer) {
  const dglCurve* ps = c->primaryPSCurve;
  const dglCurve* e = c->edge ? c->edge->curve : nullptr;
  if (!e) return false;
  const bool wanted =
      prefer == 2 || (prefer != 1 && (c->prefer == DGL_PREFER_EDGE || ps->type == DGL_CURVE_PSLIST));
  // Even when wanted, the edge must have a nonzero range, because its length is a divisor when
  // parameters are mapped.
  return wanted && !(e->flags & kDglCurveDegenerate) && e->rangeEnd != e->rangeStart &&
         e->type != DGL_CURVE_COMPOSITE && ps->type != DGL_CURVE_COMPOSITE;
}

// A projection is kept when the finder succeeded and stayed near the
// guess: a jump of a third of the range means the other side of a seam
// or of a pole.
bool Accept(const dglSurface* s, int rc, const double guess[2], const double uv[2]) {
  if (rc < 0 || (rc & kDglFindNear)) return false;
  // The limit applies to each direction separately: over a u range of 10, a shift of 3.5 passes
  // and 4 is refused.
  return std::fabs(uv[0] - guess[0]) <= 0.35 * std::fabs(s->rangeU[1] - s->rangeU[0]) &&
         std::fabs(uv[1] - guess[1]) <= 0.35 * std::fabs(s->rangeV[1] - s->rangeV[0]);
}

// The coedge along its edge's 3D curve, each point placed on the surface
// from a guess on the PS curve; the points are appended to the state.
int Follow3D(dglCTess* state, const dglCoedge* c) {
  dglCurve* e = c->edge->curve;
  dglCurve* ps = c->primaryPSCurve;
  const uint32_t flip = c->edgeSense ? 0 : kDglCurveReversed;
  // The shared edge curve is flipped only while it is tessellated, so that points come in the
  // coedge's direction. The same exclusive-or below restores it before any return.
  e->flags ^= flip;
  dglCTess space{};
  space.curve = e;
  space.direction = 1;
  const int rc = dglCTessCurve(&space, 1);
  double *ts = nullptr, *xyz = nullptr;
  const int n = rc == 0 ? dglCTessGetPoints(&space, &ts, nullptr, &xyz) : 0;
  dglCTessFree(&space);
  const double c0 = e->rangeStart, c1 = e->rangeEnd;
  e->flags ^= flip;
  if (n <= 0) {
    std::free(ts), std::free(xyz);
    return -1;
  }
  // Maps edge parameters linearly to the parameter curve. With an edge range of 0 to 10 and a
  // curve range of 2 to 4 the ratio is 0.2, so t = 5 gives s = 3.
  const double ps0 = ps->rangeStart, ps1 = ps->rangeEnd, ratio = (ps1 - ps0) / (c1 - c0);
  dglCTessPoint *head = nullptr, *tail = nullptr;
  double correction[2] = {0, 0}, prevUV[2] = {0, 0}, prevT = 0;
  for (int i = 0; i < n; ++i) {
    const double t = ts[i], s = ps0 + (t - c0) * ratio;
    const bool last = i == n - 1;
    dglCTessPoint* p = dglCTessPointCreate(state, tail, s);
    if (!p) break;
    p->keep = 1;
    if (!head) head = p;
    tail = p;
    double on[3];
    dglCurveGetPoint(ps, s, on);
    const double* P = xyz + 3 * i;
    // The previous point's offset from the parameter curve is carried into the guess: if (0.50,
    // 0.20) was found at (0.52, 0.19), the next guess shifts by (0.02, -0.01). The last point
    // starts from the curve's own end instead.
    double guess[2] = {on[0] + (last ? 0 : correction[0]), on[1] + (last ? 0 : correction[1])};
    double uv[2], at[3];
    int found = dglSurfaceFindPoint(state->surface, guess, P, uv, at, nullptr, nullptr);
    // Kept as the fallback if every retry is refused.
    double first[2] = {uv[0], uv[1]};
    bool ok = Accept(state->surface, found, guess, uv);
    // Retries from the PS curve alone, from the previous point, and from
    // the PS curve's point nearest the previous one, moved on by the step.
    for (int retry = 0; !ok && retry < 3; ++retry) {
      double g[2];
      if (retry == 0) {
        // The last point's first guess was already the bare curve point, so this retry would
        // repeat it.
        if (last) continue;
        g[0] = on[0], g[1] = on[1];
      } else if (i == 0) {
        continue;
      } else if (retry == 1) {
        g[0] = prevUV[0], g[1] = prevUV[1];
      } else {
        const double target[3] = {prevUV[0], prevUV[1], 0};
        double tp = 0, near[3], moved[3];
        if (dglCurveFindPoint(ps, nullptr, target, &tp, near) < 0) continue;
        dglCurveGetPoint(ps, tp + (t - prevT) * ratio, moved);
        g[0] = moved[0], g[1] = moved[1];
      }
      found = dglSurfaceFindPoint(state->surface, g, P, uv, at, nullptr, nullptr);
      ok = Accept(state->surface, found, g, uv);
    }
    if (!ok) uv[0] = first[0], uv[1] = first[1];
    p->point[0] = uv[0], p->point[1] = uv[1], p->point[2] = 0;
    // The stored 3D position is the edge's own point, not the nearby surface point the finder
    // returned.
    for (int k = 0; k < 3; ++k) p->surfacePoint[k] = P[k];
    correction[0] = uv[0] - on[0], correction[1] = uv[1] - on[1];
    prevUV[0] = uv[0], prevUV[1] = uv[1], prevT = t;
  }
  std::free(ts), std::free(xyz);
  if (!head) return -1;
  dglCTessAppendPoints(state, head, 1);
  return 0;
}

}  // namespace

// Gathers all coedges of a loop into one tessellation state and extracts a single closed polygon.
// Coedges without a parameter curve are skipped, but a loop with none, or with one that fails,
// gives -1. The outputs are written only on success, and the caller then owns the arrays; pass a
// null xyz to leave out the 3D points.
int dglLoopToParameterPolygon(dglSurface* surface, const dglLoop* loop, int coedgePrefer,
                              double** points, double box[4], double** xyz) {
  dglCTess state{};
  state.onSurface = 1;
  state.surface = surface;
  state.closed = 1;
  state.direction = 1;
  state.uMin = state.vMin = 3.4028234663852886e38;
  state.uMax = state.vMax = -3.4028234663852886e38;
  bool any = false;
  for (const dglCoedge* c = loop->coedges; c; c = c->next) {
    dglCurve* ps = c->primaryPSCurve;
    if (!ps) continue;
    state.curve = ps;
    const int rc = Uses3D(c, coedgePrefer) ? Follow3D(&state, c) : dglCTessCurve(&state, 1);
    if (rc != 0) {
      dglCTessFree(&state);
      return -1;
    }
    any = true;
  }
  if (!any) {
    dglCTessFree(&state);
    return -1;
  }
  double *uv = nullptr, *at = nullptr;
  const int n = dglCTessGetPoints(&state, nullptr, &uv, xyz ? &at : nullptr);
  dglCTessFree(&state);
  if (n <= 0) {
    std::free(uv);
    std::free(at);
    return -1;
  }
  Box(uv, n, box);
  *points = uv;
  if (xyz) *xyz = at;
  return n;
}

namespace {

// Walks the list, giving null when the face has fewer loops.
dglLoop* LoopAt(dglFace* face, int32_t index) {
  dglLoop* l = face->loops;
  for (int32_t i = 0; l && i < index; ++i) l = l->next;
  return l;
}

// Entry i belongs to the i-th loop: a loop left out goes last.
void MoveToEnd(dglFace* face, dglLoop* loop) {
  dotListUnlink(face->loops, loop);
  dotListAppend(face->loops, loop);
}

}  // namespace

// Fills the boundary from the face and also changes the face: its loop order, and its surface's
// range and flags. Returns 0 on success or if the boundary already holds loops, and -1 when no
// loop survives or resolving fails.
int dglFaceBoundaryConvert(dglFace* face, int coedgePrefer, dglFaceBoundary* b) {
  if (b->loopCount > 0) return 0;
  double all[4] = {3.4028234663852886e38, 3.4028234663852886e38, -3.4028234663852886e38,
                   -3.4028234663852886e38};
  for (dglLoop* l = face->loops; l && b->loopCount < b->capacity; l = l->next) {
    double *uv = nullptr, *xyz = nullptr;
    double box[4];
    const int n = face->surface
                      ? dglLoopToParameterPolygon(face->surface, l, coedgePrefer, &uv, box, &xyz)
                      : -1;
    // The smallest usable polygon is a triangle plus its closing copy, hence 4. The first failing
    // loop ends the conversion, and the loops before it are kept.
    if (n < 4) {
      dpgError(9003, 4, "Failed to convert face boundary (%d)\n", n);
      std::free(uv);
      std::free(xyz);
      MoveToEnd(face, l);
      break;
    }
    dglFaceBoundaryAdd(b, uv, n, xyz);
    all[0] = std::min(all[0], box[0]), all[1] = std::min(all[1], box[1]);
    all[2] = std::max(all[2], box[2]), all[3] = std::max(all[3], box[3]);
  }
  // This also guards the surface accesses below, since a face without a surface converts no loops.
  if (b->loopCount == 0) {
    dpgError(9004, 3, "Failed to convert face boundaries\n");
    return -1;
  }
  dglFaceBoundaryQuanta(all, b);
  // The range uses the same grid as the points, so polygon extremes land exactly on the surface's
  // limits.
  const double u[2] = {Snap(all[0], b->qu), Snap(all[2], b->qu)};
  const double v[2] = {Snap(all[1], b->qv), Snap(all[3], b->qv)};
  dglSurfaceSetRange(face->surface, kDglRangeU | kDglRangeV, u, v);
  face->surface->flags |= kDglSurfaceRangesFromBoundary;
  dglFaceBoundarySnap(b);
  for (int32_t i = 0; i < b->loopCount;) {
    dglLoop* loop = LoopAt(face, i);
    if (!dglFaceBoundaryClean(b, i)) {
      // With loops A, B, C and B dropped, the entries become A, C and the face's list A, C, B. The
      // index stays at 1 and now means C in both.
      MoveToEnd(face, loop);
      continue;
    }
    // A loop without area is only reported here and stays in the boundary.
    if (!dglFaceBoundaryOrient(b, i)) dpgError(9005, 2, "Failed to orientate face boundary\n");
    ++i;
  }
  if (b->loopCount == 0) {
    dpgError(9006, 3, "Failed to convert face boundaries\n");
    return -1;
  }
  if (dglBoundaryResolve(face, b) < 0) return -1;
  // Resolving can succeed and still leave no loops, so the count is tested again.
  if (b->loopCount == 0) {
    dpgError(9007, 3, "Failed to convert face boundaries\n");
    return -1;
  }
  return 0;
}
