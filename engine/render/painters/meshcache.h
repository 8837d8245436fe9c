// meshcache.h: the drawing record of each mesh object, kept between frames.
//
// A mesh object stores its strips (draw vertices and strip lengths, made
// when its model was read) and its triangles. Drawing takes the strips
// through the mesh module's paths (meshdraw.h), which work on a MeshData:
// building one costs a copy of every vertex, so the record is made on the
// first draw and kept until the object changes its strips or triangles or
// is freed (the object hooks' releaseMeshBuffers). A record of a mesh with
// edge-only faces also keeps those faces, their vertices and adjacency, so
// that their feature edges are drawn.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include "engine/document/records/grobject.h"
#include "engine/render/mesh/meshdata.h"

// The record of the object's strips (and edge faces), made or refreshed as
// needed; null when the object is no mesh or has no strips.
MeshData* MSH_CachedDrawMesh(GrObjectHandle obj);
// Forgets the object's record and its buffer object, if any.
void MSH_ForgetDrawMesh(GrObjectHandle obj);
// Forgets every record (a test's clean state; the engine's shut-down).
void MSH_ForgetAllDrawMeshes();
// Records kept now.
size_t MSH_CachedDrawMeshCount();
