// nativemesh.h: what the native mesh record keeps in a mesh beyond its
// points and triangles, and the finishing of a mesh read from a file.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// A mesh read from a file made ready to draw: every vertex index checked
// against its points (kErrBadFile for one past them), mesh flags 0x10000 and
// 0x20000 set, its box computed. kErrBadHandle for an object that is no
// mesh.
int PrepareMeshObject(GrObjectHandle obj);
