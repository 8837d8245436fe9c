// Window messages injected into the frame and a document window, and the
// event records they make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osshell/ostimers.h"
#include "qor_common/osshell/oswindows.h"

namespace {

std::vector<EventRecord> gEvents;
bool gAnswer = true;
int gQuits = 0;
std::vector<uint8_t> gCopySeen;
std::u16string gFirstOpened;  // path of the first entry of the last open event
GPort gPortSeen = nullptr;      // the current port while the last request ran
PG_Surface* gPortPixels = nullptr;
Rect gPortRect{};

bool Record(EventRecord* e) {
  gEvents.push_back(*e);
  if (e->what == EVT_COPY_DATA) {
    auto* rec = reinterpret_cast<CopyDataRecord*>(e->message);
    auto* bytes = static_cast<const uint8_t*>(rec->data);
    gCopySeen.assign(bytes, bytes + rec->count);
    rec->result = 77;
    gPortSeen = OSG_GetCurrentPort();
    GPortRecord* r = OSG_PortRecord(gPortSeen);
    gPortPixels = r && r->dc ? PG_DCSurface(r->dc) : nullptr;
    if (r) gPortRect = r->portRect;
  }
  if (e->what == EVT_OPEN_DOCUMENTS) {
    DocEntry d = OS_GetDocEntry(reinterpret_cast<DocList>(e->message), 0);
    gFirstOpened = d.kind == kDocEntryOpen ? static_cast<FileRecord*>(d.data)->path : u"";
  }
  return gAnswer;
}

uint64_t gNow = 0;
uint64_t FakeClock() { return gNow; }

class ShellEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The run folder is the test program's private one (testsupport).
    AppProcs procs{[] { return 0; }, [] { ++gQuits; }, Record, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    ASSERT_EQ(Win_NewWindow(&doc_, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
  }
  static void TearDownTestSuite() {
    Win_DisposeWindow(doc_);
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
  }
  void SetUp() override {
    PIN_ResetState();
    gEvents.clear();
    gAnswer = true;
  }
  void TearDown() override { PIN_SetClock(nullptr); }

  // Sends a key message the way an input back end delivers it: the key
  // state is updated first, then the message goes to the window.
  static void Key(uint32_t msg, int vk, uint32_t flags = 0) {
    if (msg == PWM_KEYDOWN) PIN_SetKey(vk, true);
    if (msg == PWM_KEYUP) PIN_SetKey(vk, false);
    PW_SendMessage(doc_, msg, static_cast<uintptr_t>(vk), static_cast<intptr_t>(flags));
  }
  static void Char(char16_t c, int fromVk, uint32_t flags = 0) {
    PW_SendMessage(doc_, PWM_CHAR, c,
                   static_cast<intptr_t>(flags | (static_cast<uint32_t>(fromVk) << PKF_CHAR_VK_SHIFT)));
  }
  static WindowRef doc_;
};
WindowRef ShellEvents::doc_ = 0;

struct Expect {
  uint32_t what;
  uintptr_t message;
  uint32_t modifiers;
};

void ExpectEvents(const std::vector<Expect>& want) {
  ASSERT_EQ(gEvents.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gEvents[i].what, want[i].what);
    EXPECT_EQ(gEvents[i].message, want[i].message);
    EXPECT_EQ(gEvents[i].modifiers, want[i].modifiers);
  }
}

TEST_F(ShellEvents, KeysFollowTheTable) {
  // Ctrl+C: key down with the upper-case letter, no character.
  Key(PWM_KEYDOWN, PVK_CONTROL);
  Key(PWM_KEYDOWN, 'C');
  Char(3, 'C');
  Key(PWM_KEYUP, 'C');  // Ctrl held without Alt: no key up
  Key(PWM_KEYUP, PVK_CONTROL);
  ExpectEvents({{EVT_MODIFIERS, 0, EVT_MOD_CTRL}, {EVT_KEY_DOWN, 'C', EVT_MOD_CTRL}, {EVT_MODIFIERS, 0, 0}});

  gEvents.clear();
  Key(PWM_KEYDOWN, PVK_DELETE);
  Key(PWM_KEYDOWN, PVK_RETURN);             // main Enter: only its character
  Char(13, PVK_RETURN);
  Key(PWM_KEYDOWN, PVK_RETURN, PKF_EXTENDED);  // keypad Enter: special 3, no character
  Char(13, PVK_RETURN, PKF_EXTENDED);
  Key(PWM_KEYDOWN, PVK_BACK);
  Char(8, PVK_BACK);
  Key(PWM_KEYDOWN, PVK_F10);                 // not special, no modifier: nothing
  Key(PWM_KEYDOWN, 'A');
  Char(u'a', 'A');
  Char(u'\x1B', PVK_ESCAPE);                  // control units are dropped
  Char(u'\t', PVK_TAB);
  ExpectEvents({{EVT_SPECIAL_KEY, 46, 0},
                {EVT_CHAR, 13, 0},
                {EVT_SPECIAL_KEY, 3, 0},
                {EVT_SPECIAL_KEY, 8, 0},
                {EVT_CHAR, u'a', 0},
                {EVT_CHAR, u'\t', 0}});

  // Holding Shift: one modifiers event, none for its auto-repeats; a
  // repeated special key carries 0x8000.
  gEvents.clear();
  Key(PWM_KEYDOWN, PVK_SHIFT);
  Key(PWM_KEYDOWN, PVK_SHIFT, PKF_REPEAT);
  Key(PWM_KEYDOWN, PVK_SHIFT, PKF_REPEAT);
  Key(PWM_KEYDOWN, PVK_LEFT, PKF_REPEAT);
  Key(PWM_KEYUP, PVK_SHIFT);
  ExpectEvents({{EVT_MODIFIERS, 0, EVT_MOD_SHIFT},
                {EVT_SPECIAL_KEY, PVK_LEFT, EVT_MOD_SHIFT | EVT_MOD_REPEAT},
                {EVT_MODIFIERS, 0, 0}});

  // Ctrl+Alt (AltGr) makes no key events, but its characters pass.
  gEvents.clear();
  PIN_SetKey(PVK_CONTROL, true);
  PIN_SetKey(PVK_MENU, true);
  Key(PWM_KEYDOWN, 'E');
  Char(0x20AC, 'E');
  ExpectEvents({{EVT_CHAR, 0x20AC, EVT_MOD_CTRL | EVT_MOD_ALT}});
}

TEST_F(ShellEvents, MouseAndWheel) {
  PW_SendMessage(doc_, PWM_LBUTTONDOWN, 1, PW_MakeLParam(-5, 7));  // left of the window
  PW_SendMessage(doc_, PWM_MOUSEMOVE, 1, PW_MakeLParam(1, 1));    // button held: nothing
  PW_SendMessage(doc_, PWM_MOUSEMOVE, 0, PW_MakeLParam(2, 3));
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].what, EVT_MOUSE_DOWN);
  EXPECT_EQ(gEvents[0].message, doc_);
  EXPECT_EQ(gEvents[0].whereH, -5);
  EXPECT_EQ(gEvents[0].whereV, 7);
  EXPECT_EQ(gEvents[1].what, EVT_MOUSE_MOVED);
  struct {
    int delta;
    int wheel;
  } wheels[] = {{120, 1}, {-120, -1}, {100, 0}, {-250, -2}};
  Point origin{0, 0};
  PW_ClientToScreen(doc_, &origin);
  for (auto w : wheels) {
    gEvents.clear();
    PW_SendMessage(doc_, PWM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(w.delta)) << 16,
                   PW_MakeLParam(origin.x + 4, origin.y + 9));
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].what, EVT_WHEEL);
    EXPECT_EQ(gEvents[0].wheel, w.wheel) << w.delta;
    EXPECT_EQ(gEvents[0].whereH, 4);
    EXPECT_EQ(gEvents[0].whereV, 9);
  }
}

TEST_F(ShellEvents, TimersPaintAndActivation) {
  gNow = 16000;
  PIN_SetClock(FakeClock);
  EXPECT_EQ(OS_SetTimer(doc_, 1023, 10), kErrRefused);
  EXPECT_EQ(OS_SetTimer(0, 1024, 10), kErrRefused);
  ASSERT_EQ(OS_SetTimer(doc_, 1024, 30), 0);
  gNow += 32;
  PW_Message m;
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  OS_RouteMessage(&m);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, EVT_TIMER);
  EXPECT_EQ(gEvents[0].message, 1024u);
  EXPECT_EQ(gEvents[0].modifiers, doc_);
  EXPECT_EQ(gEvents[0].when, 16032u / 16);
  EXPECT_TRUE(OS_KillTimer(doc_, 1024));

  // A posted update event becomes one paint with the whole client Rect.
  // Windows of a hidden frame are never painted; show it as a user would.
  PW_ShowWindow(OS_GetShellState()->frame, true);
  PW_ShowWindow(doc_, true);
  while (PW_PeekMessage(&m, true)) OS_RouteMessage(&m);
  gEvents.clear();
  PW_ValidateWindow(doc_);
  EventRecord update = EVT_MakeEvent(EVT_UPDATE);
  EXPECT_EQ(OS_PostEvent(&update, doc_), 1);
  EXPECT_EQ(OS_PostEvent(&update, doc_), 1);
  EXPECT_EQ(OS_PostEvent(&update, 0), 0);
  EventRecord other = EVT_MakeEvent(EVT_CHAR);
  EXPECT_EQ(OS_PostEvent(&other, doc_), 0);
  while (PW_PeekMessage(&m, true)) OS_RouteMessage(&m);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, EVT_UPDATE);
  Rect client{};
  Win_GetClientRect(&client, doc_);
  Rect painted = EVT_GetRect(gEvents[0]);
  EXPECT_EQ(painted.bottom, client.bottom);
  EXPECT_EQ(painted.right, client.right);

  // Selecting a second document deactivates the first.
  WindowRef second = 0;
  ASSERT_EQ(Win_NewWindow(&second, Rect{0, 0, 50, 50}, WIN_KIND_DOCUMENT, nullptr), 0);
  Win_SelectWindow(doc_);
  gEvents.clear();
  Win_SelectWindow(second);
  ExpectEvents({{EVT_DEACTIVATE, doc_, 0}, {EVT_ACTIVATE, second, 0}});
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), second);
  EXPECT_EQ(Win_NextWindow(second, WIN_KIND_DOCUMENT), doc_);
  EXPECT_TRUE(Win_WindowExists(doc_));
  Win_DisposeWindow(second);
  EXPECT_FALSE(Win_WindowExists(second));
  WindowRef bad = 5;
  EXPECT_EQ(Win_NewWindow(&bad, Rect{0, 0, 10, 10}, 64, nullptr), kErrBadHandle);
  EXPECT_EQ(bad, 0u);
}

// The memory a closed document left in the pool stays for the next one
// until no document has closed for the delay; then what is past the memory
// kept for good goes back, once.
TEST_F(ShellEvents, MemoryAClosedDocumentLeftGoesBackAWhileAfterTheLastClose) {
  gNow = 16000;
  PIN_SetClock(FakeClock);
  // Some 80 MB of small blocks made and given back: their pages keep it.
  std::vector<Handle> hs(80 * 2048);
  for (auto& h : hs) ASSERT_EQ(SL_NewHandle(512, &h, false), 0);
  for (Handle h : hs) SL_DisposeHandle(h);
  if (SL_PoolKeptBytes() == 0) GTEST_SKIP() << "blocks are not pooled in this build";
  ASSERT_GT(SL_PoolKeptBytes(), kSlKeptForGoodBytes);
  const int64_t kept = SL_PoolKeptBytes();
  const uint32_t was = OS_SetMemoryTrimDelayForTests(1000);
  const auto route = [] {
    PW_Message m;
    while (PW_PeekMessage(&m, true)) OS_RouteMessage(&m);
  };
  OS_TrimMemorySoon();
  gNow += 700;
  route();
  OS_TrimMemorySoon();  // a second close starts the wait again
  gNow += 700;
  route();
  EXPECT_EQ(SL_PoolKeptBytes(), kept) << "1.4 s after the first close, 0.7 s after the last";
  gNow += 400;
  route();
  EXPECT_EQ(SL_PoolKeptBytes(), kSlKeptForGoodBytes) << "trimmed to what is kept for good";
  EXPECT_FALSE(PW_KillTimer(OS_GetShellState()->frame, 1001)) << "the timer ended with the trim";
  OS_SetMemoryTrimDelayForTests(was);
  SL_TrimPool();
}

TEST_F(ShellEvents, RequestsReachTheHandlerWithTheirByteCount) {
  WindowRef frame = OS_GetShellState()->frame;
  std::vector<uint8_t> record(16460, 0);  // null window at byte 0: no port
  record[100] = 9;
  PW_CopyData cd{0xF002, static_cast<uint32_t>(record.size()), record.data()};
  EXPECT_EQ(PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cd)), 77);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, EVT_COPY_DATA);
  EXPECT_EQ(gCopySeen, record);
  // Unhandled: the default answer 0.
  gAnswer = false;
  EXPECT_EQ(PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cd)), 0);
  // Too short to hold the window and Rect of a channel request: refused.
  gEvents.clear();
  PW_CopyData shortCd{0xF001, 8, record.data()};
  EXPECT_EQ(PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&shortCd)), 0);
  EXPECT_TRUE(gEvents.empty());
  // A handed-over command line without its terminating zero is read only as
  // far as the byte count.
  gAnswer = true;
  const uint8_t text[] = {'a', 0, '.', 0, 'c', 0, 'g', 0, 'm', 0, 'X', 0};
  PW_CopyData line{kCopyDataCommandLine, 10, text};
  PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&line));
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, EVT_OPEN_DOCUMENTS);
  EXPECT_EQ(gFirstOpened, u"a.cgm");
}

// A request naming another process's window whose pixels were handed over
// runs with a temporary port on that window, current for the request and
// gone after it; a window whose pixels never came runs without one.
TEST_F(ShellEvents, RequestsDrawThroughATemporaryPortOnTheSendersWindow) {
  WindowRef frame = OS_GetShellState()->frame;
  // The connections the drawing platform makes at start-up, for this test.
  OS_InstallWindowSurfaces();
  OS_InstallWindowPortHooks();
  const uint32_t control = PW_NewWindowId();
  int fd = -1;
  PG_Surface* pixels = PW_NewSharedSurface(64, 48, &fd);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(PW_AdoptForeignSurface(control, fd, 64, 48, pixels->rowBytes), 0);
  std::vector<uint8_t> record(72, 0);
  const int32_t words[] = {int32_t(control), 0, 0, 48, 64};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) record[i * 4 + k] = uint8_t(uint32_t(words[i]) >> (8 * k));
  GPort before = OSG_GetCurrentPort();
  PW_CopyData cd{0xF001, 72, record.data()};
  EXPECT_EQ(PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cd)), 77);
  ASSERT_NE(gPortSeen, nullptr);
  EXPECT_NE(gPortSeen, before);
  EXPECT_EQ(gPortPixels, PW_ForeignSurface(control));
  EXPECT_EQ(gPortRect.bottom, 48);
  EXPECT_EQ(gPortRect.right, 64);
  EXPECT_EQ(OSG_GetCurrentPort(), before);
  // The same request for a window whose pixels are not here.
  PW_ForgetForeignSurface(control);
  PW_DisposeSharedSurface(pixels);
  EXPECT_EQ(PW_SendMessage(frame, PWM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cd)), 77);
  EXPECT_EQ(gPortSeen, before);
  Win_SetPortHooks(nullptr);
  PG_SetWindowSurfaceProc(nullptr);
}

TEST_F(ShellEvents, CloseCommandAsksTheApplicationFirst) {
  WindowRef frame = OS_GetShellState()->frame;
  gAnswer = false;
  OS_RequestQuit();
  ExpectEvents({{EVT_QUIT_REQUEST, 0, 0}});
  EXPECT_TRUE(PW_IsWindow(frame));
  EXPECT_EQ(gQuits, 0);
  // The frame's size events carry its client Rect in words 5-8.
  gEvents.clear();
  PW_SetWindowPos(frame, 0, 0, 0, 800, 600, PW_SWP_NOMOVE);
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents.back().what, EVT_FRAME_RESIZED);
  Rect r = EVT_GetRect(gEvents.back());
  Rect client{};
  Win_GetClientRect(&client, 0);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom, client.bottom);
  // A key sent to the MDI client is readdressed to the frame.
  gEvents.clear();
  PIN_SetKey(PVK_DELETE, true);
  PW_Message key{OS_GetShellState()->mdiClient, PWM_KEYDOWN, PVK_DELETE, 0, 0, {0, 0}};
  OS_RouteMessage(&key);
  ExpectEvents({{EVT_SPECIAL_KEY, 46, 0}});
}

}  // namespace
