// Pictures of the toolkit compared with committed PNG files: the dialog
// sample with every kind of item, a pop-up menu and a tip. The fonts are
// the installed Liberation faces (through the classic face names), so the
// pixels are the same on every machine with scripts/install-deps run.
// data/make-goldens.sh writes the files anew.
#include <gtest/gtest.h>

#include <string>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/menu.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osshell.h"
#include "testshell.h"

namespace {

// Draws a dialog, a pop-up menu and a tip, and compares a snapshot of each with its golden
// picture. The dialog and the menu run their own loop until closed, so each test first queues
// steps with Script; these fill the window, take the snapshot and inject Escape. The steps capture
// nothing and pass the picture out through the static shot_. Check runs once the loop has
// returned.
class Golden : public ToolkitTest {
 protected:
  // Compares with data/<name>.png, or writes it when QOR_UPDATE_GOLDEN is set.
  void Check(const TS_Image& img, const std::string& name) {
    // An image without width stops here, before update mode could write it as the new golden file.
    ASSERT_GT(img.width, 0);
    EXPECT_TRUE(TS_LikeGolden(img, name + ".png",
                              TS_GoldenRule{QOR_TEST_DATA, 0, 0, "QOR_UPDATE_GOLDEN", true}));
  }
  static inline TS_Image shot_;
};

// Returns 0 for messages it does not handle and 1 for drawing, even when the rectangle or the port
// cannot be had and nothing is drawn. The rectangle is asked for first, so a failure there leaves
// no port to restore.
int16_t DrawUserItem(Handle dialog, int32_t item, int32_t message, void*) {
  if (message != kUserItemDraw) return 0;
  Rect r{};
  if (!OSD_GetItemRect(dialog, item, &r) || OSD_SetDialogPort(dialog) != 0) return 1;
  OSG_SetForeColor(0, 128, 0);
  OSG_PaintOval(&r);
  // Back to black, so the frame is not drawn in the oval's green.
  OSG_SetForeColor(0, 0, 0);
  OSG_FrameRect(&r);
  OSD_RestoreDialogPort(dialog);
  return 1;
}

TEST_F(Golden, DialogWithEveryKindOfItem) {
  Script({[] {
    Handle d = OSD_GetDialogRecord(Active());
    OSD_SetCheck(d, 6, 1);
    OSD_SetCheck(d, 7, 1);
    WindowRef list = OSD_GetItemControl(d, 10);
    Ctl_AddEntry(list, u"Alpha", 1);
    Ctl_AddEntry(list, u"Beta", 1);
    Ctl_AddEntry(list, u"Gamma (disabled)", 0);
    Ctl_AddEntry(list, u"A long entry that does not fit", 1);
    Ctl_SetSelection(2, list);
    WindowRef multi = OSD_GetItemControl(d, 11);
    Ctl_AddEntry(multi, u"One", 1);
    Ctl_AddEntry(multi, u"Two", 1);
    Ctl_AddEntry(multi, u"Three", 1);
    Ctl_SetSelection(1, multi);
    Ctl_SetSelection(3, multi);
    WindowRef combo = OSD_GetItemControl(d, 12);
    Ctl_AddEntry(combo, u"First", 1);
    Ctl_AddEntry(combo, u"-", 0);
    Ctl_AddEntry(combo, u"Second", 1);
    // The separator counts as an entry, so 3 is "Second".
    Ctl_SetSelection(3, combo);
    OSD_SetUserItemProc(d, 14, DrawUserItem);
    OSD_SetFocusItem(d, 1);
    // The snapshot must come before Escape, which closes the dialog and makes it return 2.
    shot_ = TSW_Snapshot(Active());
    PW_InjectKey(PVK_ESCAPE);
  }});
  EXPECT_EQ(OSD_ModalDialog(7530, nullptr, nullptr), 2);
  Check(shot_, "dialog_7530");
}

TEST_F(Golden, PopupMenu) {
  MenuRef menu = PW_CreatePopupMenu();
  MenuItemSpec spec{};
  auto add = [&](const char16_t* text, uint32_t shortcut, uint32_t id) {
    // Starting from an empty spec keeps the shortcut and text of the entry before out of this one.
    spec = MenuItemSpec{};
    std::char_traits<char16_t>::copy(spec.text, text, std::char_traits<char16_t>::length(text) + 1);
    spec.shortcut = shortcut;
    spec.commandId = id;
    ASSERT_EQ(Menu_AppendItem(&spec, menu), 0);
  };
  add(u"Open", MENU_SHORTCUT_CTRL | 'O', 1);
  add(u"Options", 0, 2);
  add(u"-", 0, 3);
  add(u"Save", MENU_SHORTCUT_CTRL | MENU_SHORTCUT_SHIFT | 'S', 4);
  add(u"Print", MENU_SHORTCUT_FKEY | 5, 5);
  Menu_CheckItem(4, menu);
  PW_EnableMenuItem(menu, 4, PMFS_GRAYED);
  // The key and the snapshot are separate steps, so the menu can act on the key before its picture
  // is taken.
  Script({[] { PW_InjectKey(PVK_DOWN); },
          [] {
            shot_ = TSW_Snapshot(PW_GetTrackingMenuWindow());
            PW_InjectKey(PVK_ESCAPE);
          }});
  EXPECT_EQ(Menu_Track(100, 100, menu, 1), 0u);
  Check(shot_, "menu");
  PW_DestroyMenu(menu);
}

// Time moves only when a test adds to it, so the rest before a tip does not depend on the
// machine's speed.
uint64_t gNow = 1000000;
uint64_t Clock() { return gNow; }

int16_t ListTip(WindowRef, int32_t message, TipState* s) {
  if (message == TIP_MSG_ENTERED) {
    // The two lines make 23 characters with the return between them; the 24th is the terminator.
    std::char_traits<char16_t>::copy(s->text, u"Entry tip\rA second line", 24);
    s->flags = TIP_FLAG_BOLD_FIRST;
  }
  return 0;
}

int16_t ListCallback(WindowRef, int32_t message, void* param, Handle) {
  if (message != CTL_MSG_TIP_PROC) return 0;
  *static_cast<TipProc*>(param) = ListTip;
  return 1;
}

TEST_F(Golden, Tip) {
  PIN_SetClock(Clock);
  Script({[] {
            Handle d = OSD_GetDialogRecord(Active());
            WindowRef list = OSD_GetItemControl(d, 9);
            Ctl_AddEntry(list, u"Alpha", 1);
            // The callback has to be in place before the mouse move below, which brings the
            // pointer onto the list and so asks for its tip.
            Ctl_SetCallback(list, ListCallback);
            Rect r{};
            PW_GetWindowRect(list, &r);
            PW_InjectMouseMove(Point{r.left + 20, r.top + 8});
          },
          [] {
            // This adds 192, or 12 units of 16, and the tick is then called by hand to bring up
            // the tip.
            gNow += 16 * 11 + 16;  // more than 10 units of rest
            Tip_TimerTick();
            ASSERT_TRUE(Tip_IsShown());
            shot_ = TSW_Snapshot(Tip_GetWindow());
            PW_InjectKey(PVK_ESCAPE);
          }});
  OSD_ModalDialog(300, nullptr, nullptr);
  Check(shot_, "tip");
}

}  // namespace
