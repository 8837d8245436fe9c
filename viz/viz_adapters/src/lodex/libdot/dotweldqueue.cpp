// dotweldqueue.cpp: the candidate queue of the welding and reduction
// passes, a skip list ordered by key.
#include <cstdint>
#include <random>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

constexpr int kDotQueueLevels = 16;

struct dotWeldNode {
  float key;
  dotWeldItem* items;
  dotWeldNode* forward[kDotQueueLevels];
};

namespace {

struct dotWeldQueue {
  dotWeldNode head;  // forward[] only
  int top = -1;      // highest level in use, -1 when empty
  int itemClass = 1;
  uint32_t word = 0;
  int draws = 0;
};
dotWeldQueue g_queue;
// Levels only change how fast the queue is, never which item is served, so
// a private generator serves (the platform's rand() is shared state).
std::minstd_rand g_random(12345);

// The number of zero bit pairs at the bottom of a random word, capped.
int dotRandomLevel() {
  if (g_queue.draws == 0) {
    g_queue.word = static_cast<uint32_t>(g_random());
    g_queue.draws = 15;
  }
  --g_queue.draws;
  int level = 0;
  uint32_t w = g_queue.word;
  while ((w & 3) == 0 && level < kDotQueueLevels - 1) {
    ++level;
    w >>= 2;
  }
  g_queue.word >>= 2;
  return level;
}

}  // namespace

void dotWeldQueueInit(int itemBytes) {
  g_queue.head = dotWeldNode{};
  g_queue.top = -1;
  g_queue.itemClass = (itemBytes + 7) / 8;
  g_queue.word = 0;
  g_queue.draws = 0;
}

dotWeldItem* dotWeldQueueItemAlloc() {
  auto* item = static_cast<dotWeldItem*>(dpgQAlloc(g_queue.itemClass, true));
  return item;
}

void dotWeldQueueInsert(dotWeldItem* item, float key) {
  dotWeldNode* update[kDotQueueLevels];
  dotWeldNode* x = &g_queue.head;
  for (int i = g_queue.top; i >= 0; --i) {
    while (x->forward[i] && x->forward[i]->key < key) x = x->forward[i];
    update[i] = x;
  }
  dotWeldNode* at = g_queue.top >= 0 ? x->forward[0] : nullptr;
  if (at && at->key == key) {
    item->node = at;
    item->next = at->items;
    at->items = item;
    return;
  }
  int level = dotRandomLevel();
  if (level > g_queue.top) {
    level = g_queue.top + 1;
    update[level] = &g_queue.head;
    g_queue.top = level;
  }
  dotWeldNode* node = dpgQNew<dotWeldNode>(true);
  node->key = key;
  for (int i = 0; i <= level; ++i) {
    node->forward[i] = update[i]->forward[i];
    update[i]->forward[i] = node;
  }
  item->node = node;
  item->next = nullptr;
  node->items = item;
}

void dotWeldQueueRemove(dotWeldItem* item) {
  dotWeldNode* node = item->node;
  if (!node) return;
  dotListUnlink(node->items, item);
  item->node = nullptr;
  item->next = nullptr;
  if (node->items) return;
  dotWeldNode* x = &g_queue.head;
  for (int i = g_queue.top; i >= 0; --i) {
    while (x->forward[i] && x->forward[i] != node &&
           (x->forward[i]->key < node->key))
      x = x->forward[i];
    if (x->forward[i] == node) x->forward[i] = node->forward[i];
  }
  dpgQDelete(node);
  while (g_queue.top >= 0 && !g_queue.head.forward[g_queue.top]) --g_queue.top;
}

dotWeldItem* dotWeldQueueFirst() {
  return g_queue.top >= 0 && g_queue.head.forward[0] ? g_queue.head.forward[0]->items : nullptr;
}

float dotWeldQueueFirstKey() {
  return g_queue.head.forward[0] ? g_queue.head.forward[0]->key : 0.0f;
}

void dotWeldQueueFree() {
  dotWeldNode* n = g_queue.top >= 0 ? g_queue.head.forward[0] : nullptr;
  while (n) {
    dotWeldNode* next = n->forward[0];
    while (dotWeldItem* item = n->items) {
      n->items = item->next;
      dpgQFree(item, g_queue.itemClass);
    }
    dpgQDelete(n);
    n = next;
  }
  g_queue.head = dotWeldNode{};
  g_queue.top = -1;
}
