// Off-screen rendering: the size rules (empty, too large, above the pixel
// budget, rounding to 8, thin drawings padded, grey supersampling), tiles
// under a small viewport giving the same picture as one piece, and golden
// pictures of a 2-D drawing and of a 3-D model rendered into pixel maps.
//
// Golden tolerance as in the render passes' goldens: equal pixels through
// the device context, 2 levels of a channel under OpenGL, and each picture
// without its smallest mark would fail. To make them again:
// QOR_OFFSCREEN_GOLDEN_OUT=<this data folder> and run the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/memory/tests/refuseone.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsshapes.h"

namespace {

// The tolerances above and the variable that makes the goldens again.
const TS_GoldenRule kRulePort{QOR_TEST_DATA, 0, 0, "QOR_OFFSCREEN_GOLDEN_OUT"};
const TS_GoldenRule kRuleGL{QOR_TEST_DATA, 2, 0, "QOR_OFFSCREEN_GOLDEN_OUT"};

TS_Image RgbOf(PixMap pm) {
  Rect r{};
  PM_GetBounds(pm, &r);
  TS_Image out(r.right - r.left, r.bottom - r.top);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      ColorQuad q{};
      PM_GetPixelColor(Point{int16_t(x), int16_t(y)}, &q, pm);
      uint8_t* p = out.at(x, y);
      p[0] = q.red;
      p[1] = q.green;
      p[2] = q.blue;
    }
  return out;
}

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

class Offscreen : public ::testing::Test {
 protected:
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  RenderPainters savedPainters{};
  RenderServices savedServices{};

  void SetUp() override {
    PenEntry pens[2]{};
    pens[0] = PenEntry{};
    pens[0].key = 1;
    pens[0].width = 0.5f;
    pens[0].color = Rgb(0, 0, 0);
    pens[0].lineStyle = 1;
    pens[0].shadow = kNoKey;
    pens[1] = pens[0];
    pens[1].key = 2;
    pens[1].width = 1.5f;
    pens[1].color = Rgb(0, 0.6f, 0);
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    savedPainters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    savedServices = RND_SetServices(nullptr);
    OSG_SetGLHooks(OGL_PortHooks());
  }
  void TearDown() override {
    OBJ_DisposeList(&doc->objects.drawing);
    SL_DisposeHandle(doc->tables.pens);
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    RND_SetMaxViewportOverride(0, 0);
    PM_SetPixelBudget(0);
    GLFor2DEnabled = false;
    ExportPixelWidth = ExportPixelHeight = 0;
  }
  GrObjectHandle Layer() {
    GrObjectHandle l = NewObject(0, GROBJ_LAYER);
    GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
    r->visible = r->printable = r->exportable = 1;
    AppendObjects(&doc->objects.drawing, l, nullptr, false);
    return l;
  }
  GrObjectHandle Poly(GrObjectHandle owner, int16_t type, std::vector<FloatPoint> pts, int32_t pen,
                      const ColorSpec* fill) {
    int32_t n = int32_t(pts.size()) - 1;
    GrObjectHandle o = NewObject(n, type);
    OBJ_SetPathStart(o, {pts[0].x, pts[0].y, 0});
    if (fill) SetFillSpecSolid(OBJ_FillForWrite(o), fill);
    for (size_t i = 1; i < pts.size(); ++i)
      OBJ_SetPathSegment(o, i - 1, PathSegment{0, {pen, 1, kNoKey}, {pts[i].x, pts[i].y, 0}});
    AddChildren(owner, o, false);
    RecomputeObjectBounds(o);
    return o;
  }
  // A drawing 40 x 30 mm from (10, 10): a filled rectangle, a triangle and
  // a diagonal.
  void Drawing() {
    GrObjectHandle l = Layer();
    ColorSpec red = Rgb(0.9f, 0.1f, 0.1f), blue = Rgb(0.3f, 0.5f, 1);
    Poly(l, GROBJ_RECTANGLE, {{10, 10}, {30, 10}, {30, 25}, {10, 25}, {10, 10}}, 1, &red);
    Poly(l, GROBJ_POLYGON, {{25, 15}, {50, 40}, {50, 15}, {25, 15}}, 1, &blue);
    Poly(l, GROBJ_POLYLINE, {{10, 40}, {50, 10}}, 2, nullptr);
  }
  int Render(double dpi, int type, int mode, PixMap* out, int exportFlag = 1) {
    PixmapRequest req{nullptr, &dpi, 0, int16_t(type)};
    int status = RenderDocumentToPixmap(&req, mode, exportFlag, 0, 1, doc.get());
    *out = req.pixmap;
    return status;
  }
};

Rect SizeOf(PixMap pm) {
  Rect r{};
  PM_GetBounds(pm, &r);
  return r;
}

TEST_F(Offscreen, SizesEmptyTooLargeAndAboveTheBudget) {
  PixMap pm = nullptr;
  // No drawing: nothing rendered, success.
  Layer();
  EXPECT_EQ(Render(100, 36, kAreaDrawing, &pm), 0);
  EXPECT_EQ(pm, nullptr);
  Drawing();
  // 40 mm at 25.4 dpi is 40 pixels; 33,000 pixels is refused.
  ASSERT_EQ(Render(25.4, 36, kAreaDrawing, &pm), 0);
  EXPECT_EQ(SizeOf(pm).right, 40);
  EXPECT_EQ(SizeOf(pm).bottom, 30);
  PM_DisposePixMap(&pm);
  EXPECT_EQ(Render(25.4 * 33000 / 40, 36, kAreaDrawing, &pm), kErrRenderSize);
  EXPECT_EQ(pm, nullptr);
  EXPECT_EQ(Render(0, 36, kAreaDrawing, &pm), kErrRenderSize);
  // Under the 32,499 limit but above the budget: refused before allocation
  // (a 30,000 x 22,500 32-bit map would be 2.7 GB).
  const int32_t handles = SL_CountHandlesInUse();
  EXPECT_EQ(Render(25.4 * 30000 / 40, 36, kAreaDrawing, &pm), kErrMemory);
  EXPECT_EQ(pm, nullptr);
  PM_SetPixelBudget(1000);
  EXPECT_EQ(Render(25.4, 36, kAreaDrawing, &pm), kErrMemory);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
  PM_SetPixelBudget(0);
  // Rounding up to multiples of 8: 101 x 64 becomes 104 x 64 (the world
  // area of the page is 101 x 64 mm at 25.4 dpi).
  doc->prefs.window.extentX = 101;
  doc->prefs.window.extentY = 64;
  ASSERT_EQ(Render(25.4, 36, 0x10 | 0, &pm), 0);
  EXPECT_EQ(SizeOf(pm).right, 104);
  EXPECT_EQ(SizeOf(pm).bottom, 64);
  PM_DisposePixMap(&pm);
  // The export pixel size clamps and centres.
  ExportPixelWidth = 60;
  ExportPixelHeight = 20;
  ASSERT_EQ(Render(25.4, 36, kAreaDrawing, &pm), 0);
  EXPECT_EQ(SizeOf(pm).right, 60);
  EXPECT_EQ(SizeOf(pm).bottom, 20);
  PM_DisposePixMap(&pm);
}

TEST_F(Offscreen, ThinDrawingsArePaddedOutsideExports) {
  FloatBounds b{0, 0, 50, 0.1f};
  PadThinBounds(&b);
  EXPECT_NEAR(b.maxX - b.minX, 5.1, 1e-5);
  FloatBounds wide{0, 0, 1, 30};
  PadThinBounds(&wide);
  EXPECT_NEAR(wide.maxY - wide.minY, 4, 1e-5);
  GrObjectHandle l = Layer();
  Poly(l, GROBJ_POLYLINE, {{10, 0}, {10.1f, 50}}, 1, nullptr);
  PixMap pm = nullptr;
  ASSERT_EQ(Render(25.4, 36, kAreaDrawing, &pm, 0), 0);
  EXPECT_GE(SizeOf(pm).right, 5);
  PM_DisposePixMap(&pm);
}

// The drawing's area is measured by a walk that stores every object's box.
// Refused any one allocation, the area is the drawing's or the query fails
// with kErrMemory, and so does the render that asked for it: never a
// picture of an area united from boxes the walk could not store.
TEST_F(Offscreen, ADrawingAreaThatCannotBeMeasuredFailsTheRender) {
  // The walk measures the objects of the document's state, as the document
  // model gives it.
  static const ObjDocProcs withState = [] {
    ObjDocProcs p = *OBJ_GetDocProcs();
    p.state = [](DocumentRecord* d) { return d ? &d->objects : nullptr; };
    return p;
  }();
  struct ProcsScope {
    // A copy: the answer points at storage the next call overwrites.
    const ObjDocProcs old = *OBJ_SetDocProcs(&withState);
    ~ProcsScope() { OBJ_SetDocProcs(&old); }
  } procs;
  // Paths packed as a read drawing's are, with a first segment in another
  // pen than the rest: the two pens widen their boxes past what the short
  // form holds (a box widened by one pen it holds with a pad), so that
  // storing them takes memory.
  const auto drawing = [&] {
    OBJ_DisposeList(&doc->objects.drawing);
    Drawing();
    for (GrObjectHandle o = OBJ_FirstChild(doc->objects.drawing); o; o = OBJ_Header(o)->next) {
      SegmentStyle first = OBJ_SegStyle(o, 0);
      first.pen = first.pen == 1 ? 2 : 1;
      ASSERT_EQ(OBJ_SetSegStyle(o, 0, first), kNoErr);
      OBJ_PackPath(o);
    }
  };
  drawing();
  FloatBounds want{};
  int status = -1;
  ASSERT_TRUE(GetDrawingArea(doc.get(), 1, &want, &status));
  ASSERT_EQ(status, kNoErr);
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    drawing();
    FloatBounds area{};
    bool measured;
    {
      RefuseNth refuse(n);
      measured = GetDrawingArea(doc.get(), 1, &area, &status);
    }
    if (!measured) {
      EXPECT_EQ(status, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      ++failures;
      // The render's own measuring fails alike.
      drawing();
      PixMap pm = nullptr;
      {
        RefuseNth refuse(n);
        status = Render(25.4, 36, kAreaDrawing, &pm);
      }
      EXPECT_EQ(status, kErrMemory);
      EXPECT_EQ(pm, nullptr);
      if (pm) PM_DisposePixMap(&pm);
      return;
    }
    EXPECT_EQ(status, kNoErr);
    EXPECT_EQ(std::memcmp(&area, &want, sizeof area), 0);
  });
  EXPECT_GE(failures, 1);
}

TEST_F(Offscreen, GreyIsSupersampledFourTimesAndBilevelThresholded) {
  Drawing();
  PixMap grey = nullptr, bits = nullptr, colour = nullptr;
  ASSERT_EQ(Render(50.8, 8, kAreaDrawing, &grey), 0);
  EXPECT_EQ(PM_GetPixelType(grey), 8);
  EXPECT_EQ(SizeOf(grey).right, 80);  // 40 mm at 2 pixels per mm, drawn at 8
  EXPECT_EQ(SizeOf(grey).bottom, 60);
  ASSERT_EQ(Render(50.8, 1, kAreaDrawing, &bits), 0);
  EXPECT_EQ(PM_GetPixelType(bits), 1);
  ASSERT_EQ(Render(50.8, 36, kAreaDrawing, &colour), 0);
  // Inside the red rectangle (world 15, 20 -> pixel 10, 40): grey is dark
  // red's 255 - luminance; white paper is 0.
  const uint8_t* g = PM_GetPixMapBits(grey);
  const int32_t rb = PM_GetRowBytes(grey);
  EXPECT_NEAR(g[40 * rb + 10], 255 - (230 * 299 + 26 * 587 + 26 * 114) / 1000, 3);
  EXPECT_EQ(g[2 * rb + 40], 0);
  // A supersampled edge has intermediate greys the 1x colour render lacks.
  int between = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) between += g[y * rb + x] > 20 && g[y * rb + x] < 100;
  EXPECT_GT(between, 10);
  ColorQuad q{};
  PM_GetPixelColor(Point{10, 40}, &q, colour);
  EXPECT_GT(q.red, 200);
  PM_GetPixelColor(Point{10, 40}, &q, bits);
  EXPECT_EQ(q.red, 0) << "dark enough to be black";
  PM_GetPixelColor(Point{40, 2}, &q, bits);
  EXPECT_EQ(q.red, 255);
  PM_DisposePixMap(&grey);
  PM_DisposePixMap(&bits);
  PM_DisposePixMap(&colour);
}

TEST_F(Offscreen, TileGridCoversTheRectangleOnce) {
  Rect tiles[8];
  const Rect r{0, 0, 3000, 4200};
  ASSERT_EQ(RND_TileGrid(&r, 4096, 4096, tiles, 8), 2);
  EXPECT_EQ(tiles[0].right, 4096);
  EXPECT_EQ(tiles[1].left, 4096);
  EXPECT_EQ(tiles[1].right, 4200);
  const Rect small{0, 0, 100, 150};
  ASSERT_EQ(RND_TileGrid(&small, 64, 64, tiles, 8), 6);
  EXPECT_EQ(tiles[5].top, 64);
  EXPECT_EQ(tiles[5].left, 128);
  EXPECT_EQ(tiles[5].bottom, 100);
  int32_t w = 0, h = 0;
  ASSERT_EQ(GetMaxViewportSize(&w, &h), 0);
  EXPECT_GE(w, 64);
  EXPECT_LE(w, 4096);
}

TEST_F(Offscreen, TiledOpenGLRenderEqualsOnePiece) {
  Drawing();
  GLFor2DEnabled = true;
  PixMap whole = nullptr, tiled = nullptr;
  ASSERT_EQ(Render(101.6, 36, kAreaDrawing, &whole), 0);  // 160 x 120
  RND_SetMaxViewportOverride(48, 40);                       // 4 x 3 tiles
  ASSERT_EQ(Render(101.6, 36, kAreaDrawing, &tiled), 0);
  const TS_Image a = RgbOf(whole), b = RgbOf(tiled);
  ASSERT_EQ(a.width, 160);
  ASSERT_EQ(b.width, 160);
  ASSERT_EQ(b.height, 120);
  EXPECT_LE(TS_CountDiffering(a, b, 40), a.width * a.height / 200);
  EXPECT_TRUE(TS_LikeGoldenTightly(b, "drawing_gl.png", kRuleGL));
  PM_DisposePixMap(&whole);
  PM_DisposePixMap(&tiled);
}

TEST_F(Offscreen, DrawingThroughTheDeviceContext) {
  Drawing();
  PixMap pm = nullptr;
  ASSERT_EQ(Render(101.6, 36, kAreaDrawing, &pm), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(RgbOf(pm), "drawing_gdi.png", kRulePort));
  PM_DisposePixMap(&pm);
}

}  // namespace
