// dotsmall.cpp: repair of slivers (triangles lower than the small size over
// their longest edge) and collapse of needles (a short edge at most the
// small size, the others at least 100 times longer).
//
// Slivers are repaired smallest first through the candidate queue: the
// apex is pushed into the longest edge (splitting the triangles across it)
// or moved onto the edge's line, whichever leaves no new small triangle.
// A point whose smallest triangle grew since it was queued goes back into
// the queue instead of being repaired out of order.
#include <cmath>

#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"

namespace {

// Measures triangle heights and edge lengths against a shared size limit and edits the mesh in two
// passes, dotGroupRemoveSmallTriangles and dotGroupRemoveThinTriangles. The first queues points by
// the squared height of their smallest triangle, pops them, and has dotTriangleFixSmall free,
// split or move what it finds; the touched points are then measured and queued again. The second
// walks the groups and merges the ends of short edges. The limits must be set beforehand: a
// negative size turns the first pass off, zero or less the second. Point and triangle marks carry
// the first pass's state, so both are cleared before it starts.
float g_small = -1.0f;
float g_small2 = 1.0f;
float g_maxPercentage = 10.0f;

constexpr int32_t kSmallMeasured = 1;
// Holds the measured bit and one more: dotClearMeasured turns 3 into 2, still not zero, so
// dotPointSmallestTriangle keeps skipping the triangle. A plain 1 becomes 0 and is measured again.
constexpr int32_t kSmallMadeAgain = 3;

void dotPos(const dotPoint* p, float out[3]) {
  out[0] = p->x;
  out[1] = p->y;
  out[2] = p->z;
}

float dotHeight2(const float* a, const float* b, const float* c) {
  float e[3][3], l[3];
  int order[3];
  return dotTriangleHeightSquared(a, b, c, e, l, order);
}

bool dotZeroNormal(const dotTriangle* t) {
  return t->normal[0] == 0 && t->normal[1] == 0 && t->normal[2] == 0;
}

// Calls fn for every triangle of a selected level at the point.
template <typename Fn>
void dotForPointTriangles(dotPoint* p, float distance, Fn&& fn) {
  for (dotCoord* v = p->vertices; v; v = v->next)
    for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) {
      auto* t = static_cast<dotTriangle*>(u->element);
      if (dotGroupMatches(t->group, distance)) fn(t);
    }
}

void dotClearMeasured(dotPoint* p, float distance) {
  dotForPointTriangles(p, distance, [](dotTriangle* t) { t->mark &= ~kSmallMeasured; });
}

float dotSquaredLength(const float* a, const float* b) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

}  // namespace

void dotGroupSetSmallTriangleLimits(float size, float maxPercentage) {
  g_small = size;
  g_small2 = size * size;
  g_maxPercentage = maxPercentage;
}

void dotGroupGetSmallTriangleLimits(float* size, float* maxPercentage) {
  *size = g_small;
  *maxPercentage = g_maxPercentage;
}

// Edge i runs from corner i to corner i + 1; order gets the longest, middle and shortest edge. The
// shortest shares a corner with the longest, so its squared length less its squared projection on
// the longest is the squared height. For (0,0), (4,0), (1,1) the squared lengths are 16, 10 and 2,
// the dot product is -4, and the result is 2 - 16 / 16 = 1.
float dotTriangleHeightSquared(const float* p0, const float* p1, const float* p2,
                               float e[3][3], float l[3], int order[3]) {
  const float* p[3] = {p0, p1, p2};
  for (int i = 0; i < 3; ++i) {
    const float* a = p[i];
    const float* b = p[(i + 1) % 3];
    for (int k = 0; k < 3; ++k) e[i][k] = b[k] - a[k];
    l[i] = e[i][0] * e[i][0] + e[i][1] * e[i][1] + e[i][2] * e[i][2];
  }
  int L, S;
  if (l[0] >= l[1] && l[0] >= l[2]) {
    L = 0;
    S = l[2] <= l[1] ? 2 : 1;
  } else if (l[1] >= l[2]) {
    L = 1;
    S = l[0] <= l[2] ? 0 : 2;
  } else {
    L = 2;
    S = l[1] <= l[0] ? 1 : 0;
  }
  order[0] = L;
  order[1] = 3 - L - S;
  order[2] = S;
  if (l[L] == 0) return 0;
  const float dot = e[L][0] * e[S][0] + e[L][1] * e[S][1] + e[L][2] * e[S][2];
  return l[S] - dot * dot / l[L];
}

// Measures each triangle at the point with pos in its place; a height equal to the limit already
// refuses the move, as does a zero normal. A triangle about to be replaced must be freed before
// the call, or it is tested too.
int dotPointMoveIsSafe(dotOctree*, float distance, dotPoint* point, const float pos[3],
                       float size2) {
  // The point keeps its place in the tree: the moved position is only
  // substituted in the heights.
  bool safe = true;
  dotForPointTriangles(point, distance, [&](dotTriangle* t) {
    if (!safe) return;
    if (dotZeroNormal(t)) {
      safe = false;
      return;
    }
    float q[3][3];
    for (int i = 0; i < 3; ++i) {
      if (t->c[i]->point == point)
        for (int k = 0; k < 3; ++k) q[i][k] = pos[k];
      else
        dotPos(t->c[i]->point, q[i]);
    }
    if (dotHeight2(q[0], q[1], q[2]) <= size2) safe = false;
  });
  return safe ? 1 : 0;
}

// Splitting edge a-b at pos makes two triangles of each one on it, and both halves must be higher
// than the limit. The triangles of a are enough to visit, since one on the edge also uses a.
int dotEdgeInsertIsSafe(dotOctree*, float distance, dotPoint* a, dotPoint* b, const float pos[3],
                        float size2) {
  bool safe = true;
  float pa[3], pb[3];
  dotPos(a, pa);
  dotPos(b, pb);
  dotForPointTriangles(a, distance, [&](dotTriangle* t) {
    if (!safe) return;
    int bAt = -1, aAt = -1;
    for (int i = 0; i < 3; ++i) {
      if (t->c[i]->point == b) bAt = i;
      if (t->c[i]->point == a) aAt = i;
    }
    if (bAt < 0) return;
    if (dotZeroNormal(t)) {
      safe = false;
      return;
    }
    float pt[3];
    dotPos(t->c[3 - aAt - bAt]->point, pt);
    if (dotHeight2(pa, pt, pos) <= size2 || dotHeight2(pb, pos, pt) <= size2) safe = false;
  });
  return safe ? 1 : 0;
}

// Returns the number of small triangles at the point not measured so far, with the lowest squared
// height and its triangle. A marked point returns 0 before key and tri are written, so read them
// only after a positive count.
int dotPointSmallestTriangle(float distance, dotPoint* point, float* key, dotTriangle** tri) {
  if (point->mark) return 0;
  int small = 0;
  float best = 0;
  dotTriangle* bestTri = nullptr;
  dotForPointTriangles(point, distance, [&](dotTriangle* t) {
    if (t->mark != 0) return;
    // The first point to measure a triangle claims it, so it is not counted or queued again for
    // its other corners.
    t->mark = kSmallMeasured;
    float q[3][3];
    for (int i = 0; i < 3; ++i) dotPos(t->c[i]->point, q[i]);
    const float h2 = dotHeight2(q[0], q[1], q[2]);
    if (h2 >= g_small2) return;
    if (!bestTri || h2 < best) {
      best = h2;
      bestTri = t;
    }
    ++small;
  });
  *key = best;
  *tri = bestTri;
  return small;
}

int dotVoxelQueueSmallTriangles(float distance, dotVoxel* voxel) {
  int found = 0;
  dotOctreeForEachPoint(voxel, [&](dotPoint* p) {
    if (p->mark != 0) return;
    float key;
    dotTriangle* t;
    const int n = dotPointSmallestTriangle(distance, p, &key, &t);
    if (n > 0) {
      found += n;
      dotPointQueueInsert(p, key);
    }
  });
  return found;
}

void dotPointsRequeueSmallTriangles(float distance, dotPoint* a, dotPoint* b, dotPoint* c) {
  dotPoint* points[3] = {a, b, c};
  // Marks are cleared at all the points before the first is measured: in a single loop, clearing
  // at b would undo the claim a has just made on a shared triangle. A point passed twice adds
  // nothing the second time.
  for (dotPoint* p : points)
    if (p) dotClearMeasured(p, distance);
  for (dotPoint* p : points) {
    if (!p) continue;
    float key;
    dotTriangle* t;
    if (dotPointSmallestTriangle(distance, p, &key, &t) > 0) dotPointQueueInsert(p, key);
  }
}

// Returns 1 when the triangle is gone, 0 when it is not small, -1 when it cannot be repaired.
// Except for the 0 case and an isolated triangle with a normal, tri is freed, even on -1.
int dotTriangleFixSmall(dotOctree* octree, float distance, dotTriangle* tri, int requeue) {
  float p[3][3];
  for (int i = 0; i < 3; ++i) dotPos(tri->c[i]->point, p[i]);
  float e[3][3], l[3];
  int order[3];
  const float h2 = dotTriangleHeightSquared(p[0], p[1], p[2], e, l, order);
  if (h2 >= g_small2) return 0;
  const bool degenerate = dotZeroNormal(tri);
  const int L = order[0];
  dotPoint* E = tri->c[L]->point;
  dotPoint* K = tri->c[(L + 1) % 3]->point;
  dotPoint* O = tri->c[(L + 2) % 3]->point;
  auto requeuePoints = [&](dotPoint* a, dotPoint* b, dotPoint* c) {
    if (requeue) dotPointsRequeueSmallTriangles(distance, a, b, c);
  };
  if (!tri->neighbours) {
    if (!degenerate) return -1;
    dotTriangleFree(tri);
    requeuePoints(E, O, K);
    return 1;
  }
  int acrossL = 0;
  for (dotNeighbour* n = tri->neighbours; n; n = n->next)
    if (n->edge == L) ++acrossL;
  dotGroup* group = tri->group;
  dotCoord* corners[3] = {tri->c[0], tri->c[1], tri->c[2]};
  // Freed before the checks, which walk the triangles at E and O: with the new point at O or on
  // the line E-K, this one would measure zero and refuse every repair.
  dotTriangleFree(tri);
  // The foot of the apex on the longest edge.
  const float* pE = p[L];
  const float* pO = p[(L + 2) % 3];
  // The squared distance from E to the foot; rounding can make it negative, hence the clamp. With
  // E (0,0), K (4,0) and O (1,1), d is 2 - 1 = 1, t is sqrt(1 / 16) = 0.25 and F is (1,0).
  const float d = dotSquaredLength(pO, pE) - h2;
  const float t = d <= 0 ? 0.0f : std::sqrt(d / l[L]);
  const float F[3] = {pE[0] + t * e[L][0], pE[1] + t * e[L][1], pE[2] + t * e[L][2]};
  if (acrossL > 0) {
    // Tried first because O stays where it is, so the other triangles at O keep their shape.
    if (dotEdgeInsertIsSafe(octree, distance, E, K, pO, g_small2)) {
      dotCoordInsert(octree, distance, E, K, O, nullptr);
      requeuePoints(E, O, K);
      return 1;
    }
    if (dotPointMoveIsSafe(octree, distance, O, F, g_small2) &&
        dotEdgeInsertIsSafe(octree, distance, E, K, F, g_small2)) {
      dotPoint* P = dotPointMoveTo(octree, distance, O, F, true, nullptr);
      if (P != E && P != K) dotCoordInsert(octree, distance, E, K, P, nullptr);
      requeuePoints(E, P, K);
      return 1;
    }
  } else if (dotPointMoveIsSafe(octree, distance, O, F, g_small2)) {
    dotPoint* P = dotPointMoveTo(octree, distance, O, F, true, nullptr);
    requeuePoints(E, P, K);
    return 1;
  }
  if (degenerate) {
    requeuePoints(E, O, K);
    return 1;
  }
  // Not repairable without making other triangles small: made again and
  // never measured again in this pass.
  if (dotTriangle* again = dotGroupCreateTriangle(octree, group, corners[0], corners[1], corners[2]))
    again->mark = kSmallMadeAgain;
  // Must follow the mark, or the triangle made again would be measured and queued here once more.
  requeuePoints(E, O, K);
  return -1;
}

// The queued key may be out of date, so the point is measured afresh. Queued with 1, now measuring
// 4 while the next key is 2, it goes back with 4; on an equal key it is repaired at once.
int dotPointFixSmallTriangle(dotPoint* point, dotOctree* octree, float distance) {
  dotClearMeasured(point, distance);
  float key;
  dotTriangle* tri;
  if (dotPointSmallestTriangle(distance, point, &key, &tri) == 0) return 0;
  if (!dotPointQueueEmpty() && dotPointQueueFirstKey() < key) {
    dotPointQueueInsert(point, key);
    return 0;
  }
  point->mark = 1;
  return dotTriangleFixSmall(octree, distance, tri, 1);
}

int dotGroupRemoveSmallTriangles(dotOctree* octree, float distance) {
  if (g_small < 0) return 0;
  dotCurrentOperation = kDotOpSmallTriangles;
  const int n = dotOctreeCountTriangles(octree, distance);
  if (dotStatisticsOn()) dpgPrint("dotGroupRemoveSmallTriangles with %d triangles - ", n);
  dotOctreeClearStrips(octree, distance, kDotClearTriangles);
  dotPointQueueInit();
  dotVoxelClearPointMarks(dotOctreeRoot(octree));
  dotOctreeClearTriangleMarks(octree, distance);
  const int found = dotVoxelQueueSmallTriangles(distance, dotOctreeRoot(octree));
  if (dotStatisticsOn()) dpgPrint("Found %d - ", found);
  // Cut down to a whole number: at 10 percent, 250 triangles allow 25 repairs and 9 triangles
  // allow none.
  const int limit = static_cast<int>(n * g_maxPercentage / 100);
  int fixed = 0;
  uint32_t taken = 0;
  while (!dotPointQueueEmpty() && fixed < limit) {
    if (taken++ % 100 == 0) dvconProgressTick();
    if (dotPointFixSmallTriangle(dotPointQueuePop(), octree, distance) > 0) ++fixed;
  }
  if (dotStatisticsOn()) dpgPrint("%d fixed\n", fixed);
  if (!dotPointQueueEmpty())
    dpgWarning(2, "More than %g%% of triangles are small, removal aborted\n",
               double(g_maxPercentage));
  dotPointQueueFree();
  dotCurrentOperation = kDotOpNone;
  return fixed;
}

// ---- needles ------------------------------------------------------------------

namespace {

void dotEdgeLengths(const dotTriangle* t, float l[3]) {
  for (int i = 0; i < 3; ++i) {
    float a[3], b[3];
    dotPos(t->c[i]->point, a);
    dotPos(t->c[(i + 1) % 3]->point, b);
    l[i] = dotSquaredLength(a, b);
  }
}

int dotShortestEdge(const float l[3]) {
  if (l[1] >= l[0] && l[0] <= l[2]) return 0;
  return l[1] <= l[2] ? 1 : 2;
}

// Lengths are squared, so 100 times longer becomes 10000. A short edge of length zero passes
// whatever the others are.
bool dotIsNeedle(const float l[3], int s) {
  return l[s] <= g_small2 && l[(s + 1) % 3] >= 10000 * l[s] && l[(s + 2) % 3] >= 10000 * l[s];
}

dotTriangle* dotNeighbourAcross(const dotTriangle* t, int edge) {
  for (dotNeighbour* n = t->neighbours; n; n = n->next)
    if (n->edge == edge) return n->tri;
  return nullptr;
}

}  // namespace

int dotTriangleIsThin(dotTriangle* tri) {
  float l[3];
  dotEdgeLengths(tri, l);
  return dotIsNeedle(l, dotShortestEdge(l)) ? 1 : 0;
}

int dotOctreeCollapseThinTriangles(dotOctree* octree, float distance, int flags) {
  int collapses = 0;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* lod = pf->levels; lod; lod = lod->next) {
      if (!dotLodMatches(lod, distance)) continue;
      const float D = lod->nearDist;
      for (dotGroup* g = lod->groups; g; g = g->next) {
        dotTriangle* cursor = g->triangles;
        while (dotTriangle* t = cursor) {
          // Taken before t can be freed; the calls below get its address so that they can move it
          // on.
          cursor = t->next;
          float l[3];
          dotEdgeLengths(t, l);
          const int s = dotShortestEdge(l);
          if (!dotIsNeedle(l, s)) continue;
          const int o = (s + 1) % 3, m = (s + 2) % 3;
          dotTriangle* nO = dotNeighbourAcross(t, o);
          dotTriangle* nM = dotNeighbourAcross(t, m);
          // One long edge needs a neighbour, and if the other is open that neighbour must not be a
          // needle itself. Past this line a missing nM means that nO exists, so the next test
          // never gets a null triangle.
          if (!nO && (!nM || dotTriangleIsThin(nM))) continue;
          if (!nM && dotTriangleIsThin(nO)) continue;
          dotPoint* pt = t->c[s]->point;
          dotPoint* po = t->c[o]->point;
          int32_t keep = 0;
          if (flags & 0x10) {
            // Read before either point can go. A 1 on pt wins, otherwise a po mark of 1 or more:
            // pt 2 with po 1 gives 1, pt 2 with po 0 keeps 2.
            keep = pt->mark;
            if (keep != 1 && po->mark >= 1) keep = po->mark;
          }
          dotPoint* survivor;
          if (nO && nM) {
            const float mid[3] = {(pt->x + po->x) * 0.5f, (pt->y + po->y) * 0.5f,
                                  (pt->z + po->z) * 0.5f};
            survivor = dotPointMoveTo(octree, D, pt, mid, false, &cursor);
            if (survivor != po) dotCoordJoin(octree, D, survivor, po, false, &cursor);
          } else if (nO) {
            // The point on the open edge across m stays where it is.
            survivor = pt;
            dotCoordJoin(octree, D, pt, po, false, &cursor);
          } else {
            // The mirror case: the open edge is o, which starts at po, so po stays.
            survivor = po;
            dotCoordJoin(octree, D, po, pt, false, &cursor);
          }
          if (flags & 0x10) survivor->mark = keep;
          ++collapses;
        }
      }
    }
  return collapses;
}

int dotGroupRemoveThinTriangles(dotOctree* octree, float distance) {
  if (g_small <= 0) return 0;
  dotCurrentOperation = kDotOpSmallTriangles;
  if (dotStatisticsOn())
    dpgPrint("dotGroupRemoveThinTriangles with %d triangles - ",
             dotOctreeCountTriangles(octree, distance));
  dotOctreeClearStrips(octree, distance, kDotClearTriangles);
  const int removed = dotOctreeCollapseThinTriangles(octree, distance, 0);
  if (dotStatisticsOn()) dpgPrint("removed %d triangles\n", removed);
  dotCurrentOperation = kDotOpNone;
  return removed;
}
