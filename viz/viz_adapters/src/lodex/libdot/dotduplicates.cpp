// dotduplicates.cpp: removal of duplicated triangles and lines.
#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

// Corners match by point, so a corner whose vertex differs but sits on the same point still
// counts.
bool dotTriangleHasPoint(const dotTriangle* t, const dotPoint* p) {
  return t->c[0]->point == p || t->c[1]->point == p || t->c[2]->point == p;
}

// A freed triangle must leave no chain behind it.
void dotFreeUnorganised(dotTriangle* tri) {
  dotGroup* g = tri->group;
  if (g->strips || g->fans || g->listedTriangles) dotGroupClearStrips(g, kDotClearTriangles);
  dotTriangleFree(tri);
}

}  // namespace

// A copy must have a corner at the point of tri's first corner, so walking the triangles that use
// that point's vertices reaches it, and just the other two points are left to test. With anyGroup
// zero the copy must also share tri's group. Gives the first match, or nullptr.
dotTriangle* dotTriangleFindDuplicate(dotTriangle* tri, float distance, int anyGroup) {
  const dotPoint* p1 = tri->c[1]->point;
  const dotPoint* p2 = tri->c[2]->point;
  // Points, not vertices, are compared: copies with other normals or the
  // other winding are still copies.
  for (dotCoord* v = tri->c[0]->point->vertices; v; v = v->next) {
    for (dotUse* u = dotUseFind(v->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) {
      auto* other = static_cast<dotTriangle*>(u->element);
      if (other == tri || !dotGroupMatches(other->group, distance)) continue;
      if (!anyGroup && other->group != tri->group) continue;
      if (dotTriangleHasPoint(other, p1) && dotTriangleHasPoint(other, p2)) return other;
    }
  }
  return nullptr;
}

// The result is what dpgPrint returned, or 0 with statistics off, not the number of triangles
// freed.
int dotOctreeRemoveDuplicateTriangles(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpDuplicates;
  if (dotStatisticsOn())
    dpgPrint("dotOctreeRemoveDuplicateTriangles with %d triangles - ",
             dotOctreeCountTriangles(octree, distance));
  int freed = 0;
  uint32_t walked = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(octree, distance); t;) {
    if (walked++ % 1000 == 0) dvconProgressTick();
    // The search skips t itself, so t outlives its copies and can still lead to the next triangle,
    // which is looked up after the frees. Of three equal triangles, the first one met stays and
    // two go.
    while (dotTriangle* copy = dotTriangleFindDuplicate(t, distance, 0)) {
      dotFreeUnorganised(copy);
      ++freed;
    }
    t = dotOctreeNextTriangle(distance, t);
  }
  int printed = 0;
  if (dotStatisticsOn()) printed = dpgPrint("%d duplicates found\n", freed);
  dotCurrentOperation = kDotOpNone;
  return printed;
}

// Here the line being visited is freed, not its copy, so of three equal lines the last in the
// group's list stays. Vertices are compared, not points: lines over the same points through
// different vertices are both kept.
int dotGroupRemoveDuplicateLines(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpDuplicates;
  if (dotStatisticsOn())
    dpgPrint("dotGroupRemoveDuplicateLines with %d lines - ", dotOctreeCountLines(octree, distance));
  int freed = 0;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* lod = pf->levels; lod; lod = lod->next) {
      if (!dotLodMatches(lod, distance)) continue;
      for (dotGroup* g = lod->groups; g; g = g->next)
        for (dotLine* l = g->lines; l;) {
          // Read before l may be freed.
          dotLine* next = l->next;
          for (dotUse* u = dotUseFind(l->c[0]->uses, kDotUseLine); u;
               u = dotUseFindNext(u, kDotUseLine)) {
            auto* m = static_cast<dotLine*>(u->element);
            if (m == l || m->group != g) continue;
            // m comes from the uses of l's first vertex, so finding l's second vertex at either
            // end is enough, whichever way m runs.
            if (m->c[0] == l->c[1] || m->c[1] == l->c[1]) {
              if (g->polylines || g->listedLines) dotGroupClearStrips(g, kDotClearLines);
              dotLineFree(l);
              ++freed;
              // l is gone, so its use list must not be walked further.
              break;
            }
          }
          l = next;
        }
    }
  int printed = 0;
  if (dotStatisticsOn()) printed = dpgPrint("%d duplicates found\n", freed);
  dotCurrentOperation = kDotOpNone;
  return printed;
}
