// dgltestsetup.h: the state each kernel test starts from, so that no test
// sees what an earlier one left: no messages kept and none printed, the
// default tessellation settings, and the tolerance of a model in
// millimetres (0.001, squared 1e-6); and the level a face is tessellated
// into.
#pragma once

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

inline void DglTestStart() {
  dpgMessagesReset();
  dpgSetConsole(0);
  dglTessSettingsReset();
  dglSetTolerance(0.001);
}

// A new polyform of the octree and its one level, unfinished (near
// distance -1) as the face tessellation expects it.
inline dotLod* DglTestLevel(dotOctree* octree) {
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(octree, pf);
  return dotPolyformGetCreateLod(pf, -1, -1, nullptr);
}
