// meshstrips.cpp: strips by greedy walks from seed faces, vertex normals,
// joining and normal packing.
#include "engine/render/mesh/meshstrips.h"

#include <cmath>

int16_t MeshSmoothingAngle = 60;
StripJoinTotals MeshStripJoinTotals;

namespace {

// The vertex of face g that is not on the edge (a, b), or -1.
int32_t ThirdVertex(const MeshFace& g, int32_t a, int32_t b) {
  for (int k = 0; k < 3; ++k)
    if (g.v[k] != a && g.v[k] != b) return g.v[k];
  return -1;
}

// The neighbour of face f across the edge (a, b) in either order, or -1.
int32_t Across(const MeshFace& f, int32_t a, int32_t b) {
  for (int e = 0; e < 3; ++e) {
    const int32_t x = f.v[e], y = f.v[(e + 1) % 3];
    if ((x == a && y == b) || (x == b && y == a)) return f.neighbour[e];
  }
  return -1;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Walker {
  MeshData* mesh;
  std::vector<int32_t> taken;  // 0 free, -1 taken by a kept strip, else the walk's stamp
  float crease;

  // Faces of the strip from seed at rotation r (vertex order). Faces joined
  // are stamped; the caller releases them when the walk is not kept.
  void Walk(int32_t seed, int r, int32_t stamp, std::vector<int32_t>* faces,
            std::vector<int32_t>* verts) {
    faces->clear();
    verts->clear();
    const MeshFace& s = mesh->faces[seed];
    int32_t a = s.v[r], b = s.v[(r + 1) % 3], c = s.v[(r + 2) % 3];
    verts->insert(verts->end(), {a, b, c});
    faces->push_back(seed);
    taken[seed] = stamp;
    int32_t cur = seed;
    for (;;) {
      // Triangle k of a strip holds vertices k, k+1, k+2; the next one
      // shares the last two.
      const int32_t p = (*verts)[verts->size() - 2], q = verts->back();
      const int32_t next = Across(mesh->faces[cur], p, q);
      if (next < 0 || taken[next] != 0) break;
      const MeshFace& g = mesh->faces[next];
      if (g.kind != mesh->faces[cur].kind) break;
      if (Dot(g.normal, mesh->faces[cur].normal) < crease) break;
      const int32_t d = ThirdVertex(g, p, q);
      if (d < 0) break;
      taken[next] = stamp;
      faces->push_back(next);
      verts->push_back(d);
      cur = next;
    }
  }
  void Release(const std::vector<int32_t>& faces, int32_t stamp) {
    for (int32_t f : faces)
      if (taken[f] == stamp) taken[f] = 0;
  }
};

}  // namespace

void MSH_PackNormal(const float in[3], int16_t out[3]) {
  for (int c = 0; c < 3; ++c) {
    const double v = double(in[c]) * 32500;
    out[c] = int16_t(v < 0 ? v - 0.5 : v + 0.5);
  }
}

int MSH_SmoothMesh(MeshData* mesh, int32_t normalMode) {
  if (mesh->faces.empty() || mesh->vertices.empty()) return 0;
  MSH_ComputeFaceNormals(mesh);
  const float crease = float(std::cos(MeshSmoothingAngle * M_PI / 180));
  const int32_t n = int32_t(mesh->faces.size());
  Walker w{mesh, std::vector<int32_t>(n, 0), crease};
  struct Strip {
    std::vector<int32_t> faces, verts;
  };
  std::vector<Strip> strips;
  strips.reserve(size_t(n / 2 + 1));
  int32_t stamp = 0;
  for (int32_t seed = 0; seed < n; ++seed) {
    if (w.taken[seed] != 0) continue;
    Strip tries[3];
    int32_t stamps[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r) {
      // Only rotations whose first crossing edge has a neighbour (the first
      // always runs, so that a lone face still makes a strip).
      const MeshFace& s = mesh->faces[seed];
      if (r > 0 && Across(s, s.v[(r + 1) % 3], s.v[(r + 2) % 3]) < 0) continue;
      stamps[r] = ++stamp;
      w.Walk(seed, r, stamps[r], &tries[r].faces, &tries[r].verts);
      w.Release(tries[r].faces, stamps[r]);  // walks are independent
    }
    const size_t l0 = tries[0].faces.size(), l1 = tries[1].faces.size(), l2 = tries[2].faces.size();
    const int best = (l0 >= l1 && l0 >= l2) ? 0 : (l1 >= l2 ? 1 : 2);
    for (int32_t f : tries[best].faces) w.taken[f] = -1;
    strips.push_back(std::move(tries[best]));
  }
  // Faces by vertex for smoothed normals.
  std::vector<std::vector<int32_t>> byVertex;
  if (normalMode == kNormalsSmoothed) {
    byVertex.resize(mesh->vertices.size());
    for (int32_t i = 0; i < n; ++i)
      for (int32_t x : mesh->faces[i].v) byVertex[x].push_back(i);
  }
  auto vertexNormal = [&](int32_t face, int32_t vertex, float out[3]) {
    const float* fn = mesh->faces[face].normal;
    out[0] = fn[0];
    out[1] = fn[1];
    out[2] = fn[2];
    if (byVertex.empty()) return;
    for (int32_t g : byVertex[vertex]) {
      if (g == face) continue;
      const float* gn = mesh->faces[g].normal;
      if (Dot(fn, gn) >= crease) {
        out[0] += gn[0];
        out[1] += gn[1];
        out[2] += gn[2];
      }
    }
    const float len = std::sqrt(Dot(out, out));
    if (len > 1e-12f)
      for (int c = 0; c < 3; ++c) out[c] /= len;
  };
  mesh->stripVertices.clear();
  mesh->stripLengths.clear();
  mesh->hasEdgeOnlyFaces = false;
  for (const Strip& s : strips) {
    const bool edgeOnly = mesh->faces[s.faces[0]].kind == kFaceEdgeOnly;
    if (edgeOnly) {
      mesh->hasEdgeOnlyFaces = true;
      continue;  // edge-only strips are dropped at once
    }
    for (size_t k = 0; k < s.verts.size(); ++k) {
      // Vertices 0-2 belong to the seed, each further one to its face.
      const int32_t face = s.faces[k < 3 ? 0 : k - 2];
      const FloatPoint3D& p = mesh->vertices[s.verts[k]];
      float nrm[3];
      vertexNormal(face, s.verts[k], nrm);
      mesh->stripVertices.insert(mesh->stripVertices.end(), {p.x, p.y, p.z, nrm[0], nrm[1], nrm[2]});
    }
    mesh->stripLengths.push_back(int32_t(s.verts.size()));
  }
  mesh->hasStrips = true;
  if (mesh->hasEdgeOnlyFaces) {
    // Keep the faces edges need: edge-only faces and their neighbours.
    std::vector<MeshFace> kept;
    for (const MeshFace& f : mesh->faces) {
      bool keep = f.kind == kFaceEdgeOnly;
      for (int32_t q : f.neighbour)
        if (q >= 0 && mesh->faces[q].kind == kFaceEdgeOnly) keep = true;
      if (keep) kept.push_back(f);
    }
    mesh->faces.swap(kept);
    MSH_BuildAdjacency(mesh);
    mesh->flags |= kMeshClassesStale;
  } else {
    mesh->faces.clear();
    mesh->faces.shrink_to_fit();
    mesh->vertices.clear();
    mesh->vertices.shrink_to_fit();
  }
  return 1;
}

bool MSH_JoinStrips(MeshData* mesh, StripJoinTotals* totals) {
  const size_t count = mesh->stripLengths.size();
  int64_t v = 0;
  for (int32_t l : mesh->stripLengths) v += l;
  if (count < 2) {
    totals->vertices += v;
    return false;
  }
  std::vector<float> joined;
  joined.reserve(mesh->stripVertices.size() + count * 3 * kStripStride);
  const float* src = mesh->stripVertices.data();
  int64_t added = 0;
  auto put = [&](const float* vertex) {
    joined.insert(joined.end(), vertex, vertex + kStripStride);
  };
  for (size_t s = 0; s < count; ++s) {
    const int32_t len = mesh->stripLengths[s];
    if (s > 0) {
      // The previous last vertex and this first one repeated: degenerate
      // triangles; one more when the position is odd, to keep the winding.
      put(&joined[joined.size() - kStripStride]);
      put(src);
      added += 2;
      if ((joined.size() / kStripStride) % 2 == 1) {
        put(src);
        ++added;
      }
    }
    for (int32_t k = 0; k < len; ++k) put(src + size_t(k) * kStripStride);
    src += size_t(len) * kStripStride;
  }
  const bool join = double(totals->added + added) / double(totals->vertices + v) < 0.5;
  if (join) {
    mesh->stripVertices.swap(joined);
    mesh->stripLengths.assign(1, int32_t(mesh->stripVertices.size() / kStripStride));
    totals->added += added;
  }
  totals->vertices += v;
  return join;
}

void MSH_StripTriangles(const MeshData& mesh, std::vector<FloatPoint3D>* out) {
  out->clear();
  const float* v = mesh.stripVertices.data();
  for (int32_t len : mesh.stripLengths) {
    if (len < 0) continue;
    for (int32_t i = 0; i + 2 < len; ++i) {
      const float* t[3] = {v + i * kStripStride, v + (i + 1) * kStripStride,
                           v + (i + 2) * kStripStride};
      if (i % 2 == 1) std::swap(t[0], t[1]);
      const auto same = [](const float* a, const float* b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
      };
      if (same(t[0], t[1]) || same(t[1], t[2]) || same(t[0], t[2])) continue;
      for (const float* p : t) out->push_back(FloatPoint3D{p[0], p[1], p[2]});
    }
    v += size_t(len) * kStripStride;
  }
}
