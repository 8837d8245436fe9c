// The headless window system: tree and geometry, queues, timers on an
// injected clock, poll sources, cross-thread sends, painting, MDI, ids.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcursorart.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"

namespace {

struct Seen {
  PW_Window window;
  uint32_t message;
  uintptr_t wParam;
};
std::vector<Seen> gSeen;

intptr_t RecordProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  gSeen.push_back({w, msg, wp});
  if (msg == PWM_USER + 1) return static_cast<intptr_t>(wp) * 2;
  return PW_DefWindowProc(w, msg, wp, lp);
}

uint64_t gNow = 0;
uint64_t FakeClock() { return gNow; }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run folder (window-id counter) is the test program's private one.
    static bool once = [] {
      PW_ClassInfo info{"TestWin", RecordProc, 0, nullptr};
      return PW_RegisterClass(&info);
    }();
    ASSERT_TRUE(once);
    gSeen.clear();
  }
  void TearDown() override {
    PW_ResetThread();
    PIN_SetClock(nullptr);
  }
  static PW_Window Make(PW_Window parent, Rect r, uint32_t style) {
    PW_CreateInfo ci{};
    ci.className = "testwin";  // class names ignore case
    ci.style = style | (parent ? PWS_CHILD : 0);
    ci.rect = r;
    ci.parent = parent;
    return PW_CreateWindow(&ci);
  }
  static std::vector<uint32_t> MessagesOf(PW_Window w) {
    std::vector<uint32_t> out;
    for (const Seen& s : gSeen)
      if (s.window == w) out.push_back(s.message);
    return out;
  }
};

// Input a control forwards: what leads up to the press takes effect at
// once, the rest waits for the drag that starts there; records that are no
// whole run of known entries are refused whole.
TEST_F(WindowTest, ForwardedInputTakesThePressAtOnceAndHoldsTheDrag) {
  auto record = [](std::initializer_list<std::pair<uint32_t, Point>> entries) {
    std::vector<uint8_t> bytes(entries.size() * kPWInputEntry);
    size_t i = 0;
    for (const auto& [kind, at] : entries) PW_EncodeInput(bytes.data() + kPWInputEntry * i++, kind, at, 0);
    return bytes;
  };
  std::vector<uint8_t> drag = record({{kPWInputMove, {10, 20}},
                                      {kPWInputLeftDown, {10, 20}},
                                      {kPWInputMove, {30, 40}},
                                      {kPWInputLeftUp, {30, 40}}});
  ASSERT_EQ(PW_TakeForwardedInput(drag.data(), uint32_t(drag.size())), 4);
  EXPECT_EQ(PIN_GetPointer().x, 10);
  EXPECT_TRUE(PIN_GetButtons() & PIN_BUTTON_LEFT);
  EXPECT_EQ(PW_HeldInput(), 2u);
  ASSERT_TRUE(PW_RouteHeldInput());
  EXPECT_EQ(PIN_GetPointer().y, 40);
  EXPECT_TRUE(PIN_GetButtons() & PIN_BUTTON_LEFT);
  ASSERT_TRUE(PW_RouteHeldInput());
  EXPECT_FALSE(PIN_GetButtons() & PIN_BUTTON_LEFT);
  EXPECT_FALSE(PW_RouteHeldInput());
  // Refused whole: a cut entry, an unknown kind, no entries.
  std::vector<uint8_t> bad = record({{kPWInputMove, {1, 1}}, {99, {2, 2}}});
  EXPECT_EQ(PW_TakeForwardedInput(bad.data(), uint32_t(bad.size())), kErrBadArg);
  EXPECT_EQ(PW_TakeForwardedInput(drag.data(), uint32_t(drag.size()) - 1), kErrBadArg);
  EXPECT_EQ(PW_TakeForwardedInput(drag.data(), 0), kErrBadArg);
  EXPECT_EQ(PIN_GetPointer().y, 40) << "a refused record moved the pointer";
  // The middle button is a press too; the second press of a double click
  // holds the left button down again.
  std::vector<uint8_t> more = record({{kPWInputMiddleDown, {5, 5}},
                                      {kPWInputMiddleUp, {5, 5}},
                                      {kPWInputLeftDouble, {6, 6}}});
  ASSERT_EQ(PW_TakeForwardedInput(more.data(), uint32_t(more.size())), 3);
  EXPECT_EQ(PIN_GetButtons(), PIN_BUTTON_MIDDLE);
  EXPECT_EQ(PW_HeldInput(), 2u);
  PW_FlushHeldInput();
  EXPECT_EQ(PIN_GetButtons(), PIN_BUTTON_LEFT);
  PIN_SetButtons(0);
  PIN_SetPointer(Point{0, 0});
}

TEST_F(WindowTest, TreeGeometryAndDestruction) {
  PW_Window frame = Make(0, Rect{100, 50, 500, 650}, PWS_OVERLAPPEDWINDOW | PWS_VISIBLE);
  ASSERT_NE(frame, 0u);
  Rect client;
  ASSERT_TRUE(PW_GetClientRect(frame, &client));
  // Sizing frame 4 on each side and a 23-pixel caption.
  EXPECT_EQ(client.right, 600 - 8);
  EXPECT_EQ(client.bottom, 400 - 8 - 23);
  PW_Window child = Make(frame, Rect{10, 20, 110, 220}, PWS_VISIBLE);
  PW_Window grandchild = Make(child, Rect{5, 5, 15, 15}, PWS_VISIBLE);
  Point p{0, 0};
  ASSERT_TRUE(PW_ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 50 + 4 + 20);
  EXPECT_EQ(p.y, 100 + 4 + 23 + 10);
  EXPECT_EQ(PW_WindowFromPoint(Point{p.x + 7, p.y + 7}), grandchild);
  EXPECT_EQ(PW_WindowFromPoint(Point{p.x + 50, p.y + 50}), child);
  PW_ShowWindow(child, false);
  EXPECT_FALSE(PW_IsWindowVisible(grandchild));  // hidden with its parent
  EXPECT_EQ(PW_WindowFromPoint(Point{p.x + 7, p.y + 7}), frame);
  // Z order: the newest sibling is on top; SetWindowPos moves it down.
  PW_Window second = Make(frame, Rect{0, 0, 10, 10}, 0);
  EXPECT_EQ(PW_GetTopChild(frame), second);
  EXPECT_EQ(PW_GetNextSibling(second), child);
  PW_SetWindowPos(second, PW_HWND_BOTTOM, 0, 0, 0, 0, PW_SWP_NOMOVE | PW_SWP_NOSIZE);
  EXPECT_EQ(PW_GetTopChild(frame), child);
  EXPECT_EQ(PW_FindWindow("TESTWIN"), frame);
  gSeen.clear();
  ASSERT_TRUE(PW_DestroyWindow(frame));
  // The parent hears of its end before its children.
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(gSeen.front().window, frame);
  EXPECT_EQ(MessagesOf(grandchild), std::vector<uint32_t>{PWM_DESTROY});
  EXPECT_FALSE(PW_IsWindow(child));
  EXPECT_FALSE(PW_IsWindow(grandchild));
  EXPECT_FALSE(PW_DestroyWindow(frame));
  EXPECT_EQ(PW_CreateWindow(nullptr), 0u);
  PW_CreateInfo bad{};
  bad.className = "NoSuchClass";
  EXPECT_EQ(PW_CreateWindow(&bad), 0u);
}

// A window procedure that makes a child of the frame while its own window is
// being destroyed: the frame has already collected its children by then.
PW_Window gFrameOfTeardown = 0;
PW_Window gMadeInTeardown = 0;
intptr_t MakeSiblingOnDestroyProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == PWM_DESTROY) {
    PW_CreateInfo ci{};
    ci.className = "testwin";
    ci.style = PWS_CHILD;
    ci.parent = gFrameOfTeardown;
    gMadeInTeardown = PW_CreateWindow(&ci);
  }
  return PW_DefWindowProc(w, msg, wp, lp);
}

TEST_F(WindowTest, AParentBeingDestroyedGetsNoNewChildren) {
  static bool registered = [] {
    PW_ClassInfo info{"MakeOnDestroy", MakeSiblingOnDestroyProc, 0, nullptr};
    return PW_RegisterClass(&info);
  }();
  ASSERT_TRUE(registered);
  gFrameOfTeardown = Make(0, Rect{0, 0, 100, 100}, 0);
  PW_CreateInfo ci{};
  ci.className = "MakeOnDestroy";
  ci.style = PWS_CHILD;
  ci.parent = gFrameOfTeardown;
  PW_Window child = PW_CreateWindow(&ci);
  ASSERT_NE(child, 0u);
  gMadeInTeardown = 1;
  ASSERT_TRUE(PW_DestroyWindow(gFrameOfTeardown));
  EXPECT_EQ(gMadeInTeardown, 0u);  // refused, not left behind without its parent
  EXPECT_FALSE(PW_IsWindow(child));
  EXPECT_EQ(PW_GetNextSibling(child), 0u);
  EXPECT_EQ(PW_GetPrevSibling(child), 0u);
  // A live parent still takes children.
  PW_Window frame = Make(0, Rect{0, 0, 100, 100}, 0);
  EXPECT_NE(Make(frame, Rect{0, 0, 10, 10}, 0), 0u);
  PW_DestroyWindow(frame);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuit) {
  PW_Window w = Make(0, Rect{0, 0, 10, 10}, 0);
  EXPECT_EQ(PW_SendMessage(w, PWM_USER + 1, 21, 0), 42);
  for (uintptr_t i = 1; i <= 3; ++i) PW_PostMessage(w, PWM_USER + 2, i, 0);
  PW_PostQuitMessage(5);
  PW_PostMessage(w, PWM_USER + 2, 4, 0);  // posted after the quit request: still first
  std::vector<uintptr_t> order;
  PW_Message m;
  while (PW_GetMessage(&m, 1000)) {
    PW_DispatchMessage(&m);
    order.push_back(m.wParam);
  }
  EXPECT_EQ(m.message, PWM_QUIT);
  EXPECT_EQ(PW_GetQuitCode(), 5);
  EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3, 4}));
  EXPECT_FALSE(PW_PostMessage(0x7FFFFFF0u, PWM_USER, 0, 0));  // nobody's window
}

// A drop reaches the nearest window that accepts files, with the point in
// its client coordinates; a window that leaves it alone releases it through
// the default procedure, and nobody accepting means no drop at all.
TEST_F(WindowTest, DroppedFilesGoToTheWindowThatAcceptsThem) {
  const PW_Window top = Make(0, Rect{100, 100, 300, 400}, PWS_VISIBLE);
  const PW_Window child = Make(top, Rect{10, 20, 110, 220}, PWS_VISIBLE);
  EXPECT_FALSE(PW_DropFiles(child, {u"/a/b.cgm"}, Point{5, 6}));
  EXPECT_EQ(PW_PendingDrops(), 0u);
  PW_SetExStyle(top, PWS_EX_ACCEPTFILES);
  EXPECT_FALSE(PW_DropFiles(child, {}, Point{5, 6}));
  ASSERT_TRUE(PW_DropFiles(child, {u"/a/b.cgm", u"/a/c.png"}, Point{5, 6}));
  PW_Message m{};
  ASSERT_TRUE(PW_GetMessage(&m, 1000));
  EXPECT_EQ(m.window, top);
  EXPECT_EQ(m.message, PWM_DROPFILES);
  const PW_Drop drop = m.wParam;
  EXPECT_EQ(PW_DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  char16_t name[6];
  EXPECT_EQ(PW_DragQueryFile(drop, 1, name, 6), 8u);  // cut to fit, still terminated
  EXPECT_EQ(std::u16string(name), u"/a/c.");
  EXPECT_EQ(PW_DragQueryFile(drop, 2, name, 6), 0u);
  Point at{};
  ASSERT_TRUE(PW_DragQueryPoint(drop, &at));
  EXPECT_EQ(at.x, 25);  // the child's left 20 + 5
  EXPECT_EQ(at.y, 16);
  PW_DispatchMessage(&m);  // the test's procedure passes it to the default
  EXPECT_EQ(PW_PendingDrops(), 0u);
  EXPECT_EQ(PW_DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_FALSE(PW_DragQueryPoint(drop, &at));
}

// A drop whose window goes before it reads the message is released with
// the message: whether the message was still queued or already taken.
TEST_F(WindowTest, ADropOutlivesNoWindowItWasPostedTo) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken, then the window went" : "still queued");
    const PW_Window w = Make(0, Rect{0, 0, 100, 100}, PWS_VISIBLE);
    PW_SetExStyle(w, PWS_EX_ACCEPTFILES);
    ASSERT_TRUE(PW_DropFiles(w, {u"/a/b.cgm"}, Point{1, 2}));
    ASSERT_TRUE(PW_PostMessage(w, PWM_USER, 7, 0));  // queued after the drop
    PW_Message m{};
    if (taken) ASSERT_TRUE(PW_PeekMessage(&m, true));
    EXPECT_EQ(PW_PendingDrops(), 1u);
    ASSERT_TRUE(PW_DestroyWindow(w));
    if (taken) {
      EXPECT_EQ(m.message, PWM_DROPFILES);
      PW_DispatchMessage(&m);
    }
    EXPECT_EQ(PW_PendingDrops(), 0u);
    EXPECT_FALSE(PW_PeekMessage(&m, true));  // the window's other messages went too
  }
}

TEST_F(WindowTest, TimersRunOnTheInjectedClockAndTickOnceWhenBehind) {
  gNow = 1000;
  PIN_SetClock(FakeClock);
  PW_Window w = Make(0, Rect{0, 0, 10, 10}, 0);
  ASSERT_TRUE(PW_SetTimer(w, 1024, 100, nullptr));
  PW_Message m;
  EXPECT_FALSE(PW_PeekMessage(&m, true));
  gNow += 100;
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  EXPECT_EQ(m.message, PWM_TIMER);
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.wParam, 1024u);
  EXPECT_EQ(m.time, 1100u);
  gNow += 350;  // three periods late: one tick
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  EXPECT_FALSE(PW_PeekMessage(&m, true));
  // A timer procedure runs instead of the window procedure.
  static int procTicks = 0;
  ASSERT_TRUE(PW_SetTimer(w, 1000, 50, [](PW_Window, uint32_t, uintptr_t id, uint32_t) {
    procTicks += id == 1000;
  }));
  gNow += 50;
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  gSeen.clear();
  PW_DispatchMessage(&m);
  EXPECT_EQ(procTicks, 1);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_TRUE(PW_KillTimer(w, 1024));
  EXPECT_TRUE(PW_KillTimer(w, 1000));
  EXPECT_FALSE(PW_KillTimer(w, 1000));
  gNow += 1000;
  EXPECT_FALSE(PW_PeekMessage(&m, true));
}

TEST_F(WindowTest, LoopRunsPollSourcesAndCrossThreadSends) {
  PW_Window w = Make(0, Rect{0, 0, 10, 10}, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  static int readCount = 0;
  ASSERT_TRUE(PW_AddPollSource(fds[0], POLLIN, [](int fd, short, void*) {
    char c;
    readCount += static_cast<int>(read(fd, &c, 1));
  }, nullptr));
  std::thread other([&] {
    (void)!write(fds[1], "x", 1);
    intptr_t r = PW_SendMessage(w, PWM_USER + 1, 50, 0);  // runs on the owner's loop
    PW_PostMessage(w, PWM_USER + 3, static_cast<uintptr_t>(r), 0);
  });
  PW_Message m{};
  bool gotPost = false;
  for (int i = 0; i < 50 && !gotPost; ++i) {
    if (PW_GetMessage(&m, 100) && m.message == PWM_USER + 3) gotPost = true;
  }
  other.join();
  EXPECT_TRUE(gotPost);
  EXPECT_EQ(m.wParam, 100u);
  EXPECT_EQ(readCount, 1);
  EXPECT_TRUE(PW_RemovePollSource(fds[0]));
  close(fds[0]);
  close(fds[1]);
  // A bounded wait with nothing to do ends with PWM_NULL.
  EXPECT_FALSE(PW_GetMessage(&m, 20));
  EXPECT_EQ(m.message, PWM_NULL);
}

// The loop keeps its watch set from wait to wait: a source replaced by
// another procedure, one taken out and one added later are all followed.
TEST_F(WindowTest, PollSourcesFollowChangesBetweenWaits) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  static int first = 0, second = 0, other = 0;
  first = second = other = 0;
  auto drain = [](int fd) {
    char c;
    return static_cast<int>(read(fd, &c, 1));
  };
  static int (*gDrain)(int) = +drain;
  PW_Message m{};
  auto waitOnce = [&] { PW_GetMessage(&m, 30); };
  ASSERT_TRUE(PW_AddPollSource(a[0], POLLIN, [](int fd, short, void*) { first += gDrain(fd); }, nullptr));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  waitOnce();
  EXPECT_EQ(first, 1);
  // The same fd with another procedure: only the new one runs.
  ASSERT_TRUE(PW_AddPollSource(a[0], POLLIN, [](int fd, short, void*) { second += gDrain(fd); }, nullptr));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  waitOnce();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // A source added after the set was made is watched too, beside the
  // others, each ready one by its own procedure.
  ASSERT_TRUE(PW_AddPollSource(b[0], POLLIN, [](int fd, short, void*) { other += gDrain(fd); }, nullptr));
  ASSERT_EQ(write(b[1], "y", 1), 1);
  waitOnce();
  EXPECT_EQ(other, 1);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "y", 1), 1);
  waitOnce();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(other, 2);
  // Taken out: its input waits unread.
  EXPECT_TRUE(PW_RemovePollSource(a[0]));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  EXPECT_FALSE(PW_GetMessage(&m, 30));
  EXPECT_EQ(m.message, PWM_NULL);
  EXPECT_EQ(second, 2);
  pollfd p{a[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1) << "the byte is still there";
  // A fd taken out, closed and its number given to a new pipe is watched anew.
  EXPECT_TRUE(PW_RemovePollSource(b[0]));
  close(b[0]);
  close(b[1]);
  int c[2];
  ASSERT_EQ(pipe(c), 0);
  ASSERT_TRUE(PW_AddPollSource(c[0], POLLIN, [](int fd, short, void*) { other += gDrain(fd); }, nullptr));
  ASSERT_EQ(write(c[1], "z", 1), 1);
  waitOnce();
  EXPECT_EQ(other, 3);
  EXPECT_TRUE(PW_RemovePollSource(c[0]));
  for (int fd : {a[0], a[1], c[0], c[1]}) close(fd);
}

// Procedures of an expected source (PW_ExpectPollSource): one that finds a
// request and posts its answer, and one that always finds one (a client
// that never pauses), which makes the other pipe ready on its first call.
int gTries = 0;
int gOtherWrite = -1;
bool TryFindsOne(int, void*) {
  ++gTries;
  PW_PostMessage(0, PWM_USER + 5, 0, 0);
  return true;
}
bool TryAlwaysFinds(int fd, void*) {
  if (++gTries == 1) (void)!write(gOtherWrite, "x", 1);
  PW_ExpectPollSource(fd, TryAlwaysFinds, nullptr);
  return true;
}

// A source expected to be ready is tried where the loop would wait: what it
// finds comes out without the wait; messages come first; a source that is
// always ready is tried a few times in a row at most before the other
// sources get their look; a source taken out is not tried.
TEST_F(WindowTest, ExpectedSourceIsTriedInsteadOfTheWait) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  gTries = 0;
  gOtherWrite = b[1];
  static int other = 0;
  other = 0;
  ASSERT_TRUE(PW_AddPollSource(a[0], POLLIN, [](int, short, void*) {}, nullptr));
  ASSERT_TRUE(PW_AddPollSource(b[0], POLLIN, [](int fd, short, void*) {
    char c;
    other += static_cast<int>(read(fd, &c, 1));
    PW_PostMessage(0, PWM_USER + 7, 0, 0);
  }, nullptr));
  EXPECT_FALSE(PW_ExpectPollSource(a[1], TryFindsOne, nullptr)) << "not a source";

  // Nothing else to do: without the try the loop would wait out its second.
  PW_Message m{};
  ASSERT_TRUE(PW_ExpectPollSource(a[0], TryFindsOne, nullptr));
  ASSERT_TRUE(PW_GetMessage(&m, 1000));
  EXPECT_EQ(m.message, PWM_USER + 5);
  EXPECT_EQ(gTries, 1);
  // Used once.
  EXPECT_FALSE(PW_GetMessage(&m, 20));
  EXPECT_EQ(gTries, 1);

  // A posted message comes before the try.
  ASSERT_TRUE(PW_ExpectPollSource(a[0], TryFindsOne, nullptr));
  PW_PostMessage(0, PWM_USER + 9, 0, 0);
  ASSERT_TRUE(PW_GetMessage(&m, 1000));
  EXPECT_EQ(m.message, PWM_USER + 9);
  EXPECT_EQ(gTries, 1);
  ASSERT_TRUE(PW_GetMessage(&m, 1000));
  EXPECT_EQ(m.message, PWM_USER + 5);
  EXPECT_EQ(gTries, 2);

  // Always ready: the other pipe, ready after the first try, still runs.
  gTries = 0;
  ASSERT_TRUE(PW_ExpectPollSource(a[0], TryAlwaysFinds, nullptr));
  ASSERT_TRUE(PW_GetMessage(&m, 1000));
  EXPECT_EQ(m.message, PWM_USER + 7);
  EXPECT_EQ(other, 1);
  EXPECT_GE(gTries, 1);
  EXPECT_LE(gTries, 8);

  // Taken out: not tried.
  gTries = 0;
  ASSERT_TRUE(PW_ExpectPollSource(a[0], TryFindsOne, nullptr));
  EXPECT_TRUE(PW_RemovePollSource(a[0]));
  EXPECT_FALSE(PW_GetMessage(&m, 20));
  EXPECT_EQ(gTries, 0);
  EXPECT_TRUE(PW_RemovePollSource(b[0]));
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST_F(WindowTest, InvalidVisibleWindowsGetOnePaint) {
  PW_Window hidden = Make(0, Rect{0, 0, 50, 50}, 0);
  PW_Window shown = Make(0, Rect{0, 0, 50, 50}, PWS_VISIBLE);
  PW_ValidateWindow(shown);
  PW_InvalidateRect(hidden, nullptr);
  Rect r{5, 5, 10, 20};
  PW_InvalidateRect(shown, &r);
  Rect r2{30, 1, 90, 8};  // clipped to the client area
  PW_InvalidateRect(shown, &r2);
  PW_Message m;
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  EXPECT_EQ(m.message, PWM_PAINT);
  EXPECT_EQ(m.window, shown);
  Rect paint;
  ASSERT_TRUE(PW_BeginPaint(shown, &paint));
  EXPECT_EQ(paint.top, 5);
  EXPECT_EQ(paint.left, 1);
  EXPECT_EQ(paint.bottom, 50);
  EXPECT_EQ(paint.right, 20);
  EXPECT_FALSE(PW_PeekMessage(&m, true));  // the hidden one waits until shown
  PW_ShowWindow(hidden, true);
  ASSERT_TRUE(PW_PeekMessage(&m, true));
  EXPECT_EQ(m.window, hidden);
}

TEST_F(WindowTest, MdiActivationAndDestruction) {
  PW_Window frame = Make(0, Rect{0, 0, 400, 400}, PWS_OVERLAPPEDWINDOW);
  PW_CreateInfo ci{};
  ci.className = "MDIClient";
  ci.style = PWS_CHILD | PWS_VISIBLE;
  ci.rect = Rect{0, 0, 300, 300};
  ci.parent = frame;
  PW_Window client = PW_CreateWindow(&ci);
  ASSERT_NE(client, 0u);
  PW_Window a = Make(client, Rect{0, 0, 100, 100}, 0);
  PW_Window b = Make(client, Rect{0, 0, 100, 100}, PWS_MAXIMIZE);
  gSeen.clear();
  ASSERT_TRUE(PW_MDIActivate(client, a));
  ASSERT_TRUE(PW_MDIActivate(client, b));
  bool maximised = false;
  EXPECT_EQ(PW_MDIGetActive(client, &maximised), b);
  EXPECT_TRUE(maximised);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].window, a);
  EXPECT_EQ(gSeen[0].wParam, 0u);
  EXPECT_EQ(gSeen[1].window, b);
  EXPECT_EQ(gSeen[1].message, PWM_CHILDACTIVATE);
  EXPECT_EQ(gSeen[1].wParam, a);  // the one that lost the activation
  EXPECT_EQ(PW_MDINext(client, b, false), a);
  EXPECT_EQ(PW_MDINext(client, a, false), b);  // wraps
  ASSERT_TRUE(PW_MDIDestroy(client, b));
  EXPECT_EQ(PW_MDIGetActive(client, &maximised), a);
  EXPECT_FALSE(maximised);
}

TEST_F(WindowTest, IdsAreUniqueAcrossProcessesOfTheSession) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 500; ++i) {
      PW_Window id = PW_NewWindowId();
      (void)!write(fds[1], &id, sizeof(id));
    }
    _exit(0);
  }
  std::set<PW_Window> ids;
  for (int i = 0; i < 500; ++i) ids.insert(PW_NewWindowId());
  waitpid(child, nullptr, 0);
  for (int i = 0; i < 500; ++i) {
    PW_Window id = 0;
    ASSERT_EQ(read(fds[0], &id, sizeof(id)), static_cast<ssize_t>(sizeof(id)));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(ids.count(0), 0u);
  close(fds[0]);
  close(fds[1]);
}

// A process that outlives its run folder (a test program gives each of its
// engines a folder of its own) takes its ids from the counter of the folder
// in use now: the processes of the new folder count from there, and an id
// taken from the old counter could be one of theirs.
TEST_F(WindowTest, IdsComeFromTheCounterOfTheRunFolderInUseNow) {
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = was ? was : "";
  const std::string first = ::testing::TempDir() + "/ids-first", second = ::testing::TempDir() + "/ids-second";
  auto fresh = [](const std::string& run) {
    std::filesystem::remove_all(run);
    return std::filesystem::create_directories(run);
  };
  auto counterOf = [](const std::string& run) {
    uint32_t word = 0;
    if (FILE* f = std::fopen((run + "/qorview/window-ids").c_str(), "rb")) {
      if (std::fread(&word, sizeof(word), 1, f) != 1) word = 0;
      std::fclose(f);
    }
    return word;
  };
  for (bool sameFolder : {false, true}) {
    SCOPED_TRACE(sameFolder ? "the folder removed and made again" : "another folder");
    ASSERT_TRUE(fresh(first));
    setenv("XDG_RUNTIME_DIR", first.c_str(), 1);
    PW_NewWindowId();
    PW_NewWindowId();
    const std::string now = sameFolder ? first : second;
    ASSERT_TRUE(fresh(now));
    setenv("XDG_RUNTIME_DIR", now.c_str(), 1);
    const PW_Window id = PW_NewWindowId();
    EXPECT_EQ(counterOf(now), id);
  }
  std::filesystem::remove_all(first);
  std::filesystem::remove_all(second);
  if (saved.empty()) unsetenv("XDG_RUNTIME_DIR");
  else setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace

TEST(CursorPictures, EveryControlAndEngineCursorHasItsOwnPictureAndSmallIdsAreTheSystems) {
  // Each cursor stands for one use, so none may look like another (nor
  // like the system's: an engine cursor that fell back to a copy of the
  // arrow would say nothing).
  std::vector<uint32_t> ids{0, 2, 3, 255};
  for (uint32_t id = 257; id <= 283; ++id) ids.push_back(id);
  for (uint32_t id = 9000; id <= 9008; ++id) ids.push_back(id);
  std::set<std::vector<uint16_t>> seen;
  for (uint32_t id : ids) {
    const PW_CursorPicture* p = PW_CursorPictureOf(id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(p->id, id);
    // The hot spot is a drawn pixel, and nothing is inked outside the mask.
    bool black = false;
    EXPECT_TRUE(PW_CursorPixel(*p, p->hotX, p->hotY, &black)) << id;
    std::vector<uint16_t> bits;
    int drawn = 0, inked = 0;
    for (int y = 0; y < kPWCursorSize; ++y) {
      EXPECT_EQ(p->ink[y] & ~p->mask[y], 0) << id << " row " << y;
      bits.push_back(p->ink[y]);
      bits.push_back(p->mask[y]);
      drawn += __builtin_popcount(p->mask[y]);
      inked += __builtin_popcount(p->ink[y]);
    }
    EXPECT_GT(drawn, 20) << id;
    EXPECT_GT(inked, 10) << id;
    EXPECT_STRNE(p->css, "") << id;
    // Cursors may share a CSS cursor but never a picture.
    EXPECT_TRUE(seen.insert(bits).second) << id << " looks like another cursor";
  }
  struct Case {
    uint32_t id, shown;
    const char* css;
  } const cases[] = {
      {0, 0, "default"}, {1, 0, "default"}, {2, 2, "wait"},      {3, 3, "text"},
      {10, 0, "default"}, {9001, 9001, "move"}, {9005, 9005, "not-allowed"},
      {260, 260, "grabbing"}, {281, 281, "ns-resize"},
  };
  for (const Case& c : cases) {
    const PW_CursorPicture* p = PW_CursorPictureOf(c.id);
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ(p->id, c.shown) << c.id;
    EXPECT_STREQ(p->css, c.css) << c.id;
  }
  // Ids the program draws no picture for are left to the caller.
  EXPECT_EQ(PW_CursorPictureOf(11), nullptr);
  EXPECT_EQ(PW_CursorPictureOf(256), nullptr);
  EXPECT_EQ(PW_CursorPictureOf(284), nullptr);
  EXPECT_EQ(PW_CursorPictureOf(9009), nullptr);
  const PW_CursorPicture& arrow = *PW_CursorPictureOf(0);
  EXPECT_FALSE(PW_CursorPixel(arrow, kPWCursorSize, 0, nullptr));
  EXPECT_FALSE(PW_CursorPixel(arrow, 0, -1, nullptr));
}
