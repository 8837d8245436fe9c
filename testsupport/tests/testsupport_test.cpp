/*
 * Exercises the shared test helpers: temporary folders, scoped environment variables, the private
 * session, shell commands, rectangle matchers, golden pictures and shape comparison. The pictures
 * are small and drawn in code by Flat and WithBoxes, so the expected counts follow from box sizes.
 * Golden tests share a fixture that writes a fresh golden for each test and sends failure pictures
 * to a folder of its own through QOR_GOLDEN_FAILURES. The session test only reads its variables,
 * so TS_StartPrivateSession must have run before the tests start.
 */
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
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace fs = std::filesystem;

TEST(TempDir, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  // Outlives the inner block, so that the folder's path can still be checked once the destructor
  // has run.
  std::string path;
  {
    TS_TempDir dir("tstest");
    ASSERT_TRUE(dir.ok());
    path = dir.path();
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with".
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
    // _exit ends the child here: it does not go on to run the parent's remaining tests, runs no
    // exit handlers, and does not destroy `dir` a second time at the end of the scope.
    _exit(0);
  }
  // Waiting first means both of the child's destructors have finished before the folder is
  // checked.
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(ScopedEnv, PutsBackTheOldValueOrAbsence) {
  // Starts from a known absence, so the last check can tell "removed again" from "set to an empty
  // string".
  unsetenv("QOR_TS_VAR");
  {
    TS_ScopedEnv set("QOR_TS_VAR", "one");
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
    {
      // A null value unsets the variable for the scope; the inner object must then bring back
      // "one", not the absence from before the outer one.
      TS_ScopedEnv unset("QOR_TS_VAR", nullptr);
      EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
    }
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
  }
  EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
}

// The program's own session: the variables point into one private folder.
TEST(PrivateSession, RunTmpAndConfigFoldersArePrivate) {
  // TMPDIR is itself the tmp/ subfolder of the session, so its parent is the session folder and
  // the other three must be its siblings.
  const fs::path tmp = std::getenv("TMPDIR");
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(v);
    ASSERT_NE(value, nullptr) << v;
    EXPECT_EQ(fs::path(value).parent_path(), tmp.parent_path()) << v;
    struct stat st {};
    ASSERT_EQ(stat(value, &st), 0) << v;
    // The mask drops the file type bits of st_mode and leaves the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << v;
    EXPECT_EQ(st.st_uid, geteuid()) << v;
  }
  EXPECT_EQ(tmp.parent_path().filename().string().rfind("qortests-", 0), 0u) << tmp;
}

// A program's streams are kept apart, and its exit status or the signal that
// ended it comes back; a large output on one stream does not block the other.
TEST(RunProgram, KeepsStreamsApartAndGivesTheExitStatus) {
  TS_RunResult r = TS_Run("echo out; echo err >&2; exit 3");
  EXPECT_EQ(r.exit, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  // 200000 bytes are more than a Linux pipe holds by default (65536), so the command can finish
  // only if its output is drained while it runs.
  r = TS_Run("head -c 200000 /dev/zero; echo done >&2");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.size(), 200000u);
  EXPECT_EQ(r.err, "done\n");
  // $$ is the shell's own process id, so the shell itself dies of SIGTERM (15), reported as 143 in
  // the shells' own convention.
  EXPECT_EQ(TS_Run("kill -TERM $$").exit, 128 + 15);
  // The apostrophe would end a plain single-quoted string and $HOME would be expanded in double
  // quotes; the text must arrive unchanged.
  EXPECT_EQ(TS_Run("printf %s " + TS_Quote("it's $HOME")).out, "it's $HOME");
  // A process left behind with the program's streams does not hold it up.
  r = TS_Run("(sleep 3 &) ; echo gone");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "gone\n");
}

TEST(RectMatchers, MatchFieldByFieldAndExplainAMismatch) {
  // The fields run top, left, bottom, right, so the width is 40 - 2 = 38 and the height 30 - 1 =
  // 29; RectSized takes the width first.
  const Rect r{1, 2, 30, 40};
  EXPECT_THAT(r, RectIs(1, 2, 30, 40));
  EXPECT_THAT(r, RectSized(38, 29));
  EXPECT_THAT(r, SameRect(Rect{1, 2, 30, 40}));
  EXPECT_THAT(r, testing::Not(RectIs(1, 2, 30, 41)));
  testing::StringMatchResultListener why;
  // Only the top differs (0 against 1), yet the explanation lists all four fields of the actual
  // rectangle.
  EXPECT_FALSE(testing::ExplainMatchResult(RectIs(0, 2, 30, 40), r, &why));
  EXPECT_EQ(why.str(), "which is {top 1, left 2, bottom 30, right 40}");
}

// A 10 x 10 picture: grey 100 everywhere, or RGB (100, 150, 200).
TS_Image Flat(int channels) {
  TS_Image img(10, 10, channels);
  // i % channels is the channel's index: always 0 for grey, giving 100, and 0, 1, 2 for RGB.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = uint8_t(100 + 50 * (i % channels));
  return img;
}

TEST(GoldenPng, GreyAndRgbPicturesComeBackPixelForPixel) {
  TS_TempDir dir;
  for (int channels : {1, 3}) {
    TS_Image img = Flat(channels);
    // Column 3 and row 7 are unequal, so a picture that came back with its axes swapped or its
    // rows reversed would not match.
    img.at(3, 7)[0] = 7;  // an odd pixel, placed by row and column
    const std::string path = dir / ("p" + std::to_string(channels) + ".png");
    ASSERT_TRUE(TS_WritePng(path, img));
    TS_Image back;
    ASSERT_TRUE(TS_ReadPng(path, channels, &back));
    EXPECT_EQ(back.width, 10);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, img.pixels);
  }
  // Starts full, so the empty check below shows that a failed read clears what the caller passed
  // in.
  TS_Image none = Flat(3);
  EXPECT_FALSE(TS_ReadPng(dir / "missing.png", 3, &none));
  EXPECT_TRUE(none.pixels.empty());
  // The PNG signature is right and only what follows is not, so the failure has to come from
  // reading the contents, not from the first bytes.
  std::ofstream(dir / "bad.png") << "\x89PNG\r\n\x1a\n not really";
  EXPECT_FALSE(TS_ReadPng(dir / "bad.png", 3, &none));
  TS_Image wrongSize = Flat(3);
  // Leaves 299 bytes where 10 x 10 x 3 needs 300; the writer has to refuse, as libpng would read
  // past the end.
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
  // No two bytes are more than 255 apart, so with this slack the counts here and below can come
  // only from the mismatch of size or channels.
  EXPECT_EQ(TS_CountDiffering(a, TS_Image(12, 10, 3), 255), 120);  // sizes differ: all of the larger
  EXPECT_EQ(TS_CountDiffering(a, Flat(1), 255), 100);
}

class GoldenRule : public ::testing::Test {
 protected:
  // The order of the members matters: `keep` and `rule` take paths from the folders declared above
  // them, and destruction in reverse puts the variable back before its folder goes.
  TS_TempDir data{"goldens"}, failures{"failures"};
  TS_ScopedEnv keep{"QOR_GOLDEN_FAILURES", failures.c_str()};
  TS_GoldenRule rule{data.path(), 40, 0.02, "QOR_TS_REMAKE"};  // 2 of 100 pixels may differ
  const TS_Image golden = Flat(3);
  void SetUp() override { ASSERT_TRUE(TS_WritePng(data / "g.png", golden)); }
};

TEST_F(GoldenRule, WithinTheRuleItPassesAndBeyondItWritesTheActualAndTheDifferences) {
  TS_Image got = golden;
  // 255 against the golden's 100 is 155 apart, well past the slack of 40; two such pixels are
  // exactly the allowance.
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
  // The golden's green of 150 fades to 255 - 105 / 4 = 229, while a differing pixel has 0 there.
  EXPECT_NE(diff.at(4, 5)[1], 0);  // the same: the golden, faded
  // Exact rules allow nothing.
  EXPECT_FALSE(TS_LikeGolden(got, "g.png", TS_GoldenRule{data.path()}));
}

TEST_F(GoldenRule, AMissingOrResizedGoldenFails) {
  EXPECT_FALSE(TS_LikeGolden(golden, "none.png", rule));
  EXPECT_TRUE(fs::exists(failures / "none.png-actual.png"));
  // One row too many: the size alone fails it, before any pixel is counted.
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
    // "1" names no folder: with remakeInPlace the value is not used as a path, and the golden in
    // `data` is overwritten.
    TS_ScopedEnv remake("QOR_TS_REMAKE", "1");
    EXPECT_TRUE(TS_LikeGolden(other, "g.png", rule));
  }
  ASSERT_TRUE(TS_ReadPng(data / "g.png", 3, &back));
  EXPECT_EQ(back.pixels, other.pixels);
}

// A white RGB picture with filled boxes.
struct Box {
  // Left, top, width and height in pixels, then the fill colour.
  int x, y, w, h;
  uint8_t r, g, b;
};
TS_Image WithBoxes(int w, int h, std::initializer_list<Box> boxes) {
  TS_Image img(w, h, 3);
  std::fill(img.pixels.begin(), img.pixels.end(), 255);
  // Later boxes paint over earlier ones. Each must lie inside the picture, because at() does not
  // check its coordinates.
  for (const Box& b : boxes)
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) {
        uint8_t* p = img.at(x, y);
        p[0] = b.r, p[1] = b.g, p[2] = b.b;
      }
  return img;
}

TEST(ShapeCompare, PixelsFallIntoBackgroundDarkOrOneOfSixHues) {
  struct Case {
    uint8_t rgb[3];
    int cls;
  } cases[] = {
      {{255, 255, 255}, 0}, {{230, 230, 230}, 0},  // within 48 of white
      {{0, 0, 0}, 1},       {{128, 120, 130}, 1},  // dark, a little tinted
      {{255, 0, 0}, 2},     {{255, 180, 180}, 2},  // red and red faded at an edge
      {{0, 255, 0}, 4},     {{0, 0, 255}, 6},     {{128, 0, 128}, 7},
  };
  // The casts print the channels as numbers; a uint8_t would be streamed as a character.
  for (const Case& c : cases)
    EXPECT_EQ(TS_ShapeClass(c.rgb, 48), c.cls) << int(c.rgb[0]) << "," << int(c.rgb[1]) << ","
                                               << int(c.rgb[2]);
}

TEST(ShapeCompare, EdgesMayMoveByTheReachAndBlendTheirNeighbours) {
  const TS_Image square = WithBoxes(20, 20, {{5, 5, 6, 6, 0, 0, 0}});
  const TS_Image moved = WithBoxes(20, 20, {{7, 5, 6, 6, 0, 0, 0}});  // 2 pixels right
  EXPECT_EQ(TS_CompareShapes(square, moved, 48, 2).differing, 0);
  const TS_ShapeDiff near = TS_CompareShapes(square, moved, 48, 1);
  // The squares cover columns 5-10 and 7-12. With a reach of 1, columns 6 and 11 still find a
  // neighbour but 5 and 12 do not: 2 x 6 pixels, in two clusters of 6.
  EXPECT_EQ(near.differing, 12);  // a column each side
  // Ink is counted where either picture has it: columns 5-12, 8 x 6 pixels.
  EXPECT_EQ(near.ink, 48);
  EXPECT_EQ(near.largestCluster, 6);

  // Red beside blue; a purple pixel on the border is their blend, a green
  // one is not.
  const TS_Image pair = WithBoxes(20, 20, {{2, 2, 5, 5, 255, 0, 0}, {7, 2, 5, 5, 0, 0, 255}});
  TS_Image edge = pair;
  // Column 6 is the last of the red box, touching the blue one at column 7. The pointer stays
  // valid, so the same pixel is recoloured below.
  uint8_t* p = edge.at(6, 4);
  p[0] = 128, p[1] = 0, p[2] = 128;
  EXPECT_EQ(TS_CompareShapes(edge, pair, 48, 0).differing, 0);
  p[0] = 0, p[1] = 200, p[2] = 0;
  TS_Image marks;
  const TS_ShapeDiff green = TS_CompareShapes(edge, pair, 48, 0, &marks);
  EXPECT_EQ(green.differing, 1);
  EXPECT_EQ(marks.at(6, 4)[0], 255);  // only in the first picture: red
  EXPECT_EQ(marks.at(6, 4)[2], 0);
  EXPECT_EQ(TS_CompareShapes(edge, TS_Image(20, 21, 3), 48, 1).differing, 420);  // sizes differ
}

TEST(ShapeCompare, AMissingMarkIsOneClusterAsLargeAsItself) {
  TS_TempDir failures("failures");
  TS_ScopedEnv keep("QOR_GOLDEN_FAILURES", failures.c_str());
  const TS_Image two = WithBoxes(40, 20, {{2, 2, 10, 10, 0, 0, 0}, {20, 4, 4, 4, 0, 0, 255}});
  const TS_Image one = WithBoxes(40, 20, {{2, 2, 10, 10, 0, 0, 0}});
  // The two rules differ only in the largest cluster allowed, 16 against 15, and the missing box
  // is 4 x 4 = 16 pixels. Its share of the ink, 16 / 116 or about 0.14, is under 0.2 but over the
  // 0.1 used at the end.
  const TS_ShapeRule loose{48, 1, 0.2, 16}, tight{48, 1, 0.2, 15};
  EXPECT_TRUE(TS_LikeReference(one, two, "boxes", loose));
  const testing::AssertionResult missing = TS_LikeReference(one, two, "boxes", tight);
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.message(), testing::HasSubstr("16 of 116 ink pixels"));
  EXPECT_TRUE(fs::exists(failures / "boxes-shapes.png"));
  EXPECT_FALSE(TS_LikeReference(one, two, "boxes", TS_ShapeRule{48, 1, 0.1, 16}));  // by share
}

TEST(ShapeCompare, TheProofRemovesTheSmallestMarkAndNeedsTheComparisonToFail) {
  const TS_Image picture =
      WithBoxes(40, 20, {{2, 2, 10, 10, 0, 0, 0}, {20, 4, 3, 3, 0, 0, 255}, {30, 4, 1, 2, 0, 0, 0}});
  TS_Image removed;
  // Keeps the changed picture it is handed, so the test can see which mark was taken out.
  const auto exact = [&](const TS_Image& changed) {
    removed = changed;
    return TS_CountDiffering(changed, picture, 0) == 0 ? testing::AssertionSuccess()
                                                       : testing::AssertionFailure();
  };
  EXPECT_TRUE(TS_NoticesMissingMark(picture, exact, 48, 6));
  // The blue box (9 pixels) went, not the 2-pixel mark below the minimum.
  EXPECT_EQ(TS_CountDiffering(removed, picture, 0), 9);
  EXPECT_EQ(removed.at(21, 5)[0], 255);
  // A comparison that accepts everything cannot notice the loss, so the proof fails and names the
  // mark by size and top left corner.
  const testing::AssertionResult blind =
      TS_NoticesMissingMark(picture, [](const TS_Image&) { return testing::AssertionSuccess(); });
  EXPECT_FALSE(blind);
  EXPECT_THAT(blind.message(), testing::HasSubstr("9 pixels at 20,4"));
  EXPECT_FALSE(TS_NoticesMissingMark(WithBoxes(40, 20, {}), exact));  // no mark at all
}

TEST(ShapeCompare, TightlyNeedsTheRuleToNoticeAMarkLargerThanItsGroup) {
  const TS_Image picture = WithBoxes(40, 20, {{2, 2, 10, 10, 0, 0, 0}, {20, 4, 3, 3, 0, 0, 255}});
  // The blue box has 9 pixels, one more than the group of 8. Its share, 9 of 109, is within 0.2,
  // so only the group limit can notice it missing.
  EXPECT_TRUE(TS_LikeReferenceTightly(picture, picture, "boxes", TS_ShapeRule{48, 1, 0.2, 8}));
  // A group of 100 allowed: no mark of the picture is larger, so the rule
  // could not notice one going.
  const testing::AssertionResult loose =
      TS_LikeReferenceTightly(picture, picture, "boxes", TS_ShapeRule{48, 1, 1.0, 100});
  EXPECT_FALSE(loose);
  EXPECT_THAT(loose.message(), testing::HasSubstr("too loose"));
  // Without the blue box the ordinary comparison already fails.
  const TS_Image other = WithBoxes(40, 20, {{2, 2, 10, 10, 0, 0, 0}});
  EXPECT_FALSE(TS_LikeReferenceTightly(other, picture, "boxes", TS_ShapeRule{48, 1, 0.2, 8}));
}

TEST_F(GoldenRule, TightlyProvesTheRuleNoticesTheSmallestMark) {
  const TS_Image marks = WithBoxes(20, 20, {{2, 2, 8, 8, 0, 0, 0}, {14, 14, 3, 3, 200, 0, 0}});
  ASSERT_TRUE(TS_WritePng(data / "m.png", marks));
  EXPECT_TRUE(TS_LikeGoldenTightly(marks, "m.png", TS_GoldenRule{data.path(), 0, 0}));
  EXPECT_TRUE(fs::is_empty(failures.path()));  // the proof's failure wrote nothing
  // 3 % of the pixels may differ: the 9 pixels of the red mark fit in.
  const testing::AssertionResult loose =
      TS_LikeGoldenTightly(marks, "m.png", TS_GoldenRule{data.path(), 0, 0.03});
  EXPECT_FALSE(loose);
  EXPECT_THAT(loose.message(), testing::HasSubstr("too loose"));
  EXPECT_FALSE(TS_LikeGoldenTightly(golden, "m.png", TS_GoldenRule{data.path(), 0, 0}));
}
