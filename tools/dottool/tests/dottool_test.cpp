// dottool as its user runs it: statistics, welding the seam fixture,
// normals and hulls of the box, OFF written back, and its errors.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace dottool_test {

std::string Tool(const std::string& args) {
  return TS_Quote(DOTTOOL_EXE) + " " + args;
}
std::string Data(const char* name) {
  std::string path = QOR_TEST_DATA;
  path += '/';
  path += name;
  return TS_Quote(path);
}

TEST(DotTool, StatsOfTheFixtures) {
  TS_RunResult r = TS_Run(Tool("stats " + Data("two_strips.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("points 38\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("triangles 34\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("open edges 38\n"), std::string::npos) << r.out;
  r = TS_Run(Tool("groups " + Data("box.obj")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(r.out,
            "polyform 0 level 0..-1 group kind 0 triangles 2 lines 0 marks 0\n"
            "polyform 1 level 0..-1 group kind 0 triangles 10 lines 0 marks 0\n");
}

TEST(DotTool, WeldClosesTheSeamAndWritesOff) {
  TS_TempDir dir("dottool");
  const std::string out = dir / "welded.off";
  TS_RunResult r = TS_Run(Tool("weld --weld 0.001 -o " + TS_Quote(out) + " " + Data("two_strips.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("open edges 38 -> 21\n"), std::string::npos) << r.out;
  r = TS_Run(Tool("stats " + TS_Quote(out)));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("open edges 21\n"), std::string::npos) << r.out;
  // A weld distance below the gap leaves it open.
  r = TS_Run(Tool("weld --weld 0.0002 " + Data("two_strips.off")));
  EXPECT_NE(r.out.find("open edges 38 -> 38\n"), std::string::npos) << r.out;
}

TEST(DotTool, NormalsAndHullOfTheBox) {
  TS_RunResult r = TS_Run(Tool("normals " + Data("box.obj")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  // Every corner meets three faces, and the box's edges are sharp: three
  // fans and two break-aways per corner (the top's polyform is another
  // group, which a fan never crosses).
  EXPECT_NE(r.out.find("break-aways 16\nvertices 24\n"), std::string::npos) << r.out;
  r = TS_Run(Tool("-v hull " + Data("box.obj")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("triangles 12 -> 14\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dotOctreeBoundingVolume with 12 triangles - "), std::string::npos) << r.out;
}

TEST(DotTool, ErrorsAndHelp) {
  TS_RunResult r = TS_Run(Tool("--help"));
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("usage: dottool"), std::string::npos);
  r = TS_Run(Tool("stats /nonexistent/mesh.off"));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("cannot open /nonexistent/mesh.off"), std::string::npos) << r.err;
  // A folder named as the mesh is refused at the open.
  TS_TempDir dir("dottool");
  r = TS_Run(Tool("stats " + TS_Quote(dir.path())));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  r = TS_Run(Tool("frobnicate " + Data("box.obj")));
  EXPECT_EQ(r.exit, 2);
  r = TS_Run(Tool("--weld x weld " + Data("box.obj")));
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("--weld needs a number"), std::string::npos) << r.err;
}

}  // namespace dottool_test
