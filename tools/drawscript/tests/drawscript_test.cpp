// Golden pictures of mixed drawings (compared pixel for pixel), the
// script interpreter's errors and the program as its user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"
#include "tools/drawscript/dsrun.h"

namespace {

// A file that cannot be opened comes back as an empty string, with no error of its own.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Golden : public ::testing::TestWithParam<const char*> {};

// Each parameter is the common name of two files in QOR_TEST_DATA: NAME.ds, the script to run, and
// NAME.png, the picture it must give.
TEST_P(Golden, ScriptDrawsExactlyTheGoldenPicture) {
  std::string base = std::string(QOR_TEST_DATA) + "/" + GetParam();
  DS_Image got, want;
  std::string error;
  ASSERT_TRUE(DS_RunScript(Slurp(base + ".ds"), &got, &error)) << error;
  ASSERT_TRUE(DS_ReadPNG((base + ".png").c_str(), &want, &error)) << error;
  // The sizes are asserted before the bytes are compared, because the loop below indexes both
  // pictures by the length of the drawn one.
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  // Counts all differing bytes but keeps the index of the first only: diff++ yields 0 just once.
  size_t diff = 0, first = got.rgb.size();
  for (size_t i = 0; i < got.rgb.size(); ++i)
    if (got.rgb[i] != want.rgb[i] && diff++ == 0) first = i;
  // A pixel takes three bytes, so with a width of 10 byte 37 belongs to pixel 12 and is reported
  // as column 2, row 1.
  EXPECT_EQ(diff, 0u) << "first difference at pixel " << first / 3 % got.width << ","
                      << first / 3 / got.width;
}

// A new drawing needs its name here as well as its two files.
INSTANTIATE_TEST_SUITE_P(Drawings, Golden, ::testing::Values("mixed", "controls", "text"));

TEST(DrawScript, ErrorsNameTheLine) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"moveto 1 1\n", "line 1: the first command must be port"},
      {"port 10 10\nframerect 1 2 3\n", "line 2: wrong arguments for 'framerect'"},
      {"port 10 10\n\n# note\nspin 3\n", "line 4: unknown command 'spin'"},
      {"port 0 10\n", "line 1: port needs a width and height of 1 to 8192"},
      {"# nothing\n", "the script makes no port"},
      {"port 10 10\ntext 1 2 3\n", "line 2: text needs X Y SIZE ANGLE MIRROR \"STRING\""},
      {"port 10 10\ntext 1 2 3 0 0 \"a\" No Such Face\n", "line 2: no font named 'No Such Face'"},
  };
  for (const Case& c : cases) {
    DS_Image img;
    std::string error;
    EXPECT_FALSE(DS_RunScript(c.script, &img, &error)) << c.script;
    EXPECT_EQ(error, c.message);
  }
}

TEST(DrawScript, PngRoundTrip) {
  TS_TempDir dir("drawscript");
  ASSERT_TRUE(dir.ok());
  DS_Image img;
  std::string error;
  ASSERT_TRUE(DS_RunScript("port 5 3\nfore 10 20 30\npaintrect 1 1 2 4\n", &img, &error));
  const std::string path = dir / "roundtrip.png";
  ASSERT_TRUE(DS_WritePNG(path.c_str(), img, &error)) << error;
  DS_Image back;
  ASSERT_TRUE(DS_ReadPNG(path.c_str(), &back, &error)) << error;
  EXPECT_EQ(back.rgb, img.rgb);
  // Column 2 of row 1 is pixel 7 in a picture 5 wide, and byte 23 is its blue value. It lies
  // inside the painted rectangle, so it must hold the 30 of the fore colour.
  EXPECT_EQ(back.rgb[(1 * 5 + 2) * 3 + 2], 30);
  EXPECT_FALSE(DS_WritePNG((dir / "no-such-folder/x.png").c_str(), img, &error));
}

// The program as its user runs it: a picture written, and the reasons it
// cannot be on stderr (exit status 1, 2 for a wrong command line).
TEST(DrawScript, ProgramWritesThePictureOrSaysWhyNot) {
  TS_TempDir dir("drawscript");
  ASSERT_TRUE(dir.ok());
  std::ofstream(dir / "ok.ds") << "port 5 3\nfore 10 20 30\npaintrect 1 1 2 4\n";
  std::ofstream(dir / "bad.ds") << "port 10 10\nspin 3\n";
  const std::string exe = DRAWSCRIPT_EXE;
  TS_RunResult r = TS_Run(exe + " " + (dir / "ok.ds") + " " + (dir / "ok.png"));
  EXPECT_EQ(r.exit, 0) << r.Both();
  DS_Image back;
  std::string error;
  EXPECT_TRUE(DS_ReadPNG((dir / "ok.png").c_str(), &back, &error)) << error;
  // In the arguments below, / binds before +, so the blank at the end of a name such as
  // "missing.ds " is what parts the script from the output.
  struct Case {
    std::string args;
    int exit;
    std::string says;
  } cases[] = {
      {"", 2, "drawscript: SCRIPT and OUTPUT.png are needed\nusage: drawscript"},
      {"a b c", 2, "drawscript: too many files"},
      {"--size 3 a b", 2, "drawscript: unknown option --size"},
      {dir / "missing.ds " + (dir / "x.png"), 1, "missing.ds: no such file\n"},
      {dir.path() + " " + (dir / "x.png"), 1, ": is a folder\n"},
      {dir / "bad.ds " + (dir / "x.png"), 1, "bad.ds: line 2: unknown command 'spin'\n"},
      {dir / "ok.ds " + (dir / "no/x.png"), 1, "cannot create"},
  };
  for (const Case& c : cases) {
    r = TS_Run(exe + " " + c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.Both();
    // Only a part of the message is looked for, since the temporary folder's path in it changes
    // from run to run.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.Both();
    EXPECT_EQ(r.out, "") << c.args;
  }
  // Three of the failing cases name x.png as their output, and none may leave it behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  r = TS_Run(exe + " --version");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "drawscript (QorView 7.3)\n");
  // Searching backwards from position 0 can match only at the start, so the help must begin with
  // the usage line.
  EXPECT_EQ(TS_Run(exe + " --help").out.rfind("usage: drawscript", 0), 0u);
}

}  // namespace
