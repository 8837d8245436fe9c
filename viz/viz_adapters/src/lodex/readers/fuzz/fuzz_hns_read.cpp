// Fuzz target: the HNS readers over any bytes. Input that starts with '<'
// goes to the ascii reader (through a file, as the tokenizer reads files),
// anything else to the binary reader; both build the assembly tree, so the
// checks of the record codecs and of the builder (component, appearance
// and instance indices, property cursors) are all reached.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhnsread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzinput::Path();  // sets up the framework with messages off
  const bool ascii = size > 0 && data[0] == '<';
  if (ascii && !fuzzinput::Write(data, size)) return 0;
  dpgRunGuarded(0, [&] {
    dpgStringTablesInit();
    dvfFile* conversion = dvfFileCreate("fuzz.hns");
    if (ascii)
      dhnsAsciiAssemblyRead(conversion, conversion->root, path.c_str(), 0);
    else
      dhnsAssemblyReadBytes(conversion, conversion->root, data, size, "fuzz.hns", 0);
    dvfFileFree(conversion);
    dpgPurge();  // interned texts and pools of this input
    return 0;
  });
  if (ascii) fuzzinput::Remove();
  return 0;
}
