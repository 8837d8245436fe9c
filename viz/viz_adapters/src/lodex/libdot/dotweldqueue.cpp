// dotweldqueue.cpp: the candidate queue of the welding and reduction
// passes, a skip list ordered by key.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

constexpr int kDotQueueLevels = 16;

// A node has as many forward references as its level needs: most nodes
// are on level 0 and take four words, not the eighteen of a full node.
struct dotWeldNode {
  float key;
  int32_t level;
  dotWeldItem* items;
  dotWeldNode* forward[kDotQueueLevels];
};

namespace {

constexpr int dotNodeClass(int level) {
  return int((offsetof(dotWeldNode, forward) + sizeof(dotWeldNode*) * size_t(level + 1) + 7) / 8);
}

struct dotWeldQueue {
  dotWeldNode head;  // forward[] only
  int top = -1;      // highest level in use, -1 when empty
  int itemClass = 1;
  uint64_t state = 0x9E3779B97F4A7C15ull;
};
dotWeldQueue g_queue;

// The level of a new node: level k with probability 3/4 of 4^-k, so each
// level holds about a quarter of the nodes of the one below and a search
// visits a few nodes per level. Every node gets bits of its own (a fresh
// word per draw): levels taken from the leftover high bits of a shared
// word come out far too high, and the top list then grows with the queue,
// which makes each insertion walk a long list. Levels only change how fast
// the queue is, never which item is served, so a private generator
// serves (the platform's rand() is shared state).
int dotRandomLevel() {
  // splitmix64: cheap and good in every bit.
  uint64_t z = (g_queue.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Zero bit pairs at the bottom; the set bit 30 caps the level at 15.
  const uint32_t w = uint32_t(z) | (1u << (2 * (kDotQueueLevels - 1)));
  return std::countr_zero(w) / 2;
}

}  // namespace

void dotWeldQueueInit(int itemBytes) {
  g_queue.head = dotWeldNode{};
  g_queue.top = -1;
  g_queue.itemClass = (itemBytes + 7) / 8;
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
  auto* node = static_cast<dotWeldNode*>(dpgQAlloc(dotNodeClass(level), false));
  node->key = key;
  node->level = level;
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
  dpgQFree(node, dotNodeClass(node->level));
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
    dpgQFree(n, dotNodeClass(n->level));
    n = next;
  }
  g_queue.head = dotWeldNode{};
  g_queue.top = -1;
}
