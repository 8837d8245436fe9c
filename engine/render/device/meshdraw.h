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
#include "qor_common/gdi/geometry/matrix.h"

enum class MeshDrawPath { kBufferObject, kClientArrays, kImmediate };

// Uploads the strip vertices into a new buffer object (normals packed to
// 16-bit integers when `packed`). kErrRefused when the mesh already has a
// buffer or no strip vertices; kErrNoGL without buffer objects.
int MSH_UploadBuffer(MeshData* mesh, bool packed);
// Whether the mesh's buffer object holds packed normals.
bool MSH_BufferPacked(const MeshData& mesh);
// Deletes the buffer object (the strip vertices stay).
void MSH_ReleaseBuffer(MeshData* mesh);

// Draws the strips by the path (the buffer path falls back to client
// arrays when the mesh has no buffer). Transparent meshes (above 0.0001)
// are drawn blended with depth writes off.
void MSH_DrawTriangles(const MeshData& mesh, MeshDrawPath path);
// The edges of edge-only faces whose class has any of bits 0-2, as lines
// of width 2 without lighting; classes recomputed first when stale.
void MSH_DrawEdges(MeshData* mesh, const Matrix4* view, int32_t percentage);

// Draws the mesh in the colour and alpha (the current colour's): its
// strips by the path, then its feature edges under the view.
void MSH_DrawMeshGL(MeshData* mesh, MeshDrawPath path, const float rgba[4], const Matrix4* view);

// ---- picking ----------------------------------------------------------------------

struct PickEntry {
  MeshData* mesh;
  uint32_t name;  // the object id; 0 = drawn but never returned
  // The mesh's own model-view (its object's and its parents' transforms
  // over the view), or null for the view of the call.
  const Matrix4* view = nullptr;
  // The view its feature edges are classified in, as the renderer
  // classifies them (null: the model-view it is drawn with).
  const Matrix4* edgeView = nullptr;
};
// Draws the meshes (their strips, then the marked edges of their edge-only
// faces as the renderer draws them) into the central 4 x 4 pixels of the
// current 8 x 8 viewport in selection mode, under the view matrix (model-view) and an
// orthographic projection of `box` (the world bounds of the 8 x 8 pixels)
// with the depth range (the larger z nearer); returns the name of the hit
// nearest to the viewer
// (the first drawn on ties), 0 when none. The matrices and the render mode
// are left as found.
uint32_t MSH_PickMeshes(const PickEntry* entries, int32_t count, const Matrix4* view,
                        const FloatBounds* box, float depthMin, float depthMax);
