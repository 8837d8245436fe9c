// assemblynodes.h: the assembly tree of a 3D model placed in a drawing.
//
// A model keeps the structure of its assembly as a tree of named nodes:
// the model's file at the root, then assemblies and parts, each with a
// transform. The tree is built by the 3D import (one node per structure
// node the 3D library reports), kept in the ModelViewState of the model's
// group (ModelViewState::assembly, a Handle of root nodes), stored in native
// files with that state, and copied and freed with it.
//
// Every node carries an id and the range of ids of its subtree, so that "B
// lies below A" is one comparison: A.lowestId <= B.id <= A.highestId. Ids
// come from one engine-wide running number: making a root resets it, every
// other node made takes the next number, so a tree numbered while it is
// built or loaded has consistent ranges (two trees built in turn overlap).
// Ids are not stored in files; a loaded tree is numbered again in reading
// order.
//
// A node owns its children Handle (AssemblyNode records back to back) and,
// through it, the whole subtree. Statuses: 0, or kErrMemory when a Handle cannot be
// made or grown (the tree is then left as it was before the failing step).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"

constexpr int kAssemblyNameChars = 256;  // 255 characters and the terminator

struct AssemblyNode {
  char16_t name[kAssemblyNameChars];  // for a root, the name of its file
  int32_t flags;      // 0 on creation; stored
  int32_t state;      // 1 when made by MakeAssemblyNode, 0 after InitAssemblyNode; stored
  int32_t id;         // -1 unset; 0 for a root; else the running number
  int32_t lowestId;   // smallest id of the subtree (ComputeAssemblyIdRanges)
  int32_t highestId;  // largest id of the subtree
  Matrix4 transform;  // identity on creation
  int32_t extra;      // -1 on creation; copied with the node
  Handle children;    // AssemblyNode records, or null
};

// Records of a children (or roots) Handle; 0 / null for null.
int32_t CountAssemblyNodes(Handle nodes);
AssemblyNode* AssemblyNodes(Handle nodes);

// Identity transform, id -1, extra -1, flags and state 0, range 0, no
// children, empty name. Does not free children.
void InitAssemblyNode(AssemblyNode* node);
// As InitAssemblyNode, with state 1, the name (at most 255 characters; null
// for none) and the id of a root (0, the running number reset) or the next
// running number.
void MakeAssemblyNode(AssemblyNode* node, const char16_t* name, bool isRoot);
// Frees the subtree (each child's own children first), then re-initialises.
void DisposeAssemblyNode(AssemblyNode* node);
// Frees every node of a children (or roots) Handle and the Handle.
void DisposeAssemblyNodes(Handle nodes);
// Every field but the children, which the destination does not get (null).
void CopyAssemblyNode(AssemblyNode* destination, const AssemblyNode* source);
// A deep copy of a children Handle; null in, null out and 0. On failure *out
// is null and nothing of the copy is left.
int CopyAssemblyChildren(Handle children, Handle* out);
// Moves the child into the parent's children, at the front or at the end;
// the child record is re-initialised (it owns nothing afterwards). A child
// with an empty name is not added (0, and the child is left as it was).
int AddAssemblyChild(AssemblyNode* parent, AssemblyNode* child, bool atFront);
// Sets every node's range (at any depth) to its own id.
void SeedAssemblyIdRanges(Handle children);
// For every node of the list: widens [*lowest, *highest] by the node's id,
// computes the node's own range over its children (from its seeded range)
// and widens [*lowest, *highest] by that range.
void ComputeAssemblyIdRanges(Handle children, int32_t* lowest, int32_t* highest);
// True when the node lies in the subtree of `top` (its range test).
inline bool AssemblyNodeIsBelow(const AssemblyNode* node, const AssemblyNode* top) {
  return top->lowestId <= node->id && node->id <= top->highestId;
}
