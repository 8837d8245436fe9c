// Fuzz target: any bytes through the OFF and OBJ reader into an octree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dotOctree* octree = dotOctreeCreate();
  std::string error;
  dpgRunGuarded(1, [&] {
    return dotLoadMesh(reinterpret_cast<const char*>(data), size, octree, nullptr, &error);
  });
  dotOctreeFree(octree);
  return 0;
}
