// tablekit.h: the one implementation of the keyed-table rules, shared by
// every resource table of the document (pens, line styles, shadows,
// colours, hatchings, patterns, named entries, text formats, callout
// styles). Internal to the document module.
//
// A table kind is described by a small traits struct:
//   using Entry = ...;                    the packed entry record
//   static int32_t& Key(Entry&);          its key field
//   static char16_t* Name(Entry&);        its 32-unit name field
//   kFirstFree                            first key new entries may take
//   kFixed                                keys 1..kFixed are fixed entries
//   kLimit                                keys stay below it (0: no limit)
//   kMayWait (optional, true)             a new document's table of the kind
//                                         may wait for its first reader
//                                         (docwaiting.h): every operation
//                                         fills it first
//
// Tables are Handles of packed entries; a null Handle is an empty table.
// Every function re-reads the data pointer after anything that may resize,
// so one table may be both source and destination of a merge.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/document/model/doctables.h"
#include "engine/document/model/docwaiting.h"
#include "qor_common/memory/osmemhandles.h"

namespace tablekit {

// Length of a name field (at most the field's 32 units, without terminator).
inline int32_t NameLength(const char16_t* name, int32_t cap = kEntryNameChars) {
  int32_t n = 0;
  while (n < cap && name[n]) ++n;
  return n;
}
inline bool SameName(const char16_t* a, const char16_t* b) {
  for (int i = 0; i < kEntryNameChars; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}
// Copies a name into a field of cap units, cut and terminated.
inline void SetName(char16_t* field, const char16_t* text, int32_t cap = kEntryNameChars) {
  int32_t i = 0;
  for (; text && text[i] && i < cap - 1; ++i) field[i] = text[i];
  for (; i < cap; ++i) field[i] = 0;
}

// Fills a waiting table of a kind that may wait (see above).
template <class T>
inline void FillIfWaiting(Handle h) {
  if constexpr (requires { T::kMayWait; }) DOC_FillIfWaiting(h);
}

template <class T>
int32_t Count(Handle h) {
  FillIfWaiting<T>(h);
  return SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(typename T::Entry));
}
template <class T>
typename T::Entry* At(Handle h, int32_t i) {
  FillIfWaiting<T>(h);
  return static_cast<typename T::Entry*>(SL_HandleData(h)) + i;
}
// The index of the first entry with the key, or -1. Keys are not unique in
// every table (a stored file may hold one key twice), so a read never takes
// a likely slot on trust: every read finds the first, as writes do.
template <class T>
int32_t FindKey(Handle h, int32_t key) {
  if (int32_t cached; CachedKeyIndex(h, key, &cached)) return cached;
  const int32_t n = Count<T>(h);
  for (int32_t i = 0; i < n; ++i)
    if (T::Key(*At<T>(h, i)) == key) return i;
  return -1;
}
template <class T>
int32_t FindName(Handle h, const char16_t* name) {
  if (!name) return -1;
  const int32_t n = Count<T>(h);
  for (int32_t i = 0; i < n; ++i)
    if (SameName(T::Name(*At<T>(h, i)), name)) return i;
  return -1;
}
// The first key not in use from the first free key; 0 when none is left.
template <class T>
int32_t NewKey(Handle h) {
  const int32_t n = Count<T>(h);
  std::vector<int32_t> keys;
  keys.reserve(n);
  for (int32_t i = 0; i < n; ++i) keys.push_back(T::Key(*At<T>(h, i)));
  std::sort(keys.begin(), keys.end());
  int32_t k = T::kFirstFree;
  for (int32_t used : keys) {
    if (used < k) continue;
    if (used > k) break;
    ++k;
  }
  if (T::kLimit && k >= T::kLimit) return 0;
  return k;
}
// Appends a copy; false (table unchanged) when out of memory.
template <class T>
bool Add(Handle* h, const typename T::Entry& e) {
  FillIfWaiting<T>(*h);
  ClearTableCountCache();
  NoteTableEntryAdded();
  const int32_t size = static_cast<int32_t>(sizeof(e));
  if (!*h) return SL_NewHandleFromBytes(size, h, &e) == 0;
  return SL_AppendToHandle(*h, &e, size) == 0;
}
// Appends n entries in one step, as n Adds would; false (table unchanged)
// when out of memory. A table built entry by entry moves to a larger block
// at each one, and each block size touches a page of its own.
template <class T>
bool AddMany(Handle* h, const typename T::Entry* entries, int32_t n) {
  if (n <= 0) return true;
  FillIfWaiting<T>(*h);
  ClearTableCountCache();
  NoteTableEntryAdded();
  const int32_t size = static_cast<int32_t>(sizeof(*entries)) * n;
  if (!*h) return SL_NewHandleFromBytes(size, h, entries) == 0;
  return SL_AppendToHandle(*h, entries, size) == 0;
}
template <class T>
void RemoveAt(Handle h, int32_t index) {
  FillIfWaiting<T>(h);
  ClearTableCountCache();
  NoteTableEntryRemoved();
  const int32_t size = static_cast<int32_t>(sizeof(typename T::Entry));
  SL_DeleteHandleBytes(h, size, index * size);
}
template <class T>
bool IsFixedKey(int32_t key) {
  return key >= 1 && key <= T::kFixed;
}

// How a clashing name of 30 units or more is made unique.
enum class LongNameRule { kIncrementSuffix, kNextCode };

// Makes the name differ: "-1" appended to a name shorter than 30 units; a
// longer one counted up at its end. False when it cannot change.
inline bool MakeNameUnique(char16_t* name, LongNameRule rule) {
  const int32_t len = NameLength(name);
  if (len < 30) {
    name[len] = u'-';
    name[len + 1] = u'1';
    name[len + 2] = 0;
    return true;
  }
  if (rule == LongNameRule::kIncrementSuffix) return IncrementNameSuffix(len, name);
  if (name[len - 1] == 0xFFFF) return false;
  ++name[len - 1];
  return true;
}

// Merges one entry into the destination (see MergePenEntry): returns the key
// under which its values are found there, or -1. `compare` gives -1, 0, 1;
// `fixup` adjusts a copy before it is added under its new key.
template <class T, class Compare, class Fixup>
int32_t MergeEntry(typename T::Entry* e, Handle* destination, Compare compare, Fixup fixup,
                   LongNameRule rule, bool skipFixed = true) {
  if (skipFixed && IsFixedKey<T>(T::Key(*e))) return -1;
  for (;;) {
    const int32_t index = FindName<T>(*destination, T::Name(*e));
    if (index < 0) {
      const int32_t key = NewKey<T>(*destination);
      if (key <= 0) return -1;
      typename T::Entry copy = *e;
      T::Key(copy) = key;
      fixup(copy, T::Key(*e));
      if (!Add<T>(destination, copy)) return -1;
      return key;
    }
    typename T::Entry existing = *At<T>(*destination, index);
    switch (compare(*e, existing)) {
      case 0:
        return -1;
      case 1:
        return T::Key(existing);
      default:
        if (!MakeNameUnique(T::Name(*e), rule)) return -1;
        break;
    }
  }
}

// The two-pass merge of a whole table. `merge(entry)` merges a copy of one
// source entry and gives the key its values take (or -1); `renumber(old,
// new)` moves every reference from old to new. Entries from index `from`
// on take part. Source keys are changed in place: the first pass gives a
// renumbered entry (and its references) the negated new key, the second
// turns every negative key positive, so an old key that equals another
// entry's new key never moves twice.
template <class T, class Merge, class Renumber>
void MergeTable(Handle source, int32_t from, Merge merge, Renumber renumber) {
  for (int32_t i = from; i < Count<T>(source); ++i) {
    typename T::Entry local = *At<T>(source, i);
    const int32_t oldKey = T::Key(local);
    if (oldKey <= 0) continue;
    const int32_t newKey = merge(local);
    // The entry keeps a changed name; the data may have moved.
    std::memcpy(T::Name(*At<T>(source, i)), T::Name(local), sizeof(char16_t) * kEntryNameChars);
    if (newKey > 0 && newKey != oldKey) {
      renumber(oldKey, -newKey);
      T::Key(*At<T>(source, i)) = -newKey;
    }
  }
  for (int32_t i = from; i < Count<T>(source); ++i) {
    const int32_t key = T::Key(*At<T>(source, i));
    if (key >= 0) continue;
    renumber(key, -key);
    T::Key(*At<T>(source, i)) = -key;
  }
}

// Indices of the entries, from the first free key up in ascending key
// order, for which `used(entry)` holds; a -1-terminated Ptr (null for an
// empty table or no memory).
template <class T, class Used>
Ptr ListUsed(Handle h, Used used) {
  const int32_t n = Count<T>(h);
  if (n == 0) return nullptr;
  std::vector<std::pair<int32_t, int32_t>> order;  // key, index
  for (int32_t i = 0; i < n; ++i) {
    const int32_t key = T::Key(*At<T>(h, i));
    if (key >= T::kFirstFree) order.emplace_back(key, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<int32_t> out;
  for (auto [key, index] : order)
    if (used(*At<T>(h, index))) out.push_back(index);
  out.push_back(-1);
  Ptr p = nullptr;
  if (OSM_NewPtrNoClear(static_cast<int32_t>(out.size() * sizeof(int32_t)), &p) != 0) return nullptr;
  std::memcpy(p, out.data(), out.size() * sizeof(int32_t));
  return p;
}

// The indices of a -1-terminated list.
inline std::vector<int32_t> Indices(Ptr list) {
  std::vector<int32_t> out;
  if (!list) return out;
  const int32_t cap = OSM_GetPtrSize(list) / static_cast<int32_t>(sizeof(int32_t));
  const int32_t* p = static_cast<const int32_t*>(list);
  for (int32_t i = 0; i < cap && p[i] != -1; ++i) out.push_back(p[i]);
  return out;
}

// A new table of the fixed entries and the listed entries whose keys lie
// above the fixed range; null on failure (and for nothing to copy).
template <class T>
Handle CopySubset(Handle h, Ptr list) {
  Handle out = nullptr;
  const int32_t n = Count<T>(h);
  for (int32_t i = 0; i < n && i < T::kFixed; ++i) {
    if (!IsFixedKey<T>(T::Key(*At<T>(h, i)))) break;
    typename T::Entry e = *At<T>(h, i);
    if (!Add<T>(&out, e)) {
      SL_DisposeHandle(out);
      return nullptr;
    }
  }
  for (int32_t index : Indices(list)) {
    if (index < 0 || index >= n) continue;
    typename T::Entry e = *At<T>(h, index);
    if (T::Key(e) <= T::kFixed) continue;
    if (!Add<T>(&out, e)) {
      SL_DisposeHandle(out);
      return nullptr;
    }
  }
  return out;
}

// Fixed entries read from a file take the document's names where the keys
// match and the names differ (only indices present in both).
template <class T>
void RenameFixed(Handle document, Handle read) {
  const int32_t n = std::min({Count<T>(document), Count<T>(read), T::kFixed});
  for (int32_t i = 0; i < n; ++i) {
    auto& d = *At<T>(document, i);
    auto& r = *At<T>(read, i);
    if (T::Key(d) == T::Key(r) && !SameName(T::Name(d), T::Name(r)))
      std::memcpy(T::Name(r), T::Name(d), sizeof(char16_t) * kEntryNameChars);
  }
}

}  // namespace tablekit

// Traits of the tables.
struct PenTraits {
  using Entry = PenEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 5, kFixed = kFixedPens, kLimit = kKeyLimit;
};
struct LineStyleTraits {
  using Entry = LineStyleEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 17, kFixed = kFixedLineStyles, kLimit = kKeyLimit;
};
struct ShadowTraits {
  using Entry = ShadowEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 5, kFixed = kFixedShadows, kLimit = kKeyLimit;
};
struct HatchingTraits {
  using Entry = HatchingEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 1, kFixed = 0, kLimit = kKeyLimit;
  static constexpr bool kMayWait = true;  // the hatch library, read at first use
};
struct PatternTraits {
  using Entry = PatternEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 1, kFixed = 0, kLimit = kKeyLimit;
};
struct NamedEntryTraits {
  using Entry = NamedEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 1, kFixed = 0, kLimit = 0;
};
struct ColorTraits {
  using Entry = DocColorEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 3, kFixed = kFixedColors, kLimit = kKeyLimit;
};
