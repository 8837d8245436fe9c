// nativemesh.h: what the native mesh record keeps in a mesh beyond its
// points and triangles, and the finishing of a mesh read from a file.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/grobject.h"

// An attached record of a mesh (MeshHeader::records, with recordSize this
// record's size): carried with the mesh, not drawn. The mesh owns `pairs`.
struct MeshAttachedRecord {
  Ptr pairs;      // `count` pairs of f32 (OSM Ptr), or null
  int32_t count;
  int32_t flags;  // bits 0x1 and 0x100 together withdraw the mesh when read
  double a[16];
  double b[16];
  float c[4];
};

// A mesh read from a file made ready to draw: every vertex index checked
// against its points (kErrBadFile for one past them), mesh flags 0x10000 and
// 0x20000 set, its box computed. kErrBadHandle for an object that is no
// mesh.
int PrepareMeshObject(GrObjectHandle obj);
