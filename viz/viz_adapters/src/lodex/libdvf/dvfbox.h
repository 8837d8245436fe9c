// dvfbox.h: boxes of a shape's boundary geometry by region, before
// anything is tessellated (the shape preparation's extent for its
// tolerances). The mode word and the curve, surface, loop and face boxes
// are the kernel's (dglbox.h).
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

// Every shell of the region: its faces, or when none adds anything its
// edge lists' edges (each list last to first); then its curve lists'
// edges unless mode has 0x100; then the points of its datums unless mode
// has 0x200. The point count of the mode drops once, at the region's first
// contribution. 0 when something was added, else -1.
int dglRegionExtendBox(const dglRegion* region, uint32_t mode, double box[6]);
// Every region of every body of the list; 0 when something was added.
int dglBodiesExtendBox(const dvfBody* bodies, uint32_t mode, double box[6]);
// Empties the box, then dglBodiesExtendBox.
int dglShapeGetBox(const dvfBody* bodies, uint32_t mode, double box[6]);
