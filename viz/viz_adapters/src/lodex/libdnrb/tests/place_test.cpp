// Control nets and placing control points into frames.
#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/tests/dnrbtestcurves.h"

namespace place_test {

TEST(DnrbPlace, PlacingKeepsWeightsAndMovesTheCurve) {
  dnrbCurve* arc = DnrbQuarterCircle();
  dnrbCurve* before = dnrbCurveCopy(arc);
  // Origin (1, 2, 3); x along (0, 2, 0), y along (-1, 0, 0), z along (0, 0, 1).
  const double O[3] = {1, 2, 3}, X[3] = {0, 2, 0}, Y[3] = {-1, 0, 0}, Z[3] = {0, 0, 1};
  dnrbControlPolygonPlace(arc->polygon, O, X, Y, Z);
  EXPECT_NEAR(arc->polygon->points[7], std::sqrt(0.5), 1e-16);  // the middle weight stays
  // Every curve point maps as the frame maps (x, y): (1 - y, 2 + 2x, 3),
  // so the placed arc is still a circular arc, of radius 2 along x and 1 along y.
  for (int i = 0; i <= 10; ++i) {
    double p[3], q[3];
    dnrbCurveGetPoint(before, i / 10.0, p);
    dnrbCurveGetPoint(arc, i / 10.0, q);
    EXPECT_NEAR(q[0], 1 - p[1], 1e-14) << i;
    EXPECT_NEAR(q[1], 2 + 2 * p[0], 1e-14) << i;
    EXPECT_NEAR(q[2], 3, 1e-14);
  }
  dnrbCurveFree(before);
  dnrbCurveFree(arc);
}

TEST(DnrbPlace, NetRowsCopiesAndPlacing) {
  dnrbControlNet* net = dnrbControlNetCreate(2, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      double* p = net->rows[i] + 4 * j;
      p[0] = 2 * i;  // stored homogeneous with weight 2: (i, j, 0)
      p[1] = 2 * j;
      p[2] = 0;
      p[3] = 2;
    }
  EXPECT_EQ(net->rows[1], net->rows[0] + 12);  // one block, row after row
  dnrbControlNet* copy = dnrbControlNetCopy(net);
  const double O[3] = {0, 0, 5}, X[3] = {1, 0, 0}, Y[3] = {0, 0, 1}, Z[3] = {0, 1, 0};
  dnrbControlNetPlace(net, O, X, Y, Z);
  // (1, 2, 0) goes to (1, 0, 7), stored times its weight.
  const double* p = net->rows[1] + 8;
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 14);
  EXPECT_EQ(p[3], 2);
  EXPECT_EQ(copy->rows[1][8 + 2], 0);  // the copy is its own
  dnrbControlNetFree(net);
  dnrbControlNetFree(copy);
  dnrbControlNetFree(nullptr);
}

}  // namespace place_test
