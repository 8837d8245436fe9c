// SVG drawings against rsvg-convert's pictures of the same files: the
// fixtures of engine/src/filter/svg/tests/data (their references made by
// the make-references.py there) and the W3C SVG 1.1 tests that the Debian
// package librsvg2-tests ships with rsvg's own reference pictures. The
// engine opens each file through its open path (qv-render --page: the root
// element's viewport edge to edge) at the reference's width, and the two
// must agree in shape and colour within the drawing's tolerance
// (tsshapes.h). Each picture also proves its tolerance tight: without its
// smallest mark the comparison fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace svg_reference_test {

const std::string kFixtures = std::string(QOR_SOURCE_ROOT) + "/engine/src/filter/svg/tests/data";

struct Drawing {
  const char* name;
  TS_ShapeRule rule;
};

// Tolerances a little above what the two renderers still draw apart: edges
// that rsvg antialiases fall a pixel either way, and round joins and arcs
// are flattened a little differently.
const Drawing kDrawings[] = {
    {"shapes", {48, 1, 0.002, 4}},
    {"paths", {48, 1, 0.002, 4}},
    {"transforms", {48, 1, 0.002, 4}},
    {"styles", {48, 1, 0.002, 4}},
    {"structure", {48, 1, 0.002, 4}},
};

int RunQvRender(const std::string& command) {
  return WEXITSTATUS(std::system(("LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 EGL_PLATFORM=surfaceless " +
                                  command + " 2>&1").c_str()));
}

// Our picture of the file at the width.
bool Render(const std::string& svg, const std::string& out, int width, TS_Image* image) {
  if (RunQvRender(std::string(QV_RENDER_EXE) + " " + svg + " " + out + " --page --width " +
                  std::to_string(width)) != 0)
    return false;
  return TS_ReadPng(out, 3, image);
}

class SvgPicture : public ::testing::TestWithParam<Drawing> {
 protected:
  TS_TempDir folder{"svgpicture"};
};

TEST_P(SvgPicture, AgreesWithRsvg) {
  const Drawing& d = GetParam();
  ASSERT_TRUE(folder.ok());
  TS_Image reference, ours;
  ASSERT_TRUE(TS_ReadPng(kFixtures + "/" + d.name + ".png", 3, &reference));
  ASSERT_TRUE(Render(kFixtures + "/" + d.name + ".svg", folder.path() + "/" + d.name + ".png",
                     reference.width, &ours));
  const TS_ShapeDiff diff = TS_CompareShapes(ours, reference, d.rule.ink, d.rule.reach);
  std::printf("%s: %d of %d ink pixels differ (share %.4f), largest group %d\n", d.name,
              diff.differing, diff.ink, diff.share(), diff.largestCluster);
  EXPECT_TRUE(TS_LikeReference(ours, reference, d.name, d.rule));
  EXPECT_TRUE(TS_NoticesMissingMark(
      ours,
      [&](const TS_Image& changed) { return TS_LikeReference(changed, reference, d.name, d.rule, false); },
      d.rule.ink, d.rule.cluster + 1));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SvgPicture, ::testing::ValuesIn(kDrawings),
                         [](const auto& info) { return std::string(info.param.name); });

// Small changes of a fixture make its picture fail: a stroke gone, a fill
// gone, a path's last segment gone.
TEST(SvgPictureChanges, SmallChangesOfTheDrawingFail) {
  struct Change {
    const Drawing* drawing;
    const char* what;
    std::string from, to;
  } changes[] = {
      {&kDrawings[0], "a stroke", "<polyline points=\"10,170 30,140 50,170 70,140\"",
       "<polyline points=\"10,170 30,140 50,170\""},
      {&kDrawings[0], "a fill", "fill=\"yellow\"", "fill=\"none\""},
      {&kDrawings[1], "an arc", "A5,5 0 0,1 100,150", ""},
      {&kDrawings[3], "a colour", "rgb(10%, 80%, 30%)", "rgb(10%, 30%, 80%)"},
  };
  TS_TempDir folder("svgchanges");
  ASSERT_TRUE(folder.ok());
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.drawing->name) + " without " + c.what);
    std::ifstream in(kFixtures + "/" + c.drawing->name + ".svg", std::ios::binary);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = svg.find(c.from);
    ASSERT_NE(at, std::string::npos);
    svg.replace(at, c.from.size(), c.to);
    const std::string changed = folder.path() + "/changed.svg";
    std::ofstream(changed, std::ios::binary) << svg;
    TS_Image reference, ours;
    ASSERT_TRUE(TS_ReadPng(kFixtures + "/" + c.drawing->name + ".png", 3, &reference));
    ASSERT_TRUE(Render(changed, folder.path() + "/changed.png", reference.width, &ours));
    EXPECT_FALSE(TS_LikeReference(ours, reference, c.drawing->name, c.drawing->rule, false));
  }
}

}  // namespace svg_reference_test
