// dotdecimmesh.h: the compact copy of the levels a decimation pass
// reduces.
//
// The pass evaluates every point several times (a candidate is evaluated
// again whenever its turn comes) and each evaluation walks the fans around
// the point: in the octree that is a chase through triangles, neighbour
// entries and use lists spread over the pools, and it is what made the
// pass slow on large meshes. The pass therefore loads the triangles of the
// selected levels into arrays (triangles with their corners and face
// normals, neighbour entries and use lists as index chains in the octree's
// own order, point positions, and the error bounds the pass carries),
// removes vertices there with the same steps (dotfan.h), and stores the
// result back: the triangles it freed are freed in the octree and those it
// made are made there in the order it made them. Uses, neighbour entries
// and group lists come out in the order working on the octree directly
// gives, so the octree ends exactly as it would have.
//
// The octree's vertices stay where they are: the copy refers to them
// (their work words hold their index while the pass runs and get their old
// values back at the end). A level whose near distance is the "every
// level" value -2, or a neighbour entry that leads out of the selected
// levels (left by a level whose near distance changed after its triangles
// were registered), cannot be copied faithfully; the pass then works on
// the octree itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotfan.h"
#include "viz/viz_adapters/src/lodex/libdot/dotkeyheap.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

struct dotDecimMesh {
  using Tri = int32_t;
  using Vtx = int32_t;
  using Pnt = int32_t;
  static constexpr Tri kNoTri = -1;

  struct Triangle {
    int32_t c[3];        // vertices
    int32_t group;       // index into groups
    int32_t mark;
    int32_t chain;
    int32_t neighbours;  // first entry, -1 for none
    float normal[3];
    dotTriangle* original;  // the octree's triangle, none for one made here
    uint8_t alive;
    uint8_t chained;     // its chain field was used (and is none again)
  };
  struct Neighbour {
    int32_t next;
    int32_t tri;
    uint8_t edge;
    uint8_t flags;
  };
  struct Use {
    int32_t next;
    int32_t tri;
  };
  struct Vertex {
    dotCoord* coord;
    int32_t point;
    int32_t uses;        // first use, newest first, -1 for none
    uint8_t attributes;
  };
  struct Point {
    float x, y, z;
    float bound;         // error already spent around the point
    int32_t firstVertex; // its vertices, in list order
    int32_t vertexCount;
  };
  struct Group {
    dotGroup* group;
    float nearDist;
  };

  dotOctree* octree = nullptr;
  dotDecimSettings settings;
  int32_t count = 0;     // live triangles
  std::vector<Triangle> tris;
  std::vector<Neighbour> neighbours;
  std::vector<Use> uses;
  std::vector<Vertex> vertices;
  std::vector<Point> points;
  std::vector<Group> groups;
  std::vector<int32_t> savedWork;  // the vertices' work words before the pass
  int32_t freeNeighbour = -1;
  int32_t freeUse = -1;
  int32_t originals = 0;           // tris[0 .. originals) came from the octree
  dotKeyHeap<int32_t> heap;

  // ---- the mesh form of dotfan.h ----
  Vtx corner(Tri t, int k) const { return tris[size_t(t)].c[k]; }
  Pnt point(Vtx v) const { return vertices[size_t(v)].point; }
  dotCoord* coord(Vtx v) const { return vertices[size_t(v)].coord; }
  dotfan::D3 pos(Pnt p) const {
    const Point& q = points[size_t(p)];
    return {q.x, q.y, q.z};
  }
  const float* normal(Tri t) const { return tris[size_t(t)].normal; }
  dotGroup* group(Tri t) const { return groups[size_t(tris[size_t(t)].group)].group; }
  int32_t& mark(Tri t) { return tris[size_t(t)].mark; }
  int32_t& chain(Tri t) {
    Triangle& x = tris[size_t(t)];
    x.chained = 1;
    return x.chain;
  }
  double area(Tri t) const {
    const Triangle& x = tris[size_t(t)];
    return dotfan::TriangleArea(pos(point(x.c[0])), pos(point(x.c[1])), pos(point(x.c[2])));
  }
  template <class Pred>
  Tri neighbour(Tri t, Pred pred) const {
    for (int32_t n = tris[size_t(t)].neighbours; n >= 0; n = neighbours[size_t(n)].next) {
      const Neighbour& e = neighbours[size_t(n)];
      if (pred(int(e.edge), int(e.flags), e.tri)) return e.tri;
    }
    return kNoTri;
  }
  Tri fanStart(Pnt p) const {
    const Point& q = points[size_t(p)];
    for (int32_t v = q.firstVertex; v < q.firstVertex + q.vertexCount; ++v) {
      // Coloured vertices keep their triangles.
      if (vertices[size_t(v)].attributes & kDotAttrColour) continue;
      for (int32_t u = vertices[size_t(v)].uses; u >= 0; u = uses[size_t(u)].next)
        if (tris[size_t(uses[size_t(u)].tri)].mark == 0) return uses[size_t(u)].tri;
    }
    return kNoTri;
  }
  Vtx vertexOf(const dotCoord* c) const { return c->work; }
  float bound(Tri t) const {
    const Triangle& x = tris[size_t(t)];
    float b = points[size_t(point(x.c[0]))].bound;
    for (int k = 1; k < 3; ++k) b = std::min(b, points[size_t(point(x.c[k]))].bound);
    return b;
  }
  void raise(Pnt p, float e) {
    float& b = points[size_t(p)].bound;
    if (e > 0 && e > b) b = e;
  }
  void create(dotGroup* g, Vtx a, Vtx b, Vtx c);
  void release(Tri t);
  bool queueEmpty() const { return heap.empty(); }
  float queueFirstKey() const { return heap.firstKey(); }
  void queue(Pnt p, float key) { heap.insert(p, key); }
  Pnt queuePop() { return heap.pop(); }
};

// Copies the triangles of the levels matching the distance (their marks
// 0, their strip organisation dropped) with every point of the octree in
// the voxel tree's order; false (nothing changed) when the copy cannot
// stand for the octree.
bool dotDecimMeshLoad(dotDecimMesh* mesh, dotOctree* octree, float distance);
// Frees in the octree the triangles the pass freed, makes the ones it made
// and kept, and puts the vertices' work words back.
void dotDecimMeshStore(dotDecimMesh* mesh);
