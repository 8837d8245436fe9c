// dotpointindex.h: the octree's index of points by their exact position.
//
// Finding a position's point through the voxel tree walks as many voxels
// as the tree is deep, and a tree built from positions delivered in order
// (rows of a tessellation grid) grows deep: each leaf splits at the
// centroid of points that all lie behind the ones still to come. The index
// answers "which point has these bitwise coordinates" in one probe, so that
// only new positions walk the tree. It changes nothing the tree holds or
// the order it is walked in. Open addressing with linear probing; removal
// shifts the following entries back, so no tombstones build up.
//
// A slot holds the position itself and the point's first (newest) vertex,
// or the point while it has none: finding a vertex that is there already
// reads the slot and then that vertex, never the point between them. When
// positions come in no order each of those reads is a cache miss, and the
// point was a third one on the way. The octree keeps the slot's reference
// up to date wherever a point's vertex list gains or loses its head.
#pragma once

#include <cstdint>
#include <cstring>

struct dotPoint;
struct dotCoord;

// 24 bytes: the position bit for bit, its hash (a probe passes other
// positions on four bytes, and growing or shifting needs no rehash), and
// the reference: 0 for an empty slot, a vertex, or a point with its low
// bit set (records are at least 8-byte aligned, so the bit is free).
struct dotPointSlot {
  uint32_t pos[3];
  uint32_t hash;
  uintptr_t ref;
};
static_assert(sizeof(dotPointSlot) == 24, "the table grows by a half over a bare pointer and hash");

constexpr uintptr_t kDotSlotPointTag = 1;

inline uintptr_t dotPointSlotRefPoint(dotPoint* point) {
  return reinterpret_cast<uintptr_t>(point) | kDotSlotPointTag;
}
inline uintptr_t dotPointSlotRefVertex(dotCoord* vertex) { return reinterpret_cast<uintptr_t>(vertex); }
// The slot's first vertex, or none when it refers to a bare point.
inline dotCoord* dotPointSlotFirst(const dotPointSlot* slot) {
  return (slot->ref & kDotSlotPointTag) ? nullptr : reinterpret_cast<dotCoord*>(slot->ref);
}
// The slot's point (read through the first vertex when there is one);
// defined after the records, in dotmodel.h.
inline dotPoint* dotPointSlotPoint(const dotPointSlot* slot);

struct dotPointIndex {
  dotPointSlot* slots;  // heap block of `capacity` entries
  uint32_t capacity;    // a power of two, or 0 before the first insertion
  uint32_t count;
};

// Where a search for a position ended: its hash and the slot that holds
// its point or, when none does, the free slot a new one goes to.
struct dotPointProbe {
  uint32_t hash;
  uint32_t slot;
};

// The point at the bitwise position, or none.
dotPoint* dotPointIndexFind(const dotPointIndex* index, const float pos[3]);
// The slot of the bitwise position, or none, and where the search ended
// (unset when the index has no slots yet).
dotPointSlot* dotPointIndexLookup(const dotPointIndex* index, const float pos[3], dotPointProbe* probe);
// The same with the position's hash (dotPointIndexHash) given. Vertex
// sharing runs it for every corner, so it is inline.
inline dotPointSlot* dotPointIndexLookupHashed(const dotPointIndex* index, const float pos[3], uint32_t hash,
                                               dotPointProbe* probe) {
  probe->hash = hash;
  if (!index->capacity) return nullptr;
  // Bitwise equality (so that 0 and -0 differ and a position is found only
  // as it was given).
  uint32_t want[3];
  std::memcpy(want, pos, sizeof want);
  const uint32_t mask = index->capacity - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    dotPointSlot* slot = &index->slots[i];
    probe->slot = i;
    if (!slot->ref) return nullptr;
    if (slot->hash == hash && slot->pos[0] == want[0] && slot->pos[1] == want[1] && slot->pos[2] == want[2])
      return slot;
  }
}
// The slot of the point (found by its position), or none when the index
// does not hold it.
dotPointSlot* dotPointIndexSlotOf(const dotPointIndex* index, const dotPoint* point);

// The hash a position is found by (its three coordinates bit for bit).
inline uint32_t dotPointIndexHash(const float pos[3]) {
  uint32_t b[3];
  std::memcpy(b, pos, sizeof b);
  uint64_t h = (uint64_t(b[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(b[1]) * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t(b[2]) * 0x165667B19E3779F9ull);
  h ^= h >> 29;
  return uint32_t(h ^ (h >> 32));
}

void dotPointIndexInsert(dotPointIndex* index, dotPoint* point);
// Inserts a point that has no vertex yet at the position a lookup found
// free, with no index change between them: a new point costs one search,
// not two. Its slot, valid until the next insertion.
dotPointSlot* dotPointIndexInsertAt(dotPointIndex* index, dotPoint* point, const float pos[3],
                                    const dotPointProbe& probe);
void dotPointIndexRemove(dotPointIndex* index, dotPoint* point);
void dotPointIndexFree(dotPointIndex* index);
