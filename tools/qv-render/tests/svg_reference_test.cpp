// SVG drawings against rsvg-convert's pictures of the same files: the
// fixtures of engine/filter/svg/tests/data (their references made by
// the make-references.py there) and the W3C SVG 1.1 tests that the Debian
// package librsvg2-tests ships with rsvg's own reference pictures. The
// engine opens each file through its open path (qv-render --page: the root
// element's viewport edge to edge) at the reference's width, and the two
// must agree in shape and colour within the drawing's tolerance
// (tsshapes.h). Each picture also proves its tolerance tight: without its
// smallest mark the comparison fails.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"
#include "tools/qv-render/tests/qvrendertest.h"

namespace svg_reference_test {

using namespace qvrendertest;

const std::string kFixtures = std::string(QOR_SOURCE_ROOT) + "/engine/filter/svg/tests/data";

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
    {"text", {48, 1, 0.010, 12}},
    {"images", {48, 1, 0.002, 4}},
    // Open subpaths left with the default fill; fallbacks SVG takes for an
    // empty transform and an unknown keyword, and a use of an element
    // outside defs; dashed circles and ellipses.
    {"subpaths", {48, 1, 0.002, 4}},
    {"fallbacks", {48, 1, 0.002, 4}},
    {"dashes", {48, 1, 0.002, 4}},
    // Drawn as SVG draws them where the reader once differed: the nonzero
    // fill rule by default; a use in its own coordinate system, also of an
    // element later in the file; tspans that give one coordinate; visibility
    // set back by a child; dashes and subpaths of no length shown by their
    // caps; a prefixed root; a root font size in em.
    {"fillrule", {48, 1, 0.002, 4}},
    {"fillrule-nested", {48, 1, 0.002, 4}},
    {"use-ancestors", {48, 1, 0.002, 4}},
    {"use-forward", {48, 1, 0.002, 4}},
    {"tspan-position", {48, 1, 0.010, 12}},
    {"visibility", {48, 1, 0.002, 4}},
    {"dash-dots", {48, 1, 0.002, 4}},
    {"zero-subpath", {48, 1, 0.002, 4}},
    {"prefixed-root", {48, 1, 0.002, 4}},
    {"root-em", {48, 1, 0.010, 12}},
};

// The W3C SVG 1.1 tests the reader covers, made ready by make-references.py
// (root size fixed, text left out). Their grids of thin grey lines and
// markers of a few pixels are antialiased by rsvg; the rule allows that
// much. Covered features the reader treats otherwise than rsvg are left out
// (see make-references.py): path data with an error (the element is
// dropped here, drawn up to the error there), units in dash arrays (a
// failing value), miter limits and joins (the device's), strokes under a
// non-uniform scale (one pen width: the smaller scale), a use inside defs.
// The ellipses of shapes-intro-02 fall a pixel apart along whole arcs; the
// rectangle of struct-cond-01 that touches the page's left edge covers one
// column more there.
struct W3cTest {
  const char* name;
  TS_ShapeRule rule;
};
constexpr TS_ShapeRule kW3cRule{48, 1, 0.015, 16};
const W3cTest kW3c[] = {
    {"coords-trans-01-b", kW3cRule}, {"coords-trans-02-t", kW3cRule},
    {"coords-trans-03-t", kW3cRule}, {"coords-trans-04-t", kW3cRule},
    {"coords-trans-05-t", kW3cRule}, {"coords-trans-06-t", kW3cRule},
    {"coords-trans-07-t", kW3cRule}, {"coords-trans-08-t", kW3cRule},
    {"paths-data-01-t", kW3cRule},   {"paths-data-02-t", kW3cRule},
    {"paths-data-03-f", kW3cRule},   {"paths-data-04-t", kW3cRule},
    {"paths-data-05-t", kW3cRule},   {"paths-data-06-t", kW3cRule},
    {"paths-data-07-t", kW3cRule},   {"paths-data-08-t", kW3cRule},
    {"paths-data-09-t", kW3cRule},   {"paths-data-12-t", kW3cRule},
    {"paths-data-13-t", kW3cRule},   {"paths-data-14-t", kW3cRule},
    {"paths-data-15-t", kW3cRule},   {"paths-data-16-t", kW3cRule},
    {"paths-data-17-f", kW3cRule},   {"painting-stroke-01-t", kW3cRule},
    {"painting-stroke-02-t", kW3cRule}, {"painting-stroke-03-t", kW3cRule},
    {"painting-stroke-09-t", kW3cRule}, {"shapes-intro-01-t", kW3cRule},
    {"shapes-intro-02-f", {48, 1, 0.015, 120}}, {"struct-cond-01-t", {48, 1, 0.015, 160}},
    {"struct-use-03-t", kW3cRule},   {"struct-use-04-b", kW3cRule},
};

class SvgPicture : public ::testing::TestWithParam<Drawing> {
 protected:
  TS_TempDir folder{"svgpicture"};
};

TEST_P(SvgPicture, AgreesWithRsvg) {
  const Drawing& d = GetParam();
  ASSERT_TRUE(folder.ok());
  TS_Image reference, ours;
  ASSERT_TRUE(TS_ReadPng(kFixtures + "/" + d.name + ".png", 3, &reference));
  ASSERT_TRUE(QVT_RenderPage(kFixtures + "/" + d.name + ".svg", folder.path() + "/" + d.name + ".png",
                             reference.width, &ours));
  EXPECT_TRUE(TS_LikeReferenceTightly(ours, reference, d.name, d.rule));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SvgPicture, ::testing::ValuesIn(kDrawings), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

// The same drawings through the OpenGL device (the viewer's "Use OpenGL
// for 2D"), whose fills take each shape's own rule too: a pentagram and
// nested squares that the nonzero rule fills whole beside their even-odd
// twins that keep their holes.
const Drawing kOpenGLDrawings[] = {
    {"fillrule", {48, 1, 0.002, 4}},
    {"fillrule-nested", {48, 1, 0.002, 4}},
};

class SvgOpenGLPicture : public SvgPicture {};

TEST_P(SvgOpenGLPicture, AgreesWithRsvg) {
  const Drawing& d = GetParam();
  ASSERT_TRUE(folder.ok());
  TS_Image reference, ours;
  ASSERT_TRUE(TS_ReadPng(kFixtures + "/" + d.name + ".png", 3, &reference));
  ASSERT_TRUE(QVT_RenderPage(kFixtures + "/" + d.name + ".svg", folder.path() + "/" + d.name + "-gl.png",
                             reference.width, &ours, true, true));
  EXPECT_TRUE(TS_LikeReferenceTightly(ours, reference, std::string(d.name) + "-gl", d.rule));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SvgOpenGLPicture, ::testing::ValuesIn(kOpenGLDrawings), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

class W3cPicture : public ::testing::TestWithParam<W3cTest> {
 protected:
  TS_TempDir folder{"svgw3c"};
};

TEST_P(W3cPicture, AgreesWithRsvg) {
  const std::string name = GetParam().name;
  const TS_ShapeRule& rule = GetParam().rule;
  ASSERT_TRUE(folder.ok());
  TS_Image reference, ours;
  ASSERT_TRUE(TS_ReadPng(kFixtures + "/w3c/" + name + ".png", 3, &reference));
  ASSERT_TRUE(QVT_RenderPage(kFixtures + "/w3c/" + name + ".svg", folder.path() + "/" + name + ".png",
                             reference.width, &ours));
  EXPECT_TRUE(TS_LikeReferenceTightly(ours, reference, name, rule));
}

INSTANTIATE_TEST_SUITE_P(W3c, W3cPicture, ::testing::ValuesIn(kW3c), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});

// Small changes of a fixture make its picture fail: a stroke gone, a fill
// gone, a path's last segment gone, a glyph gone.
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
      {&kDrawings[5], "a glyph", "Centred text", "Centre  text"},
      {&kDrawings[6], "a picture", "xlink:href=\"picture.jpg\"", "xlink:href=\"missing.jpg\""},
  };
  TS_TempDir folder("svgchanges");
  ASSERT_TRUE(folder.ok());
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.drawing->name) + " without " + c.what);
    const std::string changed = folder.path() + "/changed.svg";
    ASSERT_TRUE(QVT_WriteChanged(kFixtures + "/" + c.drawing->name + ".svg", c.from, c.to, changed));
    TS_Image reference, ours;
    ASSERT_TRUE(TS_ReadPng(kFixtures + "/" + c.drawing->name + ".png", 3, &reference));
    ASSERT_TRUE(QVT_RenderPage(changed, folder.path() + "/changed.png", reference.width, &ours));
    EXPECT_FALSE(TS_LikeReference(ours, reference, c.drawing->name, c.drawing->rule, false));
  }
}

}  // namespace svg_reference_test
