// assemblynodes.cpp: assembly trees (assemblynodes.h).
#include "engine/document/records/assemblynodes.h"

#include <algorithm>
#include <cstring>

#include "qor_common/memory/osmemhandles.h"

namespace {

// A Handle stores no count of nodes. The count is its byte length divided by this size, so every
// allocation, insert and append has to be a whole number of records.
constexpr int32_t kNodeSize = static_cast<int32_t>(sizeof(AssemblyNode));

// The engine-wide running node number.
int32_t gNodeNumber = 0;

}  // namespace

int32_t CountAssemblyNodes(Handle nodes) { return nodes ? SL_GetHandleSize(nodes) / kNodeSize : 0; }

AssemblyNode* AssemblyNodes(Handle nodes) { return static_cast<AssemblyNode*>(SL_HandleData(nodes)); }

void InitAssemblyNode(AssemblyNode* node) {
  node->name[0] = node->name[1] = 0;
  node->flags = node->state = 0;
  node->id = -1;
  node->lowestId = node->highestId = 0;
  node->transform = kIdentityMatrix4;
  node->extra = -1;
  node->children = nullptr;
}

void MakeAssemblyNode(AssemblyNode* node, const char16_t* name, bool isRoot) {
  InitAssemblyNode(node);
  node->state = 1;
  if (isRoot) {
    gNodeNumber = 0;
    node->id = 0;
  } else {
    // Incremented before use, so the first node made after a root gets 1 and 0 stays the root's
    // id.
    node->id = ++gNodeNumber;
  }
  int32_t n = 0;
  // The last index copied is 254 at most, which leaves room for the terminator at 255. A null name
  // skips the loop and gives an empty one.
  for (; name && n < kAssemblyNameChars - 1 && name[n]; ++n) node->name[n] = name[n];
  node->name[n] = 0;
}

void DisposeAssemblyNodes(Handle nodes) {
  AssemblyNode* a = AssemblyNodes(nodes);
  // The subtrees go first because their Handles can be reached only through these records.
  for (int32_t i = 0, n = CountAssemblyNodes(nodes); i < n; ++i) DisposeAssemblyNode(&a[i]);
  SL_DisposeHandle(nodes);
}

void DisposeAssemblyNode(AssemblyNode* node) {
  DisposeAssemblyNodes(node->children);
  InitAssemblyNode(node);
}

void CopyAssemblyNode(AssemblyNode* destination, const AssemblyNode* source) {
  // For a node copied onto itself the other fields already match, so only the children pointer is
  // dropped. It is not freed here, nor are children the destination held before.
  if (destination == source) {
    destination->children = nullptr;
    return;
  }
  std::memcpy(destination->name, source->name, sizeof(destination->name));
  destination->flags = source->flags;
  destination->state = source->state;
  destination->id = source->id;
  destination->lowestId = source->lowestId;
  destination->highestId = source->highestId;
  destination->transform = source->transform;
  destination->extra = source->extra;
  destination->children = nullptr;
}

int CopyAssemblyChildren(Handle children, Handle* out) {
  *out = nullptr;
  if (!children) return kNoErr;
  const int32_t n = CountAssemblyNodes(children);
  Handle copy = nullptr;
  if (SL_NewHandle(n * kNodeSize, &copy, true) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < n; ++i) {
    AssemblyNode* to = &AssemblyNodes(copy)[i];
    const AssemblyNode* from = &AssemblyNodes(children)[i];
    CopyAssemblyNode(to, from);
    Handle sub = nullptr;
    const int st = CopyAssemblyChildren(from->children, &sub);
    if (st != kNoErr) {
      // The zeroed records after i own nothing.
      DisposeAssemblyNodes(copy);
      return st;
    }
    // The record is looked up again through the Handle, not through `to`, because the recursion
    // has allocated memory in between.
    AssemblyNodes(copy)[i].children = sub;
  }
  *out = copy;
  return kNoErr;
}

int AddAssemblyChild(AssemblyNode* parent, AssemblyNode* child, bool atFront) {
  if (!child->name[0]) return kNoErr;
  AssemblyNode slot;
  CopyAssemblyNode(&slot, child);
  // The copy leaves children null, so the pointer is handed over separately. The child is cleared
  // only once the record is stored, so after a failure it still owns its subtree.
  slot.children = child->children;
  int st = kNoErr;
  if (!parent->children) {
    st = SL_NewHandleFromBytes(kNodeSize, &parent->children, &slot);
  } else if (atFront) {
    st = SL_InsertHandleBytes(parent->children, &slot, kNodeSize, 0);
  } else {
    st = SL_AppendToHandle(parent->children, &slot, kNodeSize);
  }
  if (st != kNoErr) return kErrMemory;
  InitAssemblyNode(child);
  return kNoErr;
}

void SeedAssemblyIdRanges(Handle children) {
  AssemblyNode* a = AssemblyNodes(children);
  for (int32_t i = 0, n = CountAssemblyNodes(children); i < n; ++i) {
    // Run this before ComputeAssemblyIdRanges, which only widens: a node with id 5 still at the
    // initial range 0 to 0 would keep 0 as its lowest.
    a[i].lowestId = a[i].highestId = a[i].id;
    SeedAssemblyIdRanges(a[i].children);
  }
}

void ComputeAssemblyIdRanges(Handle children, int32_t* lowest, int32_t* highest) {
  AssemblyNode* a = AssemblyNodes(children);
  for (int32_t i = 0, n = CountAssemblyNodes(children); i < n; ++i) {
    *lowest = std::min(*lowest, a[i].id);
    *highest = std::max(*highest, a[i].id);
    // The node's own range fields serve as the accumulator for its children. A node 3 seeded 3 to
    // 3 with children 4 and 5 ends as 3 to 5, which then widens the caller's range.
    ComputeAssemblyIdRanges(a[i].children, &a[i].lowestId, &a[i].highestId);
    *lowest = std::min(*lowest, a[i].lowestId);
    *highest = std::max(*highest, a[i].highestId);
  }
}
