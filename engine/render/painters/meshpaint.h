// meshpaint.h: the scene painter of the mesh module's stripped meshes:
// which pass draws a mesh (opaque ones in the first, transparent ones in
// the second that the first asks for) and the path its strips take.
#pragma once

#include "engine/render/device/meshdraw.h"
#include "engine/render/record/renderrecord.h"

// The path for a record: distance views (code 910) take client arrays into
// bitmaps and immediate mode elsewhere; other views immediate mode into
// bitmaps, else vertex arrays (through the buffer object when the record
// says so).
MeshDrawPath MSH_PathFor(const RenderRecord* rec);

// One mesh through the record's device: opaque meshes in the first pass,
// transparent ones (above 0.0001) flagged there (kRenderTransparentMet) and
// drawn in the transparent pass. colour: RGB 0-1 (alpha from the
// transparency); every model in grey 0.75 while the record says so. The
// strips take the record's path; on the buffer path a mesh without a
// buffer object gets one first (normals packed when the record asks for
// packed normals). `faces`, when given, carries the same mesh as triangles for devices
// that draw no strips.
int MSH_DrawMesh(MeshData* mesh, RenderRecord* rec, const float colour[3],
                 const DeviceMesh* faces = nullptr);
