// Boxes of regions and shapes: faces first, edge lists only without them,
// curve lists unless skipped, and an empty shape.
#include "viz/viz_adapters/src/lodex/libdvf/dvfbox.h"

#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfbox_test {

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

dglEdge* LineEdge(double x0, double y0, double x1, double y1) {
  const double p[3] = {x0, y0, 0}, d[3] = {x1 - x0, y1 - y0, 0};
  return dglEdgeCreate(dglCurveCreateLine(p, d));
}

class DvfBoxTest : public DvfTest {};

TEST_F(DvfBoxTest, FacesFirstEdgeListsOnlyWithoutThem) {
  dvfBody* body = dvfBodyCreate();
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(body, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  // Edge list far out at x = 100; curve list at y = -50.
  dglEdgeList* edges = dglEdgeListCreate();
  dglEdgeListAddEdge(edges, LineEdge(100, 0, 101, 0));
  dglShellAddEdgeList(shell, edges);
  dglCurveList* wires = dglCurveListCreate();
  dglCurveListAddEdge(wires, LineEdge(0, -50, 2, -50));
  dglShellAddCurveList(shell, wires);

  double box[6];
  // No faces: the edge list counts. With a count of 1 only the first
  // element gives its ends, the wire after it its middle alone.
  ASSERT_EQ(dglShapeGetBox(body, 1, box), 0);
  EXPECT_EQ(box[3], 101);
  EXPECT_EQ(box[1], -50);
  EXPECT_EQ(box[0], 1);
  // A count of 2 lasts for both.
  ASSERT_EQ(dglShapeGetBox(body, 2, box), 0);
  EXPECT_EQ(box[0], 0);

  // With a face, the edge list is ignored; the curve list still counts
  // unless skipped.
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateSphere(kO, kX, kY, kZ, 1));
  dglShellAddFace(shell, f);
  ASSERT_EQ(dglShapeGetBox(body, 2, box), 0);
  EXPECT_EQ(box[3], 2);  // the wire's end, not the edge list at 100
  EXPECT_EQ(box[1], -50);
  ASSERT_EQ(dglShapeGetBox(body, 2 | 0x100, box), 0);
  EXPECT_GT(box[1], -2);
  // Datums count too, unless skipped.
  const double far[3] = {0, 0, 30}, axis[3] = {0, 0, 1};
  dglShellAddDatumAxis(shell, dglDatumAxisCreate(far, axis, 1));
  ASSERT_EQ(dglShapeGetBox(body, 2, box), 0);
  EXPECT_EQ(box[5], 30);
  ASSERT_EQ(dglShapeGetBox(body, 2 | 0x200, box), 0);
  EXPECT_EQ(box[5], 1);
  dvfBodyFree(body);

  // Nothing at all: the box stays empty.
  dvfBody* empty = dvfBodyCreate();
  EXPECT_EQ(dglShapeGetBox(empty, 2, box), -1);
  EXPECT_TRUE(dglBoxIsEmpty(box));
  EXPECT_EQ(dglShapeGetBox(nullptr, 2, box), -1);
  dvfBodyFree(empty);
}

}  // namespace dvfbox_test
