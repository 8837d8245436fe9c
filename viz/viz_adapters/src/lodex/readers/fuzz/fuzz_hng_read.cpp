// Fuzz target: the HNG reader over any bytes. Each input is read into a
// fresh conversion as a whole file (header, index, gzip or plain sections,
// tags), so every count, index and offset check of the reader is reached.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzzinput::Path();  // sets up the framework with messages off
  dpgRunGuarded(0, [&] {
    dpgStringTablesInit();
    dvfFile* conversion = dvfFileCreate("fuzz.hng");
    dhngShapeReadBytes(conversion, conversion->root, data, size, "fuzz.hng");
    dvfFileFree(conversion);
    dpgPurge();  // interned texts and pools of this input
    return 0;
  });
  return 0;
}
