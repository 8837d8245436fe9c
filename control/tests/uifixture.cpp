// uifixture.cpp: the shared set-up of the tests of the control's windows.
#include "control/tests/uifixture.h"

#include <memory>

#include "control/engui.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/memory/osengcodes.h"
#include "qor_common/osshell/osstartuphooks.h"

std::vector<std::pair<uintptr_t, intptr_t>> UiTest::notes_;
bool UiTest::starved_ = false;

namespace uifixture {

std::deque<std::function<void()>> gSteps;
uint64_t gNow = 0;

uint64_t Clock() { return gNow; }

void Idle() {
  if (!gSteps.empty()) {
    auto step = gSteps.front();
    gSteps.pop_front();
    step();
    return;
  }
  UiTest::starved_ = true;
  if (PW_GetTrackingMenuWindow()) {
    PW_InjectKey(PVK_ESCAPE);
    return;
  }
  const PW_Window a = PW_GetActiveWindow();
  if (PW_IsDialog(a)) PW_EndDialog(a, -99);
}

intptr_t ControlProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == 0x2006) {
    UiTest::notes_.emplace_back(wp, lp);
    return 0;
  }
  return PW_DefWindowProc(w, m, wp, lp);
}

void Paint(PW_Window w) {
  PW_InvalidateRect(w, nullptr);
  PW_UpdateWindow(w);
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) Paint(c);
}

void Compose(PW_Window w, Point at, TS_Image* img) {
  if (!PW_IsWindowVisible(w)) return;
  Point origin{};
  PG_Surface* s = OS_GetWindowSurface(w, &origin);
  Rect client{};
  PW_GetClientRect(w, &client);
  for (int32_t y = 0; s && y < client.bottom; ++y)
    for (int32_t x = 0; x < client.right; ++x) {
      const int32_t dx = at.x + x, dy = at.y + y;
      if (dx < 0 || dy < 0 || dx >= img->width || dy >= img->height) continue;
      const PG_Color c = PG_GetPixel(s, origin.x + x, origin.y + y);
      uint8_t* p = img->at(dx, dy);
      p[0] = static_cast<uint8_t>(PG_Red(c));
      p[1] = static_cast<uint8_t>(PG_Green(c));
      p[2] = static_cast<uint8_t>(PG_Blue(c));
    }
  std::vector<PW_Window> kids;
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) kids.push_back(c);
  Point base{0, 0};
  PW_ClientToScreen(w, &base);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Point p{0, 0};
    PW_ClientToScreen(*it, &p);
    Compose(*it, Point{at.x + p.x - base.x, at.y + p.y - base.y}, img);
  }
}

}  // namespace uifixture

void UiTest::SetUp() {
  MakeTestFolders("qoruitest", "/nonexistent/QorEngine73", &root_);
  starved_ = false;
  notes_.clear();
  uifixture::gSteps.clear();
  uifixture::gNow = 1000000;
  PIN_SetClock(uifixture::Clock);
  PIN_ResetState();
  PW_ClearInput();
  PW_SetScreen(1920, 1080, 96);
  PW_SetCursor(0);
  OS_InstallWindowSurfaces();
  PWC_RegisterClasses();
  PW_SetIdleProc(uifixture::Idle);
  if (!PW_IsClassRegistered("QorTestControl")) {
    const PW_ClassInfo info{"QorTestControl", uifixture::ControlProc, 0, nullptr};
    ASSERT_TRUE(PW_RegisterClass(&info));
  }
  const PW_CreateInfo ci{"QorTestControl", u"control", PWS_POPUP | PWS_VISIBLE, 0,
                         Rect{kControlY, kControlX, kControlY + kControlH, kControlX + kControlW},
                         0, 0, 0};
  window_ = PW_CreateWindow(&ci);
  ASSERT_NE(window_, 0u);
  PW_SetActiveWindow(window_);
}

void UiTest::TearDown() {
  EngCloseConnection(conn_);
  conn_ = nullptr;
  if (fake_) fake_->Stop();
  PW_SetIdleProc(nullptr);
  PW_ClearInput();
  PW_ResetThread();
  PIN_SetClock(nullptr);
  PIN_ResetState();
  OS_ExitDrawingPlatform();  // the surfaces of the windows that are gone
  RemoveTestFolders(root_);
  EXPECT_FALSE(starved_) << "a menu or dialog ran out of input";
}

void UiTest::Connect(FakeScript script) {
  fake_ = std::make_unique<FakeEngine>(script);
  ASSERT_TRUE(fake_->Start());
  ASSERT_EQ(EngOpenConnection(window_, &conn_), 0);
  EXPECT_EQ(EngCmd_UpdateView(conn_, Rect{0, 0, kControlH, kControlW}), 0);
  fake_->Take();
}

std::vector<uint32_t> UiTest::SentKinds() {
  std::vector<uint32_t> kinds;
  for (const FakeRequest& r : Sent())
    kinds.push_back(r.kind == EngMsgMethod ? static_cast<uint32_t>(r.Method()) : r.kind);
  return kinds;
}

void UiTest::Script(std::vector<std::function<void()>> steps) {
  uifixture::gSteps.assign(steps.begin(), steps.end());
}

void UiTest::SetNow(uint64_t ms) { uifixture::gNow = ms; }
uint64_t UiTest::Now() { return uifixture::gNow; }

TS_Image UiSnapshot(uint32_t window) {
  Rect client{};
  PW_GetClientRect(window, &client);
  TS_Image img(client.right, client.bottom, 3);
  uifixture::Paint(window);
  uifixture::Compose(window, Point{0, 0}, &img);
  return img;
}

Point UiScreen(uint32_t window, Point client) {
  PW_ClientToScreen(window, &client);
  return client;
}
