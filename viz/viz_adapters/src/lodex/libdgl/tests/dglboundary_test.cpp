// Face boundary polygons: quanta from the extent, snapping, spikes and
// collapsed polygons cleaned away, orientation made counterclockwise.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"

namespace dglboundary_test {

// Adds a closed polygon from (u, v) pairs (the closing copy is added).
void Add(dglFaceBoundary* b, std::vector<double> uv) {
  uv.push_back(uv[0]);
  uv.push_back(uv[1]);
  auto* p = static_cast<double*>(std::malloc(uv.size() * sizeof(double)));
  std::memcpy(p, uv.data(), uv.size() * sizeof(double));
  ASSERT_EQ(dglFaceBoundaryAdd(b, p, int32_t(uv.size() / 2)), 0);
}

TEST(DglBoundary, QuantaFollowTheExtent) {
  const struct {
    double lo, hi, q;
  } cases[] = {{0, 250, 1e-8}, {0, 0.5, 1e-11}, {0, 0.05, 1e-12}, {3, 3, 1e-11}, {0, 1, 1e-11}};
  dglFaceBoundary* b = dglFaceBoundaryCreate(1);
  for (const auto& k : cases) {
    const double box[4] = {k.lo, 0, k.hi, 0.5};
    dglFaceBoundaryQuanta(box, b);
    EXPECT_DOUBLE_EQ(b->qu, k.q) << k.hi;
    EXPECT_DOUBLE_EQ(b->qv, 1e-11);
  }
  // Snapping takes points and boxes to multiples of the quanta.
  Add(b, {0.123456789012345, 0, 250, 0, 250, 1});
  b->qu = 1e-8, b->qv = 1e-11;
  dglFaceBoundarySnap(b);
  EXPECT_DOUBLE_EQ(b->points[0][0], 0.12345679);
  EXPECT_DOUBLE_EQ(b->boxes[0][0], 0.12345679);
  dglFaceBoundaryFree(b);
}

TEST(DglBoundary, CleaningRemovesSpikesAndDropsCollapsedPolygons) {
  dglFaceBoundary* b = dglFaceBoundaryCreate(4);
  Add(b, {0, 0, 2, 0, 2, 2, 1, 2, 1, 3, 1, 2, 0, 2});  // a spike up from (1, 2)
  Add(b, {0, 0, 1, 0, 2, 0});                          // collapses to a segment
  Add(b, {0, 0, 1, 0, 0, 1});                          // a triangle
  EXPECT_EQ(dglFaceBoundaryClean(b, 0), 1);
  ASSERT_EQ(b->pointCounts[0], 6);
  for (int k = 0; k < 6; ++k) EXPECT_LE(b->points[0][2 * k + 1], 2) << k;
  EXPECT_EQ(b->points[0][10], b->points[0][0]);
  EXPECT_EQ(b->points[0][11], b->points[0][1]);
  EXPECT_EQ(dglFaceBoundaryClean(b, 1), 0);
  ASSERT_EQ(b->loopCount, 2);
  EXPECT_EQ(b->pointCounts[1], 4);  // the triangle moved down
  EXPECT_EQ(dglFaceBoundaryClean(b, 1), 1);
  EXPECT_EQ(b->pointCounts[1], 4);
  dglFaceBoundaryFree(b);
}

TEST(DglBoundary, ClockwisePolygonsAreReversedInPlace) {
  dglFaceBoundary* b = dglFaceBoundaryCreate(3);
  Add(b, {0, 0, 0, 1, 1, 1, 1, 0});  // clockwise
  Add(b, {0, 0, 1, 0, 1, 1, 0, 1});  // counterclockwise
  Add(b, {0, 0, 1, 1, 2, 2, 1, 1});  // no area
  EXPECT_EQ(dglFaceBoundaryOrient(b, 0), 1);
  EXPECT_EQ(b->loopFlags[0], kDglBoundaryReversed);
  const double expect[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(b->points[0][k], expect[k]) << k;
  EXPECT_EQ(dglFaceBoundaryOrient(b, 1), 1);
  EXPECT_EQ(b->loopFlags[1], 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(b->points[1][k], expect[k]) << k;
  EXPECT_EQ(dglFaceBoundaryOrient(b, 2), 0);
  dglFaceBoundaryFree(b);
}

}  // namespace dglboundary_test
