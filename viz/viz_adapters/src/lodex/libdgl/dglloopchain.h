// dglloopchain.h: chaining parameter-space (PS) curves that were generated
// one by one from a loop's 3D edges.
//
// Each generated curve is right on its own, but on a closed surface it may
// lie whole periods away from its neighbours, it may run against the loop,
// and a curve touching a pole may have come out on either side of it. The
// chaining walks the loop from the junction that looks most trustworthy
// and places every next curve against the previous one: reversing it
// (with its coedge's sense), shifting it by whole periods, moving a seam
// twin across the seam, or taking the other branch of an ambiguous curve
// when that joins better. Finally a loop that drifted out of the principal
// period is moved back as a whole.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"

// Makes the record's PS curves a continuous chain, editing the curves, the
// coedges' edgeSense and the record's begin and end (the box, travel and
// jump are left for dglLoopInfoMeasure). Coedge order is kept.
void dglLoopInfoChain(dglLoopInfo* info, dglFace* face);
