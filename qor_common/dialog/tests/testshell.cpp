// testshell.cpp: the shared set-up of the toolkit's tests.
#include "testshell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/input/pinput.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/strings/ostext.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

bool Ignore(EventRecord*) { return false; }

}  // namespace

void ToolkitTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qordialogXXXXXX";
  // mkdtemp writes the final name over the X characters in place, so it needs the string's own
  // writable buffer.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  // Both variables must point at the private folder before Win_InitApplication runs, or the shell
  // could pick up the user's own folders.
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  PIN_ResetState();
  PW_ClearInput();
  PW_SetScreen(1920, 1080, 96);
  STR_SetDecimal(u'.');
  AppProcs procs{[] { return 0; }, [] {}, Ignore};
  OS_SetAppProcs(&procs);
  ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
  Win_PostInitApplication();
  TSW_BeginSteps();
}

void ToolkitTest::TearDown() {
  // Scripted steps stop first, then the tip window goes while the frame that carries its timer
  // still exists; Win_ExitApplication comes after that.
  TSW_EndSteps();
  PW_ClearInput();
  Tip_Shutdown();
  OSD_SetAlertHook(nullptr);
  PW_SetMessageBoxHook(nullptr);
  Win_ExitApplication();
  OS_SetAppProcs(nullptr);
  PIN_SetClock(nullptr);
  PW_ResetThread();
  std::filesystem::remove_all(dir_);
  // Checked last and with EXPECT, so a starved loop fails the test but the clean-up above has
  // already run.
  EXPECT_FALSE(TSW_Starved()) << "a modal loop ran out of input";
}

void ToolkitTest::Script(std::vector<std::function<void()>> steps) { TSW_Script(std::move(steps)); }

PW_Window ToolkitTest::Active() { return PW_GetActiveWindow(); }

Point ToolkitTest::ScreenCentre(PW_Window w) {
  // Whole-number halves: edges 100 and 301 give 200.
  Rect r{};
  PW_GetWindowRect(w, &r);
  return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

