// The view of a document in its control: the first fit, the refit after the
// control is resized (with and without resize-to-fit, an empty old view),
// the world area a client size shows, and the automatic ids of a new
// document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/frontend/feview.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwshared.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

// A drawing of w x h mm whose view has its top-left corner sx mm right of
// the drawing's left edge and sy mm below its top edge (world y runs up).
WindowPrefs Prefs(float w, float h, float sx, float sy, float zoom) {
  WindowPrefs p{};
  p.extentX = w;
  p.extentY = h;
  p.scrollX = sx;
  p.scrollY = h - sy;
  p.zoom = zoom;
  return p;
}
float Below(const WindowPrefs& p) { return p.extentY - p.scrollY; }

TEST(ViewFit, ShowsTheDrawingWholeAndCentred) {
  // 200 x 100 mm into 800 x 600: width limits; the drawing spans the pixels
  // 0 to 799, so its right edge lands on the last pixel, not past it.
  WindowPrefs p = Prefs(200, 100, 0, 0, 0);
  ASSERT_TRUE(FE_FitView(&p, 200, 100, 800, 600));
  EXPECT_FLOAT_EQ(p.zoom, 799 / 200.0f);
  EXPECT_FLOAT_EQ(p.scrollX, 0);
  EXPECT_FLOAT_EQ(p.scrollY, (100 + 599 / p.zoom) / 2);
  // Height limits: the bottom edge on row 599, the drawing centred across.
  ASSERT_TRUE(FE_FitView(&p, 100, 100, 800, 600));
  EXPECT_FLOAT_EQ(p.zoom, 5.99f);
  EXPECT_FLOAT_EQ(p.scrollY, 100);
  EXPECT_NEAR(p.scrollX, (100 - 799 / 5.99) / 2, 1e-4);
  // Every edge of the drawing maps onto a pixel of the window: the device
  // position is the world offset times the zoom, rounded half away from 0.
  for (auto [w, h, cw, ch] : {std::tuple<double, double, int, int>{200, 100, 800, 600},
                              {100, 10, 800, 600}, {800, 800, 800, 600}, {3, 7, 5, 5},
                              {1000, 1, 2, 2}}) {
    WindowPrefs q{};
    ASSERT_TRUE(FE_FitView(&q, w, h, cw, ch));
    const double left = std::round(-q.scrollX * q.zoom), right = std::round((w - q.scrollX) * q.zoom);
    const double top = std::round((q.scrollY - h) * q.zoom), bottom = std::round(q.scrollY * q.zoom);
    EXPECT_GE(left, 0) << w << "x" << h << " in " << cw << "x" << ch;
    EXPECT_LE(right, cw - 1) << w << "x" << h << " in " << cw << "x" << ch;
    EXPECT_GE(top, 0) << w << "x" << h << " in " << cw << "x" << ch;
    EXPECT_LE(bottom, ch - 1) << w << "x" << h << " in " << cw << "x" << ch;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [w, h, cw, ch] : {std::tuple<double, double, int, int>{0, 100, 800, 600},
                              {100, 0, 800, 600}, {-5, 100, 800, 600}, {nan, 100, 800, 600},
                              {100, 100, 0, 600}, {100, 100, 800, -1}}) {
    WindowPrefs q = Prefs(1, 1, 7, 8, 9);
    EXPECT_FALSE(FE_FitView(&q, w, h, cw, ch));
    EXPECT_EQ(q.zoom, 9);
    EXPECT_EQ(q.scrollX, 7);
  }
}

// The bar's place for the pixels of a window that shows it.
PG_Surface* gBarWindowPixels = nullptr;
PG_Surface* BarWindowSurface(uint32_t window, Point* origin) {
  if (window != 0x7001) return nullptr;
  if (origin) *origin = Point{0, 0};
  return gBarWindowPixels;
}

TEST(ViewFit, FillsWhatTheToolBarLeavesAPixelInFromEachSide) {
  const Rect client{0, 0, 600, 800};
  EngRequestHeader h{};
  h.controlWindow = 0x7001;
  h.toolOptions = 0x1;
  h.shownToolsA = 0x7;
  EngRequestHeader laid = h;
  Rect bar{};
  ASSERT_TRUE(GetToolbarRect(client, &laid, &bar));
  const Rect whole = client;
  struct Case {
    uint32_t options;
    Rect area;
  };
  // A hidden bar, and none, leave the client rectangle as it is: the fit
  // of a view without a bar does not change.
  for (const Case& c : {Case{0x1, Rect{1, 1, bar.top - 1, 799}},
                        Case{0x1 | kToolOptionsTop, Rect{0, 1, 599, 799}},
                        Case{0x1 | kToolOptionsHidden, whole}, Case{0, whole}}) {
    h.toolOptions = c.options;
    Rect want = c.area;
    if (c.options & kToolOptionsTop) {
      EngRequestHeader top = h;
      Rect topBar{};
      ASSERT_TRUE(GetToolbarRect(client, &top, &topBar));
      want.top = topBar.bottom + 1;
    }
    const Rect a = FE_FitArea(&h, client);
    EXPECT_EQ(a.top, want.top) << c.options;
    EXPECT_EQ(a.left, want.left) << c.options;
    EXPECT_EQ(a.bottom, want.bottom) << c.options;
    EXPECT_EQ(a.right, want.right) << c.options;
  }
  const Rect none = FE_FitArea(nullptr, client);
  EXPECT_EQ(none.bottom, 600);
  EXPECT_EQ(none.right, 800);
  // A square drawing (height limits) fitted into the area with the bar at
  // the bottom: its edges on pixels of the area, the bottom above the bar.
  h.toolOptions = 0x1;
  const Rect area = FE_FitArea(&h, client);
  WindowPrefs p{};
  ASSERT_TRUE(FE_FitViewInto(&p, 100, 100, client, area));
  const double left = std::round(-p.scrollX * p.zoom), right = std::round((100 - p.scrollX) * p.zoom);
  const double top = std::round((p.scrollY - 100) * p.zoom), bottom = std::round(p.scrollY * p.zoom);
  EXPECT_EQ(top, area.top);
  EXPECT_EQ(bottom, area.bottom - 1);
  EXPECT_LT(bottom, bar.top);
  EXPECT_NEAR((left + right) / 2, 400, 1);
  // Into the whole client rectangle, the fit is FE_FitView's.
  WindowPrefs q{}, r{};
  ASSERT_TRUE(FE_FitViewInto(&q, 100, 100, client, whole));
  ASSERT_TRUE(FE_FitView(&r, 100, 100, 800, 600));
  EXPECT_EQ(q.zoom, r.zoom);
  EXPECT_EQ(q.scrollX, r.scrollX);
  EXPECT_EQ(q.scrollY, r.scrollY);

  // The band is left only where the bar is drawn over the picture: in a
  // control whose window's pixels the engine has, not for one that only
  // calls methods (nor without a header).
  gBarWindowPixels = PG_NewSurface(800, 600, 32, nullptr, 0, false);
  ASSERT_NE(gBarWindowPixels, nullptr);
  const PG_WindowSurfaceProc before = PG_SetWindowSurfaceProc(BarWindowSurface);
  const Rect shown = FE_ShownFitArea(&h, client);
  EXPECT_EQ(shown.bottom, area.bottom);
  EXPECT_EQ(shown.right, area.right);
  EngRequestHeader elsewhere = h;
  elsewhere.controlWindow = 0x7002;
  EXPECT_EQ(FE_ShownFitArea(&elsewhere, client).bottom, 600);
  EXPECT_EQ(FE_ShownFitArea(&elsewhere, client).right, 800);
  EXPECT_EQ(FE_ShownFitArea(nullptr, client).bottom, 600);
  PG_SetWindowSurfaceProc(before);
  PG_DisposeSurface(gBarWindowPixels);
  gBarWindowPixels = nullptr;
}

struct RefitCase {
  const char* what;
  WindowPrefs before;
  int32_t oldW, oldH, newW, newH;
  bool fit;
  float zoom, scrollX, below;  // expected
};

TEST(ViewRefit, FollowsTheControlsSize) {
  const RefitCase cases[] = {
      // A 1000 x 1000 drawing; the old view 400 x 300 px at 1 px/mm showed
      // 100..500 x 100..400, wholly inside it.
      {"half the width halves the zoom around the old centre", Prefs(1000, 1000, 100, 100, 1),
       400, 300, 200, 300, true, 0.5f, 300 - 100 / 0.5f, 250 - 150 / 0.5f},
      {"double the width keeps the zoom", Prefs(1000, 1000, 100, 100, 1), 400, 300, 800, 300,
       true, 1, 300 - 400, 250 - 150},
      // A 500 x 400 drawing shown whole in a 1000 x 800 view at 1 px/mm.
      {"double width: the drawing then fills the height", Prefs(500, 400, -250, -200, 1), 1000,
       800, 2000, 800, true, 2, 250 - 1000 / 2.0f, 0},
      {"double both doubles the zoom", Prefs(500, 400, -250, -200, 1), 1000, 800, 2000, 1600,
       true, 2, 250 - 1000 / 2.0f, 200 - 800 / 2.0f},
      {"without resize-to-fit nothing changes", Prefs(1000, 1000, 100, 100, 1), 400, 300, 200,
       300, false, 1, 100, 100},
      // Old view 900..1300 x 0..300 of the 1000 x 1000 drawing: 100 mm of it
      // was visible at the right edge. Halving the width keeps the zoom (the
      // visible part still fits) and scrolls so that none of it is cut off.
      {"a view past the edge is scrolled so the visible part stays whole",
       Prefs(1000, 1000, 900, 0, 1), 400, 300, 200, 300, true, 1, 900, 0},
      {"an empty old view fits the whole drawing", Prefs(200, 100, 0, 0, 1), 0, 0, 800, 600,
       true, 3.995f, 0, (100 - 599 / 3.995f) / 2},
      {"no zoom yet fits the whole drawing", Prefs(200, 100, 0, 0, 0), 400, 300, 800, 600, true,
       3.995f, 0, (100 - 599 / 3.995f) / 2},
  };
  for (const RefitCase& c : cases) {
    SCOPED_TRACE(c.what);
    WindowPrefs p = c.before;
    FE_RefitView(&p, c.oldW, c.oldH, c.newW, c.newH, c.fit);
    EXPECT_NEAR(p.zoom, c.zoom, 1e-5);
    EXPECT_NEAR(p.scrollX, c.scrollX, 1e-3);
    EXPECT_NEAR(Below(p), c.below, 1e-3);
    EXPECT_TRUE(std::isfinite(p.zoom) && std::isfinite(p.scrollX) && std::isfinite(p.scrollY));
  }
}

TEST(ViewArea, FollowsScrollAndZoom) {
  FloatBounds a{};
  WindowPrefs p = Prefs(0, 0, 10, 0, 4);
  p.scrollY = 130;
  ASSERT_TRUE(FE_VisibleArea(p, 800, 600, &a));
  EXPECT_FLOAT_EQ(a.minX, 10);
  EXPECT_FLOAT_EQ(a.maxX, 210);
  EXPECT_FLOAT_EQ(a.minY, -20);
  EXPECT_FLOAT_EQ(a.maxY, 130);
  EXPECT_FALSE(FE_VisibleArea(Prefs(0, 0, 0, 0, 0), 800, 600, &a));
  EXPECT_FALSE(FE_VisibleArea(Prefs(0, 0, 0, 0, 4), 0, 600, &a));
}

// The control's window pixels as the engine sees them: a shared surface
// adopted under the control's window id.
TEST(ViewDraw, SuspendedDrawingLeavesThePixelsAndTheEmptyViewIsTheBackground) {
  constexpr uint32_t kControl = 0x5EED;
  int fd = -1;
  PG_Surface* mine = PW_NewSharedSurface(40, 30, &fd);
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(PW_AdoptForeignSurface(kControl, fd, 40, 30, mine->rowBytes), 0);
  OS_InstallWindowSurfaces();
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const uint32_t*>(mine->bits + y * mine->rowBytes)[x] & 0xFFFFFF;
  };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      reinterpret_cast<uint32_t*>(mine->bits + y * mine->rowBytes)[x] = 0x123456;
  EngRequestHeader h = ENG_DefaultHeader();
  h.controlWindow = kControl;
  h.client = Rect{0, 0, 30, 40};
  h.suspendDrawing = 1;
  EXPECT_EQ(RedrawDocView(h), 0);
  EXPECT_EQ(pixel(0, 0), 0x123456u);
  EXPECT_EQ(pixel(39, 29), 0x123456u);
  h.suspendDrawing = 0;
  FE_SetViewBackground(0x0000FF00);
  EXPECT_EQ(RedrawDocView(h), 1);
  EXPECT_EQ(pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(pixel(39, 29), 0x00FF00u);
  FE_SetViewBackground(0x00FFFFFF);
  PW_ForgetForeignSurface(kControl);
  PW_DisposeSharedSurface(mine);
}

std::u16string IdOf(GrObjectHandle o) {
  char16_t id[256] = {};
  GetObjectInfoId(id, OBJ_Info(o), 255);
  return id;
}

class AutoIds : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    handle_ = NewDocumentWithLayers();
    ASSERT_NE(handle_, nullptr);
    doc_ = DOC_Record(handle_);
  }
  void TearDown() override { DisposeDocumentRecord(handle_); }
  Handle handle_ = nullptr;
  DocumentRecord* doc_ = nullptr;
};

TEST_F(AutoIds, NewDocumentsHaveTheirLayersAndRoot) {
  ASSERT_NE(GetStandardLayer(doc_), nullptr);
  ASSERT_NE(GetBackgroundLayer(doc_), nullptr);
  EXPECT_EQ(GetActiveLayer(doc_), GetStandardLayer(doc_));
  ASSERT_NE(doc_->objects.root, nullptr);
  EXPECT_EQ(IdOf(doc_->objects.root), u"$ROOT");
}

TEST_F(AutoIds, RotationTurnsTheDrawingAboutItsCentre) {
  ObjDocumentScope scope(doc_);
  const FloatPoint3D a{0, 0, 0}, b{100, 20, 0};
  GrObjectHandle line = NewLineObject(&a, &b, nullptr);
  ASSERT_NE(line, nullptr);
  AddToLayer(GetStandardLayer(doc_), line);
  ViewEntry view{};
  // Too small an angle turns nothing.
  int status = -1;
  EXPECT_FALSE(RotateDrawing(doc_, &view, 0.00005f, &status));
  EXPECT_EQ(status, kNoErr);
  EXPECT_NEAR(OBJ_Bounds(line).maxX, 100, 1e-3);
  // 90 degrees about the centre (50, 10): x spans 40..60, y -40..60 (the
  // bounds hold half the pen's width, 0.15 mm, on every side).
  ASSERT_TRUE(RotateDrawing(doc_, &view, 90, &status));
  EXPECT_EQ(status, kNoErr);
  const FloatBounds3D box = OBJ_Bounds(line);
  EXPECT_NEAR(box.minX, 40 - 0.15, 1e-3);
  EXPECT_NEAR(box.maxX, 60 + 0.15, 1e-3);
  EXPECT_NEAR(box.minY, -40 - 0.15, 1e-3);
  EXPECT_NEAR(box.maxY, 60 + 0.15, 1e-3);
}

// The turn measures the drawing before and after it, storing every box.
// Refused any one allocation, it turns the drawing and frames it with the
// turned boxes, or it says it could not: never a success whose boxes the
// measuring could not store.
TEST_F(AutoIds, ATurnWhoseBoxesCannotBeStoredSaysSo) {
  int unmeasured = 0;
  RefuseEachInTurn([&](int n) {
    DisposeDocumentRecord(handle_);
    handle_ = NewDocumentWithLayers();
    ASSERT_NE(handle_, nullptr);
    doc_ = DOC_Record(handle_);
    ObjDocumentScope scope(doc_);
    // A line packed as a read drawing's, drawn from a to b without a pen
    // and back with one: its box, widened by half the pen's width at a and
    // not at b, takes floats (a box widened alike on every side the short
    // form holds), so that storing it needs memory.
    const FloatPoint3D a{0, 0, 0}, b{100, 20, 0};
    GrObjectHandle line = NewLineObject(&a, &b, nullptr);
    ASSERT_NE(line, nullptr);
    const PathSegment back{0, OBJ_SegStyle(line, 0), a};
    ASSERT_EQ(InsertObjectPoints(line, 1, 1, &back), kNoErr);
    SegmentStyle none = OBJ_SegStyle(line, 0);
    none.pen = kNoKey;
    ASSERT_EQ(OBJ_SetSegStyle(line, 0, none), kNoErr);
    OBJ_PackPath(line);
    RecomputeObjectBounds(line);
    AddToLayer(GetStandardLayer(doc_), line);
    ViewEntry view{};
    int status = -1;
    bool turned;
    {
      RefuseNth refuse(n);
      turned = RotateDrawing(doc_, &view, 90, &status);
    }
    if (!turned) {
      // Not measured: nothing turned.
      EXPECT_EQ(status, kErrMemory);
      EXPECT_NEAR(OBJ_PathEnd(line, 0).x, 100, 1e-3);
      ++unmeasured;
      return;
    }
    if (status != kNoErr) {
      EXPECT_EQ(status, kErrMemory);
      return;
    }
    // Turned about the centre of the area, (49.925, 9.925): a at (59.85,
    // -40) widened by half the 0.3 mm pen, b at (39.85, 60) not.
    const FloatBounds3D box = OBJ_Bounds(line);
    EXPECT_NEAR(box.minX, 39.85, 1e-3);
    EXPECT_NEAR(box.maxX, 59.85 + 0.15, 1e-3);
    EXPECT_NEAR(box.minY, -40 - 0.15, 1e-3);
    EXPECT_NEAR(box.maxY, 60, 1e-3);
  });
  EXPECT_GE(unmeasured, 1);
}

TEST_F(AutoIds, LayersByListOrderGroupsByNumber) {
  ObjDocumentScope scope(doc_);
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  ASSERT_NE(group, nullptr);
  GrObjectHandle inner = NewObject(0, GROBJ_GROUP);
  (void)OBJ_SetFirstChild(group, inner);
  OBJ_Header(inner)->parent = group;
  AddToLayer(GetStandardLayer(doc_), group);
  ASSERT_EQ(AssignAutoIds(doc_, doc_->objects.drawing), 0);
  // Standard layer first, then the background layer.
  GrObjectHandle first = doc_->objects.drawing;
  EXPECT_EQ(IdOf(first), u"AUTOLAYER_1");
  EXPECT_EQ(IdOf(OBJ_Header(first)->next), u"AUTOLAYER_2");
  char16_t name[256] = {};
  GetObjectInfoName(name, OBJ_Info(first), 255);
  EXPECT_EQ(std::u16string(name), std::u16string(OBJ_Rec<GrLayerObject>(first)->name));
  EXPECT_EQ(IdOf(group), u"AUTOGROUP_" + [&] {
    std::string s = std::to_string(OBJ_Header(group)->id);
    return std::u16string(s.begin(), s.end());
  }());
  EXPECT_NE(INFO_Header(OBJ_Info(inner))->hotspotFlags & 0x40000000, 0);
  char16_t type[64] = {};
  GetObjectInfoType(type, OBJ_Info(inner), 63);
  EXPECT_EQ(std::u16string(type), u"grnode");
  // Objects already named keep their ids on a second walk.
  ASSERT_EQ(SetObjectInfoId(OBJ_Info(group), u"kept"), 0);
  ASSERT_EQ(AssignAutoIds(doc_, doc_->objects.drawing), 0);
  EXPECT_EQ(IdOf(group), u"kept");
}

}  // namespace
