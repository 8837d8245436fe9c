// dol6idmap.cpp: paged maps from object number to entry.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6idmap.h"

#include <cstdlib>

void dol6IdMapInit(dol6IdMap* map) {
  map->pages = nullptr;
  map->highest = -1;
}

dol6IdEntry* dol6IdMapFind(const dol6IdMap* map, int32_t index) {
  if (index < 0) return nullptr;
  int32_t first = index - index % kDol6IdPageSize;
  for (dol6IdPage* p = map->pages; p && p->first <= first; p = p->next)
    if (p->first == first) return &p->entries[index - first];
  return nullptr;
}

dol6IdEntry* dol6IdMapEntry(dol6IdMap* map, int32_t index) {
  if (index < 0) return nullptr;
  int32_t first = index - index % kDol6IdPageSize;
  dol6IdPage** link = &map->pages;
  while (*link && (*link)->first < first) link = &(*link)->next;
  if (!*link || (*link)->first != first) {
    auto* page = static_cast<dol6IdPage*>(calloc(1, sizeof(dol6IdPage)));
    if (!page) return nullptr;
    page->first = first;
    page->next = *link;
    *link = page;
  }
  if (index > map->highest) map->highest = index;
  return &(*link)->entries[index - first];
}

int dol6IdMapAddReference(dol6IdMap* map, int32_t index, int kind, void* referrer) {
  dol6IdEntry* e = dol6IdMapEntry(map, index);
  if (!e) return -1;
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

void dol6IdMapFree(dol6IdMap* map) {
  for (dol6IdPage* p = map->pages; p;) {
    dol6IdPage* next = p->next;
    for (dol6IdEntry& e : p->entries) free(e.references);
    free(p);
    p = next;
  }
  dol6IdMapInit(map);
}
