// dotpointqueue.cpp: points in the candidate queue, kept in a binary heap
// (dotkeyheap.h: served in the order of the welding queue's skip list).
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"

#include "viz/viz_adapters/src/lodex/libdot/dotkeyheap.h"

namespace {

dotKeyHeap<dotPoint*> g_heap;

}  // namespace

void dotPointQueueInit() { g_heap.clear(); }

void dotPointQueueInsert(dotPoint* point, float key) { g_heap.insert(point, key); }

dotPoint* dotPointQueuePop() { return g_heap.empty() ? nullptr : g_heap.pop(); }

bool dotPointQueueEmpty() { return g_heap.empty(); }

float dotPointQueueFirstKey() { return g_heap.firstKey(); }

void dotPointQueueFree() { g_heap.release(); }
