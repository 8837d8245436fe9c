// dotbound.h: the error a reduction pass has already spent around each
// point.
//
// Every removal is measured against the mesh as it is at that moment, so
// the distances of successive removals in one region add up. To keep the
// result within the tolerance of the original, a pass carries, for each
// point, a bound on how far the triangles (or lines) touching it may lie
// from the original: 0 for an untouched point. An element's bound is the
// smallest bound of its corners (each corner's bound covers every element
// at it); a removal leaves elements whose bound is its own distance plus
// the largest bound of the elements it replaces, and raises the bound of
// every point those new elements touch. A removal whose new bound would
// pass the tolerance is refused.
//
// The bounds live only while a pass runs (one pass at a time); outside a
// pass every bound reads 0 and raising does nothing.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Starts a pass with every bound 0.
void dotBoundBegin();
// Forgets the bounds; later reads give 0.
void dotBoundEnd();
float dotBoundOfPoint(const dotPoint* point);
// The bound of an element with these corners: the smallest corner bound.
float dotBoundOfCorners(dotCoord* const* corners, int count);
// Raises the point's bound to at least the value.
void dotBoundRaise(const dotPoint* point, float bound);
