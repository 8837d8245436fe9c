// hn2mesh's command line: help, argument errors, and a failed import
// reported with the library's message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "testsupport/tstemp.h"
#include "testsupport/tsrun.h"

namespace hn2mesh_test {

TEST(Hn2Mesh, HelpErrorsAndFailedImport) {
  const std::string exe = TS_Quote(HN2MESH_EXE);
  TS_RunResult r = TS_Run(exe + " --help");
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("usage: hn2mesh"), std::string::npos);
  EXPECT_EQ(TS_Run(exe).exit, 2);
  EXPECT_EQ(TS_Run(exe + " --scale -1 x.ol").exit, 2);
  EXPECT_EQ(TS_Run(exe + " --bogus x.ol").exit, 2);
  TS_TempDir dir("qorhn2mesh");
  const std::string path = dir / "plain.ed";
  std::ofstream(path) << "not an assembly file\n";
  r = TS_Run(exe + " " + TS_Quote(path));
  EXPECT_EQ(r.exit, 1) << r.Both();
  // The same words and status as hn2conv gives the same file.
  EXPECT_NE(r.err.find("hn2mesh: cannot open " + path + ": not a 3D model file [kErrBadFile 142]\n"),
            std::string::npos)
      << r.Both();
  EXPECT_NE(r.err.find("Failed to identify type of assembly file"), std::string::npos) << r.Both();
  r = TS_Run(exe + " --recipe " + TS_Quote(dir.path()) + " " + TS_Quote(path));
  EXPECT_NE(r.err.find(": the 3D import failed [status 205]\n"), std::string::npos) << r.Both();
  // An output that cannot be written says why, and fails.
  r = TS_Run(exe + " " + TS_Quote(std::string(QOR_SOURCE_DIR) + "/samples/assembly.hns") + " -o " +
             TS_Quote(dir / "no/such/out.obj"));
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.err.find("hn2mesh: cannot write " + (dir / "no/such/out.obj") + ": no such folder\n"),
            std::string::npos)
      << r.Both();
  // A file that cannot be read at all, in the words every tool uses.
  for (const auto& [name, says] : {std::pair<std::string, std::string>{dir / "missing.ed", "no such file"},
                                   {dir.path(), "is a folder"}}) {
    r = TS_Run(exe + " " + TS_Quote(name));
    EXPECT_EQ(r.exit, 1) << r.Both();
    EXPECT_EQ(r.err, "hn2mesh: cannot open " + name + ": " + says + "\n");
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in ? s.str() : "(missing " + path + ")";
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A 3D file that ends before its data does is said to be cut short where
// it ends, in the engine's words and status, for each format the import
// reads and a few places it may end: in the index, in a section, in a tag,
// in an element or a line of a text assembly, in an OL v5 record.
TEST(Hn2Mesh, FilesCutShortSayWhereTheirDataEnded) {
  const std::string corpus = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  const struct {
    std::string source, name;
    size_t skip;  // leading bytes of the corpus file that are not the file's (a fuzz mode byte)
    std::vector<size_t> cuts;
  } files[] = {
      {corpus + "fuzz_hng_read/cube_normals.hng", "cut.hng", 0, {12, 30, 120}},
      {corpus + "fuzz_hns_read/binary.hns", "cut.hns", 0, {20, 200, 399}},
      {corpus + "fuzz_ol_shape/mesh_binary_v8.ol", "cut.ol", 1, {16, 150}},
      {corpus + "fuzz_hns_read/ascii.hns", "cut.hns", 0, {60, 700}},
      {corpus + "fuzz_ed_read/assembly.ed", "cut.ed", 0, {8, 130}},
      {corpus + "fuzz_ol5_read/square_le.ol", "cut.ol", 0, {100, 760}},
  };
  TS_TempDir dir("qorhn2mesh-cut");
  for (const auto& f : files) {
    const std::string bytes = Slurp(f.source).substr(f.skip);
    for (const size_t cut : f.cuts) {
      ASSERT_LT(cut, bytes.size()) << f.source;
      const std::string path = dir / f.name;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
      const TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(path));
      EXPECT_EQ(r.exit, 1) << r.Both();
      EXPECT_NE(r.err.find("hn2mesh: cannot open " + path + ": cut short at byte " + std::to_string(cut) +
                           " [kErrEndOfData -14]\n"),
                std::string::npos)
          << r.Both();
    }
  }
}

// The conversion recipe the import reads at run time, beside hn2mesh and
// beside the engine's import library, is the checkout's as it stands: a
// build made after an edit of the recipe alone must carry the edit.
TEST(Hn2Mesh, RecipesBesideTheProgramsAreTheCheckouts) {
  const std::string recipe = Slurp(std::string(QOR_SOURCE_ROOT) + "/glue/HN2QOR.hnr");
  ASSERT_NE(recipe.find("file=HN2QOR-hnr"), std::string::npos) << recipe;
  EXPECT_EQ(Slurp(Folder(HN2MESH_EXE) + "HN2QOR.hnr"), recipe);
  EXPECT_EQ(Slurp(Folder(HN_GLUE_LIBRARY) + "HN2QOR.hnr"), recipe);
}

// A binary HNG shape file is read as the shape it is: the golden cube's six
// red faces, two triangles each, in the engine's units.
TEST(Hn2Mesh, ReadsHngShapeFiles) {
  const std::string cube =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/hn/tests/data/cube_normals.hng";
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(cube));
  ASSERT_EQ(r.exit, 0) << r.Both();
  int faces = 0, groups = 0, red = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    faces += line.rfind("f ", 0) == 0;
    groups += line.rfind("g ", 0) == 0;
    red += line == "# colour 0.85 0 0 transparency 0";
  }
  EXPECT_EQ(faces, 12);
  EXPECT_EQ(groups, 6);
  EXPECT_EQ(red, 6);
  EXPECT_NE(r.out.find("v 1000 1000 1000"), std::string::npos);
}

// An OL shape file made only of meshes is written as its mesh: the body's
// square strip, two triangles in its appearance's colour.
TEST(Hn2Mesh, ReadsOlShapeFiles) {
  const std::string path =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/ol/tests/data/square_mesh.ol";
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(path));
  ASSERT_EQ(r.exit, 0) << r.Both();
  int faces = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) faces += line.rfind("f ", 0) == 0;
  EXPECT_EQ(faces, 2) << r.out;
  EXPECT_NE(r.out.find("# colour 0 0.5 0 transparency 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v 1000 1000 0"), std::string::npos) << r.out;
}

// A B-rep OL shape file reaches the engine with its faces tessellated: a
// unit square and half a cylinder of radius 1 and length 2, two meshes
// whose triangles cover both faces.
TEST(Hn2Mesh, ReadsBrepOlShapeFiles) {
  const std::string path =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/ol/tests/data/square_and_cylinder.ol";
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(path));
  ASSERT_EQ(r.exit, 0) << r.Both();
  std::vector<std::array<double, 3>> v;
  double area = 0, hi[3] = {-1e30, -1e30, -1e30}, lo[3] = {1e30, 1e30, 1e30};
  int groups = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line.substr(line.find(' ') + 1));
    if (line.rfind("g ", 0) == 0) ++groups;
    if (line.rfind("v ", 0) == 0) {
      std::array<double, 3> p{};
      in >> p[0] >> p[1] >> p[2];
      v.push_back(p);
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    if (line.rfind("f ", 0) == 0) {
      size_t i[3];
      in >> i[0] >> i[1] >> i[2];
      ASSERT_TRUE(i[0] >= 1 && i[1] >= 1 && i[2] >= 1 && i[0] <= v.size() && i[1] <= v.size() && i[2] <= v.size());
      const auto &a = v[i[0] - 1], &b = v[i[1] - 1], &c = v[i[2] - 1];
      const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
      area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
  }
  EXPECT_EQ(groups, 2) << r.out;
  const double expected = 1000.0 * 1000.0 + 3.141592653589793 * 1000.0 * 2000.0;
  EXPECT_NEAR(area, expected, 0.01 * expected) << r.out;
  EXPECT_NEAR(lo[0], 0, 1e-3);
  EXPECT_NEAR(hi[0], 6000, 1e-3);
  EXPECT_NEAR(hi[1], 1000, 1e-3);
  EXPECT_NEAR(hi[2], 2000, 1e-3);
}

}  // namespace hn2mesh_test

namespace hn2mesh_test {

// An ED assembly whose branch link names a file in a sub-folder: the
// linked part's shape is found beside that file, placed 10 mm along x by
// the location in the top file's millimetres, and drawn in the part's
// colour.
TEST(Hn2Mesh, ReadsEdAssembliesWithBranchLinks) {
  TS_TempDir dir("qorhn2mesh");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::string cube =
      std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/hn/tests/data/cube_normals.hng";
  std::ofstream(dir / "sub/cube.hng", std::ios::binary) << std::ifstream(cube, std::ios::binary).rdbuf();
  std::ofstream(dir / "top.ed") << "C 1 0\nI 0 1 0 0 top\n"
                                   "P 10 1\nN 0 10 0 0 Length_Unit\nV 0 10 0 0 MM\n"
                                   "C 2 1\nI 0 2 0 0 holder\n"
                                   "P 11 2\nN 0 11 0 0 location\nV 0 11 0 0 0 0 0 10 0 0\n"
                                   "L 12 2 0 0 sub/part.ed\n";
  std::ofstream(dir / "sub/part.ed") << "C 1 0\nI 0 1 0 0 part\n"
                                        "P 10 1\nN 0 10 0 0 shapesource\nV 0 10 0 0 cube.hng\n"
                                        "P 11 1\nN 0 11 0 0 color\nV 0 11 0 0 0 0 1\n";
  TS_RunResult r = TS_Run(TS_Quote(HN2MESH_EXE) + " " + TS_Quote(dir / "top.ed"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  int faces = 0, blue = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    faces += line.rfind("f ", 0) == 0;
    blue += line == "# colour 0 0 1 transparency 0";
  }
  EXPECT_EQ(faces, 12);
  EXPECT_EQ(blue, 6);
  EXPECT_NE(r.out.find("g top/holder/part"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v 1010 1000 1000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("v 1000 1000 1000"), std::string::npos) << r.out;
}

}  // namespace hn2mesh_test
