// Fuzz target: whole OL shape reads over any bytes. The first byte picks
// single files of version 6, 7 or 8 or a package shape index, whether the
// conversion wants everything (the B-rep sections, their fix-up and loop
// repair included) or tessellation only, and whether loops are repaired;
// the rest is the file.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  if (!fuzzinput::Write(data + 1, size - 1)) return 0;
  // The conversion lives outside the guard: a fatal error (a coordinate that
  // is no number) unwinds the read, and what was read stays the caller's.
  dvfFile* conversion = dvfFileCreate(nullptr);
  conversion->flags2 = (mode & 128) ? 1 : 0;  // strips kept as read, faces mapped by id
  conversion->outputFlags = (mode & 64) ? kDol6OutputTessellation : 0;
  dol6SetFixLoops((mode & 32) ? 0 : 1);
  dpgRunGuarded(0, [&] {
    const char* path = fuzzinput::Path().c_str();
    if (mode & 4) dol6PackageShapeRead(conversion, conversion->root, path, (mode >> 3) & 7);
    else dol6ShapeRead(conversion, conversion->root, path, 6 + (mode & 3) % 3);
    return 0;
  });
  dvfFileFree(conversion);
  fuzzinput::Remove();
  return 0;
}
