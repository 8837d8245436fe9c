// dvfattr.h: attribute lists, property values and lists, and layers.
//
// Every scene record that carries CAD metadata (assemblies, property sets,
// bodies, features, and in the kernel faces, curve lists, markups, datums)
// embeds a dvfAttributeList: a small counted array of entries, each keyed
// by a symbol (dpgstrings.h) and holding interned text values. Interning
// makes equality pointer equality, so comparing two lists is cheap, and a
// list is small enough that a linear search beats a table.
//
// Layers are ordinary attributes: the values of "Layer" are the layers an
// object lies on. The conversion's layer list and mode decide which objects
// are hidden: dropped when a shape is read, skipped when the 3D import hands
// geometry to the engine. Two reserved attributes, "!hnId" and "!hnSId",
// carry the identifiers the writers keep.
//
// Invariants: at most one entry per symbol (lookups search from the last
// entry to the first); within an entry a value occurs once when added
// through the add operations. Texts and symbols belong to the process-wide
// tables and die at dpgPurge with everything pooled.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

struct dvfFile;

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

// ---- property values and lists -----------------------------------------------

enum : uint8_t {
  DVF_VALUE_STRING = 0,
  DVF_VALUE_SINGLE = 1,
  DVF_VALUE_DOUBLE = 2,
  DVF_VALUE_BOOL = 3,
  DVF_VALUE_INT = 5,
  DVF_VALUE_BYTE = 6,
};

struct dvfValue {
  uint8_t kind;  // DVF_VALUE_*
  union {
    const char* text;  // interned
    float single;
    double real;
    uint8_t byte;
    int32_t integer;
  };
};

dvfValue* dvfValueCreateString(const char* text);
dvfValue* dvfValueCreateSingle(float value);
dvfValue* dvfValueCreateDouble(double value);
dvfValue* dvfValueCreateBool(uint8_t value);
dvfValue* dvfValueCreateInt(int32_t value);
dvfValue* dvfValueCreateByte(uint8_t value);

struct dvfProperty {
  dvfProperty* next;
  const char* name;  // interned
  dvfValue* value;   // owned
};

// The node of that name takes the value (the old one freed); a missing node
// is made and put at the front.
void dvfPropertyListSet(dvfProperty** list, const char* name, dvfValue* value);
void dvfPropertyListFree(dvfProperty* first);
// Replaces the destination's nodes by copies of the source's, each put at
// the front (so the copy is in reverse order).
void dvfPropertyListCopy(dvfProperty** destination, const dvfProperty* source);

// ---- layers -----------------------------------------------------------------

// True when the object with these attributes is hidden by the conversion's
// layer list: never with an empty list or without a "Layer" attribute;
// mode 1: when the attribute has no values or all of them are listed; any
// other mode: when at least one value is listed.
bool dvfLayerHidden(const dvfAttributeList* attributes, const dvfFile* conversion, int mode);
// Appends the (interned) layer name unless listed; with `remove` takes it
// out, freeing the array when the last name goes.
void dvfFileLayerListSet(dvfFile* conversion, const char* layer, bool remove);
// True when the name is not in the layer list (always for an empty list).
bool dvfFileLayerNotListed(const dvfFile* conversion, const char* layer);
