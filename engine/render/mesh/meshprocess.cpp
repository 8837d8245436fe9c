// meshprocess.cpp: merging, welding, clean-up, bounds, adjacency, normals
// and edge classes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/mesh/meshdata.h"

namespace {

// Absolute tolerance per axis in model units, with a strict less-than. Welding, the
// degenerate-face test and the face normal share it, so corners that welding would treat as equal
// also count as equal in the later steps.
constexpr float kEqual = 0.0001f;

bool Same(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) < kEqual && std::fabs(a.y - b.y) < kEqual &&
         std::fabs(a.z - b.z) < kEqual;
}

}  // namespace

MeshFace MSH_Face(int32_t a, int32_t b, int32_t c) {
  MeshFace f{};
  f.v[0] = a;
  f.v[1] = b;
  f.v[2] = c;
  f.neighbour[0] = f.neighbour[1] = f.neighbour[2] = -1;
  f.openEdges = 3;
  return f;
}

// The whole flag words must match, so a mesh already marked prepared does not merge with one that
// is not. Strips rule a mesh out because MSH_AppendMesh carries over faces and vertices but no
// strips.
bool MSH_Mergeable(const MeshData& a, const MeshData& b) {
  return a.flags == b.flags && a.attribute == b.attribute && a.pen == b.pen &&
         a.lineStyle == b.lineStyle && !a.hasStrips && !b.hasStrips &&
         std::fabs(a.transparency - b.transparency) <= 0.0001f && a.fillKey == b.fillKey;
}

// The vertex count is taken before anything is added and becomes the offset: with 8 vertices in
// `into`, a face (0, 1, 2) arrives as (8, 9, 10). Neighbours are cleared because they index the
// faces of `from`; MSH_BuildAdjacency has to run again afterwards. `from` must be another mesh
// than `into`, as the push_back may move the faces being walked.
void MSH_AppendMesh(MeshData* into, const MeshData& from, int16_t k) {
  const int32_t base = int32_t(into->vertices.size());
  for (MeshFace f : from.faces) {
    for (int32_t& v : f.v) v += base;
    for (int32_t& n : f.neighbour) n = -1;
    f.group = k;
    into->faces.push_back(f);
  }
  into->vertices.insert(into->vertices.end(), from.vertices.begin(), from.vertices.end());
  for (MeshGroupRecord g : from.groups) {
    g.group = k;
    into->groups.push_back(g);
  }
  into->structures.insert(into->structures.end(), from.structures.begin(), from.structures.end());
}

// Sorts vertex numbers by x, then lets each vertex not yet taken claim the later ones within
// tolerance. Distance is measured to the claiming vertex's original position, so chains do not
// collapse: at x = 0, 0.00008 and 0.00016 the first takes the second, and the third stays
// separate. The vertex array keeps its length; merged entries merely lose their faces until
// MSH_RemoveUnusedVertices.
void MSH_WeldVertices(MeshData* mesh, int32_t* merged) {
  const int32_t n = int32_t(mesh->vertices.size());
  if (merged) *merged = 0;
  if (n < 2) return;
  // Shell sort of the order by x.
  std::vector<int32_t> order(n);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Gaps of n or more do nothing. The final gap of 1 is what guarantees a full sort, on which the
  // early end of the scan below depends.
  static const int32_t kGaps[] = {1391376, 463792, 198768, 86961, 33936, 13776, 4592, 1968,
                                  861,     336,    112,    48,    21,    7,     3,     1};
  const std::vector<FloatPoint3D>& v = mesh->vertices;
  for (int32_t gap : kGaps) {
    for (int32_t i = gap; i < n; ++i) {
      const int32_t t = order[i];
      int32_t j = i;
      for (; j >= gap && v[order[j - gap]].x > v[t].x; j -= gap) order[j] = order[j - gap];
      order[j] = t;
    }
  }
  std::vector<int32_t> rep(n, -1);
  // Means go into a copy because `v` refers to the mesh's own vertices, and later comparisons must
  // still see the original positions.
  std::vector<FloatPoint3D> out = v;
  int32_t count = 0;
  for (int32_t a = 0; a < n; ++a) {
    const int32_t i = order[a];
    if (rep[i] != -1) continue;
    rep[i] = i;
    double sx = v[i].x, sy = v[i].y, sz = v[i].z;
    int32_t k = 1;
    // The order ascends in x, so the first vertex beyond the tolerance ends the scan and no lower
    // bound is needed.
    for (int32_t b = a + 1; b < n && v[order[b]].x < v[i].x + kEqual; ++b) {
      const int32_t j = order[b];
      if (rep[j] != -1) continue;
      if (std::fabs(v[j].y - v[i].y) < kEqual && std::fabs(v[j].z - v[i].z) < kEqual) {
        rep[j] = i;
        sx += v[j].x;
        sy += v[j].y;
        sz += v[j].z;
        ++k;
      }
    }
    if (k > 1) {
      out[i] = FloatPoint3D{float(sx / k), float(sy / k), float(sz / k)};
      count += k - 1;
    }
  }
  mesh->vertices = out;
  // Indices outside the vertex range pass through unchanged; MSH_RemoveDegenerateFaces drops their
  // faces.
  for (MeshFace& f : mesh->faces)
    for (int32_t& x : f.v)
      if (x >= 0 && x < n) x = rep[x];
  if (merged) *merged = count;
}

// Must run before the steps that index vertices unchecked, such as MSH_RemoveUnusedVertices and
// MSH_ComputeBounds. Three distinct corners on one line are not caught here. Removal shifts face
// numbers, so earlier neighbour links no longer hold.
void MSH_RemoveDegenerateFaces(MeshData* mesh) {
  const auto& v = mesh->vertices;
  const int32_t n = int32_t(v.size());
  auto bad = [&](const MeshFace& f) {
    for (int32_t x : f.v)
      if (x < 0 || x >= n) return true;  // a face naming a vertex the mesh lacks
    return Same(v[f.v[0]], v[f.v[1]]) || Same(v[f.v[1]], v[f.v[2]]) || Same(v[f.v[0]], v[f.v[2]]);
  };
  mesh->faces.erase(std::remove_if(mesh->faces.begin(), mesh->faces.end(), bad), mesh->faces.end());
}

void MSH_RemoveUnusedVertices(MeshData* mesh) {
  // -1 marks an unused vertex and 0 a used one; the loop below then replaces each 0 by the new
  // index. If faces use vertices 0, 2 and 5, these become 0, 1 and 2, in their old order.
  std::vector<int32_t> map(mesh->vertices.size(), -1);
  for (const MeshFace& f : mesh->faces)
    for (int32_t x : f.v) map[x] = 0;
  std::vector<FloatPoint3D> kept;
  for (size_t i = 0; i < map.size(); ++i)
    if (map[i] == 0) {
      map[i] = int32_t(kept.size());
      kept.push_back(mesh->vertices[i]);
    }
  for (MeshFace& f : mesh->faces)
    for (int32_t& x : f.v) x = map[x];
  mesh->vertices.swap(kept);
}

// Covers only vertices that faces use. A mesh without faces ends with the empty-bounds constants,
// which callers must expect. In the initialisers the last pair is maximum before minimum, unlike x
// and y.
void MSH_ComputeBounds(MeshData* mesh) {
  FloatBounds3D all{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                    kEmptyBoundsMax, kEmptyBoundsMin};
  for (MeshFace& f : mesh->faces) {
    FloatBounds3D b{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                    kEmptyBoundsMax, kEmptyBoundsMin};
    for (int32_t x : f.v) {
      const FloatPoint3D& p = mesh->vertices[x];
      b.minX = std::min(b.minX, p.x);
      b.maxX = std::max(b.maxX, p.x);
      b.minY = std::min(b.minY, p.y);
      b.maxY = std::max(b.maxY, p.y);
      b.minZ = std::min(b.minZ, p.z);
      b.maxZ = std::max(b.maxZ, p.z);
    }
    f.bounds = b;
    all.minX = std::min(all.minX, b.minX);
    all.maxX = std::max(all.maxX, b.maxX);
    all.minY = std::min(all.minY, b.minY);
    all.maxY = std::max(all.maxY, b.maxY);
    all.minZ = std::min(all.minZ, b.minZ);
    all.maxZ = std::max(all.maxZ, b.maxZ);
  }
  mesh->bounds = all;
}

namespace {

struct Linker {
  MeshData* mesh;
  bool sameAllowed;
  int32_t links = 0;

  // Makes at most one link per call, between the first pair of free edges that match. Faces (0, 1,
  // 2) and (2, 1, 3) run their common edge as 1-2 and 2-1, so edge 1 of the first is linked to
  // edge 0 of the second. An edge holds one neighbour: where three faces meet, the first pair
  // tried wins and the third stays open.
  bool Link(int32_t p, int32_t q) {
    if (p == q) return false;
    MeshFace& a = mesh->faces[p];
    MeshFace& b = mesh->faces[q];
    if (!a.openEdges || !b.openEdges) return false;
    for (int e = 0; e < 3; ++e) {
      if (a.neighbour[e] != -1) continue;
      const int32_t x = a.v[e], y = a.v[(e + 1) % 3];
      for (int f = 0; f < 3; ++f) {
        if (b.neighbour[f] != -1) continue;
        const int32_t c = b.v[f], d = b.v[(f + 1) % 3];
        if ((x == d && y == c) || (sameAllowed && x == c && y == d)) {
          a.neighbour[e] = q;
          b.neighbour[f] = p;
          --a.openEdges;
          --b.openEdges;
          ++links;
          return true;
        }
      }
    }
    return false;
  }
};

}  // namespace

int MSH_BuildAdjacency(MeshData* mesh) {
  for (MeshFace& f : mesh->faces) {
    f.neighbour[0] = f.neighbour[1] = f.neighbour[2] = -1;
    f.openEdges = 3;
  }
  const int32_t n = int32_t(mesh->faces.size());
  if (n <= 1) return 0;
  mesh->flags |= kMeshClassesStale;
  Linker link{mesh, !(mesh->flags & kMeshConsistentOnly)};
  // Up to 9 faces, trying every pair costs at most 36 calls. Larger meshes first link successive
  // faces, which keeps fully linked ones out of the vertex lists, then try only faces with a
  // common vertex, as faces sharing an edge must have one.
  if (n > 9) {
    for (int32_t i = 0; i + 1 < n; ++i) link.Link(i, i + 1);
    // Faces by vertex (only those with open edges), then every pair of each.
    std::vector<std::vector<int32_t>> byVertex(mesh->vertices.size());
    for (int32_t i = 0; i < n; ++i) {
      if (!mesh->faces[i].openEdges) continue;
      for (int32_t x : mesh->faces[i].v) byVertex[x].push_back(i);
    }
    for (const auto& list : byVertex)
      for (size_t a = 0; a < list.size(); ++a)
        for (size_t b = a + 1; b < list.size(); ++b) link.Link(list[a], list[b]);
  } else {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i + 1; j < n; ++j) link.Link(i, j);
  }
  // Each link closes two of the 3n edges. A cube has 12 faces and 18 links: 18 x 2 = 12 x 3, so it
  // is closed.
  if (int64_t{link.links} * 2 == int64_t{n} * 3) {
    mesh->flags |= kMeshClosed;
    mesh->flags &= ~kMeshOrientationUnknown;
  }
  for (MeshFace& f : mesh->faces) f.work[0] = f.work[1] = 0;
  return 0;
}

// The order matters. Welding gives faces common vertex indices, which adjacency compares, and can
// collapse small faces; removing those may orphan vertices. Adjacency comes last because it stores
// face numbers. A cube of 36 separate vertices comes out with 8.
int MSH_PrepareMesh(MeshData* mesh) {
  mesh->flags |= kMeshPrepared;
  int32_t merged = 0;
  MSH_WeldVertices(mesh, &merged);
  MSH_RemoveDegenerateFaces(mesh);
  MSH_RemoveUnusedVertices(mesh);
  MSH_ComputeBounds(mesh);
  return MSH_BuildAdjacency(mesh);
}

// Sums over the edges (Newell's method); (0,0,0), (1,0,0), (0,1,0) gives +z. False means two
// corners coincide. True does not promise a unit normal: for a sliver whose sums stay within 1e-7
// the result is zero.
bool MSH_FaceNormal(const MeshFace& face, const FloatPoint3D* v, float out[3]) {
  out[0] = out[1] = out[2] = 0;
  const FloatPoint3D* p[3] = {&v[face.v[0]], &v[face.v[1]], &v[face.v[2]]};
  if (Same(*p[0], *p[1]) || Same(*p[1], *p[2]) || Same(*p[0], *p[2])) return false;
  double nx = 0, ny = 0, nz = 0;
  for (int e = 0; e < 3; ++e) {
    const FloatPoint3D &a = *p[e], &b = *p[(e + 1) % 3];
    nx += double(a.y - b.y) * (a.z + b.z);
    ny += double(a.z - b.z) * (a.x + b.x);
    nz += double(a.x - b.x) * (a.y + b.y);
  }
  if (std::fabs(nx) > 1e-7 || std::fabs(ny) > 1e-7 || std::fabs(nz) > 1e-7) {
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    out[0] = float(nx / len);
    out[1] = float(ny / len);
    out[2] = float(nz / len);
  }
  return true;
}

void MSH_ComputeFaceNormals(MeshData* mesh) {
  // Normals already marked as face normals are not recomputed, so code that moves points must also
  // reset this flag field.
  if (MSH_NormalSource(mesh->flags) == 1) return;
  for (MeshFace& f : mesh->faces) {
    f.work[0] = f.work[1] = 0;
    MSH_FaceNormal(f, mesh->vertices.data(), f.normal);
  }
  mesh->flags = (mesh->flags & ~(3u << kMeshNormalSourceShift)) | (1u << kMeshNormalSourceShift);
}

void MSH_StoredNormal(const MeshFace& face, uint32_t meshFlags, float out[3]) {
  switch (MSH_NormalSource(meshFlags)) {
    case 1:
      std::memcpy(out, face.normal, sizeof face.normal);
      return;
    case 2:
      // Averages the three vertex normals without normalising: three components of 127 give 381 /
      // 381 = 1.
      for (int c = 0; c < 3; ++c)
        out[c] = float(face.vertexNormals[c] + face.vertexNormals[3 + c] +
                       face.vertexNormals[6 + c]) / 381.0f;
      return;
    default:
      out[0] = out[1] = 0;
      out[2] = 1;
  }
}

// Expects normals in view space, where z tells whether a face looks toward the viewer, away or
// edge-on. `crease` is a cosine x 32767. A 30 degree fold gives about 28377: a crease under an 18
// degree limit (31163), smooth under 45 degrees (23169). At 32767, coplanar faces count as creases
// too.
int16_t MSH_ClassifyEdge(const float a[3], const float b[3], int16_t crease) {
  if (std::fabs(a[2]) < 0.0001f || std::fabs(b[2]) < 0.0001f || double(a[2]) * b[2] < -1e-7)
    return kEdgeSilhouette;
  const double c = std::fabs(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
  if ((c >= 1 && crease == 32767) || (c < 1 && crease >= int32_t(c * 32767))) return kEdgeCrease;
  return kEdgeSmooth;
}

namespace {

// Moves the origin and the tip and subtracts them, which cancels the translation; normalising then
// removes scale. A zero direction stays zero.
void TransformDirection(const Matrix4* m, const float in[3], float out[3]) {
  FloatPoint3D o{0, 0, 0}, p{in[0], in[1], in[2]}, to{}, tp{};
  MTX_TransformPoint4(&o, &to, m);
  MTX_TransformPoint4(&p, &tp, m);
  double x = tp.x - to.x, y = tp.y - to.y, z = tp.z - to.z;
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len > 1e-12) {
    x /= len;
    y /= len;
    z /= len;
  }
  out[0] = float(x);
  out[1] = float(y);
  out[2] = float(z);
}

}  // namespace

void MSH_ClassifyEdges(MeshData* mesh, const Matrix4* view, int32_t percentage) {
  mesh->flags &= ~kMeshClassesStale;
  if (mesh->faces.empty() || mesh->vertices.empty()) return;
  // A negative percentage falls back to the mesh's own angle, and then to 0, where every linked
  // edge not classed as silhouette becomes a crease.
  if (percentage < 0) percentage = mesh->edgeAngle;
  if (percentage < 0) percentage = 0;
  const int16_t crease = int16_t(std::cos(percentage * 90.0 / 100 * M_PI / 180) * 32767);
  // With a perspective part in the matrix, a direction's image depends on where it lies, so stored
  // normals cannot be turned; the points are moved and normals taken from them.
  const bool projective = std::fabs(view->m[3]) > 1e-7 || std::fabs(view->m[7]) > 1e-7 ||
                          std::fabs(view->m[11]) > 1e-7;
  std::vector<FloatPoint3D> moved;
  if (projective) {
    moved.resize(mesh->vertices.size());
    for (size_t i = 0; i < moved.size(); ++i) MTX_TransformPoint4(&mesh->vertices[i], &moved[i], view);
  }
  auto normalOf = [&](const MeshFace& f, float out[3]) {
    if (projective) {
      MSH_FaceNormal(f, moved.data(), out);
    } else {
      float stored[3];
      MSH_StoredNormal(f, mesh->flags, stored);
      TransformDirection(view, stored, out);
    }
  };
  const int32_t n = int32_t(mesh->faces.size());
  for (int32_t i = 0; i < n; ++i) {
    MeshFace& f = mesh->faces[i];
    for (int e = 0; e < 3; ++e) {
      if (f.edgeClass[e] == kEdgeNever) continue;
      const int32_t q = f.neighbour[e];
      if (q < 0) {
        f.edgeClass[e] = kEdgeBorder;
        continue;
      }
      // The face with the lower number classes the shared edge and sets the other side to smooth,
      // so the edge carries its class once.
      if (q < i) continue;  // done from the other side
      MeshFace& g = mesh->faces[q];
      const int32_t a = f.v[e], b = f.v[(e + 1) % 3];
      int shared = -1;
      bool sameRun = false;
      for (int k = 0; k < 3; ++k) {
        const int32_t c = g.v[k], d = g.v[(k + 1) % 3];
        if (c == b && d == a) shared = k;
        else if (c == a && d == b) shared = k, sameRun = true;
        if (shared >= 0) break;
      }
      float na[3], nb[3];
      normalOf(f, na);
      normalOf(g, nb);
      // Faces that run the shared edge the same way are wound oppositely; flipping one normal
      // makes them compare like a consistent pair.
      if (sameRun)
        for (float& c : nb) c = -c;
      if (shared >= 0) g.edgeClass[shared] = kEdgeSmooth;
      // Different group numbers come from merged meshes, and their seam is a silhouette whatever
      // the angle.
      f.edgeClass[e] = f.group != g.group ? kEdgeSilhouette : MSH_ClassifyEdge(na, nb, crease);
    }
  }
}
