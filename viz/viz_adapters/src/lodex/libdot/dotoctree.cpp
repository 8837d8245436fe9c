// dotoctree.cpp: the voxel tree, points and shared vertices of the octree
// mesh model, and the containment records (polyforms, levels, groups).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <xmmintrin.h>

#include "base/qorassert.h"

#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

int dotCurrentOperation = kDotOpNone;
dappAppearance* dotWireframeAppearance = nullptr;
uint32_t dotLeavesWalked = 0;

namespace {

constexpr int kDotLeafCapacity = 10;
constexpr float kDotAttrTolerance = 0.0001f;

// Child index: strict comparisons, so a value equal to the split goes low.
inline int dotChildIndex(const dotVoxel* v, const float p[3]) {
  return (p[0] > v->split[0] ? 1 : 0) | (p[1] > v->split[1] ? 2 : 0) |
         (p[2] > v->split[2] ? 4 : 0);
}

inline bool dotBitwiseEqual(const dotPoint* p, const float pos[3]) {
  return std::memcmp(&p->x, &pos[0], sizeof(float)) == 0 &&
         std::memcmp(&p->y, &pos[1], sizeof(float)) == 0 &&
         std::memcmp(&p->z, &pos[2], sizeof(float)) == 0;
}

inline bool dotClose(float a, float b) { return std::fabs(a - b) <= kDotAttrTolerance; }

bool dotCoordMatches(const dotCoord* v, uint8_t bits, const float* normal, const float* colour,
                     const float* uv) {
  if (v->attributes != bits) return false;
  if ((bits & kDotAttrNormal) &&
      !(dotClose(v->attr[0], normal[0]) && dotClose(v->attr[1], normal[1]) &&
        dotClose(v->attr[2], normal[2])))
    return false;
  if ((bits & kDotAttrColour) &&
      !(dotClose(v->attr[0], colour[0]) && dotClose(v->attr[1], colour[1]) &&
        dotClose(v->attr[2], colour[2]) && dotClose(v->attr[3], colour[3])))
    return false;
  if ((bits & kDotAttrTexture) && !(dotClose(v->uv[0], uv[0]) && dotClose(v->uv[1], uv[1])))
    return false;
  return true;
}

dotVoxel* dotVoxelAllocLeaf() {
  return dpgQNew<dotVoxel>(true);
}

}  // namespace

// ---- octree and polyforms -------------------------------------------------

dotOctree* dotOctreeCreate() {
  auto* o = dpgQNew<dotOctree>(true);
  o->root = dotVoxelAllocLeaf();
  for (int i = 0; i < 3; ++i) {
    o->boxMin[i] = kDotFltMax;
    o->boxMax[i] = -kDotFltMax;
  }
  return o;
}

void dotOctreeFree(dotOctree* octree) {
  if (!octree) return;
  while (octree->polyforms) dotPolyformFree(octree->polyforms);
  // The index goes first: with it empty, freeing the vertices has no
  // first vertex to keep up to date in it.
  dotPointIndexFree(&octree->index);
  dotVoxelFree(octree, octree->root);
  // Points not yet in the tree go after it (nothing uses them any more).
  for (int32_t i = 0; i < octree->pendingCount; ++i) dotPointFree(octree, octree->pending[i].point);
  std::free(octree->pending);
  dpgQDelete(octree);
}

dotOctree* dotOctreeAddPolyform(dotOctree* octree, dotPolyform* polyform) {
  dotPolyformUnlink(polyform);
  polyform->prev = nullptr;
  polyform->next = octree->polyforms;
  if (octree->polyforms) octree->polyforms->prev = polyform;
  octree->polyforms = polyform;
  polyform->octree = octree;
  return octree;
}

dotPolyform* dotPolyformCreate() {
  return dpgQNew<dotPolyform>(true);
}

void dotPolyformUnlink(dotPolyform* pf) {
  if (!pf->octree) return;
  if (pf->prev) {
    pf->prev->next = pf->next;
  } else {
    pf->octree->polyforms = pf->next;
  }
  if (pf->next) pf->next->prev = pf->prev;
  pf->prev = pf->next = nullptr;
  pf->octree = nullptr;
}

void dotPolyformFree(dotPolyform* pf) {
  dotPolyformUnlink(pf);
  while (pf->levels) dotLodFree(pf->levels);
  dpgQDelete(pf);
}

void dotPolyformAddLod(dotPolyform* pf, dotLod* level) {
  dotLodUnlink(level);
  dotListAppend(pf->levels, level);
  level->polyform = pf;
}

static bool dotSameRef(const dotLod* level, const float* ref) {
  if (!ref) return !level->hasRef;
  return level->hasRef && std::memcmp(level->ref, ref, sizeof level->ref) == 0;
}

dotLod* dotPolyformGetCreateLod(dotPolyform* pf, float nearDist, float farDist,
                                const float* ref) {
  for (dotLod* l = pf->levels; l; l = l->next) {
    if (l->nearDist == nearDist && l->farDist == farDist && dotSameRef(l, ref)) return l;
  }
  dotLod* l = dotLodAlloc();
  l->nearDist = nearDist;
  l->farDist = farDist;
  if (ref) {
    std::memcpy(l->ref, ref, sizeof l->ref);
    l->hasRef = 1;
  }
  dotPolyformAddLod(pf, l);
  return l;
}

// ---- levels and groups ----------------------------------------------------

dotLod* dotLodAlloc() {
  auto* l = dpgQNew<dotLod>(true);
  l->farDist = -1.0f;
  return l;
}

void dotLodUnlink(dotLod* level) {
  dotPolyform* pf = level->polyform;
  if (!pf) return;
  dotListUnlink(pf->levels, level);
  level->next = nullptr;
  level->polyform = nullptr;
}

void dotLodFree(dotLod* level) {
  dotLodUnlink(level);
  while (level->groups) dotGroupFree(level->groups);
  dpgQDelete(level);
}

void dotLodAddGroup(dotLod* level, dotGroup* group) {
  dotGroupUnlink(group);
  group->next = level->groups;
  level->groups = group;
  group->level = level;
}

dotGroup* dotLodGetCreateGroup(dotLod* level, dappAppearance* appearance, uint8_t vertexKind) {
  for (dotGroup* g = level->groups; g; g = g->next) {
    if (g->appearance == appearance && g->vertexKind == vertexKind) return g;
  }
  dotGroup* g = dotGroupAlloc();
  g->appearance = appearance;
  g->vertexKind = vertexKind;
  dotLodAddGroup(level, g);
  return g;
}

dotGroup* dotGroupAlloc() {
  return dpgQNew<dotGroup>(true);
}

void dotGroupUnlink(dotGroup* group) {
  dotLod* level = group->level;
  if (!level) return;
  dotListUnlink(level->groups, group);
  group->next = nullptr;
  group->level = nullptr;
}

void dotGroupEmpty(dotGroup* group) {
  while (group->triangles) dotTriangleFree(group->triangles);
  while (group->lines) dotLineFree(group->lines);
  while (group->marks) dotMarkFree(group->marks);
  while (group->texts) dotTextFree(group->texts);
  dotGroupClearStrips(group, kDotClearTriangles | kDotClearLines);
}

void dotGroupFree(dotGroup* group) {
  dotGroupEmpty(group);
  dotGroupUnlink(group);
  dpgQDelete(group);
}

// ---- vertices and points --------------------------------------------------

dotCoord* dotCoordAlloc() { return dpgQNew<dotCoord>(true); }
dotPoint* dotPointAlloc() { return dpgQNew<dotPoint>(true); }

dotVoxel* dotVoxelFind(dotVoxel* root, const float pos[3]) {
  dotVoxel* v = root;
  while (v->count < 0) v = v->child[dotChildIndex(v, pos)];
  return v;
}

dotPoint* dotVoxelFindPoint(dotVoxel* leaf, const float pos[3]) {
  for (dotPoint* p = leaf->points; p; p = p->next) {
    if (dotBitwiseEqual(p, pos)) return p;
  }
  return nullptr;
}

dotPoint* dotOctreeFindPoint(dotOctree* octree, const float pos[3]) {
  return dotPointIndexFind(&octree->index, pos);
}

namespace {

void dotOctreeWiden(dotOctree* octree, const float pos[3]) {
  for (int i = 0; i < 3; ++i) {
    if (pos[i] < octree->boxMin[i]) octree->boxMin[i] = pos[i];
    if (pos[i] > octree->boxMax[i]) octree->boxMax[i] = pos[i];
  }
}

// Counts the new point in the octree: its box, its count and its index.
void dotOctreeAccount(dotOctree* octree, dotPoint* point) {
  const float pos[3] = {point->x, point->y, point->z};
  dotOctreeWiden(octree, pos);
  ++octree->pointCount;
  dotPointIndexInsert(&octree->index, point);
}

void dotLeafInsert(dotVoxel* leaf, dotPoint* point);

// The child index of a waiting point, as dotChildIndex: the split's three
// coordinates and a fourth no value exceeds, so that comparing four lanes
// at once gives the index in the low three bits of the mask.
struct dotSplit4 {
  __m128 s;
};

inline dotSplit4 dotSplitOf(const dotVoxel* v) {
  return {_mm_setr_ps(v->split[0], v->split[1], v->split[2], std::numeric_limits<float>::infinity())};
}

inline int dotPendingChild(dotSplit4 split, const dotPendingPoint& p) {
  static_assert(offsetof(dotPendingPoint, zero) == 3 * sizeof(float));
  QOR_ASSERT(p.zero == 0.0f);  // else the mask has a fourth bit
  return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(&p.x), split.s));
}

// Sorts the points by child, keeping their order within a child, into
// `to`, and gives where each child's share starts (and, at 8, where the
// last ends). The counts and write positions of a run of points are kept
// eight bits a child in one word: consecutive points of one child then
// wait on no store of the one before, which a table of counters makes
// them do; the word is folded into the table every 255 points.
void dotSortByChild(dotSplit4 split, const dotPendingPoint* from, size_t n, dotPendingPoint* to,
                    size_t start[9]) {
  constexpr size_t kRun = 255;
  size_t count[8] = {0};
  for (size_t b = 0; b < n; b += kRun) {
    const size_t e = std::min(n, b + kRun);
    uint64_t packed = 0;
    for (size_t k = b; k < e; ++k) packed += uint64_t(1) << (8 * dotPendingChild(split, from[k]));
    for (int c = 0; c < 8; ++c) count[c] += (packed >> (8 * c)) & 0xff;
  }
  start[0] = 0;
  for (int c = 0; c < 8; ++c) start[c + 1] = start[c] + count[c];
  size_t at[8];
  std::memcpy(at, start, sizeof at);
  for (size_t b = 0; b < n; b += kRun) {
    const size_t e = std::min(n, b + kRun);
    uint64_t packed = 0;
    for (size_t k = b; k < e; ++k) {
      const int c = dotPendingChild(split, from[k]);
      to[at[c] + ((packed >> (8 * c)) & 0xff)] = from[k];
      packed += uint64_t(1) << (8 * c);
    }
    for (int c = 0; c < 8; ++c) at[c] += (packed >> (8 * c)) & 0xff;
  }
}

// Whether most of a batch goes to one child, judged from a few points
// spread over it (enough to tell rows cut by a split from points in no
// order, whose children vary from one to the next).
bool dotMostGoTo(dotSplit4 split, const dotPendingPoint* points, size_t n, int child) {
  if (n < 64) return false;
  for (size_t k = 1; k < 8; ++k)
    if (dotPendingChild(split, points[k * n / 8]) != child) return false;
  return true;
}

// Inserts the points, in order, below the voxel. Points that go to
// different children never meet again, so sorting them by child (keeping
// their order) and inserting each child's share on its own builds exactly
// the tree that inserting them one after the other builds; walking the
// tree once per batch instead of once per point is what makes it cheap.
// `spare` has room for as many points, and the two arrays change roles one
// level down. Ordered input sends most of a batch down one child at each
// level, with a few points to the others before it: the run of points at
// the end of the batch that go to one child stays in place, and only the
// points before it are sorted.
void dotVoxelInsertBatch(dotVoxel* voxel, dotPendingPoint* points, size_t n, dotPendingPoint* spare) {
  for (;;) {
    size_t i = 0;
    // A leaf links each point it takes: the points lie wherever the pool
    // had room, so the next ones are fetched ahead.
    for (; i < n && voxel->count >= 0; ++i) {
      if (i + 8 < n) __builtin_prefetch(points[i + 8].point, 1);
      dotLeafInsert(voxel, points[i].point);
    }
    if (i == n) return;
    points += i;
    spare += i;
    n -= i;
    const dotSplit4 split = dotSplitOf(voxel);
    const int last = dotPendingChild(split, points[n - 1]);
    size_t m = n - 1;
    while (m > 0 && dotPendingChild(split, points[m - 1]) == last) --m;
    if (m > n / 2 && !dotMostGoTo(split, points, n, last)) {
      // A short run (points out of order): every point is sorted by child.
      size_t start[9];
      dotSortByChild(split, points, n, spare, start);
      for (int c = 0; c < 8; ++c)
        if (start[c + 1] > start[c])
          dotVoxelInsertBatch(voxel->child[c], spare + start[c], start[c + 1] - start[c], points + start[c]);
      return;
    }
    if (m > n / 2) {
      // A short run, but most points go to the last one's child all the
      // same: rows cut by a split across them, a few points of each row
      // on one side. One pass closes that child's points up, in order, at
      // the front, and moves the few others out; they are sorted by child
      // into the back, and that child goes on with the front.
      size_t keep = 0, away = 0;
      for (size_t k = 0; k < n; ++k) {
        if (dotPendingChild(split, points[k]) == last) {
          points[keep++] = points[k];
        } else {
          spare[away++] = points[k];
        }
      }
      QOR_ASSERT(keep + away == n);
      size_t start[9];
      dotSortByChild(split, spare, away, points + keep, start);
      for (int c = 0; c < 8; ++c)
        if (start[c + 1] > start[c])
          dotVoxelInsertBatch(voxel->child[c], points + keep + start[c], start[c + 1] - start[c],
                              spare + keep + start[c]);
      n = keep;
      voxel = voxel->child[last];
      continue;
    }
    if (m > 0) {
      // Before the run, the last child's points close up to it, in order,
      // and the others (few, in ordered input) go to the end of the spare
      // array; from there they are sorted by child, in order, into the
      // front of this one, whose points have all moved.
      size_t keep = m, away = m;
      for (size_t k = m; k-- > 0;) {
        if (dotPendingChild(split, points[k]) == last) {
          points[--keep] = points[k];
        } else {
          spare[--away] = points[k];
        }
      }
      const size_t others = keep;
      QOR_ASSERT(m - away == others);
      size_t start[9];
      dotSortByChild(split, spare + away, others, points, start);
      for (int c = 0; c < 8; ++c)
        if (start[c + 1] > start[c])
          dotVoxelInsertBatch(voxel->child[c], points + start[c], start[c + 1] - start[c], spare + start[c]);
      points += others;
      spare += others;
      n -= others;
    }
    voxel = voxel->child[last];
  }
}

}  // namespace

dotVoxel* dotOctreeRoot(dotOctree* octree) {
  if (octree->pendingCount > 0) {
    // The waiting points are sorted in place (they are not needed after).
    const size_t n = size_t(octree->pendingCount);
    auto* spare = static_cast<dotPendingPoint*>(dpgMalloc(n * sizeof(dotPendingPoint)));
    octree->pendingCount = 0;
    dotVoxelInsertBatch(octree->root, octree->pending, n, spare);
    std::free(spare);
  }
  return octree->root;
}

namespace {

// A new point at the position, where the search ended; its slot.
__attribute__((noinline)) dotPointSlot* dotOctreeNewPoint(dotOctree* octree, const float pos[3],
                                                          const dotPointProbe& probe) {
  dotPoint* p = dotPointAlloc();
  p->x = pos[0];
  p->y = pos[1];
  p->z = pos[2];
  // Found at once through the index; the tree takes it with the next
  // batch (dotOctreeRoot).
  dotOctreeWiden(octree, pos);
  ++octree->pointCount;
  dotPointSlot* slot = dotPointIndexInsertAt(&octree->index, p, pos, probe);
  if (octree->pendingCount == octree->pendingCapacity) {
    octree->pendingCapacity = octree->pendingCapacity ? 2 * octree->pendingCapacity : 1024;
    octree->pending = static_cast<dotPendingPoint*>(
        dpgRealloc(octree->pending, size_t(octree->pendingCapacity) * sizeof(dotPendingPoint)));
  }
  octree->pending[octree->pendingCount++] = {pos[0], pos[1], pos[2], 0.0f, p};
  return slot;
}

// dotOctreeGetCreatePoint. Every corner of every mesh comes through here
// and most find their point: that path is kept short and inline, the rest
// is dotOctreeNewPoint.
__attribute__((always_inline)) inline dotPointSlot* dotOctreeFindCreateSlot(dotOctree* octree,
                                                                            const float pos[3]) {
  uint32_t bits[3];
  std::memcpy(bits, pos, sizeof bits);
  constexpr uint32_t kExponent = 0x7f800000u;  // all set: infinite or not a number
  if ((bits[0] & kExponent) == kExponent || (bits[1] & kExponent) == kExponent ||
      (bits[2] & kExponent) == kExponent)
    dpgFatal("Bad vertex point found!\n");
  dotPointProbe probe;
  dotPointSlot* slot = dotPointIndexLookupHashed(&octree->index, pos, dotPointIndexHash(pos), &probe);
  return slot ? slot : dotOctreeNewPoint(octree, pos, probe);
}

// A new vertex at the point, first in its list (kept out of line, as the
// new point is, so that the path of a vertex found stays short).
__attribute__((noinline)) dotCoord* dotOctreeNewCoord(dotOctree* octree, dotPointSlot* slot, uint8_t bits,
                                                      const float* normal, const float* colour,
                                                      const float* uv) {
  dotPoint* p = dotPointSlotPoint(slot);
  dotCoord* v = dotCoordAlloc();
  v->attributes = bits;
  if (bits & kDotAttrNormal) std::memcpy(v->attr, normal, 3 * sizeof(float));
  if (bits & kDotAttrColour) std::memcpy(v->attr, colour, 4 * sizeof(float));
  if (bits & kDotAttrTexture) std::memcpy(v->uv, uv, 2 * sizeof(float));
  v->point = p;
  v->next = p->vertices;
  p->vertices = v;
  slot->ref = dotPointSlotRefVertex(v);
  ++octree->vertexCount;
  return v;
}

}  // namespace

dotPoint* dotOctreeGetCreatePoint(dotOctree* octree, const float pos[3]) {
  return dotPointSlotPoint(dotOctreeFindCreateSlot(octree, pos));
}

void dotVoxelAddPoint(dotOctree* octree, dotVoxel* leaf, dotPoint* point) {
  dotOctreeAccount(octree, point);
  dotLeafInsert(leaf, point);
}

namespace {

void dotLeafInsert(dotVoxel* leaf, dotPoint* point) {
  const float pos[3] = {point->x, point->y, point->z};
  point->next = leaf->points;
  leaf->points = point;
  if (leaf->count < kDotLeafCapacity) {
    ++leaf->count;
    return;
  }
  // Split at the centroid, computed from the new point so that the sum of
  // small differences keeps its precision.
  float sum[3] = {0, 0, 0};
  for (dotPoint* p = point->next; p; p = p->next) {
    sum[0] += p->x - pos[0];
    sum[1] += p->y - pos[1];
    sum[2] += p->z - pos[2];
  }
  const float n = static_cast<float>(leaf->count + 1);
  dotVoxel probe{};
  for (int i = 0; i < 3; ++i) probe.split[i] = pos[i] + sum[i] / n;
  // Points so close that the rounded centroid would send them all to one
  // child stay in the leaf: splitting again and again would only build a
  // chain of voxels as deep as the float precision.
  const int first = dotChildIndex(&probe, pos);
  bool spread = false;
  for (dotPoint* p = point->next; p && !spread; p = p->next) {
    const float q[3] = {p->x, p->y, p->z};
    spread = dotChildIndex(&probe, q) != first;
  }
  if (!spread) {
    ++leaf->count;
    return;
  }
  dotPoint* list = leaf->points;
  leaf->points = nullptr;
  leaf->count = -1;
  std::memcpy(leaf->split, probe.split, sizeof leaf->split);
  for (auto& c : leaf->child) c = dotVoxelAllocLeaf();
  while (list) {
    dotPoint* p = list;
    list = p->next;
    const float q[3] = {p->x, p->y, p->z};
    dotVoxel* child = leaf->child[dotChildIndex(leaf, q)];
    p->next = child->points;
    child->points = p;
    ++child->count;
  }
}

}  // namespace

void dotOctreeRemovePoint(dotOctree* octree, dotPoint* point) {
  const float pos[3] = {point->x, point->y, point->z};
  dotVoxel* leaf = dotVoxelFind(dotOctreeRoot(octree), pos);
  if (dotListUnlink(leaf->points, point)) {
    --leaf->count;
    --octree->pointCount;
    dotPointIndexRemove(&octree->index, point);
  }
  while (point->vertices) dotCoordFree(octree, point->vertices);
  dpgQDelete(point);
}

dotCoord* dotOctreeGetCreateCoord(dotOctree* octree, uint8_t bits, const float pos[3],
                                  const float* normal, const float* colour, const float* uv) {
  // The slot holds the first vertex: a vertex found is reached without
  // reading its point.
  dotPointSlot* slot = dotOctreeFindCreateSlot(octree, pos);
  for (dotCoord* v = dotPointSlotFirst(slot); v; v = v->next) {
    if (dotCoordMatches(v, bits, normal, colour, uv)) return v;
  }
  return dotOctreeNewCoord(octree, slot, bits, normal, colour, uv);
}

void dotCoordFree(dotOctree* octree, dotCoord* vertex) {
  // Freeing an element removes its uses, so the list shrinks as we go.
  for (dotUse* u = vertex->uses; u;) {
    if (u->kind == kDotUseTriangle) {
      dotTriangleFree(static_cast<dotTriangle*>(u->element));
      u = vertex->uses;
    } else if (u->kind == kDotUseLine) {
      dotLineFree(static_cast<dotLine*>(u->element));
      u = vertex->uses;
    } else if (u->kind == kDotUseMark) {
      dotMarkFree(static_cast<dotMark*>(u->element));
      u = vertex->uses;
    } else {
      u = u->next;
    }
  }
  while (vertex->uses) {
    dotUse* u = vertex->uses;
    vertex->uses = u->next;
    dpgQDelete(u);
  }
  dotPoint* p = vertex->point;
  if (p->vertices == vertex && octree->index.count) {
    // The index keeps the first vertex (a point already out of it, or
    // freed with the octree, has none there to keep).
    if (dotPointSlot* slot = dotPointIndexSlotOf(&octree->index, p)) {
      slot->ref = vertex->next ? dotPointSlotRefVertex(vertex->next) : dotPointSlotRefPoint(p);
    }
  }
  dotListUnlink(p->vertices, vertex);
  --octree->vertexCount;
  dpgQDelete(vertex);
}

void dotPointFree(dotOctree* octree, dotPoint* point) {
  while (point->vertices) dotCoordFree(octree, point->vertices);
  dpgQDelete(point);
}

void dotVoxelFree(dotOctree* octree, dotVoxel* voxel) {
  // The records of a tree lie wherever the pool had room, and freeing it
  // visits each once: each voxel's children, and each leaf's points'
  // first vertices, are fetched together before they are visited one
  // after the other.
  if (voxel->count < 0) {
    for (dotVoxel* c : voxel->child) __builtin_prefetch(c);
    for (dotVoxel* c : voxel->child) dotVoxelFree(octree, c);
  } else {
    for (dotPoint* p = voxel->points; p; p = p->next) __builtin_prefetch(p->vertices);
    while (voxel->points) {
      dotPoint* p = voxel->points;
      voxel->points = p->next;
      dotPointFree(octree, p);
    }
  }
  dpgQDelete(voxel);
}

void dotVoxelClearPointMarks(dotVoxel* voxel) {
  dotOctreeForEachPoint(voxel, [](dotPoint* p) { p->mark = 0; });
}
