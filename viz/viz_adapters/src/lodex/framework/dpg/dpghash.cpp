// Chained hash tables with pooled entries.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

// Hashes each key to one bucket and then works on that bucket's chain alone, letting the table's
// compare function decide equality. Lookups share one chain walk, while removal does its own
// because it must rewrite the link leading to the entry. Both ways of freeing a table run through
// HASH_Free and differ only in what happens to the keys. The two functions passed in here have to
// agree: keys that compare equal must hash to the same bucket, or lookups miss them.
dpgHash* dpgHashCreate(int buckets, dpgHashFunction hash, dpgHashCompare compare) {
  if (buckets < 1) buckets = 1;
  auto* t = static_cast<dpgHash*>(dpgMalloc(sizeof(dpgHash)));
  t->hash = hash;
  t->compare = compare;
  t->buckets = buckets;
  t->bucket = static_cast<dpgHashEntry**>(dpgCalloc(static_cast<size_t>(buckets), sizeof(dpgHashEntry*)));
  return t;
}

namespace {
void HASH_Free(dpgHash* table, bool keys) {
  if (!table) return;
  for (int i = 0; i < table->buckets; ++i) {
    dpgHashEntry* e = table->bucket[i];
    while (e) {
      // The successor is read first, since the entry goes back to its pool before the loop moves
      // on.
      dpgHashEntry* next = e->next;
      // Needs a key from the malloc family in each entry, and no pointer shared by two entries, or
      // it would be freed twice.
      if (keys) free(e->key);
      dpgQDelete(e);
      e = next;
    }
  }
  free(table->bucket);
  free(table);
}
}  // namespace

void dpgHashFree(dpgHash* table) { HASH_Free(table, false); }

void dpgHashFreeWithKeys(dpgHash* table) { HASH_Free(table, true); }

void dpgHashAddKDatum(dpgHash* table, const void* key, void* datum) {
  unsigned b = table->hash(key, table->buckets);
  auto* e = dpgQNew<dpgHashEntry>(false);
  e->key = const_cast<void*>(key);
  e->datum = datum;
  e->next = table->bucket[b];
  table->bucket[b] = e;
}

dpgHashEntry* dpgHashFindKDatum(const dpgHash* table, const void* key) {
  for (dpgHashEntry* e = table->bucket[table->hash(key, table->buckets)]; e; e = e->next)
    if (table->compare(e->key, key) == 0) return e;
  return nullptr;
}

void* dpgHashGetDatum(const dpgHash* table, const void* key) {
  dpgHashEntry* e = dpgHashFindKDatum(table, key);
  return e ? e->datum : nullptr;
}

void* dpgHashRemoveKDatum(dpgHash* table, const void* key, const void* datum, void** keyOut) {
  // Points at the pointer that leads to the entry, so unlinking the head of a chain takes the same
  // assignment as unlinking one in the middle.
  dpgHashEntry** link = &table->bucket[table->hash(key, table->buckets)];
  for (; *link; link = &(*link)->next) {
    dpgHashEntry* e = *link;
    // With a datum given, entries of an equal key but another datum are passed over, which picks
    // one out of several duplicates.
    if (table->compare(e->key, key) != 0 || (datum && e->datum != datum)) continue;
    *link = e->next;
    void* found = e->datum;
    // Read before the entry is released; a caller that owns its keys gets the stored pointer back
    // this way.
    if (keyOut) *keyOut = e->key;
    dpgQDelete(e);
    return found;
  }
  if (keyOut) *keyOut = nullptr;
  return nullptr;
}

unsigned dpgHashString(const void* text, int buckets) {
  uint32_t h = 0;
  for (const signed char* p = static_cast<const signed char*>(text); *p; ++p) {
    // Sign extension makes byte 0xE9 count as -23, wrapping modulo 2^32. "ab" gives 97 * 16 + 98 =
    // 1650, bucket 50 of 100.
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*p));
    uint32_t g = h & 0xF0000000u;
    // Moves the top four bits down to bits 4-7 and clears them above: 0x12345678 becomes
    // 0x02345668. The next shift by four then loses nothing.
    if (g) h = h ^ (g >> 24) ^ g;
  }
  return h % static_cast<uint32_t>(buckets);
}

int dpgHashStringCompare(const void* stored, const void* key) {
  return strcmp(static_cast<const char*>(stored), static_cast<const char*>(key));
}

unsigned dpgHashPointer(const void* key, int buckets) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) % static_cast<uintptr_t>(buckets));
}

int dpgHashPointerCompare(const void* stored, const void* key) { return stored == key ? 0 : 1; }
