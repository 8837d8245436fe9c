// grids.cpp: object ids. Each document counts its own ids (ObjectDocState),
// so two open documents never hand out ids taken from each other's trees.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/document/model/grhooks.h"
#include "engine/document/records/grinternal.h"
#include "engine/document/records/grobject.h"

namespace {

// The second walk starts from the result of the first, so the larger of the two wins. Walking a
// drawing that also hangs under the root does no harm to a maximum.
uint32_t HighestInDoc(const ObjectDocState* s) {
  uint32_t high = HighestObjectId(s->root, 0);
  if (s->drawing) high = HighestObjectId(s->drawing, high);
  return high;
}

// The lowest id from 1 that no object of the document holds; 0 when every
// id is taken.
uint32_t LowestFreeId(const ObjectDocState* s) {
  std::vector<uint32_t> ids;
  auto collect = [&](GrObjectHandle o) {
    ids.push_back(static_cast<uint32_t>(OBJ_Header(o)->id));
    return true;
  };
  OBJ_ForEachInTree(s->root, collect);
  // A drawing that is the root's first child was already collected with the root.
  if (s->drawing && (!s->root || OBJ_FirstChild(s->root) != s->drawing)) {
    OBJ_ForEachInTree(s->drawing, collect);
  }
  std::sort(ids.begin(), ids.end());
  uint32_t candidate = 1;
  for (uint32_t id : ids) {
    // Zeros and duplicates fall below the candidate and are passed over; the first gap ends the
    // search. Ids 0, 1, 2, 2, 5 move the candidate to 3, and 5 stops it there.
    if (id < candidate) continue;
    if (id > candidate) break;
    if (candidate == 0xFFFFFFFFu) return 0;
    ++candidate;
  }
  return candidate;
}

// The id is stored before the hook runs, so the hook finds the new one in the object. The hook may
// be missing.
void GiveNewId(DocumentRecord* doc, GrObjectHandle obj) {
  OBJ_Header(obj)->id = NextFreeObjectId(doc);
  if (const auto renumber = OBJ_GetHooks()->renumberAutoId) renumber(obj);
}

}  // namespace

// The drawing takes precedence over the root's children when the document has one.
GrObjectHandle OBJ_DocTopLevel(const ObjectDocState* s) {
  if (!s) return nullptr;
  if (s->drawing) return s->drawing;
  return s->root ? OBJ_FirstChild(s->root) : nullptr;
}

// Ids compare as unsigned, so an id of -1 counts as 0xFFFFFFFF, the highest possible.
uint32_t HighestObjectId(GrObjectHandle first, uint32_t start) {
  uint32_t high = start;
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    high = std::max(high, static_cast<uint32_t>(OBJ_Header(o)->id));
    return true;
  });
  return high;
}

int32_t NextFreeObjectId(DocumentRecord* doc) {
  // While ids are suspended, callers get 0, the value AssignMissingIds later treats as missing.
  if (EngineStateFlags & kEngIdsSuspended) return 0;
  ObjectDocState* s = OBJ_DocState(doc);
  // A counter of 0 means not yet known: with 41 as the highest id it becomes 42, this call returns
  // 42 and 43 is left for the next.
  if (s->idCounter == 0) {
    const uint32_t high = HighestInDoc(s);
    s->idCounter = high == 0xFFFFFFFFu ? high : high + 1;
  }
  if (s->idCounter < 0xFFFFFFFFu) return static_cast<int32_t>(s->idCounter++);
  // The counter stays at its maximum from here on, and each call walks the trees again. An id must
  // be stored in an object of the tree before the next call, or the same one is returned twice.
  return static_cast<int32_t>(LowestFreeId(s));
}

// The next request for an id scans the document again.
void ResetObjectIdCounter(DocumentRecord* doc) { OBJ_DocState(doc)->idCounter = 0; }

GrObjectHandle FindObjectById(GrObjectHandle first, int32_t id) {
  GrObjectHandle found = nullptr;
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    if (OBJ_Header(o)->id != id) return true;
    found = o;
    return false;
  });
  return found;
}

// The order is an object, its children, then its next sibling. After the last sibling the climb
// goes on through the owners until one has a successor, so the walk does not stop at the subtree
// it began in.
GrObjectHandle NextInTree(GrObjectHandle obj) {
  if (!obj) return nullptr;
  if (OBJ_FirstChild(obj)) return OBJ_FirstChild(obj);
  for (GrObjectHandle p = obj; p; p = OBJ_Header(p)->parent) {
    if (OBJ_Header(p)->next) return OBJ_Header(p)->next;
  }
  return nullptr;
}

int MakeObjectIdsUnique(GrObjectHandle first, DocumentRecord* doc) {
  // How many objects still to come in the walk hold each id.
  std::unordered_map<int32_t, int32_t> remaining;
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    int32_t& id = OBJ_Header(o)->id;
    if (id == -1) id = 0;
    ++remaining[id];
    return true;
  });
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    const int32_t id = OBJ_Header(o)->id;
    // The last holder of an id in walk order keeps it and the earlier ones get new ones. For 5, 5,
    // 7 the first count drops to 1, so that object is renumbered; the second drops to 0 and keeps
    // 5.
    if (--remaining[id] > 0) GiveNewId(doc, o);
    return true;
  });
  return 0;
}

// Only the top-level chain is looked at; AssignMissingIds also goes down to the children.
void AssignMissingTopLevelIds(DocumentRecord* doc) {
  for (GrObjectHandle p = OBJ_DocTopLevel(OBJ_DocState(doc)); p; p = OBJ_Header(p)->next) {
    if (OBJ_Header(p)->id == 0 || OBJ_Header(p)->id == -1) GiveNewId(doc, p);
  }
}

// The counter is not reset here, so new ids go on from where it stands and do not start again at
// 1.
void RenumberObjectTree(DocumentRecord* doc, GrObjectHandle first) {
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    GiveNewId(doc, o);
    return true;
  });
}

void AssignMissingIds(DocumentRecord* doc, GrObjectHandle first) {
  OBJ_ForEachInTree(first, [&](GrObjectHandle o) {
    if (OBJ_Header(o)->id == 0 || OBJ_Header(o)->id == -1) GiveNewId(doc, o);
    return true;
  });
}
