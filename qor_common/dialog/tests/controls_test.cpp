// Custom controls, lists, combo boxes and pop-up buttons: their protocol as
// a person's clicks and keys exercise it, in dialogs and outside them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/menu.h"
#include "qor_common/osshell/osshell.h"
#include "testshell.h"

namespace {

// param keeps only whether the callback was given a pointer, which is how the tests tell a change
// with an event from one without.
struct Msg {
  int32_t message;
  bool param;
};
std::vector<Msg> gMsgs;

// Drops drawing, mouse-move and tip messages, whose number depends on repainting and pointer
// movement. What remains can be counted exactly.
int16_t Record(WindowRef, int32_t message, void* param, Handle) {
  if (message != CTL_MSG_DRAW && message != CTL_MSG_DRAW_ENTRY && message != CTL_MSG_MOUSE_MOVED &&
      message != CTL_MSG_TIP_PROC)
    gMsgs.push_back({message, param != nullptr});
  return 0;
}

std::vector<EventRecord> gEvents;
bool gTake = false;
// Plays the application's key handler: it copies each event it is offered, and gTake decides
// whether it claims the key.
bool TakeKeys(EventRecord* e) {
  gEvents.push_back(*e);
  return gTake;
}

// The recorders are globals, so they are emptied before each test; otherwise one test's messages
// would be counted in the next.
class Controls : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gMsgs.clear();
    gEvents.clear();
    gTake = false;
  }
  // Routes and dispatches everything injected (no modal loop is running).
  static void Pump() {
    PW_Message m{};
    // Messages already waiting are dispatched before the next piece of input is routed, so each
    // input meets the state its predecessor left. The loop ends when neither is left, and the
    // guard stops it if messages keep producing new ones.
    for (int guard = 0; guard < 10000; ++guard) {
      if (PW_PeekMessage(&m, true)) {
        PW_DispatchMessage(&m);
        continue;
      }
      if (!PW_RouteInput()) break;
    }
  }
  static PW_Window Frame() { return OS_GetShellState()->frame; }
};

// The press and the release are pumped separately, so the pressed value can be read between them.
TEST_F(Controls, ReleasingOutsideAPressedButtonSendsAChangeWithoutEvent) {
  PW_ShowWindow(Frame(), true);
  PW_EnableWindow(Frame(), true);
  WindowRef b = 0;
  // A Rect runs top, left, bottom, right: this button is 30 high and 80 wide, so 200 to the right
  // of its centre is well outside.
  const Rect r{10, 10, 40, 90};
  ASSERT_EQ(Ctl_NewButton(&b, Frame(), &r, 0, 77), 0);
  Ctl_SetCallback(b, Record);
  EXPECT_EQ(PW_GetId(b), 77);
  Point c = ScreenCentre(b);
  PW_InjectMouseMove(c);
  PW_InjectButton(c, false, true);
  Pump();
  EXPECT_EQ(Ctl_GetValue(b), 1);  // drawn pressed
  PW_InjectMouseMove(Point{c.x + 200, c.y});
  PW_InjectButton(Point{c.x + 200, c.y}, false, false);
  Pump();
  EXPECT_EQ(Ctl_GetValue(b), 0);  // raised again
  ASSERT_EQ(gMsgs.size(), 2u);
  EXPECT_EQ(gMsgs[0].message, CTL_MSG_MOUSE_DOWN);
  EXPECT_EQ(gMsgs[1].message, CTL_MSG_CHANGED);
  // The missing event is what tells this change from that of a completed click.
  EXPECT_FALSE(gMsgs[1].param);
  Ctl_Dispose(b);
  EXPECT_FALSE(PW_IsWindow(b));
}

// The press and release are sent while a modal dialog is up, and the button, which belongs to the
// frame, must neither call back nor change its value.
TEST_F(Controls, AButtonOutsideTheModalDialogIgnoresPresses) {
  // Static, because the step is a lambda without captures.
  static WindowRef b = 0;
  const Rect r{10, 10, 40, 90};
  ASSERT_EQ(Ctl_NewButton(&b, Frame(), &r, 0, 77), 0);
  Ctl_SetCallback(b, Record);
  Script({[] {
    // Sent straight to the button: the layer itself swallows the press.
    PW_SendMessage(b, PWM_LBUTTONDOWN, PMK_LBUTTON, PW_MakeLParam(5, 5));
    PW_SendMessage(b, PWM_LBUTTONUP, 0, PW_MakeLParam(5, 5));
    PW_InjectKey(PVK_ESCAPE);
  }});
  OSD_ModalDialog(300, nullptr, nullptr);
  EXPECT_TRUE(gMsgs.empty());
  EXPECT_EQ(Ctl_GetValue(b), 0);
  Ctl_Dispose(b);
}

// The same Ctrl+X is played twice and only the application's answer differs: claimed, it leaves
// the text alone; not claimed, it reaches the edit and cuts.
TEST_F(Controls, CtrlKeysInAnEditGoToTheApplicationUnlessADialogIsUp) {
  AppProcs procs{[] { return 0; }, [] {}, TakeKeys, nullptr};
  OS_SetAppProcs(&procs);
  WindowRef e = 0;
  const Rect r{10, 10, 30, 200};
  ASSERT_EQ(Ctl_NewControl(CONTROL_KIND_EDIT, &e, Frame(), &r, 0, 5), 0);
  Ctl_SetText(e, u"abc");
  // Selects the whole text (0 to -1), then holds Ctrl around the X so that the key arrives with
  // the modifier set.
  auto cutAll = [&] {
    PW_SetFocus(e);
    PW_SendMessage(e, PEM_SETSEL, 0, -1);
    PW_InjectKeyState(PVK_CONTROL, true);
    PW_InjectKey('X');
    PW_InjectKeyState(PVK_CONTROL, false);
    Pump();
  };
  char16_t text[16];
  gTake = true;
  cutAll();
  Ctl_GetText(e, text, 16);
  EXPECT_EQ(std::u16string(text), u"abc");  // the application took it
  ASSERT_FALSE(gEvents.empty());
  // Other events may be recorded besides the X, so the list is searched instead of checked at a
  // fixed place.
  bool sawX = false;
  for (const EventRecord& ev : gEvents)
    sawX |= ev.what == EVT_KEY_DOWN && ev.message == 'X' && (ev.modifiers & EVT_MOD_CTRL);
  EXPECT_TRUE(sawX);
  gTake = false;
  cutAll();
  Ctl_GetText(e, text, 16);
  EXPECT_EQ(std::u16string(text), u"");  // not taken: the edit cut it
  Ctl_Dispose(e);
}

// The list is filled with the raw add-string message rather than Ctl_AddEntry, so its entries lack
// what makes them enabled. Clicking entry 2 must then leave the selection at 0, which here means
// none.
TEST_F(Controls, ListsOfPlainStringsAreGrayedAndRefuseSelection) {
  // The starting -1 differs from each expected result, so a step that did not run cannot pass.
  static int32_t before = -1, after = -1, comboAfter = -1;
  static Rect dropped;
  Script({[] {
            Handle d = OSD_GetDialogRecord(Active());
            WindowRef list = OSD_GetItemControl(d, 9);
            for (const char16_t* s : {u"one", u"two"})
              PW_SendMessage(list, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(s));
            EXPECT_FALSE(Ctl_IsListEntryEnabled(1, list));
            before = Ctl_GetSelection(list);
            Rect e{};
            ASSERT_TRUE(Ctl_GetListEntryRect(&e, list, 2));
            Point p{(e.left + e.right) / 2, (e.top + e.bottom) / 2};
            // The entry's Rect is in the dialog's client coordinates, while clicks are injected in
            // screen coordinates.
            PW_ClientToScreen(Active(), &p);
            PW_InjectClick(p);
            WindowRef combo = OSD_GetItemControl(d, 10);
            Ctl_AddEntry(combo, u"A", 1);
            Ctl_AddEntry(combo, u"-", 0);
            Ctl_AddEntry(combo, u"B", 1);
            // Entries count from 1: from A, Down would land on the separator at 2, and the
            // selection must stay at 1.
            Ctl_SetSelection(1, combo);
            PW_SendMessage(combo, PCB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&dropped));
            PW_SetFocus(combo);
            PW_InjectKey(PVK_DOWN);  // onto the separator: refused
          },
          [] {
            Handle d = OSD_GetDialogRecord(Active());
            after = Ctl_GetSelection(OSD_GetItemControl(d, 9));
            comboAfter = Ctl_GetSelection(OSD_GetItemControl(d, 10));
            PW_InjectKey(PVK_ESCAPE);
          }});
  OSD_ModalDialog(300, nullptr, nullptr);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(comboAfter, 1);
  EXPECT_EQ(dropped.bottom - dropped.top, 200);  // a placeholder 20 high drops 200
}

// A combo 20 high gets a drop of 200, while 32 and 40 already serve as the dropped height and are
// kept.
TEST_F(Controls, ComboDropHeights) {
  struct Case {
    int32_t height, dropped;
  } cases[] = {{20, 200}, {40, 40}, {32, 32}};
  for (const Case& c : cases) {
    WindowRef w = 0;
    const Rect r{0, 0, c.height, 100};
    ASSERT_EQ(Ctl_NewCombo(&r, &w, Frame(), 0, 9), 0);
    Rect d{};
    PW_SendMessage(w, PCB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&d));
    EXPECT_EQ(d.bottom - d.top, c.dropped) << c.height;
    Ctl_Dispose(w);
  }
}

// With entries 1 to 3 selected, pressing on entry 2 must not reduce the selection, since a drag
// could still begin. Only the release without movement leaves that entry alone selected.
TEST_F(Controls, ExtendedSelectionKeepsASelectionToDragUntilRelease) {
  PW_ShowWindow(Frame(), true);
  WindowRef list = 0;
  const Rect r{10, 10, 110, 150};
  ASSERT_EQ(Ctl_NewList(&r, &list, Frame(), CTL_FLAG_MULTI, 4), 0);
  for (const char16_t* s : {u"a", u"b", u"c", u"d"}) Ctl_AddEntry(list, s, 1);
  for (int e = 1; e <= 3; ++e) Ctl_SetSelection(e, list);
  EXPECT_EQ(PW_SendMessage(list, PLB_GETSELCOUNT, 0, 0), 3);
  Rect e2{};
  ASSERT_TRUE(Ctl_GetListEntryRect(&e2, list, 2));
  Point p{(e2.left + e2.right) / 2, (e2.top + e2.bottom) / 2};
  PW_ClientToScreen(Frame(), &p);
  PW_InjectMouseMove(p);
  PW_InjectButton(p, false, true);
  Pump();
  EXPECT_EQ(PW_SendMessage(list, PLB_GETSELCOUNT, 0, 0), 3);
  PW_InjectButton(p, false, false);
  Pump();
  EXPECT_EQ(PW_SendMessage(list, PLB_GETSELCOUNT, 0, 0), 1);
  // The list message counts from 0, so entry 2 is index 1 here.
  EXPECT_EQ(PW_SendMessage(list, PLB_GETSEL, 1, 0), 1);
  Ctl_Dispose(list);
}

// A kind that Ctl_NewControl does not make and a null output both give -127, and w stays 0. A
// plain window passed as a control is refused as well.
TEST_F(Controls, UnknownKindsAndMissingOutputsAreRefused) {
  WindowRef w = 0;
  const Rect r{0, 0, 10, 10};
  EXPECT_EQ(Ctl_NewControl(CONTROL_KIND_BUTTON, &w, Frame(), &r, 0, 1), -127);
  EXPECT_EQ(Ctl_NewControl(CONTROL_KIND_LIST, nullptr, Frame(), &r, 0, 1), -127);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(Ctl_GetSelection(Frame()), -1);  // no control
  EXPECT_FALSE(Ctl_SetText(Frame(), u"x"));
}

}  // namespace

namespace {

int32_t gChosen = 0;
void Choice(WindowRef, int32_t command) { gChosen = command; }

// Drives a whole choice: a click opens the menu, keys pick an entry while it is up, and the
// callback and the control's selection must agree on it.
TEST_F(Controls, APopupButtonOpensItsMenuAndReportsTheChoice) {
  static MenuRef menu;
  static int32_t selection = 0;
  menu = PW_CreatePopupMenu();
  for (uint32_t i = 1; i <= 3; ++i) {
    // The empty first name makes the index equal the command id, so id 2 is "Medium".
    const char16_t* names[] = {u"", u"Small", u"Medium", u"Large"};
    PW_MenuItem it{PMFT_STRING, 0, i, 0, names[i]};
    PW_InsertMenuItem(menu, -1, &it);
  }
  gChosen = 0;
  Script({[] {
            Handle d = OSD_GetDialogRecord(Active());
            WindowRef popup = OSD_GetItemControl(d, 13);
            ASSERT_EQ(Ctl_GetKind(popup), CONTROL_KIND_POPUP_BUTTON);
            Ctl_SetPopupMenu(popup, menu, Choice);
            PW_InjectClick(ScreenCentre(popup));
          },
          [] {  // the menu is up
            ASSERT_NE(PW_GetTrackingMenuWindow(), 0u);
            // The first Down reaches "Small", the second "Medium", which Enter then chooses.
            PW_InjectKey(PVK_DOWN);
            PW_InjectKey(PVK_DOWN);
            PW_InjectKey(PVK_RETURN);
          },
          [] {
            selection = Ctl_GetSelection(OSD_GetItemControl(OSD_GetDialogRecord(Active()), 13));
            PW_InjectKey(PVK_ESCAPE);
          }});
  // This 2 is the Cancel item reported by Escape, not the menu's choice, which the next two checks
  // cover.
  EXPECT_EQ(OSD_ModalDialog(7530, nullptr, nullptr), 2);
  EXPECT_EQ(gChosen, 2);
  EXPECT_EQ(selection, 2);
  PW_DestroyMenu(menu);
}

}  // namespace
