// dotdecimindex.cpp: the decimation pass's compact copy made straight from
// an indexed triangle list, and the result written back as one.
//
// A caller that holds its mesh as positions and an index list (as most
// mesh tools and file formats do) would otherwise put every corner into an
// octree, have the pass copy the octree into its arrays and store the
// result back, and read the triangles out again: three copies of the mesh
// around the pass, each slower than the pass's own first look at every
// point. Here the arrays are filled in one sweep over the index list and
// the triangles left are written out from them.
//
// The copy holds what the octree would: corners at one position share one
// point (the octree shares equal coordinates without attributes), a
// triangle with two corners at one point is left out (the octree refuses
// it), and each triangle lists its neighbours across its edges with the
// octree's flags. Points are numbered in the order the index list first
// reaches them, uses in triangle order.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"

namespace {

using Mesh = dotDecimMesh;

// A position's bits, with -0 taken as 0 (they compare equal).
inline uint32_t dotFloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b == 0x80000000u ? 0 : b;
}

inline uint32_t dotPositionHash(const float* p) {
  uint32_t h = dotFloatBits(p[0]) * 0x9e3779b1u;
  h ^= dotFloatBits(p[1]) * 0x85ebca77u;
  h ^= dotFloatBits(p[2]) * 0xc2b2ae3du;
  return h ^ (h >> 15);
}

// Appends a use of the triangle to the vertex (inline while there is room,
// then in the overflow chain, whose last record is *last).
void dotAppendUse(Mesh* m, int32_t vertex, int32_t tri, int32_t* last) {
  Mesh::Vertex& v = m->vertices[size_t(vertex)];
  if (v.useCount < Mesh::kInlineUses) {
    v.use[v.useCount++] = tri;
    return;
  }
  const int32_t o = int32_t(m->moreUses.size());
  m->moreUses.push_back({-1, tri});
  (*last < 0 ? v.more : m->moreUses[size_t(*last)].next) = o;
  *last = o;
}

}  // namespace

int dotDecimMeshLoadIndexed(dotDecimMesh* m, const float* xyz, size_t vertexCount, const uint32_t* index,
                            size_t indexCount, std::vector<uint32_t>* sourceOf) {
  *m = dotDecimMesh{};
  sourceOf->clear();
  const size_t triangles = indexCount / 3;
  // Vertices and triangles are numbered in 32 bits, the triangles a pass
  // makes too: halving makes about six for every ten it had, and the limit
  // leaves room for eight times the input.
  if (vertexCount > size_t(INT32_MAX) || triangles > size_t(INT32_MAX) / 8) return -1;
  for (size_t i = 0; i < triangles * 3; ++i)
    if (index[i] >= vertexCount) return -1;
  // Points by position: an open-addressed table of point numbers, and each
  // input vertex's point once it has been met.
  std::vector<int32_t> pointOf(vertexCount, -1);
  size_t slots = 16;
  while (slots < 2 * vertexCount) slots *= 2;
  std::vector<int32_t> table(slots, -1);
  m->vertices.reserve(vertexCount);
  m->points.reserve(vertexCount);
  sourceOf->reserve(vertexCount);
  m->tris.reserve(triangles * 9 / 4);  // room for what the pass makes (see dotDecimMeshLoad)
  m->faces.reserve(triangles * 9 / 4);
  m->groups.push_back({nullptr, 0});
  auto pointAt = [&](uint32_t source) -> int32_t {
    int32_t& known = pointOf[source];
    if (known >= 0) return known;
    const float* p = xyz + 3 * size_t(source);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return -1;
    for (size_t s = dotPositionHash(p) & (slots - 1);; s = (s + 1) & (slots - 1)) {
      if (table[s] < 0) {
        const int32_t point = int32_t(m->points.size());
        table[s] = point;
        Mesh::Vertex v{};
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        v.point = point;
        v.more = -1;
        m->vertices.push_back(v);
        m->points.push_back({point, 1});
        sourceOf->push_back(source);
        return known = point;
      }
      const Mesh::Vertex& v = m->vertices[size_t(table[s])];
      if (v.x == p[0] && v.y == p[1] && v.z == p[2]) return known = table[s];
    }
  };
  std::vector<int32_t> lastUse;  // each vertex's last overflow record, once it has one
  for (size_t t = 0; t < triangles; ++t) {
    Mesh::Triangle x{};
    for (int k = 0; k < 3; ++k) {
      x.c[k] = x.p[k] = pointAt(index[3 * t + size_t(k)]);
      if (x.c[k] < 0) return -1;
    }
    if (x.c[0] == x.c[1] || x.c[1] == x.c[2] || x.c[0] == x.c[2]) continue;
    x.chain = Mesh::kNoTri;
    x.more = -1;
    x.alive = 1;
    const int32_t tri = int32_t(m->tris.size());
    m->tris.push_back(x);
    m->faces.push_back(Mesh::FaceOf(m->at(x.c[0]), m->at(x.c[1]), m->at(x.c[2])));
    for (int k = 0; k < 3; ++k) {
      const int32_t v = x.c[k];
      if (m->vertices[size_t(v)].useCount == Mesh::kInlineUses) {
        if (lastUse.empty()) lastUse.assign(vertexCount, -1);
        dotAppendUse(m, v, tri, &lastUse[size_t(v)]);
      } else {
        int32_t none = -1;
        dotAppendUse(m, v, tri, &none);
      }
    }
  }
  m->originals = m->count = int32_t(m->tris.size());
  // Neighbours across each edge: every other triangle with corners at both
  // its ends, found among the uses of its start. The edge running the same
  // way in both is an inconsistent winding.
  int32_t lastLink = -1;
  auto addLink = [&](int32_t tri, const Mesh::Link& link) {
    Mesh::Triangle& x = m->tris[size_t(tri)];
    if (x.nbCount < Mesh::kInlineNeighbours) {
      x.nb[x.nbCount++] = link;
      return;
    }
    const int32_t o = int32_t(m->moreLinks.size());
    m->moreLinks.push_back({-1, link});
    (x.more < 0 ? x.more : m->moreLinks[size_t(lastLink)].next) = o;
    lastLink = o;
  };
  for (int32_t t = 0; t < m->originals; ++t) {
    const Mesh::Triangle self = m->tris[size_t(t)];
    for (int e = 0; e < 3; ++e) {
      const int32_t start = self.c[e], end = self.c[(e + 1) % 3];
      m->findUse(start, [&](int32_t s) {
        if (s == t) return false;
        const Mesh::Triangle& other = m->tris[size_t(s)];
        const int j = other.c[0] == end ? 0 : other.c[1] == end ? 1 : other.c[2] == end ? 2 : -1;
        if (j < 0) return false;
        const int i = m->cornerAt(s, start);
        addLink(t, Mesh::Link{s, uint8_t(e), uint8_t((j + 1) % 3 == i ? 0 : kDotNbrInconsistent)});
        return false;
      });
    }
  }
  return 0;
}

size_t dotDecimMeshWriteIndexed(const dotDecimMesh* m, const std::vector<uint32_t>& sourceOf, uint32_t* out) {
  size_t n = 0;
  for (const Mesh::Triangle& x : m->tris)
    if (x.alive)
      for (int k = 0; k < 3; ++k) out[n++] = sourceOf[size_t(x.c[k])];
  return n;
}
