// Tessellation settings: unset values, defaults, and the size-relative
// tolerance with its bounds.
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

#include <cmath>

#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvftessellation_test {

// The settings live in the global dvfTessellation, so the destructor resets them; otherwise one
// test's values would reach the next.
class DvfTessellationTest : public DvfTest {
 protected:
  ~DvfTessellationTest() override { dvfResetTessellation(); }
};

TEST_F(DvfTessellationTest, SettersAndUnsetValues) {
  dvfSetTolerance(0.5);
  // The setter divides by 1000 and keeps the square in step.
  EXPECT_DOUBLE_EQ(dvfTessellation.tolerance, 0.0005);
  EXPECT_DOUBLE_EQ(dvfTessellation.toleranceSquared, 0.0005 * 0.0005);
  // Zero and negative values both mean unset.
  for (double bad : {0.0, -1.0}) {
    dvfSetTolerance(bad);
    EXPECT_EQ(dvfTessellation.tolerance, kDvfNotSet);
    dvfSetMaxChordHeight(bad);
    EXPECT_EQ(dvfTessellation.maxChordHeight, kDvfNotSet);
  }
  dvfSetMaxEdgeAngle(0);
  // An angle of 0 selects the default of 1.309 radians, and the stored cosine follows it.
  EXPECT_DOUBLE_EQ(dvfTessellation.maxEdgeAngle, 1.309);
  EXPECT_DOUBLE_EQ(dvfTessellation.maxEdgeAngleCosine, std::cos(1.309));
  dvfSetMaxEdgeLength(-1);
  EXPECT_EQ(dvfTessellation.maxEdgeLength, -1);
}

TEST_F(DvfTessellationTest, RelativeToleranceFromA2MetreModel) {
  // 0.05 % of 2 m is 0.001, handed to dvfSetTolerance.
  dvfToleranceRecipe r;
  r.flags = 0x1;
  EXPECT_DOUBLE_EQ(dvfSetToleranceFromSize(r, 2.0), 0.001);
  // The returned 0.001 is divided by 1000 again in dvfSetTolerance, while the chord height takes
  // it undivided.
  EXPECT_DOUBLE_EQ(dvfTessellation.tolerance, 0.000001);
  EXPECT_DOUBLE_EQ(dvfTessellation.maxChordHeight, 0.001);
  // Flag 0x2 enables the minimum, which raises 0.001 to 0.01.
  r.flags = 0x1 | 0x2;
  r.minimum = 0.01;
  EXPECT_DOUBLE_EQ(dvfSetToleranceFromSize(r, 2.0), 0.01);
  // Without 0x2 the minimum still held in r is ignored; 0x4 lowers 0.001 to the maximum.
  r.flags = 0x1 | 0x4;
  r.maximum = 0.0005;
  EXPECT_DOUBLE_EQ(dvfSetToleranceFromSize(r, 2.0), 0.0005);
  r.flags = 0x1 | 0x10 | 0x100;
  r.chordHeight = 0.5;
  r.edgeLength = 100;
  dvfSetToleranceFromSize(r, 2.0);
  // Explicit values are divided by 1000: 0.5 gives 0.0005 and 100 gives 0.1.
  EXPECT_DOUBLE_EQ(dvfTessellation.maxChordHeight, 0.0005);
  EXPECT_DOUBLE_EQ(dvfTessellation.maxEdgeLength, 0.1);
  r.flags = 0;
  EXPECT_EQ(dvfSetToleranceFromSize(r, 2.0), 0);
}

}  // namespace dvftessellation_test
