// dpghash.h: chained hash tables.
//
// A table has a fixed number of buckets, a hash function that maps a key to
// a bucket and a compare function that says whether a stored key equals a
// looked-up one. Entries come from the block pools (dpgpool.h) and are added
// at the front of their bucket without a test for an existing key, so a key
// added twice has two entries and lookups find the later one first. The
// table never owns its datums; it owns its keys only when freed with
// dpgHashFreeWithKeys.
#pragma once

struct dpgHashEntry {
  dpgHashEntry* next;
  void* key;
  void* datum;  // callers may change it in place
};

// (key, bucket count) -> bucket index below the count.
typedef unsigned (*dpgHashFunction)(const void* key, int buckets);
// (stored key, looked-up key) -> 0 when equal.
typedef int (*dpgHashCompare)(const void* stored, const void* key);

struct dpgHash {
  dpgHashFunction hash;
  dpgHashCompare compare;
  int buckets;
  dpgHashEntry** bucket;  // `buckets` chains
};

// An empty table of `buckets` buckets (at least 1).
dpgHash* dpgHashCreate(int buckets, dpgHashFunction hash, dpgHashCompare compare);
// Frees the entries and the table, not the keys or datums.
void dpgHashFree(dpgHash* table);
// As dpgHashFree, also freeing each key with free().
void dpgHashFreeWithKeys(dpgHash* table);
// A new entry at the front of the key's bucket.
void dpgHashAddKDatum(dpgHash* table, const void* key, void* datum);
// The first entry of the key's bucket whose key compares equal, or null.
dpgHashEntry* dpgHashFindKDatum(const dpgHash* table, const void* key);
// That entry's datum, or null.
void* dpgHashGetDatum(const dpgHash* table, const void* key);
// Removes the first entry with an equal key (and, when `datum` is not null,
// that very datum); returns its datum (null when none) and its stored key
// through `keyOut` when asked.
void* dpgHashRemoveKDatum(dpgHash* table, const void* key, const void* datum, void** keyOut);
// The bucket of a text key: h = (h << 4) + c over the bytes taken as signed,
// folding the top four bits back in; h modulo the count.
unsigned dpgHashString(const void* text, int buckets);
// strcmp of two text keys, for tables hashed with dpgHashString.
int dpgHashStringCompare(const void* stored, const void* key);
// The bucket of a key that is the value itself (a pointer or a number cast
// to one): the value modulo the count.
unsigned dpgHashPointer(const void* key, int buckets);
// Identity of two such keys, for tables hashed with dpgHashPointer.
int dpgHashPointerCompare(const void* stored, const void* key);
