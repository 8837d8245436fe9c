// dgltestsetup.h: the state each kernel test starts from, so that no test
// sees what an earlier one left: no messages kept and none printed, the
// default tessellation settings, and the tolerance of a model in
// millimetres (0.001, squared 1e-6).
#pragma once

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

inline void DglTestStart() {
  dpgMessagesReset();
  dpgSetConsole(0);
  dglTessSettingsReset();
  dglSetTolerance(0.001);
}
