// dotdecimmesh.cpp: loading the levels a decimation pass reduces into
// arrays, the triangle edits of the pass there, and storing the result.
#include "viz/viz_adapters/src/lodex/libdot/dotdecimmesh.h"

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace {

using Mesh = dotDecimMesh;

int32_t dotNewNeighbour(Mesh* m, int32_t owner, int32_t other, int edge, uint8_t flags) {
  int32_t n = m->freeNeighbour;
  if (n >= 0) {
    m->freeNeighbour = m->neighbours[size_t(n)].next;
  } else {
    n = int32_t(m->neighbours.size());
    m->neighbours.push_back({});
  }
  Mesh::Neighbour& e = m->neighbours[size_t(n)];
  e.tri = other;
  e.edge = uint8_t(edge);
  e.flags = flags;
  e.next = m->tris[size_t(owner)].neighbours;
  m->tris[size_t(owner)].neighbours = n;
  return n;
}

void dotNewUse(Mesh* m, int32_t vertex, int32_t tri) {
  int32_t u = m->freeUse;
  if (u >= 0) {
    m->freeUse = m->uses[size_t(u)].next;
  } else {
    u = int32_t(m->uses.size());
    m->uses.push_back({});
  }
  m->uses[size_t(u)] = {m->vertices[size_t(vertex)].uses, tri};
  m->vertices[size_t(vertex)].uses = u;
}

int dotCornerAtPoint(const Mesh* m, int32_t t, int32_t p) {
  for (int i = 0; i < 3; ++i)
    if (m->point(m->tris[size_t(t)].c[i]) == p) return i;
  return -1;
}

// The neighbour entries of a new triangle and its uses, found as the
// octree finds them (dotTriangleRegister): edges 2, 0 and 1; for each, the
// triangles of every vertex at the edge's start point, newest use first.
void dotRegister(Mesh* m, int32_t tri) {
  static const int kEdgeOrder[3] = {2, 0, 1};
  const int32_t group = m->tris[size_t(tri)].group;
  const float nearDist = m->groups[size_t(group)].nearDist;
  for (int e : kEdgeOrder) {
    const int32_t start = m->tris[size_t(tri)].c[e];
    const int32_t end = m->tris[size_t(tri)].c[(e + 1) % 3];
    const Mesh::Point& p = m->points[size_t(m->point(start))];
    for (int32_t v = p.firstVertex; v < p.firstVertex + p.vertexCount; ++v) {
      for (int32_t u = m->vertices[size_t(v)].uses; u >= 0; u = m->uses[size_t(u)].next) {
        const int32_t s = m->uses[size_t(u)].tri;
        const Mesh::Triangle& other = m->tris[size_t(s)];
        if (m->groups[size_t(other.group)].nearDist != nearDist) continue;
        uint8_t flags = 0;
        int j = -1;
        for (int k = 0; k < 3; ++k)
          if (other.c[k] == end) j = k;
        if (j < 0) {
          j = dotCornerAtPoint(m, s, m->point(end));
          if (j < 0) continue;
          flags |= kDotNbrSeam;
        } else if (v != start) {
          flags |= kDotNbrSeam;
        }
        if (other.group != group) flags |= kDotNbrOtherGroup;
        const int i = dotCornerAtPoint(m, s, m->point(start));
        if ((j + 1) % 3 == i) {
          dotNewNeighbour(m, tri, s, e, flags);
          dotNewNeighbour(m, s, tri, j, flags);
        } else {
          flags |= kDotNbrInconsistent;
          dotNewNeighbour(m, tri, s, e, flags);
          dotNewNeighbour(m, s, tri, i, flags);
        }
      }
    }
  }
  for (int k = 0; k < 3; ++k) dotNewUse(m, m->tris[size_t(tri)].c[k], tri);
}

// Removes the triangle's neighbour entries (and their partners) and its
// uses, as dotTriangleUnregister does.
void dotUnregister(Mesh* m, int32_t tri) {
  while (m->tris[size_t(tri)].neighbours >= 0) {
    const int32_t n = m->tris[size_t(tri)].neighbours;
    m->tris[size_t(tri)].neighbours = m->neighbours[size_t(n)].next;
    const int32_t other = m->neighbours[size_t(n)].tri;
    for (int32_t* at = &m->tris[size_t(other)].neighbours; *at >= 0; at = &m->neighbours[size_t(*at)].next) {
      if (m->neighbours[size_t(*at)].tri == tri) {
        const int32_t partner = *at;
        *at = m->neighbours[size_t(partner)].next;
        m->neighbours[size_t(partner)].next = m->freeNeighbour;
        m->freeNeighbour = partner;
        break;
      }
    }
    m->neighbours[size_t(n)].next = m->freeNeighbour;
    m->freeNeighbour = n;
  }
  for (int k = 0; k < 3; ++k) {
    for (int32_t* at = &m->vertices[size_t(m->tris[size_t(tri)].c[k])].uses; *at >= 0;) {
      if (m->uses[size_t(*at)].tri == tri) {
        const int32_t gone = *at;
        *at = m->uses[size_t(gone)].next;
        m->uses[size_t(gone)].next = m->freeUse;
        m->freeUse = gone;
      } else {
        at = &m->uses[size_t(*at)].next;
      }
    }
  }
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
  return i >= 0 && i < int32_t(m->tris.size()) && m->tris[size_t(i)].original == t ? i : -1;
}

void dotRestoreWork(Mesh* m) {
  for (size_t v = 0; v < m->vertices.size(); ++v) m->vertices[v].coord->work = m->savedWork[v];
}

}  // namespace

void dotDecimMesh::create(dotGroup* g, Vtx a, Vtx b, Vtx c) {
  int32_t group = 0;
  while (groups[size_t(group)].group != g) ++group;
  Triangle t{};
  t.c[0] = a;
  t.c[1] = b;
  t.c[2] = c;
  t.group = group;
  t.chain = kNoTri;
  t.neighbours = -1;
  t.alive = 1;
  dotPointsNormal(coord(a)->point, coord(b)->point, coord(c)->point, t.normal);
  tris.push_back(t);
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
  m->points.reserve(size_t(octree->pointCount));
  m->vertices.reserve(size_t(octree->vertexCount));
  m->savedWork.reserve(size_t(octree->vertexCount));
  auto addPoint = [m](dotPoint* p) {
    const int32_t index = int32_t(m->points.size());
    Mesh::Point q{p->x, p->y, p->z, 0.0f, int32_t(m->vertices.size()), 0};
    for (dotCoord* v = p->vertices; v; v = v->next) {
      m->savedWork.push_back(v->work);
      v->work = int32_t(m->vertices.size());
      m->vertices.push_back({v, index, -1, v->attributes});
      ++q.vertexCount;
    }
    m->points.push_back(q);
  };
  dotEachPoint(octree->root, addPoint);
  dotOctreeForEachGroup(octree, distance, [m](dotGroup* g) {
    const int32_t group = int32_t(m->groups.size());
    m->groups.push_back({g, g->level->nearDist});
    for (dotTriangle* t = g->triangles; t; t = t->next) {
      Mesh::Triangle x{};
      for (int k = 0; k < 3; ++k) x.c[k] = t->c[k]->work;
      x.group = group;
      x.chain = Mesh::kNoTri;
      x.neighbours = -1;
      for (int k = 0; k < 3; ++k) x.normal[k] = t->normal[k];
      x.original = t;
      x.alive = 1;
      m->tris.push_back(x);
      t->mark = int32_t(m->tris.size());
    }
  });
  m->originals = int32_t(m->tris.size());
  m->count = m->originals;
  bool faithful = true;
  // Uses and neighbour entries in the octree's order (each list is built
  // by appending, so it keeps that order).
  for (size_t v = 0; v < m->vertices.size(); ++v) {
    int32_t last = -1;
    for (dotUse* u = m->vertices[v].coord->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      const int32_t t = dotIndexOf(m, static_cast<dotTriangle*>(u->element));
      if (t < 0) continue;  // another level's
      const int32_t at = int32_t(m->uses.size());
      m->uses.push_back({-1, t});
      (last < 0 ? m->vertices[v].uses : m->uses[size_t(last)].next) = at;
      last = at;
    }
  }
  for (int32_t t = 0; t < m->originals && faithful; ++t) {
    int32_t last = -1;
    for (dotNeighbour* n = m->tris[size_t(t)].original->neighbours; n; n = n->next) {
      const int32_t other = dotIndexOf(m, n->tri);
      if (other < 0) {
        faithful = false;
        break;
      }
      const int32_t at = int32_t(m->neighbours.size());
      m->neighbours.push_back({-1, other, n->edge, n->flags});
      (last < 0 ? m->tris[size_t(t)].neighbours : m->neighbours[size_t(last)].next) = at;
      last = at;
    }
  }
  for (const Mesh::Triangle& x : m->tris) x.original->mark = 0;
  if (!faithful) {
    dotRestoreWork(m);
    *m = dotDecimMesh{};
  }
  return faithful;
}

void dotDecimMeshStore(dotDecimMesh* m) {
  for (int32_t t = 0; t < m->originals; ++t) {
    Mesh::Triangle& x = m->tris[size_t(t)];
    if (!x.alive)
      dotTriangleFree(x.original);
    else if (x.chained)
      x.original->chain = nullptr;
  }
  for (size_t t = size_t(m->originals); t < m->tris.size(); ++t) {
    const Mesh::Triangle& x = m->tris[t];
    if (x.alive)
      dotGroupCreateTriangle(m->octree, m->groups[size_t(x.group)].group, m->coord(x.c[0]),
                             m->coord(x.c[1]), m->coord(x.c[2]));
  }
  dotRestoreWork(m);
}
