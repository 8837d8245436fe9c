// Stroke weight, text size, text font and raster intensity of the animated
// state drawn through both back ends: as the WebCGM style properties store
// them and as animations evaluate them. Strokes and rasters are compared
// with pictures an outside renderer drew (data/make_references.sh); texts
// with the engine's own text drawn at that size or in that face, since the
// pinned test face is the engine's. Every comparison is also made without
// the override, and must then fail.
#include <gtest/gtest.h>

#include <string>

#include "engine/document/tests/docparts.h"
#include "engine/animation/tests/animparts.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/document/model/textobject.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/domstyle.h"
#include "engine/animation/tests/animtest.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"

namespace styledraw_test {

using namespace animtest;

constexpr int kW = 80, kH = 60;  // 1 pixel a millimetre, world y 60 on the top row

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

class StyleDraw : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    AddAnimationForTests();
    ASSERT_TRUE(fixtureface::Start());
  }
  static void TearDownTestSuite() {
    fixtureface::Stop();
    DocWindowsTest::TearDownTestSuite();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    ASSERT_TRUE(fixtureface::Use());
    savedElement_ = TE_GetDefaultElementProc();
    savedHooks_ = *OBJ_GetHooks();
    AddTextObjectsForTests();
    savedPainters_ = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    doc_->prefs.window.hotspotDisplay = kDisplayFull;  // pictures are shown
    // Pen 1: black, 1 mm.
    SL_DisposeHandle(doc_->tables.pens);
    const PenEntry pen{1, {}, 1.0f, Rgb(0, 0, 0), 1, kNoKey, 0, {}};
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pen, &doc_->tables.pens, &pen), 0);
    layer_ = NewLayer(doc_, u"styles");
    ASSERT_NE(layer_, nullptr);
    const Rect r{0, 0, kH, kW};
    ASSERT_EQ(OSG_NewOffscreenPort(&port_, &r, 50), 0);
    OSG_SetGLHooks(OGL_PortHooks());
    MAP_SetWorldToDevice(0, kH, 1);
    FloatBounds area;
    MAP_RectToWorldBounds(&area, &r);
    RND_SetVisibleArea(&area);
  }
  void TearDown() override {
    EngineStateFlags &= ~kEngDocumentTime;
    OSG_DisposePort(port_);
    RND_DisposeOffscreenCaches();
    RND_SetPainters(&savedPainters_);
    GLFor2DEnabled = false;
    scope_.reset();
    OBJ_SetHooks(&savedHooks_);
    TE_SetDefaultElementProc(savedElement_);
    TE_ParagraphStyleSlot = nullptr;
    DocWindowsTest::TearDown();
  }

  // Object information, so that the object can carry sequences.
  GrObjectHandle Animatable(GrObjectHandle o) {
    Handle info = nullptr;
    EXPECT_EQ(NewObjectInfo(&info), 0);
    OBJ_SetInfo(o, info);
    AddChildren(layer_, o, false);
    return o;
  }
  // The rectangle (10, 10) to (50, 40) outlined with pen 1, unfilled.
  GrObjectHandle Rectangle() {
    GrObjectHandle o = NewObject(4, GROBJ_RECTANGLE);
    OBJ_SetPathStart(o, {10, 10, 0});
    const FloatPoint pts[4] = {{50, 10}, {50, 40}, {10, 40}, {10, 10}};
    for (int i = 0; i < 4; ++i) OBJ_SetPathSegment(o, i, PathSegment{0, {1, 1, kNoKey}, {pts[i].x, pts[i].y, 0}});
    OBJ_SetBounds(o, FloatBounds3D{10, 10, 40, 50, 0, 0});
    return Animatable(o);
  }
  // A 4 x 4 pixel raster over (20, 10) to (60, 50): red on the left of its
  // upper half, blue on the right, green below.
  GrObjectHandle Raster() {
    const FloatPoint3D pos{20, 10, 0};
    const FloatBounds box{0, 0, 40, 40};
    GrObjectHandle o = NewRasterObject(&pos, &box, 4, 4, kPixelTypeRGB24, 72, 72);
    EXPECT_NE(o, nullptr);
    PixMap pm = OBJ_Rec<GrRasterObject>(o)->pixmap;
    uint8_t* bits = PM_GetPixMapBits(pm);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        uint8_t* p = bits + y * PM_GetRowBytes(pm) + x * 3;
        p[0] = y < 2 && x < 2 ? 255 : 0;
        p[1] = y >= 2 ? 200 : 0;
        p[2] = y < 2 && x >= 2 ? 255 : 0;
      }
    OBJ_SetBounds(o, FloatBounds3D{10, 20, 50, 60, 0, 0});
    return Animatable(o);
  }
  // "HIH" at (10, 15) in the test face at its own size, or in another font.
  GrObjectHandle Text(float size = 24, uint16_t font = 0) {
    TextAttributes a = fixtureface::Attrs();
    a.styleInfo.style.size = size;
    if (font) a.styleInfo.style.fontId = font;
    const FloatPoint3D pos{10, 15, 0};
    GrObjectHandle o = NewTextObject(&pos, nullptr, u"HIH", &a);
    EXPECT_NE(o, nullptr);
    return Animatable(o);
  }
  void Detach(GrObjectHandle o) {
    OBJ_EditChildren(layer_, [&](GrObjectHandle* head) { UnlinkObject(head, o); });
  }
  void Remove(GrObjectHandle o) {
    Detach(o);
    OBJ_DisposeList(&o);
  }

  TS_Image Render(bool gl) {
    GLFor2DEnabled = gl;
    EXPECT_EQ(RenderDocument(port_, doc_, nullptr, 0), 0);
    GLFor2DEnabled = false;
    PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port_));
    TS_Image rgb(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const PG_Color c = PG_GetPixel(s, x, y);
        rgb.at(x, y)[0] = c & 0xFF;
        rgb.at(x, y)[1] = (c >> 8) & 0xFF;
        rgb.at(x, y)[2] = (c >> 16) & 0xFF;
      }
    return rgb;
  }
  static TS_Image Reference(const char* name) {
    TS_Image image;
    EXPECT_TRUE(TS_ReadPng(std::string(QOR_TEST_DATA) + "/" + name, 3, &image)) << name;
    return image;
  }

  // At the document's animation time t, a step of 2 s from `from` to `to`
  // holding the atom, starting at 0 and held at its end.
  void AnimateAt(GrObjectHandle o, Handle atom, double t) {
    Handle q = Sequence(u"q", 0, 0, {Step(u"s", 2, {atom})});
    ASSERT_EQ(AnimAttachSequence(o, q), 0);
    ASSERT_EQ(AnimNewPlayer(doc_), 0);
    EngineStateFlags |= kEngDocumentTime;
    doc_->animationTime = t;
  }

  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle layer_ = nullptr;
  GPort port_ = nullptr;
  RenderPainters savedPainters_{};
  ObjectHooks savedHooks_{};
  TEElementProc savedElement_ = nullptr;
};

// A stroke weight of 5 mm, stored as a number or as 500 % of the pen's
// 1 mm, or reached by a stroke-width animation, draws the outline as the
// outside renderer's 5 mm stroke; without it the picture is not that one.
TEST_F(StyleDraw, StrokeWeightOnBothBackEnds) {
  const TS_ShapeRule rule{48, 1, 0.04, 6};
  const TS_Image ref = Reference("stroke_weight.png");
  GrObjectHandle rect = Rectangle();
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    EXPECT_FALSE(TS_LikeReference(Render(gl), ref, "own", rule, false)) << "the pen's own 1 mm";
    for (const char16_t* value : {u"5", u"500%"}) {
      ASSERT_EQ(SetStyleStrokeWeight(rect, value), 0);
      const TS_Image got = Render(gl);
      EXPECT_TRUE(TS_LikeReference(got, ref, gl ? "stroke_gl" : "stroke_port", rule));
      EXPECT_TRUE(TS_NoticesMissingMark(got, [&](const TS_Image& changed) {
        return TS_LikeReference(changed, ref, "stroke", rule, false);
      }));
    }
    ASSERT_EQ(SetStyleStrokeWeight(rect, u"inherit"), 0);
  }
  // An animation from 1 to 5 mm, at the end of its step and half-way.
  AnimateAt(rect, FloatAtom(kAttrStrokeWidth, 1, 5), 2);
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    doc_->animationTime = 2;
    EXPECT_TRUE(TS_LikeReference(Render(gl), ref, gl ? "animated_gl" : "animated_port", rule));
    doc_->animationTime = 1;
    EXPECT_FALSE(TS_LikeReference(Render(gl), ref, "half-way", rule, false));
  }
}

// An intensity of 40 % draws a solid fill and its outline at 40 % of their
// own colours (toward white), on both back ends.
TEST_F(StyleDraw, ColourIntensityOnBothBackEnds) {
  GrObjectHandle rect = Rectangle();
  FillSpec fill;
  InitFillSpec(&fill);
  const ColorSpec blue = Rgb(0, 0, 1);
  SetFillSpecSolid(&fill, &blue);
  SetObjectFillSpec(rect, &fill);
  ASSERT_EQ(SetStyleIntensity(rect, u"40%"), 0);
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    const TS_Image got = Render(gl);
    const uint8_t* inside = got.at(30, 35);  // world (30, 25)
    EXPECT_NEAR(inside[0], 153, 2);
    EXPECT_NEAR(inside[1], 153, 2);
    EXPECT_NEAR(inside[2], 255, 2);
    const uint8_t* edge = got.at(10, 35);  // on the left side's 1 mm pen
    EXPECT_NEAR(edge[0], 153, 2);
    EXPECT_NEAR(edge[2], 153, 2);
  }
}

// A raster intensity of 40 % fades the picture toward white as the outside
// renderer lays it at opacity 0.4 over white: the pixels agree within the
// rounding of the two (the raster's blocks fall on whole pixels).
TEST_F(StyleDraw, RasterIntensityOnBothBackEnds) {
  const TS_Image ref = Reference("raster_faded.png");
  GrObjectHandle raster = Raster();
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    EXPECT_GT(TS_CountDiffering(Render(gl), ref, 3), 1000) << "drawn at full intensity";
    ASSERT_EQ(SetStyleRasterIntensity(raster, u"40%"), 0);
    EXPECT_EQ(TS_CountDiffering(Render(gl), ref, 3), 0);
    ASSERT_EQ(SetStyleRasterIntensity(raster, u"inherit"), 0);
  }
  // An animation of the intensity in percent, 100 down to 40.
  Handle atom = AttrAtom(kAttrRasterIntensity);
  ASSERT_EQ(AnimSetPercentFrom(atom, 100), 0);
  ASSERT_EQ(AnimSetPercentTo(atom, 40), 0);
  AnimateAt(raster, atom, 5);
  for (const bool gl : {false, true}) EXPECT_EQ(TS_CountDiffering(Render(gl), ref, 3), 0) << gl;
}

// A text size of 48 points, stored or animated, draws the 24-point text as
// the same text at 48 points; its own size is back after drawing. A text
// font draws it as the same text in that face.
TEST_F(StyleDraw, TextSizeAndFontOnBothBackEnds) {
  const uint16_t other = uint16_t(FNT_GetFontID(u"DejaVu Sans"));
  ASSERT_NE(other, 0xFFFF);
  struct Look {
    float size;
    uint16_t font;
  };
  auto picture = [&](Look look, bool gl) {
    GrObjectHandle t = Text(look.size, look.font);
    const TS_Image image = Render(gl);
    Remove(t);
    return image;
  };
  GrObjectHandle text = Text();
  auto ownSize = [&] {
    TextAttributes a{};
    bool first = true;
    GatherTextAttributes(text, &a, kTextAttrSize, &first);
    return a.styleInfo.style.size;
  };
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    Detach(text);
    const TS_Image large = picture({48, 0}, gl), face = picture({24, other}, gl);
    AddChildren(layer_, text, false);
    const TS_Image plain = Render(gl);
    ASSERT_GT(TS_CountDiffering(plain, large, 0), 50);
    ASSERT_GT(TS_CountDiffering(plain, face, 0), 20);
    for (const char16_t* value : {u"48", u"200%"}) {
      ASSERT_EQ(SetStyleTextSize(text, value), 0);
      EXPECT_EQ(TS_CountDiffering(Render(gl), large, gl ? 2 : 0), 0) << std::string(value, value + 2);
      EXPECT_EQ(ownSize(), 24);
    }
    ASSERT_EQ(SetStyleTextSize(text, u"inherit"), 0);
    ASSERT_EQ(SetStyleTextFont(text, u"DejaVu Sans"), 0);
    EXPECT_EQ(TS_CountDiffering(Render(gl), face, gl ? 2 : 0), 0);
    ASSERT_EQ(SetStyleTextFont(text, u"inherit"), 0);
    EXPECT_EQ(TS_CountDiffering(Render(gl), plain, 0), 0);
  }
  AnimateAt(text, FloatAtom(kAttrTextSize, 24, 48), 3);
  Detach(text);
  const TS_Image large = picture({48, 0}, false);
  AddChildren(layer_, text, false);
  EXPECT_EQ(TS_CountDiffering(Render(false), large, 0), 0);
  EXPECT_EQ(ownSize(), 24);
}

// The background the root's animated state sets (a CGM picture's, or the
// picture's background style) is what a frame is erased with.
TEST_F(StyleDraw, RootBackgroundErasesTheFrame) {
  ASSERT_EQ(MakeRootObject(doc_), 0);
  GrObjectHandle root = doc_->objects.root;
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(AnimEnsureObjectState(root));
  const uint16_t blue[3] = {0, 0, 255};
  for (const bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "port");
    AnimSetBackgroundColor(AnimStateOf(root), blue, -1);
    const TS_Image set = Render(gl);
    EXPECT_EQ(set.at(5, 5)[0], 0);
    EXPECT_EQ(set.at(5, 5)[2], 255);
    AnimSetBackgroundColor(AnimStateOf(root), blue, 0);  // not set: the document's white
    EXPECT_EQ(Render(gl).at(5, 5)[0], 255);
  }
}

}  // namespace styledraw_test
