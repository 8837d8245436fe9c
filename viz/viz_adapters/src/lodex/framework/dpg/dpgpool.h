// dpgpool.h: block pools of small fixed-size records.
//
// The scene model, the kernel and the mesh octree allocate millions of
// small records. They come from 33 size classes (class n serves items of
// n x 8 bytes; class 0 is unused) that are never returned to the heap one
// by one: a class grows by blocks of 64 items while fewer than 256 of its
// items are in use, then 128 (up to 512), 256 (up to 1,024) and 512, and
// dpgPurge frees every block of every class at once after a conversion.
// Freed items go to their class's free list and are handed out again first.
//
// Every pointer into pooled memory, every interned text and every symbol
// (dpgstrings.h) becomes invalid at dpgPurge.
#pragma once

#include <cstddef>
#include <cstdint>

enum { DPG_POOL_CLASSES = 33 };

// The class that serves records of type T: its size in 8-byte units.
template <class T>
constexpr int dpgQClass() {
  static_assert(sizeof(T) <= 8 * (DPG_POOL_CLASSES - 1), "too large for the block pools");
  return static_cast<int>((sizeof(T) + 7) / 8);
}

// One item of class n (n x 8 bytes), zero-filled when `zero` is set.
void* dpgQAlloc(int n, bool zero);
// Returns the item to the free list of class n: the class it was taken
// from (another class corrupts the pools). Its first two words become the
// list's (the link, and a hint of the items to come); the rest of its
// memory is not cleared.
void dpgQFree(void* item, int n);
// Typed forms: a record of type T from its class, and its return.
template <class T>
T* dpgQNew(bool zero = true) {
  return static_cast<T*>(dpgQAlloc(dpgQClass<T>(), zero));
}
template <class T>
void dpgQDelete(T* item) {
  if (item) dpgQFree(item, dpgQClass<T>());
}

// Frees the symbol and string tables and every block of every class, then
// makes the tables anew (trace bit 4 of "dpg": the number of blocks freed).
void dpgPurge();

// What a class holds now, for tests and statistics.
struct dpgPoolStats {
  int useCount;  // items handed out and not returned
  int blocks;    // blocks allocated
  int freeItems; // items on the free list
};
dpgPoolStats dpgQStats(int n);
