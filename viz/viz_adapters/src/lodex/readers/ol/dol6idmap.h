// dol6idmap.h: the numbered objects of an OL read and the references to them.
//
// Regions, wireframes, loops, edges, surfaces, curves and pscurves are
// numbered 0, 1, 2 ... in the order they are read, and records refer to
// them by number, often before the object itself has been read. Each kind
// gets a map from number to entry: the object once read, a secondary object
// (surfaces), and every reference made to the number (the referrer and a
// kind word, the token of the referring record). The references are
// resolved after the last section.
//
// Numbers come from the file, so they are checked: a negative number has no
// entry. Entries are made only for the numbers touched and cost the same
// whatever the number, so neither a stray large number nor many scattered
// ones cost more than the references the file actually holds. Entries stay
// where they are while others are added.
#pragma once

#include <cstdint>
#include <functional>

struct dol6IdReference {
  int kind;        // the token of the referring record, or a special form
  void* referrer;
};

struct dol6IdEntry {
  void* object;     // the object of this number, once read
  void* secondary;  // surfaces: the second object
  int referenceCount;
  int referenceCapacity;
  dol6IdReference* references;  // owned
};

struct dol6IdMap {
  void* entries;  // the entries by number (owned; made on first use)
};

// Starts an empty map (a zeroed map must be started before use).
void dol6IdMapInit(dol6IdMap* map);
// The entry of `index`, made zero-filled when first touched; null for a
// negative index.
dol6IdEntry* dol6IdMapEntry(dol6IdMap* map, int32_t index);
// The entry of `index` if it was touched, else null; makes nothing.
dol6IdEntry* dol6IdMapFind(const dol6IdMap* map, int32_t index);
// Adds a reference to `index` and raises its count: 0, or -1 for a
// negative index.
int dol6IdMapAddReference(dol6IdMap* map, int32_t index, int kind, void* referrer);
// Calls `visit` for every entry touched, by ascending or descending number.
// `visit` may change entries but must not touch new numbers of this map.
void dol6IdMapWalk(const dol6IdMap* map, bool ascending, const std::function<void(int32_t, dol6IdEntry*)>& visit);
// The number of entries touched.
int32_t dol6IdMapSize(const dol6IdMap* map);
// Frees the entries and their reference arrays (never the objects).
void dol6IdMapFree(dol6IdMap* map);
