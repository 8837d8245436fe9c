// dotdecimmesh.h: the compact copy of the levels a decimation pass
// reduces.
//
// The pass evaluates every point several times (a candidate is evaluated
// again whenever its turn comes) and each evaluation walks the fans around
// the point: in the octree that is a chase through triangles, neighbour
// entries and use lists spread over the pools, and it is what made the
// pass slow on large meshes. The pass therefore loads the triangles of the
// selected levels into arrays, removes vertices there with the same steps
// (dotfan.h), and stores the result back: the triangles it freed are freed
// in the octree and those it made are made there in the order it made
// them. Uses, neighbour entries and group lists come out in the order
// working on the octree directly gives, so the octree ends exactly as it
// would have.
//
// A triangle is one cache line: its corners with their points, its first
// three neighbour entries (all a manifold mesh has) and its work fields; a
// vertex likewise holds its position and its first seven uses. Longer lists
// go on in overflow chains, so any mesh is copied, in the octree's order
// (newest first). Face normals sit beside the triangles, as the octree
// computed them (a new triangle's the same way), with the triangles' areas
// (a fan's plane weighs its triangles by them, at every evaluation).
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
#include <array>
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
  static constexpr int kInlineNeighbours = 3;
  static constexpr int kInlineUses = 7;

  struct Link {
    int32_t tri;
    uint8_t edge;
    uint8_t flags;
  };
  struct alignas(64) Triangle {
    int32_t c[3];        // vertices
    int32_t p[3];        // their points
    int32_t chain;
    int32_t more;        // neighbour entries after the inline ones, -1 for none
    Link nb[kInlineNeighbours];  // the first entries, newest first
    uint16_t group;      // index into groups
    uint8_t nbCount;
    uint8_t mark;
    uint8_t alive;
    uint8_t chained;     // its chain field was used (and is none again)
  };
  struct alignas(64) Vertex {
    float x, y, z;
    int32_t point;
    dotCoord* coord;
    int32_t use[kInlineUses];  // the first triangles using it, newest first
    int32_t more;        // uses after the inline ones, -1 for none
    uint8_t useCount;
    uint8_t attributes;
  };
  struct Point {
    int32_t firstVertex; // its vertices, in list order
    int32_t vertexCount;
  };
  // An entry of an overflow chain.
  template <typename T>
  struct More {
    int32_t next;
    T value;
  };
  using MoreLink = More<Link>;
  using MoreUse = More<int32_t>;
  struct Group {
    dotGroup* group;
    float nearDist;
  };
  struct Face {
    float normal[3];
    double area;
  };

  dotOctree* octree = nullptr;
  dotDecimSettings settings;
  int32_t count = 0;     // live triangles
  std::vector<Triangle> tris;
  std::vector<Face> faces;  // by triangle
  std::vector<dotTriangle*> originalOf;  // for tris[0 .. originals)
  std::vector<Vertex> vertices;
  std::vector<Point> points;
  std::vector<MoreLink> moreLinks;
  std::vector<MoreUse> moreUses;
  std::vector<Group> groups;
  std::vector<int32_t> savedWork;  // the vertices' work words before the pass
  int32_t freeLink = -1;
  int32_t freeUse = -1;
  int32_t originals = 0;
  dotKeyHeap<int32_t> heap;

  // ---- the mesh form of dotfan.h ----
  Vtx corner(Tri t, int k) const { return tris[size_t(t)].c[k]; }
  int cornerAt(Tri t, Pnt p) const {
    const Triangle& x = tris[size_t(t)];
    return x.p[0] == p ? 0 : x.p[1] == p ? 1 : x.p[2] == p ? 2 : -1;
  }
  Pnt point(Vtx v) const { return vertices[size_t(v)].point; }
  dotCoord* coord(Vtx v) const { return vertices[size_t(v)].coord; }
  uint8_t attributes(Vtx v) const { return vertices[size_t(v)].attributes; }
  const float* at(Vtx v) const { return &vertices[size_t(v)].x; }
  intptr_t pointId(Vtx v) const { return vertices[size_t(v)].point; }
  dotfan::D3 pos(Pnt p) const { return dotfan::Pos(at(points[size_t(p)].firstVertex)); }
  const float* normal(Tri t) const { return faces[size_t(t)].normal; }
  dotGroup* group(Tri t) const { return groups[tris[size_t(t)].group].group; }
  uint8_t& mark(Tri t) { return tris[size_t(t)].mark; }
  int32_t& chain(Tri t) {
    Triangle& x = tris[size_t(t)];
    x.chained = 1;
    return x.chain;
  }
  double area(Tri t) const { return faces[size_t(t)].area; }
  // The area as the octree's triangle gives it.
  double areaOf(const Triangle& x) const {
    return dotfan::TriangleArea(dotfan::Pos(at(x.c[0])), dotfan::Pos(at(x.c[1])), dotfan::Pos(at(x.c[2])));
  }
  // The normal and area of a new triangle, as dotPositionsNormal and
  // areaOf give them, from the one cross product both are made of.
  static Face FaceOf(const float* a, const float* b, const float* c) {
    const dotfan::D3 p = dotfan::Pos(a);
    const dotfan::D3 n = dotfan::Cross(dotfan::Sub(dotfan::Pos(b), p), dotfan::Sub(dotfan::Pos(c), p));
    const double len2 = dotfan::Dot(n, n);
    Face f{{0, 0, 0}, 0};
    if (len2 > 0) {
      const double len = std::sqrt(len2);
      f.normal[0] = float(n.x / len);
      f.normal[1] = float(n.y / len);
      f.normal[2] = float(n.z / len);
      f.area = 0.5 * len;
    }
    return f;
  }
  template <class Pred>
  Tri neighbour(Tri t, Pred pred) const {
    const Triangle& x = tris[size_t(t)];
    for (int i = 0; i < x.nbCount; ++i)
      if (pred(int(x.nb[i].edge), int(x.nb[i].flags), x.nb[i].tri)) return x.nb[i].tri;
    for (int32_t n = x.more; n >= 0; n = moreLinks[size_t(n)].next) {
      const Link& e = moreLinks[size_t(n)].value;
      if (pred(int(e.edge), int(e.flags), e.tri)) return e.tri;
    }
    return kNoTri;
  }
  // Calls fn(tri) for the uses of the vertex in order until it returns true;
  // the triangle it stopped at, or kNoTri.
  template <class Fn>
  Tri findUse(Vtx v, Fn fn) const {
    const Vertex& x = vertices[size_t(v)];
    for (int i = 0; i < x.useCount; ++i)
      if (fn(x.use[i])) return x.use[i];
    for (int32_t u = x.more; u >= 0; u = moreUses[size_t(u)].next)
      if (fn(moreUses[size_t(u)].value)) return moreUses[size_t(u)].value;
    return kNoTri;
  }
  Tri fanStart(Pnt p) const {
    const Point& q = points[size_t(p)];
    for (int32_t v = q.firstVertex; v < q.firstVertex + q.vertexCount; ++v) {
      // Coloured vertices keep their triangles.
      if (vertices[size_t(v)].attributes & kDotAttrColour) continue;
      const Tri t = findUse(v, [this](int32_t u) { return tris[size_t(u)].mark == 0; });
      if (t != kNoTri) return t;
    }
    return kNoTri;
  }
  void create(dotGroup* g, Vtx a, Vtx b, Vtx c);
  void release(Tri t);
  bool queueEmpty() const { return heap.empty(); }
  float queueFirstKey() const { return heap.firstKey(); }
  void queue(Pnt p, float key) { heap.insert(p, key); }
  Pnt queuePop() { return heap.pop(); }

  // The drain serves candidates in random places of the mesh, so nearly
  // every record a removal reads misses the cache, one fan triangle after
  // the other. The next candidate is known (the heap's first), and the one
  // after it is one of the first's children: their records are fetched
  // ahead in stages, each stage reading what the one before brought in,
  // while the current candidate is worked on.
  void prefetchAhead() const {
    for (size_t i = 1; i <= dotKeyHeap<int32_t>::kWays; ++i) {
      const Pnt q = heap.at(i, -1);
      if (q >= 0) __builtin_prefetch(&vertices[size_t(points[size_t(q)].firstVertex)]);
    }
    forNextTriangles([this](int32_t t) {
      __builtin_prefetch(&tris[size_t(t)]);
      __builtin_prefetch(&faces[size_t(t)]);
    });
  }
  // The corners of the next candidate's triangles, whose records
  // prefetchAhead asked for before the current candidate's removal.
  void prefetchRing() const {
    forNextTriangles([this](int32_t t) {
      const Triangle& x = tris[size_t(t)];
      for (int k = 0; k < 3; ++k) {
        __builtin_prefetch(&vertices[size_t(x.c[k])]);
        __builtin_prefetch(&points[size_t(x.p[k])]);
      }
    });
  }
  // A fan is walked one neighbour after the other, each step waiting for
  // the record the one before named; the point's uses name them all at
  // once, so they are asked for together before the walk.
  void prefetchFan(Pnt p) const {
    const Point& q = points[size_t(p)];
    for (int32_t v = q.firstVertex; v < q.firstVertex + q.vertexCount; ++v) {
      const Vertex& x = vertices[size_t(v)];
      for (int i = 0; i < x.useCount; ++i) {
        __builtin_prefetch(&tris[size_t(x.use[i])]);
        __builtin_prefetch(&faces[size_t(x.use[i])]);
      }
    }
  }
  void prefetchCorners(Tri t) const {
    const Triangle& x = tris[size_t(t)];
    for (int k = 0; k < 3; ++k) {
      __builtin_prefetch(&vertices[size_t(x.c[k])]);
      __builtin_prefetch(&points[size_t(x.p[k])]);
    }
  }
  void prefetchUses(Vtx v) const {
    const Vertex& x = vertices[size_t(v)];
    for (int i = 0; i < x.useCount; ++i) __builtin_prefetch(&tris[size_t(x.use[i])]);
  }
  // Calls fn(t) for the triangles the next candidate's vertices list
  // inline (all of them but at points of very many triangles).
  template <class Fn>
  void forNextTriangles(Fn fn) const {
    const Pnt next = heap.at(0, -1);
    if (next < 0) return;
    const Point& q = points[size_t(next)];
    for (int32_t v = q.firstVertex; v < q.firstVertex + q.vertexCount; ++v) {
      const Vertex& x = vertices[size_t(v)];
      for (int i = 0; i < x.useCount; ++i) fn(x.use[i]);
    }
  }
};

// Copies the triangles of the levels matching the distance (their marks
// 0, their strip organisation dropped) with every point of the octree in
// the voxel tree's order; false (nothing changed) when the copy cannot
// stand for the octree.
bool dotDecimMeshLoad(dotDecimMesh* mesh, dotOctree* octree, float distance);
// Frees in the octree the triangles the pass freed, makes the ones it made
// and kept, and puts the vertices' work words back.
void dotDecimMeshStore(dotDecimMesh* mesh);
// Loads an indexed triangle list (xyz: three floats per vertex) as the
// octree would hold it in one group without attributes; sourceOf receives
// the input vertex standing for each point (the first met). 0, or -1 for an
// index past the vertices, a position that is not finite or a list too
// large to number in 32 bits.
int dotDecimMeshLoadIndexed(dotDecimMesh* mesh, const float* xyz, size_t vertexCount, const uint32_t* index,
                            size_t indexCount, std::vector<uint32_t>* sourceOf);
// Writes the live triangles' corners as input vertices; the count written.
size_t dotDecimMeshWriteIndexed(const dotDecimMesh* mesh, const std::vector<uint32_t>& sourceOf, uint32_t* out);
