// dpgstrings.h: the process-wide string and symbol tables.
//
// The string table interns texts, so that equal texts share one pointer and
// text equality becomes pointer equality (attribute names and values, file
// names). The symbol table maps interned names to symbol records, which key
// attribute lists; it hashes the name's pointer. Both are made at start-up
// and made anew by dpgPurge, which invalidates every interned text and
// symbol.
#pragma once

#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"

struct dpgSymbol {
  const char* name;  // the interned name
  void* extra;       // one further word, null when made
};

// The interned copy of `text`; when absent and `create` is set, a heap copy
// is interned and returned, else null. Null for a null text.
const char* dpgStringGetCreate(const char* text, bool create);
// The symbol of `name` (interning the name when `create` is set); when
// absent and `create` is set a new symbol is made, else null.
dpgSymbol* dpgSymbolGetCreate(const char* name, bool create);
// The "Layer" symbol, which names the layer attribute; made with the tables.
extern dpgSymbol* dpgLayerSymbol;

// Makes the tables (49,157 and 1,543 buckets) and the "Layer" symbol unless
// they exist; returns the string table.
dpgHash* dpgStringTablesInit();
// Frees both tables with the interned texts (dpgPurge).
void dpgStringTablesFree();
