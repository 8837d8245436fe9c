// The magnifier and the global view of the control: where they dock, how
// they make room for each other, what the engine is told when they open
// and close, and the pointer input forwarded from inside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/engviewwin.h"
#include "control/tests/uifixture.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"

namespace viewwin_test {

// Opens, moves, draws and closes the two view windows over a fake engine, and compares window
// rectangles, cursors, control notifications and the bytes of the requests sent. A test first
// configures a window with a style, then opens it, and usually empties the request log before the
// action it wants to measure. The step chosen on the fake engine decides how Engine answers from
// then on, which is how a hit, a drag or a slider change is staged.
enum Step : int32_t {
  kQuiet = 0,
  kInsideFrame,  // the global view's hit test finds the frame
  kMoved,        // the frame was dragged: a method reply comes back
  kSlider,       // the magnifier's slider answers a new scale
};

// Result 0 without a reply is the answer unless both the step and the request kind match, so
// attach and draw requests get the plain answer in any step.
void Engine(const FakeRequest& r, int32_t step, FakeAnswer* a) {
  a->result = 0;
  if (step == kInsideFrame && r.kind == EngMsgGlobalViewHitTest) a->result = 1;
  if (step == kMoved && r.kind == EngMsgGlobalViewInput) {
    // The reply is a zeroed method block with only its header filled in; the record size covers
    // the whole block.
    a->reply.assign(kEngMethodBlockSize, 0);
    EngRequestHeader h = ENG_DefaultHeader();
    h.kind = EngKindMethod;
    h.recordSize = kEngMethodBlockSize;
    ENG_EncodeHeader(h, a->reply.data());
    a->hasReply = true;
    a->result = 10;
  }
  if (step == kSlider && r.kind == EngMsgMagnifierInput) {
    a->reply.assign(72, 0);
    // The new scale is a float at byte 44 of the reply. 9.5 has an exact binary form, so the test
    // can compare it without a tolerance.
    ENG_PutF32(a->reply.data() + 44, 9.5f);
    a->hasReply = true;
    a->result = 1;
  }
}

class ViewWinTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Connect(Engine);
    // A recognizable document window number, looked for later at byte 36 of the attach request.
    conn_->docWindow = 5;
  }
  // Gives a docked window's rectangle in its parent's client coordinates, so expectations don't
  // depend on where the control is on the screen. Only the top left corner is converted; width and
  // height come from the screen rectangle. A window without a parent keeps screen coordinates.
  Rect WindowRect(uint32_t w) {
    Rect r{};
    PW_GetWindowRect(w, &r);
    PW_GetParent(w);
    Point tl{r.left, r.top};
    if (PW_GetParent(w)) PW_ScreenToClient(PW_GetParent(w), &tl);
    return Rect{tl.y, tl.x, tl.y + r.bottom - r.top, tl.x + r.right - r.left};
  }
  // Only stores the configuration; the window appears with a later open call. In the style, 0x1
  // docks the window, 0x2 adds the strip, and 0x100 to 0x400 pick the corner: top left, top right,
  // bottom left, bottom right. Style 0 floats.
  void Magnifier(uint32_t style, int32_t w = 240, int32_t h = 180) {
    EngCmd_ConfigMagnifier(conn_, style, w, h, 0, 0, 0);
  }
  // The last three arguments give the stroke: used, 3 wide, and red. The attach and hit-test
  // requests are checked for them.
  void GlobalView(uint32_t style, int32_t w = 240, int32_t h = 180) {
    EngCmd_ConfigGlobalView(conn_, style, w, h, 1, 3, EngColor{255, 0, 0});
  }
};

TEST_F(ViewWinTest, DockingRule) {
  conn_->toolOptions = 0;
  struct Case {
    int32_t W, H, w, h;
    uint32_t corner, options, toolsA;
    int32_t offset;
    Rect expected;
  };
  // Rectangles are top, left, bottom, right. A docked window starts 1 pixel from the left or top
  // and ends 3 before the right or bottom: in a control of 400, a width of 240 at the right gives
  // 397 - 240 = 157. The offset shifts it further inward: 600 - 3 - 242 = 355 is the right edge
  // beside another window.
  const Case cases[] = {
      // Too wide for a control of 200: 4 pixels less than the control.
      {200, 300, 240, 180, 0x200, 0, 0, 0, {1, 1, 181, 197}},
      {400, 300, 240, 180, 0x100, 0, 0, 0, {1, 1, 181, 241}},
      {400, 300, 240, 180, 0x200, 0, 0, 0, {1, 157, 181, 397}},
      {400, 300, 240, 180, 0x300, 0, 0, 0, {117, 1, 297, 241}},
      {400, 300, 240, 180, 0x400, 0, 0, 0, {117, 157, 297, 397}},
      // Beside the other window.
      {600, 300, 240, 180, 0x200, 0, 0, 242, {1, 115, 181, 355}},
      // A tool bar at the bottom lifts the bottom corners by 20...
      {400, 300, 240, 180, 0x400, 0x81000000, 1, 0, {97, 157, 277, 397}},
      // ... one at the top lowers the top corners.
      {400, 300, 240, 180, 0x100, 0x83000000, 1, 0, {21, 1, 201, 241}},
      // No tool word 1: no tool bar.
      {400, 300, 240, 180, 0x400, 0x81000000, 0, 0, {117, 157, 297, 397}},
  };
  for (const Case& c : cases) {
    conn_->toolOptions = c.options;
    conn_->toolsA = c.toolsA;
    const Rect r = EngDockPosition(conn_, c.W, c.H, c.w, c.h, c.corner, c.offset);
    EXPECT_EQ(r.top, c.expected.top) << c.corner << " " << c.offset;
    EXPECT_EQ(r.left, c.expected.left) << c.corner << " " << c.offset;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.corner << " " << c.offset;
    EXPECT_EQ(r.right, c.expected.right) << c.corner << " " << c.offset;
  }
}

TEST_F(ViewWinTest, OpeningAndClosingTellTheControlAndTheEngine) {
  conn_->toolOptions = 0;
  Magnifier(0x301);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  const uint32_t m = conn_->ui.views.magnifier;
  EXPECT_EQ(PW_GetParent(m), window_);
  // The state of an open window is its style with 0xF000 added, and 0 means closed.
  EXPECT_EQ(GetMagnifierState(conn_), 0xF301u);
  EXPECT_EQ(GetGlobalViewState(conn_), 0u);
  EXPECT_FALSE(EngCmd_OpenMagnifier(conn_)) << "already open";
  std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgAttachMagnifier));
  EXPECT_EQ(sent[0].data.size(), kEngMagnifierSize);
  EXPECT_EQ(uint32_t(sent[0].Int(0)), m);
  EXPECT_EQ(sent[0].Int(16), kControlW);        // the control's client right
  EXPECT_EQ(sent[0].Int(32), 240 - 2);          // the magnifier's client right (inside the border)
  EXPECT_EQ(sent[0].Int(36), 5);                // the document window
  // The engine gets the bare style, without the 0xF000 that the state call adds.
  EXPECT_EQ(sent[0].Int(40), 0x301);
  // The lengths are converted from millimetres at the 96 dots per inch set in SetUp: 4 mm is about
  // 15.12 pixels and 0.125 mm about 0.47.
  EXPECT_NEAR(sent[0].F32(52), 4 * 96 / 25.4, 1e-4);
  EXPECT_NEAR(sent[0].F32(56), 0.125 * 96 / 25.4, 1e-4);

  PW_SendMessage(m, PWM_SYSCOMMAND, PW_SC_CLOSE, 0);  // the window's own close
  EXPECT_FALSE(PW_IsWindow(m));
  EXPECT_EQ(GetMagnifierState(conn_), 0u);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgAttachMagnifier));
  // Closing uses the same request kind as opening, with window 0 in place of the handle.
  EXPECT_EQ(sent[0].Int(0), 0);
  // The first number names the window, 1 for the magnifier and 2 for the global view; the second
  // is 1 on opening and 0 on closing.
  EXPECT_EQ(notes_, (std::vector<std::pair<uintptr_t, intptr_t>>{{1, 1}, {1, 0}}));
  EXPECT_EQ(PW_GetFocus(), window_);

  GlobalView(0x401);
  EngCmd_ToggleGlobalView(conn_);
  EXPECT_EQ(GetGlobalViewState(conn_), 0xF401u);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgAttachGlobalView));
  EXPECT_EQ(sent[0].Int(44), 3);   // stroke width
  EXPECT_EQ(sent[0].Int(48) & 0xFFFF, 255);
  EXPECT_EQ(sent[0].data[54], 1);  // stroke used
  EngCmd_ToggleGlobalView(conn_);
  EXPECT_EQ(GetGlobalViewState(conn_), 0u);
  EXPECT_EQ(notes_.back(), (std::pair<uintptr_t, intptr_t>{2, 0}));
}

TEST_F(ViewWinTest, SmallWindowsOrWindowsAtTheEdgeAreNotMade) {
  conn_->toolOptions = 0;
  Magnifier(0x101, 32, 100);
  EXPECT_FALSE(EngCmd_OpenMagnifier(conn_));
  Magnifier(0x101, 100, 32);
  EXPECT_FALSE(EngCmd_OpenMagnifier(conn_));
  Magnifier(0, 30, 100);  // floating ones too
  EXPECT_FALSE(EngCmd_OpenMagnifier(conn_));
  // The limit lies between 32, refused above in either direction, and 33, which is accepted.
  Magnifier(0x101, 33, 33);
  EXPECT_TRUE(EngCmd_OpenMagnifier(conn_));
  EXPECT_TRUE(Sent().size() == 1u);
  EngCmd_CloseMagnifier(conn_);
  // A window docked beside another would start within 32 pixels of the
  // right edge.
  Magnifier(0x101, 366, 100);  // the global view would start at 368
  // The magnifier's 366 pixels and the gap of 2 use 368 of the control's 400, which leaves 32 for
  // the global view.
  GlobalView(0x101, 100, 100);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  EXPECT_FALSE(EngCmd_OpenGlobalView(conn_));
}

TEST_F(ViewWinTest, WindowsInOneCornerMakeRoomAndCloseUp) {
  conn_->toolOptions = 0;
  Magnifier(0x201, 100, 80);
  GlobalView(0x201, 120, 80);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  ASSERT_TRUE(EngCmd_OpenGlobalView(conn_));
  const Rect m = WindowRect(conn_->ui.views.magnifier), g = WindowRect(conn_->ui.views.globalView);
  // The magnifier opened first and holds the corner: it spans 297 to 397, so the global view has
  // to end at 295.
  EXPECT_EQ(m.right, kControlW - 3);
  EXPECT_EQ(g.right, m.left - 2) << "left of the magnifier, 2 pixels apart";
  // 1 means that the magnifier is nearest the corner; 0, further down, means the global view is.
  EXPECT_EQ(conn_->ui.views.dockOrder, 1);
  // The control grows: both follow the corner.
  PW_SetWindowPos(window_, 0, 0, 0, kControlW + 100, kControlH, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  EngCmd_LayoutViewWindows(conn_);
  EXPECT_EQ(WindowRect(conn_->ui.views.magnifier).right, kControlW + 100 - 3);
  // 500 - 3 for the corner, less the magnifier's width of 100 and the gap of 2, gives 395.
  EXPECT_EQ(WindowRect(conn_->ui.views.globalView).right, kControlW + 100 - 3 - 100 - 2);
  // The magnifier goes: the global view moves into the corner.
  EngCmd_CloseMagnifier(conn_);
  // No layout call comes before this check, so closing the magnifier must itself move the
  // remaining window, here to a right edge of 497.
  EXPECT_EQ(WindowRect(conn_->ui.views.globalView).right, kControlW + 100 - 3);
  // The same the other way: the global view first, the magnifier beside it.
  EngCmd_OpenMagnifier(conn_);
  EXPECT_EQ(conn_->ui.views.dockOrder, 0);
  // Now the global view's width of 120 counts: 497 - 120 - 2 = 375.
  EXPECT_EQ(WindowRect(conn_->ui.views.magnifier).right, kControlW + 100 - 3 - 120 - 2);
  EngCmd_CloseGlobalView(conn_);
  EXPECT_EQ(WindowRect(conn_->ui.views.magnifier).right, kControlW + 100 - 3);
  // Windows in other corners keep their places.
  GlobalView(0x301, 120, 80);
  EngCmd_OpenGlobalView(conn_);
  EngCmd_LayoutViewWindows(conn_);
  EXPECT_EQ(WindowRect(conn_->ui.views.magnifier).right, kControlW + 100 - 3);
  EXPECT_EQ(WindowRect(conn_->ui.views.globalView).left, 1);
}

TEST_F(ViewWinTest, FloatingWindowsAreToolWindowsAtTheControlsCorner) {
  Magnifier(0, 200, 150);
  GlobalView(0, 220, 150);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  ASSERT_TRUE(EngCmd_OpenGlobalView(conn_));
  const uint32_t m = conn_->ui.views.magnifier, g = conn_->ui.views.globalView;
  // A floating window has the control as its owner, not as its parent, so its position is checked
  // in screen coordinates.
  EXPECT_EQ(PW_GetParent(m), 0u);
  EXPECT_EQ(PW_GetOwner(m), window_);
  EXPECT_TRUE(PW_GetExStyle(m) & PWS_EX_TOOLWINDOW);
  Rect rm{}, rg{};
  PW_GetWindowRect(m, &rm);
  PW_GetWindowRect(g, &rg);
  EXPECT_EQ(rm.left, kControlX + 1);
  // Even floating windows are set side by side: 101 for the magnifier, then 101 + 200 + 2 = 303.
  EXPECT_EQ(rg.left, kControlX + 1 + 200 + 2);
  char16_t title[32] = {};
  PW_GetWindowText(g, title, 32);
  EXPECT_EQ(std::u16string(title), u"Global View");
}

TEST_F(ViewWinTest, MagnifierStripTakesThePointerAndTheRestDoesNot) {
  Magnifier(0x103);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  const uint32_t m = conn_->ui.views.magnifier;
  // Discards the attach request, so the counts below cover only the pointer input.
  Sent();
  PIN_SetKey(PVK_SHIFT, true);
  PW_SendMessage(m, PWM_MOUSEMOVE, 0, PW_MakeLParam(10, 20));
  EXPECT_EQ(PW_GetCursor(), 0u);
  std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgMagnifierMove));
  EXPECT_EQ(sent[0].data.size(), kEngMagnifierInputSize);
  EXPECT_EQ(uint32_t(sent[0].Int(72)), m);
  EXPECT_EQ(sent[0].Int(76), 10);
  EXPECT_EQ(sent[0].Int(80), 20);
  EXPECT_EQ(sent[0].Int(84), 0x200);
  EXPECT_EQ(sent[0].Int(104), 0x103);
  fake_->SetStep(kSlider);
  PW_SendMessage(m, PWM_LBUTTONDOWN, 1, PW_MakeLParam(10, 40));
  // The click at x 10 lies in the strip, and the scale from the engine's reply must have reached
  // the connection.
  EXPECT_EQ(EngCmd_GetMagnifierScale(conn_), 9.5);
  EXPECT_EQ(SentKinds(), std::vector<uint32_t>{EngMsgMagnifierInput});
  // Right of the strip: nothing goes to the engine.
  PW_SendMessage(m, PWM_MOUSEMOVE, 0, PW_MakeLParam(30, 20));
  EXPECT_EQ(PW_GetCursor(), 9005u);
  EXPECT_TRUE(Sent().empty());
  // Without the strip bit neither.
  EngCmd_CloseMagnifier(conn_);
  Magnifier(0x101);
  EngCmd_OpenMagnifier(conn_);
  // Closing and reopening sent attach requests of their own; they have to go before the log can be
  // expected empty.
  Sent();
  PW_SendMessage(conn_->ui.views.magnifier, PWM_LBUTTONDOWN, 1, PW_MakeLParam(5, 20));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ViewWinTest, GlobalViewFrameIsFoundAndDragged) {
  GlobalView(0x101);
  ASSERT_TRUE(EngCmd_OpenGlobalView(conn_));
  const uint32_t g = conn_->ui.views.globalView;
  Sent();
  PW_SendMessage(g, PWM_MOUSEMOVE, 0, PW_MakeLParam(50, 60));
  // The engine still answers 0, so the pointer counts as outside the frame; the same move gives
  // another cursor once the answer is 1.
  EXPECT_EQ(PW_GetCursor(), 9005u);
  fake_->SetStep(kInsideFrame);
  PW_SendMessage(g, PWM_MOUSEMOVE, 0, PW_MakeLParam(50, 60));
  EXPECT_EQ(PW_GetCursor(), 9001u);
  std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].kind, uint32_t(EngMsgGlobalViewHitTest));
  EXPECT_EQ(sent[1].data.size(), kEngGlobalViewInputSize);
  // The stroke fields lie 64 bytes further on than in the attach request: the width moves from 44
  // to 108 and the used flag from 54 to 118.
  EXPECT_EQ(sent[1].Int(108), 3);
  EXPECT_EQ(sent[1].data[118], 1);
  fake_->SetStep(kMoved);
  PW_SendMessage(g, PWM_LBUTTONDOWN, 1, PW_MakeLParam(50, 60));
  EXPECT_EQ(PW_GetCursor(), 9004u);
  EXPECT_EQ(SentKinds(), std::vector<uint32_t>{EngMsgGlobalViewInput});
  Rect update{};
  EXPECT_TRUE(PW_GetUpdateRect(g, &update)) << "redrawn after the move";
}

TEST_F(ViewWinTest, MagnifierDrawsAroundThePointerOverTheControlElseItsMiddle) {
  Magnifier(0x401, 120, 100);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  Sent();
  // The pointer is set in screen coordinates, while the request must carry the control's client
  // point, 30 and 40.
  PIN_SetPointer(Point{kControlX + 30, kControlY + 40});
  EngCmd_DrawMagnifier(conn_);
  std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, uint32_t(EngMsgDrawMagnifier));
  EXPECT_EQ(sent[0].data.size(), kEngMagnifierPointSize);
  EXPECT_EQ(sent[0].Int(44), 30);
  EXPECT_EQ(sent[0].Int(48), 40);
  PIN_SetPointer(Point{5, 5});
  EngCmd_DrawMagnifier(conn_);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Screen point (5, 5) is outside the control, so the middle of the magnifier's client area is
  // sent instead: 59 and 49, after 2 pixels of border are taken off each size.
  EXPECT_EQ(sent[0].Int(44), (120 - 2) / 2);
  EXPECT_EQ(sent[0].Int(48), (100 - 2) / 2);
  // Nothing for a closed window.
  EngCmd_CloseMagnifier(conn_);
  // Removes the request sent by closing, so that only the two draw calls could fill the log. The
  // global view was never opened in this test.
  Sent();
  EngCmd_DrawMagnifier(conn_);
  EngCmd_DrawGlobalView(conn_);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ViewWinTest, ClosingTheConnectionClosesBothWindows) {
  Magnifier(0x101);
  GlobalView(0x401);
  ASSERT_TRUE(EngCmd_OpenMagnifier(conn_));
  ASSERT_TRUE(EngCmd_OpenGlobalView(conn_));
  // The handles are copied first because the connection that holds them can't be read after it is
  // closed.
  const uint32_t m = conn_->ui.views.magnifier, g = conn_->ui.views.globalView;
  EngCloseConnection(conn_);
  // Keeps TearDown from closing the same connection a second time.
  conn_ = nullptr;
  EXPECT_FALSE(PW_IsWindow(m));
  EXPECT_FALSE(PW_IsWindow(g));
}

}  // namespace viewwin_test
