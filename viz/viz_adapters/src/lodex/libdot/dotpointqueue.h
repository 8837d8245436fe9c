// dotpointqueue.h: points ordered by a key in the candidate queue.
//
// The clean-up and reduction passes serve their candidate points smallest
// key first. A point may be queued more than once; each entry is served
// (and the point evaluated afresh) on its own, which is how a point whose
// key grew is put back in order. Only one pass uses the queue at a time.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Empties the queue for a new pass.
void dotPointQueueInit();
void dotPointQueueInsert(dotPoint* point, float key);
// Takes out the point with the smallest key (none when empty).
dotPoint* dotPointQueuePop();
bool dotPointQueueEmpty();
// The smallest key; only meaningful when the queue is not empty.
float dotPointQueueFirstKey();
// Frees what is left.
void dotPointQueueFree();
