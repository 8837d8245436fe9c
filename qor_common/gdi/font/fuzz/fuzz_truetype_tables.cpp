// Fuzz target: the TrueType table readers over damaged tables. A 'name'
// table gives its PostScript name; a format-4 'cmap' subtable is swapped to
// host order and asked for characters across the whole range.
// Input: byte 0 even reads the rest as a 'name' table, odd as a subtable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qor_common/gdi/font/fonttables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t* table = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  if (data[0] % 2 == 0) {
    char name[256];
    int32_t n = FNT_PostScriptNameFromTable(table, length, name);
    if (n < 0 || n > 255 || std::strlen(name) != static_cast<size_t>(n)) std::abort();
    return 0;
  }
  // The swap works in place on a copy of exactly the table's bytes.
  std::vector<uint8_t> subtable(table, table + length);
  if (!FNT_SwapCmapSubtable(subtable.data(), length)) return 0;
  for (uint32_t ch = 0; ch < 0x10000; ch += 97)
    FNT_LookupCmapFormat4(subtable.data(), length, static_cast<char16_t>(ch));
  FNT_LookupCmapFormat4(subtable.data(), length, u'\xFFFF');
  return 0;
}
