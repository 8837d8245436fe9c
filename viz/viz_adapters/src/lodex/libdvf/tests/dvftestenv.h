// dvftestenv.h: the framework state a scene-model test runs in: fresh
// string and symbol tables and a captured console.
#pragma once

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

class DvfTest : public ::testing::Test {
 protected:
  DvfTest() { dpgStringTablesInit(); }
  ~DvfTest() override { dpgPurge(); }
  DpgCapture console;
};
