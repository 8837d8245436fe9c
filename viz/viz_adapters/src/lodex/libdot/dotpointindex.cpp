// dotpointindex.cpp: the index of points by position.
#include "viz/viz_adapters/src/lodex/libdot/dotpointindex.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace {

uint32_t dotHashBits(const float pos[3]) {
  uint32_t b[3];
  std::memcpy(b, pos, sizeof b);
  uint64_t h = (uint64_t(b[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(b[1]) * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t(b[2]) * 0x165667B19E3779F9ull);
  h ^= h >> 29;
  return uint32_t(h ^ (h >> 32));
}

// Bitwise equality (so that 0 and -0 differ and a position is found only
// as it was given).
uint32_t dotBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

bool dotSamePosition(const dotPoint* p, const float pos[3]) {
  return dotBits(p->x) == dotBits(pos[0]) && dotBits(p->y) == dotBits(pos[1]) && dotBits(p->z) == dotBits(pos[2]);
}

void dotPlace(dotPointIndex* index, dotPointSlot slot) {
  const uint32_t mask = index->capacity - 1;
  uint32_t i = slot.hash & mask;
  while (index->slots[i].point) i = (i + 1) & mask;
  index->slots[i] = slot;
}

void dotGrow(dotPointIndex* index) {
  dotPointSlot* old = index->slots;
  const uint32_t oldCapacity = index->capacity;
  index->capacity = oldCapacity ? oldCapacity * 2 : 1024;
  index->slots = static_cast<dotPointSlot*>(dpgCalloc(index->capacity, sizeof(dotPointSlot)));
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].point) dotPlace(index, old[i]);
  std::free(old);
}

}  // namespace

dotPoint* dotPointIndexFind(const dotPointIndex* index, const float pos[3]) {
  if (!index->capacity) return nullptr;
  const uint32_t mask = index->capacity - 1;
  const uint32_t hash = dotHashBits(pos);
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    const dotPointSlot& slot = index->slots[i];
    if (!slot.point) return nullptr;
    if (slot.hash == hash && dotSamePosition(slot.point, pos)) return slot.point;
  }
}

void dotPointIndexInsert(dotPointIndex* index, dotPoint* point) {
  // At most seven tenths full: probes stay short (a slot keeps its hash,
  // so passing one costs no visit to its point), and the table stays small
  // enough to be found in the cache.
  if (10 * uint64_t(index->count + 1) > 7 * uint64_t(index->capacity)) dotGrow(index);
  const float pos[3] = {point->x, point->y, point->z};
  dotPlace(index, dotPointSlot{point, dotHashBits(pos)});
  ++index->count;
}

void dotPointIndexRemove(dotPointIndex* index, dotPoint* point) {
  if (!index->capacity) return;
  const uint32_t mask = index->capacity - 1;
  const float pos[3] = {point->x, point->y, point->z};
  uint32_t i = dotHashBits(pos) & mask;
  while (index->slots[i].point && index->slots[i].point != point) i = (i + 1) & mask;
  if (!index->slots[i].point) return;
  index->slots[i] = dotPointSlot{};
  --index->count;
  // Shift back the entries of the run that follows, each to the first free
  // slot at or after its home.
  for (uint32_t j = (i + 1) & mask; index->slots[j].point; j = (j + 1) & mask) {
    const uint32_t home = index->slots[j].hash & mask;
    // The entry may move to i when i lies cyclically between its home and j.
    const bool movable = ((j - home) & mask) >= ((j - i) & mask);
    if (movable) {
      index->slots[i] = index->slots[j];
      index->slots[j] = dotPointSlot{};
      i = j;
    }
  }
}

void dotPointIndexFree(dotPointIndex* index) {
  std::free(index->slots);
  index->slots = nullptr;
  index->capacity = index->count = 0;
}
