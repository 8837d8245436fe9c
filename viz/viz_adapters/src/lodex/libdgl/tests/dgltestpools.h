// dgltestpools.h: a test's check that every coedge, edge and curve it made
// was freed with its faces: the live counts of the kernel's record pools
// are the same when the check ends as when it began.
#pragma once

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

struct DglPoolCheck {
  static int Live() {
    return dpgQStats(dpgQClass<dglCoedge>()).useCount + dpgQStats(dpgQClass<dglEdge>()).useCount +
           dpgQStats(dpgQClass<dglCurve>()).useCount;
  }
  int before = Live();
  ~DglPoolCheck() { EXPECT_EQ(Live(), before); }
};
