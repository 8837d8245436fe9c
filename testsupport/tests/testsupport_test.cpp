#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/qortypes.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsrect.h"
#include "testsupport/tstemp.h"

namespace fs = std::filesystem;

TEST(TempDir, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  std::string path;
  {
    TS_TempDir dir("tstest");
    ASSERT_TRUE(dir.ok());
    path = dir.path();
    EXPECT_EQ(path.rfind(std::string(std::getenv("TMPDIR")) + "/tstest-", 0), 0u) << path;
    fs::create_directories(dir / "a/b");
    std::ofstream(dir / "a/b/file") << "x";
    fs::create_directory_symlink("/", dir / "link");  // removed, never followed
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, AForkedChildLeavesTheParentsFolder) {
  TS_TempDir dir;
  ASSERT_TRUE(dir.ok());
  pid_t child = fork();
  if (child == 0) {
    { TS_TempDir copy("child"); }
    // The child runs the destructor of a copy of the parent's object too.
    dir.~TS_TempDir();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(ScopedEnv, PutsBackTheOldValueOrAbsence) {
  unsetenv("QOR_TS_VAR");
  {
    TS_ScopedEnv set("QOR_TS_VAR", "one");
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
    {
      TS_ScopedEnv unset("QOR_TS_VAR", nullptr);
      EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
    }
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
  }
  EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
}

// The program's own session: the variables point into one private folder.
TEST(PrivateSession, RunTmpAndConfigFoldersArePrivate) {
  const fs::path tmp = std::getenv("TMPDIR");
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
    const char* value = std::getenv(v);
    ASSERT_NE(value, nullptr) << v;
    EXPECT_EQ(fs::path(value).parent_path(), tmp.parent_path()) << v;
    struct stat st {};
    ASSERT_EQ(stat(value, &st), 0) << v;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << v;
    EXPECT_EQ(st.st_uid, geteuid()) << v;
  }
  EXPECT_EQ(tmp.parent_path().filename().string().rfind("qortests-", 0), 0u) << tmp;
}

TEST(RectMatchers, MatchFieldByFieldAndExplainAMismatch) {
  const Rect r{1, 2, 30, 40};
  EXPECT_THAT(r, RectIs(1, 2, 30, 40));
  EXPECT_THAT(r, RectSized(38, 29));
  EXPECT_THAT(r, SameRect(Rect{1, 2, 30, 40}));
  EXPECT_THAT(r, testing::Not(RectIs(1, 2, 30, 41)));
  testing::StringMatchResultListener why;
  EXPECT_FALSE(testing::ExplainMatchResult(RectIs(0, 2, 30, 40), r, &why));
  EXPECT_EQ(why.str(), "which is {top 1, left 2, bottom 30, right 40}");
}

// A 10 x 10 picture: grey 100 everywhere, or RGB (100, 150, 200).
TS_Image Flat(int channels) {
  TS_Image img(10, 10, channels);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = uint8_t(100 + 50 * (i % channels));
  return img;
}

TEST(GoldenPng, GreyAndRgbPicturesComeBackPixelForPixel) {
  TS_TempDir dir;
  for (int channels : {1, 3}) {
    TS_Image img = Flat(channels);
    img.at(3, 7)[0] = 7;  // an odd pixel, placed by row and column
    const std::string path = dir / ("p" + std::to_string(channels) + ".png");
    ASSERT_TRUE(TS_WritePng(path, img));
    TS_Image back;
    ASSERT_TRUE(TS_ReadPng(path, channels, &back));
    EXPECT_EQ(back.width, 10);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, img.pixels);
  }
  TS_Image none = Flat(3);
  EXPECT_FALSE(TS_ReadPng(dir / "missing.png", 3, &none));
  EXPECT_TRUE(none.pixels.empty());
  std::ofstream(dir / "bad.png") << "\x89PNG\r\n\x1a\n not really";
  EXPECT_FALSE(TS_ReadPng(dir / "bad.png", 3, &none));
  TS_Image wrongSize = Flat(3);
  wrongSize.pixels.pop_back();
  EXPECT_FALSE(TS_WritePng(dir / "short.png", wrongSize));
}

TEST(GoldenPng, APixelDiffersByMoreThanTheSlackInAnyChannel) {
  const TS_Image a = Flat(3);
  TS_Image b = a;
  b.at(0, 0)[2] += 40;  // at the slack: the same
  b.at(1, 0)[1] += 41;  // past it
  b.at(2, 0)[0] -= 50;  // two channels past it: one pixel
  b.at(2, 0)[1] -= 50;
  EXPECT_EQ(TS_CountDiffering(a, b, 40), 2);
  EXPECT_EQ(TS_CountDiffering(a, b, 0), 3);
  EXPECT_EQ(TS_CountDiffering(a, TS_Image(12, 10, 3), 255), 120);  // sizes differ: all of the larger
  EXPECT_EQ(TS_CountDiffering(a, Flat(1), 255), 100);
}

class GoldenRule : public ::testing::Test {
 protected:
  TS_TempDir data{"goldens"}, failures{"failures"};
  TS_ScopedEnv keep{"QOR_GOLDEN_FAILURES", failures.c_str()};
  TS_GoldenRule rule{data.path(), 40, 0.02, "QOR_TS_REMAKE"};  // 2 of 100 pixels may differ
  const TS_Image golden = Flat(3);
  void SetUp() override { ASSERT_TRUE(TS_WritePng(data / "g.png", golden)); }
};

TEST_F(GoldenRule, WithinTheRuleItPassesAndBeyondItWritesTheActualAndTheDifferences) {
  TS_Image got = golden;
  got.at(5, 5)[0] = 255;
  got.at(6, 5)[0] = 255;
  EXPECT_TRUE(TS_LikeGolden(got, "g.png", rule));
  EXPECT_FALSE(fs::exists(failures / "g.png-actual.png"));
  got.at(7, 5)[0] = 255;
  const testing::AssertionResult third = TS_LikeGolden(got, "g.png", rule);
  EXPECT_FALSE(third);
  EXPECT_THAT(third.message(), testing::HasSubstr("3 pixels differ"));
  TS_Image actual, diff;
  ASSERT_TRUE(TS_ReadPng(failures / "g.png-actual.png", 3, &actual));
  EXPECT_EQ(actual.pixels, got.pixels);
  ASSERT_TRUE(TS_ReadPng(failures / "g.png-diff.png", 3, &diff));
  EXPECT_EQ(diff.at(7, 5)[0], 255);  // differing: red
  EXPECT_EQ(diff.at(7, 5)[1], 0);
  EXPECT_NE(diff.at(4, 5)[1], 0);  // the same: the golden, faded
  // Exact rules allow nothing.
  EXPECT_FALSE(TS_LikeGolden(got, "g.png", TS_GoldenRule{data.path()}));
}

TEST_F(GoldenRule, AMissingOrResizedGoldenFails) {
  EXPECT_FALSE(TS_LikeGolden(golden, "none.png", rule));
  EXPECT_TRUE(fs::exists(failures / "none.png-actual.png"));
  EXPECT_FALSE(TS_LikeGolden(TS_Image(10, 11, 3), "g.png", rule));
}

TEST_F(GoldenRule, TheRemakeVariableWritesTheGoldenIntoItsFolderOrInPlace) {
  TS_TempDir out("remade");
  const TS_Image other(10, 10, 3);  // black
  {
    TS_ScopedEnv remake("QOR_TS_REMAKE", out.c_str());
    EXPECT_TRUE(TS_LikeGolden(other, "g.png", rule));
  }
  TS_Image back;
  ASSERT_TRUE(TS_ReadPng(out / "g.png", 3, &back));
  EXPECT_EQ(back.pixels, other.pixels);
  ASSERT_TRUE(TS_ReadPng(data / "g.png", 3, &back));
  EXPECT_EQ(back.pixels, golden.pixels);  // left alone
  EXPECT_FALSE(TS_LikeGolden(other, "g.png", rule));  // unset again: compared

  rule.remakeInPlace = true;
  {
    TS_ScopedEnv remake("QOR_TS_REMAKE", "1");
    EXPECT_TRUE(TS_LikeGolden(other, "g.png", rule));
  }
  ASSERT_TRUE(TS_ReadPng(data / "g.png", 3, &back));
  EXPECT_EQ(back.pixels, other.pixels);
}
