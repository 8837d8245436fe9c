// Fuzz target: the ED structure file reader over any bytes, written to a
// file (the reader reads files) and built into a tree, so that the line
// grammar, the tables, the placement of components (cycles, depth), copies
// and the property handlers are all reached. Branch links name files the
// fuzzer cannot make, and are followed and refused like any other.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/ed/ded1read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzinput::Path();  // sets up the framework with messages off
  if (!fuzzinput::Write(data, size)) return 0;
  dpgRunGuarded(0, [&] {
    dpgStringTablesInit();
    dvfFile* conversion = dvfFileCreate(path.c_str());
    ded1rFileRead(conversion, conversion->root, path.c_str(), 0);
    dvfFileFree(conversion);
    dpgPurge();  // interned texts and pools of this input
    return 0;
  });
  fuzzinput::Remove();
  return 0;
}
