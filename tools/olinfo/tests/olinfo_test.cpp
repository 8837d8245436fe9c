// olinfo as its user runs it: the B-rep fixture's bodies and counts, a
// mesh-only shape's appearance and mesh counts, and its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace olinfo_test {

std::string Tool(const std::string& args) { return TS_Quote(OLINFO_EXE) + " " + args; }

TEST(OlInfo, BrepCounts) {
  const std::string path =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/ol/tests/data/square_and_cylinder.ol";
  TS_RunResult r = TS_Run(Tool(TS_Quote(path)));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("version 8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bodies 1\nbody 0: solid\n"), std::string::npos) << r.out;
  // The square's loop of four coedges and the cylinder's default loop.
  EXPECT_NE(r.out.find("brep: regions 1, shells 1, faces 2, loops 2, coedges 8,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("surfaces: cylinder 1 plane 1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(OlInfo, MeshCountsAndAppearances) {
  const std::string path =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/ol/tests/data/square_mesh.ol";
  TS_RunResult r = TS_Run(Tool(TS_Quote(path)));
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("appearances 1\n  appearance 0 \"green\" diffuse 0 0.5 0 opacity 1\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("body 0: surface\n    mesh: levels 1, meshes 1, triangles 2, lines 1, points 0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("brep:"), std::string::npos) << r.out;
}

TEST(OlInfo, Errors) {
  TS_TempDir dir("qorolinfo");
  EXPECT_EQ(TS_Run(Tool("")).exit, 2);
  EXPECT_EQ(TS_Run(Tool("--index x a.ol")).exit, 2);
  EXPECT_EQ(TS_Run(Tool("--bogus a.ol")).exit, 2);
  // What is wrong with the file, in the words every tool uses.
  const std::string other = dir / "other.ol", empty = dir / "empty.ol";
  std::ofstream(other) << "not an OL file\n";
  std::ofstream{empty};
  const struct {
    std::string path, says;
  } cases[] = {
      {other, "not an OL shape or package file [kErrBadFile 142]"},
      {dir / "missing.ol", "no such file"},
      {dir.path(), "is a folder"},
      {empty, "is empty"},
  };
  TS_RunResult r;
  for (const auto& c : cases) {
    r = TS_Run(Tool(TS_Quote(c.path)));
    EXPECT_EQ(r.exit, 1) << c.path;
    EXPECT_EQ(r.err, "olinfo: cannot open " + c.path + ": " + c.says + "\n");
  }
  // A broken file: the library's message, then the tool's.
  const std::string broken = dir / "broken.ol";
  std::ofstream(broken) << "ZEK-OL08A\nheader { sectionCount { 1 } section { 0, 0 } }\nsection { sectionNumber { 3 } }\n";
  r = TS_Run(Tool(TS_Quote(broken)));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("Unexpected token"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("could not be read"), std::string::npos) << r.err;
}

}  // namespace olinfo_test
