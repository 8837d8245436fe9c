// dglattrlist.h: attribute lists, the CAD metadata of scene and kernel
// records.
//
// Every record that carries metadata (assemblies, property sets, bodies,
// features, and in the kernel faces, curve lists, markups and datums)
// embeds a dvfAttributeList: a small counted array of entries, each keyed
// by a symbol (dpgstrings.h) and holding interned text values. Interning
// makes equality pointer equality, so comparing two lists is cheap, and a
// list is small enough that a linear search beats a table. The lists live
// here, below the scene model, because the kernel's records embed them and
// free and copy them with themselves; the scene model adds property lists
// and layers on top (dvfattr.h).
//
// Invariants: at most one entry per symbol (lookups search from the last
// entry to the first); within an entry a value occurs once when added
// through the add operations. Texts and symbols belong to the process-wide
// tables and die at dpgPurge with everything pooled.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

constexpr int32_t kDvfAttrMarked = 0x100;  // set by dvfAttributeListAddValueMarked

struct dvfAttribute {
  dpgSymbol* symbol;
  int32_t flags;
  int32_t count;
  const char* values[1];  // interned; the record grows to hold `count`
};

struct dvfAttributeList {
  dvfAttribute** entries;  // heap array, grown by 16 slots
  int32_t count;
};

// Frees every entry and the array; the list ends empty.
void dvfAttributeListFree(dvfAttributeList* list);
// The entry for the symbol. Mode bit 0 clears a found entry's values and
// flags. With mode 0 a missing entry gives none; with any other mode one
// is made (no values) and appended.
dvfAttribute* dvfAttributeListGetCreate(dvfAttributeList* list, dpgSymbol* symbol, int mode);
// The entry for the symbol of `name`; none when the name is not interned,
// has no symbol, or the list has no entry for it.
dvfAttribute* dvfAttributeListFindByName(const dvfAttributeList* list, const char* name);
// The entry's values become exactly the given ones (entry made when missing).
dvfAttribute* dvfAttributeListSetValue(dvfAttributeList* list, dpgSymbol* symbol,
                                       const char* value);
dvfAttribute* dvfAttributeListSetValues(dvfAttributeList* list, dpgSymbol* symbol, int count,
                                        const char* const* values);
// Adds the value (interned here) unless the entry holds it; returns the entry.
dvfAttribute* dvfAttributeListAddValue(dvfAttributeList* list, dpgSymbol* symbol,
                                       const char* value);
dvfAttribute* dvfAttributeListAddValueMarked(dvfAttributeList* list, dpgSymbol* symbol,
                                             const char* value);
// Replaces the destination's entries by copies of the source's, walking the
// source from its last entry to its first (the copy holds them reversed).
void dvfAttributeListCopy(dvfAttributeList* destination, const dvfAttributeList* source);
// For each source entry (last to first): the destination's entry for the
// symbol takes the source's flags, and its values when it has none.
void dvfAttributeListMerge(dvfAttributeList* destination, const dvfAttributeList* source);
// For each source entry: the destination's entry takes the flags and gains
// every value it lacks.
void dvfAttributeListUnion(dvfAttributeList* destination, const dvfAttributeList* source);
// 0 when equal whatever the order of entries and values (a missing list
// equals an empty one), else 1.
int dvfAttributeListEqual(const dvfAttributeList* a, const dvfAttributeList* b);
// The single value of "!hnId" / "!hnSId", and its first value (or none).
void dvfAttributeListSetHnId(dvfAttributeList* list, const char* text);
const char* dvfAttributeListGetHnId(const dvfAttributeList* list);
void dvfAttributeListSetHnSId(dvfAttributeList* list, const char* text);
const char* dvfAttributeListGetHnSId(const dvfAttributeList* list);
