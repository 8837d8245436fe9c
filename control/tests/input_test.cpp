// Input forwarding: each event kind of the control's window goes to the
// engine as its request, and what the engine answers (a hit, a tool-bar
// click, a note, a cursor) is read back - against a scripted engine over
// the real channel.
#include <gtest/gtest.h>

#include <string>

#include "control/client/engchannel.h"
#include "control/client/enginput.h"
#include "control/client/engui.h"
#include "control/client/engviewwin.h"
#include "control/tests/uifixture.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"

namespace input_test {

using Text = std::u16string;
// Offset of the field that holds the first argument of a method request and, in the scripted
// replies, the value sent back. Engine and the assertions on requests use the same offset.
constexpr size_t kR = kEngFieldR;

// What the engine answers at each step of a test.
enum Step : int32_t {
  // Counting starts at 1, so a step of 0 matches no case and ends in the default branch of Engine,
  // which answers 0.
  kHitOneLink = 1,    // a click hits an object with one link
  kHitThreeLinks,     // ... with three links
  kToolBarMagnifier,  // a click on the tool bar's magnifier button
  kToolBarZoomOut,    // ... on its zoom-out button
  kClickDone,         // a click that only did something (result 10)
  kNothing,           // nothing under the point
  kObjectFlagged,     // a hit test finds an object whose flags have bit 0
  kToolBarPrint,      // a hit test over the print button
  kNote,              // a note under the point
  kAnswerOne,         // every request answered 1 without a reply
  kLeaveHit,          // a refresh leaves a hit record of an object with two links
  kShortReply,        // a refresh leaves a short reply
};

// The script of the fake engine. Method requests are recognised first, by their method number; the
// rest are answered by the current step and, within it, by the request kind. A branch that returns
// without touching the answer leaves it as it was handed in.
void Engine(const FakeRequest& r, int32_t step, FakeAnswer* a) {
  const uint32_t kind = r.kind;
  const int32_t method = r.Method();
  // Methods come before the switch because one event can lead to follow-up requests: a click that
  // hits an object is followed by questions about its links, in the same step. The count here has
  // to agree with the link count given to Hit in that step: 3 for kHitThreeLinks, 2 for kLeaveHit.
  if (method == EngMethodCountLinks) {
    a->Block(r);
    a->PutInt(kR, step == kHitThreeLinks ? 3 : step == kLeaveHit ? 2 : 1);
    a->result = 10;
    return;
  }
  if (method == EngMethodGetLinkByIndex) {
    a->Block(r);
    // The requested index is built into the name, so a test can tell which link was read: index 3
    // gives "part3.cgm;T;_blank". This works for the single digits 0 to 9 only.
    a->PutText(kR, u"part" + Text(1, u'0' + char16_t(r.Int(kR))) + u".cgm;T;_blank");
    a->result = 10;
    return;
  }
  if (method == EngMethodGetObjectTip) {
    a->Block(r);
    a->PutText(kR, u"Bolt M8");
    a->result = 10;
    return;
  }
  switch (step) {
    case kHitOneLink:
    case kHitThreeLinks:
      if (kind == EngMsgClick) {
        // The third argument is the object's link count. It decides whether the client reads link
        // 1 directly or offers a menu.
        a->Hit(u"id(7)", u"bolt", step == kHitOneLink ? 1 : 3, 0, 2, 3);
        a->result = 12;
      }
      return;
    case kToolBarMagnifier:
    case kToolBarZoomOut:
      if (kind == EngMsgClick) {
        // The first state word is the tool-bar result that the caller gets back instead of the 11.
        // The second, 0x11, is checked later as the connection's currentA.
        a->State(step == kToolBarMagnifier ? 0x40 : kToolZoomOut, 0x11, 0x22);
        a->result = 11;
      } else {
        a->result = 0;
      }
      return;
    case kClickDone: a->result = kind == EngMsgClick ? 10 : 0; return;
    case kNothing: a->result = 0; return;
    case kObjectFlagged:
      if (kind == EngMsgHitTest) {
        // No links, and flags with bit 0 set: the object is there to be found, but has nothing to
        // follow.
        a->Hit(u"id(9)", u"nut", 0, 1);
        a->State(kEngHitObject);
        a->result = 1;
      } else {
        a->result = 0;
      }
      return;
    case kToolBarPrint:
      // The button code sits above the low 16 bits and comes as the bare result, with no hit
      // record. EngToolTipText turns the same value into "Print".
      if (kind == EngMsgHitTest) a->result = 0x050000;
      return;
    case kNote:
      if (kind == EngMsgGetNote) {
        // The smallest note reply plus ten bytes, two for each of the five characters of "check".
        // A longer text needs both this size and the limit of 6 given to ENG_PutText raised.
        a->reply.assign(kEngNoteMinSize + 2 * 5, 0);
        a->hasReply = true;
        ENG_PutU32(a->reply.data() + kEngHdrKind, EngKindNote);
        ENG_PutText(a->reply.data() + 72, 256, u"Anna, 2026-12-01");
        // The order is top, left, bottom, right. The double-click test relies on it: the window's
        // left edge is 20 and its bottom edge 110 from the control's origin.
        const int32_t rect[4] = {10, 20, 110, 220};
        for (int i = 0; i < 4; ++i) ENG_PutI32(a->reply.data() + 584 + 4 * i, rect[i]);
        ENG_PutI32(a->reply.data() + 600, 42);
        ENG_PutText(a->reply.data() + 604, 6, u"check");
        // The result is 0 just as when no note is found, so only the reply itself tells the client
        // that there is a note.
        a->result = 0;
      }
      return;
    case kAnswerOne: a->result = 1; return;
    case kLeaveHit:
      a->Hit(u"id(4)", u"pin", 2, 0);
      a->result = 0;
      return;
    case kShortReply:
      // The reply ends at byte 72, where the fields after the header begin in the requests checked
      // below, so it carries no hit record.
      a->reply.assign(72, 0);
      a->hasReply = true;
      a->result = 0;
      return;
    default: a->result = 0; return;
  }
}

// Builds an event from window coordinates, x going to whereH and y to whereV. Modifiers and wheel
// stay 0 unless a test needs them.
EventRecord Event(uint32_t kind, int32_t x, int32_t y, uint32_t modifiers = 0, int32_t wheel = 0) {
  EventRecord e = EVT_MakeEvent(kind);
  e.whereH = x;
  e.whereV = y;
  e.modifiers = modifiers;
  e.wheel = wheel;
  return e;
}

// Each test starts with a live connection to Engine and picks the answers with SetStep before it
// sends an event.
class InputTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Connect(Engine);
    // Any document window but 0 will do. With 0 a mouse move picks kEngCursorNoDocument whatever
    // the tool, as the cursor test checks.
    conn_->docWindow = 5;
  }
  // The one request of a kind among the last ones sent.
  FakeRequest Only(uint32_t kind) {
    // Sent() hands over the requests since its last call and empties the list, so Only also
    // discards requests of other kinds. With no match the expectation fails and an empty request
    // is returned; with several, the last one is.
    FakeRequest found;
    int n = 0;
    for (FakeRequest& r : Sent())
      if (r.kind == kind) {
        found = r;
        ++n;
      }
    EXPECT_EQ(n, 1) << "requests of kind " << std::hex << kind;
    return found;
  }
};

TEST_F(InputTest, ClickSendsThePointAndModifiersAndFollowsTheOnlyLink) {
  fake_->SetStep(kHitOneLink);
  EngHitInfo hit{};
  uint32_t result = 0;
  // Starts with old text, so that a call which leaves the link alone cannot pass unnoticed.
  Text link = u"stale";
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 30, 40, EVT_MOD_SHIFT), &hit,
                                 &result, &link, nullptr));
  EXPECT_EQ(result, 12u);
  EXPECT_EQ(Text(hit.id), u"id(7)");
  EXPECT_EQ(Text(hit.name), u"bolt");
  EXPECT_EQ(link, u"part1.cgm;T;_blank");
  const std::vector<FakeRequest> sent = Sent();
  ASSERT_GE(sent.size(), 1u);
  const FakeRequest& click = sent[0];
  EXPECT_EQ(click.kind, uint32_t(EngMsgClick));
  EXPECT_EQ(click.data.size(), kEngInputSize);
  EXPECT_EQ(click.Int(kEngHdrKind), int32_t(EngKindInput));
  // The data after the header starts at byte 72: x, y, then one word at 80 that holds the
  // modifiers for a click.
  EXPECT_EQ(click.Int(72), 30);
  EXPECT_EQ(click.Int(76), 40);
  EXPECT_EQ(click.Int(80), int32_t(EVT_MOD_SHIFT));
  // The hit record's one link needs no choice: link 1 is read at once.
  ASSERT_EQ(sent.size(), 2u);
  // With two requests in all, the click and this one, there is no room for an EngMethodCountLinks
  // request.
  EXPECT_EQ(sent[1].Method(), EngMethodGetLinkByIndex);
  EXPECT_EQ(sent[1].Int(kR), 1);
}

TEST_F(InputTest, SeveralLinksAreChosenFromAMenuAndACancelledChoiceKeepsNoLink) {
  fake_->SetStep(kHitThreeLinks);
  // The third link: past the title and the separator.
  Script({[] {
    // One press is spent before the first link, so link n takes n + 1 presses: four for link 3
    // here, three for link 2 in ReadHitAfterANotification.
    for (int i = 0; i < 4; ++i) PW_InjectKey(PVK_DOWN);
    PW_InjectKey(PVK_RETURN);
  }});
  EngHitInfo hit{};
  Text link;
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), &hit, nullptr, &link, nullptr));
  EXPECT_EQ(link, u"part3.cgm;T;_blank");

  // The keys are scripted before the call because the menu is opened and closed inside
  // EngCmd_HandleInput, which returns only after the choice.
  Script({[] { PW_InjectKey(PVK_ESCAPE); }});
  // The link still holds part3 from the first choice, so the empty text below shows that
  // cancelling clears it. The hit itself is still reported as true.
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), &hit, nullptr, &link, nullptr));
  EXPECT_EQ(link, u"");

  // With link following off the hit comes back without a link.
  conn_->linkByte = 0;
  Sent();
  link = u"stale";
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), &hit, nullptr, &link, nullptr));
  EXPECT_EQ(link, u"");
  EXPECT_EQ(Text(hit.id), u"id(7)");
  // The click is the only request: with linkByte 0 the client does not ask for a link even though
  // the object has three. The earlier clicks' requests were dropped by the bare Sent() above.
  EXPECT_EQ(SentKinds(), std::vector<uint32_t>{EngMsgClick});
}

TEST_F(InputTest, ToolBarClicksToggleTheMagnifierOrChangeTheTool) {
  fake_->SetStep(kToolBarMagnifier);
  uint32_t result = 0;
  // A tool-bar click is not an object hit, so the call returns false; what was clicked is told by
  // the result word alone.
  EXPECT_FALSE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), nullptr, &result, nullptr,
                                  nullptr));
  EXPECT_EQ(result, 0x40u);
  EXPECT_NE(conn_->ui.views.magnifier, 0u);
  EXPECT_EQ(notes_, (std::vector<std::pair<uintptr_t, intptr_t>>{{1, 1}}));
  EXPECT_EQ(conn_->currentA, 0x11u);  // the tool words of the state reply
  fake_->SetStep(kToolBarZoomOut);
  EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), nullptr, &result, nullptr, nullptr);
  EXPECT_EQ(conn_->activeTool, kToolZoomOut);
}

TEST_F(InputTest, AClickWithTheAnnotationToolOpensANewNoteAtThePoint) {
  fake_->SetStep(kClickDone);
  // The annotation tool is used together with the redlining bit here, and the cursor test uses the
  // same pair for kEngCursorAddNote.
  conn_->activeTool = kToolAddAnnotation | kToolRedliningOn;
  EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 50, 60), nullptr, nullptr, nullptr, nullptr);
  const EngNoteState& note = conn_->ui.note;
  ASSERT_NE(note.window, 0u);
  EXPECT_TRUE(PW_IsWindowVisible(note.window));
  // The note has been made on the client's side only. An existing note brings its own number from
  // the engine, such as 42 in the double-click test.
  EXPECT_EQ(note.id, 0);
  // The corner lies 4 above and 4 left of the click, and the note is 240 wide and 180 high: 60 - 4
  // = 56, 50 - 4 = 46, 56 + 180 = 236, 46 + 240 = 286.
  EXPECT_EQ(note.rect.top, 56);
  EXPECT_EQ(note.rect.left, 46);
  EXPECT_EQ(note.rect.bottom, 236);
  EXPECT_EQ(note.rect.right, 286);
  // "<user>, yyyy-mm-dd, hh:mm:ss"
  const Text title(note.title);
  ASSERT_GT(title.size(), 22u);
  // The fixed tail ", yyyy-mm-dd, hh:mm:ss" has 2 + 10 + 2 + 8 = 22 characters, which puts the
  // commas at 0 and 12, the first dash at 6 and the first colon at 16. The size check above asks
  // for at least one character of user name before it.
  const Text tail = title.substr(title.size() - 22);
  EXPECT_EQ(tail[0], u',');
  EXPECT_EQ(tail[6], u'-');
  EXPECT_EQ(tail[12], u',');
  EXPECT_EQ(tail[16], u':');
  // On the screen at the point, as big as the rectangle.
  Rect r{};
  PW_GetWindowRect(note.window, &r);
  EXPECT_EQ(r.left, kControlX + 46);
  EXPECT_EQ(r.top, kControlY + 56);
  EXPECT_EQ(r.right - r.left, 240);
}

TEST_F(InputTest, AClickBesideObjectsReportsOneOnlyWhenEveryObjectCounts) {
  fake_->SetStep(kObjectFlagged);
  // In this step the click is answered with 0 and the object is offered only to a hit test, so
  // nothing but the preference can make the two calls differ.
  conn_->prefs.objectBehavior = 0;
  EXPECT_FALSE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), nullptr, nullptr, nullptr, nullptr));
  conn_->prefs.objectBehavior = 2;
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_DOWN, 5, 5), nullptr, nullptr, nullptr, nullptr));
}

TEST_F(InputTest, RightPressReportsObjectsByTheBehaviourPreference) {
  struct Case {
    int32_t step, behavior;
    bool object;
  };
  // The same flagged object is reported for preferences 0 to 2 and held back for 3. The last row
  // shows that 0 does not report an empty spot.
  const Case cases[] = {
      {kObjectFlagged, 0, true}, {kObjectFlagged, 1, true}, {kObjectFlagged, 2, true},
      {kObjectFlagged, 3, false}, {kNothing, 0, false},
  };
  for (const Case& c : cases) {
    fake_->SetStep(c.step);
    conn_->prefs.objectBehavior = c.behavior;
    EngHitInfo hit{};
    EXPECT_EQ(EngCmd_HandleInput(conn_, Event(EVT_RIGHT_MOUSE_DOWN, 7, 8, EVT_MOD_CTRL), &hit,
                                 nullptr, nullptr, nullptr),
              c.object)
        << c.step << " " << c.behavior;
    // This also empties the list of requests, so every round of the loop must send exactly one hit
    // test of its own.
    const FakeRequest r = Only(EngMsgHitTest);
    EXPECT_EQ(r.data.size(), kEngHitTestSize);
    EXPECT_EQ(r.Int(kEngHdrKind), int32_t(EngKindHitTest));
    EXPECT_EQ(r.Int(72), 7);
    EXPECT_EQ(r.Int(80), int32_t(EVT_MOD_CTRL));
  }
}

TEST_F(InputTest, AHitWordWithoutItsRecordLosesTheObjectBit) {
  // The engine says "object" but leaves no record: nothing is reported.
  fake_->SetStep(kAnswerOne);
  EngHitInfo hit{};
  EventRecord e = Event(kEngHoverTest, 1, 1);
  struct NoRecord {
    // The result claims an object, but neither Hit nor State is called, so there is no record to
    // back it.
    static void Script(const FakeRequest&, int32_t, FakeAnswer* a) { a->result = int32_t(kEngHitObject); }
  };
  // SetUp has already connected with Engine as the script. That connection is closed and the fake
  // stopped before Connect starts again with the other script and sets conn_ anew.
  EngCloseConnection(conn_);
  conn_ = nullptr;
  fake_->Stop();
  Connect(NoRecord::Script);
  EXPECT_EQ(EngCmd_HitTest(conn_, e, &hit), 0u);
  EXPECT_FALSE(EngCmd_HandleInput(conn_, e, &hit, nullptr, nullptr, nullptr));
}

TEST_F(InputTest, MovesPickTheCursorByWhatIsUnderThePointAndTheTool) {
  struct Case {
    int32_t step;
    uint32_t tool, modifiers, docWindow, cursor;
  };
  // Shift swaps the two zoom cursors. An object or a tool-bar button under the point gives the
  // arrow whatever the tool is, and a missing document window outweighs the pan tool.
  const Case cases[] = {
      {kNothing, kToolPan, 0, 5, kEngCursorPan},
      {kNothing, kToolZoomIn, 0, 5, kEngCursorZoomIn},
      {kNothing, kToolZoomIn, EVT_MOD_SHIFT, 5, kEngCursorZoomOut},
      {kNothing, kToolZoomOut, EVT_MOD_SHIFT, 5, kEngCursorZoomIn},
      {kNothing, kToolAddAnnotation | kToolRedliningOn, 0, 5, kEngCursorAddNote},
      {kNothing, kToolLine, 0, 5, kEngCursorDraw},
      {kNothing, 0x20, 0, 5, 0},  // home is no tool of the view
      {kNothing, kToolPan, 0, 0, kEngCursorNoDocument},
      {kObjectFlagged, kToolPan, 0, 5, kEngCursorArrow},
      {kToolBarPrint, kToolPan, 0, 5, kEngCursorArrow},
  };
  for (const Case& c : cases) {
    fake_->SetStep(c.step);
    conn_->activeTool = c.tool;
    conn_->docWindow = c.docWindow;
    PW_SetCursor(1);
    // A value that no case expects, so the call has to write the cursor even when the answer is 0.
    uint32_t cursor = 77;
    EngCmd_HandleInput(conn_, Event(EVT_MOUSE_MOVED, 9, 9, c.modifiers), nullptr, nullptr, nullptr,
                       &cursor);
    EXPECT_EQ(cursor, c.cursor) << c.step << " tool " << c.tool;
    // A choice of 0 means "leave it alone": the cursor set to 1 before the call must still be
    // there.
    EXPECT_EQ(PW_GetCursor(), c.cursor ? c.cursor : 1u) << c.step << " tool " << c.tool;
    // Hosts that move the engine's windows themselves ask for the same
    // cursor, and asking changes none.
    PW_SetCursor(1);
    EXPECT_EQ(EngCmd_CursorAt(conn_, Event(EVT_MOUSE_MOVED, 9, 9, c.modifiers)), c.cursor)
        << c.step << " tool " << c.tool;
    EXPECT_EQ(PW_GetCursor(), 1u);
  }
  // Without a configured tool word nothing is chosen.
  fake_->SetStep(kNothing);
  conn_->docWindow = 5;
  conn_->toolsA = 0;
  uint32_t cursor = 77;
  EngCmd_HandleInput(conn_, Event(EVT_MOUSE_MOVED, 9, 9), nullptr, nullptr, nullptr, &cursor);
  EXPECT_EQ(cursor, 0u);
}

TEST_F(InputTest, ATheToolBarButtonsTipShowsEvenWithTipsOff) {
  fake_->SetStep(kToolBarPrint);
  // The test is only worth something while object tips are off, so that is checked first.
  ASSERT_EQ(conn_->ui.tip.mode, 0);
  uint32_t result = 0;
  EXPECT_FALSE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_MOVED, 9, 9), nullptr, &result, nullptr,
                                  nullptr));
  EXPECT_EQ(result, 0x050000u);
  EXPECT_EQ(Text(conn_->ui.tip.tipText), u"Print");
  EXPECT_TRUE(EngTipPending());
  EXPECT_NE(EngTipWindow(), 0u);
}

TEST_F(InputTest, ReleaseWheelAndNotesCarryTheirWord) {
  fake_->SetStep(kAnswerOne);
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_MOUSE_UP, 3, 4, EVT_MOD_ALT), nullptr, nullptr,
                                 nullptr, nullptr));
  EXPECT_EQ(Only(EngMsgMouseUp).Int(80), int32_t(EVT_MOD_ALT));
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_WHEEL, 3, 4, 0, -2), nullptr, nullptr, nullptr,
                                 nullptr));
  // The wheel request has its turn count, sign included, at byte 80, where the release has its
  // modifiers.
  EXPECT_EQ(Only(EngMsgMouseWheel).Int(80), -2);
  fake_->SetStep(kNothing);
  EXPECT_FALSE(EngCmd_HandleInput(conn_, Event(EVT_WHEEL, 3, 4, 0, 1), nullptr, nullptr, nullptr,
                                  nullptr));
  // An adjust-cursor event is none of the forwarded kinds.
  Sent();
  EXPECT_FALSE(EngCmd_HandleInput(conn_, Event(EVT_ADJUST_CURSOR, 3, 4), nullptr, nullptr,
                                  nullptr, nullptr));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(InputTest, ADoubleClickOnANoteOpensItAndAwayFromNotesOpensNothing) {
  fake_->SetStep(kNothing);
  Text link = u"stale";
  // Handled even with no note there: the call returns true, clears the link and opens no window.
  EXPECT_TRUE(EngCmd_HandleInput(conn_, Event(EVT_DOUBLE_CLICK, 3, 4), nullptr, nullptr, &link,
                                 nullptr));
  EXPECT_EQ(link, u"");
  EXPECT_EQ(conn_->ui.note.window, 0u);
  EXPECT_EQ(Only(EngMsgGetNote).Int(72), 3);

  fake_->SetStep(kNote);
  EngCmd_HandleInput(conn_, Event(EVT_DOUBLE_CLICK, 3, 4), nullptr, nullptr, nullptr, nullptr);
  const EngNoteState& note = conn_->ui.note;
  ASSERT_NE(note.window, 0u);
  EXPECT_EQ(note.id, 42);
  EXPECT_EQ(Text(note.title), u"Anna, 2026-12-01");
  char16_t text[16] = {};
  // The note's text is shown in the edit window inside the note window, so it is read from there
  // and not from the note state.
  PW_GetWindowText(note.edit, text, 16);
  EXPECT_EQ(Text(text), u"check");
  Rect r{};
  PW_GetWindowRect(note.window, &r);
  EXPECT_EQ(r.left, kControlX + 20);
  EXPECT_EQ(r.bottom, kControlY + 110);
}

TEST_F(InputTest, ToolBarTipTexts) {
  // Codes that name a button have their low 16 bits clear, as in 0x010000 for "Pan".
  const std::pair<uint32_t, const char16_t*> cases[] = {
      {0x010000, u"Pan"},          {0x0E0000, u"Import redlining"},
      {0x0F0000, u"Preferences..."}, {0x300000, u"Search..."},
      {0xA00000, u"Rotate"},       {0x100000, u"More tools..."},
      {0x200000, u"About QorView..."},
  };
  for (const auto& [code, text] : cases) {
    Text got;
    EXPECT_TRUE(EngToolTipText(conn_, code, &got)) << code;
    EXPECT_EQ(got, text);
  }
  // These are refused: no button at all, a code without a text, and the "Pan" code with a low bit
  // set. A refused code may come with a null text pointer.
  EXPECT_FALSE(EngToolTipText(conn_, 0, nullptr));
  EXPECT_FALSE(EngToolTipText(conn_, 0xB00000, nullptr));
  EXPECT_FALSE(EngToolTipText(conn_, 0x010001, nullptr));
}

TEST_F(InputTest, ReadHitAfterANotification) {
  // The engine left a hit record of an object with two links, as it does
  // before it posts "mouse over an object".
  fake_->SetStep(kLeaveHit);
  // The refresh serves only to bring in a reply with the hit record, which stays with the
  // connection until EngCmd_ReadHit takes it.
  EngCmd_RefreshView(conn_);
  // EngCmd_ReadHit gets no event and so no point; the pointer is put inside the control before the
  // call.
  PIN_SetPointer(Point{kControlX + 20, kControlY + 30});
  Script({[] {
    for (int i = 0; i < 3; ++i) PW_InjectKey(PVK_DOWN);
    PW_InjectKey(PVK_RETURN);
  }});
  EngHitInfo hit{};
  Text link = u"stale";
  EXPECT_TRUE(EngCmd_ReadHit(conn_, kEngHitObject, &hit, &link, true));
  EXPECT_EQ(Text(hit.id), u"id(4)");
  EXPECT_EQ(link, u"part2.cgm;T;_blank");
  // The record is consumed by that read.
  EXPECT_FALSE(EngCmd_ReadHit(conn_, kEngHitObject, &hit, &link, true));
  EXPECT_FALSE(EngCmd_ReadHit(conn_, 0, nullptr, nullptr, true));
  // A tool word: the active tool follows it (no reply came).
  EXPECT_FALSE(EngCmd_ReadHit(conn_, 0x2000004, nullptr, nullptr, true));
  // The 0x2000000 bit is taken off the word and the rest, 4, becomes the active tool.
  EXPECT_EQ(conn_->activeTool, 4u);
  // Any other value takes a pending short reply.
  EXPECT_FALSE(EngCmd_ReadHit(conn_, 0x2000004, nullptr, nullptr, false));
  fake_->SetStep(kShortReply);
  EngCmd_RefreshView(conn_);
  // The same call returned false just before the refresh, so the waiting reply makes the
  // difference, even one too short for a hit record.
  EXPECT_TRUE(EngCmd_ReadHit(conn_, 0x2000004, nullptr, nullptr, false));
}

TEST_F(InputTest, ObjectTipsAskTheEngineForTheTextOnlyWhenTipsAreOn) {
  EngCmd_ShowObjectTip(conn_, u"id(7)", Point{10, 10});
  EXPECT_TRUE(Sent().empty());
  // Setting the mode sends nothing by itself, as the empty list after the next call shows. The
  // mode goes out as the argument of the tip request, where 3 is read back.
  EngCmd_SetTipMode(conn_, 3);
  // An empty id names no object, so no text is asked for although tips are on now.
  EngCmd_ShowObjectTip(conn_, u"", Point{10, 10});
  EXPECT_TRUE(Sent().empty());
  EngCmd_ShowObjectTip(conn_, u"id(7)", Point{10, 10});
  const std::vector<FakeRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Method(), EngMethodGetObjectTip);
  EXPECT_EQ(sent[0].Int(kR), 3);
  EXPECT_EQ(Text(conn_->ui.tip.tipText), u"Bolt M8");
  EXPECT_TRUE(EngTipPending());
}

TEST_F(InputTest, HighlightShortcutOpensClearingLinksAndHighlightsTheRest) {
  fake_->SetStep(kAnswerOne);
  EngCmd_SetHighlight(conn_, u"#id(*,clearHighlight)", EngColor{255, 0, 0});
  std::vector<FakeRequest> sent = Sent();
  ASSERT_FALSE(sent.empty());
  // Only the first request is checked here, since opening the link may send more than one.
  EXPECT_EQ(sent[0].Method(), EngMethodOpenLink);
  EngCmd_SetHighlight(conn_, u"#name(bolt)", EngColor{0, 128, 255});
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Method(), EngMethodHighlightObject);
  EXPECT_EQ(sent[0].Text(kEngFieldA), u"#name(bolt)");
  // The last three numbers are the parts of the EngColor in the order they were given: 0, 128,
  // 255.
  EXPECT_EQ(sent[0].Text(kR), u"18;0;128;255");
}

}  // namespace input_test
