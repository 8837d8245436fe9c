// The magnifier and the global view in windows of a control, driven by the
// requests 0xF010 to 0xF017 with injected input: the slider's maths, the
// page fitted into the global view, its picture kept until the drawing
// changes, the frame's hit test and drag moving the main view, and the
// magnifier showing the area around the pointer at its zoom.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/links/views/tests/linkparts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviews.h"
#include "engine/frontend/tests/controlwin.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/links/targets/hotspots.h"
#include "engine/render/record/renderrecord.h"
#include "engine/render/offscreen/globalview.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace views_test {
namespace {

constexpr uint32_t kControl = 0x5EE5, kGlobal = 0x5EE6, kMagnifier = 0x5EE7;
constexpr int kW = 400, kH = 300;        // the control's client area
constexpr int kGW = 200, kGH = 100;      // the global view's
constexpr int kMW = 130, kMH = 100;      // the magnifier's

void PutRect(uint8_t* p, const Rect& r) {
  ENG_PutI32(p, r.top);
  ENG_PutI32(p + 4, r.left);
  ENG_PutI32(p + 8, r.bottom);
  ENG_PutI32(p + 12, r.right);
}

class Views : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    fe_testing::StartControlChannel(u"QORVIEW_FE_VIEWS_");
  }
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    DocWindowsTest::TearDownTestSuite();
  }

  void SetUp() override {
    control_.Adopt(kControl, kW, kH);
    global_.Adopt(kGlobal, kGW, kGH);
    magnifier_.Adopt(kMagnifier, kMW, kMH);
    OS_InstallWindowSurfaces();
    DocWindowsTest::SetUp();
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    {
      ObjDocumentScope scope(doc_);
      ASSERT_TRUE(AddDefaultLayers(doc_));
      // A black square 100..200 x 100..200 on a page of 400 x 200.
      const FloatPoint3D c[4] = {{100, 100, 0}, {200, 100, 0}, {200, 200, 0}, {100, 200, 0}};
      GrObjectHandle square = NewRectangleObject(c, 0, 0);
      ASSERT_NE(square, nullptr);
      RecomputeObjectBounds(square);
      AddChildren(GetStandardLayer(doc_), square, false);
    }
    WindowPrefs& p = doc_->prefs.window;
    p.extentX = 400;
    p.extentY = 200;
    p.scrollX = 50;
    p.scrollY = 180;  // the main view's top-left at (50, 180)
    p.zoom = 2;
    header_ = ENG_DefaultHeader();
    header_.controlWindow = kControl;
    header_.docWindow = window_;
    header_.client = Rect{0, 0, kH, kW};
    StoreDocChannelHeader(window_, FE_ResolveDocument(window_), header_);
  }
  void TearDown() override {
    fe_testing::ClearInput();
    DocWindowsTest::TearDown();
    for (fe_testing::ControlSurface* s : {&control_, &global_, &magnifier_}) s->Forget();
  }

  static int32_t Send(uint32_t code, std::vector<uint8_t>& record) {
    return fe_testing::SendRequest(code, record);
  }
  // The 60-byte records of 0xF010, 0xF011, 0xF013 and the 64 of 0xF012.
  std::vector<uint8_t> WindowRecord(uint32_t window, const Rect& client, size_t size) const {
    std::vector<uint8_t> r(size, 0);
    ENG_PutU32(r.data(), window);
    PutRect(r.data() + 4, header_.client);
    PutRect(r.data() + 20, client);
    ENG_PutU32(r.data() + 36, window_);
    return r;
  }
  std::vector<uint8_t> GlobalRecord() const {
    std::vector<uint8_t> r = WindowRecord(kGlobal, Rect{0, 0, kGH, kGW}, kEngGlobalViewSize);
    ENG_PutI32(r.data() + 44, 1);
    ENG_PutU16(r.data() + 48, 0xFFFF);  // red frame
    r[54] = 1;
    return r;
  }
  // The input records of 0xF014 (120 bytes) and 0xF016 / 0xF017 (124).
  std::vector<uint8_t> InputRecord(uint32_t window, const Rect& client, Point p, size_t size) const {
    std::vector<uint8_t> r(size, 0);
    EngRequestHeader h = header_;
    h.kind = EngKindInput;
    h.recordSize = uint32_t(size);
    ENG_EncodeHeader(h, r.data());
    ENG_PutU32(r.data() + 72, window);
    ENG_PutI32(r.data() + 76, p.x);
    ENG_PutI32(r.data() + 80, p.y);
    PutRect(r.data() + 88, client);
    return r;
  }
  void AttachGlobal() {
    std::vector<uint8_t> r = WindowRecord(kGlobal, Rect{0, 0, kGH, kGW}, kEngGlobalViewSize);
    Send(EngMsgAttachGlobalView, r);
  }
  fe_testing::ControlSurface control_, global_, magnifier_;
  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  EngRequestHeader header_{};
};

TEST(ViewsSlider, TrackThumbAndPointer) {
  Rect track{};
  int32_t centre = 0;
  EXPECT_FALSE(GetZoomSliderTrack(Rect{0, 0, 48, 30}, &track, &centre));
  ASSERT_TRUE(GetZoomSliderTrack(Rect{0, 0, 220, 30}, &track, &centre));
  EXPECT_EQ(centre, 15);
  EXPECT_EQ(track.top, 20);
  EXPECT_EQ(track.bottom, 200);
  const ZoomSlider s{2.5, 1, 19};  // a range of 18 over 180 pixels
  EXPECT_EQ(ZoomSliderThumbY(s, track), 200 - 15);
  struct Case {
    int32_t y;
    double value;
  } cases[] = {{260, 1}, {200, 1}, {196, 1}, {195, 1.5}, {110, 10}, {25, 18.5}, {24, 19}, {0, 19}, {-40, 19}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ZoomSliderValueAt(s, track, c.y), c.value) << c.y;
  EXPECT_DOUBLE_EQ(ZoomSliderValueAt(s, Rect{50, 0, 50, 2}, 10), 1) << "a track of no height";
}

TEST(ViewsFit, ThePageCentredAlongTheSideWithRoomToSpare) {
  WindowPrefs p{};
  p.extentX = 400;
  p.extentY = 200;
  FloatBounds page{};
  double y0 = 0, x0 = 0, zoom = 0;
  // Wider than the page's proportions: the height limits, centred across.
  ASSERT_TRUE(FitPageToRect(&page, Rect{0, 0, 100, 300}, &y0, &x0, p, &zoom));
  EXPECT_DOUBLE_EQ(zoom, 0.5);
  EXPECT_DOUBLE_EQ(x0, -(300 / 0.5 - 400) / 2);
  EXPECT_DOUBLE_EQ(y0, 200);
  EXPECT_FLOAT_EQ(page.maxX, 400);
  // Taller: the width limits, centred up and down.
  ASSERT_TRUE(FitPageToRect(&page, Rect{0, 0, 200, 200}, &y0, &x0, p, &zoom));
  EXPECT_DOUBLE_EQ(zoom, 0.5);
  EXPECT_DOUBLE_EQ(x0, 0);
  EXPECT_DOUBLE_EQ(y0, 200 + (200 / 0.5 - 200) / 2);
  EXPECT_FALSE(FitPageToRect(&page, Rect{0, 0, 0, 200}, &y0, &x0, p, &zoom));
}

TEST_F(Views, TheGlobalViewShowsThePageAndTheFrameAndKeepsItsPicture) {
  std::vector<uint8_t> draw = GlobalRecord();
  // Not attached: the window is erased, nothing kept.
  EXPECT_EQ(Send(EngMsgDrawGlobalView, draw), 0);
  EXPECT_EQ(doc_->globalViewImage, nullptr);
  AttachGlobal();
  ASSERT_NE(doc_->globalViewPort, nullptr);
  EXPECT_EQ(doc_->globalViewDirty, 1);
  EXPECT_EQ(Send(EngMsgDrawGlobalView, draw), 0);
  // The page (400 x 200) at 0.5 in 200 x 100: the square's outline at
  // pixels 50..100 x 0..50; the main view (200 x 150 mm from (50, 180))
  // framed in red at 25..125 x 10..85.
  EXPECT_GT(global_.Count(0x000000, Rect{0, 48, 52, 53}), 40) << "the square's left side";
  EXPECT_GT(global_.Count(0xFFFFFF, Rect{0, 0, kGH, kGW}), 15000) << "the page's background";
  EXPECT_EQ(global_.Count(0x000000, Rect{60, 0, 100, 45}), 0);
  EXPECT_GT(global_.Count(0xFF0000, Rect{10, 25, 11, 125}), 95) << "the frame's top";
  EXPECT_GT(global_.Count(0xFF0000, Rect{10, 24, 86, 26}), 70) << "the frame's left";
  EXPECT_EQ(doc_->globalViewDirty, 0);
  // A second drawing copies the kept picture: nothing rendered again,
  // even when the drawing would now look different.
  GPort image = doc_->globalViewImage;
  doc_->prefs.window.extentX = 800;
  EXPECT_EQ(Send(EngMsgDrawGlobalView, draw), 0);
  EXPECT_EQ(doc_->globalViewImage, image);
  EXPECT_GT(global_.Count(0x000000, Rect{0, 48, 52, 53}), 40);
  // A resized window makes the ports again and renders once.
  ENG_PutI32(draw.data() + 20 + 8, kGH / 2);
  EXPECT_EQ(Send(EngMsgDrawGlobalView, draw), 0);
  Rect r{};
  OSG_GetPortRect(doc_->globalViewImage, &r);
  EXPECT_EQ(r.bottom, kGH / 2);
  // Detaching gives the window's context back.
  std::vector<uint8_t> detach = WindowRecord(0, Rect{}, kEngGlobalViewSize);
  Send(EngMsgAttachGlobalView, detach);
  EXPECT_EQ(doc_->globalViewPort, nullptr);
}

// A hotspot highlighted over the finished picture (as the main view frames
// it) is framed in the global view's picture too, and only while it is
// highlighted.
TEST_F(Views, TheGlobalViewShowsHighlightedHotspots) {
  const RenderServices kept = *RND_GetServices();
  const PortRGB keptColor = LK_DefaultHighlightColor();
  AddLinksForTests();
  LK_SetDefaultHighlightColor(PortRGB{0, int16_t(-1), 0});  // green, unlike the red frame
  Handle info = nullptr;
  {
    // A hotspot group whose region is the rectangle 260..360 x 20..60 mm:
    // pixels 130..180 x 70..90 of the global view.
    ObjDocumentScope scope(doc_);
    GrObjectHandle group = NewObject(0, GROBJ_GROUP);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(NewObjectInfo(&info), 0);
    OBJ_SetInfo(group, info);
    const FloatPoint corners[] = {{260, 20}, {360, 60}};
    ASSERT_EQ(AddRegionShape(&INFO_Header(info)->region, 1, 2, corners), 0);
    OBJ_SetBounds(group, {20, 260, 60, 360, 0, 0});
    AddChildren(GetStandardLayer(doc_), group, false);
  }
  AttachGlobal();
  std::vector<uint8_t> draw = GlobalRecord();
  const Rect bottom{86, 135, 94, 175}, left{72, 126, 88, 134}, inside{76, 140, 84, 170};
  for (const bool highlighted : {true, false}) {
    SCOPED_TRACE(highlighted ? "highlighted" : "plain");
    INFO_Header(info)->hotspotFlags = kHotspotFlag | kHotspotOverlay | (highlighted ? kHotspotHighlighted : 0);
    doc_->globalViewDirty = 1;
    EXPECT_EQ(Send(EngMsgDrawGlobalView, draw), 0);
    EXPECT_GT(global_.Count(0x00FF00, bottom), highlighted ? 150 : -1) << "the region's bottom side";
    EXPECT_GT(global_.Count(0x00FF00, left), highlighted ? 50 : -1) << "its left side";
    if (!highlighted) EXPECT_EQ(global_.Count(0x00FF00, Rect{0, 0, kGH, kGW}), 0);
    EXPECT_EQ(global_.Count(0x00FF00, inside), 0) << "framed, not filled";
  }
  LK_SetDefaultHighlightColor(keptColor);
  RND_SetServices(&kept);
}

TEST_F(Views, TheFramesHitTestAndDragMoveTheMainView) {
  AttachGlobal();
  std::vector<uint8_t> draw = GlobalRecord();
  Send(EngMsgDrawGlobalView, draw);
  const Rect client{0, 0, kGH, kGW};
  std::vector<uint8_t> hit = InputRecord(kGlobal, client, Point{60, 40}, kEngGlobalViewInputSize);
  EXPECT_EQ(Send(EngMsgGlobalViewHitTest, hit), 1);
  hit = InputRecord(kGlobal, client, Point{150, 40}, kEngGlobalViewInputSize);
  EXPECT_EQ(Send(EngMsgGlobalViewHitTest, hit), -1);

  const WindowPrefs before = doc_->prefs.window;
  // Outside the frame: nothing moves.
  fe_testing::InjectDrag(Point{150, 40}, {Point{170, 50}});
  std::vector<uint8_t> input = InputRecord(kGlobal, client, Point{150, 40}, kEngGlobalViewInputSize);
  EXPECT_EQ(Send(EngMsgGlobalViewInput, input), 0);
  fe_testing::ClearInput();
  EXPECT_EQ(doc_->prefs.window.scrollX, before.scrollX);
  // Inside without a move: nothing either.
  fe_testing::InjectDrag(Point{60, 40}, {Point{60, 40}});
  input = InputRecord(kGlobal, client, Point{60, 40}, kEngGlobalViewInputSize);
  EXPECT_EQ(Send(EngMsgGlobalViewInput, input), 0);
  fe_testing::ClearInput();
  EXPECT_EQ(doc_->prefs.window.scrollY, before.scrollY);
  // A drag of (20, 10) pixels at 0.5 pixels a millimetre: the main view
  // moves 40 mm right and 20 mm down, its zoom kept.
  fe_testing::InjectDrag(Point{60, 40}, {Point{70, 45}, Point{80, 50}});
  input = InputRecord(kGlobal, client, Point{60, 40}, kEngGlobalViewInputSize);
  EXPECT_EQ(Send(EngMsgGlobalViewInput, input), kGlobalViewMoved);
  PW_ClearInput();
  EXPECT_NEAR(doc_->prefs.window.zoom, before.zoom, 0.03);
  const FloatPoint was = FE_DeviceToWorld(before, header_.client, Point{kW / 2, kH / 2});
  const FloatPoint now = FE_DeviceToWorld(doc_->prefs.window, header_.client, Point{kW / 2, kH / 2});
  EXPECT_NEAR(now.x - was.x, 40, 1.5);
  EXPECT_NEAR(now.y - was.y, -20, 1.5);
  // The control caches the new view from the method-3 reply.
  const uint8_t* reply = OS_GetSharedMemory() + 4;
  EXPECT_EQ(ENG_GetI32(reply + kEngMethodCode), 3);
  EXPECT_FLOAT_EQ(ENG_GetF32(reply + kEngFieldR), doc_->prefs.window.scrollX);
}

TEST_F(Views, TheMagnifierShowsTheAreaAroundThePointerAndItsSliderSetsTheZoom) {
  const Rect client{0, 0, kMH, kMW};
  std::vector<uint8_t> attach = WindowRecord(kMagnifier, client, kEngMagnifierSize);
  ENG_PutI32(attach.data() + 40, kMagnifierSlider);
  Send(EngMsgAttachMagnifier, attach);
  ASSERT_NE(doc_->magnifierPort, nullptr);
  std::vector<uint8_t> draw = WindowRecord(kMagnifier, client, kEngMagnifierPointSize);
  ENG_PutI32(draw.data() + 40, kMagnifierSlider);
  // The pointer on the square's left side (x 100 mm, y 150 mm) of the main
  // view: pixel (100, 60) at zoom 2.
  ENG_PutI32(draw.data() + 44, 100);
  ENG_PutI32(draw.data() + 48, 60);
  const float zoom = float(8 * MAP_GetScreenScale());
  ENG_PutF32(draw.data() + 52, zoom);
  ENG_PutF32(draw.data() + 56, float(0.5 * MAP_GetScreenScale()));
  ENG_PutF32(draw.data() + 60, float(16 * MAP_GetScreenScale()));
  EXPECT_EQ(Send(EngMsgDrawMagnifier, draw), 0);
  EXPECT_FLOAT_EQ(doc_->magnifierZoom, zoom);
  // The content (100 x 100 right of the strip) has the side at its centre
  // column, running its whole height; the slider strip is drawn.
  EXPECT_GT(magnifier_.Count(0x000000, Rect{0, 30 + 48, kMH, 30 + 53}), 90);
  EXPECT_EQ(magnifier_.Count(0x000000, Rect{0, 30 + 60, kMH, kMW}), 0);
  // The strip in the button face colour, its track sunken.
  EXPECT_GT(magnifier_.Count(0xD4D0C8, Rect{0, 0, kMH, 30}), 1500);
  // A pointer outside the control's area leaves the content erased.
  ENG_PutI32(draw.data() + 44, kW + 10);
  EXPECT_EQ(Send(EngMsgDrawMagnifier, draw), 0);
  EXPECT_EQ(magnifier_.Count(0x000000, Rect{0, 30, kMH, kMW}), 0);

  // The slider: off the track nothing; dragged below the track's bottom
  // the smallest zoom, above its top the largest.
  struct Case {
    Point press, to;
    int32_t result;
    double times;  // of the screen scale
  } cases[] = {{{2, 50}, {2, 50}, -1, 0}, {{15, 50}, {15, kMH + 20}, 1, 0.5}, {{15, 50}, {15, -5}, 1, 16}};
  for (const Case& c : cases) {
    fe_testing::InjectDrag(c.press, {c.to});
    std::vector<uint8_t> input = InputRecord(kMagnifier, client, c.press, kEngMagnifierInputSize);
    ENG_PutF32(input.data() + 112, float(0.5 * MAP_GetScreenScale()));
    ENG_PutF32(input.data() + 116, float(16 * MAP_GetScreenScale()));
    EXPECT_EQ(Send(EngMsgMagnifierInput, input), c.result);
    fe_testing::ClearInput();
    if (c.result != 1) continue;
    EXPECT_NEAR(doc_->magnifierZoom, c.times * MAP_GetScreenScale(), 1e-4);
    EXPECT_NEAR(ENG_GetF32(OS_GetSharedMemory() + 4 + 44), doc_->magnifierZoom, 1e-6);
  }
}

}  // namespace
}  // namespace views_test
