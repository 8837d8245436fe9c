// exportmesh.h: the mesh processing the renderer does for readers that
// bring meshes in: a reader that has read a group or layer of a 3D model
// hands it over so that its meshes are merged, welded and stripped before
// the first draw, as an import of a model file would have left them.
// Readers reach the renderer through this interface, exportpictures.h and
// outputdriver.h alone; the mesh processing itself stays the renderer's.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// The mesh children of the group merged with their like siblings, welded
// and cleaned, then stripped with the normal mode (3: smoothed vertex
// normals), their strips joined where buffer objects will draw them. 0, or
// the first non-zero status (kErrMemory without memory).
int EXP_PrepareGroupMeshes(GrObjectHandle group, int32_t normalMode);
// Strips for every mesh directly inside the layer, with the normal mode.
int EXP_SmoothLayerMeshes(GrObjectHandle layer, int32_t normalMode);
