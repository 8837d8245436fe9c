// tableindex.h: the keys and names of one resource table, kept beside it by
// a reader that appends many entries in a row.
//
// Each new pen or shadow of an import needs the next free key and a name no
// entry has yet; found by scanning the table, every entry would cost a pass
// over all entries before it, and a file with thousands of colours would
// take minutes. The index answers both from hash sets and remembers how far
// the free key and each name's number have come.
//
// It follows the table by its Handle and entry count: entries appended by
// anyone are indexed on the next Sync, and a table that shrank or was
// replaced is indexed anew. Entries changed in place are not seen; the
// readers that keep an index only append.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/document/model/doctables.h"
#include "qor_common/memory/osmemhandles.h"

struct TableIndex {
  Handle table = nullptr;
  int32_t indexed = 0;
  std::unordered_set<std::u16string> names;
  std::unordered_set<int32_t> keys;
  int32_t freeKey = 0;  // no key from the first free one up to this is free
  std::unordered_map<std::string, int32_t> nextSuffix;  // by name stem

  // Brings the index up to the table's n entries: restart() when the
  // index starts again (the owner drops what it keeps per entry), then
  // index(entry, i) for each entry not seen yet.
  template <class Entry, class Restart, class IndexOne>
  void Sync(Handle h, int32_t n, Restart&& restart, IndexOne&& index) {
    if (h != table || n < indexed) {
      *this = TableIndex{};
      table = h;
      restart();
    }
    const auto* entries = h ? static_cast<const Entry*>(SL_HandleData(h)) : nullptr;
    for (; indexed < n; indexed++) {
      const Entry& e = entries[indexed];
      names.emplace(e.name, std::find(e.name, e.name + kEntryNameChars, u'\0') - e.name);
      keys.insert(e.key);
      index(e, indexed);
    }
  }
  // The first key from firstFree not in use; 0 when none is left below the
  // key limit.
  int32_t NewKey(int32_t firstFree) {
    if (freeKey < firstFree) freeKey = firstFree;
    while (keys.count(freeKey)) freeKey++;
    return freeKey < kKeyLimit ? freeKey : 0;
  }
  // Whether an entry's name equals text, as the tables compare names: over
  // the name field's length at most.
  bool HasName(std::u16string_view text) const {
    return names.count(std::u16string(text.substr(0, kEntryNameChars))) != 0;
  }
  // The least n from 1 (below 32767) for which stem + n is no entry's name;
  // 0 when every one is taken. taken(candidate) says whether a candidate is
  // in use; the count for the stem carries on from there next time, which
  // holds while names are only added.
  template <class Taken>
  int32_t FirstFreeSuffix(const std::string& stem, Taken&& taken) {
    int32_t& n = nextSuffix.try_emplace(stem, 1).first->second;
    for (; n < 32767; n++)
      if (!taken(stem + std::to_string(n))) return n;
    return 0;
  }
};
