// Start-up of the in-house libraries: dependencies, order, idempotence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace libraries_test {

std::vector<std::string> NamesFrom(int first) {
  std::vector<std::string> names;
  for (int i = first; i < dpgMonitorCount; ++i) names.push_back(dpgMonitors[i].name);
  return names;
}

// The whole test program shares one register, so this one test walks the
// start-ups in the order that shows each rule.
TEST(DpgLibraries, StartUpsRegisterDependenciesOnceInOrder) {
  // A mask given by name before the library starts stays in force.
  int early = dpgMonitorRegister("dot");
  dpgMonitors[early].mask = 0x10;
  int first = dpgMonitorCount;

  {
    TS_ScopedEnv ps("dgl_USE_PSLIST", "x12");
    dglInit();
    EXPECT_EQ(0, dglUsePsList);
  }
  EXPECT_EQ((std::vector<std::string>{"dmd", "dnrb", "dapp", "dm", "dreg", "dgl"}), NamesFrom(first));
  EXPECT_EQ(early, dotMonitorIndex);
  EXPECT_EQ(0x10u, dpgMonitors[dotMonitorIndex].mask);
  EXPECT_STREQ("Analytical Geometry Library", dpgMonitors[dglMonitorIndex].description);
  EXPECT_STREQ(dpgReleaseText, dpgMonitors[dglMonitorIndex].version);

  int count = dpgMonitorCount;
  dglInit();
  EXPECT_EQ(count, dpgMonitorCount);
  drcpInit();
  EXPECT_EQ((std::vector<std::string>{"drcp"}), NamesFrom(count));

  count = dpgMonitorCount;
  dvconInit();
  // dpg registered earlier through another test of this program or here.
  std::vector<std::string> rest = NamesFrom(count);
  if (!rest.empty() && rest.front() == "dpg") rest.erase(rest.begin());
  EXPECT_EQ((std::vector<std::string>{"dfu", "zlib", "dvf", "dvcon"}), rest);
  EXPECT_STREQ("General purpose compression library", dpgMonitors[zlibMonitorIndex].description);
  EXPECT_STREQ("File Utility Library", dpgMonitors[dfuMonitorIndex].description);
  EXPECT_STREQ("Conversion Utility Library", dpgMonitors[dvconMonitorIndex].description);
  EXPECT_NE(0, dpgMonitorIndex);
}

}  // namespace libraries_test
