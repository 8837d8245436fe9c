// dotpointindex.cpp: the index of points by position.
#include "viz/viz_adapters/src/lodex/libdot/dotpointindex.h"

#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace {

uint32_t dotHashBits(const float pos[3]) { return dotPointIndexHash(pos); }

dotPointSlot* dotPlace(dotPointIndex* index, const dotPointSlot& slot) {
  const uint32_t mask = index->capacity - 1;
  uint32_t i = slot.hash & mask;
  while (index->slots[i].ref) i = (i + 1) & mask;
  index->slots[i] = slot;
  return &index->slots[i];
}

dotPointSlot dotSlotFor(const float pos[3], uint32_t hash, uintptr_t ref) {
  dotPointSlot slot;
  std::memcpy(slot.pos, pos, sizeof slot.pos);
  slot.hash = hash;
  slot.ref = ref;
  return slot;
}

uintptr_t dotRefOf(dotPoint* point) {
  return point->vertices ? dotPointSlotRefVertex(point->vertices) : dotPointSlotRefPoint(point);
}

constexpr uint32_t kDotQuadrupleBelow = 65536;

void dotGrow(dotPointIndex* index) {
  dotPointSlot* old = index->slots;
  const uint32_t oldCapacity = index->capacity;
  // Four times the room while the table is small, twice once it is not:
  // each growth takes fresh memory (first touches of every page) and moves
  // every entry, and a mesh of tens of thousands of points grew seven times.
  index->capacity = oldCapacity ? oldCapacity * (oldCapacity < kDotQuadrupleBelow ? 4 : 2) : 1024;
  index->slots = static_cast<dotPointSlot*>(dpgCalloc(index->capacity, sizeof(dotPointSlot)));
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].ref) dotPlace(index, old[i]);
  std::free(old);
}

}  // namespace

dotPointSlot* dotPointIndexLookup(const dotPointIndex* index, const float pos[3], dotPointProbe* probe) {
  return dotPointIndexLookupHashed(index, pos, dotHashBits(pos), probe);
}

dotPoint* dotPointIndexFind(const dotPointIndex* index, const float pos[3]) {
  dotPointProbe probe;
  const dotPointSlot* slot = dotPointIndexLookup(index, pos, &probe);
  return slot ? dotPointSlotPoint(slot) : nullptr;
}

dotPointSlot* dotPointIndexSlotOf(const dotPointIndex* index, const dotPoint* point) {
  const float pos[3] = {point->x, point->y, point->z};
  dotPointProbe probe;
  dotPointSlot* slot = dotPointIndexLookup(index, pos, &probe);
  return slot && dotPointSlotPoint(slot) == point ? slot : nullptr;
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
  dotPlace(index, dotSlotFor(pos, dotHashBits(pos), dotRefOf(point)));
  ++index->count;
}

dotPointSlot* dotPointIndexInsertAt(dotPointIndex* index, dotPoint* point, const float pos[3],
                                    const dotPointProbe& probe) {
  QOR_ASSERT(!point->vertices);
  const dotPointSlot slot = dotSlotFor(pos, probe.hash, dotPointSlotRefPoint(point));
  dotPointSlot* at;
  if (dotIndexFullFor(index, index->count + 1)) {
    dotGrow(index);
    at = dotPlace(index, slot);
  } else {
    QOR_ASSERT(probe.slot < index->capacity && !index->slots[probe.slot].ref);
    at = &index->slots[probe.slot];
    *at = slot;
  }
  ++index->count;
  return at;
}

void dotPointIndexRemove(dotPointIndex* index, dotPoint* point) {
  if (!index->capacity) return;
  const uint32_t mask = index->capacity - 1;
  const float pos[3] = {point->x, point->y, point->z};
  dotPointProbe probe;
  const dotPointSlot* slot = dotPointIndexLookup(index, pos, &probe);
  // The position finds at most one slot; another point at it is not this one.
  if (!slot || dotPointSlotPoint(slot) != point) return;
  uint32_t i = probe.slot;
  index->slots[i] = dotPointSlot{};
  --index->count;
  // Shift back the entries of the run that follows, each to the first free
  // slot at or after its home.
  for (uint32_t j = (i + 1) & mask; index->slots[j].ref; j = (j + 1) & mask) {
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
