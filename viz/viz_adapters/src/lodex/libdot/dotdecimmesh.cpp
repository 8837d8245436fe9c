// dotdecimmesh.cpp: loading the levels a decimation pass reduces into
// arrays, the triangle edits of the pass there, and storing the result.
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace {

using Mesh = dotDecimMesh;

// ---- neighbour lists: the inline entries, then the overflow chain ----

// Puts the entry first in the triangle's list.
void dotLinkFront(Mesh* m, int32_t tri, Mesh::Link link) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  if (t.nbCount == Mesh::kInlineNeighbours) {
    // The last inline entry moves to the head of the overflow chain.
    int32_t o = m->freeLink;
    if (o >= 0) {
      m->freeLink = m->moreLinks[size_t(o)].next;
    } else {
      o = int32_t(m->moreLinks.size());
      m->moreLinks.push_back({});
    }
    m->moreLinks[size_t(o)] = {t.more, t.nb[Mesh::kInlineNeighbours - 1]};
    t.more = o;
    --t.nbCount;
  }
  for (int i = t.nbCount; i > 0; --i) t.nb[i] = t.nb[i - 1];
  t.nb[0] = link;
  ++t.nbCount;
}

// Appends the entry at the end of the list (loading, in the octree's order).
void dotLinkBack(Mesh* m, int32_t tri, Mesh::Link link, int32_t* lastMore) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  if (t.nbCount < Mesh::kInlineNeighbours) {
    t.nb[t.nbCount++] = link;
    return;
  }
  const int32_t o = int32_t(m->moreLinks.size());
  m->moreLinks.push_back({-1, link});
  (*lastMore < 0 ? t.more : m->moreLinks[size_t(*lastMore)].next) = o;
  *lastMore = o;
}

// Removes the first entry of the triangle's list that leads to `other`.
void dotUnlinkFirst(Mesh* m, int32_t tri, int32_t other) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  for (int i = 0; i < t.nbCount; ++i) {
    if (t.nb[i].tri != other) continue;
    for (int k = i + 1; k < t.nbCount; ++k) t.nb[k - 1] = t.nb[k];
    --t.nbCount;
    if (t.more >= 0) {
      // The first overflow entry is the next in order: it moves inline.
      const int32_t o = t.more;
      t.nb[t.nbCount++] = m->moreLinks[size_t(o)].link;
      t.more = m->moreLinks[size_t(o)].next;
      m->moreLinks[size_t(o)].next = m->freeLink;
      m->freeLink = o;
    }
    return;
  }
  for (int32_t* at = &t.more; *at >= 0; at = &m->moreLinks[size_t(*at)].next) {
    if (m->moreLinks[size_t(*at)].link.tri != other) continue;
    const int32_t o = *at;
    *at = m->moreLinks[size_t(o)].next;
    m->moreLinks[size_t(o)].next = m->freeLink;
    m->freeLink = o;
    return;
  }
}

// ---- use lists, likewise ----

void dotUseFront(Mesh* m, int32_t vertex, int32_t tri) {
  Mesh::Vertex& v = m->vertices[size_t(vertex)];
  if (v.useCount == Mesh::kInlineUses) {
    int32_t o = m->freeUse;
    if (o >= 0) {
      m->freeUse = m->moreUses[size_t(o)].next;
    } else {
      o = int32_t(m->moreUses.size());
      m->moreUses.push_back({});
    }
    m->moreUses[size_t(o)] = {v.more, v.use[Mesh::kInlineUses - 1]};
    v.more = o;
    --v.useCount;
  }
  for (int i = v.useCount; i > 0; --i) v.use[i] = v.use[i - 1];
  v.use[0] = tri;
  ++v.useCount;
}

void dotUseBack(Mesh* m, int32_t vertex, int32_t tri, int32_t* lastMore) {
  Mesh::Vertex& v = m->vertices[size_t(vertex)];
  if (v.useCount < Mesh::kInlineUses) {
    v.use[v.useCount++] = tri;
    return;
  }
  const int32_t o = int32_t(m->moreUses.size());
  m->moreUses.push_back({-1, tri});
  (*lastMore < 0 ? v.more : m->moreUses[size_t(*lastMore)].next) = o;
  *lastMore = o;
}

// A triangle is listed once per corner vertex (its corners lie at three
// points), so removing its one use removes them all.
void dotUseRemove(Mesh* m, int32_t vertex, int32_t tri) {
  Mesh::Vertex& v = m->vertices[size_t(vertex)];
  for (int i = 0; i < v.useCount; ++i) {
    if (v.use[i] != tri) continue;
    for (int k = i + 1; k < v.useCount; ++k) v.use[k - 1] = v.use[k];
    --v.useCount;
    if (v.more >= 0) {
      const int32_t o = v.more;
      v.use[v.useCount++] = m->moreUses[size_t(o)].tri;
      v.more = m->moreUses[size_t(o)].next;
      m->moreUses[size_t(o)].next = m->freeUse;
      m->freeUse = o;
    }
    return;
  }
  for (int32_t* at = &v.more; *at >= 0; at = &m->moreUses[size_t(*at)].next) {
    if (m->moreUses[size_t(*at)].tri != tri) continue;
    const int32_t o = *at;
    *at = m->moreUses[size_t(o)].next;
    m->moreUses[size_t(o)].next = m->freeUse;
    m->freeUse = o;
    return;
  }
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
    for (int32_t v = p.firstVertex; v < p.firstVertex + p.vertexCount; ++v) {
      m->findUse(v, [&](int32_t s) {
        const Mesh::Triangle& other = m->tris[size_t(s)];
        if (m->groups[other.group].nearDist != nearDist) return false;
        uint8_t flags = 0;
        int j = -1;
        for (int k = 0; k < 3; ++k)
          if (other.c[k] == end) j = k;
        if (j < 0) {
          j = m->cornerAt(s, endPoint);
          if (j < 0) return false;
          flags |= kDotNbrSeam;
        } else if (v != start) {
          flags |= kDotNbrSeam;
        }
        if (other.group != self.group) flags |= kDotNbrOtherGroup;
        const int i = m->cornerAt(s, startPoint);
        if ((j + 1) % 3 != i) flags |= kDotNbrInconsistent;
        const int back = (j + 1) % 3 == i ? j : i;
        dotLinkFront(m, tri, {s, uint8_t(e), flags});
        dotLinkFront(m, s, {tri, uint8_t(back), flags});
        return false;
      });
    }
  }
  for (int k = 0; k < 3; ++k) dotUseFront(m, self.c[k], tri);
}

// Removes the triangle's neighbour entries (and their partners) and its
// uses, as dotTriangleUnregister does.
void dotUnregister(Mesh* m, int32_t tri) {
  Mesh::Triangle& t = m->tris[size_t(tri)];
  for (int i = 0; i < t.nbCount; ++i) dotUnlinkFirst(m, t.nb[i].tri, tri);
  while (t.more >= 0) {
    const int32_t o = t.more;
    dotUnlinkFirst(m, m->moreLinks[size_t(o)].link.tri, tri);
    t.more = m->moreLinks[size_t(o)].next;
    m->moreLinks[size_t(o)].next = m->freeLink;
    m->freeLink = o;
  }
  t.nbCount = 0;
  for (int k = 0; k < 3; ++k) dotUseRemove(m, t.c[k], tri);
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
  std::array<float, 3> n;
  dotPositionsNormal(at(a), at(b), at(c), n.data());
  normals.push_back(n);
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
  m->tris.reserve(triangles);
  m->normals.reserve(triangles);
  m->originalOf.reserve(triangles);
  m->points.reserve(size_t(octree->pointCount));
  m->vertices.reserve(size_t(octree->vertexCount));
  m->savedWork.reserve(size_t(octree->vertexCount));
  auto addPoint = [m](dotPoint* p) {
    const int32_t index = int32_t(m->points.size());
    Mesh::Point q{0.0f, int32_t(m->vertices.size()), 0};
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
      m->normals.push_back({t->normal[0], t->normal[1], t->normal[2]});
      m->originalOf.push_back(t);
      t->mark = int32_t(m->tris.size());
    }
  });
  m->originals = int32_t(m->tris.size());
  m->count = m->originals;
  // Removals make about as many triangles as the pass starts with.
  m->tris.reserve(2 * m->tris.size());
  m->normals.reserve(2 * m->tris.size());
  // Uses and neighbour entries in the octree's order.
  for (size_t v = 0; v < m->vertices.size() && faithful; ++v) {
    int32_t last = -1;
    for (dotUse* u = m->vertices[v].coord->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      const int32_t t = dotIndexOf(m, static_cast<dotTriangle*>(u->element));
      if (t >= 0) dotUseBack(m, int32_t(v), t, &last);  // else another level's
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
      dotLinkBack(m, t, {other, n->edge, n->flags}, &last);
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
