// Menus (mnemonics, shortcut texts, separators, owner-drawn entries, the
// first entry's text, tracking aligned to an entry) and tips (the timer's
// rest and show times on an injected clock, entries of lists, the screen's
// bottom, an inactive application).
#include <gtest/gtest.h>

#include <string>

#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/dialog/control.h"
#include "qor_common/dialog/dialog.h"
#include "qor_common/dialog/menu.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "testshell.h"

namespace menu_tip_test {

namespace {

std::u16string Text(MenuRef m, int32_t pos) {
  char16_t buf[300];
  PW_MenuItem it{};
  if (!PW_GetMenuItem(m, pos, &it, buf, 300)) return u"?";
  return buf;
}

void Add(MenuRef m, const char16_t* text, uint32_t shortcut = 0, uint32_t data = 0, uint32_t id = 0) {
  MenuItemSpec spec{};
  std::char_traits<char16_t>::copy(spec.text, text, std::char_traits<char16_t>::length(text) + 1);
  spec.shortcut = shortcut;
  spec.itemData = data;
  spec.commandId = id;
  ASSERT_EQ(Menu_AppendItem(&spec, m), 0);
}

using Menus = ToolkitTest;

TEST_F(Menus, MnemonicsShortcutsSeparatorsAndOwnerDrawnEntries) {
  MenuRef m = PW_CreatePopupMenu();
  Add(m, u"Open");
  Add(m, u"Options");
  Add(m, u"Save", MENU_SHORTCUT_CTRL | 'S');
  Add(m, u"Refresh", MENU_SHORTCUT_FKEY | 5);
  Add(m, u"-");
  Add(m, u"Drawn", 0, 42);
  Add(m, u"&Open again");  // its own marker goes; O and p are taken
  EXPECT_EQ(Text(m, 0), u"&Open");
  EXPECT_EQ(Text(m, 1), u"O&ptions");
  EXPECT_EQ(Text(m, 2), u"&Save\tCtrl+S");
  EXPECT_EQ(Text(m, 3), u"&Refresh\tF5");
  EXPECT_EQ(PW_GetMenuState(m, 4), static_cast<int32_t>(PMFT_SEPARATOR | PMFS_GRAYED));
  EXPECT_EQ(PW_GetMenuState(m, 5) & PMFT_OWNERDRAW, static_cast<int32_t>(PMFT_OWNERDRAW));
  EXPECT_EQ(Text(m, 5), u"");
  EXPECT_EQ(Text(m, 6), u"Op&en again");
  EXPECT_FALSE(Menu_IsItemEnabled(5, m));
  EXPECT_TRUE(Menu_IsItemEnabled(1, m));
  EXPECT_EQ(Menu_CountItems(m), 7);
  EXPECT_EQ(Menu_CountItems(0), 0);
  EXPECT_EQ(Menu_AppendItem(nullptr, 0), -70);
  // The marks are dealt again in order: the first entry now takes S.
  ASSERT_EQ(Menu_SetFirstItemText(u"Save", m), 0);
  EXPECT_EQ(Text(m, 0), u"&Save");
  EXPECT_EQ(Text(m, 2), u"S&ave\tCtrl+S");
  PW_DestroyMenu(m);
}

TEST_F(Menus, FirstEntryKeepsItsShortcutAndFindsCommands) {
  MenuRef m = PW_CreatePopupMenu();
  Add(m, u"About", MENU_SHORTCUT_CTRL | MENU_SHORTCUT_SHIFT | 'A', 0, 7);
  Add(m, u"Quit", 0, 0, 9);
  ASSERT_EQ(Menu_SetFirstItemText(u"Info", m), 0);
  EXPECT_EQ(Text(m, 0), u"&Info\tCtrl+Shift+A");
  EXPECT_EQ(Menu_FindItem(m, 9), 1);
  EXPECT_EQ(Menu_FindItem(m, 8), -1);
  ASSERT_EQ(Menu_SetFirstItemText(u"-", m), 0);
  EXPECT_EQ(PW_GetMenuState(m, 0), static_cast<int32_t>(PMFT_SEPARATOR | PMFS_GRAYED | PMFS_DISABLED));
  EXPECT_EQ(Menu_SetFirstItemText(u"x", 0), -68);  // the frame has no menu bar
  PW_DestroyMenu(m);
}

TEST_F(Menus, TrackingPutsTheLastChosenEntryUnderThePoint) {
  MenuRef m = PW_CreatePopupMenu();
  for (const char16_t* s : {u"One", u"Two", u"Three", u"Four"}) Add(m, s);
  static Rect third;
  static MenuRef menu;
  menu = m;
  Script({[] {
    ASSERT_TRUE(PW_GetMenuItemRect(0, menu, 2, &third));
    PW_InjectKey(PVK_ESCAPE);
  }});
  const PW_Window frame = OS_GetShellState()->frame;
  Point at{300, 400};
  EXPECT_EQ(Menu_Track(at.y, at.x, m, 3), 0u);
  PW_ClientToScreen(frame, &at);
  EXPECT_EQ(third.top, at.y);
  // Near the bottom the menu moves up to end 6 pixels above it.
  const Rect screen = PW_GetScreenRect();
  Script({[] {
    Rect last{};
    ASSERT_TRUE(PW_GetMenuItemRect(0, menu, 3, &last));
    EXPECT_LE(last.bottom, PW_GetScreenRect().bottom - 6);
    PW_InjectKey(PVK_ESCAPE);
  }});
  Point bottom{0, screen.bottom - 10};
  PW_ScreenToClient(frame, &bottom);
  Menu_Track(bottom.y, 300, m, 1);
  PW_DestroyMenu(m);
}

// ---- tips ----------------------------------------------------------------------------------------

uint64_t gNow = 1000000;
uint64_t Clock() { return gNow; }
void Units(int n) { gNow += static_cast<uint64_t>(n) * 16; }

int gEntered = 0;
int16_t Proc(WindowRef, int32_t message, TipState* s) {
  if (message == TIP_MSG_ENTERED) {
    ++gEntered;
    std::char_traits<char16_t>::copy(s->text, u"tip", 4);
  }
  return 0;
}
int16_t Callback(WindowRef, int32_t message, void* param, Handle) {
  if (message != CTL_MSG_TIP_PROC) return 0;
  *static_cast<TipProc*>(param) = Proc;
  return 1;
}

class Tips : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    PIN_SetClock(Clock);
    gEntered = 0;
    const PW_Window frame = OS_GetShellState()->frame;
    const Rect r{0, 0, 160, 200};
    ASSERT_EQ(Ctl_NewList(&r, &list_, frame, 0, 3), 0);
    for (const char16_t* s : {u"a", u"b", u"c"}) Ctl_AddEntry(list_, s, 1);
    Ctl_SetCallback(list_, Callback);
  }
  void TearDown() override {
    Ctl_Dispose(list_);
    ToolkitTest::TearDown();
  }
  // A point over an entry (1-based) in the list's parent.
  Point Over(int32_t entry) {
    Rect e{};
    Ctl_GetListEntryRect(&e, list_, entry);
    return Point{e.left + 10, e.top + 5};
  }
  WindowRef list_ = 0;
};

TEST_F(Tips, ShowAfterRestAndGoAfterTheirTime) {
  for (int i = 0; i < 5; ++i) {  // moving all the time: no tip
    Tip_TrackControl(list_, Point{Over(1).x + i, Over(1).y});
    Units(5);
    Tip_TimerTick();
    EXPECT_FALSE(Tip_IsShown());
  }
  Units(6);  // 11 units of rest
  Tip_TimerTick();
  EXPECT_TRUE(Tip_IsShown());
  Units(290);
  Tip_TrackControl(list_, Point{Over(1).x + 1, Over(1).y});  // a move: 300 more
  Units(20);
  Tip_TimerTick();
  EXPECT_TRUE(Tip_IsShown());
  Units(300);
  Tip_TimerTick();
  EXPECT_FALSE(Tip_IsShown());  // timed out
  EXPECT_EQ(gEntered, 1);
}

TEST_F(Tips, EntriesOfAListAreTipsOfTheirOwn) {
  Tip_TrackControl(list_, Over(1));
  const int32_t first = Tip_GetState()->id;
  Tip_TrackControl(list_, Point{Over(1).x + 3, Over(1).y + 1});
  EXPECT_EQ(Tip_GetState()->id, first);
  EXPECT_EQ(gEntered, 1);
  Tip_TrackControl(list_, Over(2));
  EXPECT_EQ(Tip_GetState()->id, 3 + (2 << 16));
  EXPECT_EQ(gEntered, 2);
  Tip_TrackControl(list_, Point{-50, -50});  // off the control
  EXPECT_EQ(Tip_GetState()->id, -1);
}

TEST_F(Tips, NearTheBottomTheTipGoesAboveThePoint) {
  const PW_Window frame = OS_GetShellState()->frame;
  Rect fr{};
  PW_GetClientRect(frame, &fr);
  const Rect screen = PW_GetScreenRect();
  Point bottom{10, screen.bottom - 5};
  PW_ScreenToClient(frame, &bottom);
  PW_SetWindowPos(list_, 0, bottom.x, bottom.y - 40, 200, 160, PW_SWP_NOZORDER);
  Point p = Over(3);
  Tip_TrackControl(list_, p);
  Units(12);
  Tip_TimerTick();
  ASSERT_TRUE(Tip_IsShown());
  Rect tip{};
  PW_GetWindowRect(Tip_GetWindow(), &tip);
  PW_ClientToScreen(frame, &p);
  EXPECT_EQ(tip.bottom, p.y - 6);
}

TEST_F(Tips, NoTipsWhileTheApplicationIsInactive) {
  Tip_SetSuspended(true);
  EXPECT_FALSE(Tip_TrackControl(list_, Over(1)));
  Units(20);
  Tip_TimerTick();
  EXPECT_FALSE(Tip_IsShown());
  EXPECT_EQ(gEntered, 0);
  Tip_SetSuspended(false);
}

}  // namespace

namespace {

int16_t RegionProc(WindowRef, int32_t message, TipState* s) {
  if (message == TIP_MSG_RESOLVE) {
    // Only the right half of the negative region has a tip of its own.
    if (s->x >= 150) s->id = 77;
    return 1;
  }
  return 0;
}

using WindowTips = Tips;

TEST_F(WindowTips, RegionsOfALayerWindow) {
  const PW_Window frame = OS_GetShellState()->frame;
  PW_ShowWindow(frame, true);
  PW_ShowWindow(list_, false);  // the fixture's list would cover the document
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{0, 0, 300, 400}, WIN_KIND_DOCUMENT, u"doc"), 0);
  PW_ShowWindow(doc, true);
  Handle regions = nullptr;
  ASSERT_EQ(SL_NewHandle(2 * sizeof(TipRegion), &regions, true), 0);
  auto* r = static_cast<TipRegion*>(SL_HandleData(regions));
  r[0] = TipRegion{Rect{10, 10, 50, 50}, 5};
  r[1] = TipRegion{Rect{100, 100, 140, 200}, -3};
  TipTable table{regions, RegionProc};
  Win_GetWindowRecord(doc)->tipRecord = &table;
  auto at = [&](int x, int y) {
    Point p{x, y};
    PW_ClientToScreen(doc, &p);
    PW_ScreenToClient(frame, &p);
    Tip_TrackWindow(p);
    return Tip_GetState()->id;
  };
  EXPECT_EQ(at(20, 20), 5);
  EXPECT_EQ(at(50, 50), 5);     // edges included
  EXPECT_EQ(at(120, 110), -1);  // the negative region passes on
  EXPECT_EQ(at(160, 110), 77);  // the procedure names the tip
  EXPECT_EQ(at(300, 250), -1);
  Tip_ResetWindowRegions(doc);
  EXPECT_EQ(table.regions, nullptr);
  Win_GetWindowRecord(doc)->tipRecord = nullptr;
  Win_DisposeWindow(doc);
}

bool gTakesActivation = false;
bool TakeActivation(EventRecord* e) {
  return gTakesActivation && (e->what == EVT_SUSPEND || e->what == EVT_RESUME);
}

// The window manager drives the tips once they are connected: the cursor
// over a document window tracks its regions; the application going inactive
// suspends tracking when the event handler takes it, and coming back drops
// the front document's regions; a window's table goes with its record; and
// the tip window goes at exit.
TEST_F(WindowTips, TheWindowManagerDrivesTheTips) {
  Win_SetTipHooks(Tip_WindowHooks());
  AppProcs procs{[] { return 0; }, [] {}, TakeActivation};
  OS_SetAppProcs(&procs);
  const PW_Window frame = OS_GetShellState()->frame;
  PW_ShowWindow(frame, true);
  PW_ShowWindow(list_, false);
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{0, 0, 300, 400}, WIN_KIND_DOCUMENT, u"doc"), 0);
  PW_ShowWindow(doc, true);
  Handle regions = nullptr;
  ASSERT_EQ(SL_NewHandle(sizeof(TipRegion), &regions, true), 0);
  static_cast<TipRegion*>(SL_HandleData(regions))[0] = TipRegion{Rect{10, 10, 50, 50}, 5};
  TipTable table{regions, nullptr};
  Win_GetWindowRecord(doc)->tipRecord = &table;
  auto cursorAt = [&](int x, int y) {
    Point p{x, y};
    PW_ClientToScreen(doc, &p);
    PIN_SetPointer(p);
    PW_SendMessage(doc, PWM_SETCURSOR, doc, 0);
    return Tip_GetState()->id;
  };
  EXPECT_EQ(cursorAt(20, 20), 5);
  EXPECT_EQ(cursorAt(200, 200), -1);

  // A handler that does not take the change leaves tracking on.
  gTakesActivation = false;
  PW_SendMessage(frame, PWM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(cursorAt(20, 20), 5);
  gTakesActivation = true;
  PW_SendMessage(frame, PWM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(cursorAt(20, 20), -1) << "suspended while inactive";
  PW_SendMessage(frame, PWM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(table.regions, nullptr) << "the front document's regions start afresh";
  gTakesActivation = false;

  ASSERT_EQ(SL_NewHandle(sizeof(TipRegion), &table.regions, true), 0);
  EXPECT_EQ(cursorAt(20, 20), -1) << "a region with an empty rectangle";
  Win_DisposeWindow(doc);
  EXPECT_EQ(table.regions, nullptr) << "the table goes with the window's record";

  EXPECT_TRUE(Tip_EnsureWindow());
  const WindowRef tip = Tip_GetWindow();
  ASSERT_NE(tip, 0u);
  Win_ShutDown();
  EXPECT_FALSE(PW_IsWindow(tip));
  EXPECT_EQ(Tip_GetWindow(), 0u);
  Win_SetTipHooks(nullptr);
}

}  // namespace

}  // namespace menu_tip_test
