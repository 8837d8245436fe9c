// dol6idmap.cpp: maps from object number to entry.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"

#include <cstdlib>
#include <map>

namespace {

// Node-based: an entry never moves while others are added.
using OL_Entries = std::map<int32_t, dol6IdEntry>;

OL_Entries* OL_Table(const dol6IdMap* map) { return static_cast<OL_Entries*>(map->entries); }

}  // namespace

void dol6IdMapInit(dol6IdMap* map) {
  map->entries = nullptr;
}

// Never inserts, so a lookup does not change what dol6IdMapSize or dol6IdMapWalk see.
dol6IdEntry* dol6IdMapFind(const dol6IdMap* map, int32_t index) {
  OL_Entries* t = OL_Table(map);
  if (index < 0 || !t) return nullptr;
  auto it = t->find(index);
  return it == t->end() ? nullptr : &it->second;
}

dol6IdEntry* dol6IdMapEntry(dol6IdMap* map, int32_t index) {
  if (index < 0) return nullptr;
  if (!map->entries) map->entries = new OL_Entries;
  // A number seen for the first time gets a value-initialised entry: null pointers and counts of
  // 0.
  return &(*OL_Table(map))[index];
}

int dol6IdMapAddReference(dol6IdMap* map, int32_t index, int kind, void* referrer) {
  dol6IdEntry* e = dol6IdMapEntry(map, index);
  if (!e) return -1;
  // The capacity goes 0, 4, 8, 16 and so on; the first realloc gets a null pointer and acts as
  // malloc. If it fails, the old array is still held by the entry and its count is unchanged.
  if (e->referenceCount == e->referenceCapacity) {
    int capacity = e->referenceCapacity ? 2 * e->referenceCapacity : 4;
    void* grown = realloc(e->references, sizeof(dol6IdReference) * static_cast<size_t>(capacity));
    if (!grown) return -1;
    e->references = static_cast<dol6IdReference*>(grown);
    e->referenceCapacity = capacity;
  }
  e->references[e->referenceCount++] = {kind, referrer};
  return 0;
}

void dol6IdMapWalk(const dol6IdMap* map, bool ascending, const std::function<void(int32_t, dol6IdEntry*)>& visit) {
  OL_Entries* t = OL_Table(map);
  if (!t) return;
  if (ascending) {
    for (auto& [index, entry] : *t) visit(index, &entry);
  } else {
    // The reverse walk visits the same entries, highest number first.
    for (auto it = t->rbegin(); it != t->rend(); ++it) visit(it->first, &it->second);
  }
}

int32_t dol6IdMapSize(const dol6IdMap* map) {
  OL_Entries* t = OL_Table(map);
  return t ? static_cast<int32_t>(t->size()) : 0;
}

void dol6IdMapFree(dol6IdMap* map) {
  if (OL_Entries* t = OL_Table(map)) {
    for (auto& [index, entry] : *t) free(entry.references);
    delete t;
  }
  // Back to the empty state, so the map can be filled again and a second free finds nothing.
  dol6IdMapInit(map);
}
