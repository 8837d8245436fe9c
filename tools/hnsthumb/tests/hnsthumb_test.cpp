// hnsthumb as the adapter runs it: the thumbnail of an assembly is the
// engine's own OpenGL picture of the model (qv-client opens the file in an
// engine in OpenGL mode and writes its window, of the thumbnail's size),
// small; the status lines the adapter reads; and the failures, each with
// its reason on the failure line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace hnsthumb_test {

const std::string kSource = QOR_SOURCE_ROOT;

// Three cubes of the test shape file, scaled apart: its own red, and two
// overrides, a green one as large and a small blue one (the smallest mark
// of the picture, whose loss the comparison must notice).
const char kAssembly[] =
    "<HN_FILE type=\"HNS\" version=\"0301\">\n"
    "  <section_structure>\n"
    "    <appearance_table>\n"
    "      <appearance base_color=\"0.2,0.6,0.2\"/>\n"
    "      <appearance base_color=\"0.1,0.1,0.9\"/>\n"
    "    </appearance_table>\n"
    "    <component name=\"cube\">\n"
    "      <shape_source file_name=\"cube.hng\"/>\n"
    "    </component>\n"
    "    <component name=\"row\">\n"
    "      <component_instance index=\"0\" name=\"red\" orientation=\"8,0,0,0,8,0,0,0,8\"/>\n"
    "      <component_instance index=\"0\" name=\"green\" translation=\"30,0,0\" orientation=\"8,0,0,0,8,0,0,0,8\">\n"
    "        <appearance_override index=\"0\"/>\n"
    "      </component_instance>\n"
    "      <component_instance index=\"0\" name=\"blue\" translation=\"15,20,0\" orientation=\"3,0,0,0,3,0,0,0,3\">\n"
    "        <appearance_override index=\"1\"/>\n"
    "      </component_instance>\n"
    "    </component>\n"
    "  </section_structure>\n"
    "</HN_FILE>\n";

class Thumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::filesystem::copy_file(kSource + "/viz/viz_adapters/src/lodex/readers/hn/tests/data/cube_normals.hng",
                               dir_.path() + "/cube.hng");
    std::ofstream(dir_.path() + "/row.hns") << kAssembly;
  }
  TS_RunResult Thumb(const std::string& args) {
    return TS_Run("LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " + std::string(HNSTHUMB_EXE) +
                  " " + args);
  }
  TS_TempDir dir_{"thumb"};
};

TEST_F(Thumbnail, IsTheEnginesOwnPictureOfTheModelMadeSmall) {
  const std::string file = dir_.path() + "/row.hns";
  const std::string out = dir_.path() + "/row_thumbnail.png";
  TS_RunResult r = Thumb(TS_Quote(file) + " -p " + TS_Quote(dir_.path()) + " -ED");
  ASSERT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(r.out, "\x01IDrawing " + file + "\n\x01O" + out + "\n\x01" "FS\n");
  TS_Image thumb;
  ASSERT_TRUE(TS_ReadPng(out, 3, &thumb));
  EXPECT_EQ(std::max(thumb.width, thumb.height), 128);
  EXPECT_GT(thumb.width, thumb.height) << "the row is wider than deep";

  const std::string engine = dir_.path() + "/engine.png";
  r = TS_Run(std::string(QV_CLIENT_EXE) + " open " + TS_Quote(file) + " --gl --no-toolbar --size " +
             std::to_string(thumb.width) + "x" + std::to_string(thumb.height) + " --snapshot " + TS_Quote(engine));
  ASSERT_EQ(r.exit, 0) << r.Both();
  TS_Image window;
  ASSERT_TRUE(TS_ReadPng(engine, 3, &window));
  EXPECT_TRUE(TS_LikeReferenceTightly(thumb, window, "row-thumbnail", TS_ShapeRule{48, 1, 0.005, 2}));

  // A recipe chooses another size.
  std::ofstream(dir_.path() + "/thumb.rcp") << "other=1\r\nthumbnailSize=64\r\n";
  r = Thumb(TS_Quote(file) + " -p " + TS_Quote(dir_.path()) + " -ED -r " + TS_Quote(dir_.path() + "/thumb.rcp"));
  ASSERT_EQ(r.exit, 0) << r.Both();
  ASSERT_TRUE(TS_ReadPng(out, 3, &thumb));
  EXPECT_EQ(thumb.width, 64);
}

// Every failure ends with one failure line that says why, and no picture.
TEST_F(Thumbnail, FailuresSayWhyOnTheFailureLine) {
  std::ofstream(dir_.path() + "/big.rcp") << "thumbnailSize=5000\n";
  std::ofstream(dir_.path() + "/empty.hns") << "";
  const std::string d = TS_Quote(dir_.path());
  const struct {
    std::string args;
    int exit;
    std::string reason;
  } cases[] = {
      {TS_Quote(dir_.path() + "/none.hns") + " -p " + d, 1, "cannot open"},
      {TS_Quote(dir_.path() + "/row.hns") + " -p " + TS_Quote(dir_.path() + "/nowhere"), 1, "no folder"},
      {TS_Quote(dir_.path() + "/row.hns") + " -p " + d + " -r " + TS_Quote(dir_.path() + "/big.rcp"), 1,
       "thumbnailSize"},
      {TS_Quote(dir_.path() + "/empty.hns") + " -p " + d, 1, "empty.hns"},
      {TS_Quote(dir_.path() + "/row.hns"), 2, "FOLDER"},
      {TS_Quote(dir_.path() + "/row.hns") + " -p " + d + " -x", 2, "unknown option -x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const TS_RunResult r = Thumb(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.Both();
    const size_t at = r.out.find("\x01" "FE");
    ASSERT_NE(at, std::string::npos) << r.Both();
    EXPECT_NE(r.out.find(c.reason, at), std::string::npos) << r.Both();
    EXPECT_EQ(r.out.find("\x01O"), std::string::npos);
    // The same reason, plain, on standard error for a person.
    EXPECT_NE(r.err.find("hnsthumb: "), std::string::npos) << r.Both();
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.Both();
    EXPECT_EQ(r.err.find('\x01'), std::string::npos) << r.Both();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/empty_thumbnail.png"));
}

// Run by hand at a terminal, it prints no status bytes: the plain reason
// and the usage only (script(1) gives it a terminal for standard output).
TEST_F(Thumbnail, AtATerminalSaysPlainLines) {
  const TS_RunResult r = TS_Run("script -qec " + TS_Quote(std::string(HNSTHUMB_EXE) + " " +
                                                       TS_Quote(dir_.path() + "/row.hns")) +
                                " /dev/null");
  EXPECT_NE(r.out.find("FILE and -p FOLDER are needed"), std::string::npos) << r.Both();
  EXPECT_EQ(r.out.find('\x01'), std::string::npos) << r.Both();
  EXPECT_EQ(r.out.find("FE"), std::string::npos) << r.Both();
}

}  // namespace hnsthumb_test
