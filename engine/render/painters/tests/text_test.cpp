// Text objects through both devices with the pinned fixture face of the
// text module: the glyphs land at the same place through the port and
// through OpenGL, under OpenGL the frame's own pixels stay behind the text
// (the bitmap the text is drawn into starts from them), and text too small
// to read shows as its frame (golden pictures of both devices).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/document/texts/textdraw.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/painters/textpaths.h"
#include "engine/document/model/grbounds.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/painters/tests/paintscene.h"
#include "engine/render/painters/tests/textscene.h"
#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"
#include "qor_common/gdi/opengl/ogl.h"

namespace text_test {

namespace {

constexpr int kW = 160, kH = 80;
constexpr double kScale = 2;

class TextPainter : public ::testing::Test, public PaintScene, public TextScene {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(StartFaces()); }
  static void TearDownTestSuite() { StopFaces(); }
  void SetUp() override {
    ASSERT_TRUE(InstallTexts());
    OpenScene(kW, kH, kScale);
  }
  void TearDown() override {
    CloseScene();
    RestoreTexts();
  }
  void Text(const std::u16string& s, float x, float y) {
    TextAttributes a = fixtureface::Attrs();
    const FloatPoint3D pos{x, y, 0};
    GrObjectHandle o = NewTextObject(&pos, nullptr, s.c_str(), &a);
    ASSERT_NE(o, nullptr);
    AddChildren(layer, o, false);
  }
  // A filled rectangle without outline below everything drawn so far.
  void Backdrop(float x0, float y0, float x1, float y1, ColorSpec fill) {
    GrObjectHandle o = NewObject(4, GROBJ_RECTANGLE);
    OBJ_SetPathStart(o, {x0, y0, 0});
    SetFillSpecSolid(OBJ_FillForWrite(o), &fill);
    const FloatPoint pts[4] = {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i) OBJ_SetPathSegment(o, i, PathSegment{0, {kNoKey, 1, kNoKey}, {pts[i].x, pts[i].y, 0}});
    OBJ_SetBounds(o, FloatBounds3D{y0, x0, y1, x1, 0, 0});
    AddChildren(layer, o, false);  // last member: drawn first
  }
  // The box of the dark pixels; count 0 when there are none.
  struct Box {
    int count, left, top, right, bottom;
  };
  Box Dark() {
    Box b{0, kW, kH, -1, -1};
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::array<int, 3> p = At(x, y);
        if (p[0] + p[1] + p[2] >= 3 * 100) continue;
        ++b.count;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    return b;
  }
};

TEST_F(TextPainter, GlyphsAtTheSamePlaceThroughBothBackEnds) {
  Text(u"HIH", 10, 15);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const Box gdi = Dark();
  ASSERT_GT(gdi.count, 20) << "the text draws through the device context";
  GLFor2DEnabled = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const Box gl = Dark();
  ASSERT_GT(gl.count, 20) << "the text draws through OpenGL";
  EXPECT_NEAR(gl.left, gdi.left, 1);
  EXPECT_NEAR(gl.right, gdi.right, 1);
  EXPECT_NEAR(gl.top, gdi.top, 1);
  EXPECT_NEAR(gl.bottom, gdi.bottom, 1);
  EXPECT_NEAR(gl.count, gdi.count, gdi.count / 10);
}

TEST_F(TextPainter, FramePixelsStayBehindTheTextUnderOpenGL) {
  Text(u"HIH", 10, 15);
  Backdrop(0, 0, 80, 40, ColorSpec{{0.6f, 1, 0.6f, 0}, kColorRefRGB, 1});
  GLFor2DEnabled = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const Box text = Dark();
  ASSERT_GT(text.count, 20);
  // Inside the text's box but between the glyphs: still the backdrop.
  int green = 0, white = 0;
  for (int y = text.top; y <= text.bottom; ++y)
    for (int x = text.left; x <= text.right; ++x) {
      const std::array<int, 3> p = At(x, y);
      green += p[0] > 140 && p[0] < 170 && p[1] > 240 && p[2] > 140 && p[2] < 170;
      white += p[0] > 240 && p[1] > 240 && p[2] > 240;
    }
  EXPECT_GT(green, 0);
  EXPECT_EQ(white, 0);
}

// A text whose height on screen is within the greeking size is drawn as
// its frame: a rectangle, or the circle of a circle frame, in the light
// grey pen pattern through the port and in light grey through OpenGL. The
// goldens are the pictures of both devices (data/make-goldens.sh).
TEST_F(TextPainter, GreekedTextAsItsFrame) {
  const TextDrawState saved = *TXD_DrawState();
  TextDrawState s = saved;
  s.greekThreshold = 30;
  TXD_SetDrawState(&s);
  Text(u"ABCAB", 6, 20);
  TextAttributes c = fixtureface::Attrs();
  c.frameKind = 1;
  const FloatPoint3D pos{50, 10, 0};
  GrObjectHandle circle = NewTextObject(&pos, nullptr, u"AB", &c);
  ASSERT_NE(circle, nullptr);
  AddChildren(layer, circle, false);
  // Equal pixels on the port, 2 levels of blend rounding under OpenGL.
  const TS_GoldenRule portRule{QOR_TEST_DATA, 0, 0, "QOR_RENDER_GOLDEN_OUT"};
  const TS_GoldenRule glRule{QOR_TEST_DATA, 2, 0, "QOR_RENDER_GOLDEN_OUT"};
  for (bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    GLFor2DEnabled = gl;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    TS_Image rgb(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::array<int, 3> p = At(x, y);
        for (int k = 0; k < 3; ++k) rgb.at(x, y)[k] = uint8_t(p[k]);
      }
    // The port dithers the grey boxes into single pixels: the smallest mark
    // is one of them.
    EXPECT_TRUE(TS_LikeGoldenTightly(rgb, gl ? "greeked_gl.png" : "greeked_gdi.png",
                                     gl ? glRule : portRule, 1));
  }
  TXD_SetDrawState(&saved);
}

// The glyph outlines of a text lie where its drawing puts the glyphs: the
// box of the paths equals the box of the drawn pixels (in millimetres,
// within a pixel and a half), and the text itself is left as it was. Other
// objects give no outlines and leave the list alone.
TEST_F(TextPainter, OutlinesWhereTheGlyphsAreDrawn) {
  Text(u"HIH", 10, 15);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const Box drawn = Dark();
  ASSERT_GT(drawn.count, 20);
  GrObjectHandle text = OBJ_FirstChild(layer);
  GrObjectHandle paths = nullptr;
  EXPECT_FALSE(OutlineTextToPaths(text, &paths)) << "no current port";
  EXPECT_EQ(paths, nullptr);
  OSG_SetPort(port);
  const bool made = OutlineTextToPaths(text, &paths);
  OSG_RestorePort(port);
  ASSERT_TRUE(made);
  int n = 0;
  FloatBounds3D box = kEmptyFloatBounds3D;
  for (GrObjectHandle o = paths; o; o = OBJ_Header(o)->next, ++n)
    EXPECT_EQ(OBJ_Type(o), GROBJ_BEZIER);
  UnionListBounds(paths, &box, false);
  EXPECT_GE(n, 3);  // a contour at least for each glyph
  const double px = 1 / kScale;
  EXPECT_NEAR(box.minX, drawn.left * px, 1.5 * px);
  EXPECT_NEAR(box.maxX, (drawn.right + 1) * px, 1.5 * px);
  EXPECT_NEAR(box.maxY, kH * px - drawn.top * px, 1.5 * px);
  EXPECT_NEAR(box.minY, kH * px - (drawn.bottom + 1) * px, 1.5 * px);
  OBJ_DisposeList(&paths);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(Dark().count, drawn.count) << "the text draws as before";

  GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
  EXPECT_FALSE(OutlineTextToPaths(line, &paths));
  EXPECT_EQ(paths, nullptr);
  OBJ_DisposeList(&line);
}

// A hatching whose tile is a text: characters edited in place in the text
// (the same boxes in another order, with 0, 1 and 2 holes: neither its
// record nor its box changes) are drawn so at the next frame, not as the kept copies had
// them: the frame equals one drawn with nothing kept.
TEST_F(TextPainter, KeptHatchingTilesFollowTextEditedInPlace) {
  TextAttributes a = fixtureface::Attrs();
  a.styleInfo.style.size = 48;  // large enough for the holes to show
  const FloatPoint3D origin{0, 0, 0};
  GrObjectHandle tile = NewTextObject(&origin, nullptr, u"ABC", &a);
  ASSERT_NE(tile, nullptr);
  PenEntry pen{};
  pen.key = 1;
  pen.width = 0.1f;
  pen.color = ColorSpec{{0, 0, 0, 0}, kColorRefRGB, 1};
  pen.lineStyle = 1;
  pen.shadow = kNoKey;
  Handle pens = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof pen, &pens, &pen), 0);
  HatchingEntry e{};
  e.key = 1;
  e.objects = tile;
  e.pens = pens;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof e, &doc->tables.hatchings, &e), 0);
  GrObjectHandle o = NewObject(4, GROBJ_RECTANGLE);
  OBJ_SetPathStart(o, {2, 2, 0});
  const FloatPoint3D corners[4] = {{78, 2, 0}, {78, 38, 0}, {2, 38, 0}, {2, 2, 0}};
  for (int i = 0; i < 4; ++i) OBJ_SetPathSegment(o, i, PathSegment{0, {kNoKey, 1, kNoKey}, corners[i]});
  OBJ_SetBounds(o, FloatBounds3D{2, 2, 38, 78, 0, 0});
  FillKeyPair one{1, nullptr};
  SetFillSpecReference(&one, OBJ_FillForWrite(o), kFillHatching);
  ASSERT_EQ(NewFillDefinition(OBJ_FillForWrite(o)), 0);
  AddChildren(layer, o, false);
  auto picture = [&] {
    std::vector<std::array<int, 3>> all;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) all.push_back(At(x, y));
    return all;
  };
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  ASSERT_GT(RND_KeptHatchObjects(), 0) << "the copies are kept";
  const auto before = picture();
  const FloatBounds3D box = OBJ_Bounds(tile);
  Handle run = TE_Para(TE_FirstParagraph(OBJ_Rec<GrTextObject>(tile)->text))->firstElement;
  ASSERT_EQ(TE_NodeType(run), kTENodeRun);
  ASSERT_EQ(TE_RunLength(run), 3);
  ASSERT_EQ(TE_SetRunText(run, u"CBA", 3), 0);
  ASSERT_EQ(UpdateTextObject(tile), 0);
  const FloatBounds3D after = OBJ_Bounds(tile);
  ASSERT_EQ(std::memcmp(&box, &after, sizeof box), 0) << "the same box";
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const auto drawn = picture();
  OBJ_NoteTreeEdit();  // nothing kept: the tiles placed afresh
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_FALSE(picture() == before) << "the edit shows";
  EXPECT_TRUE(drawn == picture()) << "the kept copies' old text drawn";
  ClearFillSpec(OBJ_FillForWrite(o));
  SL_DisposeHandle(doc->tables.hatchings);
  OBJ_DisposeList(&tile);
  SL_DisposeHandle(pens);
}

}  // namespace

}  // namespace text_test
