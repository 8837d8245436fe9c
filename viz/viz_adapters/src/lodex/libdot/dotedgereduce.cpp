// dotedgereduce.cpp: collapse of short edges, shortest first.
//
// Each candidate point is queued with the squared length of its shortest
// edge; when its turn comes the edge is measured again and collapsed only
// if nothing shorter waits. Which end survives decides how the shape
// keeps its outline: the end with the clearly smaller angle sum (a corner
// or a boundary point), else the one where the face normals spread more (a
// crease), else the one with more vertices (an attribute seam). Moving the
// removed end onto the kept one shifts its elements by at most the edge
// length; on top of the bound they already carry that must stay within
// the collapse distance, or the edge stays.
#include <cmath>

#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

float g_edge2 = 0.0f;

template <typename Fn>
void dotForPointElements(dotPoint* p, uint8_t kind, float distance, Fn&& fn) {
  for (dotCoord* v = p->vertices; v; v = v->next)
    for (dotUse* u = dotUseFind(v->uses, kind); u; u = dotUseFindNext(u, kind)) {
      dotGroup* g = kind == kDotUseTriangle ? static_cast<dotTriangle*>(u->element)->group
                                            : static_cast<dotLine*>(u->element)->group;
      if (dotGroupMatches(g, distance)) fn(u->element, v);
    }
}

float dotSquaredDistance(const dotPoint* a, const dotPoint* b) {
  const float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void dotConsider(dotPoint* a, dotPoint* q, dotPoint** best, float* bestD) {
  if (q->mark != 0) return;
  q->mark = 1;
  const float v = dotSquaredDistance(a, q);
  if (v <= g_edge2 && (!*best || v < *bestD)) {
    *best = q;
    *bestD = v;
  }
}

// The bound the elements of the removed point will carry once moved by a
// collapse of squared length k onto the kept point, and the points they
// touch (the kept one among them) raised to it; false, with nothing
// raised, when the bound would pass the collapse distance.
bool dotCollapseWithinBound(dotPoint* removed, uint8_t kind, float distance, float k) {
  float carried = 0;
  dotForPointElements(removed, kind, distance, [&](void* e, dotCoord*) {
    carried = std::fmax(carried, kind == kDotUseTriangle
                                     ? dotBoundOfCorners(static_cast<dotTriangle*>(e)->c, 3)
                                     : dotBoundOfCorners(static_cast<dotLine*>(e)->c, 2));
  });
  const float bound = std::sqrt(k) + carried;
  if (bound > std::sqrt(g_edge2)) return false;
  dotForPointElements(removed, kind, distance, [&](void* e, dotCoord*) {
    if (kind == kDotUseTriangle)
      for (dotCoord* c : static_cast<dotTriangle*>(e)->c) dotBoundRaise(c->point, bound);
    else
      for (dotCoord* c : static_cast<dotLine*>(e)->c) dotBoundRaise(c->point, bound);
  });
  return true;
}

// The pass common to triangles and lines: rounds of queueing and draining
// until a round removes nothing.
void dotEdgeReducePass(dotOctree* octree, float distance, bool lines) {
  auto count = [&] {
    return lines ? dotOctreeCountLines(octree, distance) : dotOctreeCountTriangles(octree, distance);
  };
  const int n0 = count();
  if (n0 == 0) return;
  dotCurrentOperation = kDotOpEdgeReduction;
  if (dotStatisticsOn())
    dpgPrint(lines ? "dotGroupEdgeReduceLines with %d lines - "
                   : "dotGroupEdgeReduceTriangles with %d triangles - ",
             n0);
  dotOctreeClearStrips(octree, distance, lines ? kDotClearLines : kDotClearTriangles);
  dotVoxelClearPointMarks(dotOctreeRoot(octree));
  int n = n0;
  for (;;) {
    const int before = n;
    dotPointQueueInit();
    if (lines) {
      dotOctreeClearLineMarks(octree, distance);
      dotVoxelQueueShortLines(octree, distance, dotOctreeRoot(octree));
    } else {
      dotOctreeClearTriangleMarks(octree, distance);
      dotVoxelQueueShortEdges(octree, distance, dotOctreeRoot(octree));
    }
    while (dotPoint* p = dotPointQueuePop()) {
      dvconProgressTick();
      if (lines)
        dotPointEdgeReduceLines(octree, distance, p, 1);
      else
        dotPointEdgeReduce(octree, distance, p, 1);
    }
    dotPointQueueFree();
    n = count();
    if (n == 0 || n == before) break;
  }
  if (dotStatisticsOn()) dpgPrint("%4.1f%% Reduction\n", double(n0 - n) * 100 / n0);
  dotCurrentOperation = kDotOpNone;
}

}  // namespace

void dotGroupEdgeReduceSetDistance(float distance) { g_edge2 = distance * distance; }

dotPoint* dotPointNearestNeighbour(float distance, dotPoint* a, float* squared) {
  if (!a->vertices) return nullptr;
  a->mark = 1;
  dotPoint* best = nullptr;
  float bestD = 0;
  dotForPointElements(a, kDotUseTriangle, distance, [&](void* e, dotCoord*) {
    for (dotCoord* c : static_cast<dotTriangle*>(e)->c) dotConsider(a, c->point, &best, &bestD);
  });
  // The marks only fence one search.
  a->mark = 0;
  dotForPointElements(a, kDotUseTriangle, distance, [&](void* e, dotCoord*) {
    for (dotCoord* c : static_cast<dotTriangle*>(e)->c) c->point->mark = 0;
  });
  *squared = bestD;
  return best;
}

int dotPointCountTriangleCoords(float distance, dotPoint* point) {
  int n = 0;
  for (dotCoord* v = point->vertices; v; v = v->next)
    for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle))
      if (dotGroupMatches(static_cast<dotTriangle*>(u->element)->group, distance)) {
        ++n;
        break;
      }
  return n;
}

double dotPointAngleSum(float distance, dotPoint* point) {
  double sum = 0;
  dotForPointElements(point, kDotUseTriangle, distance, [&](void* e, dotCoord*) {
    auto* t = static_cast<dotTriangle*>(e);
    float d[2][3];
    int k = 0;
    for (dotCoord* c : t->c) {
      if (c->point == point || k == 2) continue;
      float v[3] = {c->point->x - point->x, c->point->y - point->y, c->point->z - point->z};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len != 0)
        for (float& x : v) x /= len;
      for (int i = 0; i < 3; ++i) d[k][i] = v[i];
      ++k;
    }
    if (k < 2) return;
    const float c = d[0][0] * d[1][0] + d[0][1] * d[1][1] + d[0][2] * d[1][2];
    if (c <= -1)
      sum += 3.1415927;
    else if (c < 1)
      sum += std::acos(c);
  });
  return sum;
}

double dotPointNormalSpread(float distance, dotPoint* point) {
  float m = 1;
  for (dotCoord* v = point->vertices; v; v = v->next)
    for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) {
      auto* t = static_cast<dotTriangle*>(u->element);
      if (!dotGroupMatches(t->group, distance)) continue;
      // Every later triangle: the rest of this use list, then the lists of
      // the later vertices.
      dotUse* w = dotUseFindNext(u, kDotUseTriangle);
      for (dotCoord* x = v; x; x = x->next, w = x ? dotUseFind(x->uses, kDotUseTriangle) : nullptr)
        for (; w; w = dotUseFindNext(w, kDotUseTriangle)) {
          auto* s = static_cast<dotTriangle*>(w->element);
          if (!dotGroupMatches(s->group, distance)) continue;
          const float c = t->normal[0] * s->normal[0] + t->normal[1] * s->normal[1] +
                          t->normal[2] * s->normal[2];
          if (c <= -1) return 3.1415927;
          if (c < m) m = c;
        }
    }
  return std::acos(m);
}

int dotPointEdgeReduce(dotOctree* octree, float distance, dotPoint* a, int act) {
  float k;
  dotPoint* b = dotPointNearestNeighbour(distance, a, &k);
  if (!b) return -1;
  if (!act || (!dotPointQueueEmpty() && dotPointQueueFirstKey() < k)) {
    dotPointQueueInsert(a, k);
    return 0;
  }
  constexpr double kFiveDegrees = 0.087266;
  dotPoint* keep;
  const double sA = dotPointAngleSum(distance, a), sB = dotPointAngleSum(distance, b);
  if (sB > sA + kFiveDegrees) {
    keep = a;
  } else if (sB < sA - kFiveDegrees) {
    keep = b;
  } else {
    const double nA = dotPointNormalSpread(distance, a), nB = dotPointNormalSpread(distance, b);
    if (nB > nA)
      keep = a;
    else if (nB < nA)
      keep = b;
    else
      keep = dotPointCountTriangleCoords(distance, a) < dotPointCountTriangleCoords(distance, b) ? b : a;
  }
  if (!dotCollapseWithinBound(keep == a ? b : a, kDotUseTriangle, distance, k)) return -1;
  dotCoordJoin(octree, distance, keep, keep == a ? b : a, true, nullptr);
  return 0;
}

void dotVoxelQueueShortEdges(dotOctree* octree, float distance, dotVoxel* voxel) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    dvconProgressTick();
    dotPointEdgeReduce(octree, distance, p, 0);
  });
}

void dotGroupEdgeReduceTriangles(dotOctree* octree, float distance) {
  dotEdgeReducePass(octree, distance, false);
}

dotPoint* dotPointNearestLineNeighbour(float distance, dotPoint* a, float* squared) {
  if (!a->vertices) return nullptr;
  a->mark = 1;
  dotPoint* best = nullptr;
  float bestD = 0;
  dotForPointElements(a, kDotUseLine, distance, [&](void* e, dotCoord* v) {
    dotConsider(a, dotLineGetOtherCoord(static_cast<dotLine*>(e), v)->point, &best, &bestD);
  });
  a->mark = 0;
  dotForPointElements(a, kDotUseLine, distance, [&](void* e, dotCoord* v) {
    dotLineGetOtherCoord(static_cast<dotLine*>(e), v)->point->mark = 0;
  });
  *squared = bestD;
  return best;
}

int dotPointCountLines(float distance, dotPoint* point) {
  int n = 0;
  dotForPointElements(point, kDotUseLine, distance, [&](void*, dotCoord*) { ++n; });
  return n;
}

int dotPointEdgeReduceLines(dotOctree* octree, float distance, dotPoint* a, int act) {
  float k;
  dotPoint* b = dotPointNearestLineNeighbour(distance, a, &k);
  if (!b) return -1;
  if (!act || (!dotPointQueueEmpty() && dotPointQueueFirstKey() < k)) {
    dotPointQueueInsert(a, k);
    return 0;
  }
  // The point where more lines meet keeps its place; on equal counts the
  // point being served.
  const bool keepB = dotPointCountLines(distance, b) > dotPointCountLines(distance, a);
  if (!dotCollapseWithinBound(keepB ? a : b, kDotUseLine, distance, k)) return -1;
  dotCoordJoin(octree, distance, keepB ? b : a, keepB ? a : b, true, nullptr);
  return 0;
}

void dotVoxelQueueShortLines(dotOctree* octree, float distance, dotVoxel* voxel) {
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    dvconProgressTick();
    dotPointEdgeReduceLines(octree, distance, p, 0);
  });
}

void dotGroupEdgeReduceLines(dotOctree* octree, float distance) {
  dotEdgeReducePass(octree, distance, true);
}
