// dotpointindex.cpp: the index of points by position.
#include "viz/viz_adapters/src/lodex/libdot/dotpointindex.h"

#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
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

dotPoint* dotPointIndexLookup(const dotPointIndex* index, const float pos[3], dotPointProbe* probe) {
  probe->hash = dotHashBits(pos);
  if (!index->capacity) return nullptr;
  const uint32_t mask = index->capacity - 1;
  for (uint32_t i = probe->hash & mask;; i = (i + 1) & mask) {
    const dotPointSlot& slot = index->slots[i];
    probe->slot = i;
    if (!slot.point) return nullptr;
    if (slot.hash == probe->hash && dotSamePosition(slot.point, pos)) return slot.point;
  }
}

dotPoint* dotPointIndexFind(const dotPointIndex* index, const float pos[3]) {
  dotPointProbe probe;
  return dotPointIndexLookup(index, pos, &probe);
}

namespace {

// At most seven tenths full: probes stay short (a slot keeps its hash, so
// passing one costs no visit to its point), and the table stays small
// enough to be found in the cache.
bool dotIndexFullFor(const dotPointIndex* index, uint32_t count) {
  return 10 * uint64_t(count) > 7 * uint64_t(index->capacity);
}

}  // namespace

void dotPointIndexInsert(dotPointIndex* index, dotPoint* point) {
  if (dotIndexFullFor(index, index->count + 1)) dotGrow(index);
  const float pos[3] = {point->x, point->y, point->z};
  dotPlace(index, dotPointSlot{point, dotHashBits(pos)});
  ++index->count;
}

void dotPointIndexInsertAt(dotPointIndex* index, dotPoint* point, const dotPointProbe& probe) {
  if (dotIndexFullFor(index, index->count + 1)) {
    dotGrow(index);
    dotPlace(index, dotPointSlot{point, probe.hash});
  } else {
    QOR_ASSERT(probe.slot < index->capacity && !index->slots[probe.slot].point);
    index->slots[probe.slot] = dotPointSlot{point, probe.hash};
  }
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
