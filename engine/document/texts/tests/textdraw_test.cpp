// Drawing text objects into an off-screen port with the pinned fixture
// face: golden pictures of a framed, a greeked and a selected text, and the
// greeking threshold, circle steps and colour states.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/tests/docparts.h"
#include "engine/document/texts/textdraw.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/document/texts/tests/texttest.h"
#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/memory/tests/refuseone.h"
#include "testsupport/tsgolden.h"

using namespace texttest;

namespace {

class FontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixtureface::Start());
    OSG_InitPatterns();
    MAP_InitTransforms(96);
  }
  void TearDown() override {
    OSG_DisposePatterns();
    fixtureface::Stop();
  }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

constexpr int kW = 200, kH = 100;

class TextDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixtureface::Use());
    savedElement_ = TE_GetDefaultElementProc();
    savedHooks_ = *OBJ_GetHooks();
    AddTextObjectsForTests();
    Rect r{0, 0, kH, kW};
    ASSERT_EQ(OSG_NewOffscreenPort(&port_, &r, 50), 0);
    OSG_SetPort(port_);
    OSG_EraseRect(&r);
    // 1 mm = 2 pixels; the port shows world x 0..100, y 0..50 (mm).
    MAP_SetWorldToDevice(0, kH / 2, 2);
    TextDrawState s = *TXD_DrawState();
    s.zoom = 2;
    TXD_SetDrawState(&s);
  }
  void TearDown() override {
    for (GrObjectHandle& o : objects_) OBJ_DisposeList(&o);
    TXD_SetDrawState(nullptr);
    OSG_RestorePort(port_);
    OSG_DisposePort(port_);
    OBJ_SetHooks(&savedHooks_);
    TE_SetDefaultElementProc(savedElement_);
    TE_ParagraphStyleSlot = nullptr;
  }
  GrObjectHandle Text(const std::u16string& s, float x, float y, TextAttributes a) {
    const FloatPoint3D pos{x, y, 0};
    GrObjectHandle o = NewTextObject(&pos, nullptr, s.c_str(), &a);
    objects_.push_back(o);
    return o;
  }
  TextAttributes Attrs() { return fixtureface::Attrs(); }
  TS_Image Grey() {
    PG_Surface* s = PG_DCSurface(OSG_PortRecord(port_)->dc);
    TS_Image grey(kW, kH, 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const PG_Color c = PG_GetPixel(s, x, y);
        *grey.at(x, y) = static_cast<uint8_t>(((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3);
      }
    return grey;
  }
  void ExpectGolden(const char* name) {
    EXPECT_TRUE(TS_LikeGolden(Grey(), name, TS_GoldenRule{QOR_TEST_DATA}));
  }
  int Dark(int x0, int y0, int x1, int y1) {
    const TS_Image g = Grey();
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += *g.at(x, y) < 128;
    return n;
  }

  GPort port_ = nullptr;
  std::vector<GrObjectHandle> objects_;
  TEElementProc savedElement_ = nullptr;
  ObjectHooks savedHooks_{};
};

TEST_F(TextDrawTest, FramedText) {
  TextAttributes a = Attrs();
  a.frameLineWidth = 1;
  a.frameOutline = kBlackColorSpec;
  a.frameFill = ColorSpec{{0, 0, 0, 0.25f}, kColorRefCMYK, 1};
  a.frameFollowsBox = 0;
  a.frameWidth = 60;
  a.frameHeight = 20;
  GrObjectHandle o = Text(u"ABC", 42, 25, a);
  DrawTextObject(o, false);
  ExpectGolden("framed_text.png");
  // The skip flag draws nothing.
  Rect r{0, 0, kH, kW};
  OSG_EraseRect(&r);
  DrawTextObject(o, true);
  EXPECT_EQ(Dark(0, 0, kW, kH), 0);
}

TEST_F(TextDrawTest, GreekedText) {
  TextDrawState s = *TXD_DrawState();
  s.greekThreshold = 30;
  TXD_SetDrawState(&s);
  GrObjectHandle small = Text(u"ABCAB", 10, 40, Attrs());
  TextAttributes c = Attrs();
  c.frameKind = 1;
  GrObjectHandle circle = Text(u"AB", 60, 20, c);
  DrawTextObject(small, false);
  DrawTextObject(circle, false);
  ExpectGolden("greeked_text.png");
}

TEST_F(TextDrawTest, SelectedText) {
  GrObjectHandle o = Text(u"ABCBA", 10, 25, Attrs());
  TEHandle te = OBJ_Rec<GrTextObject>(o)->text;
  TEPosition a{}, b{};
  Handle para = TE_FirstParagraph(te);
  ASSERT_TRUE(TE_IndexToPosition(te, para, 1, &a));
  ASSERT_TRUE(TE_IndexToPosition(te, para, 3, &b));
  TE_SetSelectionPositions(te, &b, &a);
  ASSERT_EQ(TE_MarkSelection(te, 1), 0);
  DrawTextObject(o, false);
  ExpectGolden("selected_text.png");
}

// A text in a font the list lacks is measured and drawn in the font that
// stands in for it (the listed default, else the stock system font's face):
// its selection highlight spans the same advances, so the whole picture is
// the stand-in's own.
TEST_F(TextDrawTest, SelectedTextInUnlistedFontHighlightsItsInk) {
  constexpr uint16_t kUnlisted = 4321;
  ASSERT_EQ(FNT_GetFontKind(kUnlisted), 0);
  const uint16_t standIn = FNT_DefaultFontID();
  auto drawSelected = [&](uint16_t fontId) {
    const Rect r{0, 0, kH, kW};
    OSG_EraseRect(&r);
    TextAttributes a = Attrs();
    a.styleInfo.style.fontId = fontId;
    GrObjectHandle o = Text(u"ABCBA", 10, 25, a);
    TEHandle te = OBJ_Rec<GrTextObject>(o)->text;
    TEPosition from{}, to{};
    Handle para = TE_FirstParagraph(te);
    EXPECT_TRUE(TE_IndexToPosition(te, para, 1, &from));
    EXPECT_TRUE(TE_IndexToPosition(te, para, 4, &to));
    TE_SetSelectionPositions(te, &to, &from);
    EXPECT_EQ(TE_MarkSelection(te, 1), 0);
    DrawTextObject(o, false);
    return Grey();
  };
  const TS_Image unlisted = drawSelected(kUnlisted);
  const TS_Image own = drawSelected(standIn);
  EXPECT_GT(Dark(0, 0, kW, kH), 100) << "the stand-in's highlight is missing";
  int differing = 0;
  for (size_t i = 0; i < own.pixels.size(); ++i) differing += unlisted.pixels[i] != own.pixels[i];
  EXPECT_EQ(differing, 0) << "pixels differing from the stand-in's picture";
}

// A text drawn with each allocation of its draw refused in turn: the draw
// answers kErrMemory, or the picture is the whole text; either way the
// port's clip is as it was. A framed text (clipped to its frame, the frame
// filled and outlined), a selected one, one turned by the drawing transform
// (its glyphs as outlines) and a greeked one.
TEST_F(TextDrawTest, ADrawWithoutMemoryFailsOrDrawsTheWholeText) {
  TextAttributes framed = Attrs();
  framed.frameLineWidth = 1;
  framed.frameOutline = kBlackColorSpec;
  framed.frameFill = ColorSpec{{0, 0, 0, 0.25f}, kColorRefCMYK, 1};
  framed.frameFollowsBox = 0;
  framed.frameWidth = 30;
  framed.frameHeight = 12;
  const double c = std::cos(0.5), sn = std::sin(0.5);
  // A turn of 0.5 radians about (50, 25) mm.
  const Matrix3 turn{{c, sn, 0, -sn, c, 0, 50 - 50 * c + 25 * sn, 25 - 50 * sn - 25 * c, 1}};
  struct Case {
    const char* name;
    TextAttributes attrs;
    bool select, turned;
    double greek;
  } cases[] = {{"framed", framed, false, false, 0},
               {"selected", Attrs(), true, false, 0},
               {"turned", Attrs(), false, true, 0},
               {"greeked", Attrs(), false, false, 60}};
  auto pixels = [&] {
    PG_Surface* surface = PG_DCSurface(OSG_PortRecord(port_)->dc);
    std::vector<PG_Color> all;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) all.push_back(PG_GetPixel(surface, x, y));
    return all;
  };
  auto clipBounds = [] {
    GRegion clip = OSG_GetClip();
    Rect r{};
    OSG_GetRgnBounds(clip, &r);
    OSG_DisposeRgn(clip);
    return std::vector<int32_t>{r.top, r.left, r.bottom, r.right};
  };
  const Rect all{0, 0, kH, kW};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GrObjectHandle o = Text(u"AB\rCA", 30, 30, k.attrs);
    if (k.select) {
      TEHandle te = OBJ_Rec<GrTextObject>(o)->text;
      TEPosition a{}, b{};
      Handle para = TE_FirstParagraph(te);
      ASSERT_TRUE(TE_IndexToPosition(te, para, 1, &a));
      ASSERT_TRUE(TE_IndexToPosition(te, para, 2, &b));
      TE_SetSelectionPositions(te, &b, &a);
      ASSERT_EQ(TE_MarkSelection(te, 1), 0);
    }
    TextDrawState s = *TXD_DrawState();
    s.transformOn = k.turned;
    s.drawTransform = turn;
    s.greekThreshold = k.greek;
    TXD_SetDrawState(&s);
    ASSERT_EQ(k.greek > 0, TextIsGreeked(o));
    OSG_EraseRect(&all);
    ASSERT_EQ(DrawTextObject(o, false), kNoErr);
    const std::vector<PG_Color> whole = pixels();
    ASSERT_GT(Dark(0, 0, kW, kH), 20) << "nothing drawn";
    const std::vector<int32_t> clip = clipBounds();
    int failed = 0;
    RefuseEachInTurn([&](int n) {
      OSG_EraseRect(&all);
      RefuseNth refuse(n);
      const int status = DrawTextObject(o, false);
      refuse.Restore();
      EXPECT_EQ(clipBounds(), clip) << "the port's clip changed";
      if (status != kNoErr) {
        EXPECT_EQ(status, kErrMemory);
        ++failed;
      } else {
        EXPECT_TRUE(pixels() == whole) << "a text drawn in part said it drew";
      }
    });
    EXPECT_GT(failed, 0);
    TXD_SetDrawState(nullptr);
    s = *TXD_DrawState();
    s.zoom = 2;
    TXD_SetDrawState(&s);
  }
}

// The on-screen height of "A" at 24 points and 2 px/mm: the box is 26.4
// points = 18.6 px, which the device rectangle rounds.
TEST_F(TextDrawTest, GreekingThresholdIsInclusive) {
  GrObjectHandle o = Text(u"A", 10, 40, Attrs());
  const FloatBounds3D& b3 = OBJ_Bounds(o);
  FloatBounds b{b3.minY, b3.minX, b3.maxY, b3.maxX};
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &b);
  const int height = r.bottom - r.top;
  TextDrawState s = *TXD_DrawState();
  s.greekThreshold = height;
  TXD_SetDrawState(&s);
  EXPECT_TRUE(TextIsGreeked(o));
  s.greekThreshold = height - 1;
  TXD_SetDrawState(&s);
  EXPECT_FALSE(TextIsGreeked(o));
  s.greekThreshold = 1000;
  s.drawFlags = kTextDrawNoGreekAlt;
  TXD_SetDrawState(&s);
  EXPECT_FALSE(TextIsGreeked(o));
  s.drawFlags = 0;
  s.greekThreshold = 0.5;
  TXD_SetDrawState(&s);
  EXPECT_FALSE(TextIsGreeked(o));
}

TEST_F(TextDrawTest, CircleFrameFollowingTheBoxTakesItsLongerSide) {
  TextAttributes a = Attrs();
  a.frameKind = 1;
  GrObjectHandle o = Text(u"A", 50, 50, a);
  auto* t = OBJ_Rec<GrTextObject>(o);
  t->box = FloatBounds{-5, 0, 5, 40};  // 40 x 10 mm
  t->vAlign = 1;
  GRegion rgn = nullptr;
  ASSERT_TRUE(BuildTextFrameRegion(&rgn, o));
  Rect r{};
  OSG_GetRgnBounds(rgn, &r);
  EXPECT_NEAR(r.right - r.left, 80, 2);  // 40 mm across at 2 px/mm
  EXPECT_NEAR(r.bottom - r.top, 80, 2);
  OSG_DisposeRgn(rgn);
  // An empty frame gives no region.
  GrTextFrame square = *OBJ_TextFrame(t);
  square.frameKind = 0;
  ASSERT_EQ(OBJ_SetTextFrame(o, &square), kNoErr);
  t = OBJ_Rec<GrTextObject>(o);
  t->box = FloatBounds{0, 0, 0, 0};
  EXPECT_FALSE(BuildTextFrameRegion(&rgn, o));
  EXPECT_EQ(rgn, nullptr);
}

// The placeholders as world outlines, for devices that draw them
// themselves: the frame box's four corners, or the circle of a circle frame
// (its points equally far from its centre); nothing for a text drawn as
// text.
TEST_F(TextDrawTest, GreekedOutlines) {
  TextDrawState s = *TXD_DrawState();
  s.greekThreshold = 30;
  TXD_SetDrawState(&s);
  GrObjectHandle small = Text(u"ABCAB", 10, 40, Attrs());
  TextAttributes c = Attrs();
  c.frameKind = 1;
  GrObjectHandle circle = Text(u"AB", 60, 20, c);
  std::vector<FloatPoint> box, ring;
  ASSERT_TRUE(TextGreekedOutline(small, &box));
  ASSERT_EQ(box.size(), 4u);
  EXPECT_GT(box[1].x - box[0].x, 1);  // along x, then up
  EXPECT_GT(box[2].y - box[1].y, 1);
  EXPECT_FLOAT_EQ(box[3].x, box[0].x);
  EXPECT_NEAR(box[0].x, 10, 1);
  ASSERT_TRUE(TextGreekedOutline(circle, &ring));
  ASSERT_GE(ring.size(), 9u);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const FloatPoint& p : ring) {
    minX = std::min<double>(minX, p.x);
    maxX = std::max<double>(maxX, p.x);
    minY = std::min<double>(minY, p.y);
    maxY = std::max<double>(maxY, p.y);
  }
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  const double r0 = std::hypot(ring[0].x - cx, ring[0].y - cy);
  EXPECT_GT(r0, 1);
  for (const FloatPoint& p : ring) EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), r0, r0 * 0.1);
  s.greekThreshold = 0;
  TXD_SetDrawState(&s);
  EXPECT_FALSE(TextGreekedOutline(small, &box));
  EXPECT_TRUE(box.empty());
}

// Where neither the text's font nor a default font is listed, a text is
// measured in the stock system font and drawn in it too: what is drawn does
// not hang on the font the port was left on by whatever it drew before.
TEST_F(TextDrawTest, AnUnlistedFontWithNoDefaultDrawsInTheStockSystemFont) {
  FNT_DisposeGlobalFontList();
  struct Rebuild {
    ~Rebuild() { EXPECT_EQ(FNT_BuildFontList(), 0); }
  } rebuild;
  ASSERT_EQ(FNT_DefaultFontID(), kFontIdNone);
  GrObjectHandle o = Text(u"ABC", 10, 25, Attrs());
  const Rect all{0, 0, kH, kW};
  auto drawnAfter = [&](auto leavePortFont) {
    OSG_EraseRect(&all);
    leavePortFont();
    DrawTextObject(o, false);
    return Grey().pixels;
  };
  const std::vector<uint8_t> stock = drawnAfter([] { OSG_UseStockSystemFont(); });
  EXPECT_GT(Dark(0, 0, kW, kH), 20);
  for (SystemFontKind kind : {1, 4, 12}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(drawnAfter([&] { OSG_UseSystemFont(kind); }) == stock) << "drawn in the port's font";
  }
}

// Such a text is measured in the stock system font's face at its own size,
// as it is drawn: its box holds its ink and is no wider, at every size.
TEST_F(TextDrawTest, AnUnlistedFontWithNoDefaultInksItsBox) {
  FNT_DisposeGlobalFontList();
  struct Rebuild {
    ~Rebuild() { EXPECT_EQ(FNT_BuildFontList(), 0); }
  } rebuild;
  ASSERT_EQ(FNT_DefaultFontID(), kFontIdNone);
  for (float size : {12.0f, 24.0f, 36.0f}) {
    SCOPED_TRACE(size);
    TextAttributes a = Attrs();
    a.styleInfo.style.size = size;
    GrObjectHandle o = Text(u"ABCA", 20, 25, a);
    const Rect all{0, 0, kH, kW};
    OSG_EraseRect(&all);
    DrawTextObject(o, false);
    // The ink's pixel box; the text's box in pixels (x = 2 x, y = 100 - 2 y).
    const TS_Image g = Grey();
    int left = kW, right = -1, top = kH, bottom = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (*g.at(x, y) < 128) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    ASSERT_GT(right, left) << "no ink";
    const FloatBounds3D b = OBJ_Bounds(o);
    EXPECT_GE(left, 2 * b.minX - 1);
    EXPECT_LE(right, 2 * b.maxX + 1);
    EXPECT_GE(right - left, 2 * (b.maxX - b.minX) - 4) << "a box wider than its ink";
    EXPECT_GE(top, kH - 2 * b.maxY - 1);
    EXPECT_LE(bottom, kH - 2 * b.minY + 1);
  }
}

TEST(TextDrawSteps, CircleStepByRadius) {
  struct Case {
    double r;
    int32_t step;
  } cases[] = {{251, 1}, {250, 2}, {81, 2}, {80, 3}, {31, 3}, {30, 6}, {11, 6}, {10, 9}, {0, 9}};
  for (const Case& c : cases) EXPECT_EQ(CircleStepForRadius(c.r), c.step) << c.r;
}

TEST(TextDrawColors, ColourStatesTintOverrideAndLayerColour) {
  Handle black = nullptr;
  const TextRunColors c{kNoColorSpec, ColorSpec{{0, 0, 0, 1}, kColorRefCMYK, 1}};
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(c), &black, &c), 0);
  TextDrawData d{};
  TextDrawState s = *TXD_DrawState();
  s.overrides.colorFactor = 0.5f;
  TXD_SetDrawState(&s);
  ASSERT_TRUE(TXD_ColorState(black, &d));
  EXPECT_NEAR(d.text.red, 128, 1);  // black at half tint: 50 % grey
  EXPECT_EQ(d.text.red, d.text.blue);
  s.displayColors = false;
  s.overrides.colorFactor = 0;
  TXD_SetDrawState(&s);
  const TextRunColors red{kNoColorSpec, ColorSpec{{0, 1, 1, 0}, kColorRefCMYK, 1}};
  std::memcpy(SL_HandleData(black), &red, sizeof(red));
  ASSERT_TRUE(TXD_ColorState(black, &d));
  EXPECT_EQ(d.text.red, 0);  // colours off: black
  s.displayColors = true;
  TXD_SetDrawState(&s);
  ASSERT_TRUE(TXD_ColorState(black, &d));
  EXPECT_EQ(d.text.red, 255);
  EXPECT_EQ(d.text.green, 0);
  s.drawFlags = kTextDrawLayerColor;
  s.layerColor = PortRGB{1, 2, 3};
  TXD_SetDrawState(&s);
  ASSERT_TRUE(TXD_ColorState(nullptr, &d));
  EXPECT_EQ(d.text.blue, 3);
  TXD_SetDrawState(nullptr);
  SL_DisposeHandle(black);
}

}  // namespace
