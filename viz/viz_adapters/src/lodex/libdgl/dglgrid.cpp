// The tessellation grid: lattices by surface kind and cell refinement.
#include "viz/viz_adapters/src/lodex/libdgl/dglgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"

namespace {

// Builds the grid of vertices, edges and squares that covers a face's surface. A builder chosen by
// surface kind picks u and v values, often by tessellating curves, and dglGridCreateLattice turns
// them into linked squares. dglGridSquareSubDivide then cuts squares further, for NURBS flatness
// and for the edge length limit. The records hang on lists in the dglFaceTess context, and
// parameters are snapped to its quanta qu and qv so that neighbouring squares can find shared
// vertices by exact comparison. Splitting has to be finished before edge crossings are computed.
constexpr double kMargin = 100000;  // quanta beyond the ranges

double Param(const dglGridVertex* v, int k) { return k == 0 ? v->u : v->v; }

// The number is cut down to one byte, so 300 reads as 44 and -1 as 255; text that is not a number
// reads as 0, not as the fallback.
int ReadByteEnv(const char* name, int fallback) {
  const char* env = std::getenv(name);
  return env ? int(uint8_t(std::strtol(env, nullptr, 10))) : fallback;
}

// Bounds uSplits + vSplits of a square in the NURBS refinement. The environment is read once, so
// changing it after the first call has no effect.
int SurfaceMax() {
  static const int value = ReadByteEnv("dglSURFACE_MAX", 30);
  return value;
}

int SurfaceMin() {
  static const int value = ReadByteEnv("dglSURFACE_MIN", 0);
  return value;
}

// Keeps the squares in creation order, which the NURBS refinement needs when it walks the first
// row through the next pointers.
void Append(dglFaceTess* ctx, dglGridSquare* s) {
  if (ctx->lastSquare)
    ctx->lastSquare->next = s;
  else
    ctx->squares = s;
  ctx->lastSquare = s;
}

// Parameters from a tessellated circle (or curve) over one of the ranges.
bool CircleParams(dglFaceTess* ctx, const double centre[3], const double x[3], const double y[3],
                  double scale, int which, std::vector<double>* out) {
  // The axes are scaled to the radius that matters on the surface, so that a chord height limit
  // acts on the real size of the circle. Just the angles are kept; the circle itself is temporary.
  double sx[3], sy[3];
  for (int k = 0; k < 3; ++k) sx[k] = x[k] * scale, sy[k] = y[k] * scale;
  dglCurve* circle = dglCurveCreateCircle(centre, sx, sy, nullptr, 1);
  double* t = nullptr;
  const int n = dglGridCurveParameters(ctx, circle, which, &t, nullptr);
  dglCurveFree(circle);
  if (n >= 2) out->assign(t, t + n);
  free(t);
  return n >= 2;
}

std::vector<double> Range(const double r[2]) { return {r[0], r[1]}; }

int Lattice(dglFaceTess* ctx, const std::vector<double>& u, const std::vector<double>& v,
            const uint8_t* vFlags = nullptr) {
  return dglGridCreateLattice(ctx, int(u.size()), u.data(), nullptr, int(v.size()), v.data(),
                              vFlags);
}

double Dist(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dglLength(d);
}

bool Eval(const dglFaceTess* ctx, double u, double v, double p[3]) {
  return dglGridSurfacePoint(ctx, u, v, p) == 0;
}

bool Normal(const dglFaceTess* ctx, double u, double v, double n[3]) {
  const double uv[2] = {u, v};
  return dglSurfaceGetNormal(ctx->surface, uv, n) == 0 && dglLength(n) > 0;
}

// Expects unit vectors. Rounding can push their dot product slightly past 1 or -1, where acos
// would return NaN, so both ends are handled apart.
double Angle(const double a[3], const double b[3]) {
  const double d = dglDot(a, b);
  return d <= -1 ? 3.141592653589793 : d >= 1 ? 0 : std::acos(d);
}

// The 3D length of side k of a square, along its chain of edges.
double SideLength(const dglGridSquare* s, int k) {
  // Sides 0 and 2 run along u (corner 0 to 1, corner 3 to 2), sides 1 and 3 along v (corner 1 to
  // 2, corner 0 to 3). They are walked forwards because edges[0] and edges[1] lead to the growing
  // parameter. Splits in a neighbour may have left several edges on one side, hence the sum over a
  // chain.
  const int dir = k & 1;
  const dglGridVertex* a = s->corners[k < 2 ? k : (k == 2 ? 3 : 0)];
  const dglGridVertex* b = s->corners[k < 2 ? (k + 1) : (k == 2 ? 2 : 3)];
  double len = 0;
  for (const dglGridVertex* v = a; v && v != b;) {
    const dglGridEdge* e = v->edges[dir];
    if (!e) break;
    len += Dist(v->point, e->to->point);
    v = e->to;
  }
  return len;
}

}  // namespace

// Rounds to the nearest multiple of q, halves upwards: 1.3 with q = 0.5 becomes 1.5. A quantum of
// zero or less leaves x unchanged.
double dglGridSnap(double x, double q) { return q > 0 ? std::floor(x / q + 0.5) * q : x; }

int dglGridSurfacePoint(const dglFaceTess* ctx, double u, double v, double p[3]) {
  const dglSurface* s = ctx->surface;
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_REVOLVE:
    case DGL_SURFACE_SPHERE:
    case DGL_SURFACE_TORUS: {
      // The multiple of the quantum nearest a seam or pole is on it:
      // boundary points are snapped to the quanta, not to the seam's value.
      constexpr double kTwoPi = 6.283185307179586, kHalfPi = kTwoPi / 4;
      // A value snapped from the seam lies at most half a quantum away from it; 0.6 leaves room
      // for rounding, and 1e-12 takes over when the quantum is zero. With qu = 0.001, u = 6.283 is
      // 0.000185 short of a full turn, inside the 0.0006 window, and is evaluated as u = 0.
      const double nearU = std::max(0.6 * ctx->qu, 1e-12), nearV = std::max(0.6 * ctx->qv, 1e-12);
      if (std::fabs(u - kTwoPi * std::round(u / kTwoPi)) < nearU) u = 0;
      if (s->type == DGL_SURFACE_TORUS && std::fabs(v - kTwoPi * std::round(v / kTwoPi)) < nearV)
        v = 0;
      // All u meet in one point at a pole, so u is fixed to 0 as well; otherwise rounding could
      // give slightly different points for the same pole.
      if (s->type == DGL_SURFACE_SPHERE && std::fabs(std::fabs(v) - kHalfPi) < nearV) {
        u = 0;
        v = v > 0 ? kHalfPi : -kHalfPi;
      }
      if (s->type == DGL_SURFACE_CONE && v == static_cast<const dglConeData*>(s->data)->apexV)
        u = 0;
      break;
    }
    default:
      break;
  }
  const double uv[2] = {u, v};
  return dglSurfaceGetPoint(s, uv, p);
}

// Snapping comes before evaluation, so the stored point belongs to the stored parameters. A failed
// evaluation returns null with nothing added to the list. Existing vertices are not searched: a
// caller that may meet one at the same parameters has to look first, as dglGridSideVertex does.
dglGridVertex* dglGridVertexCreate(dglFaceTess* ctx, double u, double v) {
  u = dglGridSnap(u, ctx->qu);
  v = dglGridSnap(v, ctx->qv);
  double p[3];
  if (!Eval(ctx, u, v, p)) return nullptr;
  dglGridVertex* g = dpgQNew<dglGridVertex>();
  g->u = u, g->v = v;
  std::memcpy(g->point, p, sizeof p);
  g->next = ctx->vertices;
  ctx->vertices = g;
  return g;
}

// Direction k is 0 for u and 1 for v, and k ^ 2 is the opposite slot (2 or 3). The edge is thus
// reached forwards from `from` and backwards from `to`, and it replaces whatever those two slots
// held. A crossingCount of -1 marks crossings not yet computed.
dglGridEdge* dglGridEdgeCreate(int k, dglGridVertex* from, dglGridVertex* to, dglFaceTess* ctx) {
  dglGridEdge* e = dpgQNew<dglGridEdge>();
  e->from = from, e->to = to;
  e->crossingCount = -1;
  from->edges[k] = e;
  to->edges[k ^ 2] = e;
  e->next = ctx->edges;
  ctx->edges = e;
  return e;
}

// Corners go round the square from low u and low v: (u0, v0), (u1, v0), (u1, v1), (u0, v1). The
// new square is in no list yet; the caller links it.
dglGridSquare* dglGridSquareCreate(dglGridVertex* c0, dglGridVertex* c1, dglGridVertex* c2,
                                   dglGridVertex* c3) {
  dglGridSquare* s = dpgQNew<dglGridSquare>();
  s->corners[0] = c0, s->corners[1] = c1, s->corners[2] = c2, s->corners[3] = c3;
  s->orientation = 1;
  return s;
}

dglGridVertex* dglGridEdgeSplit(dglFaceTess* ctx, double x, int k, dglGridEdge* edge) {
  dglGridVertex* a = edge->from;
  dglGridVertex* b = edge->to;
  // The vertex is made first, so a failed evaluation leaves the edge as it was.
  dglGridVertex* m = dglGridVertexCreate(ctx, a->u + x * (b->u - a->u), a->v + x * (b->v - a->v));
  if (!m) return nullptr;
  edge->to = m;
  m->edges[k ^ 2] = edge;
  // The old record keeps the part from a to m. The new edge from m to b overwrites the backward
  // slot of b, which still pointed to the old record.
  dglGridEdgeCreate(k, m, b, ctx);
  return m;
}

// Returns the vertex at fraction x of a side, reusing one that a neighbour's split already put
// there and splitting an edge otherwise. `near` must be the end with the lower parameter, since
// the walk follows forward edges until it reaches or passes the target.
dglGridVertex* dglGridSideVertex(dglFaceTess* ctx, double x, dglGridVertex* far,
                                 dglGridVertex* near, int k) {
  const double q = k == 0 ? ctx->qu : ctx->qv;
  const double target = dglGridSnap(Param(near, k) + x * (Param(far, k) - Param(near, k)), q);
  // The target snapped onto a corner: the square is too narrow in quanta to be cut here, and the
  // null result stops further splitting.
  if (target == Param(near, k) || target == Param(far, k)) return nullptr;
  for (dglGridVertex* v = near; v != far;) {
    dglGridEdge* e = v->edges[k];
    if (!e) return nullptr;
    dglGridVertex* next = e->to;
    if (Param(next, k) == target) return next;
    if (Param(next, k) > target) {
      // Crossings are computed per grid line after every split is done.
      if (e->crossingCount != -1) return nullptr;
      // The fraction is taken again within the edge found. With near at 0, far at 8 and x = 0.5
      // the target is 4; if a vertex already sits at 3, the edge from 3 to 8 is split at 0.2.
      return dglGridEdgeSplit(ctx, (target - Param(v, k)) / (Param(next, k) - Param(v, k)), k, e);
    }
    v = next;
  }
  return nullptr;
}

// Cuts a square at fraction x of u (direction 0) or v (direction 1). The given record keeps the
// lower part, and the upper part is inserted right after it in the list; callers rely on both.
// Returns -1 when either side yields no vertex.
int dglGridSquareSubDivide(dglFaceTess* ctx, dglGridSquare* square, int direction, double x) {
  dglGridVertex** c = square->corners;
  dglGridSquare* part;
  if (direction == 0) {
    dglGridVertex* r = dglGridSideVertex(ctx, x, c[1], c[0], 0);
    dglGridVertex* q = r ? dglGridSideVertex(ctx, x, c[2], c[3], 0) : nullptr;
    // When the second side fails, the first may already have gained a vertex. The square keeps its
    // corners, and that side is then a chain of more edges.
    if (!r || !q) return -1;
    dglGridEdgeCreate(1, r, q, ctx);
    part = dglGridSquareCreate(r, c[1], c[2], q);
    c[1] = r, c[2] = q;
    if (r->u != q->u) dpgError(9030, 2, "dglGridSquareSubDivide - Non-horizontal 0\n");
    ++square->uSplits;
  } else {
    dglGridVertex* r = dglGridSideVertex(ctx, x, c[3], c[0], 1);
    dglGridVertex* q = r ? dglGridSideVertex(ctx, x, c[2], c[1], 1) : nullptr;
    if (!r || !q) return -1;
    dglGridEdgeCreate(0, r, q, ctx);
    part = dglGridSquareCreate(r, q, c[2], c[3]);
    c[3] = r, c[2] = q;
    if (r->v != q->v) dpgError(9029, 2, "dglGridSquareSubDivide - Non-horizontal 1\n");
    ++square->vSplits;
  }
  // Both parts carry the raised split counts, so the depth measures how often an area was cut, not
  // how many squares there are.
  part->uSplits = square->uSplits;
  part->vSplits = square->vSplits;
  part->orientation = square->orientation;
  part->next = square->next;
  square->next = part;
  // Without this a later Append would link after the lower part and drop the upper one from the
  // list.
  if (ctx->lastSquare == square) ctx->lastSquare = part;
  return 0;
}

int dglGridCreateLattice(dglFaceTess* ctx, int nu, const double* u, const uint8_t* uFlags, int nv,
                         const double* v, const uint8_t* vFlags) {
  if (nu < 2 || nv < 2) return -1;
  auto values = [](int n, const double* x, double q) {
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[size_t(i)] = dglGridSnap(x[i], q);
    // The outer lines are pushed 100000 quanta past the ranges, so that boundary points near a
    // range end fall well inside the grid. With q = 0.001 a range 0..1 becomes -100..101. Inner
    // values stay where they are.
    if (q > 0) {
      out.front() = std::floor(x[0] / q - kMargin) * q;
      out.back() = std::floor(x[n - 1] / q + kMargin) * q;
    }
    return out;
  };
  const std::vector<double> us = values(nu, u, ctx->qu), vs = values(nv, v, ctx->qv);
  std::vector<dglGridVertex*> row(static_cast<size_t>(nu)), previous(static_cast<size_t>(nu));
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      dglGridVertex* g = dglGridVertexCreate(ctx, us[size_t(i)], vs[size_t(j)]);
      if (!g) return -1;
      row[size_t(i)] = g;
      // Each new vertex is tied to the one below and the one to its left, so by the time a square
      // is made its four sides exist.
      if (j > 0) dglGridEdgeCreate(1, previous[size_t(i)], g, ctx);
      if (i > 0) dglGridEdgeCreate(0, row[size_t(i - 1)], g, ctx);
      if (i > 0 && j > 0) {
        dglGridSquare* s = dglGridSquareCreate(previous[size_t(i - 1)], previous[size_t(i)],
                                               row[size_t(i)], row[size_t(i - 1)]);
        // Flag i belongs to the span from value i - 1 to value i, so entry 0 is not read.
        if (uFlags) s->orientation = uFlags[i] == 1;
        // Equal flags give 1, so a span reversed in both directions faces forward again: u flag 0
        // and v flag 0 give orientation 1.
        if (vFlags) s->orientation = vFlags[j] == s->orientation;
        Append(ctx, s);
      }
    }
    previous.swap(row);
  }
  return 0;
}

int dglGridCurveParameters(dglFaceTess* ctx, dglCurve* curve, int which, double** params,
                           double** points) {
  const double* range = which == 0 ? ctx->surface->rangeU : ctx->surface->rangeV;
  const double saved[2] = {curve->rangeStart, curve->rangeEnd};
  // The curve is borrowed: its range is replaced by the surface's for the tessellation and has to
  // be put back before returning, because other holders may share the record.
  curve->rangeStart = range[0], curve->rangeEnd = range[1];
  dglCTess state{};
  state.curve = curve;
  state.direction = 1;
  int n = dglCTessTessellate(&state) == 0 ? dglCTessGetPoints(&state, params, nullptr, points) : 0;
  dglCTessFree(&state);
  curve->rangeStart = saved[0], curve->rangeEnd = saved[1];
  // On failure the arrays are freed and nulled, so callers can return at once or free them again
  // without harm. On success they belong to the caller.
  if (n < 2 && params) free(*params), *params = nullptr;
  if (n < 2 && points) free(*points), *points = nullptr;
  return n;
}

int dglGridCreatePlaneLattice(dglFaceTess* ctx) {
  // Straight both ways, so the range ends suffice and the lattice is a single square.
  return Lattice(ctx, Range(ctx->surface->rangeU), Range(ctx->surface->rangeV));
}

int dglGridCreateCylinderLattice(dglFaceTess* ctx) {
  const auto* d = static_cast<const dglFrameData*>(ctx->surface->data);
  std::vector<double> u;
  if (!CircleParams(ctx, d->centre, d->axisX, d->axisY, 1, 0, &u)) return -1;
  return Lattice(ctx, u, Range(ctx->surface->rangeV));
}

int dglGridCreateConeLattice(dglFaceTess* ctx) {
  const auto* d = static_cast<const dglConeData*>(ctx->surface->data);
  const double v0 = ctx->surface->rangeV[0], v1 = ctx->surface->rangeV[1];
  // The circle is as large as the wider end of the range. With scale0 = 1 and scale1 = -0.5 over v
  // = 0..3 the factors are 1 and 0.5, and 1 is used.
  const double scale = std::fmax(std::fabs(d->scale0 + d->scale1 * v0),
                                 std::fabs(d->scale0 + d->scale1 * v1));
  std::vector<double> u;
  if (!CircleParams(ctx, d->centre, d->axisX, d->axisY, scale, 0, &u)) return -1;
  std::vector<double> v{v0};
  // An apex strictly inside the range gets its own grid line, so that no square reaches across the
  // point where the cone changes sides. An apex at an end adds nothing, which avoids a duplicate
  // value.
  if (d->apexV > std::fmin(v0, v1) && d->apexV < std::fmax(v0, v1)) v.push_back(d->apexV);
  v.push_back(v1);
  return Lattice(ctx, u, v);
}

int dglGridCreateExtrudeLattice(dglFaceTess* ctx) {
  auto* d = static_cast<dglExtrudeData*>(ctx->surface->data);
  if (!d->curve) return -1;
  double* t = nullptr;
  // The profile gives the u values. The extrusion is straight in v, so the two range ends are
  // enough there.
  const int n = dglGridCurveParameters(ctx, d->curve, 0, &t, nullptr);
  if (n < 2) return -1;
  const std::vector<double> u(t, t + n);
  free(t);
  return Lattice(ctx, u, Range(ctx->surface->rangeV));
}

int dglGridCreateRevolveLattice(dglFaceTess* ctx) {
  auto* d = static_cast<dglRevolveData*>(ctx->surface->data);
  if (!d->curve) return -1;
  double *t = nullptr, *pts = nullptr;
  // On a surface of revolution the profile runs along v and the turn along u, hence range 1 here
  // and the circle for u further down.
  const int n = dglGridCurveParameters(ctx, d->curve, 1, &t, &pts);
  if (n < 2) return -1;
  const double* axis = d->axisDirection;
  double best = 0, bestOffset[3] = {0, 0, 0}, firstOffset[3] = {0, 0, 0};
  bool haveFirst = false;
  for (int i = 0; i < n; ++i) {
    double off[3];
    for (int k = 0; k < 3; ++k) off[k] = pts[3 * i + k] - d->axisPoint[k];
    const double along = dglDot(off, axis);
    // Squared distance from the axis, given a unit axis direction: an offset of (3, 0, 4) from a z
    // axis gives 25 - 16 = 9, a radius of 3.
    const double f = dglDot(off, off) - along * along;
    if (f > 0 && !haveFirst) std::memcpy(firstOffset, off, sizeof off), haveFirst = true;
    if (f > best) best = f, std::memcpy(bestOffset, off, sizeof off);
  }
  // The whole profile lies on the axis, so there is no radius to build a circle from.
  if (!(best > 0)) {
    free(t);
    free(pts);
    return dpgError(9031, 2, "Largest radius calc. failed in dglGridCreateRevolveLattice\n");
  }
  double ref[3], firstRef[3], side[3];
  dglCross(ref, axis, bestOffset);
  dglUnit(ref);
  dglCross(firstRef, axis, firstOffset);
  // The farthest point may lie across the axis from the first one. Turning ref round makes `side`,
  // the radial direction derived from it, point to the side of the first off-axis point.
  if (dglDot(ref, firstRef) < 0)
    for (double& x : ref) x = -x;
  dglCross(side, ref, axis);
  dglUnit(side);
  // Profile spans on the other side of the axis from the first point face
  // the other way once turned.
  std::vector<uint8_t> flags(size_t(n), 1);
  for (int j = 1; j < n; ++j) {
    double s[2];
    for (int e = 0; e < 2; ++e) {
      double off[3];
      for (int k = 0; k < 3; ++k) off[k] = pts[3 * (j - 1 + e) + k] - d->axisPoint[k];
      s[e] = dglDot(side, off);
    }
    // The end farther from the axis decides, since an end on the axis gives 0 and says nothing
    // about the side. Distances 0 and -2 choose -2 and flag the span 0.
    const double chosen = std::fabs(s[1]) > std::fabs(s[0]) ? s[1] : s[0];
    flags[size_t(j)] = chosen >= 0 ? 1 : 0;
  }
  const std::vector<double> v(t, t + n);
  free(t);
  free(pts);
  std::vector<double> u;
  if (!CircleParams(ctx, d->axisPoint, side, ref, std::sqrt(best), 0, &u)) return -1;
  return Lattice(ctx, u, v, flags.data());
}

int dglGridCreateRuledLattice(dglFaceTess* ctx) {
  auto* d = static_cast<dglRuledData*>(ctx->surface->data);
  if (!d->curve1 || !d->curve2) return -1;
  std::vector<double> lists[2];
  dglCurve* rails[2] = {d->curve1, d->curve2};
  for (int r = 0; r < 2; ++r) {
    dglCurve* c = rails[r];
    const double start = c->rangeStart, len = c->rangeEnd - c->rangeStart;
    const double* fr = ctx->surface->rangeU;
    const double saved[2] = {c->rangeStart, c->rangeEnd};
    // The surface's u is a fraction of each rail's own range. A rail over 10..20 with rangeU
    // 0.25..0.75 is tessellated over 12.5..17.5, and t = 15 is turned back into 0.5 below.
    c->rangeStart = start + fr[0] * len, c->rangeEnd = start + fr[1] * len;
    dglCTess state{};
    state.curve = c;
    state.direction = 1;
    double* t = nullptr;
    const int n = dglCTessTessellate(&state) == 0 ? dglCTessGetPoints(&state, &t, nullptr, nullptr) : 0;
    dglCTessFree(&state);
    c->rangeStart = saved[0], c->rangeEnd = saved[1];
    if (n < 2) {
      free(t);
      return -1;
    }
    for (int i = 0; i < n; ++i) lists[r].push_back(len != 0 ? (t[i] - start) / len : 0);
    free(t);
  }
  std::vector<double> u;
  size_t i = 0, j = 0;
  while (i < lists[0].size() && j < lists[1].size()) {
    const double a = lists[0][i], b = lists[1][j];
    // Merges the two ascending lists, taking equal values once: {0, 0.5, 1} and {0, 0.3, 1} give
    // 0, 0.3, 0.5, 1. Both rails thus get the grid lines that either one needs.
    const double next = std::fmin(a, b);
    if (u.empty() || u.back() != next) u.push_back(next);
    if (a <= b) ++i;
    if (b <= a) ++j;
  }
  return Lattice(ctx, u, Range(ctx->surface->rangeV));
}

int dglGridCreateSphereLattice(dglFaceTess* ctx) {
  const auto* d = static_cast<const dglFrameData*>(ctx->surface->data);
  const double v0 = ctx->surface->rangeV[0], v1 = ctx->surface->rangeV[1];
  // Sines of opposite sign mean that the range contains the equator, where the circle has full
  // radius. Otherwise the end nearer the equator is the widest: for v = 0.5..1.2 the cosines are
  // 0.88 and 0.36, and 0.88 is used.
  const double scale = std::sin(v0) * std::sin(v1) <= 0
                           ? 1
                           : std::fmax(std::fabs(std::cos(v0)), std::fabs(std::cos(v1)));
  std::vector<double> u, v;
  if (!CircleParams(ctx, d->centre, d->axisX, d->axisY, scale, 0, &u)) return -1;
  if (!CircleParams(ctx, d->centre, d->axisX, d->axisZ, 1, 1, &v)) return -1;
  return Lattice(ctx, u, v);
}

int dglGridCreateTorusLattice(dglFaceTess* ctx) {
  const auto* d = static_cast<const dglTorusData*>(ctx->surface->data);
  double p0[3], p1[3];
  if (!Eval(ctx, 0, ctx->surface->rangeV[0], p0) || !Eval(ctx, 0, ctx->surface->rangeV[1], p1))
    return -1;
  double o0[3], o1[3];
  for (int k = 0; k < 3; ++k) o0[k] = p0[k] - d->centre[k], o1[k] = p1[k] - d->centre[k];
  const double m = std::fmax(std::fabs(dglDot(o0, d->unitMajorX)), std::fabs(dglDot(o1, d->unitMajorX)));
  const double big = (dglLength(d->majorAxisX) + dglLength(d->majorAxisY)) / 2;
  const double small = (dglLength(d->minorAxisX) + dglLength(d->minorAxisY)) / 2;
  // Range ends on opposite sides of the centre plane and no nearer the axis than the main radius
  // mean that the outermost circle lies between them. With radii 4 and 1 the scale is then 1.25,
  // for a radius of 5; otherwise the farther end sets it.
  const bool opposite = dglDot(o0, d->majorAxisZ) * dglDot(o1, d->majorAxisZ) < 0;
  const double scale = (big <= m && opposite) ? small / big + 1 : m / big;
  std::vector<double> u, v;
  if (!CircleParams(ctx, d->centre, d->majorAxisX, d->majorAxisY, scale, 0, &u)) return -1;
  if (!CircleParams(ctx, d->centre, d->minorAxisX, d->minorAxisY, 1, 1, &v)) return -1;
  return Lattice(ctx, u, v);
}

int dglGridCreateNurbsLattice(dglFaceTess* ctx) {
  // The refinement expects to start from one square covering the whole range, which the plane
  // lattice provides.
  if (dglGridCreatePlaneLattice(ctx) != 0) return -1;
  return dglGridRefineNurbs(ctx);
}

int dglGridCreateSurfaceLattice(dglFaceTess* ctx) {
  if (!ctx->surface || !ctx->surface->data) return -1;
  const auto type = ctx->surface->type;
  // Curved both ways: the sags of the two directions add up in the middle
  // of a square, so each direction gets half the chord height. The setting
  // is the whole process's: it is given back on every way out, a fatal
  // error's unwinding included.
  struct ChordHeightKept {
    const double h = dglTess.maxChordHeight, h2 = dglTess.maxChordHeightSquared;
    ~ChordHeightKept() { dglTess.maxChordHeight = h, dglTess.maxChordHeightSquared = h2; }
  } kept;
  const bool curvedBothWays =
      type == DGL_SURFACE_REVOLVE || type == DGL_SURFACE_SPHERE || type == DGL_SURFACE_TORUS;
  // The square is divided by 4 to stay consistent with the halved height: 0.2 and 0.04 become 0.1
  // and 0.01.
  if (curvedBothWays && kept.h > 0)
    dglTess.maxChordHeight = kept.h / 2, dglTess.maxChordHeightSquared = kept.h2 / 4;
  int rc;
  switch (type) {
    case DGL_SURFACE_PLANE: rc = dglGridCreatePlaneLattice(ctx); break;
    case DGL_SURFACE_NURB: rc = dglGridCreateNurbsLattice(ctx); break;
    case DGL_SURFACE_CYLINDER: rc = dglGridCreateCylinderLattice(ctx); break;
    case DGL_SURFACE_CONE: rc = dglGridCreateConeLattice(ctx); break;
    case DGL_SURFACE_EXTRUDE: rc = dglGridCreateExtrudeLattice(ctx); break;
    case DGL_SURFACE_REVOLVE: rc = dglGridCreateRevolveLattice(ctx); break;
    case DGL_SURFACE_RULED: rc = dglGridCreateRuledLattice(ctx); break;
    case DGL_SURFACE_SPHERE: rc = dglGridCreateSphereLattice(ctx); break;
    case DGL_SURFACE_TORUS: rc = dglGridCreateTorusLattice(ctx); break;
    default: rc = -1; break;
  }
  return rc;
}

int dglGridRefineNurbs(dglFaceTess* ctx) {
  const auto* n = static_cast<const dnrbSurface*>(ctx->surface->data);
  int uCount = 0, vCount = 0;
  double *us = nullptr, *vs = nullptr;
  dnrbSurfaceTessParameters(n, dglTess.maxChordHeight, &uCount, &us, &vCount, &vs);
  // The knot lines and samples first: across u along the one row.
  if (uCount > 2 && ctx->squares) {
    dglGridSquare* s = ctx->squares;
    // Takes off the margin that dglGridCreateLattice added, so that cuts are accepted only within
    // the real range. `lower` then follows the last cut, which skips values that snap onto the
    // same quantum.
    double lower = s->corners[0]->u + kMargin * ctx->qu;
    const double upper = s->corners[1]->u - kMargin * ctx->qu;
    for (int i = 1; i + 1 < uCount; ++i) {
      const double u = dglGridSnap(us[i], ctx->qu);
      if (!(u > lower && u < upper)) continue;
      // The fraction refers to what is left: after each cut s moves on to the upper part, whose
      // lower corner is the previous cut.
      const double x = (u - s->corners[0]->u) / (s->corners[1]->u - s->corners[0]->u);
      if (dglGridSquareSubDivide(ctx, s, 0, x) != 0) continue;
      s = s->next;
      lower = u;
    }
    // All these cuts count as one split, so many knots do not use up the depth limit. A nonzero
    // count also switches off the normal-turning test for u in dglGridSquareFlatness.
    for (dglGridSquare* q = ctx->squares; q; q = q->next) q->uSplits = 1;
  }
  if (vCount > 2) {
    for (dglGridSquare* s = ctx->squares; s;) {
      // The next column is remembered before cutting, because the new parts are inserted between
      // this square and it.
      dglGridSquare* rowEnd = s->next;
      dglGridSquare* cur = s;
      double lower = cur->corners[0]->v + kMargin * ctx->qv;
      const double upper = cur->corners[3]->v - kMargin * ctx->qv;
      for (int j = 1; j + 1 < vCount; ++j) {
        const double v = dglGridSnap(vs[j], ctx->qv);
        if (!(v > lower && v < upper)) continue;
        const double x = (v - cur->corners[0]->v) / (cur->corners[3]->v - cur->corners[0]->v);
        if (dglGridSquareSubDivide(ctx, cur, 1, x) != 0) continue;
        cur = cur->next;
        lower = v;
      }
      s = rowEnd;
    }
    for (dglGridSquare* q = ctx->squares; q; q = q->next) q->vSplits = 1;
  }
  free(us);
  free(vs);
  // Then where the surface is not flat enough, to the depth limit.
  for (dglGridSquare* s = ctx->squares; s;) {
    const int depth = s->uSplits + s->vSplits;
    if (depth >= SurfaceMax()) {
      s = s->next;
      continue;
    }
    // Bit 1 asks for a split in u, bit 2 for one in v. After a split s is not advanced, so its
    // lower part is tested again and the new parts are met later in the list.
    int code = dglGridSquareFlatness(ctx, s);
    // Below the minimum depth a square is split both ways regardless.
    if (depth < SurfaceMin() && code == 0) code = 3;
    if (code == 0) {
      s = s->next;
      continue;
    }
    bool split = false, uSplit = false;
    if (code & 1) uSplit = split = dglGridSquareSubDivide(ctx, s, 0, 0.5) == 0;
    if (code & 2) {
      // The right half has to be fetched before s is cut in v, because that cut inserts another
      // square directly after s.
      dglGridSquare* right = uSplit ? s->next : nullptr;
      split = (dglGridSquareSubDivide(ctx, s, 1, 0.5) == 0) || split;
      if (right) dglGridSquareSubDivide(ctx, right, 1, 0.5);
    }
    // A square that could not be cut, for instance because its middle snaps onto a corner, would
    // otherwise be tested forever.
    if (!split) s = s->next;
  }
  return 0;
}

int dglGridSquareFlatness(dglFaceTess* ctx, const dglGridSquare* square) {
  const double u0 = square->corners[0]->u, u1 = square->corners[1]->u;
  const double v0 = square->corners[0]->v, v1 = square->corners[3]->v;
  const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
  const double uq = (u0 + um) / 2, u3 = (um + u1) / 2, vq = (v0 + vm) / 2, v3 = (vm + v1) / 2;
  const double h = dglTess.maxChordHeight;
  double c[3], n[3];
  if (!Eval(ctx, um, vm, c)) return 0;
  const bool haveNormal = Normal(ctx, um, vm, n);
  // Samples 0 to 3 lie on the middle line along v, 4 to 7 on the one along u. Each even and odd
  // pair lies on opposite sides of the centre, as the bend test needs.
  const double sample[8][2] = {{um, v0}, {um, v1}, {um, v3}, {um, vq},
                               {u0, vm}, {u1, vm}, {uq, vm}, {u3, vm}};
  double pts[8][3], dist[8] = {0};
  for (int k = 0; k < 8; ++k) {
    if (!Eval(ctx, sample[k][0], sample[k][1], pts[k])) return 0;
    if (haveNormal) {
      const double r[3] = {pts[k][0] - c[0], pts[k][1] - c[1], pts[k][2] - c[2]};
      dist[k] = std::fabs(dglDot(r, n));
      // The measure is the distance from the tangent plane at the centre. Too much of it along v
      // asks for a v split (2), along u for a u split (1).
      if (dist[k] >= h) return k < 4 ? 2 : 1;
    }
    if (k & 1) {
      const int bend = dglCTessBendTest(pts[k - 1], pts[k], c);
      if (bend >= 1) return k < 4 ? 2 : 1;
    }
  }
  if (!haveNormal) return 0;
  auto off = [&](double u, double v) {
    double p[3];
    if (!Eval(ctx, u, v, p)) return 0.0;
    const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    return std::fabs(dglDot(r, n));
  };
  // Picks the direction whose sample deviates more: 0.02 along v against 0.05 along u returns 1,
  // and a tie splits both ways. It is used when the middle lines pass but a corner or diagonal
  // point is too far off, as on a twisted square.
  auto compare = [&](int a, int b) { return dist[a] < dist[b] ? 1 : dist[a] > dist[b] ? 2 : 3; };
  static const int kPairs[4][2] = {{0, 5}, {0, 6}, {1, 6}, {1, 5}};
  for (int j = 0; j < 4; ++j) {
    const dglGridVertex* corner = square->corners[j];
    const double r[3] = {corner->point[0] - c[0], corner->point[1] - c[1], corner->point[2] - c[2]};
    if (std::fabs(dglDot(r, n)) >= h) return compare(kPairs[j][0], kPairs[j][1]);
  }
  const double diag[4][2] = {{u3, v3}, {uq, v3}, {uq, vq}, {u3, vq}};
  static const int kDiagPairs[4][2] = {{1, 6}, {1, 5}, {0, 5}, {0, 6}};
  for (int j = 0; j < 4; ++j)
    if (off(diag[j][0], diag[j][1]) >= h) return compare(kDiagPairs[j][0], kDiagPairs[j][1]);
  int code = 0;
  const double a = dglTess.maxEdgeAngle;
  auto turns = [&](double ua, double va, double ub, double vb) {
    double na[3], nb[3];
    if (!Normal(ctx, ua, va, na) || !Normal(ctx, ub, vb, nb)) return false;
    const double alpha = Angle(na, n), beta = Angle(nb, n), gamma = Angle(na, nb);
    // On an even bend the end normals turn equally from the centre and their mutual angle is the
    // sum. In an S shape both may turn by 0.3 to the same side: the angle between them is 0, the
    // sum 0.6, and the difference reveals the bend that the ends alone hide.
    return std::fabs(alpha - beta) >= a || std::fabs(gamma - (alpha + beta)) >= a;
  };
  if (square->uSplits == 0 && turns(u0, vm, u1, vm)) code |= 1;
  if (square->vSplits == 0 && turns(um, v0, um, v1)) code |= 2;
  return code;
}

void dglGridRefineEdgeLength(dglGridSquare* square, dglFaceTess* ctx) {
  const double limit = dglTess.maxEdgeLength;
  if (limit <= 0) return;
  const double u0 = square->corners[0]->u, u1 = square->corners[1]->u;
  const double v0 = square->corners[0]->v, v1 = square->corners[3]->v;
  const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
  auto extent = [&](int sideA, int sideB, const double a[2], const double m[2], const double b[2]) {
    double pa[3], pm[3], pb[3];
    // Side chains and chords across the middle are both measured, since a square can bulge between
    // short sides.
    double e = std::fmax(SideLength(square, sideA), SideLength(square, sideB));
    if (Eval(ctx, a[0], a[1], pa) && Eval(ctx, m[0], m[1], pm) && Eval(ctx, b[0], b[1], pb))
      e = std::fmax(e, std::fmax(Dist(pa, pm), std::fmax(Dist(pm, pb), Dist(pa, pb))));
    return e;
  };
  const double ua[2] = {u0, vm}, umid[2] = {um, vm}, ub[2] = {u1, vm};
  const double va[2] = {um, v0}, vb[2] = {um, v1};
  // Rounds up, so an extent of 2.5 with a limit of 1 asks for 3 parts.
  const int nu = int(std::ceil(extent(0, 2, ua, umid, ub) / limit));
  const int nv = int(std::ceil(extent(1, 3, va, umid, vb) / limit));
  // Splitting off the last part each time leaves equal parts, all between
  // the square and what followed it.
  dglGridSquare* stop = square->next;
  // For three parts the first cut at 2/3 leaves the square 0..2/3, and the next at 1/2 halves
  // that, giving thirds.
  for (int k = nu; k >= 2; --k) dglGridSquareSubDivide(ctx, square, 0, double(k - 1) / k);
  if (nv < 2) return;
  for (dglGridSquare* s = square; s != stop;) {
    // Taken before the v cuts so that the parts they insert are not cut again.
    dglGridSquare* next = s->next;
    for (int k = nv; k >= 2; --k) dglGridSquareSubDivide(ctx, s, 1, double(k - 1) / k);
    s = next;
  }
}

// The three lists own their records, so each is freed on its own without following the links
// between them. The heads are nulled afterwards, and a second call finds empty lists.
void dglGridFree(dglFaceTess* ctx) {
  for (dglGridVertex* v = ctx->vertices; v;) {
    dglGridVertex* next = v->next;
    dpgQDelete(v);
    v = next;
  }
  for (dglGridEdge* e = ctx->edges; e;) {
    dglGridEdge* next = e->next;
    dpgQDelete(e);
    e = next;
  }
  for (dglGridSquare* s = ctx->squares; s;) {
    dglGridSquare* next = s->next;
    dpgQDelete(s);
    s = next;
  }
  ctx->vertices = nullptr, ctx->edges = nullptr, ctx->squares = ctx->lastSquare = nullptr;
  dglTessParamsFree(ctx);
}
