// Sample lists of the parameter-space conversion: degeneracy, chord-length
// parameters and unwrapping across seams.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsamples.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"

namespace dglsamples_test {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct List {
  std::vector<dnrbSample> items;
  explicit List(size_t n) : items(n) {
    for (size_t i = 0; i < n; ++i) {
      items[i].next = i + 1 < n ? &items[i + 1] : nullptr;
      items[i].prev = i > 0 ? &items[i - 1] : nullptr;
      items[i].state = kDnrbSampleKnot;
    }
  }
  dnrbSample* first() { return &items.front(); }
  dnrbSample* last() { return &items.back(); }
};

TEST(DglSamples, CoincideAndChordParameters) {
  List same(3);
  for (auto& s : same.items) s.xyz[0] = 1.5, s.xyz[2] = -2;
  EXPECT_EQ(dglSamplesCoincide(same.first(), same.last()), 1);
  EXPECT_EQ(dglSamplesCoincide(same.first(), same.first()), 1);
  same.items[2].xyz[1] = std::nextafter(0.0, 1.0);  // one differing bit
  EXPECT_EQ(dglSamplesCoincide(same.first(), same.last()), 0);
  EXPECT_EQ(dglSamplesCoincide(same.first(), &same.items[1]), 1);  // up to the last given

  // Samples 0, 1, 3 along a line, the middle one a mid-span sample out of
  // tolerance: s = 0, 1/3, 1; it becomes a knot sample and is counted.
  List line(3);
  line.items[1].xyz[0] = 1;
  line.items[1].state = kDnrbSampleMidSpan | kDnrbSampleOutside;
  line.items[2].xyz[0] = 3;
  EXPECT_EQ(dglSamplesChordParameters(line.first(), line.last()), 3);
  EXPECT_EQ(line.items[0].s, 0);
  EXPECT_DOUBLE_EQ(line.items[1].s, 1.0 / 3);
  EXPECT_EQ(line.items[2].s, 1);
  EXPECT_EQ(line.items[1].state, kDnrbSampleMidSpan | kDnrbSampleKnot);
  // A mid-span sample within tolerance is not data; a list of no length
  // keeps every s at 0.
  List still(3);
  still.items[1].state = kDnrbSampleMidSpan;
  EXPECT_EQ(dglSamplesChordParameters(still.first(), still.last()), 2);
  for (auto& s : still.items) EXPECT_EQ(s.s, 0);
}

TEST(DglSamples, UnwrapAcrossTheSeamOfACylinder) {
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglSurface* cyl = dglSurfaceCreateCylinder(C, X, Y, Z, 1, 1);
  ASSERT_TRUE(cyl->flags & kDglSurfaceClosedU);
  struct Case {
    std::vector<double> u;
    int keep, moved;
    std::vector<double> result;
  } cases[] = {
      {{6.0, 6.2, 0.1}, 0, 1, {6.0, 6.2, 0.1 + kTwoPi}},
      {{6.2, 6.25, 0.05, 0.1}, 0, 2, {6.2 - kTwoPi, 6.25 - kTwoPi, 0.05, 0.1}},
      {{-0.3, -0.2, -0.1}, 0, 0, {-0.3 + kTwoPi, -0.2 + kTwoPi, -0.1 + kTwoPi}},
      {{-0.3, -0.2, -0.1}, 1, 0, {-0.3, -0.2, -0.1}},
  };
  for (const Case& c : cases) {
    List list(c.u.size());
    for (size_t i = 0; i < c.u.size(); ++i) list.items[i].uv2[0] = c.u[i], list.items[i].uv2[1] = 0.5;
    EXPECT_EQ(dglSamplesUnwrap(list.first(), cyl, c.keep), c.moved);
    for (size_t i = 0; i < c.u.size(); ++i) {
      EXPECT_NEAR(list.items[i].uv2[0], c.result[i], 1e-14) << c.u[0] << " " << i;
      EXPECT_EQ(list.items[i].uv2[1], 0.5);  // v is not closed
    }
  }
  dglSurfaceFree(cyl);
}

// A sample many turns from its neighbour comes back in one step; one so far
// that a turn is lost in rounding comes as near as rounding allows, and one
// that is not finite stays as it is, instead of being stepped for ever.
TEST(DglSamples, UnwrapFarSamples) {
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglSurface* cyl = dglSurfaceCreateCylinder(C, X, Y, Z, 1, 1);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double u;
    int moved;
    double result, within;
  } cases[] = {
      {0.2 + 1e6 * kTwoPi, 1, 0.2, 1e-8},
      {0.2 - 1e6 * kTwoPi, 1, 0.2, 1e-8},
      {1e17, 1, 0.1, 16},  // 1e17 is a multiple of 16, its spacing there
      {inf, 0, inf, 0},
  };
  for (const Case& c : cases) {
    List list(2);
    list.items[0].uv2[0] = 0.1, list.items[1].uv2[0] = c.u;
    EXPECT_EQ(dglSamplesUnwrap(list.first(), cyl, 1), c.moved) << c.u;
    if (c.within == 0)
      EXPECT_EQ(list.items[1].uv2[0], c.result);
    else
      EXPECT_NEAR(list.items[1].uv2[0], c.result, c.within) << c.u;
  }
  dglSurfaceFree(cyl);
}

TEST(DglSamples, AClosedDirectionWithoutAPeriodEndsTheConversion) {
  // A plane never closes; a closed flag on one is a broken record.
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglSurface* plane = dglSurfaceCreatePlane(C, X, Y, Z);
  plane->flags |= kDglSurfaceClosedV;
  List list(2);
  DpgCapture cap;
  const int r = dpgRunGuarded(-1, [&] { return dglSamplesUnwrap(list.first(), plane, 0); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(cap.Console().find("Got unexpected V closed surface type 5"), std::string::npos)
      << cap.Console();
  dglSurfaceFree(plane);
}

}  // namespace dglsamples_test
