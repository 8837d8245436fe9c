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
// limit. A point's key in the candidate queue is the largest error of its
// loops, measured against the mesh as it is when the point's turn comes;
// its hole is triangulated only when it is removed. Successive removals in
// one region are each measured against the mesh the one before left, so
// their distances from the original may add up: the line pass and the
// edge reduction carry bounds for that (dotbound.h), the triangle pass
// keys and judges by the loop error alone.
//
// The steps of one removal are in dotfan.h. A single removal works on the
// octree; the pass works on a compact copy of its levels (dotdecimmesh.h)
// and stores the result back.
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"
#include "viz/viz_adapters/src/lodex/libdot/dotfan.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace dotfan {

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
// levels matching the distance and the library's candidate queue.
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
