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
// the bound already carried on the triangles it replaces (dotbound.h), so
// what is left stays within the allowed distance of the original mesh, not
// only of the mesh as it was one removal, or one pass, before.
//
// The steps of one removal are in dotfan.h. A single removal works on the
// octree; the pass works on a compact copy of its levels (dotdecimmesh.h)
// and stores the result back.
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"
#include "viz/viz_adapters/src/lodex/libdot/dotfan.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace dotfan {

double PointTriangleDistance(D3 p, D3 a, D3 b, D3 c) {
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

namespace {

inline void dotSpokePair(const double* x, const double* y, double x2, double y2, double x0, double y0,
                         double den[2], double ne[2]) {
#if defined(__SSE2__)
  const __m128d vx = _mm_loadu_pd(x), vy = _mm_loadu_pd(y);
  _mm_storeu_pd(den, _mm_sub_pd(_mm_mul_pd(vx, _mm_set1_pd(y2)), _mm_mul_pd(vy, _mm_set1_pd(x2))));
  _mm_storeu_pd(ne, _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(x0), vy), _mm_mul_pd(_mm_set1_pd(y0), vx)));
#else
  for (int k = 0; k < 2; ++k) {
    den[k] = x[k] * y2 - y[k] * x2;
    ne[k] = x0 * y[k] - y0 * x[k];
  }
#endif
}

}  // namespace

double RefillGap(const Corner* ring, int count, const double normal[3], D3 p,
                 const std::vector<FillTriangle>& fill, bool ringsOwn) {
  const D3 n{normal[0], normal[1], normal[2]};
  // A basis of the plane across the normal.
  const D3 axis = std::fabs(n.x) < 0.6 ? D3{1, 0, 0} : D3{0, 1, 0};
  const D3 u = Mul(Cross(n, axis), 1 / Len(Cross(n, axis)));
  const D3 w = Cross(n, u);
  auto inRing = [&](const FillTriangle& t) {
    if (ringsOwn) return true;
    for (const Corner& c : t.c) {
      bool found = false;
      for (int i = 0; i < count && !found; ++i) found = ring[i].point == c.point;
      if (!found) return false;
    }
    return true;
  };
  // The spokes from the centre, and their coordinates in the plane's basis
  // side by side (the same for every edge they are tried against, and
  // tried two at a time).
  static std::vector<D3> spokes;
  static std::vector<double> sx, sy;
  spokes.resize(size_t(count));
  const size_t padded = size_t(count + 1) & ~size_t(1);
  sx.resize(padded);
  sy.resize(padded);
  for (int i = 0; i < count; ++i) {
    const D3 d1 = Sub(Pos(ring[i].at), p);
    spokes[size_t(i)] = d1;
    sx[size_t(i)] = Dot(d1, u);
    sy[size_t(i)] = Dot(d1, w);
  }
  // A padding spoke of length 0 crosses nothing (its numerator ne is 0).
  if (padded > size_t(count)) sx[padded - 1] = sy[padded - 1] = 0;
  double gap = 0;
  for (const FillTriangle& t : fill) {
    if (!inRing(t)) continue;
    const D3 q[3] = {Pos(t.c[0].at), Pos(t.c[1].at), Pos(t.c[2].at)};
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
      const D3 d2 = Sub(b, a), d0 = Sub(a, p);
      const double x2 = Dot(d2, u), y2 = Dot(d2, w), x0 = Dot(d0, u), y0 = Dot(d0, w);
      // A spoke crosses the edge strictly inside both where the quotients
      // ns / den and ne / den lie strictly between 0 and 1, which needs
      // each numerator strictly between 0 and the denominator (a correctly
      // rounded quotient of a numerator at least the denominator is at
      // least 1). ns is the edge's own; most spokes fail these tests, so
      // the divisions are made only for the pairs that pass.
      const double ns = x0 * y2 - y0 * x2;
      if (!(ns > 0) && !(ns < 0)) continue;  // (or not a number: then no quotient counts)
      auto cross = [&](size_t i, double den, double ne) {
        if (std::fabs(den) < 1e-300) return;
        const double s = ns / den, e = ne / den;
        if (s <= 0 || s >= 1 || e <= 0 || e >= 1) return;
        gap = std::fmax(gap, std::fabs(Dot(Sub(Add(p, Mul(spokes[i], s)), Add(a, Mul(d2, e))), n)));
      };
      // den = x y2 - y x2 and ne = x0 y - y0 x for two spokes at once, each
      // lane rounded as the single product and difference would be.
      double den[2], ne[2];
      for (size_t i = 0; i < padded; i += 2) {
        dotSpokePair(&sx[i], &sy[i], x2, y2, x0, y0, den, ne);
        for (size_t k = 0; k < 2; ++k) {
          const bool crosses = ns > 0 ? den[k] > ns && ne[k] > 0 && ne[k] < den[k]
                                      : den[k] < ns && ne[k] < 0 && ne[k] > den[k];
          if (crosses) cross(i + k, den[k], ne[k]);
        }
      }
    }
  }
  return gap;
}

bool IsCrease(float crease, dotCoord* vc, dotCoord* prev, dotCoord* vi, dotCoord* next) {
  auto matches = [&](dotCoord* a, dotCoord* at) {
    float n[3], col[4], uv[2];
    const float q[3] = {at->point->x, at->point->y, at->point->z};
    if (!dotCoordInterpolate(vc, a, vi, q, n, col, uv)) return false;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len == 0) return false;
    const float c = (n[0] * at->attr[0] + n[1] * at->attr[1] + n[2] * at->attr[2]) / len;
    return c >= crease;
  };
  return !matches(prev, next) && !matches(next, prev);
}

}  // namespace dotfan

namespace {

dotDecimSettings g_decim;

// The line count of the selected levels while the line pass runs (kept as
// points are removed, so the percentage target costs no recount).
int g_lineCount = 0;

// The octree itself as the mesh form of dotfan.h: the triangles of the
// levels matching the distance, the pass's bounds (dotbound.h) and the
// library's candidate queue.
struct dotOctreeFans {
  using Tri = dotTriangle*;
  using Vtx = dotCoord*;
  using Pnt = dotPoint*;
  static constexpr Tri kNoTri = nullptr;

  dotOctree* octree;
  float distance;
  const dotDecimSettings& settings;
  int count = 0;  // live triangles while a pass runs

  Vtx corner(Tri t, int k) const { return t->c[k]; }
  int cornerAt(Tri t, Pnt p) const {
    for (int i = 0; i < 3; ++i)
      if (t->c[i]->point == p) return i;
    return -1;
  }
  Pnt point(Vtx v) const { return v->point; }
  dotCoord* coord(Vtx v) const { return v; }
  uint8_t attributes(Vtx v) const { return v->attributes; }
  const float* at(Vtx v) const { return &v->point->x; }
  intptr_t pointId(Vtx v) const { return reinterpret_cast<intptr_t>(v->point); }
  dotfan::D3 pos(Pnt p) const { return dotfan::Pos(p); }
  const float* normal(Tri t) const { return t->normal; }
  dotGroup* group(Tri t) const { return t->group; }
  int32_t& mark(Tri t) { return t->mark; }
  Tri& chain(Tri t) { return t->chain; }
  double area(Tri t) const { return dotTriangleArea(t); }
  template <class Pred>
  Tri neighbour(Tri t, Pred pred) const {
    for (dotNeighbour* n = t->neighbours; n; n = n->next)
      if (pred(int(n->edge), int(n->flags), n->tri)) return n->tri;
    return nullptr;
  }
  Tri fanStart(Pnt p) const {
    for (dotCoord* v = p->vertices; v; v = v->next) {
      // Coloured vertices keep their triangles.
      if (v->attributes & kDotAttrColour) continue;
      for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) {
        auto* t = static_cast<dotTriangle*>(u->element);
        if (t->mark == 0 && dotGroupMatches(t->group, distance)) return t;
      }
    }
    return nullptr;
  }
  float bound(Tri t) const { return dotBoundOfCorners(t->c, 3); }
  float pointBound(Pnt p) const { return dotBoundOfPoint(p); }
  void raise(Pnt p, float e) { dotBoundRaise(p, e); }
  void create(dotGroup* g, Vtx a, Vtx b, Vtx c) {
    if (dotGroupCreateTriangle(octree, g, a, b, c)) ++count;
  }
  void release(Tri t) {
    dotTriangleFree(t);
    --count;
  }
  bool queueEmpty() const { return dotPointQueueEmpty(); }
  float queueFirstKey() const { return dotPointQueueFirstKey(); }
  void queue(Pnt p, float key) { dotPointQueueInsert(p, key); }
  Pnt queuePop() { return dotPointQueuePop(); }
  const dotfan::Memo<dotOctreeFans>* memoFind(Pnt) const { return nullptr; }
  void memoKeep(Pnt, const dotfan::Memo<dotOctreeFans>&) {}
  void prefetchAhead() const {}
  void prefetchRing() const {}
  void prefetchFan(Pnt) const {}
  void prefetchCorners(Tri) const {}
  void prefetchUses(Vtx) const {}
};

dotOctreeFans dotFansOf(dotOctree* octree, float distance) {
  return dotOctreeFans{octree, distance, g_decim};
}

// The octree a public loop operation works on: the loops' own functions
// are given no octree, and they never make or free a triangle.
dotOctreeFans dotLoopFans(float distance = kDotAllLods) { return dotFansOf(nullptr, distance); }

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
  return dotfan::TriangleArea(dotfan::Pos(tri->c[0]->point), dotfan::Pos(tri->c[1]->point),
                              dotfan::Pos(tri->c[2]->point));
}

int dotLoopEvaluate(dotVertexLoop* loop, dotPoint* centre, int32_t mode) {
  dotOctreeFans fans = dotLoopFans();
  return dotfan::Evaluate(fans, loop, centre, mode);
}

int dotLoopBuild(dotTriangle* start, dotPoint* centre, int32_t mode, dotVertexLoop** loops) {
  dotOctreeFans fans = dotLoopFans();
  return dotfan::Build(fans, start, centre, mode, loops);
}

dotVertexLoop* dotPointBuildLoops(float distance, dotPoint* point, int32_t mode, float* error) {
  dotOctreeFans fans = dotLoopFans(distance);
  return dotfan::BuildAll(fans, point, mode, error);
}

int dotLoopsTriangulate(dotVertexLoop* loops, int32_t mode, dotOctree* octree, int* made) {
  dotOctreeFans fans = dotFansOf(octree, kDotAllLods);
  dotfan::Refill<dotOctreeFans> fill;
  *made = 0;
  if (dotfan::FillLoops(fans, loops, mode, &fill) != 0) return -1;
  for (const auto& f : fill.made) fans.create(f.group, f.c[0], f.c[1], f.c[2]);
  *made = fans.count;
  return 0;
}

void dotLoopsFree(dotVertexLoop* loops) {
  dotOctreeFans fans = dotLoopFans();
  dotfan::FreeLoops(fans, loops);
}

void dotLoopsFreeApplied(dotVertexLoop* loops) {
  while (dotVertexLoop* l = loops) {
    loops = l->next;
    for (dotTriangle* t = l->first; t;) {
      dotTriangle* next = t->chain;
      dotTriangleFree(t);
      t = next;
    }
    dotfan::DeleteLoop<dotOctreeFans>(l);
  }
}

int dotPointDecimateStep(int32_t mode, dotPoint* point, dotOctree* octree, float distance) {
  dotOctreeFans fans = dotFansOf(octree, distance);
  return dotfan::Step(fans, mode, point);
}

void dotVoxelQueueDecimation(dotOctree* octree, float distance, dotVoxel* voxel, int32_t mode) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    dvconProgressTick();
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

// The drain rule shared by triangles and lines: with a percentage target,
// remove until it is reached, however small the remaining errors are (a
// target is what the caller asked for: removing every candidate within the
// distance as well would overshoot it); without one, remove what lies
// within the distance.
template <class M>
bool dotDecimMore(const M& queue, int target, int count) {
  if (queue.queueEmpty()) return false;
  return target >= 0 ? target < count : queue.queueFirstKey() < 1;
}

int dotDecimTarget(int32_t* mode, int n0) {
  if (!(*mode & kDotDecimPercentage)) return -1;
  *mode |= kDotDecimAcceptAll;
  return static_cast<int>((100 - g_decim.percentage) * n0 / 100);
}

// Evaluates every point (forEachPoint calls its function with each of the
// mesh form's points in order) and removes the queued ones smallest error
// first.
template <class M, class ForEachPoint>
void dotDecimateFans(M& m, int32_t mode, int target, ForEachPoint forEachPoint) {
  forEachPoint([&](typename M::Pnt p) {
    dvconProgressTick();
    dotfan::Step(m, mode | kDotDecimQueue, p);
  });
  const int32_t now = mode | kDotDecimRemoveNow | kDotDecimQueue;
  while (dotDecimMore(m, target, m.count)) {
    dvconProgressTick();
    typename M::Pnt p = m.queuePop();
    m.prefetchAhead();
    dotfan::Step(m, now, p);
    m.prefetchRing();
  }
}

void dotDecimateStatistics(bool lines, int n0) {
  dotCurrentOperation = kDotOpDecimation;
  if (dotStatisticsOn())
    dpgPrint(lines ? "dotGroupDecimateLines with %d lines (%g) - "
                   : "dotGroupDecimateTriangles with %d triangles (%g) - ",
             n0, double(g_decim.tp));
}

void dotDecimateDone(int n0, int n) {
  if (dotStatisticsOn()) dpgPrint("%4.1f%% Reduction\n", double(n0 - n) * 100 / n0);
  dotCurrentOperation = kDotOpNone;
}

}  // namespace

void dotGroupDecimateTriangles(dotOctree* octree, float distance) {
  const int n0 = dotOctreeCountTriangles(octree, distance);
  if (n0 == 0) return;
  dotDecimateStatistics(false, n0);
  dotOctreeClearStrips(octree, distance, kDotClearTriangles);
  dotOctreeClearTriangleMarks(octree, distance);
  int32_t mode = g_decim.mode;
  const int target = dotDecimTarget(&mode, n0);
  static dotDecimMesh mesh;
  if (dotDecimMeshLoad(&mesh, octree, distance)) {
    mesh.settings = g_decim;
    // The copy numbers the points in the voxel tree's order.
    dotDecimateFans(mesh, mode, target, [&](auto fn) {
      for (int32_t i = 0; i < int32_t(mesh.points.size()); ++i) fn(i);
    });
    dotDecimMeshStore(&mesh);
    mesh = dotDecimMesh{};
  } else {
    dotOctreeFans fans = dotFansOf(octree, distance);
    fans.count = n0;
    dotPointQueueInit();
    dotDecimateFans(fans, mode, target, [&](auto fn) { dotOctreeForEachPoint(dotOctreeRoot(octree), fn); });
    dotPointQueueFree();
  }
  dotDecimateDone(n0, dotOctreeCountTriangles(octree, distance));
}

int64_t dotMeshDecimateTriangles(const float* xyz, size_t vertexCount, const uint32_t* index,
                                 size_t indexCount, uint32_t* out) {
  static dotDecimMesh mesh;
  static std::vector<uint32_t> sourceOf;
  if (dotDecimMeshLoadIndexed(&mesh, xyz, vertexCount, index, indexCount, &sourceOf) != 0) {
    mesh = dotDecimMesh{};
    return -1;
  }
  const int n0 = mesh.count;
  if (n0 > 0) {
    dotDecimateStatistics(false, n0);
    // Open loops are filled as closed ones: the other triangulation modes
    // belong to the face tessellation, which works on its octree.
    int32_t mode = g_decim.mode & ~kDotDecimTriangulation;
    const int target = dotDecimTarget(&mode, n0);
    mesh.settings = g_decim;
    mesh.settings.mode = mode;
    dotDecimateFans(mesh, mode, target, [&](auto fn) {
      for (int32_t i = 0; i < int32_t(mesh.points.size()); ++i) fn(i);
    });
    dotDecimateDone(n0, mesh.count);
  }
  const size_t n = dotDecimMeshWriteIndexed(&mesh, sourceOf, out);
  mesh = dotDecimMesh{};
  return int64_t(n);
}

int dotPointLineCandidate(float distance, dotPoint* point, dotLine* lines[2], dotCoord* ends[2],
                          float* away) {
  using dotfan::D3, dotfan::Pos, dotfan::Sub, dotfan::Dot, dotfan::Len, dotfan::Cross;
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
  --g_lineCount;
  return 0;
}

void dotVoxelQueueLineDecimation(dotOctree* octree, float distance, dotVoxel* voxel,
                                 int32_t mode) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    dvconProgressTick();
    dotPointDecimateLine(octree, distance, p, mode);
  });
}

namespace {

// The candidate queue as the line pass's drain rule reads it.
struct dotLineQueue {
  bool queueEmpty() const { return dotPointQueueEmpty(); }
  float queueFirstKey() const { return dotPointQueueFirstKey(); }
};

}  // namespace

void dotGroupDecimateLines(dotOctree* octree, float distance) {
  const int n0 = dotOctreeCountLines(octree, distance);
  if (n0 == 0) return;
  dotDecimateStatistics(true, n0);
  dotOctreeClearStrips(octree, distance, kDotClearLines);
  dotPointQueueInit();
  dotOctreeClearLineMarks(octree, distance);
  int32_t mode = g_decim.mode;
  const int target = dotDecimTarget(&mode, n0);
  g_lineCount = n0;
  dotVoxelQueueLineDecimation(octree, distance, dotOctreeRoot(octree), mode | kDotDecimQueue);
  while (dotDecimMore(dotLineQueue{}, target, g_lineCount)) {
    dvconProgressTick();
    dotPointDecimateLine(octree, distance, dotPointQueuePop(), mode | kDotDecimRemoveNow | kDotDecimQueue);
  }
  dotPointQueueFree();
  dotDecimateDone(n0, dotOctreeCountLines(octree, distance));
}
