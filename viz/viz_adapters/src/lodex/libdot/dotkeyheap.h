// dotkeyheap.h: a heap of values ordered by an f32 key, smallest first,
// the newest first among equal keys.
//
// The reduction passes only insert, look at the smallest key and take it
// out, so a heap in one array serves them with no record per entry and no
// pointer chasing. Equal keys are served newest first, the order of the
// skip list of the welding queue (equal keys share a node whose newest item
// comes first), so a pass makes the same choices whichever queue holds its
// candidates. (Key and insertion count order the entries totally, so the
// order they are served in does not depend on the heap's shape.)
//
// Each entry has four children, side by side: a large pass's heap does not
// fit in the cache, and taking the first entry out then walks half as many
// levels as a binary heap, each level's children in one or two lines.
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
      const size_t parent = (i - 1) / kWays;
      if (!Before(item, entries_[parent])) break;
      entries_[i] = entries_[parent];
      i = parent;
    }
    entries_[i] = item;
  }

  static constexpr size_t kWays = 4;

  // The value at place i of the heap (0 is the next to be taken, 1 to
  // kWays the candidates after it), or fallback past the end: callers that
  // know what they will serve next fetch its data ahead.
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
      const size_t first = kWays * i + 1;
      if (first >= n) break;
      size_t child = first;
      const size_t end = first + kWays < n ? first + kWays : n;
      for (size_t c = first + 1; c < end; ++c)
        if (Before(entries_[c], entries_[child])) child = c;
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
