// Dotted and dash-dot lines of 1, 4 and 8 pixels against the same lines
// drawn by an outside renderer: an SVG of the same geometry (the dots of a
// wide dotted line as round dots of the pen's width every two widths, the
// dashes of the dash-dot style as dashes of its lengths, caps as the
// device draws them: none up to four pixels, round above) drawn by
// rsvg-convert. A wide dotted line keeps its width: it is a row of dots of
// the pen's width, not a one-pixel grey stipple.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/render/painters/tests/paintscene.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsshapes.h"
#include "testsupport/tstemp.h"

namespace styledref_test {

namespace {

constexpr int kW = 400, kH = 150;
constexpr double kScale = 4;  // pixels per millimetre

class StyledLineReference : public ::testing::Test, public PaintScene {
 protected:
  TS_TempDir dir{"styledref"};

  void SetUp() override {
    // Pens of 1, 4, 8 and 3 pixels; the default dotted style (dots two pen
    // widths apart), the dash-dot style (dash 5, gap 1, dot 1, gap 1 mm) and
    // a tight one (dash 5, gap, dot and gap of half a millimetre).
    const PenEntry pens[4] = {{1, {}, 0.25f, Black(), 1, kNoKey, 0, {}},
                              {2, {}, 1.0f, Black(), 1, kNoKey, 0, {}},
                              {3, {}, 2.0f, Black(), 1, kNoKey, 0, {}},
                              {4, {}, 0.75f, Black(), 1, kNoKey, 0, {}}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    LineStyleEntry styles[4]{};
    styles[0] = {};
    styles[0].key = 1;
    styles[1].key = 4;
    styles[1].kind = 2;
    styles[1].dashes[0] = -256;
    styles[2].key = 5;
    styles[2].kind = 1;
    const float dashDot[6] = {5, 1, 1, 1, 0, 0};
    std::copy(dashDot, dashDot + 6, styles[2].dashes);
    styles[3].key = 6;
    styles[3].kind = 1;
    const float tight[6] = {5, 0.5f, 0.5f, 0.5f, 0, 0};
    std::copy(tight, tight + 6, styles[3].dashes);
    for (LineStyleEntry& s : styles) s.startEnd = s.endEnd = 1;
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof styles, &doc->tables.lineStyles, styles), 0);
    OpenScene(kW, kH, kScale, true);
  }
  void TearDown() override {
    CloseScene();
    SL_DisposeHandle(doc->tables.pens);
    SL_DisposeHandle(doc->tables.lineStyles);
  }
  static ColorSpec Black() { return ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1}; }

  // A straight line from x0 to x1 mm at height y mm in the pen and style,
  // with round caps.
  void Line(double x0, double x1, double y, int32_t pen, int32_t style) {
    GrObjectHandle o = AddPath(layer, GROBJ_POLYLINE, {{float(x0), float(y)}, {float(x1), float(y)}},
                               SegmentStyle{pen, style, kNoKey});
    OBJ_Rec<GrPathObject>(o)->draw.lineEnds[kLineCap] = 1;
  }

  TS_Image Ours() {
    EXPECT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    TS_Image rgb(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::array<int, 3> c = At(x, y);
        uint8_t* p = rgb.at(x, y);
        p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]);
      }
    return rgb;
  }

  // The SVG drawn by rsvg-convert at the port's size.
  TS_Image Theirs(const std::string& body) {
    const std::string svg = dir / "lines.svg", png = dir / "lines.png";
    std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kW << "' height='" << kH
                       << "' viewBox='0 0 " << kW << " " << kH << "'><rect width='100%' height='100%' fill='white'/>"
                       << body << "</svg>";
    const TS_RunResult r = TS_Run("rsvg-convert -o " + TS_Quote(png) + " " + TS_Quote(svg));
    EXPECT_EQ(r.exit, 0) << r.Both();
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(png, 3, &image)) << png;
    return image;
  }

  // An SVG line in device pixels (world y up, device y down).
  static std::string SvgLine(double x0, double x1, double y, double width, const std::string& dashes,
                             const char* cap, const char* colour = "black") {
    std::ostringstream s;
    s << "<path d='M" << x0 * kScale << "," << kH - y * kScale << " H" << x1 * kScale << "' stroke='" << colour
      << "' stroke-width='" << width << "' stroke-dasharray='" << dashes << "' stroke-linecap='" << cap
      << "' fill='none'/>";
    return s.str();
  }
};

}  // namespace

TEST_F(StyledLineReference, DottedAndDashDotLinesAtOneFourAndEightPixels) {
  ASSERT_TRUE(dir.ok());
  // Dotted: one pixel draws the pattern pen, every other pixel (its grey);
  // four and eight pixels a round dot of the pen's width every two widths.
  // Dash-dot: the dashes of the style; no caps up to four pixels, round
  // ones above. Gaps narrower than the pen stay open (a pen stamped along
  // each dash would close them: the line would read as solid).
  const struct {
    double y;  // mm
    int32_t pen, style;
    double width;  // pixels
    const char* dashes;
    const char* cap;
  } lines[] = {{33, 1, 4, 1, "1 1", "butt"},       {27, 2, 4, 4, "0 8", "round"},
               {20, 3, 4, 8, "0 16", "round"},     {13, 1, 5, 1, "20 4 4 4", "butt"},
               {8, 2, 5, 4, "20 4 4 4", "butt"},   {2.5, 3, 5, 8, "20 4 4 4", "round"},
               {16.5, 4, 6, 3, "20 2 2 2", "butt"}};
  std::string svg;
  for (const auto& l : lines) {
    Line(5, 95, l.y, l.pen, l.style);
    svg += SvgLine(5, 95, l.y, l.width, l.dashes, l.cap);
  }
  const TS_Image ours = Ours(), theirs = Theirs(svg);
  // Tolerance: the outside renderer antialiases the dots' rims and the
  // dashes' ends, which fall on half pixels (92 pixels of 7,312 differ, in
  // groups of 4 at most); a pixel's class is looked for one pixel around,
  // and no group of differing pixels may reach half the smallest dot (a 4
  // pixel dot covers 12): a dot, a dash or a line gone fails.
  EXPECT_TRUE(TS_LikeReferenceTightly(ours, theirs, "styled-lines", TS_ShapeRule{48, 1, 0.02, 5}));
}

// A dash-dot line of three pixels whose gaps are narrower than its pen keeps
// them open on either device (a pen stamped along each dash reached past
// its ends and closed them: the line read as solid).
TEST_F(StyledLineReference, NarrowGapsOfAWideDashDotLineStayOpenOnEitherDevice) {
  Line(5, 95, 20, 4, 6);
  const int row = kH - int(20 * kScale);
  for (bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "device context");
    GLFor2DEnabled = gl;
    const TS_Image ours = Ours();
    int gaps = 0;
    bool inked = false;
    for (int x = int(5 * kScale); x < int(95 * kScale); ++x) {
      const bool ink = ours.at(x, row)[0] < 128;
      if (inked && !ink) ++gaps;
      inked = ink;
    }
    // 13 periods of two gaps each along the 90 mm.
    EXPECT_GE(gaps, 26);
  }
  GLFor2DEnabled = false;
}

}  // namespace styledref_test
