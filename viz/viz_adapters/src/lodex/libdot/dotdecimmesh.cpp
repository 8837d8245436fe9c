// dotdecimmesh.cpp: loading the levels a decimation pass reduces into
// arrays, the triangle edits of the pass there, and storing the result.
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"


#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace {

using Mesh = dotDecimMesh;

// ---- lists of a few entries inline, newest first, then an overflow chain ----

// The parts of one such list: its inline entries and their count, the head
// of its overflow chain, and the chain records with their free list.
template <typename T, size_t N>
struct dotSmallList {
  T (&entries)[N];
  uint8_t& count;
  int32_t& more;
  std::vector<Mesh::More<T>>& pool;
  int32_t& spare;
};

template <typename T, size_t N>
dotSmallList<T, N> dotListOf(T (&entries)[N], uint8_t& count, int32_t& more, std::vector<Mesh::More<T>>& pool,
                             int32_t& spare) {
  return {entries, count, more, pool, spare};
}

template <typename T, size_t N>
void dotListFront(dotSmallList<T, N> l, const T& value) {
  if (l.count == N) {
    // The last inline entry moves to the head of the overflow chain.
    int32_t o = l.spare;
    if (o >= 0) {
      l.spare = l.pool[size_t(o)].next;
    } else {
      o = int32_t(l.pool.size());
      l.pool.push_back({});
    }
    l.pool[size_t(o)] = {l.more, l.entries[N - 1]};
    l.more = o;
    --l.count;
  }
  for (size_t i = l.count; i > 0; --i) l.entries[i] = l.entries[i - 1];
  l.entries[0] = value;
  ++l.count;
}

// Appends (loading, in the octree's order); *last is the chain's last record.
template <typename T, size_t N>
void dotListBack(dotSmallList<T, N> l, const T& value, int32_t* last) {
  if (l.count < N) {
    l.entries[l.count++] = value;
    return;
  }
  const int32_t o = int32_t(l.pool.size());
  l.pool.push_back({-1, value});
  (*last < 0 ? l.more : l.pool[size_t(*last)].next) = o;
  *last = o;
}

// Removes the first entry the predicate accepts.
template <typename T, size_t N, class Match>
void dotListRemoveFirst(dotSmallList<T, N> l, Match match) {
  for (size_t i = 0; i < l.count; ++i) {
    if (!match(l.entries[i])) continue;
    for (size_t k = i + 1; k < l.count; ++k) l.entries[k - 1] = l.entries[k];
    --l.count;
    if (l.more >= 0) {
      // The first overflow entry is the next in order: it moves inline.
      const int32_t o = l.more;
      l.entries[l.count++] = l.pool[size_t(o)].value;
      l.more = l.pool[size_t(o)].next;
      l.pool[size_t(o)].next = l.spare;
      l.spare = o;
    }
    return;
  }
  for (int32_t* at = &l.more; *at >= 0; at = &l.pool[size_t(*at)].next) {
    if (!match(l.pool[size_t(*at)].value)) continue;
    const int32_t o = *at;
    *at = l.pool[size_t(o)].next;
    l.pool[size_t(o)].next = l.spare;
    l.spare = o;
    return;
  }
}

dotSmallList<Mesh::Link, Mesh::kInlineNeighbours> dotLinks(Mesh* m, int32_t tri) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  return dotListOf(t.nb, t.nbCount, t.more, m->moreLinks, m->freeLink);
}

dotSmallList<int32_t, Mesh::kInlineUses> dotUses(Mesh* m, int32_t vertex) {
  Mesh::Vertex& v = m->vertices[size_t(vertex)];
  return dotListOf(v.use, v.useCount, v.more, m->moreUses, m->freeUse);
}

// The neighbour entries of a new triangle and its uses, found as the
// octree finds them (dotTriangleRegister): edges 2, 0 and 1; for each, the
// triangles of every vertex at the edge's start point, newest use first.
void dotRegister(Mesh* m, int32_t tri) {
  static const int kEdgeOrder[3] = {2, 0, 1};
  const Mesh::Triangle self = m->tris[size_t(tri)];
  const float nearDist = m->groups[self.group].nearDist;
  for (int e : kEdgeOrder) {
    const int32_t start = self.c[e], end = self.c[(e + 1) % 3];
    const int32_t startPoint = self.p[e], endPoint = self.p[(e + 1) % 3];
    const Mesh::Point& p = m->points[size_t(startPoint)];
    // Most triangles met share no edge with this one. At an end point of
    // one vertex (no attribute seam there) a corner lies at the point
    // exactly when it is that vertex, so their points need not be read.
    const bool endAlone = m->points[size_t(endPoint)].vertexCount == 1;
    for (int32_t v = p.firstVertex; v < p.firstVertex + p.vertexCount; ++v) {
      m->findUse(v, [&](int32_t s) {
        const Mesh::Triangle& other = m->tris[size_t(s)];
        uint8_t flags = 0;
        int j = -1;
        for (int k = 0; k < 3; ++k)
          if (other.c[k] == end) j = k;
        if (j < 0) {
          if (endAlone) return false;
          j = m->cornerAt(s, endPoint);
          if (j < 0) return false;
          flags |= kDotNbrSeam;
        } else if (v != start) {
          flags |= kDotNbrSeam;
        }
        if (m->groups[other.group].nearDist != nearDist) return false;
        if (other.group != self.group) flags |= kDotNbrOtherGroup;
        const int i = m->cornerAt(s, startPoint);
        if ((j + 1) % 3 != i) flags |= kDotNbrInconsistent;
        const int back = (j + 1) % 3 == i ? j : i;
        dotListFront(dotLinks(m, tri), Mesh::Link{s, uint8_t(e), flags});
        dotListFront(dotLinks(m, s), Mesh::Link{tri, uint8_t(back), flags});
        return false;
      });
    }
  }
  for (int k = 0; k < 3; ++k) dotListFront(dotUses(m, self.c[k]), tri);
}

// Removes the triangle's neighbour entries (and their partners) and its
// uses, as dotTriangleUnregister does.
void dotUnregister(Mesh* m, int32_t tri) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  auto back = [tri](const Mesh::Link& l) { return l.tri == tri; };
  for (int i = 0; i < t.nbCount; ++i) dotListRemoveFirst(dotLinks(m, t.nb[i].tri), back);
  while (t.more >= 0) {
    const int32_t o = t.more;
    dotListRemoveFirst(dotLinks(m, m->moreLinks[size_t(o)].value.tri), back);
    t.more = m->moreLinks[size_t(o)].next;
    m->moreLinks[size_t(o)].next = m->freeLink;
    m->freeLink = o;
  }
  t.nbCount = 0;
  // A triangle is listed once per corner vertex (its corners lie at three
  // points), so removing its first use removes them all.
  for (int k = 0; k < 3; ++k) dotListRemoveFirst(dotUses(m, t.c[k]), [tri](int32_t u) { return u == tri; });
}

// The points of the voxel tree in the order dotOctreeForEachPoint visits
// them (without its progress ticks: the pass's own walk gives those).
template <typename Fn>
void dotEachPoint(dotVoxel* voxel, Fn& fn) {
  if (voxel->count < 0) {
    for (dotVoxel* child : voxel->child) dotEachPoint(child, fn);
    return;
  }
  for (dotPoint* p = voxel->points; p; p = p->next) fn(p);
}

// The index of a triangle of the copy, from the mark it carries while
// loading; -1 for a triangle outside the selected levels.
int32_t dotIndexOf(const Mesh* m, const dotTriangle* t) {
  const int32_t i = t->mark - 1;
  return i >= 0 && i < m->originals && m->originalOf[size_t(i)] == t ? i : -1;
}

void dotRestoreWork(Mesh* m) {
  for (size_t v = 0; v < m->vertices.size(); ++v) m->vertices[v].coord->work = m->savedWork[v];
}

}  // namespace

void dotDecimMesh::create(dotGroup* g, Vtx a, Vtx b, Vtx c) {
  uint16_t group = 0;
  while (groups[group].group != g) ++group;
  Triangle t{};
  t.c[0] = a;
  t.c[1] = b;
  t.c[2] = c;
  for (int k = 0; k < 3; ++k) t.p[k] = point(t.c[k]);
  t.group = group;
  t.chain = kNoTri;
  t.more = -1;
  t.alive = 1;
  tris.push_back(t);
  faces.push_back(FaceOf(at(a), at(b), at(c)));
  dotRegister(this, int32_t(tris.size() - 1));
  ++count;
}

void dotDecimMesh::release(Tri t) {
  dotUnregister(this, t);
  tris[size_t(t)].alive = 0;
  --count;
}

bool dotDecimMeshLoad(dotDecimMesh* m, dotOctree* octree, float distance) {
  *m = dotDecimMesh{};
  m->octree = octree;
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      if (l->nearDist == kDotAllLods) return false;
  const size_t triangles = size_t(dotOctreeCountTriangles(octree, distance));
  // Halving a mesh makes about as many new triangles as it had (a removal
  // frees some six and makes four), more where holes are refilled again:
  // room for them from the start, so that the copy is not moved (and its
  // pages touched twice) while the pass runs.
  m->tris.reserve(triangles * 9 / 4);
  m->faces.reserve(triangles * 9 / 4);
  m->originalOf.reserve(triangles);
  m->points.reserve(size_t(octree->pointCount));
  m->vertices.reserve(size_t(octree->vertexCount));
  m->savedWork.reserve(size_t(octree->vertexCount));
  auto addPoint = [m](dotPoint* p) {
    const int32_t index = int32_t(m->points.size());
    Mesh::Point q{int32_t(m->vertices.size()), 0};
    for (dotCoord* v = p->vertices; v; v = v->next) {
      m->savedWork.push_back(v->work);
      v->work = int32_t(m->vertices.size());
      Mesh::Vertex x{};
      x.x = p->x;
      x.y = p->y;
      x.z = p->z;
      x.point = index;
      x.coord = v;
      x.more = -1;
      x.attributes = v->attributes;
      m->vertices.push_back(x);
      ++q.vertexCount;
    }
    m->points.push_back(q);
  };
  dotEachPoint(dotOctreeRoot(octree), addPoint);
  bool faithful = true;
  dotOctreeForEachGroup(octree, distance, [m, &faithful](dotGroup* g) {
    if (m->groups.size() == 0xffff) faithful = false;
    const uint16_t group = uint16_t(m->groups.size());
    m->groups.push_back({g, g->level->nearDist});
    for (dotTriangle* t = g->triangles; t; t = t->next) {
      Mesh::Triangle x{};
      for (int k = 0; k < 3; ++k) {
        x.c[k] = t->c[k]->work;
        x.p[k] = m->vertices[size_t(x.c[k])].point;
      }
      x.group = group;
      x.chain = Mesh::kNoTri;
      x.more = -1;
      x.alive = 1;
      m->tris.push_back(x);
      m->faces.push_back({{t->normal[0], t->normal[1], t->normal[2]}, m->areaOf(x)});
      m->originalOf.push_back(t);
      t->mark = int32_t(m->tris.size());
    }
  });
  m->originals = int32_t(m->tris.size());
  m->count = m->originals;
  // Uses and neighbour entries in the octree's order.
  for (size_t v = 0; v < m->vertices.size() && faithful; ++v) {
    int32_t last = -1;
    for (dotUse* u = m->vertices[v].coord->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      const int32_t t = dotIndexOf(m, static_cast<dotTriangle*>(u->element));
      if (t >= 0) dotListBack(dotUses(m, int32_t(v)), t, &last);  // else another level's
    }
  }
  for (int32_t t = 0; t < m->originals && faithful; ++t) {
    int32_t last = -1;
    for (dotNeighbour* n = m->originalOf[size_t(t)]->neighbours; n; n = n->next) {
      const int32_t other = dotIndexOf(m, n->tri);
      if (other < 0) {
        faithful = false;
        break;
      }
      dotListBack(dotLinks(m, t), Mesh::Link{other, n->edge, n->flags}, &last);
    }
  }
  for (dotTriangle* t : m->originalOf) t->mark = 0;
  if (!faithful) {
    dotRestoreWork(m);
    *m = dotDecimMesh{};
  }
  return faithful;
}

void dotDecimMeshStore(dotDecimMesh* m) {
  for (int32_t t = 0; t < m->originals; ++t) {
    const Mesh::Triangle& x = m->tris[size_t(t)];
    if (!x.alive)
      dotTriangleFree(m->originalOf[size_t(t)]);
    else if (x.chained)
      m->originalOf[size_t(t)]->chain = nullptr;
  }
  for (size_t t = size_t(m->originals); t < m->tris.size(); ++t) {
    const Mesh::Triangle& x = m->tris[t];
    if (x.alive)
      dotGroupCreateTriangle(m->octree, m->groups[x.group].group, m->coord(x.c[0]), m->coord(x.c[1]),
                             m->coord(x.c[2]));
  }
  dotRestoreWork(m);
}
