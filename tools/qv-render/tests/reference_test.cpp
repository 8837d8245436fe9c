// Reference pictures made by other programs: drawings that GNU plotutils'
// library and gnuplot wrote both as CGM metafiles and as SVG, the SVG drawn
// by rsvg-convert (tests/reference/make-references.py made both). qv-render
// draws each metafile's page (its VDC extent, the SVG's viewBox) at the
// reference's width, and the two must agree in shape and colour within the
// drawing's stated tolerance (tsshapes.h): the share of differing pixels
// and the largest group of them. Each picture also proves its tolerance
// tight: without its smallest mark (a glyph, a dot, a dash) it fails.
//
// Some things the writers draw their own way are left out of the drawings
// on purpose: the standard dash patterns and dotted lines (their lengths are
// each program's choice), the dot marker (a dot of the device's size in
// CGM, a scaled disc in the writer's SVG), and text aligned at its top (the
// top line is each program's choice of metric).
#include <gtest/gtest.h>

#include <string>

#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"
#include "tools/qv-render/tests/qvrendertest.h"

namespace {

using namespace qvrendertest;

const std::string kReferences = QOR_REFERENCE_DATA;

struct Drawing {
  const char* name;
  TS_ShapeRule rule;
};

// The tolerance of each drawing: the share of differing pixels and the
// largest group of them, a little above what the two renderers still draw
// apart (the figures each run prints):
//  - plot-lines, gnuplot-lines: thin pens (2 to 4 pixels) end in round caps
//    here and butt in the reference, a pixel or two at each dash's end;
//  - plot-text-*: the reference's renderer kerns and rounds each glyph's
//    advance to whole pixels, so glyphs late in a line stand a pixel or two
//    apart (a column of pixels along a large glyph's stem);
//  - plot-points: the antialiased crossings of a dense curve; the reference
//    draws the thin strokes of its markers light grey, so here a pixel is
//    ink from 32 levels below white;
//  - gnuplot-hatch: gnuplot's two terminals hatch by their own patterns, so
//    its hatchings are compared within 3 pixels: the same areas hatched at
//    about the same density, in the same colour, nothing outside.
const Drawing kDrawings[] = {
    {"plot-lines", {48, 1, 0.014, 8}},
    {"plot-fills", {48, 1, 0.001, 5}},
    {"plot-markers", {48, 1, 0.004, 3}},
    {"plot-text-fonts", {48, 1, 0.020, 18}},
    {"plot-text-sizes", {48, 1, 0.013, 22}},
    {"plot-text-placed", {48, 1, 0.006, 4}},
    {"plot-points", {32, 1, 0.016, 12}},
    {"gnuplot-lines", {48, 1, 0.014, 8}},
    {"gnuplot-hatch", {48, 3, 0.001, 4}},
};

class ReferencePicture : public ::testing::TestWithParam<Drawing> {
 protected:
  TS_TempDir folder{"reference"};
};

TEST_P(ReferencePicture, AgreesWithTheWritersOwnRendering) {
  const Drawing& d = GetParam();
  ASSERT_TRUE(folder.ok());
  TS_Image reference;
  ASSERT_TRUE(TS_ReadPng(kReferences + "/" + d.name + ".png", 3, &reference));
  TS_Image ours;
  ASSERT_TRUE(QVT_RenderPage(kReferences + "/" + d.name + ".cgm", folder.path() + "/" + d.name + ".png",
                             reference.width, &ours));
  // Any mark larger than the largest group allowed is noticed when it goes.
  EXPECT_TRUE(TS_LikeReferenceTightly(ours, reference, d.name, d.rule));
}

// Small deliberate changes of a metafile make its picture fail: a glyph
// gone from a word, the thinnest line gone, a filled circle gone, the first
// hatched box drawn hollow (its binary INTERIOR STYLE element: class 5, id
// 22, two bytes, hatch 3 made hollow 0).
TEST(ReferencePictureChanges, SmallChangesOfTheDrawingFail) {
  struct Change {
    const Drawing* drawing;
    const char* what;
    std::string from, to;  // the first `from` of the metafile becomes `to`
  } changes[] = {
      {&kDrawings[3], "a glyph", "shim 3 mm", "sh m 3 mm"},
      {&kDrawings[0], "a stroke", "LINE (-6881, 6881) (-1311, 6881);", "% gone %"},
      {&kDrawings[1], "a fill", "CIRCLE (-1638, 4096) 1966;", "% gone %"},
      {&kDrawings[8], "a hatch", std::string("\x52\xC2\x00\x03", 4), std::string("\x52\xC2\x00\x00", 4)},
  };
  TS_TempDir folder("changes");
  ASSERT_TRUE(folder.ok());
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.drawing->name) + " without " + c.what);
    const std::string changed = folder.path() + "/changed.cgm";
    ASSERT_TRUE(QVT_WriteChanged(kReferences + "/" + c.drawing->name + ".cgm", c.from, c.to, changed));
    TS_Image reference, ours;
    ASSERT_TRUE(TS_ReadPng(kReferences + "/" + c.drawing->name + ".png", 3, &reference));
    ASSERT_TRUE(QVT_RenderPage(changed, folder.path() + "/changed.png", reference.width, &ours));
    EXPECT_FALSE(TS_LikeReference(ours, reference, c.drawing->name, c.drawing->rule, false));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, ReferencePicture, ::testing::ValuesIn(kDrawings),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
