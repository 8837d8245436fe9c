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
// limit.
#include <cmath>
#include <cstdlib>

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

int dotLoopsTriangulate(dotVertexLoop* loops, int32_t mode, dotOctree* octree, int* made) {
  dotTriangle* chain = nullptr;
  int failed = 0;
  for (dotVertexLoop* l = loops; l && !failed; l = l->next) {
    if (l->ringCount < 3) continue;
    const int32_t flags = l->closed ? 0 : (mode & kDotDecimTriangulation);
    if (dotGroupAddPolygon(octree, flags, l->first->group, l->ringCount, l->ring, nullptr,
                           l->normal, &chain) != 0)
      failed = 1;
  }
  int n = 0;
  for (dotTriangle* t = chain; t;) {
    dotTriangle* next = t->chain;
    t->chain = nullptr;
    // A failure leaves the mesh exactly as it was.
    if (failed) dotTriangleFree(t);
    ++n;
    t = next;
  }
  *made = failed ? 0 : n;
  return failed ? -1 : 0;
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
  if (!(mode & kDotDecimRemoveNow) ||
      ((mode & kDotDecimQueue) && !dotPointQueueEmpty() && dotPointQueueFirstKey() < error)) {
    dotLoopsFree(loops);
    if (!(mode & kDotDecimQueue)) return -1;
    dotPointQueueInsert(point, error);
    return 0;
  }
  int made = 0;
  if (dotLoopsTriangulate(loops, mode, octree, &made) != 0) {
    dotLoopsFree(loops);
    return -1;
  }
  g_count += made;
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
  *away = float(dist);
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
