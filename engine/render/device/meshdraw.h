// meshdraw.h: drawing a stripped mesh through OpenGL by one of three paths
// (a buffer object, client arrays, immediate mode) that give the same
// pixels, its feature edges, the transparency passes, and picking of meshes
// in OpenGL's selection mode.
//
// Each call needs a current OpenGL context (an off-screen port's). Buffer
// objects are used only when the context has them (OGL_GetState); the
// strip vertices stay in the record as well, so readers never need the
// buffer mapped.
#pragma once

#include <cstdint>

#include "engine/render/mesh/meshdata.h"
#include "engine/render/record/renderrecord.h"

enum class MeshDrawPath { kBufferObject, kClientArrays, kImmediate };

// Uploads the strip vertices into a new buffer object (normals packed to
// 16-bit integers when `packed`). -70 when the mesh already has a buffer
// or no strip vertices; -75 without buffer objects.
int MSH_UploadBuffer(MeshData* mesh, bool packed);
// Deletes the buffer object (the strip vertices stay).
void MSH_ReleaseBuffer(MeshData* mesh);

// Draws the strips by the path (the buffer path falls back to client
// arrays when the mesh has no buffer). Transparent meshes (above 0.0001)
// are drawn blended with depth writes off.
void MSH_DrawTriangles(const MeshData& mesh, MeshDrawPath path);
// The path the scene painter takes for a record: distance views (code 910)
// take client arrays into bitmaps and immediate mode elsewhere; other
// views immediate mode into bitmaps, else vertex arrays (through the
// buffer object when the record says so).
MeshDrawPath MSH_PathFor(const RenderRecord* rec);

// The edges of edge-only faces whose class has any of bits 0-2, as lines
// of width 2 without lighting; classes recomputed first when stale.
void MSH_DrawEdges(MeshData* mesh, const Matrix4* view, int32_t percentage);

// The scene painter's work for one mesh: opaque meshes in the first pass,
// transparent ones flagged there (kRenderTransparentMet) and drawn in the
// transparent pass. colour: RGB 0-1 (alpha from the transparency).
int MSH_DrawMesh(MeshData* mesh, RenderRecord* rec, const float colour[3]);

// ---- picking ----------------------------------------------------------------------

struct PickEntry {
  const MeshData* mesh;
  uint32_t name;  // the object id; 0 = drawn but never returned
};
// Draws the meshes into the central 4 x 4 pixels of the current 8 x 8
// viewport in selection mode, under the view matrix (model-view) and an
// orthographic projection of `box` (the world bounds of the 8 x 8 pixels)
// with the depth range (the larger z nearer); returns the name of the hit
// nearest to the viewer
// (the first drawn on ties), 0 when none. The matrices and the render mode
// are left as found.
uint32_t MSH_PickMeshes(const PickEntry* entries, int32_t count, const Matrix4* view,
                        const FloatBounds* box, float depthMin, float depthMax);
