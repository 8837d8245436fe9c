// Fuzz target: whole OL shape reads over any bytes. The first byte picks
// single files of version 6, 7 or 8 or a package shape index, and whether
// the conversion wants tessellation; the rest is the file. Section 0 is read
// into a conversion's shape with its tables, bodies and polyforms.
#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/fuzz/fuzzinput.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  if (!fuzzinput::Write(data + 1, size - 1)) return 0;
  // The conversion lives outside the guard: a fatal error (a coordinate that
  // is no number) unwinds the read, and what was read stays the caller's.
  dvfFile* conversion = dvfFileCreate(nullptr);
  conversion->flags2 = (mode & 128) ? 1 : 0;  // strips kept as read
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
