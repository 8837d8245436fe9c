// dottestmesh.h: a small octree with one polyform, one level and one group,
// and helpers to put plain vertices and triangles into it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotcheck.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

struct DotTestMesh {
  dotOctree* octree = dotOctreeCreate();
  dotPolyform* polyform = dotPolyformCreate();
  dotLod* level;
  dotGroup* group;
  long poolBefore;

  explicit DotTestMesh(float nearDist = 0.0f) {
    dotOctreeAddPolyform(octree, polyform);
    level = dotPolyformGetCreateLod(polyform, nearDist, -1.0f, nullptr);
    group = dotLodGetCreateGroup(level, nullptr, 0);
  }
  // Whatever a test did, the model it leaves keeps the invariants.
  ~DotTestMesh() {
    dotOctreeAssertSound(octree);
    dotOctreeFree(octree);
  }

  dotCoord* v(float x, float y, float z = 0.0f) {
    const float p[3] = {x, y, z};
    return dotOctreeGetCreateCoord(octree, 0, p, nullptr, nullptr, nullptr);
  }
  dotTriangle* tri(dotCoord* a, dotCoord* b, dotCoord* c, dotGroup* g = nullptr) {
    return dotGroupCreateTriangle(octree, g ? g : group, a, b, c);
  }
  // Whether an element of the kind still uses the position.
  bool used(float x, float y, float z = 0.0f, uint8_t kind = kDotUseTriangle) {
    const float p[3] = {x, y, z};
    dotPoint* pt = dotOctreeFindPoint(octree, p);
    if (!pt) return false;
    for (dotCoord* c = pt->vertices; c; c = c->next)
      if (dotUseFind(c->uses, kind)) return true;
    return false;
  }
};

// The unit square's corners a (0, 0), b (1, 0), c (0, 1) and d (1, 1).
struct DotUnitSquare : DotTestMesh {
  dotCoord *a = v(0, 0), *b = v(1, 0), *c = v(0, 1), *d = v(1, 1);
};

// The unit cube as 12 outward-wound triangles of the group on 8 shared
// positions, its vertices with the attribute bits given (normals (0, 0, 1)).
inline void DotAddCube(DotTestMesh& m, dotGroup* g, uint8_t attributes = 0) {
  dotCoord* c[8];
  const float n[3] = {0, 0, 1};
  for (int i = 0; i < 8; ++i) {
    const float p[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    c[i] = dotOctreeGetCreateCoord(m.octree, attributes, p, n, nullptr, nullptr);
  }
  g->vertexKind = attributes;
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    m.tri(c[f[0]], c[f[1]], c[f[2]], g);
    m.tri(c[f[0]], c[f[2]], c[f[3]], g);
  }
}

// Pool items in use over every class: a free order that leaves nothing
// behind brings it back to where it was.
inline long DotPoolItemsInUse() {
  long n = 0;
  for (int c = 1; c < DPG_POOL_CLASSES; ++c) n += dpgQStats(c).useCount;
  return n;
}

// Runs work as a conversion does: a fatal error ends only the work. True
// when it ended that way.
template <class Work>
bool DotEndsFatally(Work&& work) {
  return dpgRunGuarded(1, [&] {
           work();
           return 0;
         }) == 1;
}

// Edges used by exactly one triangle of the octree's matching levels:
// the open boundary a weld should close.
inline int DotOpenEdges(dotOctree* octree) {
  int open = 0;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next)
        for (dotTriangle* t = g->triangles; t; t = t->next)
          for (int e = 0; e < 3; ++e) {
            bool shared = false;
            for (dotNeighbour* n = t->neighbours; n; n = n->next) shared |= n->edge == e;
            open += shared ? 0 : 1;
          }
  return open;
}
