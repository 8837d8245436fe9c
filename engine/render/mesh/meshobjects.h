// meshobjects.h: mesh objects of a document (GROBJ_MESH) through the mesh
// processing: the meshes of a group merged and prepared after an import,
// and the strips built into the object's draw vertices (24 bytes each:
// position, normal) and strip lengths.
//
// The object keeps only triangles and points, so what the processing adds
// beyond them (neighbours, edge classes, the part numbers of merged
// meshes) is rebuilt from them when needed.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "engine/render/mesh/meshdata.h"

// The object's triangles and points (pen and line style as attributes).
// False when it is no mesh or has no mesh record.
bool MSH_ReadObject(GrObjectHandle obj, MeshData* out);
// Replaces the object's triangles and points by the mesh's and recomputes
// its bounds; kErrMemory when memory runs out (the object is left as it was).
int MSH_WriteObject(GrObjectHandle obj, const MeshData& mesh);

// For every mesh child of the group: the following mesh siblings with the
// same pen, line style and fill and no strips (at most 16,384 of them) are
// merged into it and deleted; then it is welded and cleaned. Stops at the
// first non-zero status.
int PrepareChildMeshes(GrObjectHandle group);
// Strips for every mesh of the list, in order (normal mode 3: smoothed
// vertex normals); stops at the first mesh that gets none. Returns 0.
int SmoothMeshList(GrObjectHandle first, int32_t normalMode);
