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
// The crease angle of the object's edge classes in percent of 90 degrees:
// that of the nearest model state from the object up through its parents;
// when that one sets none (negative) or there is no state, that of the
// front document window's root object; -1 when neither sets one. The
// angle is the i16 of the state's display defaults (DocModelDisplayDefaults
// value2, 50 at start-up).
int32_t MSH_EdgeAnglePercentage(GrObjectHandle obj);

// Strips for every mesh of the list, in order (normal mode 3: smoothed
// vertex normals); stops at the first mesh that gets none. With `join`,
// each mesh's strips are joined into one while the running totals allow
// (MSH_JoinStrips): for meshes that buffer objects draw, one draw call
// each. Returns 0.
struct StripJoinTotals;
int SmoothMeshList(GrObjectHandle first, int32_t normalMode, StripJoinTotals* join = nullptr);
