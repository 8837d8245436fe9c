// The mouse in the control's window, driven by injected input as a person
// drags, clicks and turns the wheel: the zoom tools' rubber band and
// clicks, the hand's pan over the cached picture, the wheel's cap, the hit
// test and the tool bar's layout, picture and presses; in the view window
// of OpenGL mode also the hover, the releases, the double click, the right
// button's turn of the model and the middle button's reset.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/filter/hn/hncallbacks.h"
#include "engine/filter/hn/hnviewi.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/frontend/ferotate.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/feviews.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/tests/controlwin.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviewmouse.h"
#include "engine/frontend/feprefs.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/render/mesh/meshdata.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/animation/animplayer.h"
#include "engine/render/device/renderdevice.h"
#include "engine/frontend/fechannel.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/port/gport.h"
#include "platform/input/pinput.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/memory/tests/refuseone.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/resource/osresource.h"

namespace mouse_test {
namespace {

constexpr uint32_t kControl = 0x5EE1;
constexpr int kW = 400, kH = 300;
constexpr uint32_t kHand = 0x1, kZoomIn = 0x2, kZoomOut = 0x4;

// What the control shows in OpenGL mode: its view window's pixels
// composited over its own, as the control does.
bool CompositeViewWindow(PG_Surface* into) {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) != 0) return false;
  const int sent = PW_SendChildSurfaces(kControl, ends[0]);
  const bool done = sent == 1 && PW_CompositeChildSurfaces(into, ends[1], sent) == 1;
  close(ends[1]);
  return done;
}

// The band from (20, 30) to (220, 230) shows between two pictures of the
// client area: every side has pixels that changed, its inside none.
void ExpectBandShown(const std::vector<uint32_t>& before, const std::vector<uint32_t>& during) {
  int changed[4] = {};
  for (int x = 20; x <= 220; ++x) {
    changed[0] += during[30 * kW + x] != before[30 * kW + x];
    changed[1] += during[230 * kW + x] != before[230 * kW + x];
  }
  for (int y = 30; y <= 230; ++y) {
    changed[2] += during[y * kW + 20] != before[y * kW + 20];
    changed[3] += during[y * kW + 220] != before[y * kW + 220];
  }
  for (int side = 0; side < 4; ++side) EXPECT_GT(changed[side], 40) << "side " << side;
  EXPECT_EQ(during[130 * kW + 120], before[130 * kW + 120]) << "inside the band nothing changes";
}

class Mouse : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    std::u16string name = u"QORVIEW_FE_MOUSE_";
    for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
    ASSERT_TRUE(OS_CreateMutex(name.c_str()));
    ASSERT_TRUE(OS_CreateSharedMemory());
    ASM_AssembleEngine();
    FE_InstallView();
  }
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    DocWindowsTest::TearDownTestSuite();
  }

  void SetUp() override {
    int fd = -1;
    surface_ = PW_NewSharedSurface(kW, kH, &fd);
    ASSERT_NE(surface_, nullptr);
    ASSERT_EQ(PW_AdoptForeignSurface(kControl, fd, kW, kH, surface_->rowBytes), 0);
    OS_InstallWindowSurfaces();
    DocWindowsTest::SetUp();
    window_ = Open();
    doc_ = GetDocumentRecord(window_);
    {
      ObjDocumentScope scope(doc_);
      ASSERT_TRUE(AddDefaultLayers(doc_));
      // The outline of a square 100..200 x 100..200 mm in black.
      const FloatPoint3D c[4] = {{100, 100, 0}, {200, 100, 0}, {200, 200, 0}, {100, 200, 0}};
      square_ = NewRectangleObject(c, 0, 0);
      ASSERT_NE(square_, nullptr);
      RecomputeObjectBounds(square_);
      AddChildren(GetStandardLayer(doc_), square_, false);
    }
    WindowPrefs& p = doc_->prefs.window;
    p.extentX = kW;
    p.extentY = kH;
    p.scrollX = 0;
    p.scrollY = kH;  // the top edge of the view at y = 300
    p.zoom = 1;
    header_ = ENG_DefaultHeader();
    header_.controlWindow = kControl;
    header_.docWindow = window_;
    header_.client = Rect{0, 0, kH, kW};
    // The tools in use: Hand, Zoom In and Zoom Out on a bar at the bottom
    // left (pixels 2..83 x 280..297).
    header_.toolOptions = 1;
    header_.shownToolsA = 0x1 | 0x2 | 0x4;
    header_.shownToolsB = 0;
    StoreDocChannelHeader(window_, FE_ResolveDocument(window_), header_);
  }
  void TearDown() override {
    PW_ClearInput();
    PIN_SetButtons(0);
    PIN_SetPointer(Point{0, 0});
    DocWindowsTest::TearDown();
    PW_ForgetForeignSurface(kControl);
    PW_DisposeSharedSurface(surface_);
  }

  // A press at a, moves through the points, release at the last.
  static void Drag(Point a, std::initializer_list<Point> path) { fe_testing::InjectDrag(a, path); }
  int32_t Click(uint32_t tool, Point at, uint32_t modifiers = 0) {
    header_.stateWord = tool;
    return ClickInView(header_, at, modifiers);
  }
  uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(surface_->bits + y * surface_->rowBytes)[x] & 0xFFFFFF;
  }
  // The whole picture, row after row.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    out.reserve(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.push_back(Pixel(x, y));
    return out;
  }
  // How many pixels differ from a picture Pixels() took.
  int PixelsChangedSince(const std::vector<uint32_t>& before) const {
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) differ += Pixel(x, y) != before[y * kW + x];
    return differ;
  }
  FloatPoint WorldAt(Point p) const { return FE_DeviceToWorld(doc_->prefs.window, header_.client, p); }
  WindowPrefs& Prefs() { return doc_->prefs.window; }

  PG_Surface* surface_ = nullptr;
  WindowRef window_ = 0;
  DocumentRecord* doc_ = nullptr;
  GrObjectHandle square_ = nullptr;
  EngRequestHeader header_{};
};

TEST_F(Mouse, TheZoomToolsBandClickAndShift) {
  struct Case {
    const char* what;
    uint32_t tool;
    uint32_t modifiers;
    Point from, to;
    double zoom;
    Point fixed;       // a device point whose world point stays (when band is false)
    bool band;         // the band's centre comes to the view's centre
  } cases[] = {
      {"a band zooms to it", kZoomIn, 0, {20, 20}, {120, 70}, 4, {}, true},
      {"a 10 x 2 band is a click: times 2 at the start", kZoomIn, 0, {50, 60}, {60, 62}, 2, {50, 60}, false},
      {"a 2-pixel click zooms in at the point", kZoomIn, 0, {80, 90}, {81, 91}, 2, {80, 90}, false},
      {"zoom out halves at once", kZoomOut, 0, {80, 90}, {80, 90}, 0.5, {80, 90}, false},
      {"shift turns zoom out into a band", kZoomOut, EVT_MOD_SHIFT, {20, 20}, {120, 70}, 4, {}, true},
      {"shift turns zoom in into zoom out", kZoomIn, EVT_MOD_SHIFT, {80, 90}, {80, 90}, 0.5, {80, 90}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prefs().zoom = 1;
    Prefs().scrollX = 0;
    Prefs().scrollY = kH;
    const FloatPoint before = WorldAt(c.band ? Point{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2} : c.fixed);
    Drag(c.from, {Point{(c.from.x + c.to.x) / 2, c.from.y}, c.to});
    EXPECT_EQ(Click(c.tool, c.from, c.modifiers), kClickViewChanged);
    PW_ClearInput();
    EXPECT_NEAR(Prefs().zoom, c.zoom, 1e-5);
    const FloatPoint after = WorldAt(c.band ? Point{kW / 2, kH / 2} : c.fixed);
    EXPECT_NEAR(after.x, before.x, 0.6 / Prefs().zoom);
    EXPECT_NEAR(after.y, before.y, 0.6 / Prefs().zoom);
    // The control caches the new view from the reply.
    const uint8_t* reply = OS_GetSharedMemory() + 4;
    EXPECT_EQ(ENG_GetI32(reply + kEngMethodCode), 3);
    EXPECT_FLOAT_EQ(ENG_GetF32(reply + kEngFieldR + 8), Prefs().zoom);
    EXPECT_FLOAT_EQ(ENG_GetF32(reply + kEngFieldR), Prefs().scrollX);
  }
}

TEST_F(Mouse, TheRubberBandInvertsAndDrawingItAgainTakesItOff) {
  ASSERT_EQ(RedrawDocView(header_), 1);
  const std::vector<uint32_t> before = Pixels();
  bool made = false;
  GPort port = FE_OpenControlPort(header_, &made);
  ASSERT_NE(port, nullptr);
  FE_Feedback band;
  ASSERT_TRUE(FE_BeginFeedback(&band, port));
  FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
  FE_FeedbackShow(&band);
  const std::vector<uint32_t> during = Pixels();
  ExpectBandShown(before, during);
  FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
  FE_EndFeedback(&band);
  FE_CloseControlPort(port, made);
  EXPECT_EQ(PixelsChangedSince(before), 0);
}

// A band moved twice and taken off, with each allocation refused in turn:
// the feedback's end answers 0 only when the picture is as it was before,
// and kErrMemory otherwise (a stroke that failed is not followed by one
// that would invert a band on that was never drawn).
TEST_F(Mouse, ABandThatCannotBeDrawnSaysSoAtItsEnd) {
  ASSERT_EQ(RedrawDocView(header_), 1);
  const std::vector<uint32_t> before = Pixels();
  bool made = false;
  GPort port = FE_OpenControlPort(header_, &made);
  ASSERT_NE(port, nullptr);
  int failed = 0;
  RefuseEachInTurn([&](int n) {
    RefuseNth refuse(n);
    FE_Feedback band;
    int status = 0;
    if (FE_BeginFeedback(&band, port)) {
      FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
      FE_FeedbackShow(&band);
      FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
      FE_FeedbackRect(&band, Point{40, 30}, Point{120, 130});
      FE_FeedbackShow(&band);
      FE_FeedbackRect(&band, Point{40, 30}, Point{120, 130});
      status = FE_EndFeedback(&band);
    }
    refuse.Restore();
    const int differ = PixelsChangedSince(before);
    if (status != 0) {
      EXPECT_EQ(status, kErrMemory);
      ++failed;
    } else {
      EXPECT_EQ(differ, 0) << "a band left behind by feedback that said it was whole";
    }
    // What a failed band left is drawn again, as its caller does.
    if (differ != 0) ASSERT_EQ(RedrawDocView(header_), 1);
  });
  FE_CloseControlPort(port, made);
  EXPECT_GT(failed, 0);
}

TEST_F(Mouse, TheHandMovesTheCachedPictureAndTheScrollOffsets) {
  ASSERT_EQ(RedrawDocView(header_), 1);
  // The square's left side is the column 100 of the picture.
  ASSERT_EQ(Pixel(100, 150), 0x000000u);
  ASSERT_EQ(Pixel(103, 150), 0xFFFFFFu);
  FE_SetViewBackground(0x0000FF00);
  Drag(Point{50, 50}, {Point{55, 52}, Point{80, 70}});
  EXPECT_EQ(Click(kHand, Point{50, 50}), kClickViewChanged);
  FE_SetViewBackground(0x00FFFFFF);
  // The picture moved by (30, 20) without being drawn again; the strips it
  // uncovered are the background.
  EXPECT_EQ(Pixel(130, 170), 0x000000u);
  EXPECT_EQ(Pixel(100, 150), 0xFFFFFFu);
  EXPECT_EQ(Pixel(10, 150), 0x00FF00u);
  EXPECT_EQ(Pixel(200, 10), 0x00FF00u);
  EXPECT_NEAR(Prefs().scrollX, -30, 1e-4);
  EXPECT_NEAR(Prefs().scrollY, kH + 20, 1e-4);
  // A drag that ends where it started moves nothing.
  Drag(Point{50, 50}, {Point{70, 60}, Point{50, 50}});
  EXPECT_EQ(Click(kHand, Point{50, 50}), 0);
  EXPECT_NEAR(Prefs().scrollX, -30, 1e-4);
}

TEST_F(Mouse, TheWheelZoomsAboutThePointAndStopsAtSixtyFourTimesTheScreen) {
  const double base = MAP_GetScreenScale();
  const Point at{120, 80};
  const FloatPoint before = WorldAt(at);
  EXPECT_EQ(WheelInView(header_, at, -120), -1);
  EXPECT_NEAR(Prefs().zoom, 1.3f, 1e-5);
  const FloatPoint after = WorldAt(at);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
  EXPECT_EQ(WheelInView(header_, at, 120), -1);
  EXPECT_NEAR(Prefs().zoom, 1, 1e-5);
  Prefs().zoom = float(60 * base);
  WheelInView(header_, at, -120);
  EXPECT_NEAR(Prefs().zoom, 64 * base, 1e-3);
  // Outside the client rectangle nothing happens.
  EXPECT_FALSE(WheelZoom(header_, Point{kW + 5, 10}, -120));
  EXPECT_NEAR(Prefs().zoom, 64 * base, 1e-3);
}

TEST_F(Mouse, HitTestsAnswerTheObjectTheToolBarOrNothing) {
  auto value = [&](Point p) {
    EXPECT_EQ(HitTestInView(header_, p), kHitTestDone);
    EngRequestHeader h{};
    ENG_DecodeHeader(OS_GetSharedMemory() + 4, &h);
    return h.stateWord;
  };
  // The square has no information yet: nothing to report.
  EXPECT_EQ(value(Point{100, 150}), 0u);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfoWithAutoId(&info, OBJ_Header(square_)->id), 0);
  OBJ_SetInfo(square_, info);
  EXPECT_EQ(value(Point{100, 150}), kHitObject);
  EXPECT_EQ(value(Point{20, 20}), 0u);
  EXPECT_EQ(value(Point{kW + 10, 150}), 0u) << "outside the client rectangle";
  // A tool bar at the bottom left: its first button answers its hit code.
  header_.toolOptions = 1;
  header_.shownToolsA = 0x1 | 0x2 | 0x4;
  EXPECT_EQ(value(Point{2 + 13, kH - 2 - 9}), 0x10000u);
  EXPECT_EQ(value(Point{2 + 27 + 13, kH - 2 - 9}), 0x20000u);
}

// ---- the tool bar ----------------------------------------------------------------------

EngRequestHeader BarHeader(uint32_t a, uint32_t b, uint32_t options, Rect client) {
  EngRequestHeader h = ENG_DefaultHeader();
  h.shownToolsA = a;
  h.shownToolsB = b;
  h.toolOptions = options;
  h.client = client;
  return h;
}

TEST(Toolbar, LaysOutItsButtonsAndOverflowsWhatDoesNotFit) {
  // Hand, 3D Rotate, Zoom In, Zoom Out, Print: five buttons at the bottom
  // left, 2 pixels in.
  EngRequestHeader h = BarHeader(0x1 | 0x2 | 0x4 | 0x10, 0x40, 1, Rect{0, 0, 300, 400});
  Rect bar{};
  ASSERT_TRUE(GetToolbarRect(h.client, &h, &bar));
  EXPECT_EQ(bar.left, 2);
  EXPECT_EQ(bar.bottom, 298);
  EXPECT_EQ(bar.right - bar.left, 5 * kToolButtonWidth);
  EXPECT_EQ(bar.bottom - bar.top, kToolButtonHeight);
  const int32_t order[] = {kToolHand, kTool3DRotate, kToolZoomIn, kToolZoomOut, kToolPrint};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ToolAtPosition(h, i + 1), order[i]);
    EXPECT_EQ(ToolAtPoint(&h, Point{bar.left + i * kToolButtonWidth + 5, bar.top + 5}, h.client),
              order[i]);
  }
  EXPECT_EQ(ToolAtPoint(&h, Point{bar.right + 1, bar.top + 5}, h.client), kToolNone);
  // Top right.
  h.toolOptions = kToolOptionsTop | kToolOptionsRight;
  ASSERT_TRUE(GetToolbarRect(h.client, &h, &bar));
  EXPECT_EQ(bar.right, 398);
  EXPECT_EQ(bar.top, 2);
  // Hidden or without tools: no bar.
  h.toolOptions = kToolOptionsHidden;
  EXPECT_FALSE(GetToolbarRect(h.client, &h, &bar));
  // Too narrow for five: Print, then Zoom Out go to the overflow set, and
  // the more-tools button comes last.
  h = BarHeader(0x1 | 0x2 | 0x4 | 0x10, 0x40, 1, Rect{0, 0, 300, 4 * kToolButtonWidth + 3});
  ASSERT_TRUE(GetToolbarRect(h.client, &h, &bar));
  EXPECT_EQ(CountToolButtons(h), 4);
  EXPECT_EQ(h.shownToolsA & 0xFFFF, 0x1u | 0x2u);
  EXPECT_EQ(h.shownToolsA >> 16, 0x4u | 0x10u);
  EXPECT_EQ(ToolAtPosition(h, 4), kToolMore);
}

TEST(Toolbar, ClickedToolsBecomeCurrentAndActionsAreOnlyReported) {
  EngRequestHeader h = BarHeader(0x1 | 0x2 | 0x4 | 0x100 | 0x200, 0, 1, Rect{0, 0, 300, 400});
  EXPECT_EQ(FE_ToolClickResult(&h, kToolZoomIn, 0x1), 0x2u);
  EXPECT_EQ(FE_ToolClickResult(&h, kToolHand, 0x100 | 0x2), 0x100u | 0x1u);
  // A redlining tool while redlining is off changes nothing.
  EXPECT_EQ(FE_ToolClickResult(&h, kToolMarker, 0x1), 0x1u);
  EXPECT_EQ(FE_ToolClickResult(&h, kToolMarker, 0x100 | 0x1), 0x100u | 0x200u);
  EXPECT_EQ(FE_ToolClickResult(&h, kToolMore, 0x4), 0x4u);
}

TEST_F(Mouse, APressOnTheBarPicksItsToolOnlyWhenReleasedOnIt) {
  header_.toolOptions = 1;
  header_.shownToolsA = 0x1 | 0x2 | 0x4;
  Rect zoomIn{};
  ASSERT_TRUE(GetToolButtonRect(&header_, kToolZoomIn, header_.client, &zoomIn));
  const Point on{zoomIn.left + 5, zoomIn.top + 5};
  auto state = [&] {
    EngRequestHeader h{};
    ENG_DecodeHeader(OS_GetSharedMemory() + 4, &h);
    return h.stateWord;
  };
  Drag(on, {Point{on.x + 2, on.y}});
  EXPECT_EQ(Click(kHand, on), kClickToolbar);
  EXPECT_EQ(state(), 0x2u);
  // Released outside the window: the tool stays as it was.
  Drag(on, {Point{on.x, kH + 40}});
  EXPECT_EQ(Click(kHand, on), kClickToolbar);
  EXPECT_EQ(state(), kHand);
}

// The bar drawn into the control's window over the picture: each button is
// its own picture at its place, pressed for the current tool, inside a white
// frame; a button that goes missing fails the comparison.
TEST_F(Mouse, TheBarIsDrawnFromItsButtonPicturesOverTheView) {
  header_.toolOptions = 1;
  header_.shownToolsA = 0x1 | 0x2 | 0x4;
  header_.stateWord = 0x2;  // Zoom In pressed
  StoreDocChannelHeader(window_, FE_ResolveDocument(window_), header_);
  ASSERT_EQ(RedrawDocView(header_), 1);
  Rect bar{};
  ASSERT_TRUE(GetToolbarRect(header_.client, &header_, &bar));
  const int32_t images[] = {2001, 3002, 2003};
  int compared = 0;
  for (int i = 0; i < 3; ++i) {
    const OSImage* image = nullptr;
    ASSERT_EQ(OS_LoadIconResource(&image, images[i]), 0) << images[i];
    ASSERT_EQ(image->width, kToolButtonWidth);
    ASSERT_EQ(image->height, kToolButtonHeight);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const uint8_t* p = image->pixels + (size_t(y) * image->width + x) * 4;
        auto over = [&](int c) { return (c * p[3] + 255 * (255 - p[3]) + 127) / 255; };
        const uint32_t want = uint32_t(over(p[2])) << 16 | uint32_t(over(p[1])) << 8 | over(p[0]);
        const uint32_t have = Pixel(bar.left + i * kToolButtonWidth + x, bar.top + y);
        for (int c = 0; c < 24; c += 8)
          ASSERT_LE(std::abs(int((want >> c) & 0xFF) - int((have >> c) & 0xFF)), 2)
              << "button " << i << " at " << x << "," << y;
        ++compared;
      }
  }
  EXPECT_EQ(compared, 3 * kToolButtonWidth * kToolButtonHeight);
  // The normal and pressed faces differ, so a wrong face fails too.
  const OSImage *normal = nullptr, *pressed = nullptr;
  ASSERT_EQ(OS_LoadIconResource(&normal, 2002), 0);
  ASSERT_EQ(OS_LoadIconResource(&pressed, 3002), 0);
  int differ = 0;
  for (int i = 0; i < kToolButtonWidth * kToolButtonHeight * 4; ++i)
    differ += normal->pixels[i] != pressed->pixels[i];
  EXPECT_GT(differ, 50);
  // The white frame around the bar.
  EXPECT_EQ(Pixel(bar.left - 1, bar.top + 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(bar.right, bar.top + 5), 0xFFFFFFu);
}

// OpenGL mode: the document is shown in the engine's view window, which
// takes the left button itself, as a control forwards it.
class ViewWindowMouse : public Mouse {
 protected:
  void SetUp() override {
    Mouse::SetUp();
    GLFor2DEnabled = true;
    ASSERT_EQ(RedrawDocView(header_), 1);
    ASSERT_NE(doc_->viewWindow, 0u);
  }
  void TearDown() override {
    GLFor2DEnabled = false;
    Mouse::TearDown();
  }
  uint32_t StoredTool() { return GetDocChannelHeader(window_)->stateWord; }
};

TEST_F(ViewWindowMouse, TheBarAndTheZoomToolsTakeTheButtonThere) {
  EXPECT_EQ(Click(kZoomIn, Point{80, 90}), -1) << "the view window takes its own input";
  Rect zoomOut{};
  ASSERT_TRUE(GetToolButtonRect(&header_, kToolZoomOut, header_.client, &zoomOut));
  const Point on{zoomOut.left + 4, zoomOut.top + 4};
  Drag(on, {Point{on.x + 1, on.y}});
  EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), on, 0), kClickToolbar);
  EXPECT_EQ(StoredTool(), kZoomOut);
  // A click of the zoom-out tool halves the zoom at the point.
  const FloatPoint before = WorldAt(Point{80, 90});
  Drag(Point{80, 90}, {});
  EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), Point{80, 90}, 0), 0);
  EXPECT_NEAR(Prefs().zoom, 0.5, 1e-6);
  EXPECT_NEAR(WorldAt(Point{80, 90}).x, before.x, 1e-3);
  // A band 100 x 2 pixels zooms to it here (either side long enough).
  StoreDocChannelHeader(window_, FE_ResolveDocument(window_), [&] { EngRequestHeader h = *GetDocChannelHeader(window_); h.stateWord = kZoomIn; return h; }());
  Drag(Point{20, 20}, {Point{70, 21}, Point{120, 22}});
  EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), Point{20, 20}, 0), 0);
  EXPECT_NEAR(Prefs().zoom, 0.5 * 4, 1e-5);  // min(300 / 2, 400 / 100) = 4
}

// After a press on the bar the bar's picture shows the tool it made
// current, not the one before.
TEST_F(ViewWindowMouse, TheBarShowsTheToolAPressOnItChose) {
  auto barPixels = [&] {
    std::vector<uint32_t> out;
    PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(doc_->toolbarPort));
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) out.push_back(PG_GetPixel(s, x, y));
    return out;
  };
  for (int32_t tool : {kToolZoomOut, kToolZoomIn}) {
    Rect button{};
    ASSERT_TRUE(GetToolButtonRect(&header_, tool, header_.client, &button));
    const Point on{button.left + 4, button.top + 4};
    Drag(on, {on});
    EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), on, 0), kClickToolbar);
    ASSERT_NE(doc_->toolbarPort, nullptr);
    const std::vector<uint32_t> shown = barPixels();
    EngRequestHeader h = *GetDocChannelHeader(window_);
    EXPECT_EQ(h.stateWord, FE_ToolInfoOf(tool)->stateBit);
    ASSERT_EQ(FE_RenderToolbarImage(&h, doc_, h.stateWord), 0);
    EXPECT_TRUE(shown == barPixels()) << "the bar shows another tool than the current one";
  }
}

// The zoom band over the view window's OpenGL frame: inverted where it
// runs, taken off by drawing it again.
TEST_F(ViewWindowMouse, TheRubberBandInvertsTheOpenGLFrameAndDrawingItAgainTakesItOff) {
  auto shown = [&] {
    EXPECT_TRUE(CompositeViewWindow(surface_));
    return Pixels();
  };
  const std::vector<uint32_t> before = shown();
  ASSERT_EQ(before[150 * kW + 100], 0u) << "the square's side";
  FE_Feedback band;
  ASSERT_TRUE(FE_BeginGLFeedback(&band, doc_->glPort));
  FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
  FE_FeedbackShow(&band);
  ExpectBandShown(before, shown());
  FE_FeedbackRect(&band, Point{20, 30}, Point{220, 230});
  FE_EndFeedback(&band);
  const std::vector<uint32_t> after = shown();
  int differ = 0;
  for (size_t i = 0; i < after.size(); ++i) differ += after[i] != before[i];
  EXPECT_EQ(differ, 0);
}

// A person holding the hand still mid-drag: the button is held for a few
// polls with the pointer 30 right and 20 down from the press, then let go;
// what the control shows is taken while it is held.
namespace middrag {
int gPolls = 0;
PG_Surface* gSurface = nullptr;
std::vector<uint32_t> gSeen;
bool No(int) { return false; }
uint32_t Buttons() {
  if (++gPolls == 4) {
    EXPECT_TRUE(CompositeViewWindow(gSurface));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        gSeen.push_back(reinterpret_cast<const uint32_t*>(gSurface->bits + y * gSurface->rowBytes)[x] &
                        0xFFFFFF);
  }
  return gPolls < 5 ? PIN_BUTTON_LEFT : 0;
}
Point Pointer() { return Point{80, 70}; }
const PIN_Provider kHeld{No, No, No, Buttons, Pointer};
}  // namespace middrag

TEST_F(ViewWindowMouse, TheHandMovesAPictureThatCoversWhatTheDragUncovers) {
  {
    // A square left of the view, which a drag to the right brings in.
    ObjDocumentScope scope(doc_);
    const FloatPoint3D c[4] = {{-25, 140, 0}, {-5, 140, 0}, {-5, 160, 0}, {-25, 160, 0}};
    GrObjectHandle outside = NewRectangleObject(c, 0, 0);
    ASSERT_NE(outside, nullptr);
    RecomputeObjectBounds(outside);
    AddChildren(GetStandardLayer(doc_), outside, false);
  }
  EngRequestHeader h = *GetDocChannelHeader(window_);
  h.stateWord = kHand;
  StoreDocChannelHeader(window_, FE_ResolveDocument(window_), h);
  middrag::gPolls = 0;
  middrag::gSurface = surface_;
  middrag::gSeen.clear();
  PIN_SetProvider(&middrag::kHeld);
  EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), Point{50, 50}, EVT_MOD_CTRL), 0);
  PIN_SetProvider(nullptr);
  ASSERT_EQ(middrag::gSeen.size(), size_t(kW * kH));
  auto seen = [](int x, int y) { return middrag::gSeen[y * kW + x]; };
  // The square's left side moved from column 100 to 130, rows 20 down.
  EXPECT_EQ(seen(130, 170), 0u);
  EXPECT_EQ(seen(100, 170), 0xFFFFFFu);
  // The square from outside shows in the strip the drag uncovered: its
  // sides at columns -25 + 30 and -5 + 30.
  EXPECT_EQ(seen(5, 170), 0u);
  EXPECT_EQ(seen(25, 170), 0u);
  // After the release the view itself moved by the drag.
  EXPECT_NEAR(Prefs().scrollX, -30, 1e-4);
  EXPECT_NEAR(Prefs().scrollY, kH + 20, 1e-4);
}

TEST_F(ViewWindowMouse, ForwardedInputReachesTheViewWindowsTools) {
  EngRequestHeader h = *GetDocChannelHeader(window_);
  h.stateWord = kZoomIn;
  StoreDocChannelHeader(window_, FE_ResolveDocument(window_), h);
  std::vector<uint8_t> entries(3 * kPWInputEntry);
  PW_EncodeInput(entries.data(), kPWInputMove, Point{200, 100}, 0);
  PW_EncodeInput(entries.data() + kPWInputEntry, kPWInputLeftDown, Point{200, 100}, 0);
  PW_EncodeInput(entries.data() + 2 * kPWInputEntry, kPWInputLeftUp, Point{200, 100}, 0);
  ASSERT_EQ(PW_TakeForwardedInput(entries.data(), uint32_t(entries.size())), 3);
  // The engine's loop takes the press the view window was sent.
  PW_Message m{};
  bool pressed = false;
  while (PW_PeekMessage(&m, true)) {
    pressed |= m.message == PWM_LBUTTONDOWN && m.window == doc_->viewWindow;
    PW_DispatchMessage(&m);
  }
  EXPECT_TRUE(pressed);
  EXPECT_NEAR(Prefs().zoom, 2, 1e-6);
}

// Files dropped on the view window go on to the control's window, which
// lives in another process: a drop is a number of this process, so its
// record is released here whether the post went through or not.
bool gControlHeardDrop = false;
bool AcceptDropPost(PW_Window, uint32_t message, uintptr_t, intptr_t) {
  gControlHeardDrop |= message == PWM_DROPFILES;
  return true;
}

TEST_F(ViewWindowMouse, ADropGoesOnToTheControlAndLeavesNoRecordHere) {
  for (PW_ForeignPostProc post : {PW_ForeignPostProc(nullptr), PW_ForeignPostProc(AcceptDropPost)}) {
    SCOPED_TRACE(post ? "posted on" : "not posted");
    PW_SetForeignHooks(nullptr, post);
    gControlHeardDrop = false;
    ASSERT_TRUE(PW_DropFiles(doc_->viewWindow, {u"/drawings/a.cgm"}, Point{10, 10}));
    PW_Message m{};
    while (PW_PeekMessage(&m, true)) PW_DispatchMessage(&m);
    EXPECT_EQ(gControlHeardDrop, post != nullptr);
    EXPECT_EQ(PW_PendingDrops(), 0u);
    PW_SetForeignHooks(nullptr, nullptr);
  }
}

// What the view window tells the control: the notifications posted to the
// control's window, in order, with what the channel memory held for each.
struct Told {
  uint32_t code;
  int32_t value;
  uint32_t status;  // the status header's word when it was posted
};
std::vector<Told> gTold;
bool RecordNotification(PW_Window, uint32_t message, uintptr_t code, intptr_t value) {
  if (message != kEngNotifyMessage) return false;
  EngRequestHeader h{};
  ENG_DecodeHeader(OS_GetSharedMemory() + 4, &h);
  gTold.push_back(Told{uint32_t(code), int32_t(value), h.stateWord});
  return true;
}
constexpr uint32_t kMagnifier = 0x5EE2;
constexpr int kMagW = 120, kMagH = 90;

class ViewWindowInput : public ViewWindowMouse {
 protected:
  void SetUp() override {
    ViewWindowMouse::SetUp();
    PW_SetForeignHooks(nullptr, RecordNotification);
    // As at the engine's start: an off-screen port's OpenGL context goes
    // with the port (the magnifier renders through one in this mode).
    OSG_SetGLHooks(OGL_PortHooks());
    // The control's magnifier, without its slider.
    int fd = -1;
    magnifier_ = PW_NewSharedSurface(kMagW, kMagH, &fd);
    ASSERT_NE(magnifier_, nullptr);
    ASSERT_EQ(PW_AdoptForeignSurface(kMagnifier, fd, kMagW, kMagH, magnifier_->rowBytes), 0);
    ASSERT_TRUE(AttachMagnifierWindow(GetDocumentRecord(window_), kMagnifier, Rect{0, 0, kMagH, kMagW}));
    doc_->magnifierOptions = 0;
    gTold.clear();
    FE_ForgetHover();
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfoWithAutoId(&info, OBJ_Header(square_)->id), 0);
    OBJ_SetInfo(square_, info);
    // The model box the rotation turns about: the client area's world.
    FloatBounds3D& box = Prefs().extent;
    box.minX = 0, box.minY = 0, box.maxX = kW, box.maxY = kH, box.minZ = 0, box.maxZ = 0;
    Tool(kHand);
  }
  void TearDown() override {
    PW_SetForeignHooks(nullptr, nullptr);
    PIN_ResetState();
    AttachMagnifierWindow(GetDocumentRecord(window_), 0, Rect{});
    ViewWindowMouse::TearDown();
    PW_ForgetForeignSurface(kMagnifier);
    PW_DisposeSharedSurface(magnifier_);
  }
  // The magnifier's pixels that are black.
  int MagnifiedInk() const {
    int n = 0;
    for (int y = 0; y < kMagH; ++y)
      for (int x = 0; x < kMagW; ++x)
        n += (reinterpret_cast<const uint32_t*>(magnifier_->bits + y * magnifier_->rowBytes)[x] &
              0xFFFFFF) == 0;
    return n;
  }
  PG_Surface* magnifier_ = nullptr;
  void Tool(uint32_t word) {
    EngRequestHeader h = *GetDocChannelHeader(window_);
    h.stateWord = word;
    StoreDocChannelHeader(window_, FE_ResolveDocument(window_), h);
  }
  // What a person does over the control's window, forwarded to the engine,
  // whose loop then takes every message it made.
  static void Forward(std::initializer_list<std::pair<uint32_t, Point>> input) {
    std::vector<uint8_t> entries(input.size() * kPWInputEntry);
    size_t i = 0;
    for (const auto& [kind, at] : input) {
      const int key = kind == kPWInputKeyDown || kind == kPWInputKeyUp ? at.x : 0;
      PW_EncodeInput(entries.data() + i++ * kPWInputEntry, kind, at, key);
    }
    ASSERT_EQ(PW_TakeForwardedInput(entries.data(), uint32_t(entries.size())), int(input.size()));
    PW_Message m{};
    for (;;) {
      while (PW_PeekMessage(&m, true)) PW_DispatchMessage(&m);
      if (PW_HeldInput() == 0) break;
      PW_FlushHeldInput();
    }
  }
  static std::vector<std::pair<uint32_t, int32_t>> Sent() {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const Told& t : gTold) out.emplace_back(t.code, t.value);
    return out;
  }
  const Matrix4& Rotation() const { return doc_->rotation3D; }
};

using Codes = std::vector<std::pair<uint32_t, int32_t>>;
constexpr int32_t kObject = int32_t(kHitObject);

TEST_F(ViewWindowInput, HoverTellsEachChangeOnce) {
  Rect zoomIn{};
  ASSERT_TRUE(GetToolButtonRect(&header_, kToolZoomIn, header_.client, &zoomIn));
  const Point onButton{zoomIn.left + 3, zoomIn.top + 3};
  Forward({{kPWInputMove, {100, 150}},   // onto the square's left side
           {kPWInputMove, {100, 160}},   // along it: the same object
           {kPWInputMove, {40, 40}},     // off it
           {kPWInputMove, {50, 40}},     // still nothing
           {kPWInputMove, {150, 100}},   // onto its top side
           {kPWInputMove, onButton},     // over the bar's Zoom In
           {kPWInputMove, {kW + 1, 10}}});  // on the view window's edge, off the client area
  EXPECT_EQ(Sent(), (Codes{{EngNotifyMouseOver, kObject},
                            {EngNotifyMouseOver, 0},
                            {EngNotifyMouseOver, kObject},
                            {EngNotifyMouseOver, int32_t(FE_ToolInfoOf(kToolZoomIn)->hitCode)},
                            {EngNotifyMouseOver, 0}}));
  // Leaving tells the current tool in the status header.
  ASSERT_EQ(gTold.size(), 5u);
  EXPECT_EQ(gTold[1].status, kHand);
  EXPECT_EQ(gTold[3].status, FE_ToolInfoOf(kToolZoomIn)->hitCode);
}

TEST_F(ViewWindowInput, TheMagnifierFollowsThePointer) {
  Forward({{kPWInputMove, {100, 150}}});  // the square's side crosses it top to bottom
  EXPECT_GE(MagnifiedInk(), kMagH);
  Forward({{kPWInputMove, {40, 40}}});  // empty paper
  EXPECT_EQ(MagnifiedInk(), 0);
}

TEST_F(ViewWindowInput, TheLeftReleaseReportsOrWithCtrlAltZoomsAboutThePoint) {
  // Plain: the object under the point, or nothing.
  EXPECT_EQ(FE_LeftButtonUp(header_, Point{100, 150}, 0), kObject);
  EXPECT_EQ(FE_LeftButtonUp(header_, Point{40, 40}, 0), -1);
  EXPECT_EQ(Sent(), (Codes{{EngNotifyLeftButtonUp, kObject}, {EngNotifyLeftButtonUp, -1}}));
  struct Case {
    const char* what;
    uint32_t modifiers;
    double zoom;
  } cases[] = {
      {"Ctrl+Alt doubles", EVT_MOD_CTRL | EVT_MOD_ALT, 2},
      {"with Shift it halves", EVT_MOD_CTRL | EVT_MOD_ALT | EVT_MOD_SHIFT, 0.5},
      {"Ctrl alone reports", EVT_MOD_CTRL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prefs().zoom = 1;
    Prefs().scrollX = 0;
    Prefs().scrollY = kH;
    const FloatPoint at = WorldAt(Point{300, 60});
    FE_LeftButtonUp(header_, Point{300, 60}, c.modifiers);
    EXPECT_NEAR(Prefs().zoom, c.zoom, 1e-6);
    if (c.zoom != 1) {
      // The point comes to the middle of the view.
      const FloatPoint middle = WorldAt(Point{kW / 2, kH / 2});
      EXPECT_NEAR(middle.x, at.x, 1.0 / c.zoom);
      EXPECT_NEAR(middle.y, at.y, 1.0 / c.zoom);
    }
  }
  // While animations move objects the keys zoom nothing; other play does
  // not stop them.
  if (!AnimGetPlayer(doc_)) ASSERT_EQ(AnimNewPlayer(doc_), 0);
  uint32_t& playing = AnimPlayerOf(AnimGetPlayer(doc_))->flags;
  for (const auto& [state, zoom] : {std::pair{kPlayerTransformsRun, 1.0}, std::pair{kPlayerSpatialRun, 1.0},
                                    std::pair{kPlayerMoved, 2.0}}) {
    SCOPED_TRACE(state);
    playing = state;
    Prefs().zoom = 1;
    EXPECT_EQ(FE_LeftButtonUp(header_, Point{300, 60}, EVT_MOD_CTRL | EVT_MOD_ALT), -1);
    EXPECT_NEAR(Prefs().zoom, zoom, 1e-6);
  }
  playing = 0;
  // Request 0xF007 runs the same release with the keys held at that moment.
  Prefs().zoom = 1;
  PIN_SetKey(PVK_CONTROL, true);
  PIN_SetKey(PVK_MENU, true);
  EXPECT_EQ(ReleaseInView(header_, Point{300, 60}), -1);
  EXPECT_NEAR(Prefs().zoom, 2, 1e-6);
  PIN_ResetState();
  Prefs().zoom = 1;
  Prefs().scrollX = 0;
  Prefs().scrollY = kH;
  EXPECT_EQ(ReleaseInView(header_, Point{100, 150}), kObject);
}

// A global view attached to the document hears of every zoom and pan
// (notification 2), and only then.
TEST_F(ViewWindowInput, ZoomsAndPansTellAnAttachedGlobalView) {
  auto told = [] {
    return std::count_if(gTold.begin(), gTold.end(),
                         [](const Told& t) { return t.code == EngNotifyGlobalViewChanged; });
  };
  WheelInView(header_, Point{200, 100}, -120);
  EXPECT_EQ(told(), 0) << "no global view attached";
  doc_->globalViewWindow = 0x5EE3;
  WheelInView(header_, Point{200, 100}, -120);
  EXPECT_EQ(told(), 1);
  Tool(kZoomIn);
  Forward({{kPWInputMove, {40, 40}}, {kPWInputLeftDown, {40, 40}}, {kPWInputLeftUp, {40, 40}}});
  EXPECT_EQ(told(), 2);
  Tool(kHand);
  Forward({{kPWInputMove, {40, 40}}, {kPWInputLeftDown, {40, 40}}, {kPWInputMove, {60, 50}},
           {kPWInputLeftUp, {60, 50}}});
  EXPECT_EQ(told(), 3);
  doc_->globalViewWindow = 0;
}

// The hand over the drawing: a mark-up object is dragged, a hotspot clicked
// is highlighted while held, flashed and reported, and a drag pans wherever
// it starts.
namespace handpress {
std::vector<bool> gShown;
GrObjectHandle gMark = nullptr;
int gDragged = 0;
void Show(WindowRef, GrObjectHandle, bool on) { gShown.push_back(on); }
void NoWait(int32_t) {}
}  // namespace handpress

TEST_F(ViewWindowInput, TheHandReportsAClickedHotspotDragsMarkUpAndPansWhereverADragStarts) {
  const LK_FeedbackServices kept = *LK_GetFeedbackServices();
  LK_FeedbackServices feedback{};
  feedback.show = handpress::Show;
  feedback.wait = handpress::NoWait;
  LK_SetFeedbackServices(&feedback);
  FE_RedliningTools tools = *FE_GetRedliningTools();
  tools.objectAt = [](uint32_t, Point p) { return p.y > 250 ? handpress::gMark : GrObjectHandle(nullptr); };
  tools.drag = [](uint32_t, GrObjectHandle, Point) { ++handpress::gDragged; };
  FE_SetRedliningTools(&tools);
  handpress::gMark = square_;
  int32_t& flags = INFO_Header(OBJ_Info(square_))->hotspotFlags;
  const int32_t behaviour = FE_GetPrefs()->objectBehavior;
  struct Case {
    const char* what;
    Point at;
    uint32_t modifiers;
    bool hotspot;
    int32_t objectBehavior;
    bool drag;  // the pointer moves by (20, 10) before the release; else a click
    int32_t value;
    bool pans, flashes;
  } cases[] = {
      {"a drag on empty paper pans", {40, 40}, 0, false, 0, true, 0, true, false},
      {"a click on a hotspot reports it", {100, 150}, 0, true, 0, false, kObject, false, true},
      {"a drag that starts on a hotspot pans", {100, 150}, 0, true, 0, true, 0, true, false},
      {"a click on an object without the hotspot flag: nothing", {100, 150}, 0, false, 0, false, 0, false,
       false},
      {"... reported under object behaviour 2", {100, 150}, 0, false, 2, false, kObject, false, true},
      {"... and not under 1", {100, 150}, 0, false, 1, false, 0, false, false},
      {"a drag that starts on it pans", {100, 150}, 0, false, 0, true, 0, true, false},
      {"Ctrl pans over a hotspot", {100, 150}, EVT_MOD_CTRL, true, 0, true, 0, true, false},
      {"mark-up is dragged", {40, 260}, 0, true, 0, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prefs().scrollX = 0;
    Prefs().scrollY = kH;
    flags = c.hotspot ? (flags | 1) : (flags & ~1);
    FE_GetPrefs()->objectBehavior = c.objectBehavior;
    handpress::gShown.clear();
    handpress::gDragged = 0;
    gTold.clear();
    if (c.drag)
      Drag(c.at, {Point{c.at.x + 10, c.at.y + 5}, Point{c.at.x + 20, c.at.y + 10}});
    else
      Drag(c.at, {c.at});
    EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), c.at, c.modifiers), c.value);
    EXPECT_EQ(Sent(), (Codes{{EngNotifyLeftButtonDown, c.value}}));
    EXPECT_NEAR(Prefs().scrollX, c.pans ? -20 : 0, 1e-4);
    EXPECT_EQ(handpress::gDragged, c.at.y > 250 && !c.modifiers ? 1 : 0);
    // Held highlighted, then one flash, ending plain.
    EXPECT_EQ(handpress::gShown, c.flashes ? (std::vector<bool>{true, false, true, false})
                                           : std::vector<bool>{});
  }
  FE_GetPrefs()->objectBehavior = behaviour;
  FE_SetRedliningTools(nullptr);
  LK_SetFeedbackServices(&kept);
}

// The default action and the zoom tools also drag mark-up under the point
// before they report or zoom; Ctrl zooms through it.
TEST_F(ViewWindowInput, MarkUpIsDraggedBeforeTheDefaultActionOrAZoom) {
  FE_RedliningTools tools = *FE_GetRedliningTools();
  tools.objectAt = [](uint32_t, Point p) { return p.y > 250 ? handpress::gMark : GrObjectHandle(nullptr); };
  tools.drag = [](uint32_t, GrObjectHandle, Point) { ++handpress::gDragged; };
  FE_SetRedliningTools(&tools);
  handpress::gMark = square_;
  struct Case {
    const char* what;
    uint32_t tool, modifiers;
    Point at;
    bool dragged, zooms;
  } cases[] = {
      {"no tool over mark-up", 0, 0, {40, 260}, true, false},
      {"zoom in over mark-up", kZoomIn, 0, {40, 260}, true, false},
      {"zoom out over mark-up", kZoomOut, 0, {40, 260}, true, false},
      {"Ctrl zooms in over mark-up", kZoomIn, EVT_MOD_CTRL, {40, 260}, false, true},
      {"zoom in over empty paper", kZoomIn, 0, {40, 40}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tool(c.tool);
    Prefs().zoom = 1;
    handpress::gDragged = 0;
    Drag(c.at, {});
    LeftButtonDownInView(window_, GetDocumentRecord(window_), c.at, c.modifiers);
    EXPECT_EQ(handpress::gDragged, c.dragged ? 1 : 0);
    EXPECT_EQ(Prefs().zoom != 1, c.zooms);
  }
  FE_SetRedliningTools(nullptr);
}

TEST_F(ViewWindowInput, ADoubleClickTellsWhetherARedliningObjectIsThere) {
  Forward({{kPWInputMove, {40, 40}}, {kPWInputLeftDown, {40, 40}}, {kPWInputLeftUp, {40, 40}},
           {kPWInputLeftDouble, {40, 40}}, {kPWInputLeftUp, {40, 40}}});
  Codes told = Sent();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(std::count(told.begin(), told.end(), std::make_pair(uint32_t(EngNotifyDoubleClick), 0)), 1);
  FE_RedliningTools tools = *FE_GetRedliningTools();
  static GrObjectHandle mark;
  mark = square_;
  tools.objectAt = [](uint32_t, Point p) { return p.x < 60 ? mark : GrObjectHandle(nullptr); };
  FE_SetRedliningTools(&tools);
  gTold.clear();
  EXPECT_EQ(FE_DoubleClick(header_, Point{40, 40}), int32_t(kHitRedlining));
  EXPECT_EQ(FE_DoubleClick(header_, Point{80, 40}), 0);
  FE_SetRedliningTools(nullptr);
  EXPECT_EQ(Sent(), (Codes{{EngNotifyDoubleClick, int32_t(kHitRedlining)}, {EngNotifyDoubleClick, 0}}));
}

TEST_F(ViewWindowInput, TheDeleteKeyTakesTheSelectedMarkUp) {
  GrObjectHandle mark = nullptr, layer = nullptr;
  {
    ObjDocumentScope scope(doc_);
    layer = NewLayer(doc_, kRedliningLayerName);
    ASSERT_NE(layer, nullptr);
    const FloatPoint3D c[4] = {{20, 20, 0}, {60, 20, 0}, {60, 60, 0}, {20, 60, 0}};
    mark = NewRectangleObject(c, 0, 0);
    ASSERT_NE(mark, nullptr);
    AddChildren(layer, mark, false);
  }
  PW_SetFocus(doc_->viewWindow);
  Forward({{kPWInputKeyDown, {PVK_DELETE, 0}}, {kPWInputKeyUp, {PVK_DELETE, 0}}});
  EXPECT_EQ(OBJ_FirstChild(layer), mark) << "nothing was selected";
  OBJ_SetSelection(mark, kSelSelected);
  Forward({{kPWInputKeyDown, {PVK_DELETE, 0}}, {kPWInputKeyUp, {PVK_DELETE, 0}}});
  EXPECT_EQ(OBJ_FirstChild(layer), nullptr);
}

// The model box is 400 x 300 (a diagonal of 500): a third of it, 500 / 3
// world units of drag, turns the model by one radian.
TEST_F(ViewWindowInput, TheRightButtonReportsThenTurnsTheModelAndTheMiddleButtonResetsIt) {
  const double radius = 500.0 / 3;
  Forward({{kPWInputMove, {100, 150}}, {kPWInputRightDown, {100, 150}},
           {kPWInputMove, {130, 150}}, {kPWInputMove, {160, 150}}, {kPWInputRightUp, {160, 150}}});
  // Across: about y by 60 / radius.
  const double a = 60 / radius;
  EXPECT_NEAR(Rotation().m[0], std::cos(a), 1e-4);
  EXPECT_NEAR(Rotation().m[8], std::sin(a), 1e-4);
  EXPECT_NEAR(Rotation().m[5], 1, 1e-6) << "nothing about x";
  EXPECT_EQ(doc_->rotationInForce, 1);
  // Pressed over the square (counted under object behaviour 0), released
  // off it.
  Codes told = Sent();
  std::erase_if(told, [](const auto& c) { return c.first == EngNotifyMouseOver; });
  EXPECT_EQ(told, (Codes{{EngNotifyRightButtonDown, kObject}, {EngNotifyRightButtonUp, -1}}));

  // Up and down: about x, negated (moving up turns the top away).
  Forward({{kPWInputMiddleDown, {10, 10}}, {kPWInputMiddleUp, {10, 10}}});
  EXPECT_NEAR(Rotation().m[0], 1, 1e-9);
  EXPECT_EQ(doc_->rotationInForce, 0);
  Forward({{kPWInputMove, {200, 200}}, {kPWInputRightDown, {200, 200}}, {kPWInputMove, {200, 150}},
           {kPWInputRightUp, {200, 150}}});
  const double b = -50 / Prefs().zoom / radius;  // the reset fitted the view
  EXPECT_NEAR(Rotation().m[5], std::cos(b), 1e-4);
  EXPECT_NEAR(Rotation().m[6], std::sin(b), 1e-4);
  EXPECT_NEAR(Rotation().m[0], 1, 1e-6);

  // A document that locks rotation is not turned by the drag.
  doc_->prefs.viewOptions = 1;
  Forward({{kPWInputMiddleDown, {10, 10}}, {kPWInputMiddleUp, {10, 10}}});
  Forward({{kPWInputMove, {100, 150}}, {kPWInputRightDown, {100, 150}},
           {kPWInputMove, {160, 150}}, {kPWInputRightUp, {160, 150}}});
  EXPECT_NEAR(Rotation().m[0], 1, 1e-9);
  EXPECT_EQ(doc_->rotationInForce, 0);
  doc_->prefs.viewOptions = 0;

  // The middle button also fits the view to the model box.
  Prefs().zoom = 7;
  Forward({{kPWInputMiddleDown, {10, 10}}, {kPWInputMiddleUp, {10, 10}}});
  EXPECT_NEAR(Rotation().m[5], 1, 1e-9);
  EXPECT_NEAR(Prefs().zoom, std::min((kW - 1) / 400.0, (kH - 1) / 300.0), 1e-3);
}

TEST_F(ViewWindowInput, WithZHeldTheModelTurnsByThePointersAngleAroundTheBoxCentre) {
  // From the left of the centre (200, 150) to above it: a quarter turn
  // clockwise as the picture shows it (world y runs up).
  Tool(0x1000000);  // 3D Rotate takes the left button
  Forward({{kPWInputKeyDown, {'Z', 0}}, {kPWInputMove, {100, 150}}, {kPWInputLeftDown, {100, 150}},
           {kPWInputMove, {150, 80}}, {kPWInputMove, {200, 50}}, {kPWInputLeftUp, {200, 50}},
           {kPWInputKeyUp, {'Z', 0}}});
  EXPECT_NEAR(Rotation().m[0], 0, 1e-4);
  EXPECT_NEAR(Rotation().m[1], -1, 1e-4);
  EXPECT_NEAR(Rotation().m[10], 1, 1e-6);
}

// A 3-D model's parts are meshes in groups that carry the information:
// the hit test, the hover and a click find the part the picture shows
// under the point, as they find a 2-D object.
class ModelParts : public ViewWindowInput {
 protected:
  void SetUp() override {
    ViewWindowInput::SetUp();
    ObjDocumentScope scope(doc_);
    scene_ = NewObject(0, GROBJ_GROUP);
    OBJ_Header(scene_)->type = GROBJ_3DGROUP;
    // Two parts side by side (world x 220..300 and 20..80).
    shaft_ = Part(u"Shaft", 220, 180, 300, 260, 0, 9001);
    base_ = Part(u"Base", 20, 40, 80, 90, 0, 9002);
    AddChildren(scene_, shaft_, false);
    AddChildren(scene_, base_, false);
    OBJ_SetBounds(scene_, {40, 20, 260, 300, 0, 0});
    AddChildren(GetStandardLayer(doc_), scene_, false);
  }
  // A group with information around a mesh square at depth z.
  GrObjectHandle Part(const char16_t* name, float x0, float y0, float x1, float y1, float z, int32_t meshId) {
    MeshData m;
    m.vertices = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    m.faces = {MSH_Face(0, 1, 2), MSH_Face(0, 2, 3)};
    const SegmentStyle style{1, 1, kNoKey};
    GrObjectHandle mesh = NewMeshObject(4, 2, &style);
    EXPECT_EQ(MSH_WriteObject(mesh, m), 0);
    OBJ_Header(mesh)->id = meshId;
    OBJ_SetBounds(mesh, {y0, x0, y1, x1, z, z});
    GrObjectHandle group = NewGroupObject();
    AddChildren(group, mesh, false);
    OBJ_SetBounds(group, {y0, x0, y1, x1, z, z});
    Handle info = nullptr;
    EXPECT_EQ(NewObjectInfoWithAutoId(&info, OBJ_Header(group)->id), 0);
    EXPECT_EQ(SetObjectInfoName(info, name), 0);
    OBJ_SetInfo(group, info);
    return group;
  }
  // The name in the hit record the engine wrote last.
  static std::u16string Reported() {
    EngHitInfo info{};
    if (ENG_DecodeHit(OS_GetSharedMemory() + kChannelHitRecordOffset, kEngHitAreaSize, &info) != 1)
      return u"";
    return info.name;
  }
  GrObjectHandle scene_ = nullptr, shaft_ = nullptr, base_ = nullptr;
};

TEST_F(ModelParts, TheHitTestTheHoverAndAClickFindThePartUnderThePoint) {
  auto hitTest = [&](Point p) {
    EXPECT_EQ(HitTestInView(header_, p), kHitTestDone);
    EngRequestHeader h{};
    ENG_DecodeHeader(OS_GetSharedMemory() + 4, &h);
    return h.stateWord;
  };
  // Device y = 300 - world y.
  const Point onShaft{260, 80}, onBase{50, 235}, empty{350, 20};
  EXPECT_EQ(hitTest(onShaft), kHitObject);
  EXPECT_EQ(Reported(), u"Shaft");
  EXPECT_EQ(hitTest(onBase), kHitObject);
  EXPECT_EQ(Reported(), u"Base");
  EXPECT_EQ(hitTest(empty), 0u);
  // The square's outline, a 2-D object, is still found among them.
  EXPECT_EQ(hitTest(Point{100, 150}), kHitObject);

  Forward({{kPWInputMove, onBase}, {kPWInputMove, empty}, {kPWInputMove, onShaft}});
  EXPECT_EQ(Sent(), (Codes{{EngNotifyMouseOver, kObject},
                            {EngNotifyMouseOver, 0},
                            {EngNotifyMouseOver, kObject}}));
  EXPECT_EQ(Reported(), u"Shaft");

  // The default action reports the clicked part; so does the release.
  gTold.clear();
  Tool(0);
  Drag(onBase, {onBase});
  EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), onBase, 0), kObject);
  EXPECT_EQ(Reported(), u"Base");
  EXPECT_EQ(FE_LeftButtonUp(header_, onShaft, 0), kObject);
  EXPECT_EQ(Reported(), u"Shaft");
  // Hidden and locked layers hide their parts from the mouse.
  OBJ_Rec<GrLayerObject>(GetStandardLayer(doc_))->locked = 1;
  EXPECT_EQ(hitTest(onShaft), 0u);
  OBJ_Rec<GrLayerObject>(GetStandardLayer(doc_))->locked = 0;
}

// A model read with the import's hotspot preference on: its parts are
// hotspots, so the hand follows a part's link - the click reports the part
// with its link for the control to open. Without the preference the part
// is no hotspot and the hand's click passes it by.
TEST_F(ModelParts, WithTheImportsHotspotPreferenceTheHandFollowsAPartsLink) {
  const LK_FeedbackServices kept = *LK_GetFeedbackServices();
  LK_FeedbackServices feedback{};
  feedback.show = handpress::Show;
  feedback.wait = handpress::NoWait;
  LK_SetFeedbackServices(&feedback);
  // One part (world x 120..180, y 40..90) as the import's callbacks make it.
  auto imported = [&](int32_t hotspotGroups) {
    const HNImportPreferences saved = *HN_Preferences();
    HN_Preferences()->hotspotGroups = hotspotGroups;
    FileRecord file{};
    OS_InitFileRecord(u"/models/gear.hns", &file);
    HNImportContext* c = nullptr;
    EXPECT_EQ(HN_NewImportContext(&c, &file), 0);
    *HN_Preferences() = saved;
    if (!c) return GrObjectHandle(nullptr);
    c->document = doc_;
    ObjDocumentScope scope(doc_);
    void* marker = HN_BeginObject(c);
    void* mesh = HN_CreateMesh(c, 2);
    EXPECT_NE(mesh, nullptr);
    auto* faces = static_cast<HNMeshFace*>(SL_HandleData(HN_GetMeshFaces(mesh)));
    auto* v = static_cast<float*>(SL_HandleData(HN_GetMeshVertices(mesh)));
    const float points[4][3] = {{120, 40, 0}, {180, 40, 0}, {180, 90, 0}, {120, 90, 0}};
    std::memcpy(v, points, sizeof points);
    faces[0] = {{0, 1, 2}, 0};
    faces[1] = {{0, 2, 3}, 0};
    HN_SetMeshVertexCount(mesh, 4);
    const float rgbt[4] = {0.5f, 0.5f, 0.5f, 0};
    EXPECT_EQ(HN_FinishMesh(c, mesh, rgbt), 0);
    EXPECT_EQ(HN_EndObject(c, marker, "gear.obj"), 0);
    GrObjectHandle part = static_cast<GrObjectHandle>(c->createdObjects);
    c->createdObjects = nullptr;
    HN_DisposeImportContext(c);
    if (!part || !OBJ_Info(part)) return GrObjectHandle(nullptr);
    Handle link = nullptr;
    const std::u16string target = u"gear-detail.cgm";
    EXPECT_EQ(SL_NewHandle(int32_t((target.size() + 1) * sizeof(char16_t)), &link, true), 0);
    std::memcpy(SL_HandleData(link), target.c_str(), (target.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(AddLinkAttribute(OBJ_Info(part), link), 0);
    AddChildren(scene_, part, false);
    return part;
  };
  const Point onGear{150, 235};  // device y = 300 - world y
  struct Case {
    const char* what;
    int32_t hotspotGroups;
    int32_t value;
  } cases[] = {
      {"hotspot parts: the click reports the part with its link", 1, kObject},
      {"plain parts: the hand passes the part by", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    GrObjectHandle part = imported(k.hotspotGroups);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ((INFO_Header(OBJ_Info(part))->hotspotFlags & 1) != 0, k.hotspotGroups != 0);
    OS_SetHitRecord(nullptr, 0);
    handpress::gShown.clear();
    gTold.clear();
    Drag(onGear, {onGear});
    EXPECT_EQ(LeftButtonDownInView(window_, GetDocumentRecord(window_), onGear, 0), k.value);
    EXPECT_EQ(Sent(), (Codes{{EngNotifyLeftButtonDown, k.value}}));
    if (k.value == kObject) {
      EngHitInfo hit{};
      ASSERT_EQ(ENG_DecodeHit(OS_GetSharedMemory() + kChannelHitRecordOffset, kEngHitAreaSize, &hit), 1);
      EXPECT_EQ(std::u16string(hit.name), u"gear.obj");
      EXPECT_EQ(hit.linkCount, 1);
      ObjectInfoAttribute a{};
      ASSERT_TRUE(GetObjectInfoLinkOfType(OBJ_Info(part), 1, &a));
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(a.value.h))), u"gear-detail.cgm");
      // The pressed part was shown highlighted, then flashed once.
      EXPECT_EQ(handpress::gShown, (std::vector<bool>{true, false, true, false}));
    }
    ObjDocumentScope scope(doc_);
    DeleteObject(&part, nullptr, false);
  }
  LK_SetFeedbackServices(&kept);
}

TEST(RotationFrames, SlowFramesRaiseTheDetailFactorAndFastOnesLowerIt) {
  struct Case {
    const char* what;
    uint64_t frameMs;
    double from, to;
  } cases[] = {
      {"100 ms (10 a second) is below 15: coarser", 100, 1, 1.25},
      {"never beyond 8", 100, 7, 8},
      {"20 ms (50 a second) is above 30: finer", 20, 2, 1.6},
      {"never below 1", 20, 1.1, 1},
      {"50 ms (20 a second) is between: kept", 50, 3, 3},
      {"no millisecond passed: kept", 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(FE_NextDetailFactor(c.from, c.frameMs, 15), c.to, 1e-9);
  }
}

// The same document in both display modes: the device picture drawn into
// the control's pixels, and the OpenGL picture of the engine's view window,
// composited into the control's pixels as the control does, are the same
// within the level or two by which the two rasterisers' edges may differ.
TEST_F(Mouse, BothDisplayModesShowTheSamePicture) {
  {
    // A second square, away from the first.
    ObjDocumentScope scope(doc_);
    const FloatPoint3D c[4] = {{250, 50, 0}, {330, 50, 0}, {330, 130, 0}, {250, 130, 0}};
    GrObjectHandle second = NewRectangleObject(c, 0, 0);
    ASSERT_NE(second, nullptr);
    RecomputeObjectBounds(second);
    AddChildren(GetStandardLayer(doc_), second, false);
  }
  header_.toolOptions = 0;  // the drawing alone
  StoreDocChannelHeader(window_, FE_ResolveDocument(window_), header_);
  ASSERT_EQ(RedrawDocView(header_), 1);
  const std::vector<uint32_t> device = Pixels();
  // Something was drawn: the square's side is black.
  ASSERT_EQ(Pixel(100, 150), 0u);

  // OpenGL mode leaves the control's pixels alone; what the control shows
  // is its view window's picture over them.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      reinterpret_cast<uint32_t*>(surface_->bits + y * surface_->rowBytes)[x] = 0x123456;
  struct OpenGLMode {
    OpenGLMode() { GLFor2DEnabled = true; }
    ~OpenGLMode() { GLFor2DEnabled = false; }
  } mode;
  ASSERT_EQ(RedrawDocView(header_), 1);
  ASSERT_NE(doc_->viewWindow, 0u);
  ASSERT_TRUE(CompositeViewWindow(surface_));
  int differ = 0, worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = device[y * kW + x], b = Pixel(x, y);
      int most = 0;
      for (int c = 0; c < 24; c += 8)
        most = std::max(most, std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)));
      differ += most > 2;
      worst = std::max(worst, most);
    }
  // Where a closed outline starts and ends, the rasterisers take its corner
  // pixel differently: one pixel a square. A missing side would be a
  // hundred.
  EXPECT_LE(differ, 2) << "worst channel difference " << worst;
}

}  // namespace
}  // namespace mouse_test
