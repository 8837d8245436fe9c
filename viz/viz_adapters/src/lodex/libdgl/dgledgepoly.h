// dgledgepoly.h: edges shown as polylines: an edge's 3D curve tessellated
// into a chain of octree vertices in a polyform of its own, held by the
// edge.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

// The appearance of face edges' polylines (edges not in a curve list):
// the scene model sets its default appearance here; none until then.
extern dappAppearance* dglDefaultEdgeAppearance;

// The edge's curve tessellated along its own direction and thinned, as a
// new array of count points (x, y, z) the caller frees. -1 without a
// curve; a failed tessellation's negative count is passed through.
int dglEdgeGetPoints(const dglEdge* edge, double** points);
// The edge's polyline in the octree: one level (far distance -1), one
// group with the curve list's appearance (the default one without a
// list), one polyline. An edge that has a polyform, or no curve, keeps
// what it has and that is returned. Null, with error 9025, when the curve
// gives fewer than two distinct vertices (silently for a zero-length
// two-point curve).
dotPolyform* dglEdgeTessellate(dotOctree* octree, const dglCurveList* curveList, dglEdge* edge);
