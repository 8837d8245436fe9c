// dotkeyheap.h: a binary heap of values ordered by an f32 key, smallest
// first, the newest first among equal keys.
//
// The reduction passes only insert, look at the smallest key and take it
// out, so a heap in one array serves them with no record per entry and no
// pointer chasing. Equal keys are served newest first, the order of the
// skip list of the welding queue (equal keys share a node whose newest item
// comes first), so a pass makes the same choices whichever queue holds its
// candidates.
#pragma once

#include <cstdint>
#include <vector>

template <typename Value>
class dotKeyHeap {
 public:
  void clear() {
    entries_.clear();
    inserted_ = 0;
  }
  // Gives the storage back when it grew large.
  void release() {
    if (entries_.capacity() > (1u << 16)) std::vector<Entry>().swap(entries_);
    clear();
  }
  bool empty() const { return entries_.empty(); }
  // The smallest key; 0 when empty.
  float firstKey() const { return entries_.empty() ? 0.0f : entries_[0].key; }

  void insert(Value value, float key) {
    const Entry item{key, inserted_++, value};
    size_t i = entries_.size();
    entries_.push_back(item);
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!Before(item, entries_[parent])) break;
      entries_[i] = entries_[parent];
      i = parent;
    }
    entries_[i] = item;
  }

  // The value at place i of the heap (0 is the next to be taken, 1 and 2
  // the candidates after it), or fallback past the end: callers that know
  // what they will serve next fetch its data ahead.
  Value at(size_t i, Value fallback) const { return i < entries_.size() ? entries_[i].value : fallback; }

  // Takes out the value with the smallest key; the heap must not be empty.
  Value pop() {
    const Value top = entries_[0].value;
    const Entry last = entries_.back();
    entries_.pop_back();
    const size_t n = entries_.size();
    if (n == 0) return top;
    size_t i = 0;
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && Before(entries_[child + 1], entries_[child])) ++child;
      if (!Before(entries_[child], last)) break;
      entries_[i] = entries_[child];
      i = child;
    }
    entries_[i] = last;
    return top;
  }

 private:
  struct Entry {
    float key;
    uint32_t order;  // insertion count: higher is newer
    Value value;
  };
  static bool Before(const Entry& a, const Entry& b) {
    return a.key < b.key || (a.key == b.key && a.order > b.order);
  }
  std::vector<Entry> entries_;
  uint32_t inserted_ = 0;
};
