// meshcache.cpp: see meshcache.h.
#include "engine/render/painters/meshcache.h"

#include <algorithm>
#include <unordered_map>

#include "engine/render/device/meshdraw.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/render/mesh/meshstrips.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// What the record was made from: a change of any of these remakes it.
struct Source {
  Handle drawVertices = nullptr;
  Handle stripLengths = nullptr;
  Handle triangles = nullptr;
  Handle points = nullptr;
  int32_t vertexCount = 0, stripCount = 0, triangleCount = 0, pointCount = 0;
  bool operator==(const Source&) const = default;
};

// The mesh is valid only for the source stored beside it, so the two are replaced together.
struct Entry {
  Source source;
  MeshData mesh;
};

// Built on first use. Growth of an unordered_map does not move its elements, so a mesh pointer
// handed out survives the adding of other objects.
std::unordered_map<GrObjectHandle, Entry>& Records() {
  static std::unordered_map<GrObjectHandle, Entry> records;
  return records;
}

// Takes handles and counts, not contents: an edit in place that keeps both compares equal, and the
// old record stays until it is forgotten. Without a mesh the last four fields keep their null and
// zero defaults.
Source SourceOf(const GrMeshObject* m) {
  Source s;
  s.drawVertices = m->drawVertices;
  s.stripLengths = m->stripLengths;
  s.vertexCount = m->drawVertexCount;
  s.stripCount = m->stripCount;
  if (m->mesh) {
    s.triangles = m->mesh->triangles;
    s.points = m->mesh->points;
    s.triangleCount = m->mesh->triangleCount;
    s.pointCount = m->mesh->pointCount;
  }
  return s;
}

// The strips as stored, never past the vertices the object holds; false
// when it has none to draw.
bool ReadStrips(const GrMeshObject* m, MeshData* out) {
  if (m->stripCount <= 0 || !m->drawVertices || !m->stripLengths) return false;
  // The smaller of the stated count and what the handle's bytes can hold, so a count that is too
  // large cannot cause a read past the block.
  const int32_t nv = std::min<int32_t>(
      m->drawVertexCount, SL_GetHandleSize(m->drawVertices) / int32_t(kStripStride * sizeof(float)));
  const int32_t ns = std::min<int32_t>(m->stripCount, SL_GetHandleSize(m->stripLengths) / 4);
  const float* v = static_cast<const float*>(SL_HandleData(m->drawVertices));
  const int32_t* l = static_cast<const int32_t*>(SL_HandleData(m->stripLengths));
  int32_t used = 0;
  for (int32_t i = 0; i < ns; ++i) {
    // Strips lie end to end, so a bad length leaves the start of all later ones unknown, and
    // reading stops there. With nv 10 and lengths 4, 5, 3, the first two are kept (used 9) and the
    // third, which would reach 12, is dropped.
    if (l[i] <= 0 || used + l[i] > nv) break;
    out->stripLengths.push_back(l[i]);
    used += l[i];
  }
  if (used == 0) return false;
  out->stripVertices.assign(v, v + size_t(used) * kStripStride);
  out->hasStrips = true;
  return true;
}

// The edge-only faces with their neighbours, for the feature edges; the
// other faces stay (they decide which edges are borders).
void ReadEdgeFaces(GrObjectHandle obj, MeshData* out) {
  MeshData faces;
  if (!MSH_ReadObject(obj, &faces)) return;
  const bool any = std::any_of(faces.faces.begin(), faces.faces.end(),
                               [](const MeshFace& f) { return f.kind == kFaceEdgeOnly; });
  if (!any) return;
  MSH_BuildAdjacency(&faces);
  MSH_ComputeFaceNormals(&faces);
  out->faces = std::move(faces.faces);
  out->vertices = std::move(faces.vertices);
  out->hasEdgeOnlyFaces = true;
  // The stale bit is set whatever the faces' own flags say; their other bits are added to those
  // already in out.
  out->flags |= kMeshClassesStale | (faces.flags & ~kMeshClassesStale);
}

}  // namespace

// The cache owns the result: the pointer holds until the object is forgotten or its record remade.
// Null means no mesh object or no usable strips.
MeshData* MSH_CachedDrawMesh(GrObjectHandle obj) {
  if (!obj || OBJ_Type(obj) != GROBJ_MESH) return nullptr;
  const GrMeshObject* m = OBJ_Rec<GrMeshObject>(obj);
  if (m->stripCount <= 0) {
    MSH_ForgetDrawMesh(obj);
    return nullptr;
  }
  const Source now = SourceOf(m);
  auto& records = Records();
  auto it = records.find(obj);
  if (it != records.end() && it->second.source == now) {
    // The crease angle of its feature edges follows the model state, which
    // may change between frames.
    MeshData* kept = &it->second.mesh;
    if (kept->hasEdgeOnlyFaces) kept->edgeAngle = int16_t(MSH_EdgeAnglePercentage(obj));
    return kept;
  }
  if (it != records.end()) {
    // Must come before the erase, which destroys the mesh that the call needs.
    MSH_ReleaseBuffer(&it->second.mesh);
    records.erase(it);
  }
  Entry e;
  e.source = now;
  // A failed read stores nothing, so the next call tries again.
  if (!ReadStrips(m, &e.mesh)) return nullptr;
  ReadEdgeFaces(obj, &e.mesh);
  if (e.mesh.hasEdgeOnlyFaces) e.mesh.edgeAngle = int16_t(MSH_EdgeAnglePercentage(obj));
  return &records.emplace(obj, std::move(e)).first->second.mesh;
}

// Does nothing for an object without a record.
void MSH_ForgetDrawMesh(GrObjectHandle obj) {
  auto& records = Records();
  auto it = records.find(obj);
  if (it == records.end()) return;
  MSH_ReleaseBuffer(&it->second.mesh);
  records.erase(it);
}

// Ends every pointer handed out earlier.
void MSH_ForgetAllDrawMeshes() {
  for (auto& [obj, e] : Records()) MSH_ReleaseBuffer(&e.mesh);
  Records().clear();
}

// Includes records whose source has changed since they were made.
size_t MSH_CachedDrawMeshCount() { return Records().size(); }
