// The request transport between two processes: single instance, results,
// refused frames and peers, a client dying mid-request, notifications.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/channel/pchframe.h"
#include "platform/window/pwindow.h"
#include "testsupport/tstemp.h"

namespace {

constexpr uint32_t kStop = 0xFFFF;      // ends a forked server
constexpr uint32_t kSlow = 0xF0F0;      // the handler sleeps 300 ms
constexpr uint32_t kNotify3 = 0xF002;   // the handler posts three notifications, the second
                                        // with the side reply "hit"
constexpr uint32_t kReply = 0xF003;     // replies twice: the record's first u32 bytes, then
                                        // that many bytes of (i * 7) (the second one counts);
                                        // a second u32 is the side reply's bytes of (i * 3 + 1)
constexpr uint32_t kLong = 0xF004;      // works up to 5 s keeping busy: 1 done, -60 cancelled
constexpr uint32_t kDescriptor = 0xF005;  // writes 'd' to the descriptor that came: 1, or 0
                                         // when none came
constexpr uint32_t kStopListening = 0xF006;  // the server stops taking clients: 1
constexpr uint32_t kClose = 0xF007;     // the server closes and ends
constexpr uint32_t kHoldDone = 0xF008;  // holds its result and, done in time, releases it
                                        // with 77 in place of its own (5); side reply "held"
constexpr uint32_t kHoldAgain = 0xF009;  // that (not replacing), then holds it again: the
                                         // loop releases it after the handler (6)
constexpr int32_t kBusy = -7;           // the long handler's answer to other requests
uint64_t gHeldAfter = 0;                // kHoldAgain's second hold

// A private run folder per test, so parallel runs never meet.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = TS_TempTemplate("qorchtest");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

// The write end of a pipe on which a forked server says that a slow request
// has reached its handler (-1: nobody listens).
int gSlowEntered = -1;

int32_t ServerHandler(void* context, PCH_Connection*, uint32_t kind, const uint8_t* data,
                      uint32_t count) {
  auto* server = static_cast<PCH_Server*>(context);
  if (kind == kStop) _exit(0);
  if (kind == kStopListening) {
    PCH_ServerStopListening(server);
    return PCH_ServerListening(server) ? 0 : 1;
  }
  if (kind == kClose) {
    PCH_ServerClose(server);
    _exit(0);
  }
  if (kind == kSlow) {
    if (gSlowEntered >= 0) (void)!write(gSlowEntered, "s", 1);
    usleep(300 * 1000);
  }
  if (kind == kLong) {
    if (gSlowEntered >= 0) (void)!write(gSlowEntered, "l", 1);
    for (int32_t i = 0; i < 1000; ++i) {
      usleep(5 * 1000);
      if (!PCH_ServerKeepBusy(i, kBusy, "busy", 4)) return -60;
    }
    return 1;
  }
  if (kind == kHoldDone) {
    PCH_ServerSetSideReply("held", 4);
    PCH_ServerReleaseResult(PCH_ServerHoldResult(), true, 77);
    return 5;
  }
  if (kind == kHoldAgain) {
    PCH_ServerReleaseResult(PCH_ServerHoldResult(), false, 0);
    gHeldAfter = PCH_ServerHoldResult();
    return gHeldAfter ? 6 : -6;
  }
  if (kind == kDescriptor) {
    const int fd = PCH_TakeRequestFd();
    if (fd < 0) return 0;
    const bool wrote = write(fd, "d", 1) == 1;
    close(fd);
    return wrote ? 1 : -1;
  }
  if (kind == kNotify3 && count >= 4) {
    uint32_t window = pch::GetU32(data);
    for (int i = 1; i <= 3; ++i) {
      PCH_ServerSetNotifySide("hit", i == 2 ? 3 : 0);
      PCH_ServerNotify(server, window, 0x2006, i, 10 * i);
    }
  }
  if (kind == kReply && count >= 4) {
    uint32_t n = pch::GetU32(data);
    PCH_ServerSetReply("first", 5);
    std::vector<uint8_t> reply(n);
    for (uint32_t i = 0; i < n; ++i) reply[i] = static_cast<uint8_t>(i * 7);
    PCH_ServerSetReply(reply.data(), n);
    if (count >= 8) {
      std::vector<uint8_t> side(pch::GetU32(data + 4));
      for (size_t i = 0; i < side.size(); ++i) side[i] = static_cast<uint8_t>(i * 3 + 1);
      PCH_ServerSetSideReply(side.data(), static_cast<uint32_t>(side.size()));
    }
  }
  // The result proves the server saw every byte: a checksum of the record.
  uint32_t sum = count;
  for (uint32_t i = 0; i < count; ++i) sum = sum * 31 + data[i];
  return static_cast<int32_t>(sum);
}

int32_t Checksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = static_cast<uint32_t>(bytes.size());
  for (uint8_t b : bytes) sum = sum * 31 + b;
  return static_cast<int32_t>(sum);
}

// Forks a server of class "TestClass" that `serve` runs in the child (on
// the window loop when `onLoop`), and returns once it listens (-1 when it
// did not).
pid_t ForkServerServedBy(bool onLoop, void (*serve)(PCH_Server*)) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    PCH_Server* server = nullptr;
    if (PCH_ServerOpen("TestClass", &server) != 0) _exit(3);
    PCH_ServerSetHandler(server, ServerHandler, server);
    if (onLoop) PCH_ServerAttachToLoop(server);
    (void)!write(ready[1], "x", 1);
    serve(server);
    _exit(0);
  }
  pollfd p{ready[0], POLLIN, 0};
  char c;
  bool ok = poll(&p, 1, 3000) == 1 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  return ok ? pid : -1;
}

// A server that serves until kStop or 10 s.
pid_t ForkServer() {
  return ForkServerServedBy(false, [](PCH_Server* server) {
    for (int i = 0; i < 100; ++i) PCH_ServerPoll(server, 100);
  });
}

// A server as ForkServer, served by the window loop (results can be held
// there only); a hold kHoldAgain leaves is released by the loop.
pid_t ForkLoopServer() {
  return ForkServerServedBy(true, [](PCH_Server*) {
    for (int i = 0; i < 200; ++i) {
      PW_Message m;
      if (PW_GetMessage(&m, 50)) PW_DispatchMessage(&m);
      if (gHeldAfter) PCH_ServerReleaseResult(gHeldAfter, false, 0);
      gHeldAfter = 0;
    }
  });
}

// A server as ForkServer whose slow and long handlers write to a pipe as
// they are entered; its read end goes to *entered, which the caller closes
// after stopping the server (the server writes to it until it stops).
pid_t ForkServerThatSaysWhenEntered(int* entered) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  gSlowEntered = ends[1];
  pid_t server = ForkServer();
  gSlowEntered = -1;
  close(ends[1]);
  *entered = ends[0];
  return server;
}

// Whether the server said, within 5 s, that a request reached its handler.
bool Entered(int entered) {
  pollfd inside{entered, POLLIN, 0};
  char c;
  return poll(&inside, 1, 5000) == 1 && read(entered, &c, 1) == 1;
}

void StopServer(pid_t pid) {
  PCH_Client* c = nullptr;
  if (PCH_ClientConnect("TestClass", 500, &c) == 0) {
    int32_t r;
    PCH_SendRequest(c, kStop, nullptr, 0, &r, 1000);
    PCH_ClientClose(c);
  }
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10 * 1000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

TEST_F(ChannelTest, SecondServerOfTheClassFindsTheFirstAndIsServedByIt) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Server* second = nullptr;
  EXPECT_EQ(PCH_ServerOpen("TestClass", &second), 1);
  EXPECT_EQ(second, nullptr);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  EXPECT_EQ(PCH_ClientServerPid(client), server);
  std::vector<uint8_t> record(16460);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  int32_t result = 0;
  ASSERT_EQ(PCH_SendRequest(client, 0xF002, record.data(), record.size(), &result, 2000), 0);
  EXPECT_EQ(result, Checksum(record));
  // The largest payload passes; one byte more is refused before sending.
  std::vector<uint8_t> big(PCH_MAX_PAYLOAD, 0x5A);
  ASSERT_EQ(PCH_SendRequest(client, 9999, big.data(), big.size(), &result, 2000), 0);
  EXPECT_EQ(result, Checksum(big));
  big.push_back(0);
  EXPECT_EQ(PCH_SendRequest(client, 9999, big.data(), big.size(), &result, 2000), kErrBadArg);
  PCH_ClientClose(client);
  StopServer(server);
  // Once the first has gone, the name is free again.
  PCH_Server* again = nullptr;
  ASSERT_EQ(PCH_ServerOpen("TestClass", &again), 0);
  PCH_ServerClose(again);
}

// A server that is to end stops taking clients and lets go of the name at
// once: a new server of the class starts beside it while the ending one
// still serves the clients it has, and the ending one's close leaves the
// new one's name alone. An end called off takes the name back only when
// nobody else holds it.
TEST_F(ChannelTest, AnEndingServerLetsGoOfTheNameAndServesTheClientsItHas) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Client* early = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &early), 0);
  int32_t result = 0;
  ASSERT_EQ(PCH_SendRequest(early, kStopListening, nullptr, 0, &result, 2000), 0);
  EXPECT_EQ(result, 1);
  PCH_Client* late = nullptr;
  EXPECT_NE(PCH_ClientConnect("TestClass", 0, &late), 0) << "an ending server took a client";
  PCH_Server* next = nullptr;
  ASSERT_EQ(PCH_ServerOpen("TestClass", &next), 0) << "the ending server kept the name";
  const std::vector<uint8_t> record{1, 2, 3, 4, 5};
  ASSERT_EQ(PCH_SendRequest(early, 0xF001, record.data(), record.size(), &result, 2000), 0);
  EXPECT_EQ(result, Checksum(record));
  ASSERT_EQ(PCH_ClientConnect("TestClass", 0, &late), 0);
  EXPECT_EQ(PCH_ClientServerPid(late), getpid());
  PCH_ClientClose(late);
  PCH_SendRequest(early, kClose, nullptr, 0, &result, 2000);
  PCH_ClientClose(early);
  int status = 0;
  ASSERT_EQ(waitpid(server, &status, 0), server);
  ASSERT_EQ(PCH_ClientConnect("TestClass", 0, &late), 0) << "the ended server unlinked the new name";
  PCH_ClientClose(late);

  PCH_ServerStopListening(next);
  EXPECT_FALSE(PCH_ServerListening(next));
  PCH_Server* third = nullptr;
  ASSERT_EQ(PCH_ServerOpen("TestClass", &third), 0);
  EXPECT_FALSE(PCH_ServerListenAgain(next));
  PCH_ServerClose(third);
  EXPECT_TRUE(PCH_ServerListenAgain(next));
  ASSERT_EQ(PCH_ClientConnect("TestClass", 0, &late), 0);
  PCH_ClientClose(late);
  PCH_ServerClose(next);
}

TEST_F(ChannelTest, MalformedFramesAreRefusedAndTheServerGoesOn) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  std::string path = dir_ + "/qorview/TestClass";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> countTooBig(12 + 8, 0);
  pch::PutU32(countTooBig.data(), 1);
  pch::PutU32(countTooBig.data() + 8, 100);  // claims 100, carries 8
  std::vector<uint8_t> badType(12, 0);
  pch::PutU32(badType.data(), 7);
  std::vector<uint8_t> resultFromClient(16, 0);
  pch::PutU32(resultFromClient.data(), 2);
  pch::PutU32(resultFromClient.data() + 8, 4);
  std::vector<uint8_t> descriptorWordWithBytes(16, 0);
  pch::PutU32(descriptorWordWithBytes.data(), pch::kFrameDescriptorNext);
  pch::PutU32(descriptorWordWithBytes.data() + 8, 4);
  const Case cases[] = {{"short header", {1, 0, 0, 0, 9}},
                        {"count larger than the frame", countTooBig},
                        {"unknown frame type", badType},
                        {"a result sent to the server", resultFromClient},
                        {"a descriptor's word with bytes", descriptorWordWithBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    // The server drops the connection without an answer.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char buf[32];
    EXPECT_EQ(recv(fd, buf, sizeof(buf), 0), 0);
    close(fd);
  }
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  int32_t result = 0;
  std::vector<uint8_t> rec = {1, 2, 3};
  ASSERT_EQ(PCH_SendRequest(client, 1, rec.data(), rec.size(), &result, 2000), 0);
  EXPECT_EQ(result, Checksum(rec));
  PCH_ClientClose(client);
  StopServer(server);
}

// A descriptor reaches the handler only from the frame its client announced;
// one that comes unannounced is closed by the kernel, and its request is
// served without it.
TEST_F(ChannelTest, DescriptorReachesTheServerOnlyFromTheAnnouncedFrame) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  int32_t result = -1;
  ASSERT_EQ(PCH_SendRequestWithFd(client, kDescriptor, nullptr, 0, ends[1], &result, 2000), 0);
  EXPECT_EQ(result, 1);
  char byte = 0;
  EXPECT_EQ(read(ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'd');
  // The next request, announced by nothing, brings none.
  ASSERT_EQ(PCH_SendRequest(client, kDescriptor, nullptr, 0, &result, 2000), 0);
  EXPECT_EQ(result, 0);

  // Unannounced: the request's frame itself carries the descriptor.
  ASSERT_TRUE(pch::SendFrameFd(PCH_ClientFd(client), pch::kFrameRequest, kDescriptor, nullptr, 0,
                               ends[1]));
  uint8_t frame[64];
  ASSERT_EQ(recv(PCH_ClientFd(client), frame, sizeof(frame), 0),
            static_cast<ssize_t>(pch::kHeaderSize + 4));
  EXPECT_EQ(pch::GetU32(frame), pch::kFrameResult);
  EXPECT_EQ(pch::GetU32(frame + pch::kHeaderSize), 0u) << "an unannounced descriptor was taken";
  // No copy is left in the server: the pipe ends once ours is closed.
  close(ends[1]);
  pollfd p{ends[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the server kept the descriptor";
  close(ends[0]);
  PCH_ClientClose(client);
  StopServer(server);
}

TEST_F(ChannelTest, ClientKilledMidRequestLeavesTheServerServingOthers) {
  int entered = -1;
  pid_t server = ForkServerThatSaysWhenEntered(&entered);
  ASSERT_GT(server, 0);
  pid_t doomed = fork();
  if (doomed == 0) {
    PCH_Client* c = nullptr;
    if (PCH_ClientConnect("TestClass", 1000, &c) != 0) _exit(2);
    int32_t r;
    PCH_SendRequest(c, kSlow, "abcd", 4, &r, -1);
    _exit(0);
  }
  // Kill the client only once the server is inside its request.
  ASSERT_TRUE(Entered(entered)) << "the slow request never reached the server";
  kill(doomed, SIGKILL);
  waitpid(doomed, nullptr, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  int32_t result = 0;
  std::vector<uint8_t> rec = {9, 8, 7, 6};
  ASSERT_EQ(PCH_SendRequest(client, 0xF001, rec.data(), rec.size(), &result, 3000), 0);
  EXPECT_EQ(result, Checksum(rec));
  // A time-out closes the connection so a late result is never misread.
  EXPECT_EQ(PCH_SendRequest(client, kSlow, "abcd", 4, &result, 50), kErrEndOfData);
  EXPECT_EQ(PCH_ClientFd(client), -1);
  PCH_ClientClose(client);
  StopServer(server);
  close(entered);
}

TEST_F(ChannelTest, EachRequestWaitsForItsOwnTimeOutNotAnEarlierOne) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  int32_t result = 0;
  std::vector<uint8_t> rec = {1, 2, 3, 4};
  // A short limit first, then requests slower than it with a longer limit
  // and with none: neither may end at the earlier limit.
  ASSERT_EQ(PCH_SendRequest(client, 0xF001, rec.data(), rec.size(), &result, 250), 0);
  EXPECT_EQ(result, Checksum(rec));
  ASSERT_EQ(PCH_SendRequest(client, kSlow, rec.data(), rec.size(), &result, 5000), 0);
  ASSERT_EQ(PCH_SendRequest(client, 0xF001, rec.data(), rec.size(), &result, 250), 0);
  ASSERT_EQ(PCH_SendRequest(client, kSlow, rec.data(), rec.size(), &result, -1), 0);
  EXPECT_EQ(result, Checksum(rec));
  PCH_ClientClose(client);
  StopServer(server);
}

// A long request keeps the server answering: another client's request gets
// the busy answer at once (its handler does not run), a client connecting
// meanwhile is taken in, and the asking client hears the progress and can
// give the request up, from its progress procedure or from another thread.
TEST_F(ChannelTest, LongRequestAnswersOthersBusyAndCanBeCancelled) {
  for (bool fromProgress : {true, false}) {
    SCOPED_TRACE(fromProgress ? "cancelled from the progress procedure" : "cancelled by another thread");
    int entered = -1;
    pid_t server = ForkServerThatSaysWhenEntered(&entered);
    ASSERT_GT(server, 0);
    PCH_Client* asking = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &asking), 0);
    struct Heard {
      std::atomic<int> frames{0};
      std::atomic<int> last{-2};
      std::atomic<bool> cancel{false};  // the procedure gives up at its next frame
    } heard;
    PCH_ClientSetProgressProc(
        asking,
        [](void* context, int32_t permille) {
          auto* h = static_cast<Heard*>(context);
          h->frames++;
          h->last = permille;
          return !h->cancel;
        },
        &heard);
    int32_t result = 0;
    std::thread waiting([&] { PCH_SendRequest(asking, kLong, nullptr, 0, &result, 10000); });
    ASSERT_TRUE(Entered(entered));

    PCH_Client* other = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &other), 0);
    std::vector<uint8_t> rec = {1, 2, 3, 4};
    int32_t otherResult = 0;
    ASSERT_EQ(PCH_SendRequest(other, 0xF001, rec.data(), rec.size(), &otherResult, 2000), 0);
    EXPECT_EQ(otherResult, kBusy);
    const uint8_t* reply = nullptr;
    ASSERT_EQ(PCH_ClientReply(other, &reply), 4u);
    EXPECT_EQ(std::memcmp(reply, "busy", 4), 0);
    PCH_ClientClose(other);
    while (heard.frames < 2) usleep(1000);
    if (fromProgress)
      heard.cancel = true;
    else
      EXPECT_TRUE(PCH_ClientCancel(asking));
    waiting.join();
    EXPECT_EQ(result, -60);
    EXPECT_GE(heard.frames, 2);
    EXPECT_GE(heard.last, 0);
    // Served again as soon as the long request is over.
    ASSERT_EQ(PCH_SendRequest(asking, 0xF001, rec.data(), rec.size(), &result, 2000), 0);
    EXPECT_EQ(result, Checksum(rec));
    PCH_ClientClose(asking);
    StopServer(server);
    close(entered);
  }
}

TEST_F(ChannelTest, NotificationsArriveInOrderAfterTheBlockedSendReturns) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  std::vector<PCH_Notification> got;
  PCH_ClientSetNotifyProc(
      client, [](void* ctx, const PCH_Notification* n) {
        static_cast<std::vector<PCH_Notification>*>(ctx)->push_back(*n);
      }, &got);
  std::vector<uint8_t> rec(72, 0);
  pch::PutU32(rec.data(), 0x1234);  // the control window the notifications go to
  int32_t result = 0;
  ASSERT_EQ(PCH_SendRequest(client, kNotify3, rec.data(), rec.size(), &result, 2000), 0);
  EXPECT_EQ(result, Checksum(rec));
  EXPECT_TRUE(got.empty());  // kept while the send waited
  EXPECT_EQ(PCH_ClientPendingCount(client), 3);
  EXPECT_EQ(PCH_ClientPump(client), 3);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].window, 0x1234u);
    EXPECT_EQ(got[i].message, 0x2006u);
    EXPECT_EQ(got[i].wParam, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(got[i].lParam, 10 * (i + 1));
    EXPECT_EQ(std::string(got[i].side.begin(), got[i].side.end()), i == 1 ? "hit" : "");
  }
  PCH_ClientClose(client);
  StopServer(server);
}

// A held result released before its handler returned goes out once, when
// the handler returns (with the release's result when that replaced it);
// held again after that, it goes out at the later release. Either way the
// next request gets its own result, not a second one of the held request.
TEST_F(ChannelTest, AHeldResultReleasedBeforeItsHandlerReturnsGoesOutOnce) {
  pid_t server = ForkLoopServer();
  ASSERT_GT(server, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  const std::vector<uint8_t> plain{1, 2, 3};
  for (auto [kind, expected] : {std::pair{kHoldDone, 77}, std::pair{kHoldAgain, 6}}) {
    SCOPED_TRACE(kind);
    int32_t result = 0;
    ASSERT_EQ(PCH_SendRequest(client, kind, nullptr, 0, &result, 3000), 0);
    EXPECT_EQ(result, expected);
    // What the handler left beside its reply waits with the held result.
    const uint8_t* side = nullptr;
    const uint32_t sideCount = PCH_ClientSideReply(client, &side);
    if (kind == kHoldDone)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(side), sideCount), "held");
    ASSERT_EQ(PCH_SendRequest(client, 0xF001, plain.data(), 3, &result, 3000), 0);
    EXPECT_EQ(result, Checksum(plain));
  }
  PCH_ClientClose(client);
  StopServer(server);
}

TEST_F(ChannelTest, LastReplyOfARequestTravelsWithItsResultOnly) {
  pid_t server = ForkServer();
  ASSERT_GT(server, 0);
  PCH_Client* client = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &client), 0);
  for (uint32_t n : {1u, 16460u, PCH_MAX_REPLY}) {
    SCOPED_TRACE(n);
    uint8_t rec[4];
    pch::PutU32(rec, n);
    int32_t result = 0;
    ASSERT_EQ(PCH_SendRequest(client, kReply, rec, 4, &result, 3000), 0);
    const uint8_t* reply = nullptr;
    ASSERT_EQ(PCH_ClientReply(client, &reply), n);
    bool same = true;
    for (uint32_t i = 0; i < n; ++i) same = same && reply[i] == static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(same);
  }
  // The side reply comes apart from the reply, however full either is; one
  // past its bound is not sent.
  struct Case {
    uint32_t reply, side, sideBack;
  };
  for (Case c : {Case{0, 4, 4}, Case{16460, 8212, 8212}, Case{PCH_MAX_REPLY, PCH_MAX_SIDE_REPLY,
                                                                 PCH_MAX_SIDE_REPLY},
                 Case{7, PCH_MAX_SIDE_REPLY + 1, 0}}) {
    SCOPED_TRACE(c.side);
    uint8_t rec[8];
    pch::PutU32(rec, c.reply);
    pch::PutU32(rec + 4, c.side);
    int32_t result = 0;
    ASSERT_EQ(PCH_SendRequest(client, kReply, rec, 8, &result, 3000), 0);
    const uint8_t *reply = nullptr, *side = nullptr;
    ASSERT_EQ(PCH_ClientReply(client, &reply), c.reply);
    ASSERT_EQ(PCH_ClientSideReply(client, &side), c.sideBack);
    bool same = c.reply == 0 || reply[c.reply - 1] == static_cast<uint8_t>((c.reply - 1) * 7);
    for (uint32_t i = 0; i < c.sideBack; ++i) same = same && side[i] == static_cast<uint8_t>(i * 3 + 1);
    EXPECT_TRUE(same);
  }
  // One byte more than the channel memory holds is not sent at all.
  uint8_t rec[4];
  pch::PutU32(rec, PCH_MAX_REPLY + 1);
  int32_t result = 0;
  ASSERT_EQ(PCH_SendRequest(client, kReply, rec, 4, &result, 3000), 0);
  const uint8_t* reply = nullptr;
  EXPECT_EQ(PCH_ClientReply(client, &reply), 5u);
  // A request that leaves no reply brings none back.
  ASSERT_EQ(PCH_SendRequest(client, 0xF001, rec, 4, &result, 3000), 0);
  EXPECT_EQ(PCH_ClientReply(client, &reply), 0u);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(PCH_ClientSideReply(client, &reply), 0u);
  PCH_ClientClose(client);
  StopServer(server);
}

std::string gLogged;
void RecordLog(int, const char* text) { gLogged += text; }

// A server that answers each request as the test says (bytes and a
// descriptor our server never sends), for what a client does with them.
class RawServer {
 public:
  explicit RawServer(const std::string& path) {
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ok_ = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          listen(listenFd_, 1) == 0;
  }
  ~RawServer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (listenFd_ >= 0) close(listenFd_);
  }
  bool ok() const { return ok_; }
  // Accepts the client (once) and answers its next request with what
  // answer sends on the connection (the bytes it sent, or -1); runs beside
  // the client's request.
  void AnswerNext(std::function<ssize_t(int fd)> answer) {
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this, answer = std::move(answer)] {
      if (fd_ < 0) fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Room for any frame in one record.
      int size = static_cast<int>(4 * pch::kMaxFrame);
      setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
      std::vector<uint8_t> request(pch::kMaxFrame);
      if (recv(fd_, request.data(), request.size(), 0) <= 0) return;
      sent_ = answer(fd_);
    });
  }
  ssize_t Sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  int listenFd_ = -1, fd_ = -1;
  bool ok_ = false;
  std::thread thread_;
  std::atomic<ssize_t> sent_{-1};
};

TEST_F(ChannelTest, ClientTakesNoDescriptorAndRefusesAFrameTooBigForItsBuffer) {
  std::string path = dir_ + "/Raw";
  RawServer server(path);
  ASSERT_TRUE(server.ok());
  PCH_Client* c = nullptr;
  ASSERT_EQ(PCH_ClientConnectAt(path.c_str(), 1000, &c), 0);

  // A result that brings a pipe's write end: the result counts, and no copy
  // of the descriptor is left in this process (the read end then sees the
  // pipe's end once the server's copy is closed).
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  server.AnswerNext([&](int fd) -> ssize_t {
    const uint8_t result[7] = {42, 0, 0, 0, 1, 2, 3};
    return pch::SendFrameFd(fd, pch::kFrameResult, 0, result, 7, ends[1]) ? 19 : -1;
  });
  uint8_t record[64] = {};
  int32_t result = 0;
  EXPECT_EQ(PCH_SendRequest(c, 0xF001, record, sizeof(record), &result, 2000), 0);
  EXPECT_EQ(result, 42);
  const uint8_t* reply = nullptr;
  EXPECT_EQ(PCH_ClientReply(c, &reply), 3u);
  ASSERT_EQ(server.Sent(), static_cast<ssize_t>(pch::kHeaderSize + 7));
  close(ends[1]);
  pollfd p{ends[0], POLLIN, 0};
  char byte;
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the passed descriptor was kept";
  close(ends[0]);

  // A frame longer than any the client takes, whose count names the
  // largest reply: cut at that size it would look whole. Refused instead.
  const size_t tooBig = PCH_MAX_REPLY + PCH_MAX_SIDE_REPLY + 64;
  std::vector<uint8_t> frame(pch::kHeaderSize + 4 + tooBig, 0);
  pch::PutU32(frame.data(), pch::kFrameResult);
  pch::PutU32(frame.data() + 8, 4 + PCH_MAX_REPLY);
  pch::PutU32(frame.data() + 12, 7);
  server.AnswerNext([&](int fd) { return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL); });
  result = 0;
  EXPECT_EQ(PCH_SendRequest(c, 0xF001, record, sizeof(record), &result, 2000), kErrEndOfData);
  EXPECT_EQ(server.Sent(), static_cast<ssize_t>(pch::kHeaderSize + 4 + tooBig));
  EXPECT_EQ(result, 0);
  PCH_ClientClose(c);

  // A result whose side reply would reach into its result word.
  RawServer second(dir_ + "/Raw2");
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(PCH_ClientConnectAt((dir_ + "/Raw2").c_str(), 1000, &c), 0);
  second.AnswerNext([&](int fd) -> ssize_t {
    const uint8_t bytes[6] = {42, 0, 0, 0, 1, 2};
    return pch::SendFrame(fd, pch::kFrameResult, 4, bytes, 6) ? 18 : -1;
  });
  EXPECT_EQ(PCH_SendRequest(c, 0xF001, record, sizeof(record), &result, 2000), kErrEndOfData);
  EXPECT_EQ(second.Sent(), 18);
  PCH_ClientClose(c);
}

TEST_F(ChannelTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // A socket in a folder any user may reach, so that only the credential
  // check stands between the other user and the server.
  std::string open = dir_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // The private test folders above it (the program's session folder and its
  // tmp/) are searchable by the other user too, without listing.
  const std::string tmp = dir_.substr(0, dir_.rfind('/'));
  ASSERT_EQ(chmod(tmp.c_str(), 0711), 0);
  ASSERT_EQ(chmod(tmp.substr(0, tmp.rfind('/')).c_str(), 0711), 0);
  std::string path = open + "/TestClass";
  PCH_Server* server = nullptr;
  ASSERT_EQ(PCH_ServerOpenAt(path.c_str(), &server), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  PCH_ServerSetHandler(server, ServerHandler, server);
  gLogged.clear();
  PCH_LogProc old = PCH_SetLogProc(RecordLog);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    PCH_Client* c = nullptr;
    // The client refuses a server of another user just the same.
    int status = PCH_ClientConnectAt(path.c_str(), 1000, &c);
    _exit(status == kErrOpenAccess ? 0 : 1);
  }
  for (int i = 0; i < 20; ++i) PCH_ServerPoll(server, 50);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(PCH_ServerConnectionCount(server), 0);
  EXPECT_NE(gLogged.find("refused a peer of user 65534"), std::string::npos);
  PCH_SetLogProc(old);
  PCH_ServerClose(server);
}

}  // namespace
