// meshpaint.cpp: passes and paths of stripped meshes.
#include "engine/render/painters/meshpaint.h"

#include <cmath>

// Strips take a path chosen from the record's flags and reach its device in the pass that suits
// the mesh's transparency. A mesh met in the other pass returns 0 before any buffer is made or
// edge marked stale.
MeshDrawPath MSH_PathFor(const RenderRecord* rec) {
  const bool bitmap = rec->modeFlags & kRenderToBitmap;
  if (rec->viewCode == 910) return bitmap ? MeshDrawPath::kClientArrays : MeshDrawPath::kImmediate;
  if (bitmap) return MeshDrawPath::kImmediate;
  return (rec->modeFlags & kRenderVertexBuffers) ? MeshDrawPath::kBufferObject
                                                 : MeshDrawPath::kClientArrays;
}

int MSH_DrawMesh(MeshData* mesh, RenderRecord* rec, const float colour[3], const DeviceMesh* faces) {
  const bool transparent = mesh->transparency > 0.0001f;
  const bool transparentPass = rec->modeFlags & kRenderTransparentPass;
  if (transparent && !transparentPass) {
    rec->modeFlags |= kRenderTransparentMet;
    return 0;
  }
  if (!transparent && transparentPass) return 0;
  DeviceMesh d;
  if (faces) d = *faces;
  // Set after the copy of faces, which would otherwise overwrite the strips and their path.
  d.strips = mesh;
  const MeshDrawPath path = MSH_PathFor(rec);
  d.stripPath = int(path);
  // The buffer is made once and serves every later frame.
  if (path == MeshDrawPath::kBufferObject && !mesh->bufferId)
    MSH_UploadBuffer(mesh, (rec->modeFlags & kRenderPackedNormals) != 0);
  // Silhouettes of the feature edges follow the view.
  if (mesh->hasEdgeOnlyFaces) mesh->flags |= kMeshClassesStale;
  d.view = &rec->viewMatrix;
  // Rounds to the nearest step, so 0.5 gives 127.5 and is stored as 128.
  auto byte = [](float c) { return int16_t(std::lround(255 * c)); };
  if (rec->greyModels == -1) {
    d.color = PortRGB{191, 191, 191};
  } else {
    d.color = PortRGB{byte(colour[0]), byte(colour[1]), byte(colour[2])};
    d.alpha = 1 - mesh->transparency;
  }
  // The descriptor is a local, so its address is good only until this call returns.
  rec->device->mesh(rec->device, &d);
  return 0;
}
