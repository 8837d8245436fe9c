// dotcheck.h: the invariants of the octree mesh model (dotmodel.h), checked.
//
// The passes of the library edit the model in place and rely on what every
// other operation keeps: one point per position, use lists that name each
// element once at each of its vertices, neighbour links between exactly
// the triangles that share an edge, and a voxel tree that finds every
// point. A fault in one pass shows much later in another, far from its
// cause; the tests of the library check the model after every test so that
// it shows in the test of the pass that made it.
#pragma once

#include <cstdint>

struct dotOctree;

// What a check found wrong, by invariant (0 everywhere: sound).
struct dotCheckReport {
  int32_t duplicatePoints;   // two points at bitwise equal x, y, z
  int32_t useFaults;         // an element missing from, or listed twice in, a use list; a use of
                             // an element that is not in a group; corners at one point
  int32_t neighbourFaults;   // triangles sharing an edge without their pair of links, or
                             // links between triangles that share none
  int32_t voxelFaults;       // an inner voxel without all its children, a point its leaf's
                             // region does not hold, a leaf whose count is not its points'
  int32_t indexFaults;       // a point the index does not find, or finds with another first
                             // vertex than its own; an index holding more points than the tree
};

// Checks the model (the pending points go into the voxel tree first): the
// number of faults, each also counted in the report when one is given.
int32_t dotOctreeCheck(dotOctree* octree, dotCheckReport* report = nullptr);
// Asserts that the model is sound (QOR_ASSERT): a fault is ours, never the
// input's.
void dotOctreeAssertSound(dotOctree* octree);
