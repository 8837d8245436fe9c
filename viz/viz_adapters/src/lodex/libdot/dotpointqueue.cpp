// dotpointqueue.cpp: points in the candidate queue.
#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

namespace {

struct dotPointItem {
  dotWeldItem link;
  dotPoint* point;
};
constexpr int kItemClass = (int(sizeof(dotPointItem)) + 7) / 8;

}  // namespace

void dotPointQueueInit() { dotWeldQueueInit(sizeof(dotPointItem)); }

void dotPointQueueInsert(dotPoint* point, float key) {
  auto* item = reinterpret_cast<dotPointItem*>(dotWeldQueueItemAlloc());
  item->point = point;
  dotWeldQueueInsert(&item->link, key);
}

dotPoint* dotPointQueuePop() {
  auto* item = reinterpret_cast<dotPointItem*>(dotWeldQueueFirst());
  if (!item) return nullptr;
  dotPoint* p = item->point;
  dotWeldQueueRemove(&item->link);
  dpgQFree(item, kItemClass);
  return p;
}

bool dotPointQueueEmpty() { return dotWeldQueueFirst() == nullptr; }

float dotPointQueueFirstKey() { return dotWeldQueueFirstKey(); }

void dotPointQueueFree() { dotWeldQueueFree(); }
