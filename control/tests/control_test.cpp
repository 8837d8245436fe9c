// The control library against the real engine program: finding or starting
// it, the handshake, methods and their replies, the busy wait, a control
// killed while it sends, four controls sending at once, and qv-client.
// Each test has its own run and configuration folders under $TMPDIR, so
// each starts its own engine and ends it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/engwindow.h"
#include "control/tests/enginefixture.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwshared.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

std::u16string FieldR(const std::vector<uint8_t>& block) {
  char16_t text[kEngFieldUnits];
  ENG_GetText(block.data() + kEngFieldR, kEngFieldUnits, text);
  return text;
}

TEST_F(ControlTest, ControlsStartOrFindTheEngineAndGetTheirOwnReplies) {
  EngConnection* a = Open();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->connected, 1);
  EXPECT_EQ(a->prefs.controlWindow, a->controlWindow);
  EXPECT_EQ(a->prefs.toolsA, 0xC1D03E2Fu);
  EXPECT_EQ(a->prefs.annotationAge, -1);
  EXPECT_EQ(a->toolOptions, 0x81000000u);
  EngConnection* b = Open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->enginePid, a->enginePid);  // found, not started again

  std::vector<uint8_t> block(kEngMethodBlockSize);
  EXPECT_EQ(EngCallMethod(a, EngMethodGetRootObject, block.data()), 10);
  ASSERT_TRUE(EngReadMethodReply(a, block.data()));
  EXPECT_EQ(FieldR(block), u"$ROOT");
  EXPECT_FALSE(EngReadMethodReply(a, block.data()));  // a reply is taken once

  // Unassigned and not yet answering methods leave no reply.
  for (int32_t code : {0, 11, 2, 172}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(EngCallMethod(b, code, block.data()), -1);
    EXPECT_EQ(EngReadReply(b, nullptr, 0), 0);
  }
  // A reply read as the wrong form is refused.
  EXPECT_EQ(EngCallMethod(b, EngMethodGetPreferences, block.data()), 10);
  std::u16string path;
  EXPECT_FALSE(EngReadPathReply(b, &path));
  EXPECT_EQ(EngCallMethod(b, EngMethodGetPreferences, block.data()), 10);
  EngPrefsRecord p{};
  ASSERT_TRUE(EngReadPrefsReply(b, &p));
  EXPECT_EQ(p.controlWindow, b->controlWindow);

  EngCloseConnection(a);  // the engine stays for b
  EXPECT_EQ(EngCallMethod(b, EngMethodGetRootObject, block.data()), 10);
  EngCloseConnection(b);

  CEngineClient client;
  ASSERT_EQ(client.Open(EngNewControlWindow()), 0);
  EngConnection* first = client.Connection();
  EXPECT_EQ(client.Open(EngNewControlWindow()), 0);
  EXPECT_EQ(client.Connection(), first);
  EXPECT_TRUE(client.IsConnected());
  client.ShutDown();
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlTest, NoEngineProgramIsNotFound) {
  setenv("QOR_ENGINE", (root_ + "/nothing-here").c_str(), 1);
  EngConnection* conn = nullptr;
  EXPECT_EQ(EngOpenConnection(EngNewControlWindow(), &conn), kEngNotFound);
  EXPECT_EQ(conn, nullptr);
  EXPECT_EQ(EngSend(nullptr, EngMsgRefresh, nullptr, 0), 1);
}

// A stale reply is taken before a send. The busy word (another control's
// long operation) is not waited out: the engine answers at once.
TEST_F(ControlTest, SendConsumesAStaleReplyAndDoesNotWaitOnTheBusyWord) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  auto plant = [&](uint32_t length, uint32_t word) {
    ASSERT_TRUE(OS_WaitForMutex());
    ENG_PutU32(conn->channel, length);
    ENG_PutU32(conn->channel + 4, word);
    OS_ReleaseMutex();
  };
  std::vector<uint8_t> block(kEngMethodBlockSize);
  plant(8, 0x12345678);
  EXPECT_EQ(EngCallMethod(conn, 11, block.data()), -1);
  EXPECT_EQ(ENG_GetU32(conn->channel), 0u);  // the stale reply went

  plant(4, kChannelBusyWord);
  EXPECT_EQ(EngCallMethod(conn, EngMethodGetRootObject, block.data()), 10);
  ASSERT_TRUE(EngReadMethodReply(conn, block.data()));
  EngCloseConnection(conn);
}

// A child that opens its own connection and calls methods; tells the parent
// through `ready` once its first call has been answered, so that from then
// on it does nothing but send and wait. Exits with the number of replies
// that were not its own (or 100 when it could not connect).
[[noreturn]] void Caller(int ready, int count) {
  EngConnection* conn = nullptr;
  if (EngOpenConnection(EngNewControlWindow(), &conn) != 0) _exit(100);
  int bad = 0;
  std::vector<uint8_t> block(kEngMethodBlockSize);
  for (int i = 0; count < 0 || i < count; ++i) {
    if (i == 1 && ready >= 0) (void)!write(ready, "r", 1);
    if (i % 2) {
      EngPrefsRecord p{};
      bad += EngCallMethod(conn, EngMethodGetPreferences, block.data()) != 10 ||
             !EngReadPrefsReply(conn, &p) || p.controlWindow != conn->controlWindow;
    } else {
      ENG_PutText(block.data() + kEngFieldA, kEngFieldUnits, u"mine");
      bad += EngCallMethod(conn, EngMethodGetRootObject, block.data(), u"mine") != 10 ||
             !EngReadMethodReply(conn, block.data()) || FieldR(block) != u"$ROOT" ||
             ENG_GetU32(block.data()) != conn->controlWindow;
    }
  }
  EngCloseConnection(conn);
  _exit(bad > 99 ? 99 : bad);
}

TEST_F(ControlTest, ControlKilledWhileSendingLeavesTheEngineServingOthers) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  for (int round = 0; round < 3; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t doomed = fork();
    if (doomed == 0) Caller(ready[1], -1);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // The caller is in its loop of calls; a different delay each round lets
    // the kill fall at a different point of a send or its wait.
    usleep(static_cast<useconds_t>(round * 700));
    kill(doomed, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(doomed, &status, 0), doomed);
    // Killed while still calling, not gone before the kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
    std::vector<uint8_t> block(kEngMethodBlockSize);
    EXPECT_EQ(EngCallMethod(conn, EngMethodGetRootObject, block.data()), 10);
    EXPECT_TRUE(EngReadMethodReply(conn, block.data()));
  }
  EngCloseConnection(conn);
}

TEST_F(ControlTest, FourControlsSendingAtOnceEachGetTheirOwnReplies) {
  EngConnection* conn = Open();  // the engine runs before the callers start
  ASSERT_NE(conn, nullptr);
  std::vector<pid_t> callers;
  for (int i = 0; i < 4; ++i) {
    pid_t pid = fork();
    if (pid == 0) Caller(-1, 1000);
    callers.push_back(pid);
  }
  for (pid_t pid : callers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "replies lost or swapped";
  }
  EngCloseConnection(conn);
}

// An engine that does not answer a shutdown within the wait has not taken
// it: the call says so rather than report an engine that runs on as ended.
TEST_F(ControlTest, AShutdownWithoutAnAnswerIsAFailure) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t stuck = fork();
  if (stuck == 0) {
    PCH_Server* server = nullptr;
    if (PCH_ServerOpen("QorView3Class", &server) != 0) _exit(2);
    PCH_ServerSetHandler(server, [](void*, PCH_Connection*, uint32_t kind, const uint8_t*,
                                    uint32_t) -> int32_t {
      // Stuck past the control's wait (its connection is gone by then).
      if (kind == EngMsgShutdown) sleep(8);
      return 0;
    }, nullptr);
    (void)!write(ready[1], "r", 1);
    for (int i = 0; i < 200; ++i) PCH_ServerPoll(server, 100);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_FALSE(EngShutdownEngine(nullptr)) << "a shutdown nobody answered was reported done";
  EXPECT_EQ(kill(stuck, 0), 0);
  kill(stuck, SIGKILL);
  waitpid(stuck, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// A stand-in engine that answers the connect request with another value:
// the control stays unconnected and ends only its own connection. The
// engine may serve other controls: it is not shut down.
TEST_F(ControlTest, HandshakeMismatchLeavesTheEngineAlone) {
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t impostor = fork();
  if (impostor == 0) {
    static int toldFd;
    toldFd = told[1];
    PCH_Server* server = nullptr;
    if (PCH_ServerOpen("QorView3Class", &server) != 0) _exit(2);
    // What an engine makes at start-up and at the first connect.
    if (!OS_CreateMutex(kChannelMutexName) || !OS_CreateSharedMemory()) _exit(3);
    PCH_ServerSetHandler(server, [](void*, PCH_Connection*, uint32_t kind, const uint8_t*,
                                    uint32_t) -> int32_t {
      if (kind == EngMsgShutdown) {
        (void)!write(toldFd, "s", 1);
        // As an engine's shutdown does: its named objects go with it.
        OS_CloseChannelMemory();
        OS_CloseMutex();
        _exit(0);
      }
      return kind == EngMsgConnect ? 0x1234 : 0;
    }, nullptr);
    (void)!write(ready[1], "r", 1);
    for (int i = 0; i < 100; ++i) PCH_ServerPoll(server, 100);
    _exit(4);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  CEngineClient client;
  EXPECT_EQ(client.Open(EngNewControlWindow()), kEngHandshakeMismatch);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Connection(), nullptr);
  pollfd p{told[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "the control shut the engine down";
  // Asked on purpose, it goes.
  EXPECT_TRUE(EngShutdownEngine(nullptr));
  EXPECT_EQ(read(told[0], &c, 1), 1);
  EXPECT_EQ(c, 's');
  int status = 0;
  waitpid(impostor, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {told[0], told[1], ready[0], ready[1]}) close(fd);
  // Nothing of the stand-in is left in /dev/shm: its channel memory (named
  // after its pid) and its mutex (named after this session's run folder).
  struct stat run {};
  ASSERT_EQ(stat((std::string(std::getenv("XDG_RUNTIME_DIR")) + "/qorview").c_str(), &run), 0);
  char mutex[128], memory[64];
  std::snprintf(mutex, sizeof(mutex), "/dev/shm/QORVIEW_5_MUTEX_%llx_%llx_%u",
                static_cast<unsigned long long>(run.st_dev),
                static_cast<unsigned long long>(run.st_ino), static_cast<unsigned>(geteuid()));
  std::snprintf(memory, sizeof(memory), "/dev/shm/DRAVIKMemFileMap_%d", static_cast<int>(impostor));
  EXPECT_NE(access(mutex, F_OK), 0) << mutex << " was left behind";
  EXPECT_NE(access(memory, F_OK), 0) << memory << " was left behind";
}

std::string RunClient(const std::string& args) {
  std::string out;
  FILE* p = popen((std::string(QOR_CLIENT_PATH) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  return out;
}

TEST_F(ControlTest, QvClientPingsReadsPreferencesAndCallsMethods) {
  EXPECT_NE(RunClient("ping").find("handshake ok"), std::string::npos);
  std::string prefs = RunClient("prefs");
  EXPECT_NE(prefs.find("tools c1d03e2f 0000007f flags 81000000"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("age -1"), std::string::npos) << prefs;
  std::string root = RunClient("method 15");
  EXPECT_NE(root.find("result 10"), std::string::npos) << root;
  EXPECT_NE(root.find("R \"$ROOT\""), std::string::npos) << root;
  EXPECT_NE(RunClient("method 11").find("result -1"), std::string::npos);
}

}  // namespace

namespace {

void FillSurface(PG_Surface* s, uint32_t value) {
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x)
      reinterpret_cast<uint32_t*>(s->bits + size_t(y) * s->rowBytes)[x] = value;
}
// Pixels of the surface holding `value` (blue, green, red; the fourth byte
// is not looked at), and pixels of strong red.
int CountPixels(const PG_Surface* s, uint32_t value, bool red = false) {
  int n = 0;
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x) {
      const uint8_t* p = s->bits + size_t(y) * s->rowBytes + x * 4;
      if (red ? (p[2] > 150 && p[1] < 80 && p[0] < 80)
              : (uint32_t(p[0] | p[1] << 8 | p[2] << 16) == (value & 0xFFFFFF)))
        ++n;
    }
  return n;
}

}  // namespace

// The two display modes as the control sees them. In OpenGL mode the engine
// draws into its own window inside the control's window and leaves the
// control's pixels alone; the control composites that window's pixels, and
// a resize makes the window again at the new size. Back in the device mode
// the view window is hidden (nothing to composite) and the picture is drawn
// into the control's pixels. The test composites as a snapshot does,
// waiting out a busy answer: the engine may still be drawing the view the
// open posted (a paint takes that answer as it is).
TEST_F(ControlTest, OpenGLModeDrawsIntoTheEnginesViewWindow) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  constexpr uint32_t kMark = 0x123456;
  PG_Surface* s = EngHandOverWindowSurface(conn, nullptr, 120, 90);
  ASSERT_NE(s, nullptr);
  FillSurface(s, kMark);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  ASSERT_EQ(EngCallMethod(conn, EngMethodSetPreference, block.data(), nullptr, u"use_opengl_for_2d",
                          nullptr, u"1"),
            10);
  const std::u16string sample = SamplePath("sample.png");
  ASSERT_EQ(EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                          sample.c_str()),
            10);
  ASSERT_TRUE(EngReadMethodReply(conn, block.data()));
  EXPECT_EQ(CountPixels(s, kMark), 120 * 90);  // the control's own pixels: untouched
  EXPECT_EQ(EngCompositeEngineWindowsWaiting(conn, s), 1);
  EXPECT_EQ(CountPixels(s, kMark), 0);  // the view window covers the client area
  EXPECT_GT(CountPixels(s, 0, true), 50);

  // Wider: a view window of the old size would leave the right part alone.
  s = EngHandOverWindowSurface(conn, s, 200, 90);
  ASSERT_NE(s, nullptr);
  FillSurface(s, kMark);
  ASSERT_EQ(EngCallMethod(conn, EngMethodUpdateView, block.data()), 10);
  EXPECT_EQ(EngCompositeEngineWindowsWaiting(conn, s), 1);
  EXPECT_EQ(CountPixels(s, kMark), 0);

  ASSERT_EQ(EngCallMethod(conn, EngMethodSetPreference, block.data(), nullptr, u"use_opengl_for_2d",
                          nullptr, u"0"),
            10);
  FillSurface(s, kMark);
  ASSERT_EQ(EngCallMethod(conn, EngMethodUpdateView, block.data()), 10);
  EXPECT_EQ(EngCompositeEngineWindowsWaiting(conn, s), 0);
  EXPECT_EQ(CountPixels(s, kMark), 0);
  EXPECT_GT(CountPixels(s, 0, true), 50);
  EngCloseConnection(conn);
  PW_DisposeSharedSurface(s);
}

// Refresh without a document paints the empty view into the control's
// pixels; the view update renders the device mode's cache again (1), and
// answers -1 once the document is gone.
TEST_F(ControlTest, RefreshPaintsTheEmptyViewAndViewUpdateRendersTheCache) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  constexpr uint32_t kMark = 0x123456;
  PG_Surface* s = EngHandOverWindowSurface(conn, nullptr, 64, 48);
  ASSERT_NE(s, nullptr);
  FillSurface(s, kMark);
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
  ENG_PutU32(header + kEngHdrKind, EngKindHeader);
  EXPECT_EQ(EngSend(conn, EngMsgRefresh, header, sizeof(header)), 0);
  EXPECT_EQ(CountPixels(s, 0xFFFFFF), 64 * 48);

  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string sample = SamplePath("sample.png");
  ASSERT_EQ(EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                          sample.c_str()),
            10);
  ASSERT_TRUE(EngReadMethodReply(conn, block.data()));
  EngFillHeader(conn, header);
  ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
  ENG_PutU32(header + kEngHdrKind, EngKindHeader);
  ASSERT_NE(ENG_GetU32(header + kEngHdrDocWindow), 0u);
  EXPECT_EQ(EngSend(conn, EngMsgViewUpdate, header, sizeof(header)), 1);
  std::vector<uint8_t> close(header, header + kEngHeaderSize);
  EXPECT_EQ(EngSend(conn, EngMsgCloseFile, close.data(), kEngHeaderSize), 0);
  EXPECT_EQ(EngSend(conn, EngMsgViewUpdate, header, sizeof(header)), -1);
  EngCloseConnection(conn);
  PW_DisposeSharedSurface(s);
}
