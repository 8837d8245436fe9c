// Block pools of 33 size classes.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

namespace {

// A block starts with an 8-byte header whose first word links to the
// block allocated before it in the same class.
struct PoolBlock {
  PoolBlock* previous;
};
static_assert(sizeof(PoolBlock) == 8, "the block header is one 8-byte word");

struct PoolClass {
  PoolBlock* blocks;
  void* freeList;  // a free item's first word links to the next one
  int useCount;
};
PoolClass gClasses[DPG_POOL_CLASSES];

// Items per new block, by the use count just reached: small conversions
// stay small and busy classes make few heap calls.
int POOL_BlockItems(int useCount) {
  if (useCount < 256) return 64;
  if (useCount <= 512) return 128;
  if (useCount <= 1024) return 256;
  return 512;
}

}  // namespace

void* dpgQAlloc(int n, bool zero) {
  QOR_ASSERT(n > 0 && n < DPG_POOL_CLASSES);
  PoolClass& c = gClasses[n];
  const size_t itemSize = static_cast<size_t>(n) * 8;
  void* item;
  if (!c.freeList) {
    // Counted only once the item is had: a heap that is out ends the
    // conversion from inside dpgMalloc, and the count must not keep an
    // item nobody got.
    int k = POOL_BlockItems(c.useCount + 1);
    auto* block = static_cast<PoolBlock*>(dpgMalloc(sizeof(PoolBlock) + k * itemSize));
    block->previous = c.blocks;
    c.blocks = block;
    char* first = reinterpret_cast<char*>(block + 1);
    // The first item is handed out; the rest are chained so that the last
    // item of the block is the new head of the free list.
    void* head = nullptr;
    for (int i = 1; i < k; ++i) {
      void* slot = first + i * itemSize;
      *static_cast<void**>(slot) = head;
      head = slot;
    }
    c.freeList = head;
    item = first;
  } else {
    item = c.freeList;
    c.freeList = *static_cast<void**>(item);
    // Items freed in bulk (a whole mesh) come back in the order they were
    // freed, scattered over the blocks: the next item's link is fetched
    // now, while the caller fills this one, instead of stalling the next
    // call.
    if (c.freeList) __builtin_prefetch(c.freeList, 1);
  }
  ++c.useCount;
  if (zero) memset(item, 0, itemSize);
  return item;
}

void dpgQFree(void* item, int n) {
  QOR_ASSERT(n > 0 && n < DPG_POOL_CLASSES);
  if (!item) return;
  PoolClass& c = gClasses[n];
  --c.useCount;
  *static_cast<void**>(item) = c.freeList;
  c.freeList = item;
}

dpgPoolStats dpgQStats(int n) {
  dpgPoolStats s = {0, 0, 0};
  if (n <= 0 || n >= DPG_POOL_CLASSES) return s;
  s.useCount = gClasses[n].useCount;
  for (PoolBlock* b = gClasses[n].blocks; b; b = b->previous) ++s.blocks;
  for (void* f = gClasses[n].freeList; f; f = *static_cast<void**>(f)) ++s.freeItems;
  return s;
}

void dpgPurge() {
  dpgStringTablesFree();
  int freed = 0;
  for (int n = DPG_POOL_CLASSES - 1; n >= 0; --n) {
    PoolBlock* b = gClasses[n].blocks;
    while (b) {
      PoolBlock* previous = b->previous;
      free(b);
      ++freed;
      b = previous;
    }
    gClasses[n] = PoolClass{nullptr, nullptr, 0};
  }
  dpgMonitorPrint(dpgMonitorIndex, 0x4, "dpgPurge called, %d blocks freed\n", freed);
  dpgStringTablesInit();
}
