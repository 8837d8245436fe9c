// Control nets and placing control points into frames.
#include <gtest/gtest.h>

#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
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

TEST(DnrbFrames, AffineInverseAndProduct) {
  // A skewed frame: the inverse times the frame is the identity.
  const double M[16] = {2, 0.5, 0, 0, -1, 3, 0.2, 0, 0.3, 0, 1.5, 0, 4, -2, 7, 1};
  double inv[16], I[16];
  ASSERT_EQ(dnrbMatrix4InvertAffine(inv, M), 1);
  dnrbMatrix4Multiply(I, M, inv);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(I[i], i % 5 == 0 ? 1 : 0, 1e-14) << i;
  // The product may overwrite an operand.
  double A[16];
  memcpy(A, M, sizeof A);
  dnrbMatrix4Multiply(A, A, inv);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(A[i], I[i], 1e-15);
  // Dependent axes: 0 and the output untouched.
  const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  double out[16] = {9};
  EXPECT_EQ(dnrbMatrix4InvertAffine(out, flat), 0);
  EXPECT_EQ(out[0], 9);
}

TEST(DnrbFrames, PolygonToLocalAndBetweenFrames) {
  dnrbControlPolygon* poly = dnrbControlPolygonCreate(3);
  const double pts[12] = {1, 2, 3, 1, 0.5, 0.5, 1, 0.5, -2, 4, 0, 2};  // weights 1, 0.5, 2
  memcpy(poly->points, pts, sizeof pts);
  const double O[3] = {1, 1, 1}, X[3] = {0, 2, 0}, Y[3] = {-1, 0, 0}, Z[3] = {0, 1, 3};
  ASSERT_EQ(dnrbControlPolygonTransformToLocal(poly, O, X, Y, Z), 0);
  EXPECT_EQ(poly->points[7], 0.5);  // weights stay
  dnrbControlPolygonPlace(poly, O, X, Y, Z);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(poly->points[i], pts[i], 1e-14) << i;
  // Between two equal frames nothing moves.
  ASSERT_EQ(dnrbControlPolygonTransform(poly, O, X, Y, Z, O, X, Y, Z), 0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(poly->points[i], pts[i], 1e-14) << i;
  // From the world into frame 2 and back by placing: the identity again;
  // into frame 2 as coordinates is what ToLocal gives.
  const double W0[3] = {0, 0, 0}, Wx[3] = {1, 0, 0}, Wy[3] = {0, 1, 0}, Wz[3] = {0, 0, 1};
  dnrbControlPolygon* local = dnrbControlPolygonCopy(poly);
  dnrbControlPolygonTransformToLocal(local, O, X, Y, Z);
  ASSERT_EQ(dnrbControlPolygonTransform(poly, W0, Wx, Wy, Wz, O, X, Y, Z), 0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(poly->points[i], local->points[i], 1e-14) << i;
  ASSERT_EQ(dnrbControlPolygonTransform(poly, O, X, Y, Z, W0, Wx, Wy, Wz), 0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(poly->points[i], pts[i], 1e-14) << i;
  // Coplanar axes: the errors, and nothing changes.
  DpgCapture cap;
  const double Flat[3] = {-1, 2, 0};
  memcpy(local->points, poly->points, sizeof pts);
  EXPECT_NE(dnrbControlPolygonTransformToLocal(poly, O, X, Y, Flat), 0);
  EXPECT_EQ(dpgMessages.lastError, 8009);
  EXPECT_NE(dnrbControlPolygonTransform(poly, O, X, Y, Z, O, X, Y, Flat), 0);
  EXPECT_EQ(dpgMessages.lastError, 8010);
  EXPECT_EQ(memcmp(local->points, poly->points, sizeof pts), 0);
  EXPECT_NE(cap.Console().find("Invalid input to dnrbControlPolygonTransform\n"),
            std::string::npos);
  dnrbControlPolygonFree(local);
  dnrbControlPolygonFree(poly);
}

}  // namespace place_test
