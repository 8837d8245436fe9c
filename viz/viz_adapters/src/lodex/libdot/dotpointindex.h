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
#pragma once

#include <cstdint>
#include <cstring>

struct dotPoint;

// A slot keeps its point's hash beside it: a probe passes other points
// without reading them, and growing the table reads none.
struct dotPointSlot {
  dotPoint* point;  // null for empty
  uint32_t hash;
};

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
// As dotPointIndexFind, and where the search ended (unset when the index
// has no slots yet).
dotPoint* dotPointIndexLookup(const dotPointIndex* index, const float pos[3], dotPointProbe* probe);
// The same with the position's hash (dotPointIndexHash) given. Vertex
// sharing runs it for every corner, so it is inline; it compares points,
// so it is defined after them, in dotmodel.h.
inline dotPoint* dotPointIndexLookupHashed(const dotPointIndex* index, const float pos[3], uint32_t hash,
                                           dotPointProbe* probe);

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
// Inserts a point at the position a lookup found free, with no index
// change between them: a new point costs one search, not two.
void dotPointIndexInsertAt(dotPointIndex* index, dotPoint* point, const dotPointProbe& probe);
void dotPointIndexRemove(dotPointIndex* index, dotPoint* point);
void dotPointIndexFree(dotPointIndex* index);
