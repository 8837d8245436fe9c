// meshpick.h: the mesh of a document nearest to the viewer under a device
// point, found in OpenGL's selection mode with the scene set up as the
// renderer draws it (view matrix, half sizes, depth range), so that the
// pick returns what the picture shows.
#pragma once

#include <cstdint>

#include "engine/document/model/document.h"

// The object id of the nearest mesh under the device point (the current
// world-to-device mapping), 0 when none. Only visible, unlocked layers and
// visible objects count; a 3-D group whose projected box misses the point
// is skipped; in a tree with 3-D groups of container flag 8, meshes outside
// them are never returned. Makes and disposes its own 8 x 8 pixel OpenGL
// port.
int32_t PickObjectGL(DocumentRecord* doc, const Point* device);
