// meshobjects.cpp: mesh objects to and from the working record.
#include "engine/render/mesh/meshobjects.h"

#include <cstring>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/modelstate.h"
#include "engine/render/mesh/meshstrips.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// Carries triangle meshes between mesh objects and the MeshData working record. Reading copies the
// triangles and points, so the processing works on the copy and the object keeps its arrays until
// new ones are stored. PrepareChildMeshes merges matching siblings into one mesh, prepares it and
// writes it back as triangles and points. SmoothMeshList prepares and smooths each mesh but stores
// only the resulting strips, leaving the object's triangles as they were.
constexpr int32_t kMaxMerged = 0x4000;

// Both must be meshes without strips and agree in pen, line style and fill, because the merged
// mesh keeps only the first one's style.
bool Mergeable(GrObjectHandle a, GrObjectHandle b) {
  if (OBJ_Type(a) != GROBJ_MESH || OBJ_Type(b) != GROBJ_MESH) return false;
  const GrMeshObject *x = OBJ_Rec<GrMeshObject>(a), *y = OBJ_Rec<GrMeshObject>(b);
  return x->mesh && y->mesh && x->stripCount == 0 && y->stripCount == 0 &&
         x->style.pen == y->style.pen && x->style.lineStyle == y->style.lineStyle &&
         EqualFillSpecs(OBJ_Fill(a), OBJ_Fill(b));
}

// Replaces *h by a new Handle of the bytes; false (h unchanged) on failure.
bool Store(Handle* h, const void* bytes, size_t count) {
  // The handle call takes an int32_t size, so larger counts are refused before the cast.
  if (count > 0x7FFFFFFF) return false;
  Handle fresh = nullptr;
  if (SL_NewHandleFromBytes(int32_t(count), &fresh, bytes) != 0) return false;
  // The old handle goes only once its replacement exists.
  SL_DisposeHandle(*h);
  *h = fresh;
  return true;
}
// Into a record's handle field: making the new handle does not move the record.
bool Store(HandleRef* h, const void* bytes, size_t count) {
  // The local is written back either way; after a failure it still holds the old handle, so the
  // field keeps its value.
  Handle held = *h;
  const bool stored = Store(&held, bytes, count);
  *h = held;
  return stored;
}

// The edge angle of an object's own model state: -1 without one.
int32_t StateEdgeAngle(GrObjectHandle obj) {
  const ModelViewState* state = MVS_State(OBJ_ModelState(obj));
  // The cast reads the low 16 bits as signed, so a stored 0xFFFF gives -1, the same as having no
  // state.
  return state ? int16_t(state->display.value2) : -1;
}

}  // namespace

// Climbs from the object to the nearest ancestor with a model state. If that state's angle is
// negative, or none is found, the root of the front window's document is asked, and -1 means
// nobody sets an angle.
int32_t MSH_EdgeAnglePercentage(GrObjectHandle obj) {
  for (GrObjectHandle o = obj; o; o = OBJ_Header(o)->parent) {
    if (!OBJ_ModelState(o)) continue;
    const int32_t angle = StateEdgeAngle(o);
    if (angle >= 0) return angle;
    break;  // the nearest state leaves it open
  }
  if (const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT))
    if (GrObjectHandle root = GetDocRootObject(GetDocumentRecord(front))) {
      const int32_t angle = StateEdgeAngle(root);
      if (angle >= 0) return angle;
    }
  return -1;
}

// The record is cleared first, so a false result leaves it empty. A mesh with a header but no
// triangles or points still reads as true.
bool MSH_ReadObject(GrObjectHandle obj, MeshData* out) {
  *out = MeshData{};
  if (OBJ_Type(obj) != GROBJ_MESH) return false;
  const GrMeshObject* m = OBJ_Rec<GrMeshObject>(obj);
  const MeshHeader* h = m->mesh;
  if (!h) return false;
  out->pen = m->style.pen;
  out->lineStyle = m->style.lineStyle;
  // The stored count is limited to what the handle really holds: a count of 10 over a handle of 7
  // triangles reads 7.
  const int32_t nt = h->triangles ? std::min<int32_t>(h->triangleCount,
                                        SL_GetHandleSize(h->triangles) / int32_t(sizeof(MeshTriangle)))
                                  : 0;
  const int32_t np = h->points ? std::min<int32_t>(h->pointCount,
                                     SL_GetHandleSize(h->points) / int32_t(sizeof(FloatPoint3D)))
                               : 0;
  const auto* tri = nt > 0 ? static_cast<const MeshTriangle*>(SL_HandleData(h->triangles)) : nullptr;
  const auto* pts = np > 0 ? static_cast<const FloatPoint3D*>(SL_HandleData(h->points)) : nullptr;
  if (pts) out->vertices.assign(pts, pts + np);
  for (int32_t i = 0; i < nt; ++i) {
    out->faces.push_back(MSH_Face(tri[i].vertex[0], tri[i].vertex[1], tri[i].vertex[2]));
    // MSH_Face starts each face as a surface, so any kind other than edge-only reads back as
    // surface.
    if (tri[i].kind == kFaceEdgeOnly) out->faces.back().kind = kFaceEdgeOnly;
  }
  return true;
}

int MSH_WriteObject(GrObjectHandle obj, const MeshData& mesh) {
  if (OBJ_Type(obj) != GROBJ_MESH || !OBJ_Rec<GrMeshObject>(obj)->mesh) return kErrBadHandle;
  MeshHeader* h = OBJ_Rec<GrMeshObject>(obj)->mesh;
  std::vector<MeshTriangle> tri(mesh.faces.size());
  for (size_t i = 0; i < tri.size(); ++i) {
    std::memcpy(tri[i].vertex, mesh.faces[i].v, sizeof tri[i].vertex);
    tri[i].kind = mesh.faces[i].kind;
  }
  Handle t = nullptr, p = nullptr;
  // Both new handles are made before the old ones are disposed of, so running out of memory leaves
  // the object's arrays and counts unchanged.
  if (!Store(&t, tri.data(), tri.size() * sizeof(MeshTriangle)) ||
      !Store(&p, mesh.vertices.data(), mesh.vertices.size() * sizeof(FloatPoint3D))) {
    SL_DisposeHandle(t);
    return kErrMemory;
  }
  SL_DisposeHandle(h->triangles);
  SL_DisposeHandle(h->points);
  h->triangles = t;
  h->points = p;
  h->triangleCount = int32_t(tri.size());
  h->pointCount = int32_t(mesh.vertices.size());
  RecomputeObjectBounds(obj);
  return kNoErr;
}

int PrepareChildMeshes(GrObjectHandle group) {
  if (!group) return kErrBadHandle;
  for (GrObjectHandle m = OBJ_FirstChild(group); m; m = OBJ_Header(m)->next) {
    if (OBJ_Type(m) != GROBJ_MESH) continue;
    MeshData mesh;
    if (!MSH_ReadObject(m, &mesh)) continue;
    int32_t merged = 0;
    // The limit is tested before each sibling, so part numbers reach at most 16385 and fit the
    // int16_t group.
    for (GrObjectHandle s = OBJ_Header(m)->next; s && merged <= kMaxMerged;) {
      // Taken now because s may be deleted below.
      GrObjectHandle next = OBJ_Header(s)->next;
      MeshData part;
      if (Mergeable(m, s) && MSH_ReadObject(s, &part)) {
        ++merged;
        // If the first and third of three siblings match, they become groups 1 and 2, while the
        // faces of m stay in group 0.
        MSH_AppendMesh(&mesh, part, int16_t(merged));
        // Deleting goes through the group's child list. Only siblings after m are removed, so the
        // outer loop can go on from m.
        OBJ_EditChildren(group, [&](GrObjectHandle* head) { DeleteObject(&s, head, false); });
      }
      s = next;
    }
    MSH_PrepareMesh(&mesh);
    const int status = MSH_WriteObject(m, mesh);
    if (status != 0) return status;
  }
  return kNoErr;
}

// Returns 0 on every path, also when a mesh that cannot be read, smoothed or stored ends the loop
// early.
int SmoothMeshList(GrObjectHandle first, int32_t normalMode, StripJoinTotals* join) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) != GROBJ_MESH) continue;
    MeshData mesh;
    if (!MSH_ReadObject(o, &mesh)) break;
    MSH_PrepareMesh(&mesh);
    if (MSH_SmoothMesh(&mesh, normalMode) != 1) break;
    if (join) MSH_JoinStrips(&mesh, join);
    GrMeshObject* r = OBJ_Rec<GrMeshObject>(o);
    if (!Store(&r->drawVertices, mesh.stripVertices.data(), mesh.stripVertices.size() * sizeof(float)) ||
        !Store(&r->stripLengths, mesh.stripLengths.data(), mesh.stripLengths.size() * sizeof(int32_t)))
      break;
    // Counts vertices, not floats: at 6 floats each, 600 floats are 100 vertices.
    r->drawVertexCount = int32_t(mesh.stripVertices.size() / kStripStride);
    // A nonzero count also keeps Mergeable from accepting this mesh later.
    r->stripCount = int32_t(mesh.stripLengths.size());
  }
  return 0;
}
