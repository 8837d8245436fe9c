// Interned strings and symbols.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

// Keeps one shared copy of each text and one symbol per interned name. Symbol lookups intern the
// name first, then use its address as the key, so the symbol table depends on the string table.
dpgSymbol* dpgLayerSymbol = nullptr;

namespace {
dpgHash* gStrings = nullptr;
dpgHash* gSymbols = nullptr;
}  // namespace

dpgHash* dpgStringTablesInit() {
  if (gStrings) return gStrings;
  gStrings = dpgHashCreate(49157, dpgHashString, dpgHashStringCompare);
  // Symbols are keyed by interned names, so the name's address is its identity.
  gSymbols = dpgHashCreate(1543, dpgHashPointer, dpgHashPointerCompare);
  // Must come last: this call enters dpgStringTablesInit again, which returns at once because
  // gStrings is set, and then uses gSymbols.
  dpgLayerSymbol = dpgSymbolGetCreate("Layer", true);
  return gStrings;
}

void dpgStringTablesFree() {
  if (!gStrings) return;
  // Symbols are pool items, released with the pools.
  dpgHashFree(gSymbols);
  gSymbols = nullptr;
  dpgLayerSymbol = nullptr;
  dpgHashFreeWithKeys(gStrings);
  gStrings = nullptr;
}

const char* dpgStringGetCreate(const char* text, bool create) {
  if (!text) return nullptr;
  dpgStringTablesInit();
  if (dpgHashEntry* e = dpgHashFindKDatum(gStrings, text)) return static_cast<const char*>(e->key);
  if (!create) return nullptr;
  char* copy = dpgStrdup(text);
  dpgHashAddKDatum(gStrings, copy, nullptr);
  return copy;
}

// The string lookup also makes the tables, so gSymbols exists below. A name not interned has no
// symbol.
dpgSymbol* dpgSymbolGetCreate(const char* name, bool create) {
  const char* interned = dpgStringGetCreate(name, create);
  if (!interned) return nullptr;
  if (auto* s = static_cast<dpgSymbol*>(dpgHashGetDatum(gSymbols, interned))) return s;
  if (!create) return nullptr;
  auto* s = dpgQNew<dpgSymbol>(true);
  s->name = interned;
  dpgHashAddKDatum(gSymbols, interned, s);
  return s;
}
