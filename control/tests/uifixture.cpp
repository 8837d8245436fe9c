// uifixture.cpp: the shared set-up of the tests of the control's windows.
#include "control/tests/uifixture.h"

#include <memory>
#include <utility>

#include "control/client/engui.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/osshell/osstartuphooks.h"

// Builds a headless window system, a clock under test control and one control window before a
// test, and takes them down afterwards. Connect then joins that window to a fake engine, whose
// request log the tests read through Sent and SentKinds. The notifications are static because the
// window procedure is a free function without a fixture pointer; SetUp empties them so that none
// carry over.
std::vector<std::pair<uintptr_t, intptr_t>> UiTest::notes_;

namespace uifixture {

uint64_t gNow = 0;

uint64_t Clock() { return gNow; }

intptr_t ControlProc(PW_Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == 0x2006) {
    UiTest::notes_.emplace_back(wp, lp);
    return 0;
  }
  return PW_DefWindowProc(w, m, wp, lp);
}

}  // namespace uifixture

void UiTest::SetUp() {
  MakeTestFolders("qoruitest", "/nonexistent/QorEngine73", &root_);
  notes_.clear();
  uifixture::gNow = 1000000;
  PIN_SetClock(uifixture::Clock);
  PIN_ResetState();
  PW_ClearInput();
  PW_SetScreen(1920, 1080, 96);
  PW_SetCursor(0);
  OS_InstallWindowSurfaces();
  PWC_RegisterClasses();
  TSW_BeginSteps();
  // Registered only when absent, since an earlier test in the same process may already have
  // registered the class.
  if (!PW_IsClassRegistered("QorTestControl")) {
    const PW_ClassInfo info{"QorTestControl", uifixture::ControlProc, 0, nullptr};
    ASSERT_TRUE(PW_RegisterClass(&info));
  }
  // The rectangle is given as top, left, bottom, right, hence Y before X: {100, 100, 400, 500}.
  const PW_CreateInfo ci{"QorTestControl", u"control", PWS_POPUP | PWS_VISIBLE, 0,
                         Rect{kControlY, kControlX, kControlY + kControlH, kControlX + kControlW},
                         0, 0, 0};
  window_ = PW_CreateWindow(&ci);
  ASSERT_NE(window_, 0u);
  PW_SetActiveWindow(window_);
}

void UiTest::TearDown() {
  // The connection is closed while the fake engine still runs and the control window still exists;
  // only then are both taken away.
  EngCloseConnection(conn_);
  conn_ = nullptr;
  if (fake_) fake_->Stop();
  TSW_EndSteps();
  PW_ClearInput();
  PW_ResetThread();
  PIN_SetClock(nullptr);
  PIN_ResetState();
  OS_ExitDrawingPlatform();  // the surfaces of the windows that are gone
  RemoveTestFolders(root_);
  EXPECT_FALSE(TSW_Starved()) << "a menu or dialog ran out of input";
}

void UiTest::Connect(FakeScript script) {
  fake_ = std::make_unique<FakeEngine>(script);
  ASSERT_TRUE(fake_->Start());
  ASSERT_EQ(EngOpenConnection(window_, &conn_), 0);
  EXPECT_EQ(EngCmd_UpdateView(conn_, Rect{0, 0, kControlH, kControlW}), 0);
  // Drops the requests made by connecting and by the first view update, so a test counts only its
  // own.
  fake_->Take();
}

// Empties the request log as Sent does, so a second call returns only what came in between.
std::vector<uint32_t> UiTest::SentKinds() {
  std::vector<uint32_t> kinds;
  for (const FakeRequest& r : Sent())
    kinds.push_back(r.kind == EngMsgMethod ? static_cast<uint32_t>(r.Method()) : r.kind);
  return kinds;
}

void UiTest::Script(std::vector<std::function<void()>> steps) { TSW_Script(std::move(steps)); }

void UiTest::SetNow(uint64_t ms) { uifixture::gNow = ms; }
uint64_t UiTest::Now() { return uifixture::gNow; }

Point UiScreen(uint32_t window, Point client) {
  PW_ClientToScreen(window, &client);
  return client;
}
