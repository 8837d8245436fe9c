// The NURBS dumps of the geometry dump.
#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbdump.h"

namespace dump_test {

TEST(DnrbDump, CurveAndSurface) {
  DpgCapture cap;
  const double k[] = {0, 0, 0.5, 1, 1};
  const double pts[] = {0, 0, 0, 1, 0.5, 1, 0, 0.5, 2, 0, 0, 1};
  // Order 2 gives the dumped degree of 1, and the 5 knots are the 3 points plus that order.
  dnrbCurve* c = dnrbCurveCreate(2, 5, k, 3, pts, 1, 0);
  // The 2 is the indent: labels start at column 2, values two further in.
  dnrbCurveDump(c, 2);
  EXPECT_EQ(cap.Console(),
            "  degree     : 1\n"
            "  controlPointCount : 3\n"
            "    [0] { 0, 0, 0, 1 }\n"
            "    [1] { 0.5, 1, 0, 0.5 }\n"
            "    [2] { 2, 0, 0, 1 }\n"
            "  knotCount  : 5\n"
            "    0 0 0.5 1 1\n");
  dnrbCurveFree(c);

  // A 2 x 1 net of a bilinear-in-u, constant-in-v surface.
  double block[8] = {1, 2, 3, 1, 0.1, 0, 0, 1};
  // One row per u index, each a single point of four doubles, so block + 4 prints as [1, 0].
  double* rows[2] = {block, block + 4};
  dnrbControlNet net{2, 1, rows};
  dnrbKnotVector* u = dnrbKnotVectorCreateLinear();
  // Order 1 with one control point needs 1 + 1 = 2 knots, filled in by hand below.
  dnrbKnotVector* v = dnrbKnotVectorCreate(1, 2);
  v->knots[0] = 0;
  v->knots[1] = 1;
  // The surface lives on the stack and borrows its parts, so only the two knot vectors are freed
  // at the end.
  dnrbSurface s{u, v, &net, nullptr, 0, 0};
  DpgCapture cap2;
  dnrbSurfaceDump(&s, 1);
  EXPECT_EQ(cap2.Console(),
            " degreeU    : 1\n"
            " degreeV    : 0\n"
            " controlPointCountU : 2\n"
            " controlPointCountV : 1\n"
            "   [0, 0] { 1, 2, 3, 1 }\n"
            "   [1, 0] { 0.1, 0, 0, 1 }\n"
            " knotCountU : 4\n"
            "   0 0 1 1\n"
            " knotCountV : 2\n"
            "   0 1\n");
  dnrbKnotVectorFree(u);
  dnrbKnotVectorFree(v);
}

}  // namespace dump_test
