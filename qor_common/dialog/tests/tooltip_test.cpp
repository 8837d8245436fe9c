// The tooltip control over a dialog of the dialog manager, on an injected
// clock: the delay, a text given or asked of the owner, the time-out, a
// press hiding it, and tips switched off.
#include <gtest/gtest.h>

#include <string>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/dialogtemplate.h"
#include "qor_common/dialog/tooltip.h"
#include "testshell.h"

namespace tooltip_test {

// Runs a dialog with three tools and a Cancel button and moves the mouse and the clock by script.
// Proc creates the tooltip and answers its questions, while the scripted steps run inside
// PW_DialogBox and store what they see in locals. The checks follow once the dialog has closed.
// Time moves only when a step adds to gNow, which Clock hands to the input layer.
uint64_t gNow = 0;
uint64_t Clock() { return gNow; }
PW_Window gTip = 0;
int gAsked = 0;

constexpr uint32_t kNamed = 10, kAsked = 11, kNone = 12;
const char kTemplate[] =
    "dialog 1 \"\" 0x80C80000 \"MS Sans Serif\" 8 0 0 160 60 \"Tips\"\n"
    "control \"Button\" 10 0x50010000 0 8 8 40 14 \"Named\"\n"
    "control \"Button\" 11 0x50010000 0 56 8 40 14 \"Asked\"\n"
    "control \"Button\" 12 0x50010000 0 104 8 40 14 \"None\"\n"
    "control \"Button\" 2 0x50010000 0 8 30 40 14 \"Cancel\"\n";

intptr_t Proc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PWM_INITDIALOG:
      gTip = OSD_CreateToolTip(dialog);
      OSD_AddTool(gTip, PW_GetDlgItem(dialog, kNamed), u"A named tool");
      // A null text makes the control ask the dialog through kToolTipNotify when the tip is due.
      OSD_AddTool(gTip, PW_GetDlgItem(dialog, kAsked), nullptr);
      OSD_AddTool(gTip, PW_GetDlgItem(dialog, kNone), nullptr);
      return 1;
    case kToolTipNotify: {
      auto* ask = reinterpret_cast<OSD_ToolTipNeedText*>(lParam);
      ++gAsked;
      // Only kAsked gets a text; kNone is counted but left empty. The copy writes 18 characters
      // and no terminator, so the rest of the field must already be zero.
      if (ask->code == kToolTipNeedText && ask->toolId == kAsked)
        std::u16string(u"Asked of the owner").copy(ask->text, 18);
      return 1;
    }
    case PWM_COMMAND:
      // The low 16 bits of wParam carry the control id. Clicks on the tools arrive here too and
      // must not close the dialog.
      if ((wParam & 0xFFFF) == PW_IDCANCEL) PW_EndDialog(dialog, PW_IDCANCEL);
      return 1;
    default: return 0;
  }
}

class ToolTip : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gNow = 1000;
    gAsked = 0;
    gTip = 0;
    // The base class's TearDown takes this clock away again.
    PIN_SetClock(Clock);
  }
  static Point Middle(uint32_t id) {
    Rect r{};
    // Looks the control up in the dialog that is up, so it can only be used from within a step.
    PW_GetWindowRect(TSW_Item(id), &r);
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(ToolTip, ShowsAfterTheDelayAndGoesByTimePressOrSwitch) {
  // All start as true, so a step that never ran fails its EXPECT_FALSE.
  bool early = true, afterTime = true, afterPress = true, whenOff = true, noText = true;
  std::u16string named, asked;
  Script({[] { PW_InjectMouseMove(Middle(kNamed)); },
          [&] {
            // Stops one millisecond short of the delay to prove the tip is not early; the last
            // millisecond then makes it due before the next step.
            gNow += kToolTipDelayMs - 1;
            early = OSD_ToolTipShown(gTip);
            gNow += 1;
          },
          [&] {
            named = OSD_ToolTipText(gTip);
            gNow += kToolTipShowMs;  // the tip times out
          },
          [&] {
            afterTime = OSD_ToolTipShown(gTip);
            PW_InjectMouseMove(Middle(kAsked));
          },
          [] { gNow += kToolTipDelayMs; },
          [&] {
            asked = OSD_ToolTipText(gTip);
            // Press and release on the tool whose tip is showing; the press must hide it.
            PW_InjectButton(Middle(kAsked), false, true);
            PW_InjectButton(Middle(kAsked), false, false);
          },
          [&] {
            afterPress = OSD_ToolTipShown(gTip);
            PW_InjectMouseMove(Middle(kNone));  // the owner gives no text
          },
          [] { gNow += kToolTipDelayMs; },
          [&] {
            noText = OSD_ToolTipShown(gTip);
            OSD_ActivateToolTip(gTip, false);
            PW_InjectMouseMove(Middle(kNamed));
          },
          [&] {
            whenOff = OSD_ToolTipShown(gTip);
            // Escape closes the dialog with PW_IDCANCEL, which lets PW_DialogBox return.
            PW_InjectKey(PVK_ESCAPE);
          }});
  OSD_Template t;
  // The size leaves out the terminating zero of the array.
  ASSERT_EQ(OSD_ParseTemplate(kTemplate, sizeof kTemplate - 1, &t), 0);
  EXPECT_EQ(PW_DialogBox(&t.tmpl, 0, Proc, 0), PW_IDCANCEL);
  EXPECT_FALSE(early);
  EXPECT_EQ(named, u"A named tool");
  EXPECT_FALSE(afterTime);
  EXPECT_EQ(asked, u"Asked of the owner");
  EXPECT_FALSE(afterPress);
  EXPECT_FALSE(noText);
  EXPECT_FALSE(whenOff);
  // One question came for kAsked and one for kNone.
  EXPECT_EQ(gAsked, 2);  // the named tool was never asked for
}

}  // namespace tooltip_test
