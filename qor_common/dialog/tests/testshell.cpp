// testshell.cpp: the shared set-up of the toolkit's tests.
#include "testshell.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform/gdi/pgdisurface.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/strings/ostext.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

bool ToolkitTest::starved_ = false;

namespace {

std::deque<std::function<void()>> gSteps;

bool Ignore(EventRecord*) { return false; }

void Idle() {
  if (!gSteps.empty()) {
    auto step = gSteps.front();
    gSteps.pop_front();
    step();
    return;
  }
  // Out of input with a loop still open: end it.
  ToolkitTest::starved_ = true;
  if (PW_GetTrackingMenuWindow()) {
    PW_InjectKey(PVK_ESCAPE);
    return;
  }
  // First as Cancel would (the dialog tears itself down); a dialog that
  // stays open even then is ended by force.
  static PW_Window cancelled = 0;
  PW_Window a = PW_GetActiveWindow();
  if (!PW_IsDialog(a)) return;
  if (cancelled != a) {
    cancelled = a;
    PW_PostMessage(a, PWM_COMMAND, PW_MakeCommand(PW_IDCANCEL, 0), 0);
  } else {
    PW_EndDialog(a, -99);
  }
}

}  // namespace

void ToolkitTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qordialogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  starved_ = false;
  gSteps.clear();
  PIN_ResetState();
  PW_ClearInput();
  PW_SetScreen(1920, 1080, 96);
  STR_SetDecimal(u'.');
  AppProcs procs{[] { return 0; }, [] {}, Ignore};
  OS_SetAppProcs(&procs);
  ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
  Win_PostInitApplication();
  PW_SetIdleProc(Idle);
}

void ToolkitTest::TearDown() {
  PW_SetIdleProc(nullptr);
  PW_ClearInput();
  Tip_Shutdown();
  OSD_SetAlertHook(nullptr);
  PW_SetMessageBoxHook(nullptr);
  Win_ExitApplication();
  OS_SetAppProcs(nullptr);
  PIN_SetClock(nullptr);
  PW_ResetThread();
  std::filesystem::remove_all(dir_);
  EXPECT_FALSE(starved_) << "a modal loop ran out of input";
}

void ToolkitTest::Script(std::vector<std::function<void()>> steps) {
  gSteps.assign(steps.begin(), steps.end());
}

PW_Window ToolkitTest::Active() { return PW_GetActiveWindow(); }

Point ToolkitTest::ScreenCentre(PW_Window w) {
  Rect r{};
  PW_GetWindowRect(w, &r);
  return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

namespace {

void PaintTree(PW_Window w) {
  PW_InvalidateRect(w, nullptr);
  PW_UpdateWindow(w);
  std::vector<PW_Window> kids;
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) kids.push_back(c);
  for (PW_Window c : kids) PaintTree(c);
}

void Compose(PW_Window w, Point at, TS_Image* img) {
  if (!PW_IsWindowVisible(w)) return;
  Point origin{};
  PG_Surface* s = OS_GetWindowSurface(w, &origin);
  Rect client{};
  PW_GetClientRect(w, &client);
  if (s) {
    for (int32_t y = 0; y < client.bottom; ++y)
      for (int32_t x = 0; x < client.right; ++x) {
        const int32_t dx = at.x + x, dy = at.y + y;
        if (dx < 0 || dy < 0 || dx >= img->width || dy >= img->height) continue;
        const PG_Color c = PG_GetPixel(s, origin.x + x, origin.y + y);
        uint8_t* p = img->at(dx, dy);
        p[0] = static_cast<uint8_t>(PG_Red(c));
        p[1] = static_cast<uint8_t>(PG_Green(c));
        p[2] = static_cast<uint8_t>(PG_Blue(c));
      }
  }
  // Bottom of the Z order first, so that the topmost child ends on top.
  std::vector<PW_Window> kids;
  for (PW_Window c = PW_GetTopChild(w); c; c = PW_GetNextSibling(c)) kids.push_back(c);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Point p{0, 0};
    PW_ClientToScreen(*it, &p);
    Point base{0, 0};
    PW_ClientToScreen(w, &base);
    Compose(*it, Point{at.x + p.x - base.x, at.y + p.y - base.y}, img);
  }
}

}  // namespace

TS_Image SnapshotWindow(PW_Window window) {
  Rect client{};
  PW_GetClientRect(window, &client);
  TS_Image img(client.right, client.bottom, 3);
  PaintTree(window);
  Compose(window, Point{0, 0}, &img);
  return img;
}
