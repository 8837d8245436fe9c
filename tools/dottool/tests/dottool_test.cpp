// dottool as its user runs it: statistics, welding the seam fixture,
// normals and hulls of the box, OFF written back, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The signed volume of the triangles of an OFF file dottool wrote.
double OffVolume(const std::string& path, int* triangles) {
  std::ifstream in(path);
  std::string header;
  in >> header;
  int nv = 0, nf = 0, ne = 0;
  in >> nv >> nf >> ne;
  std::vector<double> v(size_t(3 * nv));
  for (double& x : v) in >> x;
  double volume = 0;
  *triangles = 0;
  for (int f = 0; f < nf; ++f) {
    int k, a, b, c;
    in >> k >> a >> b >> c;
    const double* p = &v[size_t(3 * a)];
    const double* q = &v[size_t(3 * b)];
    const double* r = &v[size_t(3 * c)];
    volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
               p[2] * (q[0] * r[1] - q[1] * r[0])) / 6;
    ++*triangles;
  }
  return volume;
}

TEST(DotTool, CleanRepairsTheDefectFixtures) {
  TS_TempDir dir("dottool");
  const std::string out = dir / "clean.off";
  TS_RunResult r = TS_Run(Tool("clean --outward -o " + TS_Quote(out) + " " + Data("defects.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("triangles 14 -> 12\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("open edges 0 -> 0\n"), std::string::npos) << r.out;
  int triangles = 0;
  EXPECT_NEAR(OffVolume(out, &triangles), 1.0, 1e-9);
  EXPECT_EQ(triangles, 12);

  // A band that cannot be wound consistently comes out as it went in.
  const std::string asRead = dir / "mobius.off";
  r = TS_Run(Tool("stats -o " + TS_Quote(asRead) + " " + Data("mobius.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  r = TS_Run(Tool("clean --outward -o " + TS_Quote(out) + " " + Data("mobius.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  auto text = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  EXPECT_EQ(text(out), text(asRead));
  EXPECT_NE(text(out).find("24 24 0"), std::string::npos);

  r = TS_Run(Tool("-v clean --small 0.01 --max-percent 100 " + Data("sliver.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("slivers repaired 1\ntriangles 4 -> 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dotGroupRemoveSmallTriangles with 4 triangles - Found 1 - 1 fixed\n"),
            std::string::npos)
      << r.out;
}

TEST(DotTool, DecimateAndLevelsOfTheWave) {
  TS_RunResult r = TS_Run(Tool("decimate --tolerance 0.02 " + Data("wave.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  int before = 0, after = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "triangles %d -> %d", &before, &after), 2) << r.out;
  EXPECT_EQ(before, 512);
  EXPECT_LT(after, 300);
  // --percent removes what it says, even where a tolerance would allow
  // more (each removal takes one or two triangles, so it may pass the
  // target by one).
  const struct {
    const char* options;
    int target;
  } percents[] = {{"--percent 50", 256}, {"--percent 50 --tolerance 1", 256},
                  {"--percent 25 --tolerance 1", 384}, {"--percent 90", 51}};
  for (const auto& p : percents) {
    r = TS_Run(Tool(std::string("decimate ") + p.options + " " + Data("wave.off")));
    ASSERT_EQ(std::sscanf(r.out.c_str(), "triangles %d -> %d", &before, &after), 2) << r.out;
    EXPECT_LE(after, p.target) << p.options;
    EXPECT_GE(after, p.target - 1) << p.options;
  }

  TS_TempDir dir("dottool");
  const std::string out = dir / "level1.off";
  // Tolerances loose enough that both reduced levels save enough to be
  // kept while staying within them of the original.
  r = TS_Run(Tool("lod --set lod:lodNo=3 --set lod:lodDect1=3 --set lod:lodDect2=8 --level 1 -o " +
                  TS_Quote(out) + " " + Data("wave.off")));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("optimised to 3 lods\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Lod number  |      1 |      2 |      3 |\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("level 0: 0.."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("level 2: "), std::string::npos) << r.out;
  int triangles = 0;
  OffVolume(out, &triangles);
  EXPECT_GT(triangles, 0);
  EXPECT_LT(triangles, 512);
  r = TS_Run(Tool("lod --set lod:lodNo=3 --level 7 " + Data("wave.off")));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("there is no level 7"), std::string::npos) << r.err;
  r = TS_Run(Tool("lod --set lodNo=3 " + Data("wave.off")));
  EXPECT_EQ(r.exit, 2);
}

}  // namespace dottool_test
