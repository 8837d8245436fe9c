// facetess as its user runs it: the fixture list, one fixture's statistics
// line and its OFF mesh, and its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace facetess_test {

std::string Tool(const std::string& args) { return TS_Quote(FACETESS_EXE) + " " + args; }

TEST(FaceTess, ListsAndMeasuresTheFixtures) {
  TS_RunResult r = TS_Run(Tool("--list"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("sphere-caps\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nurbs-zone\n"), std::string::npos) << r.out;

  TS_TempDir dir("facetess");
  r = TS_Run(Tool("--chord 0.01 -o " + TS_Quote(dir.path()) + " cylinder-halves"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  // NAME faces F triangles T dropped D deviation E area A border B of X
  std::istringstream line(r.out);
  std::string name, w[6];
  int faces = 0, triangles = 0, dropped = -1;
  double deviation = 1, area = 0, border = 0, exact = 0;
  line >> name >> w[0] >> faces >> w[1] >> triangles >> w[2] >> dropped >> w[3] >> deviation >>
      w[4] >> area >> w[5] >> border;
  line.ignore(4) >> exact;
  EXPECT_EQ(name, "cylinder-halves");
  EXPECT_EQ(faces, 2);
  EXPECT_GT(triangles, 16);
  EXPECT_EQ(dropped, 0);
  EXPECT_LE(deviation, 0.01);
  EXPECT_NEAR(area, 1, 0.01);
  EXPECT_NEAR(border, exact, 0.03) << r.out;

  // The OFF file holds exactly the triangles counted.
  std::ifstream off(dir / "cylinder-halves.off");
  std::string magic;
  int points = 0, faceCount = 0;
  off >> magic >> points >> faceCount;
  EXPECT_EQ(magic, "OFF");
  EXPECT_EQ(faceCount, triangles);
  EXPECT_GT(points, 3);
}

// The border length of the one line facetess prints for a fixture.
double Border(const std::string& out) {
  const size_t at = out.find(" border ");
  return at == std::string::npos ? -1 : std::stod(out.substr(at + 8));
}

// The cone's band has twice the grid lines its cap has on the circle they
// share: with the vertices the grid adds there left in (the environment
// switch), the faces meet vertex to edge and that circle shows as open
// border on both sides; removed (the default), the body is closed but for
// its base.
TEST(FaceTess, AddedBoundaryVerticesGoUnlessSwitchedOff) {
  TS_RunResult r = TS_Run(Tool("cone-split"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NEAR(Border(r.out), 6.2832, 0.05) << r.out;
  r = TS_Run("dgl_RMV_BOGUSVERT=1 " + Tool("cone-split"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_GT(Border(r.out), 6.2832 + 3) << r.out;
}

TEST(FaceTess, Errors) {
  TS_RunResult r = TS_Run(Tool("no-such-face"));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("no fixture named no-such-face"), std::string::npos) << r.err;
  r = TS_Run(Tool("--chord -1 plate-hole"));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("--chord needs a positive number"), std::string::npos) << r.err;
  r = TS_Run(Tool("--frob"));
  EXPECT_EQ(r.exit, 2);
  r = TS_Run(Tool("--help"));
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("usage: facetess"), std::string::npos);
}

}  // namespace facetess_test
