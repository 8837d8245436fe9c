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

// How many items ahead of its turn a free item is fetched: a split of the
// octree takes eight voxels at once, and the next split's come soon after.
constexpr unsigned kPoolAhead = 16;

// A mesh freed in bulk leaves its items on the free list in the order they
// were freed, scattered over the blocks, and taking them one after the
// other would wait for each item before the next is known. So the class
// keeps the first kPoolAhead items of its list at hand, and a free item
// (of two words or more) keeps in its second word the item kPoolAhead
// places further down the list: taking the head brings the item whose
// turn comes kPoolAhead takes later into view, and it is fetched then.
// Below the head nothing on the list changes while an item is on it, so
// the second word stays right; the items at hand and the second words are
// only ever fetched, never followed, so a stale one costs a wasted fetch
// and nothing else.
struct PoolClass {
  PoolBlock* blocks;
  void* freeList;  // a free item's first word links to the next one
  int useCount;
  void* ahead[kPoolAhead];  // the list's first items: the one at depth d in
                            // ahead[(at + d) & (kPoolAhead - 1)]; null past its end
  unsigned at;              // unsigned: the wrap is a mask (a signed remainder
                            // measured slower on the free path)
};
PoolClass gClasses[DPG_POOL_CLASSES];

static_assert((kPoolAhead & (kPoolAhead - 1)) == 0, "the ring wraps by a mask");

inline void*& POOL_Ahead(PoolClass& c, unsigned depth) {
  return c.ahead[(c.at + depth) & (kPoolAhead - 1)];
}

// Puts a free item at the head of the class's list.
inline void POOL_Push(PoolClass& c, int n, void* item) {
  auto** words = static_cast<void**>(item);
  words[0] = c.freeList;
  c.freeList = item;
  if (n < 2) return;
  // The item at depth kPoolAhead - 1 goes to depth kPoolAhead: out of
  // hand, into the new head's second word.
  void*& deepest = POOL_Ahead(c, kPoolAhead - 1);
  words[1] = deepest;
  deepest = item;
  c.at = (c.at + kPoolAhead - 1) & (kPoolAhead - 1);
}

// Takes the head of the class's list (not empty).
inline void* POOL_Pop(PoolClass& c, int n) {
  void* item = c.freeList;
  auto** words = static_cast<void**>(item);
  c.freeList = words[0];
  if (n < 2) {
    if (c.freeList) __builtin_prefetch(c.freeList, 1);
    return item;
  }
  void* deep = words[1];
  POOL_Ahead(c, 0) = deep;  // the new depth kPoolAhead - 1
  c.at = (c.at + 1) & (kPoolAhead - 1);
  if (deep) {
    __builtin_prefetch(deep, 1);
    __builtin_prefetch(static_cast<char*>(deep) + size_t(n) * 8 - 1, 1);
  }
  return item;
}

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
    for (int i = 1; i < k; ++i) POOL_Push(c, n, first + i * itemSize);
    item = first;
  } else {
    item = POOL_Pop(c, n);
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
  POOL_Push(c, n, item);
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
    gClasses[n] = PoolClass{};
  }
  dpgMonitorPrint(dpgMonitorIndex, 0x4, "dpgPurge called, %d blocks freed\n", freed);
  dpgStringTablesInit();
}
