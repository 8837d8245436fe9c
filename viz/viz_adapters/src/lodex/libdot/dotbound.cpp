// dotbound.cpp: per-point error bounds of the reduction passes (dotbound.h).
#include "viz/viz_adapters/src/lodex/libdot/dotbound.h"

#include <algorithm>

float dotBoundOfCorners(dotCoord* const* corners, int count) {
  float b = dotBoundOfPoint(corners[0]->point);
  for (int i = 1; i < count; ++i) b = std::min(b, dotBoundOfPoint(corners[i]->point));
  return b;
}

void dotOctreeClearBounds(dotOctree* octree) {
  dotOctreeForEachPoint(dotOctreeRoot(octree), [](dotPoint* p) { p->bound = 0; });
}
