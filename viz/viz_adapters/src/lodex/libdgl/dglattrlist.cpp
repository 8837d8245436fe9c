// dglattrlist.cpp: attribute lists (dglattrlist.h).
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

namespace {

// Stores attribute lists as an array of separately allocated entries, each one block holding a
// symbol, flags and interned value pointers. Edits find or make an entry by symbol, then grow it
// through a helper that may move the block and repoints the list's slot. Capacities are not stored
// but recomputed from the counts, so every allocation must follow the same growth steps. Copies,
// merges and unions share the interned texts and duplicate only the blocks, and freeing a list
// leaves the texts alone.
size_t EntryBytes(int capacity) {
  return offsetof(dvfAttribute, values) + sizeof(const char*) * static_cast<size_t>(capacity);
}

// Values are held in blocks of 16 slots after the first, so an entry is
// moved once per 16 values added.
int Capacity(int count) { return count <= 1 ? 1 : ((count - 2) / 16 + 1) * 16 + 1; }

dvfAttribute* NewEntry(dpgSymbol* symbol) {
  auto* e = static_cast<dvfAttribute*>(dpgMalloc(EntryBytes(1)));
  e->symbol = symbol;
  e->flags = 0;
  e->count = 0;
  e->values[0] = nullptr;
  return e;
}

int IndexOf(const dvfAttributeList* list, const dvfAttribute* entry) {
  for (int i = list->count - 1; i >= 0; --i)
    if (list->entries[i] == entry) return i;
  return -1;
}

// Makes room for `count` values, replacing the list's pointer when the
// entry moves.
dvfAttribute* Reserve(dvfAttributeList* list, dvfAttribute* entry, int count) {
  // Room is derived from the current count: 1 value means 1 slot, 2 to 17 mean 17, 18 to 33 mean
  // 33. Going from 17 to 18 values therefore moves the entry, and pointers to it held elsewhere go
  // stale.
  if (Capacity(entry->count) >= count) return entry;
  // The slot must be found before the reallocation, because the old address means nothing
  // afterwards.
  const int at = IndexOf(list, entry);
  auto* moved = static_cast<dvfAttribute*>(dpgRealloc(entry, EntryBytes(Capacity(count))));
  if (at >= 0) list->entries[at] = moved;
  return moved;
}

void AppendEntry(dvfAttributeList* list, dvfAttribute* entry) {
  // The array is full exactly when the count is a multiple of 16: 0 gives 16 slots, 16 gives 32.
  // This holds because entries are only appended, or all freed with the count reset to 0.
  if (list->count % 16 == 0)
    list->entries = static_cast<dvfAttribute**>(
        dpgRealloc(list->entries, sizeof(dvfAttribute*) * static_cast<size_t>(list->count + 16)));
  list->entries[list->count++] = entry;
}

bool Holds(const dvfAttribute* e, const char* value) {
  // Comparing pointers is enough because both sides are interned.
  for (int i = 0; i < e->count; ++i)
    if (e->values[i] == value) return true;
  return false;
}

dvfAttribute* Add(dvfAttributeList* list, dpgSymbol* symbol, const char* text, int32_t flags) {
  const char* value = dpgStringGetCreate(text, true);
  dvfAttribute* e = dvfAttributeListGetCreate(list, symbol, 2);
  // Without an interned value the entry is still made and still takes the flags.
  if (value && !Holds(e, value)) {
    e = Reserve(list, e, e->count + 1);
    e->values[e->count++] = value;
  }
  e->flags |= flags;
  return e;
}

dvfAttribute* CopyEntry(const dvfAttribute* source) {
  // The block gets the full stepped capacity, not just the slots in use. For 5 values it has 17
  // slots; with only 5, adding a sixth would pass the room check and write past the end.
  auto* e = static_cast<dvfAttribute*>(dpgMalloc(EntryBytes(Capacity(source->count))));
  std::memcpy(e, source, EntryBytes(source->count > 0 ? source->count : 1));
  return e;
}

const char* GetReserved(const dvfAttributeList* list, const char* name) {
  const dvfAttribute* e = dvfAttributeListFindByName(list, name);
  return e && e->count > 0 ? e->values[0] : nullptr;
}

void SetReserved(dvfAttributeList* list, const char* name, const char* text) {
  dvfAttributeListSetValue(list, dpgSymbolGetCreate(name, true), dpgStringGetCreate(text, true));
}

}  // namespace

void dvfAttributeListFree(dvfAttributeList* list) {
  if (!list) return;
  // Only the blocks are freed, not the list struct, which its owner embeds. The cleared fields let
  // the list be freed again or refilled.
  for (int i = 0; i < list->count; ++i) free(list->entries[i]);
  free(list->entries);
  list->entries = nullptr;
  list->count = 0;
}

dvfAttribute* dvfAttributeListGetCreate(dvfAttributeList* list, dpgSymbol* symbol, int mode) {
  if (!list || !symbol) return nullptr;
  for (int i = list->count - 1; i >= 0; --i) {
    dvfAttribute* e = list->entries[i];
    if (e->symbol != symbol) continue;
    // The block keeps its size, so the count may now understate the room; that costs at most an
    // extra reallocation.
    if (mode & 1) e->count = 0, e->flags = 0;
    return e;
  }
  if (mode == 0) return nullptr;
  dvfAttribute* e = NewEntry(symbol);
  AppendEntry(list, e);
  return e;
}

dvfAttribute* dvfAttributeListFindByName(const dvfAttributeList* list, const char* name) {
  if (!list || !name) return nullptr;
  // Both lookups pass false so that a mere search adds nothing to the tables.
  const char* interned = dpgStringGetCreate(name, false);
  dpgSymbol* symbol = interned ? dpgSymbolGetCreate(interned, false) : nullptr;
  if (!symbol) return nullptr;
  return dvfAttributeListGetCreate(const_cast<dvfAttributeList*>(list), symbol, 0);
}

dvfAttribute* dvfAttributeListSetValue(dvfAttributeList* list, dpgSymbol* symbol,
                                       const char* value) {
  return dvfAttributeListSetValues(list, symbol, 1, &value);
}

dvfAttribute* dvfAttributeListSetValues(dvfAttributeList* list, dpgSymbol* symbol, int count,
                                        const char* const* values) {
  dvfAttribute* e = dvfAttributeListGetCreate(list, symbol, 2);
  if (!e) return nullptr;
  const int32_t flags = e->flags;
  // Emptying the entry first makes the new values replace the old ones; the flags, including the
  // marked bit, survive.
  e->count = 0;
  e = Reserve(list, e, count);
  for (int i = 0; i < count; ++i) e->values[i] = dpgStringGetCreate(values[i], true);
  e->count = count;
  e->flags = flags;
  return e;
}

dvfAttribute* dvfAttributeListAddValue(dvfAttributeList* list, dpgSymbol* symbol,
                                       const char* value) {
  return list && symbol ? Add(list, symbol, value, 0) : nullptr;
}

dvfAttribute* dvfAttributeListAddValueMarked(dvfAttributeList* list, dpgSymbol* symbol,
                                             const char* value) {
  return list && symbol ? Add(list, symbol, value, kDvfAttrMarked) : nullptr;
}

void dvfAttributeListCopy(dvfAttributeList* destination, const dvfAttributeList* source) {
  if (!destination || destination == source) return;
  dvfAttributeListFree(destination);
  if (!source) return;
  // A source of A, B, C becomes C, B, A, so copying the copy restores the order.
  for (int i = source->count - 1; i >= 0; --i) AppendEntry(destination, CopyEntry(source->entries[i]));
}

void dvfAttributeListMerge(dvfAttributeList* destination, const dvfAttributeList* source) {
  if (!destination || !source || destination == source) return;
  for (int i = source->count - 1; i >= 0; --i) {
    const dvfAttribute* s = source->entries[i];
    dvfAttribute* d = dvfAttributeListGetCreate(destination, s->symbol, 2);
    // Flags are overwritten, not combined, even when the destination keeps its own values.
    d->flags = s->flags;
    if (d->count == 0 && s->count > 0) {
      d = Reserve(destination, d, s->count);
      std::memcpy(d->values, s->values, sizeof(const char*) * static_cast<size_t>(s->count));
      d->count = s->count;
    }
  }
}

void dvfAttributeListUnion(dvfAttributeList* destination, const dvfAttributeList* source) {
  if (!destination || !source || destination == source) return;
  for (int i = 0; i < source->count; ++i) {
    const dvfAttribute* s = source->entries[i];
    dvfAttribute* d = dvfAttributeListGetCreate(destination, s->symbol, 2);
    d->flags = s->flags;
    for (int k = 0; k < s->count; ++k) {
      if (Holds(d, s->values[k])) continue;
      // Growing may move the entry, so d must be taken again before the write. Values a, b united
      // with b, c give a, b, c.
      d = Reserve(destination, d, d->count + 1);
      d->values[d->count++] = s->values[k];
    }
  }
}

int dvfAttributeListEqual(const dvfAttributeList* a, const dvfAttributeList* b) {
  const int na = a ? a->count : 0, nb = b ? b->count : 0;
  if (na != nb) return 1;
  for (int i = 0; i < na; ++i) {
    const dvfAttribute* x = a->entries[i];
    const dvfAttribute* y =
        dvfAttributeListGetCreate(const_cast<dvfAttributeList*>(b), x->symbol, 0);
    // With equal counts and no repeated symbols or values, checking one direction is enough. Flags
    // are not compared.
    if (!y || y->count != x->count) return 1;
    for (int k = 0; k < x->count; ++k)
      if (!Holds(y, x->values[k])) return 1;
  }
  return 0;
}

void dvfAttributeListSetHnId(dvfAttributeList* list, const char* text) {
  SetReserved(list, "!hnId", text);
}
// The result is the interned text itself, so the caller must not free it.
const char* dvfAttributeListGetHnId(const dvfAttributeList* list) {
  return GetReserved(list, "!hnId");
}
void dvfAttributeListSetHnSId(dvfAttributeList* list, const char* text) {
  SetReserved(list, "!hnSId", text);
}
const char* dvfAttributeListGetHnSId(const dvfAttributeList* list) {
  return GetReserved(list, "!hnSId");
}
