// dotjoin.h: moving positions of a mesh: joining one point onto another,
// moving a point, and inserting a point into an edge, with the barycentric
// interpolation that gives moved and inserted vertices their normal,
// colour and texture coordinates.
//
// Every operation takes a LOD distance (kDotAllLods for every level) and
// touches only elements of matching levels. Operations that free triangles
// take an optional cursor, the address of the caller's reference to the
// triangle it visits next: when that triangle is freed the cursor moves to
// its successor, so callers can walk a triangle list while it is edited.
// The edits keep the model's invariants: degenerate elements are freed,
// edited triangles are registered again, vertices left unused are freed.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Interpolates c0's attributes at q over the triangle c0, c1, c2. 1 when c0
// has no attributes (outputs untouched) or it succeeded; 0 with all nine
// outputs zero when the triangle does not determine q's coordinates.
int dotCoordInterpolate(dotCoord* c0, dotCoord* c1, dotCoord* c2, const float q[3],
                        float normal[3], float colour[4], float uv[2]);
// Moves every use of the source point's vertices to vertices at the target
// point; triangles take interpolated (or the source corner's) attributes;
// lines, marks and texts move only from attribute-less vertices. Unused
// vertices of the source are freed; the source point stays in the tree.
void dotCoordJoin(dotOctree* octree, float distance, dotPoint* target, dotPoint* source,
                  bool interpolate, dotTriangle** cursor);
// The point at the position (made when missing); the source is joined onto
// it unless it is the source itself.
dotPoint* dotPointMoveTo(dotOctree* octree, float distance, dotPoint* source, const float pos[3],
                         bool interpolate, dotTriangle** cursor);
// Splits every triangle on the edge a-b at p into (a, p, c) and (p, b, c);
// where a half would turn over, p is pushed into the neighbouring edge too.
void dotCoordInsert(dotOctree* octree, float distance, dotPoint* a, dotPoint* b, dotPoint* p,
                    dotTriangle** cursor);
