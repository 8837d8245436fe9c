// dotcheck.cpp: the model's invariants checked (dotcheck.h).
#include "viz/viz_adapters/src/lodex/libdot/dotcheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace {

bool Holds(const std::vector<const dotTriangle*>& list, const dotTriangle* t) {
  return std::find(list.begin(), list.end(), t) != list.end();
}

bool HasPoint(const dotTriangle* t, const dotPoint* p) {
  return t->c[0]->point == p || t->c[1]->point == p || t->c[2]->point == p;
}

// How often the vertex's use list names the element.
int Listed(const dotCoord* c, const void* element, uint8_t kind) {
  int n = 0;
  for (const dotUse* u = c->uses; u; u = u->next) n += u->element == element && u->kind == kind;
  return n;
}

// Each distinct vertex of the element lists it exactly once.
int UseFaults(const dotCoord* const* corners, int count, const void* element, uint8_t kind) {
  int faults = 0;
  for (int i = 0; i < count; ++i) {
    bool seen = false;
    for (int k = 0; k < i; ++k) seen = seen || corners[k] == corners[i];
    if (!seen && Listed(corners[i], element, kind) != 1) ++faults;
  }
  return faults;
}

// Every position maps to one leaf: an inner voxel has all its children,
// and every point of a leaf is found in that leaf from the root.
int VoxelFaults(dotVoxel* root, dotVoxel* voxel, std::vector<const dotPoint*>* points) {
  if (!voxel) return 1;
  if (voxel->count < 0) {
    int faults = 0;
    for (dotVoxel* child : voxel->child) faults += VoxelFaults(root, child, points);
    return faults;
  }
  int faults = 0, count = 0;
  for (const dotPoint* p = voxel->points; p; p = p->next, ++count) {
    const float at[3] = {p->x, p->y, p->z};
    if (dotVoxelFind(root, at) != voxel) ++faults;
    points->push_back(p);
  }
  return faults + (count != voxel->count);
}

}  // namespace

int32_t dotOctreeCheck(dotOctree* octree, dotCheckReport* report) {
  dotCheckReport r{};
  dotVoxel* root = dotOctreeRoot(octree);
  std::vector<const dotPoint*> points;
  r.voxelFaults = VoxelFaults(root, root, &points);

  // One point per position, bit for bit (0.0 and -0.0 are two).
  std::vector<std::array<uint32_t, 3>> positions;
  positions.reserve(points.size());
  for (const dotPoint* p : points) {
    std::array<uint32_t, 3> key;
    std::memcpy(key.data(), &p->x, 4);
    std::memcpy(key.data() + 1, &p->y, 4);
    std::memcpy(key.data() + 2, &p->z, 4);
    positions.push_back(key);
  }
  std::sort(positions.begin(), positions.end());
  for (size_t i = 1; i < positions.size(); ++i) r.duplicatePoints += positions[i] == positions[i - 1];

  // The index finds every point, and no other, with its first vertex.
  for (const dotPoint* p : points) {
    const dotPointSlot* slot = dotPointIndexSlotOf(&octree->index, p);
    r.indexFaults += !slot || dotPointSlotFirst(slot) != p->vertices;
  }
  r.indexFaults += octree->index.count != points.size();

  // Elements: listed once at each distinct vertex, corners at distinct
  // points; and every use names an element of a group.
  std::unordered_set<const void*> elements;
  std::vector<dotTriangle*> triangles;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next) {
        for (dotTriangle* t = g->triangles; t; t = t->next) {
          elements.insert(t);
          triangles.push_back(t);
          r.useFaults += UseFaults(t->c, 3, t, kDotUseTriangle);
          if (t->c[0]->point == t->c[1]->point || t->c[1]->point == t->c[2]->point ||
              t->c[2]->point == t->c[0]->point)
            ++r.useFaults;
        }
        for (dotLine* k = g->lines; k; k = k->next) {
          elements.insert(k);
          r.useFaults += UseFaults(k->c, 2, k, kDotUseLine);
          if (k->c[0]->point == k->c[1]->point) ++r.useFaults;
        }
        for (dotMark* m = g->marks; m; m = m->next) {
          elements.insert(m);
          r.useFaults += UseFaults(&m->c, 1, m, kDotUseMark);
        }
        for (dotText* t = g->texts; t; t = t->next) {
          elements.insert(t);
          r.useFaults += UseFaults(&t->anchor, 1, t, kDotUseText);
        }
      }
  for (const dotPoint* p : points)
    for (const dotCoord* c = p->vertices; c; c = c->next) {
      if (c->point != p) ++r.useFaults;
      for (const dotUse* u = c->uses; u; u = u->next)
        if (!elements.count(u->element)) ++r.useFaults;
    }

  // Neighbours: for each edge of a triangle, its links name exactly the
  // other triangles of its distance that hold both ends of the edge, and
  // each of them links back.
  for (dotTriangle* t : triangles) {
    for (int e = 0; e < 3; ++e) {
      const dotPoint* a = t->c[e]->point;
      const dotPoint* b = t->c[(e + 1) % 3]->point;
      // Few triangles meet at an edge: small lists, not tables.
      std::vector<const dotTriangle*> sharing, linked;
      for (const dotCoord* c = a->vertices; c; c = c->next)
        for (const dotUse* u = c->uses; u; u = u->next) {
          if (u->kind != kDotUseTriangle || u->element == t) continue;
          const auto* s = static_cast<const dotTriangle*>(u->element);
          if (elements.count(s) && HasPoint(s, b) && dotSameLodDistance(t, s)) sharing.push_back(s);
        }
      for (const dotNeighbour* n = t->neighbours; n; n = n->next) {
        if (n->edge != e) continue;
        if (Holds(linked, n->tri)) ++r.neighbourFaults;  // linked twice across one edge
        linked.push_back(n->tri);
        bool back = false;
        for (const dotNeighbour* m = elements.count(n->tri) ? n->tri->neighbours : nullptr; m && !back;
             m = m->next)
          back = m->tri == t;
        if (!back) ++r.neighbourFaults;
      }
      for (const dotTriangle* s : sharing) r.neighbourFaults += !Holds(linked, s);
      for (const dotTriangle* s : linked) r.neighbourFaults += !Holds(sharing, s);
    }
  }
  if (report) *report = r;
  return r.duplicatePoints + r.useFaults + r.neighbourFaults + r.voxelFaults + r.indexFaults;
}

void dotOctreeAssertSound(dotOctree* octree) {
  dotCheckReport r;
  dotOctreeCheck(octree, &r);
  QOR_ASSERT(r.duplicatePoints == 0);
  QOR_ASSERT(r.useFaults == 0);
  QOR_ASSERT(r.neighbourFaults == 0);
  QOR_ASSERT(r.voxelFaults == 0);
  QOR_ASSERT(r.indexFaults == 0);
}
