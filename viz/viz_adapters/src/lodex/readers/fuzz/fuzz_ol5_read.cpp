// Fuzz target: OL version 5 reads over any bytes. The first byte picks the
// plain stream or the directory form and whether analytic output is
// wanted; the rest is the file.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol5read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  if (!fuzzinput::Write(data + 1, size - 1)) return 0;
  dvfFile* conversion = dvfFileCreate(nullptr);
  conversion->outputFlags = (mode & 2) ? 0x40 : 0;
  dpgRunGuarded(0, [&] {
    const char* path = fuzzinput::Path().c_str();
    return (mode & 1) ? dol5ShapeFileReadSections(conversion, conversion->root, path)
                      : dol5ShapeFileRead(conversion, conversion->root, path);
  });
  dvfFileFree(conversion);
  fuzzinput::Remove();
  return 0;
}
