// dotstrip.h: the strip, fan and polyline organisation of a group's
// triangles and lines.
//
// Shape files and tessellators deliver triangles as tristrips and trifans
// and lines as polylines, and several writers emit them that way. A group
// keeps, beside its plain element lists, chains through the elements' chain
// fields: strip and fan descriptors, a listed-triangle chain, polyline
// descriptors and a listed-line chain. Organisation bit kDotOrgTriangles
// says every triangle is in exactly one of them (likewise kDotOrgLines for
// lines); when an element is refused or added outside a chain the
// organisation is dropped, so that writers fall back to plain lists.
//
// A tristrip q0..q(n-1) stands for the triangles (qk, qk+1, qk+2) for even
// k and (qk, qk+2, qk+1) for odd k; a trifan for (q0, qk+1, qk+2); a
// polyline for the lines (qk, qk+1). In raw mode (kDotOrgRaw, set by the
// shape-file reader) strips and fans are kept as copied vertex arrays.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// `which` bits of dotGroupClearStrips.
constexpr uint8_t kDotClearTriangles = 0x1;
constexpr uint8_t kDotClearLines = 0x2;

// The new strip descriptor, or none: fewer than three vertices, no triangle
// made, a refused triangle (the organisation is then dropped), or a group
// whose existing triangles are unorganised (the triangles stay, unchained).
dotStrip* dotGroupAddTristrip(dotOctree* octree, dotGroup* group, int32_t count,
                              dotCoord* const* vertices);
dotStrip* dotGroupAddTrifan(dotOctree* octree, dotGroup* group, int32_t count,
                            dotCoord* const* vertices);
dotPolyline* dotGroupAddPolyline(dotOctree* octree, dotGroup* group, int32_t count,
                                 dotCoord* const* vertices);
// Drops the triangle organisation (bit kDotClearTriangles) and/or the line
// organisation (kDotClearLines); the elements stay. Returns 0.
int dotGroupClearStrips(dotGroup* group, uint8_t which);
// The vertex sequence of a chain (fan != 0: a trifan), in a new heap block
// the caller frees with free(); the count, or -1 with a warning when the
// chain cannot be written as one strip.
int dotStripGetVertices(dotTriangle* first, uint8_t fan, dotCoord*** out);
int dotTristripGetVertices(dotStrip* strip, dotCoord*** out);
// The vertex sequence of a polyline (heap block, the caller frees it).
int dotPolylineGetCoords(dotPolyline* polyline, dotCoord*** out);
