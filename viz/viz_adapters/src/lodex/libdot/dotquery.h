// dotquery.h: whole-mesh operations on the octree mesh model: levels of
// detail selected by distance, triangle walks and counts, work marks, group
// boxes, moves and copies of groups, levels and polyforms (within one
// octree or into another, with a matrix), and point and direction
// transforms.
//
// A LOD distance argument selects the levels whose near distance equals it;
// kDotAllLods (-2) selects every level. Iteration order everywhere:
// polyforms in list order, levels in list order, groups in list order,
// elements newest first.
//
// Boxes are six floats (minimum x, y, z, maximum x, y, z); an empty box holds
// +3.4028235e38 in the minimum and -3.4028235e38 in the maximum slots.
// Matrices are sixteen floats in row order used with row vectors: the
// translation is m12, m13, m14. Copies with a mirroring matrix keep the
// corner order, so their face normals follow the transformed positions.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// ---- level selection and counts -------------------------------------------

dotLod* dotOctreeFindLod(dotOctree* octree, float distance);
// The smallest near distance strictly greater than the argument (with
// kDotNoLod: the smallest of all); kDotNoLod when there is none.
float dotOctreeNextLodDistance(dotOctree* octree, float distance);
float dotOctreeGetFinestLodDistance(dotOctree* octree);
int32_t dotOctreeCountTriangles(dotOctree* octree, float distance);
int32_t dotOctreeCountLines(dotOctree* octree, float distance);
dotTriangle* dotOctreeFirstTriangle(dotOctree* octree, float distance);
// The triangle after this one: in its group, else in the next groups of its
// level, the next matching levels of its polyform, or the next polyforms.
dotTriangle* dotOctreeNextTriangle(float distance, dotTriangle* tri);
void dotOctreeFreeLods(dotOctree* octree, float distance);
void dotOctreeClearStrips(dotOctree* octree, float distance, uint8_t which);
void dotOctreeSetLodNear(dotOctree* octree, float distance, float nearDist);
void dotOctreeSetLodFar(dotOctree* octree, float distance, float farDist);

// ---- work marks -------------------------------------------------------------

void dotGroupClearTriangleMarks(dotGroup* group);
void dotLodClearTriangleMarks(dotLod* level);
void dotOctreeClearTriangleMarks(dotOctree* octree, float distance);
void dotGroupSetTriangleMarks(dotGroup* group, int32_t value);
void dotLodSetTriangleMarks(dotLod* level, int32_t value);
void dotOctreeSetTriangleMarks(dotOctree* octree, float distance, int32_t value);
void dotGroupClearLineMarks(dotGroup* group);
void dotLodClearLineMarks(dotLod* level);
void dotOctreeClearLineMarks(dotOctree* octree, float distance);

// ---- boxes ------------------------------------------------------------------

void dotBoxSetEmpty(float box[6]);
// Widens the box by every corner, line end, mark and text anchor; returns 0.
int dotGroupExtendBox(dotGroup* group, float box[6]);
int dotGroupGetBox(dotGroup* group, float box[6]);

// ---- moves and copies -------------------------------------------------------

// Adds copies of every source element to the target. In the source's own
// octree without a matrix the copies share the source's vertices; otherwise
// vertices are re-made in `octree` (transformed) and collapsed elements are
// refused and counted. Copies join no chain; the target's organisation is
// dropped where elements were added.
void dotGroupCopy(dotOctree* octree, dotGroup* target, dotGroup* source, const float* matrix);
void dotLodCopyGroups(dotOctree* octree, dotLod* target, dotLod* source, const float* matrix);
// Copies the source's groups into the target, then frees the source level.
void dotLodMerge(dotOctree* octree, dotLod* target, dotLod* source);
// A new detached level with the source's distances, kind and (transformed)
// reference point, filled with copies of its groups.
dotLod* dotLodCopy(dotOctree* octree, dotLod* source, const float* matrix);
// A new polyform linked first in the octree with copies of every level.
dotPolyform* dotPolyformCopy(dotOctree* octree, dotPolyform* source, const float* matrix);
// Merges every level of the source into the target's level of equal
// distances and reference point (appended when missing); the source ends
// without levels.
void dotPolyformMerge(dotOctree* octree, dotPolyform* target, dotPolyform* source);
// Sets the appearance of every group except wireframe groups.
void dotPolyformSetAppearance(dotPolyform* polyform, dappAppearance* appearance);
// The vertex re-made in the octree, its position and normal transformed
// (the normal is not renormalised).
dotCoord* dotCoordCopy(dotOctree* octree, dotCoord* vertex, const float* matrix);

// ---- transforms -------------------------------------------------------------

// dst may be src.
void dotPointTransform(float dst[3], const float src[3], const float m[16]);
void dotVectorTransform(float dst[3], const float src[3], const float m[16]);

// Calls fn(level) for every level matching the distance, in iteration order.
template <typename Fn>
void dotOctreeForEachLod(dotOctree* octree, float distance, Fn&& fn) {
  for (dotPolyform* pf = octree->polyforms; pf;) {
    dotPolyform* nextPf = pf->next;
    for (dotLod* l = pf->levels; l;) {
      dotLod* nextL = l->next;
      if (dotLodMatches(l, distance)) fn(l);
      l = nextL;
    }
    pf = nextPf;
  }
}

// Calls fn(group) for every group of the matching levels.
template <typename Fn>
void dotOctreeForEachGroup(dotOctree* octree, float distance, Fn&& fn) {
  dotOctreeForEachLod(octree, distance, [&](dotLod* l) {
    for (dotGroup* g = l->groups; g;) {
      dotGroup* next = g->next;
      fn(g);
      g = next;
    }
  });
}
