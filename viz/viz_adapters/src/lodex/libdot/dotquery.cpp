// dotquery.cpp: level selection, walks, marks, boxes, copies and
// transforms of the octree mesh model.
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

#include <cstring>

#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

// ---- level selection and counts -------------------------------------------

dotLod* dotOctreeFindLod(dotOctree* octree, float distance) {
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next) {
    for (dotLod* l = pf->levels; l; l = l->next) {
      // With several matching levels the first in list order wins, so kDotAllLods gives the first
      // level of the first polyform that has one.
      if (dotLodMatches(l, distance)) return l;
    }
  }
  return nullptr;
}

// Made for stepping through the levels: start with kDotNoLod and pass each result back in until
// kDotNoLod returns. Near distances 10, 0, 10, 5 give 0, 5, 10, then kDotNoLod; the strict
// comparison makes the repeated 10 come up once.
float dotOctreeNextLodDistance(dotOctree* octree, float distance) {
  float best = kDotNoLod;
  bool found = false;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next) {
    for (dotLod* l = pf->levels; l; l = l->next) {
      if (distance != kDotNoLod && !(l->nearDist > distance)) continue;
      // The flag, not the sentinel in best, admits the first candidate, so the result does not
      // depend on how kDotNoLod compares with real distances.
      if (!found || l->nearDist < best) {
        best = l->nearDist;
        found = true;
      }
    }
  }
  return found ? best : kDotNoLod;
}

float dotOctreeGetFinestLodDistance(dotOctree* octree) {
  return dotOctreeNextLodDistance(octree, kDotNoLod);
}

int32_t dotOctreeCountTriangles(dotOctree* octree, float distance) {
  int32_t n = 0;
  // Triangles are summed from the count each group keeps, so whatever links or unlinks triangles
  // must keep that count right; lines are counted by walking their lists.
  dotOctreeForEachGroup(octree, distance, [&](dotGroup* g) { n += g->triangleCount; });
  return n;
}

int32_t dotOctreeCountLines(dotOctree* octree, float distance) {
  int32_t n = 0;
  dotOctreeForEachGroup(octree, distance, [&](dotGroup* g) {
    for (dotLine* l = g->lines; l; l = l->next) ++n;
  });
  return n;
}

namespace {

// The first triangle of the groups from g on, of the matching levels from
// l on, of the polyforms from pf on.
dotTriangle* dotFirstFrom(dotPolyform* pf, dotLod* l, dotGroup* g, float distance) {
  // The group passed in only serves the level passed in: both inner steps reload it from the new
  // level. A null level with a valid polyform is fine and moves on to the next polyform.
  while (pf) {
    while (l) {
      if (dotLodMatches(l, distance)) {
        for (; g; g = g->next) {
          if (g->triangles) return g->triangles;
        }
      }
      l = l->next;
      g = l ? l->groups : nullptr;
    }
    pf = pf->next;
    l = pf ? pf->levels : nullptr;
    g = l ? l->groups : nullptr;
  }
  return nullptr;
}

}  // namespace

dotTriangle* dotOctreeFirstTriangle(dotOctree* octree, float distance) {
  dotPolyform* pf = octree->polyforms;
  dotLod* l = pf ? pf->levels : nullptr;
  return dotFirstFrom(pf, l, l ? l->groups : nullptr, distance);
}

// The walk keeps no state beyond the triangle itself, so pass the same distance throughout and
// fetch the next triangle before freeing or unlinking the current one.
dotTriangle* dotOctreeNextTriangle(float distance, dotTriangle* tri) {
  if (tri->next) return tri->next;
  dotGroup* g = tri->group;
  // A group outside any level has nothing to continue into, so the walk ends with its own list.
  if (!g || !g->level) return nullptr;
  dotLod* l = g->level;
  // The remaining groups belong to the level already being walked, so the distance is not tested
  // again for them.
  if (g->next) {
    for (dotGroup* h = g->next; h; h = h->next) {
      if (h->triangles) return h->triangles;
    }
  }
  dotLod* nl = l->next;
  // If the level belongs to no polyform, the null polyform makes dotFirstFrom return null at once,
  // even when a next level is linked.
  return dotFirstFrom(l->polyform, nl, nl ? nl->groups : nullptr, distance);
}

void dotOctreeFreeLods(dotOctree* octree, float distance) {
  // Freeing inside the walk works because dotOctreeForEachLod reads the next level before it calls
  // the function.
  dotOctreeForEachLod(octree, distance, [](dotLod* l) { dotLodFree(l); });
}

void dotOctreeClearStrips(dotOctree* octree, float distance, uint8_t which) {
  dotOctreeForEachGroup(octree, distance, [&](dotGroup* g) { dotGroupClearStrips(g, which); });
}

void dotOctreeSetLodNear(dotOctree* octree, float distance, float nearDist) {
  // This changes the very key levels are selected by: after moving the levels at 5 to 0, a call
  // with 5 finds none, and one with 0 also reaches levels that were at 0 before. Setting the far
  // distance leaves the selection as it was.
  dotOctreeForEachLod(octree, distance, [&](dotLod* l) { l->nearDist = nearDist; });
}

void dotOctreeSetLodFar(dotOctree* octree, float distance, float farDist) {
  dotOctreeForEachLod(octree, distance, [&](dotLod* l) { l->farDist = farDist; });
}

// ---- work marks -------------------------------------------------------------

void dotGroupSetTriangleMarks(dotGroup* group, int32_t value) {
  // Each triangle has a single mark field, so two algorithms using marks on the same group at once
  // would overwrite each other.
  for (dotTriangle* t = group->triangles; t; t = t->next) t->mark = value;
}
void dotGroupClearTriangleMarks(dotGroup* group) { dotGroupSetTriangleMarks(group, 0); }
void dotLodSetTriangleMarks(dotLod* level, int32_t value) {
  for (dotGroup* g = level->groups; g; g = g->next) dotGroupSetTriangleMarks(g, value);
}
void dotLodClearTriangleMarks(dotLod* level) { dotLodSetTriangleMarks(level, 0); }
void dotOctreeSetTriangleMarks(dotOctree* octree, float distance, int32_t value) {
  dotOctreeForEachLod(octree, distance, [&](dotLod* l) { dotLodSetTriangleMarks(l, value); });
}
void dotOctreeClearTriangleMarks(dotOctree* octree, float distance) {
  dotOctreeSetTriangleMarks(octree, distance, 0);
}
void dotGroupClearLineMarks(dotGroup* group) {
  for (dotLine* l = group->lines; l; l = l->next) l->mark = 0;
}
void dotLodClearLineMarks(dotLod* level) {
  for (dotGroup* g = level->groups; g; g = g->next) dotGroupClearLineMarks(g);
}
void dotOctreeClearLineMarks(dotOctree* octree, float distance) {
  dotOctreeForEachLod(octree, distance, [](dotLod* l) { dotLodClearLineMarks(l); });
}

// ---- boxes ------------------------------------------------------------------

void dotBoxSetEmpty(float box[6]) {
  for (int i = 0; i < 3; ++i) {
    // With the minimum above the maximum, the first point added replaces both, so no separate
    // first-point case is needed.
    box[i] = kDotFltMax;
    box[i + 3] = -kDotFltMax;
  }
}

namespace {
void dotBoxAdd(float box[6], const dotCoord* v) {
  const float p[3] = {v->point->x, v->point->y, v->point->z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < box[i]) box[i] = p[i];
    // This must not become an else branch: the first point added to an empty box has to set both
    // the minimum and the maximum.
    if (p[i] > box[i + 3]) box[i + 3] = p[i];
  }
}
}  // namespace

int dotGroupExtendBox(dotGroup* group, float box[6]) {
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    for (dotCoord* c : t->c) dotBoxAdd(box, c);
  }
  for (dotLine* l = group->lines; l; l = l->next) {
    dotBoxAdd(box, l->c[0]);
    dotBoxAdd(box, l->c[1]);
  }
  for (dotMark* m = group->marks; m; m = m->next) dotBoxAdd(box, m->c);
  // Only the anchor counts, so the drawn extent of the text may reach outside the box.
  for (dotText* t = group->texts; t; t = t->next) dotBoxAdd(box, t->anchor);
  return 0;
}

int dotGroupGetBox(dotGroup* group, float box[6]) {
  // A group without elements leaves the box empty, minimum above maximum, and the return value is
  // still 0; callers must test the box itself.
  dotBoxSetEmpty(box);
  return dotGroupExtendBox(group, box);
}

// ---- transforms -------------------------------------------------------------

void dotPointTransform(float dst[3], const float src[3], const float m[16]) {
  // The source is read completely before the first write, which is what allows dst and src to be
  // the same array.
  const float x = src[0], y = src[1], z = src[2];
  dst[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
  dst[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
  dst[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void dotVectorTransform(float dst[3], const float src[3], const float m[16]) {
  const float x = src[0], y = src[1], z = src[2];
  dst[0] = x * m[0] + y * m[4] + z * m[8];
  dst[1] = x * m[1] + y * m[5] + z * m[9];
  dst[2] = x * m[2] + y * m[6] + z * m[10];
}

// ---- moves and copies -------------------------------------------------------

dotCoord* dotCoordCopy(dotOctree* octree, dotCoord* v, const float* m) {
  float pos[3] = {v->point->x, v->point->y, v->point->z};
  float normal[3] = {v->attr[0], v->attr[1], v->attr[2]};
  if (m) {
    dotPointTransform(pos, pos, m);
    dotVectorTransform(normal, normal, m);
  }
  // The normal goes in separately because the first three values of v->attr still hold the
  // untransformed one; the texture coordinates pass through unchanged.
  return dotOctreeGetCreateCoord(octree, v->attributes, pos, normal, v->attr, v->uv);
}

void dotGroupCopy(dotOctree* octree, dotGroup* target, dotGroup* source, const float* m) {
  const dotOctree* sourceOctree =
      source->level && source->level->polyform ? source->level->polyform->octree : nullptr;
  // A source group in a detached level has no octree to compare, so its vertices are re-made even
  // if they came from this one.
  const bool shared = sourceOctree == octree && !m;
  auto remake = [&](dotCoord* v) { return shared ? v : dotCoordCopy(octree, v, m); };
  bool addedTriangles = false;
  bool addedLines = false;
  // Both forms go through dotGroupCreateTriangle, which refuses and counts
  // collapsed corners (never the case for shared vertices).
  for (dotTriangle* t = source->triangles; t; t = t->next) {
    dotCoord* c0 = remake(t->c[0]);
    dotCoord* c1 = remake(t->c[1]);
    dotCoord* c2 = remake(t->c[2]);
    addedTriangles |= dotGroupCreateTriangle(octree, target, c0, c1, c2) != nullptr;
  }
  // Existing strips know nothing of the new triangles. They are dropped once after the loop, and
  // only if a triangle was really added, so a copy whose triangles were all refused keeps them.
  if (addedTriangles && (target->organisation & kDotOrgTriangles))
    dotGroupClearStrips(target, kDotClearTriangles);
  for (dotLine* l = source->lines; l; l = l->next) {
    dotCoord* a = remake(l->c[0]);
    dotCoord* b = remake(l->c[1]);
    addedLines |= dotGroupCreateLine(octree, target, a, b) != nullptr;
  }
  if (addedLines && (target->organisation & kDotOrgLines))
    dotGroupClearStrips(target, kDotClearLines);
  for (dotMark* k = source->marks; k; k = k->next) dotGroupAddPoint(octree, target, remake(k->c));
  for (dotText* t = source->texts; t; t = t->next) {
    float dir[3] = {t->dir[0], t->dir[1], t->dir[2]};
    float up[3] = {t->up[0], t->up[1], t->up[2]};
    if (m) {
      // The directions turn with the matrix but ignore its translation; the anchor, re-made as a
      // vertex, takes the whole matrix.
      dotVectorTransform(dir, dir, m);
      dotVectorTransform(up, up, m);
    }
    dotGroupAddText(octree, target, remake(t->anchor), dir, up, t->markup);
  }
}

void dotLodCopyGroups(dotOctree* octree, dotLod* target, dotLod* source, const float* m) {
  for (dotGroup* g = source->groups; g; g = g->next) {
    // Source groups that agree in appearance and vertex kind end up in one target group.
    dotGroup* t = dotLodGetCreateGroup(target, g->appearance, g->vertexKind);
    dotGroupCopy(octree, t, g, m);
  }
}

void dotLodMerge(dotOctree* octree, dotLod* target, dotLod* source) {
  // The copy must come first because it reads the source that is then freed. Target and source
  // must be different levels, or the merged result would be freed too.
  dotLodCopyGroups(octree, target, source, nullptr);
  dotLodFree(source);
}

dotLod* dotLodCopy(dotOctree* octree, dotLod* source, const float* m) {
  dotLod* l = dotLodAlloc();
  l->nearDist = source->nearDist;
  l->farDist = source->farDist;
  l->kind = source->kind;
  l->hasRef = source->hasRef;
  std::memcpy(l->ref, source->ref, sizeof l->ref);
  // Only the reference point is transformed; the near and far distances stay as they are even when
  // the matrix scales.
  if (m) dotPointTransform(l->ref, l->ref, m);
  dotLodCopyGroups(octree, l, source, m);
  return l;
}

dotPolyform* dotPolyformCopy(dotOctree* octree, dotPolyform* source, const float* m) {
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(octree, pf);
  for (dotLod* l = source->levels; l; l = l->next) dotPolyformAddLod(pf, dotLodCopy(octree, l, m));
  return pf;
}

void dotPolyformMerge(dotOctree* octree, dotPolyform* target, dotPolyform* source) {
  // Takes the head level each time, so the loop ends only because dotLodFree, called through
  // dotLodMerge, unlinks the level from the source. Source and target must be different polyforms.
  while (dotLod* l = source->levels) {
    dotLod* into =
        dotPolyformGetCreateLod(target, l->nearDist, l->farDist, l->hasRef ? l->ref : nullptr);
    dotLodMerge(octree, into, l);
  }
}

void dotPolyformSetAppearance(dotPolyform* pf, dappAppearance* appearance) {
  for (dotLod* l = pf->levels; l; l = l->next) {
    for (dotGroup* g = l->groups; g; g = g->next) {
      // The null test matters while no wireframe appearance is set: without it, groups with a null
      // appearance would count as wireframe and be skipped.
      if (dotWireframeAppearance && g->appearance == dotWireframeAppearance) continue;
      // Groups are not joined afterwards, so a level can then hold several groups with the same
      // appearance and vertex kind.
      g->appearance = appearance;
    }
  }
}
