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
// entry. Pages of 1,024 entries are made only for the numbers touched, kept
// in a chain in ascending order, so a stray large number costs one page and
// never a table up to it.
#pragma once

#include <cstdint>

constexpr int kDol6IdPageSize = 1024;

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

struct dol6IdPage {
  int32_t first;  // the number of entries[0]: a multiple of 1,024
  dol6IdPage* next;
  dol6IdEntry entries[kDol6IdPageSize];
};

struct dol6IdMap {
  dol6IdPage* pages;  // ascending by first number
  int32_t highest;    // the highest number touched, -1 when none
};

// Starts an empty map (a zeroed map must be started before use).
void dol6IdMapInit(dol6IdMap* map);
// The entry of `index`, its page made zero-filled when first touched; null
// for a negative index or when no memory is left.
dol6IdEntry* dol6IdMapEntry(dol6IdMap* map, int32_t index);
// The entry of `index` if its page exists, else null; makes nothing.
dol6IdEntry* dol6IdMapFind(const dol6IdMap* map, int32_t index);
// Adds a reference to `index` and raises its count: 0, or -1 for a
// negative index.
int dol6IdMapAddReference(dol6IdMap* map, int32_t index, int kind, void* referrer);
// Frees the pages and the reference arrays (never the objects).
void dol6IdMapFree(dol6IdMap* map);
