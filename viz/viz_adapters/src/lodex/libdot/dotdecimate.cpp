// dotdecimate.cpp: removal of vertices that lie close to the plane of their
// triangles (or to the segment between their two lines).
//
// The triangles around a point are gathered into fans (vertex loops). A
// fan that goes all the way round is a closed loop; one that stops at a
// boundary, an attribute seam or an inconsistent winding is open. A point
// is removable when each loop is flat within the thresholds, an open loop
// also runs straight along its boundary, and no loop is cut by a crease
// other than one straight crease through the point (two creases, which
// split the closed loop into two open loops, each refilled on its own, so
// the crease survives as an edge). The error of a loop is its distance
// from the plane (or boundary line) over the allowed distance, so 1 is the
// limit. Before a removal is applied its refill is measured too (how far
// the new triangles part from the old fan, which the plane measure misses
// on a curved ring), and it is keyed and judged by the larger error plus
// the bound the pass already carries on the triangles it replaces
// (dotbound.h), so what is left stays within the allowed distance of the
// original mesh, not only of the mesh as it was one removal before.
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

struct dotDecimSettings {
  int32_t mode = 0;
  float percentage = 0;
  float tp = -1;
  float tn = -1;
  float crease = -1;
};
dotDecimSettings g_decim;

// The triangle count of the selected levels while a pass runs (kept as
// points are removed, so the percentage target costs no recount).
int g_count = 0;

struct D3 {
  double x, y, z;
};
D3 Pos(const dotPoint* p) { return {p->x, p->y, p->z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Len(D3 a) { return std::sqrt(Dot(a, a)); }

int dotCornerAt(const dotTriangle* t, const dotPoint* p) {
  for (int i = 0; i < 3; ++i)
    if (t->c[i]->point == p) return i;
  return -1;
}

// The error of a distance d from the allowed distance t: over 1 is too far.
double dotThresholdError(double d, float t) {
  if (t > 0) return d / t;
  if (t == 0) return d + 2;
  return 0;
}

// The distance from p to the triangle abc (closest point by regions).
double dotPointTriangleDistance(D3 p, D3 a, D3 b, D3 c) {
  const D3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Len(ap);
  const D3 bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Len(bp);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Len(Sub(p, Add(a, Mul(ab, d1 / (d1 - d3)))));
  const D3 cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Len(cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Len(Sub(p, Add(a, Mul(ac, d2 / (d2 - d6)))));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return Len(Sub(p, Add(b, Mul(Sub(c, b), w))));
  }
  const double den = 1 / (va + vb + vc);
  return Len(Sub(p, Add(a, Add(Mul(ab, vb * den), Mul(ac, vc * den)))));
}

// Unchains new triangles, freeing them when asked (a refused fill leaves
// the mesh exactly as it was); returns their count.
int dotFillRelease(dotTriangle* chain, bool free) {
  int n = 0;
  for (dotTriangle* t = chain; t;) {
    dotTriangle* next = t->chain;
    t->chain = nullptr;
    if (free) dotTriangleFree(t);
    ++n;
    t = next;
  }
  return n;
}

// How far the refill of a loop parts from the fan it replaces, measured
// along the loop's normal (an upper bound of the straight distance). Over
// the ring both are graphs of height along the normal, piecewise linear
// on the overlay of their triangles, so the largest gap lies at a vertex
// of the overlay: the centre, a ring vertex (no gap) or where a spoke
// from the centre crosses an edge of the refill.
double dotRefillGap(const dotVertexLoop* loop, D3 p, dotTriangle* chain) {
  const D3 n{loop->normal[0], loop->normal[1], loop->normal[2]};
  // A basis of the plane across the normal.
  const D3 axis = std::fabs(n.x) < 0.6 ? D3{1, 0, 0} : D3{0, 1, 0};
  const D3 u = Mul(Cross(n, axis), 1 / Len(Cross(n, axis)));
  const D3 w = Cross(n, u);
  auto inRing = [&](const dotTriangle* t) {
    for (dotCoord* c : t->c) {
      bool found = false;
      for (int i = 0; i < loop->ringCount && !found; ++i) found = loop->ring[i]->point == c->point;
      if (!found) return false;
    }
    return true;
  };
  double gap = 0;
  for (const dotTriangle* t = chain; t; t = t->chain) {
    if (!inRing(t)) continue;
    const D3 q[3] = {Pos(t->c[0]->point), Pos(t->c[1]->point), Pos(t->c[2]->point)};
    // The centre against the refill triangle over it.
    {
      double l[3];
      double area = 0;
      for (int k = 0; k < 3; ++k) {
        const D3 a = Sub(q[(k + 1) % 3], p), b = Sub(q[(k + 2) % 3], p);
        l[k] = Dot(Cross(a, b), n);
        area += l[k];
      }
      if (area != 0 && l[0] / area >= 0 && l[1] / area >= 0 && l[2] / area >= 0) {
        const D3 at = Add(Mul(q[0], l[0] / area), Add(Mul(q[1], l[1] / area), Mul(q[2], l[2] / area)));
        gap = std::fmax(gap, std::fabs(Dot(Sub(p, at), n)));
      }
    }
    // Every spoke against every edge of the triangle.
    for (int k = 0; k < 3; ++k) {
      const D3 a = q[k], b = q[(k + 1) % 3];
      for (int i = 0; i < loop->ringCount; ++i) {
        const D3 r = Pos(loop->ring[i]->point);
        const D3 d1 = Sub(r, p), d2 = Sub(b, a), d0 = Sub(a, p);
        const double x1 = Dot(d1, u), y1 = Dot(d1, w), x2 = Dot(d2, u), y2 = Dot(d2, w);
        const double den = x1 * y2 - y1 * x2;
        if (std::fabs(den) < 1e-300) continue;
        const double x0 = Dot(d0, u), y0 = Dot(d0, w);
        const double s = (x0 * y2 - y0 * x2) / den, e = (x0 * y1 - y0 * x1) / den;
        if (s <= 0 || s >= 1 || e <= 0 || e >= 1) continue;
        gap = std::fmax(gap, std::fabs(Dot(Sub(Add(p, Mul(d1, s)), Add(a, Mul(d2, e))), n)));
      }
    }
  }
  return gap;
}

dotVertexLoop* dotLoopNew() {
  auto* loop = static_cast<dotVertexLoop*>(std::calloc(1, sizeof(dotVertexLoop)));
  if (!loop) dpgFatal("Out of memory");
  return loop;
}

void dotLoopSetRing(dotVertexLoop* loop, int count) {
  std::free(loop->ring);
  loop->ring = static_cast<dotCoord**>(std::calloc(size_t(count), sizeof(dotCoord*)));
  if (!loop->ring) dpgFatal("Out of memory");
  loop->ringCount = count;
}

// Whether the edge from the centre to ring vertex i is a crease: the
// normal interpolated over the fan on either side does not match the
// neighbour's normal.
bool dotIsCrease(dotCoord* vc, dotCoord* prev, dotCoord* vi, dotCoord* next) {
  auto matches = [&](dotCoord* a, dotCoord* at) {
    float n[3], col[4], uv[2];
    const float q[3] = {at->point->x, at->point->y, at->point->z};
    if (!dotCoordInterpolate(vc, a, vi, q, n, col, uv)) return false;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len == 0) return false;
    const float c = (n[0] * at->attr[0] + n[1] * at->attr[1] + n[2] * at->attr[2]) / len;
    return c >= g_decim.crease;
  };
  return !matches(prev, next) && !matches(next, prev);
}

}  // namespace

void dotGroupDecimateSetParameters(int32_t mode, float percentage, float tp, float tn,
                                   float creaseCosine) {
  g_decim = {mode, percentage, tp, tn, creaseCosine};
}

void dotGroupDecimateGetParameters(int32_t* mode, float* percentage, float* tp, float* tn,
                                   float* creaseCosine) {
  if (mode) *mode = g_decim.mode;
  if (percentage) *percentage = g_decim.percentage;
  if (tp) *tp = g_decim.tp;
  if (tn) *tn = g_decim.tn;
  if (creaseCosine) *creaseCosine = g_decim.crease;
}

double dotTriangleArea(dotTriangle* tri) {
  const D3 p0 = Pos(tri->c[0]->point);
  const double a = 0.5 * Len(Cross(Sub(Pos(tri->c[1]->point), p0), Sub(Pos(tri->c[2]->point), p0)));
  return a > 0 ? a : 0;
}

int dotLoopEvaluate(dotVertexLoop* loop, dotPoint* centre, int32_t mode) {
  dotTriangle* first = loop->first;
  dotCoord* vc = first->c[dotCornerAt(first, centre)];
  int h = loop->triangleCount + (loop->closed ? 0 : 1);
  if (h <= 2) {
    if (loop->triangleCount > 1) return 0;
  } else {
    dotLoopSetRing(loop, h);
    dotCoord* outer = loop->start;
    int k = 0;
    loop->ring[k++] = outer;
    for (dotTriangle* t = first; t && k < h; t = t->chain) {
      outer = dotTriangleGetThirdCoord(t, vc, outer);
      loop->ring[k++] = outer;
    }
    if (k < h) return 0;
  }
  // Creases.
  if (h > 2 && (vc->attributes & kDotAttrNormal) && g_decim.crease > 0) {
    dotCoord** r = loop->ring;
    int u = -1, v = -1, creases = 0;
    const int lastTested = loop->closed ? h - 1 : h - 2;
    for (int i = 1; i <= lastTested; ++i) {
      if (!dotIsCrease(vc, r[i - 1], r[i], r[(i + 1) % h])) continue;
      if (!loop->closed || ++creases > 2) return 0;
      (u < 0 ? u : v) = i;
    }
    if (loop->closed && dotIsCrease(vc, r[h - 1], r[0], r[1])) {
      if (++creases > 2) return 0;
      v = u;
      u = 0;
    }
    if (creases == 1) return 0;
    if (creases == 2) {
      // Triangle j of the fan spans ring vertices j and j + 1: the first
      // loop keeps u .. v - 1, the second v .. h - 1 and 0 .. u - 1.
      dotTriangle** tris = static_cast<dotTriangle**>(std::calloc(size_t(h), sizeof(dotTriangle*)));
      if (!tris) dpgFatal("Out of memory");
      int j = 0;
      for (dotTriangle* t = first; t && j < h; t = t->chain) tris[j++] = t;
      dotVertexLoop* rest = dotLoopNew();
      rest->next = loop->next;
      loop->next = rest;
      rest->start = r[v];
      rest->end = r[u];
      rest->triangleCount = h - (v - u);
      rest->first = tris[v];
      for (int i = 0; i < rest->triangleCount; ++i) {
        dotTriangle* t = tris[(v + i) % h];
        t->chain = i + 1 < rest->triangleCount ? tris[(v + i + 1) % h] : nullptr;
        rest->last = t;
      }
      loop->first = tris[u];
      loop->triangleCount = v - u;
      for (int i = u; i < v; ++i) tris[i]->chain = i + 1 < v ? tris[i + 1] : nullptr;
      loop->last = tris[v - 1];
      loop->start = r[u];
      loop->end = r[v];
      loop->closed = 0;
      dotCoord** ring = loop->ring;
      loop->ring = nullptr;
      dotLoopSetRing(loop, v - u + 1);
      for (int i = u; i <= v; ++i) loop->ring[i - u] = ring[i];
      std::free(ring);
      std::free(tris);
      h = loop->ringCount;
    }
  }
  const D3 p = Pos(centre);
  double error = 0;
  if (h > 2) {
    D3 sum{0, 0, 0};
    if (vc->attributes & kDotAttrNormal) {
      const D3 vn{vc->attr[0], vc->attr[1], vc->attr[2]};
      const int edges = loop->closed ? h : h - 1;
      for (int i = 0; i + 1 < edges; ++i) {
        const D3 e0 = Sub(Pos(loop->ring[(i + 1) % h]->point), Pos(loop->ring[i]->point));
        const D3 e1 = Sub(Pos(loop->ring[(i + 2) % h]->point), Pos(loop->ring[(i + 1) % h]->point));
        D3 c = Cross(e0, e1);
        if (Dot(c, vn) < 0) c = Mul(c, -1);
        sum = Add(sum, c);
      }
    } else {
      for (dotTriangle* t = loop->first; t; t = t->chain)
        sum = Add(sum, Mul(D3{t->normal[0], t->normal[1], t->normal[2]}, dotTriangleArea(t)));
    }
    const double len2 = Dot(sum, sum);
    if (!(len2 > 0)) return 0;
    const D3 n = Mul(sum, 1 / std::sqrt(len2));
    loop->normal[0] = n.x;
    loop->normal[1] = n.y;
    loop->normal[2] = n.z;
    D3 centroid{0, 0, 0};
    for (int i = 0; i < h; ++i) centroid = Add(centroid, Pos(loop->ring[i]->point));
    centroid = Mul(centroid, 1.0 / h);
    const double d = Dot(n, Sub(p, centroid));
    if (d > 0) error = dotThresholdError(d, g_decim.tp);
    if (d < 0) error = dotThresholdError(-d, g_decim.tn);
  }
  if (!loop->closed) {
    const D3 s = Pos(loop->start->point), e = Pos(loop->end->point);
    const double ds = Len(Sub(p, s)), de = Len(Sub(p, e));
    const double u = ds + de > 0 ? ds / (ds + de) : 0;
    const double away = Len(Sub(p, Add(s, Mul(Sub(e, s), u))));
    error = std::fmax(error, dotThresholdError(away, g_decim.tp));
  }
  loop->error = float(error);
  return (mode & kDotDecimAcceptAll) || loop->error <= 1 ? 1 : 0;
}

int dotLoopBuild(dotTriangle* start, dotPoint* centre, int32_t mode, dotVertexLoop** loops) {
  dotVertexLoop* loop = dotLoopNew();
  dotVertexLoop* previous = *loops;
  loop->next = previous;
  *loops = loop;
  start->mark = 1;
  start->chain = nullptr;
  loop->triangleCount = 1;
  // Forward across the edges that start at the centre; each triangle
  // reached chains back to the one before.
  dotTriangle* s = start;
  for (;;) {
    const int k = dotCornerAt(s, centre);
    dotTriangle* next = nullptr;
    for (dotNeighbour* n = s->neighbours; n; n = n->next)
      if (n->edge == k && n->flags == 0 && n->tri->mark == 0) {
        next = n->tri;
        break;
      }
    if (!next) break;
    next->mark = 1;
    next->chain = s;
    ++loop->triangleCount;
    s = next;
  }
  // Backward across the edges that end at the centre.
  dotTriangle* b = start;
  for (;;) {
    const int k = dotCornerAt(b, centre);
    const int edge = (k + 2) % 3;
    dotTriangle* next = nullptr;
    bool closes = false;
    for (dotNeighbour* n = b->neighbours; n; n = n->next) {
      if (n->edge != edge) continue;
      if (n->tri == s && loop->triangleCount > 1) {
        closes = true;
        break;
      }
    }
    if (closes) {
      loop->closed = 1;
      break;
    }
    for (dotNeighbour* n = b->neighbours; n; n = n->next)
      if (n->edge == edge && n->flags == 0 && n->tri->mark == 0) {
        next = n->tri;
        break;
      }
    if (!next) break;
    next->mark = 1;
    next->chain = nullptr;
    b->chain = next;
    ++loop->triangleCount;
    b = next;
  }
  loop->first = s;
  loop->last = b;
  loop->start = s->c[(dotCornerAt(s, centre) + 1) % 3];
  loop->end = b->c[(dotCornerAt(b, centre) + 2) % 3];
  // An attribute seam through a closed fan, or a point on more than one
  // seam line, is not removable.
  if (loop->closed && loop->start != loop->end) return 0;
  if (previous) {
    const dotPoint *ps = previous->start->point, *pe = previous->end->point;
    const dotPoint *ls = loop->start->point, *le = loop->end->point;
    if (!((ls == ps && le == pe) || (ls == pe && le == ps))) return 0;
  }
  if (!dotLoopEvaluate(loop, centre, mode)) return 0;
  if (loop->next != previous && !dotLoopEvaluate(loop->next, centre, mode)) return 0;
  return 1;
}

dotVertexLoop* dotPointBuildLoops(float distance, dotPoint* point, int32_t mode, float* error) {
  dotVertexLoop* loops = nullptr;
  for (bool again = true; again;) {
    again = false;
    for (dotCoord* v = point->vertices; v && !again; v = v->next) {
      // Coloured vertices keep their triangles.
      if (v->attributes & kDotAttrColour) continue;
      for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) {
        auto* t = static_cast<dotTriangle*>(u->element);
        if (t->mark != 0 || !dotGroupMatches(t->group, distance)) continue;
        if (!dotLoopBuild(t, point, mode, &loops)) {
          dotLoopsFree(loops);
          return nullptr;
        }
        again = true;
        break;
      }
    }
  }
  float worst = 0;
  for (dotVertexLoop* l = loops; l; l = l->next) worst = std::fmax(worst, l->error);
  *error = worst;
  return loops;
}

namespace {

// Fills the loops' rings; the new triangles are returned chained, or none
// (with what was made freed) when a triangulation fails.
int dotLoopsFill(dotVertexLoop* loops, int32_t mode, dotOctree* octree, dotTriangle** chain) {
  *chain = nullptr;
  for (dotVertexLoop* l = loops; l; l = l->next) {
    if (l->ringCount < 3) continue;
    const int32_t flags = l->closed ? 0 : (mode & kDotDecimTriangulation);
    if (dotGroupAddPolygon(octree, flags, l->first->group, l->ringCount, l->ring, nullptr,
                           l->normal, chain) != 0) {
      dotFillRelease(*chain, true);
      *chain = nullptr;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int dotLoopsTriangulate(dotVertexLoop* loops, int32_t mode, dotOctree* octree, int* made) {
  dotTriangle* chain;
  const int failed = dotLoopsFill(loops, mode, octree, &chain);
  *made = failed ? 0 : dotFillRelease(chain, false);
  return failed;
}

void dotLoopsFree(dotVertexLoop* loops) {
  while (dotVertexLoop* l = loops) {
    loops = l->next;
    for (dotTriangle* t = l->first; t;) {
      dotTriangle* next = t->chain;
      t->mark = 0;
      t->chain = nullptr;
      t = next;
    }
    std::free(l->ring);
    std::free(l);
  }
}

void dotLoopsFreeApplied(dotVertexLoop* loops) {
  while (dotVertexLoop* l = loops) {
    loops = l->next;
    for (dotTriangle* t = l->first; t;) {
      dotTriangle* next = t->chain;
      dotTriangleFree(t);
      --g_count;
      t = next;
    }
    std::free(l->ring);
    std::free(l);
  }
}

int dotPointDecimateStep(int32_t mode, dotPoint* point, dotOctree* octree, float distance) {
  float error;
  dotVertexLoop* loops = dotPointBuildLoops(distance, point, mode, &error);
  if (!loops) return -1;
  float carried = 0;
  for (dotVertexLoop* l = loops; l; l = l->next)
    for (dotTriangle* t = l->first; t; t = t->chain) carried = std::fmax(carried, dotBoundOfCorners(t->c, 3));
  error += carried;
  if (!(mode & kDotDecimAcceptAll) && error > 1) {
    dotLoopsFree(loops);
    return -1;
  }
  if (!(mode & kDotDecimRemoveNow) ||
      ((mode & kDotDecimQueue) && !dotPointQueueEmpty() && dotPointQueueFirstKey() < error)) {
    dotLoopsFree(loops);
    if (!(mode & kDotDecimQueue)) return -1;
    dotPointQueueInsert(point, error);
    return 0;
  }
  dotTriangle* chain;
  if (dotLoopsFill(loops, mode, octree, &chain) != 0) {
    dotLoopsFree(loops);
    return -1;
  }
  // The plane measure stands for the refill only where the ring is flat:
  // on a curved ring the new triangles pass farther from the old fan than
  // the plane through the ring's centre shows. The refill is measured
  // against the fan itself (the point's distance to it, and the gap along
  // the normal where the two part most) and the larger error counts.
  double refill = 1e300;
  for (dotTriangle* t = chain; t; t = t->chain)
    refill = std::fmin(refill, dotPointTriangleDistance(Pos(point), Pos(t->c[0]->point),
                                                        Pos(t->c[1]->point), Pos(t->c[2]->point)));
  for (dotVertexLoop* l = loops; l && chain; l = l->next)
    if (l->ringCount >= 3) refill = std::fmax(refill, dotRefillGap(l, Pos(point), chain));
  if (chain && refill > 0) {
    const float tol = g_decim.tp > 0 && g_decim.tn > 0 ? std::fmin(g_decim.tp, g_decim.tn)
                                                      : std::fmax(g_decim.tp, g_decim.tn);
    const double e = carried + dotThresholdError(refill, tol);
    if (tol >= 0 && e > error) error = float(e);
  }
  const bool refused = !(mode & kDotDecimAcceptAll) && error > 1;
  if (refused || ((mode & kDotDecimQueue) && !dotPointQueueEmpty() && dotPointQueueFirstKey() < error)) {
    dotFillRelease(chain, true);
    dotLoopsFree(loops);
    if (refused) return -1;
    dotPointQueueInsert(point, error);
    return 0;
  }
  g_count += dotFillRelease(chain, false);
  // The new triangles span the rings; each ring point now touches one.
  for (dotVertexLoop* l = loops; l; l = l->next) {
    dotBoundRaise(l->start->point, error);
    dotBoundRaise(l->end->point, error);
    for (int i = 0; i < l->ringCount; ++i) dotBoundRaise(l->ring[i]->point, error);
  }
  dotLoopsFreeApplied(loops);
  return 0;
}

void dotVoxelQueueDecimation(dotOctree* octree, float distance, dotVoxel* voxel, int32_t mode) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    if (dotProgressTick) dotProgressTick();
    dotPointDecimateStep(mode, p, octree, distance);
  });
}

int dotPointDecimate(dotOctree* octree, float distance, dotPoint* point) {
  dotPointQueueInit();
  const int r = dotPointDecimateStep(g_decim.mode | kDotDecimRemoveNow, point, octree, distance);
  dotPointQueueFree();
  return r;
}

namespace {

// The drain rule shared by triangles and lines: serve keys below 1, and
// beyond them while a percentage target is not yet reached.
bool dotDecimMore(int target, int count) {
  if (dotPointQueueEmpty()) return false;
  return dotPointQueueFirstKey() < 1 || (target > 0 && target < count);
}

int dotDecimTarget(int32_t* mode, int n0) {
  if (!(*mode & kDotDecimPercentage)) return -1;
  *mode |= kDotDecimAcceptAll;
  return static_cast<int>((100 - g_decim.percentage) * n0 / 100);
}

// The pass common to triangles and lines: evaluate every point, then
// remove the queued ones smallest error first.
void dotDecimatePass(dotOctree* octree, float distance, bool lines) {
  const int n0 = lines ? dotOctreeCountLines(octree, distance) : dotOctreeCountTriangles(octree, distance);
  if (n0 == 0) return;
  dotCurrentOperation = kDotOpDecimation;
  if (dotStatisticsOn())
    dpgPrint(lines ? "dotGroupDecimateLines with %d lines (%g) - "
                   : "dotGroupDecimateTriangles with %d triangles (%g) - ",
             n0, double(g_decim.tp));
  dotOctreeClearStrips(octree, distance, lines ? kDotClearLines : kDotClearTriangles);
  dotPointQueueInit();
  if (lines)
    dotOctreeClearLineMarks(octree, distance);
  else
    dotOctreeClearTriangleMarks(octree, distance);
  dotBoundBegin();
  int32_t mode = g_decim.mode;
  const int target = dotDecimTarget(&mode, n0);
  g_count = n0;
  if (lines)
    dotVoxelQueueLineDecimation(octree, distance, octree->root, mode | kDotDecimQueue);
  else
    dotVoxelQueueDecimation(octree, distance, octree->root, mode | kDotDecimQueue);
  while (dotDecimMore(target, g_count)) {
    if (dotProgressTick) dotProgressTick();
    dotPoint* p = dotPointQueuePop();
    const int32_t now = mode | kDotDecimRemoveNow | kDotDecimQueue;
    if (lines)
      dotPointDecimateLine(octree, distance, p, now);
    else
      dotPointDecimateStep(now, p, octree, distance);
  }
  dotPointQueueFree();
  dotBoundEnd();
  const int n = lines ? dotOctreeCountLines(octree, distance) : dotOctreeCountTriangles(octree, distance);
  if (dotStatisticsOn()) dpgPrint("%4.1f%% Reduction\n", double(n0 - n) * 100 / n0);
  dotCurrentOperation = kDotOpNone;
}

}  // namespace

void dotGroupDecimateTriangles(dotOctree* octree, float distance) {
  dotDecimatePass(octree, distance, false);
}

int dotPointLineCandidate(float distance, dotPoint* point, dotLine* lines[2], dotCoord* ends[2],
                          float* away) {
  int n = 0;
  for (dotCoord* v = point->vertices; v; v = v->next)
    for (dotUse* u = dotUseFind(v->uses, kDotUseLine); u; u = dotUseFindNext(u, kDotUseLine)) {
      auto* l = static_cast<dotLine*>(u->element);
      if (!dotGroupMatches(l->group, distance)) continue;
      if (n == 2) return -1;
      lines[n++] = l;
    }
  if (n != 2 || lines[0]->group != lines[1]->group) return -1;
  dotCoord* centre = lines[0]->c[0]->point == point ? lines[0]->c[0] : lines[0]->c[1];
  if (lines[1]->c[0] != centre && lines[1]->c[1] != centre) return -1;
  ends[0] = dotLineGetOtherCoord(lines[0], centre);
  ends[1] = dotLineGetOtherCoord(lines[1], centre);
  if (ends[0]->point == ends[1]->point) return -1;
  const D3 p = Pos(point), d = Pos(ends[0]->point), e = Pos(ends[1]->point);
  const D3 de = Sub(e, d);
  double dist;
  if (Dot(Sub(p, d), de) <= 0)
    dist = Len(Sub(p, d));
  else if (Dot(de, Sub(p, e)) >= 0)
    dist = Len(Sub(p, e));
  else
    dist = Len(Cross(de, Sub(p, d))) / Len(de);
  // The new line replaces the two old ones: it carries the larger of
  // their bounds on top of its own distance.
  const float carried = std::fmax(dotBoundOfCorners(lines[0]->c, 2), dotBoundOfCorners(lines[1]->c, 2));
  *away = float(dist) + carried;
  return *away > g_decim.tp ? -1 : 0;
}

int dotPointDecimateLine(dotOctree* octree, float distance, dotPoint* point, int32_t mode) {
  dotLine* lines[2];
  dotCoord* ends[2];
  float away;
  if (dotPointLineCandidate(distance, point, lines, ends, &away) != 0) return -1;
  if (!(mode & kDotDecimRemoveNow) ||
      ((mode & kDotDecimQueue) && !dotPointQueueEmpty() && dotPointQueueFirstKey() < away)) {
    if (!(mode & kDotDecimQueue)) return -1;
    dotPointQueueInsert(point, away);
    return 0;
  }
  dotGroup* group = lines[0]->group;
  dotLineFree(lines[0]);
  dotLineFree(lines[1]);
  dotGroupCreateLine(octree, group, ends[0], ends[1]);
  dotBoundRaise(ends[0]->point, away);
  dotBoundRaise(ends[1]->point, away);
  --g_count;
  return 0;
}

void dotVoxelQueueLineDecimation(dotOctree* octree, float distance, dotVoxel* voxel,
                                 int32_t mode) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    if (dotProgressTick) dotProgressTick();
    dotPointDecimateLine(octree, distance, p, mode);
  });
}

void dotGroupDecimateLines(dotOctree* octree, float distance) {
  dotDecimatePass(octree, distance, true);
}
