// Fuzz target: the BGF/BMF reader over any bytes. Each input is read into a
// fresh conversion with an empty material library, so block nesting,
// lengths, vertex lists, mesh indexes, texts and the library lookups are
// all reached.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzzinput::Path();  // sets up the framework with messages off
  dpgRunGuarded(0, [&] {
    dpgStringTablesInit();
    dvfFile* conversion = dvfFileCreate("fuzz.bgf");
    dbgfShapeReadBytes(conversion, conversion->root, data, size, "fuzz.bgf");
    dvfFileFree(conversion);
    dbgfMaterialLibraryClear();
    dpgPurge();  // interned texts and pools of this input
    return 0;
  });
  return 0;
}
