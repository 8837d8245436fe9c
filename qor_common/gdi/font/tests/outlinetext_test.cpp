// Tests of transformed text: contours through a recording outline sink, a
// refusing sink, and a golden picture of rotated and mirrored text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/outlinetext.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "testsupport/tsgolden.h"

// The device layer makes its regions with nothrow new. While armed, the
// region allocation of that number (counted from the arming) is refused: a
// region that cannot be made. Regions are told by their size, learnt from
// one made while learning.
namespace {
int gRegionCalls = 0;
int gRegionRefused = 0;  // 0: nothing refused
bool gLearnRegionSize = false;
std::size_t gRegionSize = 0;
}  // namespace

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (gLearnRegionSize) gRegionSize = bytes;
  if (gRegionRefused > 0 && bytes == gRegionSize && ++gRegionCalls == gRegionRefused)
    return nullptr;
  try {
    return ::operator new(bytes);
  } catch (...) {
    return nullptr;
  }
}

namespace outlinetext_test {

namespace {

// What the recording sink saw. Contour-level end calls add one contour to
// the list; glyph-level ones add the glyph's count.
struct Recording {
  int begins = 0, points = 0, curves = 0, finishes = 0, discards = 0;
  int refuseAt = -1;  // begin call number that is refused
};
Recording gRec;
constexpr uintptr_t kContourMark = 0xC0FFEE;

bool Begin(const FloatPoint*, uintptr_t* data) {
  if (gRec.begins++ == gRec.refuseAt) return false;
  *data = kContourMark;
  return true;
}
bool End(uintptr_t* list, uintptr_t* data, uintptr_t) {
  if (!list) {
    ++gRec.discards;
    return true;
  }
  *list += *data == kContourMark ? 1 : *data;
  return true;
}
bool Finish(uintptr_t*) {
  ++gRec.finishes;
  return true;
}
bool AddPoint(uintptr_t, const FloatPoint*) {
  ++gRec.points;
  return true;
}
bool AddCurve(uintptr_t, const FloatPoint*, int32_t kind) {
  EXPECT_EQ(kind, 0);
  ++gRec.curves;
  return true;
}

struct ScopedPort {
  GPort port = nullptr;
  ScopedPort(int32_t w, int32_t h) {
    Rect r{0, 0, h, w};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetPort(port);
    OSG_EraseRect(&r);
  }
  ~ScopedPort() {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
};

// The font list (with the fixture faces) is built by the environment of
// font_test.cpp, which shares this executable.
class Mapping : public ::testing::Environment {
 public:
  void SetUp() override { MAP_InitTransforms(96); }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Mapping);

TextDrawContext MakeRun(const char16_t* text, const char16_t* face, uintptr_t* list) {
  TextDrawContext ctx{};
  ctx.text = text;
  ctx.count = static_cast<int16_t>(std::char_traits<char16_t>::length(text));
  ctx.style.fontId = static_cast<uint16_t>(FNT_GetFontID(face));
  ctx.style.size = 24;
  ctx.matrix = kIdentityMatrix3;
  ctx.scale = 1;
  ctx.originX = 10;
  ctx.originY = 40;
  ctx.outlineList = list;
  ctx.beginContour = Begin;
  ctx.endContour = End;
  ctx.finishGlyph = Finish;
  ctx.addPoint = AddPoint;
  ctx.addCurve = AddCurve;
  return ctx;
}

}  // namespace

TEST(OutlineSink, ContoursPerGlyph) {
  ScopedPort port(200, 80);
  struct Case {
    const char16_t* text;
    const char16_t* face;
    int contours;
    int glyphs;
  } cases[] = {
      {u"ABC", u"Qor cmap_both", 1 + 2 + 3, 3},  // boxes with 0, 1 and 2 holes
      {u"i j", u"DejaVu Sans", 2 + 2, 2},        // the space has no contour but advances
      {u"o", u"Helvetica", 2, 1},                // a cubic face arrives as quadratics
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contours);
    gRec = {};
    uintptr_t list = 0;
    TextDrawContext ctx = MakeRun(c.text, c.face, &list);
    float penStart = ctx.penX;
    EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeOutlines), 0);
    EXPECT_EQ(gRec.begins, c.contours);
    EXPECT_EQ(list, c.contours);
    EXPECT_EQ(gRec.finishes, c.glyphs);
    EXPECT_GT(ctx.penX, penStart);
    EXPECT_EQ(ctx.matrix.m[4], 1);  // put back
  }
  EXPECT_GT(gRec.curves, 4);  // the 'o' is all curves
}

TEST(OutlineSink, RefusedContourDiscardsTheGlyph) {
  ScopedPort port(200, 80);
  gRec = {};
  gRec.refuseAt = 2;  // the second contour of 'B'
  uintptr_t list = 0;
  TextDrawContext ctx = MakeRun(u"AB", u"Qor cmap_both", &list);
  EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeOutlines), kErrMemory);
  EXPECT_EQ(list, 1);  // only 'A' kept
  EXPECT_EQ(gRec.discards, 1);
  EXPECT_EQ(gRec.finishes, 1);
}

// "Qor bad_glyph": 'B' is a glyph FreeType cannot load, with an advance of
// 1.5 'A's. Converted or drawn turned, the run answers kErrGlyph, the other
// glyphs are made and the pen moves past the missing one by its advance.
TEST(OutlineText, AGlyphThatCannotBeLoadedKeepsItsPlace) {
  ScopedPort port(200, 80);
  for (int16_t mode : {kTextModeOutlines, kTextModeDraw}) {
    SCOPED_TRACE(mode);
    auto advance = [&](const char16_t* text, int expected) {
      gRec = {};
      uintptr_t list = 0;
      TextDrawContext ctx = MakeRun(text, u"Qor bad_glyph", &list);
      MTX_Rotate3(30, &ctx.matrix);  // drawn as outlines, not device text
      const float start = ctx.penX;
      EXPECT_EQ(FNT_DrawOutlineText(&ctx, mode), expected);
      return ctx.penX - start;
    };
    const float a = advance(u"A", kNoErr);
    ASSERT_GT(a, 0);
    // Drawn glyphs advance in whole pixels.
    EXPECT_NEAR(advance(u"ABA", kErrGlyph), 3.5f * a, 1.0f);
    // The failure is the run's though the glyph after it is made whole.
    EXPECT_NEAR(advance(u"BA", kErrGlyph), 2.5f * a, 1.0f);
    if (mode == kTextModeOutlines) EXPECT_EQ(gRec.finishes, 1);
  }
}

// Drawn plain (as device text, one character at a time), a run with a
// glyph that cannot be loaded answers kErrGlyph once the others are drawn,
// and is not drawn a second time as outlines (which, in not-xor, would take
// the drawn glyphs out again): the pen moves on once.
TEST(OutlineText, PlainRunWithAGlyphThatCannotBeLoadedFails) {
  ScopedPort port(200, 80);
  for (int16_t penMode : {kPenModeCopy, kPenModeNotXor}) {
    SCOPED_TRACE(penMode);
    OSG_PenMode(penMode);
    auto advance = [&](const char16_t* text, int expected) {
      uintptr_t list = 0;
      TextDrawContext ctx = MakeRun(text, u"Qor bad_glyph", &list);
      const float start = ctx.penX;
      EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeDraw), expected);
      return ctx.penX - start;
    };
    const float a = advance(u"A", kNoErr);
    ASSERT_GT(a, 0);
    EXPECT_GT(advance(u"AA", kNoErr), a);
    EXPECT_LT(advance(u"ABA", kErrGlyph), 4 * a);
  }
  OSG_PenMode(kPenModeCopy);
}

TEST(OutlineText, EmptyUnknownAndZeroSize) {
  ScopedPort port(200, 80);
  uintptr_t list = 0;
  TextDrawContext ctx = MakeRun(u"", u"Arial", &list);
  EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeOutlines), 0);
  gRec = {};
  ctx = MakeRun(u"B", u"Arial", &list);
  ctx.style.fontId = 31000;  // unknown: drawn in the default font, id kept
  EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeOutlines), 0);
  EXPECT_EQ(ctx.style.fontId, 31000);
  EXPECT_EQ(gRec.begins, 3);  // the default face's B: outline and two counters
  for (float size : {0.0f, -24.0f}) {
    ctx = MakeRun(u"B", u"Arial", &list);
    ctx.style.size = size;
    EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeDraw), 0);  // no division by zero
  }
}

// A run drawn with each region allocation refused in turn answers a failure,
// or is the whole picture: a glyph whose region could not be made is not
// left out of a run said to be drawn. Turned text (glyph outlines), and plain
// text in not-xor (device glyphs through regions).
TEST(OutlineText, AGlyphWithoutItsRegionFailsTheRun) {
  const int w = 160, h = 80;
  ScopedPort port(w, h);
  const Rect all{0, 0, h, w};
  auto pixels = [&] {
    PG_Surface* s = PG_DCSurface(OSG_PortRecord(port.port)->dc);
    std::vector<PG_Color> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(PG_GetPixel(s, x, y));
    return out;
  };
  struct Case {
    const char* name;
    double angle;
    int penMode;
  } cases[] = {{"turned", 0.3, kPenModeCopy}, {"plain not-xor", 0, kPenModeNotXor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto draw = [&] {
      uintptr_t list = 0;
      TextDrawContext ctx = MakeRun(u"Qor 7", u"Arial", &list);
      MTX_Rotate3(c.angle, &ctx.matrix);
      ctx.originY = 60;
      OSG_EraseRect(&all);
      const int old = OSG_GetPenMode();
      OSG_PenMode(c.penMode);
      const int status = FNT_DrawOutlineText(&ctx, kTextModeDraw);
      OSG_PenMode(old);
      return status;
    };
    gLearnRegionSize = true;
    PG_DeleteObject(PG_Obj(PG_CreateEmptyRgn()));
    gLearnRegionSize = false;
    ASSERT_GT(gRegionSize, 0u);
    ASSERT_EQ(draw(), kNoErr);
    const std::vector<PG_Color> whole = pixels();
    ASSERT_NE(whole, std::vector<PG_Color>(whole.size(), whole[0])) << "nothing drawn";
    int failed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      gRegionCalls = 0;
      gRegionRefused = n;
      const int status = draw();
      const bool reached = gRegionCalls >= n;
      gRegionRefused = 0;
      if (status != kNoErr) {
        EXPECT_EQ(status, kErrMemory);
        ++failed;
      } else {
        EXPECT_TRUE(pixels() == whole) << "a run drawn in part said it drew";
      }
      if (!reached || n > 1000) break;
    }
    EXPECT_GT(failed, 0);
  }
}

TEST(OutlineText, RotatedAndMirroredGolden) {
  const int w = 160, h = 120;
  ScopedPort port(w, h);
  uint16_t arial = static_cast<uint16_t>(FNT_GetFontID(u"Arial"));
  struct Run_ {
    double angle;
    bool mirror;
    float x, y;
  } runs[] = {{0.5236, false, 30, 112}, {0, true, 140, 30}, {0, false, 10, 55}};
  for (const auto& r : runs) {
    TextDrawContext ctx{};
    ctx.text = u"Qor 7";
    ctx.count = 5;
    ctx.style.fontId = arial;
    ctx.style.size = 22;
    ctx.matrix = kIdentityMatrix3;
    if (r.mirror) MTX_Scale3(-1, 1, &ctx.matrix);
    // The run's matrix works y up (the y flip comes after it): a positive
    // angle turns the text counter-clockwise on the screen.
    MTX_Rotate3(r.angle, &ctx.matrix);
    ctx.scale = 1;
    ctx.originX = r.x;
    ctx.originY = r.y;
    EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeDraw), 0);
  }
  PG_Surface* s = PG_DCSurface(OSG_PortRecord(port.port)->dc);
  TS_Image grey(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *grey.at(x, y) = PG_GetPixel(s, x, y) == 0 ? 0 : 255;
  EXPECT_TRUE(TS_LikeGolden(grey, "rotated_text.png", TS_GoldenRule{QOR_TEST_DATA}));
}

}  // namespace outlinetext_test
