// dgltrim.cpp: the grid cut by the face's boundary polygons (dgltrim.h).
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"

namespace {

constexpr double kShrink = 100000;  // quanta a box is shrunk by when separating polygons
constexpr int kSplitLimit = 100000; // separating splits per face before giving up

// A point of a polygon being collected: where it is and what made it.
struct TrimPoint {
  double u, v;
  dglGridVertex* grid;  // a grid vertex, or none
  int32_t status;       // DGL_TRIM_*
  const double* xyz = nullptr;  // a polygon point's own 3D point, when it has one
};

// A directed stretch of a square's inside boundary, the inside on its left.
struct TrimPiece {
  std::vector<TrimPoint> points;
  bool used;
};

bool TRIM_Same(const TrimPoint& a, const TrimPoint& b) { return a.u == b.u && a.v == b.v; }

// The square's boundary vertices counterclockwise from c0; empty when a
// side's chain is broken.
std::vector<dglGridVertex*> TRIM_Ring(const dglGridSquare* s) {
  std::vector<dglGridVertex*> ring;
  auto chain = [](dglGridVertex* from, dglGridVertex* to, int k, std::vector<dglGridVertex*>& out) {
    out.clear();
    for (dglGridVertex* v = from; v; v = v->edges[k] ? v->edges[k]->to : nullptr) {
      out.push_back(v);
      if (v == to) return true;
    }
    return false;
  };
  std::vector<dglGridVertex*> side;
  dglGridVertex* const* c = s->corners;
  if (!chain(c[0], c[1], 0, side)) return {};
  ring.insert(ring.end(), side.begin(), side.end() - 1);
  if (!chain(c[1], c[2], 1, side)) return {};
  ring.insert(ring.end(), side.begin(), side.end() - 1);
  if (!chain(c[3], c[2], 0, side)) return {};
  ring.insert(ring.end(), side.rbegin(), side.rend() - 1);
  if (!chain(c[0], c[3], 1, side)) return {};
  ring.insert(ring.end(), side.rbegin(), side.rend() - 1);
  return ring;
}

// 1 when (u, v) lies inside polygon i (even-odd).
int TRIM_InsidePolygon(const dglFaceBoundary* b, int32_t i, double u, double v) {
  int in = 0;
  const double* p = b->points[i];
  for (int32_t j = 0; j + 1 < b->pointCounts[i]; ++j) {
    const double *a = p + 2 * j, *c = p + 2 * j + 2;
    if ((a[1] > v) != (c[1] > v)) {
      const double x = a[0] + (v - a[1]) * (c[0] - a[0]) / (c[1] - a[1]);
      if (u < x) in ^= 1;
    }
  }
  return in;
}

// Position along the square's boundary, counterclockwise from c0, of a
// point lying on it.
double TRIM_RingPosition(const double box[4], double u, double v) {
  const double w = box[2] - box[0], h = box[3] - box[1];
  if (v == box[1]) return u - box[0];
  if (u == box[2]) return w + (v - box[1]);
  if (v == box[3]) return w + h + (box[2] - u);
  return 2 * w + h + (box[3] - v);
}

bool TRIM_OnRing(const double box[4], double u, double v) {
  return u == box[0] || u == box[2] || v == box[1] || v == box[3];
}

// The point at which the segment a-c meets the line of constant coordinate
// `axis` (0 u, 1 v) at value m, snapped. Both squares beside the line
// compute it from the same operands, so they agree bitwise.
TrimPoint TRIM_LinePoint(const double* a, const double* c, int axis, double m,
                         const dglFaceTess* ctx) {
  const int o = 1 - axis;
  double x = a[o] + (m - a[axis]) * (c[o] - a[o]) / (c[axis] - a[axis]);
  x = dglGridSnap(x, o == 0 ? ctx->qu : ctx->qv);
  TrimPoint t{0, 0, nullptr, DGL_TRIM_CROSSING};
  (axis == 0 ? t.u : t.v) = m;
  (axis == 0 ? t.v : t.u) = x;
  return t;
}

// Clips the segment a-c to the closed box; false when no stretch of
// positive length lies inside. The ends are polygon points or crossings.
bool TRIM_Clip(const double* a, const double* c, const double* xyzA, const double* xyzC,
               const double box[4], const dglFaceTess* ctx, TrimPoint* from, TrimPoint* to) {
  double t0 = 0, t1 = 1;
  int at0 = -1, at1 = -1;  // the box line that set each end: axis * 2 + (max side)
  const double d[2] = {c[0] - a[0], c[1] - a[1]};
  for (int axis = 0; axis < 2; ++axis) {
    const double lo = box[axis], hi = box[axis + 2];
    if (d[axis] == 0) {
      if (a[axis] < lo || a[axis] > hi) return false;
      continue;
    }
    double tl = (lo - a[axis]) / d[axis], th = (hi - a[axis]) / d[axis];
    int sl = axis * 2, sh = axis * 2 + 1;
    if (tl > th) std::swap(tl, th), std::swap(sl, sh);
    if (tl > t0) t0 = tl, at0 = sl;
    if (th < t1) t1 = th, at1 = sh;
  }
  if (t0 >= t1) return false;
  auto end = [&](int at, const double* p, const double* xyz) {
    if (at < 0) return TrimPoint{p[0], p[1], nullptr, DGL_TRIM_BOUNDARY, xyz};
    const int axis = at / 2;
    return TRIM_LinePoint(a, c, axis, (at & 1) ? box[axis + 2] : box[axis], ctx);
  };
  *from = end(at0, a, xyzA);
  *to = end(at1, c, xyzC);
  return !TRIM_Same(*from, *to);
}

// Is polygon i a hole: inside an odd number of the others.
bool TRIM_IsHole(const dglFaceBoundary* b, int32_t i) {
  int depth = 0;
  for (int32_t k = 0; k < b->loopCount; ++k)
    if (k != i) depth += TRIM_InsidePolygon(b, k, b->points[i][0], b->points[i][1]);
  return depth & 1;
}

void TRIM_SetStatus(dotCoord* vertex, int32_t status) {
  int32_t& mark = vertex->point->mark;
  if (mark == 0 || status < mark) mark = status;
}

dotCoord* TRIM_PointVertex(dglFaceTess* ctx, const TrimPoint& t) {
  dotCoord* vertex;
  if (t.grid) {
    if (!t.grid->coord) t.grid->coord = dglTrimVertex(t.u, t.v, t.grid->point, ctx);
    vertex = t.grid->coord;
  } else if (t.xyz) {
    vertex = dglTrimVertex(t.u, t.v, t.xyz, ctx);
  } else {
    double p[3];
    if (dglGridSurfacePoint(ctx, t.u, t.v, p) != 0) return nullptr;
    vertex = dglTrimVertex(t.u, t.v, p, ctx);
  }
  if (vertex) TRIM_SetStatus(vertex, t.status);
  return vertex;
}

int TRIM_Flags(const dglFaceTess* ctx, const dglGridSquare* s) {
  return kDotPolyTolerant | kDotPolyPlanarExact |
         (ctx->forward == s->orientation ? 0 : kDotPolyReverse);
}

void TRIM_Mark(dglFaceBoundary* b, int32_t i, bool hole) {
  if (!b->loopFlags) return;
  b->loopFlags[i] |= kDglBoundaryTrimMet;
  if (hole) b->loopFlags[i] |= kDglBoundaryTrimBack;
}

// Removes the tips of spikes (a point whose neighbours lie exactly back
// along the way it came) and repeated points, then triangulates.
int TRIM_EmitPolygon(dglFaceTess* ctx, const dglGridSquare* s, std::vector<TrimPoint> poly) {
  for (bool changed = true; changed && poly.size() >= 3;) {
    changed = false;
    for (size_t k = 0; k < poly.size() && poly.size() >= 3; ++k) {
      const TrimPoint& p = poly[(k + poly.size() - 1) % poly.size()];
      const TrimPoint& q = poly[k];
      const TrimPoint& r = poly[(k + 1) % poly.size()];
      const double a[2] = {q.u - p.u, q.v - p.v}, c[2] = {r.u - q.u, r.v - q.v};
      const bool repeat = TRIM_Same(p, q);
      if (repeat || (a[0] * c[1] - a[1] * c[0] == 0 && a[0] * c[0] + a[1] * c[1] < 0)) {
        poly.erase(poly.begin() + long(k));
        changed = true;
        break;
      }
    }
  }
  std::vector<dotCoord*> vertices;
  std::vector<double> planar;
  for (const TrimPoint& t : poly) {
    dotCoord* vertex = TRIM_PointVertex(ctx, t);
    if (!vertex) return -1;
    if (!vertices.empty() && vertices.back() == vertex) continue;
    vertices.push_back(vertex);
    planar.push_back(t.u);
    planar.push_back(t.v);
  }
  while (vertices.size() > 1 && vertices.back() == vertices.front()) {
    vertices.pop_back();
    planar.resize(planar.size() - 2);
  }
  if (vertices.size() < 3) return 0;
  return dotGroupAddPolygon(ctx->octree, TRIM_Flags(ctx, s), ctx->group, int32_t(vertices.size()),
                            vertices.data(), planar.data(), nullptr, nullptr);
}

// A polygon wholly inside one square, emitted alone.
int TRIM_EmitLoop(dglFaceTess* ctx, const dglGridSquare* s, int32_t i) {
  dglFaceBoundary* b = ctx->boundary;
  TRIM_Mark(b, i, false);
  std::vector<TrimPoint> poly;
  const double* x = b->xyz ? b->xyz[i] : nullptr;
  for (int32_t j = 0; j + 1 < b->pointCounts[i]; ++j)
    poly.push_back({b->points[i][2 * j], b->points[i][2 * j + 1], nullptr, DGL_TRIM_BOUNDARY,
                    x ? x + 3 * j : nullptr});
  return TRIM_EmitPolygon(ctx, s, std::move(poly));
}

void TRIM_Box(const dglGridSquare* s, double box[4]) {
  box[0] = s->corners[0]->u, box[1] = s->corners[0]->v;
  box[2] = s->corners[2]->u, box[3] = s->corners[2]->v;
}

}  // namespace

int dglTrimInside(const dglFaceBoundary* b, double u, double v) {
  int in = 0;
  for (int32_t i = 0; i < b->loopCount; ++i) in ^= TRIM_InsidePolygon(b, i, u, v);
  return in;
}

dotCoord* dglTrimVertex(double u, double v, const double point[3], dglFaceTess* ctx) {
  const double uv[2] = {u, v};
  double n[3];
  float normal[3] = {0, 0, 1};
  if (dglSurfaceGetNormal(ctx->surface, uv, n) == 0) {
    const double sign = ctx->forward ? 1 : -1;
    for (int k = 0; k < 3; ++k) normal[k] = float(sign * n[k]);
  }
  // The same place reached along an edge, a grid line or a seam differs
  // only by rounding; where a coordinate should be zero that rounding (1e-16
  // and its sign) would survive the conversion to float and part the
  // vertices, so such coordinates become zero.
  float pos[3];
  for (int k = 0; k < 3; ++k) pos[k] = std::fabs(point[k]) < 1e-10 ? 0.0f : float(point[k]);
  dotCoord* c = dotOctreeGetCreateCoord(ctx->octree, kDotAttrNormal, pos, normal, nullptr, nullptr);
  if (c) dglTessRecordParameters(ctx, c->point, u, v);
  return c;
}

int dglTrimSquareSplit(dglFaceTess* ctx, dglGridSquare* square) {
  const dglFaceBoundary* b = ctx->boundary;
  double box[4];
  TRIM_Box(square, box);
  std::vector<int32_t> inner;
  int touching = 0;
  for (int32_t i = 0; i < b->loopCount; ++i) {
    const double* pb = b->boxes[i];
    if (pb[0] > box[0] && pb[2] < box[2] && pb[1] > box[1] && pb[3] < box[3])
      inner.push_back(i);
    else if (pb[0] <= box[2] && pb[2] >= box[0] && pb[1] <= box[3] && pb[3] >= box[1])
      ++touching;
  }
  if (inner.empty()) return touching ? 1 : 2;
  const bool cornerIn = dglTrimInside(b, box[0], box[1]);
  if (inner.size() == 1 && !touching && !cornerIn) {
    if (TRIM_EmitLoop(ctx, square, inner[0]) != 0) ++ctx->dropped;
    return 2;
  }
  // Separate the first polygon that lies wholly to one side of the others
  // at 30% of the gap, so the split runs clear of both.
  int direction = -1;
  double at = 0;
  if (inner.size() > 1) {
    for (size_t k = 0; k < inner.size() && direction < 0; ++k) {
      double o[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (size_t m = 0; m < inner.size(); ++m)
        if (m != k)
          for (int e = 0; e < 2; ++e)
            o[e] = std::min(o[e], b->boxes[inner[m]][e]),
            o[e + 2] = std::max(o[e + 2], b->boxes[inner[m]][e + 2]);
      const double* p = b->boxes[inner[k]];
      if (p[2] < o[0]) direction = 0, at = p[2] + 0.3 * (o[0] - p[2]);
      else if (p[0] > o[2]) direction = 0, at = p[0] + 0.3 * (o[2] - p[0]);
      else if (p[3] < o[1]) direction = 1, at = p[3] + 0.3 * (o[1] - p[3]);
      else if (p[1] > o[3]) direction = 1, at = p[1] + 0.3 * (o[3] - p[1]);
    }
  }
  if (direction < 0) {
    // Overlapping boxes (or one polygon with other boundaries): cut
    // through the extent the polygons share, across its shorter way.
    double c[4];
    const double* p = b->boxes[inner[0]];
    const double s[2] = {kShrink * ctx->qu, kShrink * ctx->qv};
    for (int e = 0; e < 2; ++e) c[e] = p[e] + s[e], c[e + 2] = p[e + 2] - s[e];
    int n[2] = {0, 0};
    for (size_t m = 1; m < inner.size(); ++m)
      for (int e = 0; e < 2; ++e) {
        const double* q = b->boxes[inner[m]];
        const double lo = q[e] + s[e], hi = q[e + 2] - s[e];
        if (lo < c[e + 2] && hi > c[e]) {
          c[e] = std::max(c[e], lo), c[e + 2] = std::min(c[e + 2], hi);
          ++n[e];
        }
      }
    const double du = c[2] - c[0], dv = c[3] - c[1];
    if ((dv < 0 && dv < du) || n[1] < n[0] || (n[1] == n[0] && dv < du))
      direction = 0, at = c[0] + 0.3 * du;
    else
      direction = 1, at = c[1] + 0.3 * dv;
  }
  const double x = (at - box[direction]) / (box[direction + 2] - box[direction]);
  if (!(x > 0 && x < 1)) return -1;
  return dglGridSquareSubDivide(ctx, square, direction, x) == 0 ? 0 : -1;
}

int dglTrimSquareEmit(dglFaceTess* ctx, dglGridSquare* square) {
  dglFaceBoundary* b = ctx->boundary;
  double box[4];
  TRIM_Box(square, box);
  const std::vector<dglGridVertex*> ring = TRIM_Ring(square);
  if (ring.empty()) return -1;

  // The polygons' stretches inside the square, holes walked backwards so
  // that the face lies on the left of every stretch.
  std::vector<TrimPiece> pieces;
  for (int32_t i = 0; i < b->loopCount; ++i) {
    const double* pb = b->boxes[i];
    if (pb[0] > box[2] || pb[2] < box[0] || pb[1] > box[3] || pb[3] < box[1]) continue;
    const bool hole = TRIM_IsHole(b, i);
    const double* p = b->points[i];
    const double* x = b->xyz ? b->xyz[i] : nullptr;
    bool met = false;
    for (int32_t j = 0; j + 1 < b->pointCounts[i]; ++j) {
      TrimPoint from, to;
      if (!TRIM_Clip(p + 2 * j, p + 2 * j + 2, x ? x + 3 * j : nullptr, x ? x + 3 * j + 3 : nullptr,
                     box, ctx, &from, &to))
        continue;
      met = true;
      if (hole) std::swap(from, to);
      pieces.push_back({{from, to}, false});
    }
    if (met) TRIM_Mark(b, i, hole);
  }

  // The square's sides, broken at its grid vertices and where the pieces
  // end on them; the stretches inside the face join the pieces.
  struct Break {
    double at;
    TrimPoint point;
  };
  std::vector<Break> breaks;
  for (dglGridVertex* g : ring)
    breaks.push_back({TRIM_RingPosition(box, g->u, g->v), {g->u, g->v, g, DGL_TRIM_GRID}});
  const size_t gridBreaks = breaks.size();
  for (const TrimPiece& piece : pieces)
    for (const TrimPoint& t : piece.points)
      if (TRIM_OnRing(box, t.u, t.v)) breaks.push_back({TRIM_RingPosition(box, t.u, t.v), t});
  std::stable_sort(breaks.begin(), breaks.end(),
                   [](const Break& a, const Break& c) { return a.at < c.at; });
  // Equal places keep one break: the grid vertex when there is one.
  std::vector<Break> unique;
  for (const Break& k : breaks) {
    if (!unique.empty() && TRIM_Same(unique.back().point, k.point)) {
      if (!unique.back().point.grid && k.point.grid) unique.back() = k;
      continue;
    }
    unique.push_back(k);
  }
  if (unique.size() > 1 && TRIM_Same(unique.front().point, unique.back().point)) unique.pop_back();

  if (pieces.empty() && unique.size() == gridBreaks) {
    if (!dglTrimInside(b, box[0], box[1])) return 0;
    if (ring.size() == 4) {
      dotCoord* c[4];
      for (int k = 0; k < 4; ++k) {
        c[k] = TRIM_PointVertex(ctx, {ring[k]->u, ring[k]->v, ring[k], DGL_TRIM_GRID});
        if (!c[k]) return -1;
      }
      if (c[0] == c[2]) return 0;
      const bool same = ctx->forward == square->orientation;
      const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : tri) {
        dotCoord *a = c[t[0]], *p = c[t[1]], *q = c[t[2]];
        if (!same) std::swap(p, q);
        if (a == p || p == q || a == q) continue;
        dotGroupAddTriangle(ctx->octree, ctx->group, a, p, q);
      }
      return 0;
    }
  }
  for (size_t k = 0; k < unique.size(); ++k) {
    const Break& a = unique[k];
    const Break& c = unique[(k + 1) % unique.size()];
    // Breaks include the corners, so each stretch lies on one side.
    const double mu = 0.5 * (a.point.u + c.point.u), mv = 0.5 * (a.point.v + c.point.v);
    if (dglTrimInside(b, mu, mv)) pieces.push_back({{a.point, c.point}, false});
  }

  // Chain the stretches into closed polygons.
  int failed = 0;
  for (size_t start = 0; start < pieces.size(); ++start) {
    if (pieces[start].used) continue;
    pieces[start].used = true;
    std::vector<TrimPoint> poly = pieces[start].points;
    while (!TRIM_Same(poly.back(), poly.front())) {
      size_t next = pieces.size();
      for (size_t k = 0; k < pieces.size(); ++k)
        if (!pieces[k].used && TRIM_Same(pieces[k].points.front(), poly.back())) {
          next = k;
          break;
        }
      if (next == pieces.size()) break;
      pieces[next].used = true;
      TrimPoint& joint = poly.back();
      const TrimPoint& first = pieces[next].points.front();
      if (first.grid) joint.grid = first.grid;
      joint.status = std::min(joint.status, first.status);
      poly.insert(poly.end(), pieces[next].points.begin() + 1, pieces[next].points.end());
    }
    if (!TRIM_Same(poly.back(), poly.front())) {
      failed = 1;
      continue;
    }
    poly.pop_back();
    if (TRIM_EmitPolygon(ctx, square, std::move(poly)) != 0) failed = 1;
  }
  return failed ? -1 : 0;
}

int dglTrimSurface(dglFaceTess* ctx) {
  if (!ctx->squares || !ctx->boundary || !ctx->octree || !ctx->group) return -1;
  for (dglGridSquare* s = ctx->squares; s; s = s->next) dglGridRefineEdgeLength(s, ctx);
  int splits = 0;
  for (dglGridSquare* s = ctx->squares; s;) {
    const int r = splits < kSplitLimit ? dglTrimSquareSplit(ctx, s) : 1;
    if (r == 0) {
      ++splits;
      continue;
    }
    if (r == 2) s->done = 1;
    s = s->next;
  }
  int dropped = 0;
  for (dglGridSquare* s = ctx->squares; s; s = s->next)
    if (!s->done && dglTrimSquareEmit(ctx, s) != 0) ++dropped;
  ctx->dropped += dropped;
  if (ctx->dropped) dpgWarning(3, "%d Surface facets dropped - Resolution?\n", ctx->dropped);
  return 0;
}
