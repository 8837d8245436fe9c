// The control's tip, note window and menus on the headless window system:
// the tip's timeline on an injected clock, its placement and picture; the
// note window's close and store; the context and tool menus' structure and
// the item each choice returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "control/tests/uifixture.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "qor_common/wire/osengcodes.h"
#include "testsupport/tsshapes.h"

namespace popups_test {

using Text = std::u16string;

// Answers whatever the client asks with result 0, so a connection works with no engine behind it
// and the tests look at the requests the client sent.
void Quiet(const FakeRequest&, int32_t, FakeAnswer* a) { a->result = 0; }

// Gives a test a connected control on the headless window system. The base SetUp runs first, then
// Connect; the tests drive the client through conn_ and move time by RunUntil alone, so a tip's
// delay passes without waiting.
class PopupsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Connect(Quiet);
  }
  // Moves the clock and runs the window system's due timers and paints.
  void RunUntil(uint64_t ms) {
    // The clock has to move before the pump runs: timers are judged due by the injected time, so
    // pumping first would leave those up to ms unfired.
    SetNow(ms);
    PW_Message m{};
    while (PW_PeekMessage(&m, true)) PW_DispatchMessage(&m);
  }
  // Puts the text straight into the connection's tip buffer, where EngShowTip reads it, instead of
  // hovering over an object. The copy has no length check, so a test's text must fit tipText with
  // its closing zero. The point is in the control's client coordinates.
  void Request(const Text& text, int32_t x, int32_t y) {
    std::copy(text.begin(), text.end(), conn_->ui.tip.tipText);
    conn_->ui.tip.tipText[text.size()] = 0;
    EngShowTip(conn_, x, y);
  }
  // With no tip window the handle is 0, and the test stops there instead of asking for the
  // visibility of window 0.
  bool Shown() { return EngTipWindow() && PW_IsWindowVisible(EngTipWindow()); }
  Rect TipRect() {
    Rect r{};
    PW_GetWindowRect(EngTipWindow(), &r);
    return r;
  }
  // Shared by the picture tests, so that they are all compared by the same rule and find their
  // golden files in the same folder.
  static TS_GoldenRule Rule() { return TS_GoldenRule{QOR_TEST_DATA, 0, 0, "QOR_UPDATE_GOLDEN", true}; }
};

TEST_F(PopupsTest, TipModesOutsideTheRangeCountAsOff) {
  // The low part of a mode has to lie in 1 to 5, and 0x10 is a flag beside it. So 0x15 answers 5
  // without the flag, 0x16 has the low part 6 and counts as off, and 0x10 alone has no mode at
  // all.
  const std::pair<int32_t, int32_t> cases[] = {{3, 3}, {0x15, 5}, {7, 0}, {0x16, 0}, {-1, 0}, {0x10, 0}};
  for (const auto& [mode, result] : cases) EXPECT_EQ(EngCmd_SetTipMode(conn_, mode), result) << mode;
  EngCmd_SetTipMode(conn_, 0x13);
  // The stored mode keeps the 0x10 flag although the returned value drops it.
  EXPECT_EQ(conn_->ui.tip.mode, 0x13);
}

TEST_F(PopupsTest, TipShowsAfterItsDelayAndHidesAfterItsTime) {
  EngCmd_SetTipMode(conn_, 1);
  // Delay and show time are given in tenths of a second: 30 is 3000 ms and 50 is 5000 ms. The tip
  // is therefore due at t0 + 3000 and gone at t0 + 3000 + 5000 = t0 + 8000.
  EngCmd_SetTipStyle(conn_, u"Arial", 9, 0, 0, 30, 50);  // 3 s, 5 s
  const uint64_t t0 = Now();
  Request(u"Bolt M8", 50, 60);
  // The window exists from the request on; until the delay has passed it is merely hidden.
  ASSERT_NE(EngTipWindow(), 0u);
  // Two steps short of the delay, so a timer that ticks more often than the delay is seen not to
  // show the tip early.
  RunUntil(t0 + 1000);
  RunUntil(t0 + 2000);
  EXPECT_FALSE(Shown());
  RunUntil(t0 + 3000);
  ASSERT_TRUE(Shown());
  // 17 pixels below the point, at its x.
  EXPECT_EQ(TipRect().left, kControlX + 50);
  EXPECT_EQ(TipRect().top, kControlY + 60 + 17);
  // Four of the five seconds have passed, so the tip must still stand.
  RunUntil(t0 + 7000);
  EXPECT_TRUE(Shown());
  RunUntil(t0 + 8000);
  EXPECT_FALSE(Shown());
  // Hiding by time also ends the request and empties the text buffer, which is why the next
  // Request has to write its text again.
  EXPECT_FALSE(EngTipPending());
  EXPECT_EQ(Text(conn_->ui.tip.tipText), u"");
  // A tip right after another one shows without the delay.
  Request(u"Nut", 50, 60);
  // Requested at t0 + 8000, the moment the last tip went, and visible one second later although
  // the delay is three.
  RunUntil(t0 + 9000);
  EXPECT_TRUE(Shown());
  // One long after the last change waits its delay again.
  RunUntil(t0 + 14000);
  EXPECT_FALSE(Shown());
  RunUntil(t0 + 20000);
  // The second tip was gone by t0 + 14000, so six seconds lie between it and this request. That is
  // too long for the quick showing, and one second later the tip is still waiting.
  Request(u"Washer", 50, 60);
  RunUntil(t0 + 21000);
  EXPECT_FALSE(Shown());
}

TEST_F(PopupsTest, TipsOffOrWithoutTextAreNotRequested) {
  // No mode has been set yet, and a new connection starts with tips off, so the request is
  // dropped.
  Request(u"Bolt", 5, 5);
  EXPECT_FALSE(EngTipPending());
  EngCmd_SetTipMode(conn_, 2);
  // Tips are on now; it is the empty text alone that stops this request.
  Request(u"", 5, 5);
  EXPECT_FALSE(EngTipPending());
  Request(u"Bolt", 5, 5);
  EXPECT_TRUE(EngTipPending());
  // Turning tips off hides and forgets the request.
  EngCmd_SetTipMode(conn_, 0);
  EXPECT_FALSE(EngTipPending());
}

TEST_F(PopupsTest, TipStaysInsideTheControlsBottomAndRightEdges) {
  EngCmd_SetTipMode(conn_, 1);
  // With a delay of 0 the tip is up after the first second, and its five seconds of show time keep
  // it there for the measuring.
  EngCmd_SetTipStyle(conn_, u"Arial", 9, 0, 0, 0, 50);
  Request(u"A tip near the corner", kControlW - 10, kControlH - 10);
  RunUntil(Now() + 1000);
  ASSERT_TRUE(Shown());
  const Rect r = TipRect();
  // The usual place, 17 pixels below the point, would start 7 pixels under the control's bottom
  // edge. The tip goes above the point instead and ends 1 pixel short of it.
  EXPECT_EQ(r.bottom, kControlY + kControlH - 10 - 1) << "above the point";
  EXPECT_EQ(r.right, kControlX + kControlW - 1) << "1 pixel inside the right edge";
  // Only 10 pixels lie between the point and the right edge; the tip has to move left, not shrink
  // to a sliver.
  EXPECT_GT(r.right - r.left, 7);
}

TEST_F(PopupsTest, TheProcessHasOneTipWindowWhichAnotherControlTakes) {
  EngCmd_SetTipMode(conn_, 1);
  Request(u"first", 5, 5);
  const uint32_t first = EngTipWindow();
  EngConnection* other = nullptr;
  // Both connections sit on the same control window, but each has its own tip state, so only the
  // tip window itself is contested.
  ASSERT_EQ(EngOpenConnection(window_, &other), 0);
  EngCmd_SetTipMode(other, 1);
  const Text t = u"second";
  std::copy(t.begin(), t.end(), other->ui.tip.tipText);
  EngShowTip(other, 5, 5);
  EXPECT_NE(EngTipWindow(), first);
  // The first window is destroyed, not handed over, and its former owner's handle is set to 0 so
  // that it can't act on a dead window.
  EXPECT_FALSE(PW_IsWindow(first));
  EXPECT_EQ(conn_->ui.tip.window, 0u);
  // Closing the connection that owns the tip takes the tip window with it.
  EngCloseConnection(other);
  EXPECT_EQ(EngTipWindow(), 0u);
}

TEST_F(PopupsTest, TipPicture) {
  EngCmd_SetTipMode(conn_, 1);
  EngCmd_SetTipStyle(conn_, u"Arial", 9, 1, 1, 0, 50);  // bold, centred
  const EngColor back{255, 255, 200}, ink{0, 0, 160};
  EngCmd_SetTipColors(conn_, &back, &ink);
  // The line break makes the picture cover two lines of unequal length, where centring shows.
  Request(u"Hexagon bolt M8 x 40\nDIN 931", 20, 20);
  RunUntil(Now() + 1000);
  ASSERT_TRUE(Shown());
  const TS_Image got = TSW_Snapshot(EngTipWindow());
  EXPECT_TRUE(TS_LikeGoldenTightly(got, "tip.png", Rule()));
}

// ---- notes ---------------------------------------------------------------------------------

TEST_F(PopupsTest, ClosingAnEmptyNoteSendsNothingAndKeepsTheWindow) {
  ASSERT_TRUE(EngShowNote(conn_, 0, Rect{10, 10, 190, 250}, nullptr, u"Anna"));
  const uint32_t window = conn_->ui.note.window;
  // The edit has the focus as soon as the note opens; the typing in the next test depends on it.
  EXPECT_EQ(PW_GetFocus(), conn_->ui.note.edit);
  // A close by the system command hides the note's window and leaves it alive, with its handle
  // still valid.
  PW_SendMessage(window, PWM_SYSCOMMAND, PW_SC_CLOSE, 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(PW_IsWindow(window));
  EXPECT_FALSE(PW_IsWindowVisible(window));
}

TEST_F(PopupsTest, ClosingAWrittenNoteStoresItWhereTheWindowWasLeft) {
  ASSERT_TRUE(EngShowNote(conn_, 17, Rect{10, 20, 190, 260}, u"old", u"Anna, 2026-12-15"));
  // The person moves the window and types the text anew.
  PW_SetWindowPos(conn_->ui.note.window, 0, kControlX + 30, kControlY + 40, 240, 180, PW_SWP_NOZORDER);
  // One Delete clears the whole of "old", so the note must open with its text selected; otherwise
  // letters of it would remain in the stored text.
  PW_InjectKey(PVK_DELETE);
  PW_InjectText(u"Torque 25 Nm");
  PW_Message m{};
  // Injected keys wait in a queue. Routing hands them to the windows and the inner loop dispatches
  // the messages that follow; a close before the queue is empty would store a half-typed note.
  while (PW_PendingInput()) {
    PW_RouteInput();
    while (PW_PeekMessage(&m, true)) PW_DispatchMessage(&m);
  }
  PW_SendMessage(conn_->ui.note.window, PWM_SYSCOMMAND, PW_SC_CLOSE, 0);
  const std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const FakeRequest& r = sent[0];
  EXPECT_EQ(r.kind, uint32_t(EngMsgStoreNote));
  const Text text = u"Torque 25 Nm";
  // The fixed part plus two bytes for each UTF-16 unit: the 12 characters here add 24 bytes.
  EXPECT_EQ(r.data.size(), kEngNoteMinSize + 2 * text.size());
  EXPECT_EQ(r.Int(kEngHdrRecordSize), int32_t(r.data.size()));
  EXPECT_EQ(r.Int(kEngHdrKind), int32_t(EngKindNote));
  // The title field holds 256 units of two bytes, so it spans 72 to 584, where the rectangle
  // starts.
  EXPECT_EQ(r.Text(72, 256), u"Anna, 2026-12-15");
  // The window was placed at screen position kControlX + 30, kControlY + 40 with size 240 x 180.
  // Less the control's origin that is top 40 and left 30, then bottom 40 + 180 = 220 and right 30
  // + 240 = 270.
  EXPECT_EQ(r.Int(584), 40);   // top, in the control's client coordinates
  EXPECT_EQ(r.Int(588), 30);   // left
  EXPECT_EQ(r.Int(592), 220);  // bottom
  EXPECT_EQ(r.Int(596), 270);  // right
  // The number given to EngShowNote comes back unchanged, which ties the stored text to its note.
  EXPECT_EQ(r.Int(600), 17);
  EXPECT_EQ(r.Text(604), text);
  EXPECT_FALSE(PW_IsWindowVisible(conn_->ui.note.window));
}

TEST_F(PopupsTest, ANoteTooLongIsNotSent) {
  // The two sides of the limit: 15999 characters pass and 16000 are refused.
  const Text fits(15999, u'x'), tooLong(16000, u'x');
  EXPECT_TRUE(EngCmd_StoreNote(conn_, 1, fits.c_str(), u"t", Rect{}));
  // Sent() also empties the record, so the check below sees nothing but the second call.
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(EngCmd_StoreNote(conn_, 1, tooLong.c_str(), u"t", Rect{}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PopupsTest, TheNoteEditFollowsTheWindowsSize) {
  ASSERT_TRUE(EngShowNote(conn_, 0, Rect{10, 10, 190, 250}, nullptr, nullptr));
  // The two zeros for the position are ignored because of PW_SWP_NOMOVE. No messages are pumped
  // afterwards, so the edit has to be resized within this call.
  PW_SetWindowPos(conn_->ui.note.window, 0, 0, 0, 300, 200, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  Rect client{}, edit{};
  PW_GetClientRect(conn_->ui.note.window, &client);
  PW_GetClientRect(conn_->ui.note.edit, &edit);
  EXPECT_EQ(edit.right, client.right - 1);
  EXPECT_EQ(edit.bottom, client.bottom - 1);
}

// ---- menus ---------------------------------------------------------------------------------

std::vector<EngMenuItem> Items(std::initializer_list<std::pair<const char16_t*, bool>> list) {
  std::vector<EngMenuItem> items;
  for (const auto& [text, enabled] : list) {
    // Zeroed first, so the copied text is followed by its closing zero.
    EngMenuItem item{};
    std::u16string t(text);
    std::copy(t.begin(), t.end(), item.text);
    item.enabled = enabled;
    items.push_back(item);
  }
  return items;
}

// "text:id[state]" of each entry, submenus in braces.
std::string Describe(uint32_t menu) {
  std::string s;
  for (int32_t i = 0; i < PW_GetMenuItemCount(menu); ++i) {
    PW_MenuItem item{};
    // Labels are read through this fixed buffer and narrowed character by character, so test
    // labels have to be short and plain ASCII.
    char16_t text[64] = {};
    PW_GetMenuItem(menu, i, &item, text, 64);
    if (!s.empty()) s += " ";
    if (item.type & PMFT_SEPARATOR) {
      s += "-";
      continue;
    }
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    s += ":" + std::to_string(item.id);
    if (item.state & PMFS_DISABLED) s += "[off]";
    if (item.state & PMFS_CHECKED) s += "[on]";
    // Recursion puts a submenu's entries right behind the entry that opens it, as in "A:1{B:257}".
    if (const uint32_t sub = PW_GetSubMenu(menu, i)) s += "{" + Describe(sub) + "}";
  }
  return s;
}

TEST_F(PopupsTest, ContextMenuItemsFormSubmenusAndSeparators) {
  // A leading "_" puts an item into the submenu of the entry before it, and "-" makes a separator.
  // Top entries carry their place in the list, so D is 5 with the separator counted; the entries
  // under A get 256 + 1 and 256 + 2.
  const auto items = Items({{u"A", true}, {u"_B", true}, {u"_C", false}, {u"-", true}, {u"D", false}});
  ASSERT_TRUE(EngCmd_SetContextMenuItems(conn_, items.data(), int32_t(items.size())));
  // A count of 0 is refused and leaves the stored list as it was: the menu built next still has
  // all its entries.
  EXPECT_FALSE(EngCmd_SetContextMenuItems(conn_, items.data(), 0));
  std::vector<uint32_t> subs;
  const uint32_t menu = EngBuildContextMenu(conn_, &subs);
  EXPECT_EQ(Describe(menu), "A:1{B:257 C:258[off]} - D:5[off]");
  // The caller owns what was built: the menu it got back and the submenus listed in subs.
  PW_DestroyMenu(menu);
  for (uint32_t s : subs) PW_DestroyMenu(s);
  // New states from the caller.
  auto states = items;
  states[4].enabled = 1;
  // The call takes no count, so the array has to be as long as the stored list. Here D, at index
  // 4, loses its "[off]".
  EngCmd_SetContextMenuItemStates(conn_, states.data());
  const uint32_t again = EngBuildContextMenu(conn_, &subs);
  EXPECT_EQ(Describe(again), "A:1{B:257 C:258[off]} - D:5");
  PW_DestroyMenu(again);
}

TEST_F(PopupsTest, ContextMenuChoicesAreTheItemsPlacesInTheStoredList) {
  const auto items = Items({{u"A", true}, {u"_B", true}, {u"_C", true}, {u"D", true}});
  ASSERT_TRUE(EngCmd_SetContextMenuItems(conn_, items.data(), 4));
  struct Case {
    // The first Down marks A and Right opens its submenu with nothing marked, so one more Down
    // reaches B and two reach C. Their results are the list places 2 and 3, not the menu ids 257
    // and 258.
    std::vector<int> keys;
    int16_t item;
  };
  const Case cases[] = {
      {{PVK_DOWN, PVK_RIGHT, PVK_DOWN, PVK_RETURN}, 2},
      {{PVK_DOWN, PVK_RIGHT, PVK_DOWN, PVK_DOWN, PVK_RETURN}, 3},
      {{PVK_DOWN, PVK_DOWN, PVK_RETURN}, 4},
      // Out of the submenu and out of the menu: nothing.
      {{PVK_DOWN, PVK_RIGHT, PVK_ESCAPE, PVK_ESCAPE}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::function<void()>> steps;
    for (int key : c.keys) steps.push_back([key] { PW_InjectKey(key); });
    // The keys must be queued before the menu opens, because the call below returns only once the
    // menu has closed.
    Script(steps);
    EXPECT_EQ(EngCmd_ShowContextMenu(conn_, 20, 30), c.item);
  }
  EngCmd_DisposeContextMenuItems(conn_);
  // With the list gone no menu opens, so the call returns without a scripted key.
  EXPECT_EQ(EngCmd_ShowContextMenu(conn_, 20, 30), 0);
}

TEST_F(PopupsTest, ContextMenuPicture) {
  const auto items = Items({{u"Show parts list", true}, {u"Order", true}, {u"_Bolt", true},
                            {u"_Nut", false}, {u"-", true}, {u"Print page", true}});
  ASSERT_TRUE(EngCmd_SetContextMenuItems(conn_, items.data(), int32_t(items.size())));
  TS_Image main, sub;
  // Two Downs reach "Order" and Right opens its submenu. The tracked window is the innermost open
  // menu, so the submenu is taken first; Escape closes it and the main menu is then the one to
  // take. The snapshots have to come before the Escape that removes their window.
  Script({[] { PW_InjectKey(PVK_DOWN); }, [] { PW_InjectKey(PVK_DOWN); },
          [] { PW_InjectKey(PVK_RIGHT); },
          [&] {
            sub = TSW_Snapshot(PW_GetTrackingMenuWindow());
            PW_InjectKey(PVK_ESCAPE);
          },
          [&] {
            main = TSW_Snapshot(PW_GetTrackingMenuWindow());
            PW_InjectKey(PVK_ESCAPE);
          }});
  EXPECT_EQ(EngCmd_ShowContextMenu(conn_, 20, 30), 0);
  EXPECT_TRUE(TS_LikeGoldenTightly(main, "context_menu.png", Rule()));
  EXPECT_TRUE(TS_LikeGoldenTightly(sub, "context_submenu.png", Rule()));
}

TEST_F(PopupsTest, ToolMenuOffersTheMenuOnlyToolsInItsOrder) {
  // The entries have empty labels, so Describe shows just ids, which are tool numbers and not tool
  // codes.
  conn_->currentA = 0x1 | 0x10000 | 0x20000 | 0x2000000 | 0x80000000;  // pan both ways
  conn_->currentB = 0x400000 | 0x10000;
  conn_->activeTool = kToolZoomIn | kToolRedliningOn;
  const uint32_t menu = EngBuildToolMenu(conn_);
  // pan, rotate, zoom in (active), search, draw element, circle (redlining on).
  EXPECT_EQ(Describe(menu), ":1 :20 :2[on] :16 :10[on] :17[on]");
  PW_DestroyMenu(menu);
  // The low 16 bits of currentA put no entry into this menu. With nothing to offer, no menu is
  // built and the show call returns 0 at once.
  conn_->currentA = 0xFFFF;
  conn_->currentB = 0;
  EXPECT_EQ(EngBuildToolMenu(conn_), 0u);
  EXPECT_EQ(EngCmd_ShowToolMenu(conn_, 10, 10), 0u);
}

TEST_F(PopupsTest, ToolMenuChoicesReturnTheToolsCode) {
  conn_->currentA = 0x10000 | 0x80000000;
  conn_->currentB = 0x400000 | 0x40000;
  conn_->toolOptions = 0x2000000;  // tool bar at the top: the menu opens below the point
  struct Case {
    int downs;
    uint32_t code;
  };
  // pan, rotate, search, line
  const Case cases[] = {{1, 1}, {2, 0x1000000}, {3, 0x20000}, {4, 0x100000}};
  for (const Case& c : cases) {
    std::vector<std::function<void()>> steps;
    for (int i = 0; i < c.downs; ++i) steps.push_back([] { PW_InjectKey(PVK_DOWN); });
    steps.push_back([] { PW_InjectKey(PVK_RETURN); });
    Script(steps);
    EXPECT_EQ(EngCmd_ShowToolMenu(conn_, 10, 10), c.code) << c.downs;
  }
}

TEST_F(PopupsTest, ToolPicturesAndCodes) {
  struct Case {
    int32_t tool;
    bool checked, selected;
    int32_t picture;
  };
  // The thousands stand for the state. Tool 1 goes from 2001 to 3001 when checked or selected;
  // tool 14 is 4017 plain, 2017 checked and 3017 when selected as well. The rest need not be the
  // tool's number: 14 has picture 17 and 20 has 26.
  const Case cases[] = {
      {1, false, false, 2001}, {1, true, false, 3001},  {1, false, true, 3001},
      {14, false, false, 4017}, {14, true, false, 2017}, {14, true, true, 3017},
      {15, false, false, 2014}, {16, false, true, 3019}, {18, false, false, 4021},
      {20, false, false, 2026}, {23, true, false, 3025}, {9, false, false, 2009},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EngToolPicture(c.tool, c.checked, c.selected), c.picture) << c.tool;
  // Up to tool 15 these rows follow 1 << (tool - 1), as 12 gives 2048, but 16, 20 and 23 don't, so
  // a code can't be computed from the number. The numbers 0 and 24 lie outside and give 0.
  const std::pair<int32_t, uint32_t> codes[] = {{1, 1},       {12, 2048},       {15, 0x4000},
                                                {16, 0x20000}, {20, 0x1000000}, {23, 0x800000},
                                                {0, 0},       {24, 0}};
  for (const auto& [tool, code] : codes) EXPECT_EQ(EngToolCode(tool), code) << tool;
}

TEST_F(PopupsTest, ToolMenuPicture) {
  conn_->currentA = 0x10000 | 0x20000 | 0x40000 | 0x1000000 | 0x2000000;
  conn_->currentB = 0;
  conn_->activeTool = kToolZoomIn;
  TS_Image shot;
  // Down marks the first entry, so the picture also shows how a marked tool is drawn.
  Script({[] { PW_InjectKey(PVK_DOWN); },
          [&] {
            shot = TSW_Snapshot(PW_GetTrackingMenuWindow());
            PW_InjectKey(PVK_ESCAPE);
          }});
  EXPECT_EQ(EngCmd_ShowToolMenu(conn_, 200, 250), 0u);
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "tool_menu.png", Rule()));
}

}  // namespace popups_test
