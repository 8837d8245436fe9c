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

bool dotSamePosition(const dotPoint* p, const float pos[3]) {
  return std::memcmp(&p->x, &pos[0], sizeof(float)) == 0 &&
         std::memcmp(&p->y, &pos[1], sizeof(float)) == 0 &&
         std::memcmp(&p->z, &pos[2], sizeof(float)) == 0;
}

void dotPlace(dotPointIndex* index, dotPoint* p) {
  const float pos[3] = {p->x, p->y, p->z};
  const uint32_t mask = index->capacity - 1;
  uint32_t i = dotHashBits(pos) & mask;
  while (index->slots[i]) i = (i + 1) & mask;
  index->slots[i] = p;
}

void dotGrow(dotPointIndex* index) {
  dotPoint** old = index->slots;
  const uint32_t oldCapacity = index->capacity;
  index->capacity = oldCapacity ? oldCapacity * 2 : 1024;
  index->slots = static_cast<dotPoint**>(dpgCalloc(index->capacity, sizeof(dotPoint*)));
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i]) dotPlace(index, old[i]);
  std::free(old);
}

}  // namespace

dotPoint* dotPointIndexFind(const dotPointIndex* index, const float pos[3]) {
  if (!index->capacity) return nullptr;
  const uint32_t mask = index->capacity - 1;
  for (uint32_t i = dotHashBits(pos) & mask;; i = (i + 1) & mask) {
    dotPoint* p = index->slots[i];
    if (!p) return nullptr;
    if (dotSamePosition(p, pos)) return p;
  }
}

void dotPointIndexInsert(dotPointIndex* index, dotPoint* point) {
  // At most half full, so that probes stay short.
  if (2 * (index->count + 1) > index->capacity) dotGrow(index);
  dotPlace(index, point);
  ++index->count;
}

void dotPointIndexRemove(dotPointIndex* index, dotPoint* point) {
  if (!index->capacity) return;
  const uint32_t mask = index->capacity - 1;
  const float pos[3] = {point->x, point->y, point->z};
  uint32_t i = dotHashBits(pos) & mask;
  while (index->slots[i] && index->slots[i] != point) i = (i + 1) & mask;
  if (!index->slots[i]) return;
  index->slots[i] = nullptr;
  --index->count;
  // Shift back the entries of the run that follows, each to the first free
  // slot at or after its home.
  for (uint32_t j = (i + 1) & mask; index->slots[j]; j = (j + 1) & mask) {
    dotPoint* p = index->slots[j];
    const float q[3] = {p->x, p->y, p->z};
    const uint32_t home = dotHashBits(q) & mask;
    // p may move to i when i lies cyclically between its home and j.
    const bool movable = ((j - home) & mask) >= ((j - i) & mask);
    if (movable) {
      index->slots[i] = p;
      index->slots[j] = nullptr;
      i = j;
    }
  }
}

void dotPointIndexFree(dotPointIndex* index) {
  std::free(index->slots);
  index->slots = nullptr;
  index->capacity = index->count = 0;
}
