// dotbound.h: the error the reduction passes have already spent around each
// point.
//
// Every removal is measured against the mesh as it is at that moment, so
// the distances of successive removals in one region add up. To keep the
// result within the tolerance of the original, each point carries a bound
// on how far the triangles (or lines) touching it may lie from the mesh as
// it was first made: 0 for an untouched point. An element's bound is the
// smallest bound of its corners (each corner's bound covers every element
// at it); a removal leaves elements whose bound is its own distance plus
// the largest bound of the elements it replaces, and raises the bound of
// every point those new elements touch. A removal whose new bound would
// pass the pass's tolerance is refused.
//
// The bounds stay with the points from one pass to the next: a second pass
// (the edge reduction and then the decimation of one level, a level
// reduced again for the next level of detail, the export reduction after
// the face tessellation removed its boundary vertices) starts from what the
// earlier ones spent, so that however many passes run, what is left stays
// within the largest of their tolerances of the original, not within their
// sum. Bounds are distances in the model's units.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

inline float dotBoundOfPoint(const dotPoint* point) { return point->bound; }
// The bound of an element with these corners: the smallest corner bound.
float dotBoundOfCorners(dotCoord* const* corners, int count);
// Raises the point's bound to at least the value.
inline void dotBoundRaise(dotPoint* point, float bound) {
  if (bound > point->bound) point->bound = bound;
}
// Forgets every point's bound: the mesh as it is becomes the original.
void dotOctreeClearBounds(dotOctree* octree);
