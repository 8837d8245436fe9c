// Peers that misbehave: a client that never reads its results, one that
// leaves notifications unread, idle connections past the cap, and a server
// out of file descriptors. The server (a forked process, served by
// PCH_ServerPoll or by the window loop as in the engine) must keep answering
// everyone else.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/channel/pchframe.h"
#include "platform/window/pwindow.h"

namespace peers_test {

namespace {

constexpr uint32_t kStop = 0xFFFF;       // ends the forked server
constexpr uint32_t kEcho = 0xF001;       // answers the record's first u32
constexpr uint32_t kFlood = 0xF00F;      // posts record[1] notifications to window record[0]
constexpr uint32_t kLogLines = 0xF010;   // answers how many logged lines hold record's text
constexpr uint32_t kPump = 0xF011;       // pumps the server's messages for 300 ms
constexpr uint32_t kInPump = 0xF012;     // answers 1 while a kPump handler runs, else 0
constexpr uint32_t kConnections = 0xF013;  // answers the server's connection count
constexpr uint32_t kLong = 0xF014;  // works 200 ms answering the others busy; answers its turn
constexpr int32_t kBusy = -7777;    // what the others hear meanwhile

// Windows with this bit hold documents on the server (its keep procedure).
constexpr uint32_t kHolds = 0x40000000;

std::vector<std::string> gServerLog;
int gPumpEntered = -1;  // pipe on which the server says a kPump handler has begun
bool gInPump = false;

int32_t Handler(void* context, PCH_Connection*, uint32_t kind, const uint8_t* data,
                uint32_t count) {
  auto* server = static_cast<PCH_Server*>(context);
  if (kind == kStop) _exit(0);
  if (kind == kFlood && count >= 8) {
    uint32_t window = pch::GetU32(data), n = pch::GetU32(data + 4);
    for (uint32_t i = 0; i < n; ++i) PCH_ServerNotify(server, window, 0x2006, i, 0);
  }
  if (kind == kPump) {
    if (gPumpEntered >= 0) (void)!write(gPumpEntered, "p", 1);
    gInPump = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PW_Message m;
    while (std::chrono::steady_clock::now() < end) PW_GetMessage(&m, 20);
    gInPump = false;
    return 0;
  }
  if (kind == kInPump) return gInPump ? 1 : 0;
  if (kind == kLong) {
    static int32_t turns = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      PCH_ServerKeepBusy(-1, kBusy, nullptr, 0);
      usleep(2000);
    }
    return ++turns;
  }
  if (kind == kConnections) return PCH_ServerConnectionCount(server);
  if (kind == kLogLines) {
    std::string needle(reinterpret_cast<const char*>(data), count);
    int32_t n = 0;
    for (const std::string& line : gServerLog) n += line.find(needle) != std::string::npos;
    return n;
  }
  return count >= 4 ? static_cast<int32_t>(pch::GetU32(data)) : -1;
}

// The parameter: true serves from the window loop (PCH_ServerAttachToLoop).
class PeersTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/qorpeersXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    path_ = dir_ + "/qorview/TestClass";
  }
  void TearDown() override {
    if (server_ > 0) {
      PCH_Client* c = nullptr;
      if (PCH_ClientConnect("TestClass", 500, &c) == 0) {
        int32_t r;
        PCH_SendRequest(c, kStop, nullptr, 0, &r, 1000);
        PCH_ClientClose(c);
      }
      int status = 0;
      for (int i = 0; i < 200 && waitpid(server_, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(server_, &status, WNOHANG) == 0) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
      }
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Forks the server; `spareFds` >= 0 limits it to that many descriptors
  // beyond those it holds once it listens.
  void StartServer(int spareFds = -1) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      PCH_SetLogProc([](int, const char* text) { gServerLog.push_back(text); });
      PCH_Server* server = nullptr;
      if (PCH_ServerOpen("TestClass", &server) != 0) _exit(3);
      PCH_ServerSetHandler(server, Handler, server);
      PCH_ServerSetKeepProc(server, [](void*, uint32_t window) { return (window & kHolds) != 0; },
                            nullptr);
      // The window loop makes its wake-up descriptor when a server first
      // attaches to it: that happens before the limit, so the spare
      // descriptors are the clients' alone.
      if (GetParam()) PCH_ServerAttachToLoop(server);
      if (spareFds >= 0) {
        int probe = dup(0);  // the lowest free descriptor
        close(probe);
        rlimit limit{static_cast<rlim_t>(probe + spareFds), static_cast<rlim_t>(probe + spareFds)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(4);
      }
      (void)!write(ready[1], "x", 1);
      close(ready[1]);
      // Serves until kStop; the deadline only ends a server a failed test left.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      if (GetParam()) {
        PW_Message m;
        while (std::chrono::steady_clock::now() < end) PW_GetMessage(&m, 100);
      } else {
        while (std::chrono::steady_clock::now() < end) PCH_ServerPoll(server, 100);
      }
      _exit(0);
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char c;
    ASSERT_TRUE(poll(&p, 1, 5000) == 1 && read(ready[0], &c, 1) == 1);
    close(ready[0]);
  }

  int RawConnect() {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::string dir_, path_;
  pid_t server_ = -1;
};

std::vector<uint8_t> RequestFrame(uint32_t kind, std::vector<uint32_t> words) {
  std::vector<uint8_t> f(12 + 4 * words.size());
  pch::PutU32(f.data(), pch::kFrameRequest);
  pch::PutU32(f.data() + 4, kind);
  pch::PutU32(f.data() + 8, static_cast<uint32_t>(4 * words.size()));
  for (size_t i = 0; i < words.size(); ++i) pch::PutU32(f.data() + 12 + 4 * i, words[i]);
  return f;
}

// A request through the ordinary client; the long limit only ends a hung test.
int32_t Ask(PCH_Client* client, uint32_t kind, const std::vector<uint8_t>& record) {
  int32_t result = -1;
  EXPECT_EQ(PCH_SendRequest(client, kind, record.data(), static_cast<uint32_t>(record.size()),
                            &result, 30000), 0);
  return result;
}

int32_t AskEcho(PCH_Client* client, uint32_t value) {
  std::vector<uint8_t> rec(4);
  pch::PutU32(rec.data(), value);
  return Ask(client, kEcho, rec);
}

int32_t LoggedLines(PCH_Client* client, const std::string& text) {
  return Ask(client, kLogLines, std::vector<uint8_t>(text.begin(), text.end()));
}

// What a raw socket holds now: results counted, then whether the server
// closed it (true) or it is still open with nothing more to read (false).
bool DrainNow(int fd, int* results) {
  std::vector<uint8_t> buf(pch::kMaxFrame);
  for (;;) {
    ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return !(errno == EAGAIN || errno == EWOULDBLOCK);
    if (n >= 12 && pch::GetU32(buf.data()) == pch::kFrameResult) ++*results;
  }
}

TEST_P(PeersTest, ClientThatNeverReadsStallsNobodyAndLosesNothing) {
  StartServer();
  PCH_Client* good = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &good), 0);
  int stuck = RawConnect();
  ASSERT_GE(stuck, 0);
  // The stuck client sends until the server stops taking its requests (its
  // results queue up unread); the good client's requests are answered all
  // along. A server that waited for the stuck client would hold them up.
  int sent = 0, blockedRounds = 0, answered = 0;
  while (blockedRounds < 3 && sent < 200000) {
    std::vector<uint8_t> f = RequestFrame(kEcho, {static_cast<uint32_t>(sent)});
    if (send(stuck, f.data(), f.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
        static_cast<ssize_t>(f.size())) {
      ++sent;
      blockedRounds = 0;
      continue;
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    ++blockedRounds;
    ASSERT_EQ(AskEcho(good, 1000 + answered), 1000 + answered);
    ++answered;
  }
  ASSERT_EQ(blockedRounds, 3) << "the server never stopped reading the stuck client";
  for (int i = 0; i < 50; ++i) ASSERT_EQ(AskEcho(good, 7 * i), 7 * i);
  // The stuck client was neither dropped nor cheated: reading now, it gets
  // every result, in order.
  std::vector<uint8_t> buf(pch::kMaxFrame);
  for (int i = 0; i < sent; ++i) {
    pollfd p{stuck, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1) << "result " << i << " of " << sent;
    ssize_t n = recv(stuck, buf.data(), buf.size(), 0);
    ASSERT_EQ(n, 16) << "result " << i << " of " << sent;
    ASSERT_EQ(pch::GetU32(buf.data()), pch::kFrameResult);
    ASSERT_EQ(pch::GetU32(buf.data() + 12), static_cast<uint32_t>(i));
  }
  close(stuck);
  PCH_ClientClose(good);
}

// A client that asks again the moment it has its answer, on the server's
// processor, often has its next request read before the loop waits (the
// loop's try): its answers stay right, in order, and another client is
// served meanwhile.
TEST_P(PeersTest, ClientAskingWithoutPauseKeepsItsAnswersAndSharesTheServer) {
  StartServer();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(server_, sizeof(one), &one), 0);
  pid_t eager = fork();
  if (eager == 0) {
    sched_setaffinity(0, sizeof(one), &one);
    PCH_Client* c = nullptr;
    if (PCH_ClientConnect("TestClass", 2000, &c) != 0) _exit(2);
    for (uint32_t i = 0; i < 20000; ++i) {
      uint8_t rec[4];
      pch::PutU32(rec, i);
      int32_t r = -1;
      // Kind 1 names no window: the server keeps no route per request.
      if (PCH_SendRequest(c, 1, rec, 4, &r, 30000) != 0 || r != static_cast<int32_t>(i)) _exit(1);
    }
    _exit(0);
  }
  ASSERT_GT(eager, 0);
  PCH_Client* other = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &other), 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(AskEcho(other, 5000 + i), 5000 + i);
  int status = 0;
  ASSERT_EQ(waitpid(eager, &status, 0), eager);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  PCH_ClientClose(other);
}

TEST_P(PeersTest, UnreadNotificationsPastTheBoundDropOnlyThatClient) {
  StartServer();
  PCH_Client* good = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &good), 0);
  int stuck = RawConnect();
  ASSERT_GE(stuck, 0);
  // One request names window 0x77 and asks for far more notifications than
  // the socket and the queue hold together; the client reads none of them.
  uint32_t many = 4 * PCH_MAX_QUEUED / (12 + pch::kNotifySize);
  std::vector<uint8_t> f = RequestFrame(kFlood, {0x77, many});
  ASSERT_EQ(send(stuck, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
  // Served in order on the server's side: once the good client's answer is
  // here, the flood request has been handled.
  int answered = 0;
  for (int i = 0; i < 20; ++i) answered += AskEcho(good, i) == i;
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(LoggedLines(good, "dropped process"), 1);
  int results = 0;
  EXPECT_TRUE(DrainNow(stuck, &results)) << "the reader of nothing was kept";
  close(stuck);
  PCH_ClientClose(good);
}

// A pile of idle connections cannot fill the table: each newcomer takes the
// place of the connection idle longest, silent ones first, so the good
// client keeps its place and a late client is served at its first attempt.
TEST_P(PeersTest, IdleConnectionsPastTheCapGiveWayToNewcomers) {
  StartServer();
  PCH_Client* good = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &good), 0);
  // Batches below the listen backlog, each taken in by the server before
  // the next comes: every place is filled and the connections past the cap
  // have given way. (A client that asks again at once may have a request or
  // two answered before the server looks at its listening socket.) The first
  // batch speaks once.
  std::vector<int> flood;
  for (int batch = 0; batch < 5; ++batch) {
    for (int i = 0; i < 20; ++i) {
      int fd = RawConnect();
      ASSERT_GE(fd, 0);
      flood.push_back(fd);
      if (batch == 0) {
        std::vector<uint8_t> f = RequestFrame(kEcho, {7});
        ASSERT_EQ(send(fd, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
      }
    }
    ASSERT_EQ(AskEcho(good, batch), batch);
    const int came = 1 + 20 * (batch + 1);
    const int places = std::min(came, PCH_MAX_CONNECTIONS);
    bool takenIn = false;
    for (int tries = 0; tries < 5000 && !takenIn; ++tries) {
      takenIn = Ask(good, kConnections, {}) == places &&
                LoggedLines(good, "without a request") == came - places;
      if (!takenIn) usleep(1000);
    }
    ASSERT_TRUE(takenIn) << "batch " << batch << " was not taken in";
  }
  // 100 came for 63 places: the 37 that went are the silent ones of the
  // earliest silent batches; the 20 that spoke were idle longer but spoke.
  std::vector<bool> open(flood.size());
  int kept = 0;
  for (size_t i = 0; i < flood.size(); ++i) {
    int results = 0;
    open[i] = !DrainNow(flood[i], &results);
    kept += open[i];
  }
  EXPECT_EQ(kept, PCH_MAX_CONNECTIONS - 1);  // the good client holds one place
  for (size_t i = 0; i < 20; ++i) EXPECT_TRUE(open[i]) << i;
  for (size_t i = 20; i < 57; ++i) EXPECT_FALSE(open[i]) << i;
  EXPECT_EQ(LoggedLines(good, "without a request"), 37);
  // The table is full of idle connections; a newcomer that speaks at once is
  // served, and so is the next, each time at the first attempt.
  for (int late = 0; late < 3; ++late) {
    PCH_Client* c = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &c), 0);
    int32_t answer = -1;
    ASSERT_EQ(PCH_SendRequest(c, kEcho, "\x2A\0\0\0", 4, &answer, 30000), 0);
    EXPECT_EQ(answer, 42);
    PCH_ClientClose(c);
  }
  EXPECT_EQ(AskEcho(good, 5), 5);
  for (int fd : flood) close(fd);
  PCH_ClientClose(good);
}

// Clients that hold documents keep their places however long they are
// idle: past the cap, newcomers give way to them, refused with a word that
// says why, while idle clients that hold nothing still make room.
TEST_P(PeersTest, ClientsHoldingDocumentsKeepTheirPlacesAndNewcomersAreToldWhy) {
  StartServer();
  constexpr int kIdle = 4;
  std::vector<PCH_Client*> holders, idle;
  for (int i = 0; i < PCH_MAX_CONNECTIONS; ++i) {
    PCH_Client* c = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &c), 0);
    const bool holds = i >= kIdle;
    ASSERT_EQ(AskEcho(c, holds ? kHolds | i : i), static_cast<int32_t>(holds ? kHolds | i : i));
    (holds ? holders : idle).push_back(c);
  }
  // The first newcomers take the places of the idle clients that hold
  // nothing; from then on every place is held and the rest are refused.
  int served = 0, refused = 0;
  for (int i = 0; i < 10; ++i) {
    PCH_Client* c = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &c), 0);
    int32_t answer = -1;
    const int status = PCH_SendRequest(c, kEcho, "\x2A\0\0\0", 4, &answer, 30000);
    if (status == 0 && answer == 42) {
      ++served;
      // It holds a document now too.
      EXPECT_EQ(AskEcho(c, kHolds | (100 + i)), static_cast<int32_t>(kHolds | (100 + i)));
      holders.push_back(c);
      continue;
    }
    EXPECT_EQ(status, kErrOpenTooMany);
    EXPECT_EQ(PCH_ClientRefused(c), PCH_MAX_CONNECTIONS);
    ++refused;
    PCH_ClientClose(c);
  }
  EXPECT_EQ(served, kIdle);
  EXPECT_EQ(refused, 10 - kIdle);
  for (size_t i = 0; i < holders.size(); ++i) {
    const uint32_t w = kHolds | static_cast<uint32_t>(i < 60 ? i + kIdle : 100 + i - 60);
    EXPECT_EQ(AskEcho(holders[i], w), static_cast<int32_t>(w)) << "holder " << i << " lost";
  }
  for (PCH_Client* c : idle) EXPECT_LT(PCH_ClientPump(c), 0) << "an idle client kept its place";
  EXPECT_EQ(LoggedLines(holders[0], "places are held"), 10 - kIdle);
  // A holder that leaves frees its place for the next newcomer.
  PCH_ClientClose(holders.back());
  holders.pop_back();
  PCH_Client* late = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &late), 0);
  EXPECT_EQ(AskEcho(late, 7), 7);
  PCH_ClientClose(late);
  for (PCH_Client* c : holders) PCH_ClientClose(c);
  for (PCH_Client* c : idle) PCH_ClientClose(c);
}

// One client asks for long work back to back, its next request in as soon
// as it has its result; the others meanwhile are answered busy and ask
// again after a pause, as controls do. Each newcomer is served after a
// turn or two of the long work, never starved by it.
TEST_P(PeersTest, ANewcomerIsServedWhileAnotherAsksForLongWorkBackToBack) {
  StartServer();
  PCH_Client* worker = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &worker), 0);
  std::atomic<int32_t> turn{0};
  std::atomic<bool> stop{false};
  std::thread asking([&] {
    while (!stop) {
      int32_t r = -1;
      if (PCH_SendRequest(worker, kLong, nullptr, 0, &r, 30000) != 0) break;
      if (r > 0) turn = r;
    }
  });
  while (turn < 2) usleep(1000);
  for (int newcomer = 0; newcomer < 4; ++newcomer) {
    PCH_Client* c = nullptr;
    ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &c), 0);
    const int32_t first = turn;
    int32_t answer = kBusy;
    // The pauses of a control's retries: 2 ms doubling to 100 ms. Given up
    // after 30 turns of the long work (the starved newcomer of the fault).
    for (int pause = 2; turn - first <= 30; pause = std::min(pause * 2, 100)) {
      ASSERT_EQ(PCH_SendRequest(c, kEcho, "\x2A\0\0\0", 4, &answer, 30000), 0);
      if (answer != kBusy) break;
      usleep(pause * 1000);
    }
    EXPECT_EQ(answer, 42) << "newcomer " << newcomer << " starved";
    EXPECT_LE(turn - first, 3) << "newcomer " << newcomer << " waited " << turn - first << " turns";
    PCH_ClientClose(c);
  }
  stop = true;
  asking.join();
  PCH_ClientClose(worker);
}

TEST_P(PeersTest, OutOfDescriptorsTheServerRestsAndRecovers) {
  StartServer(2);  // room for two clients
  PCH_Client* good = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &good), 0);
  PCH_Client* second = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 2000, &second), 0);
  ASSERT_EQ(AskEcho(second, 2), 2);
  // These wait in the backlog: the server has no descriptor to accept them.
  std::vector<int> waiting;
  for (int i = 0; i < 10; ++i) {
    int fd = RawConnect();
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
  }
  for (int i = 0; i < 20; ++i) ASSERT_EQ(AskEcho(good, i), i);
  EXPECT_GE(LoggedLines(good, "out of file descriptors"), 1);
  // Once descriptors are free again, waiting clients are accepted and served.
  PCH_ClientClose(second);
  for (int fd : waiting) close(fd);
  int32_t answer = -1;
  for (int attempt = 0; attempt < 200 && answer != 42; ++attempt) {
    AskEcho(good, attempt);
    PCH_Client* late = nullptr;
    if (PCH_ClientConnect("TestClass", 2000, &late) != 0) continue;
    if (PCH_SendRequest(late, kEcho, "\x2A\0\0\0", 4, &answer, 2000) != 0) answer = -1;
    PCH_ClientClose(late);
    if (answer != 42) usleep(20000);  // the rest ends on the server's clock
  }
  EXPECT_EQ(answer, 42);
  PCH_ClientClose(good);
}

// A handler that pumps messages (a dialog, a wait) is not entered again: a
// request that comes meanwhile is served after it returns.
TEST_P(PeersTest, AHandlerThatPumpsMessagesIsNotEnteredAgain) {
  int entered[2];
  ASSERT_EQ(pipe(entered), 0);
  gPumpEntered = entered[1];
  StartServer();
  gPumpEntered = -1;
  close(entered[1]);
  pid_t pumper = fork();
  if (pumper == 0) {
    PCH_Client* c = nullptr;
    int32_t r = -1;
    if (PCH_ClientConnect("TestClass", 1000, &c) != 0) _exit(2);
    _exit(PCH_SendRequest(c, kPump, nullptr, 0, &r, 30000) == 0 && r == 0 ? 0 : 1);
  }
  pollfd inside{entered[0], POLLIN, 0};
  char c;
  ASSERT_EQ(poll(&inside, 1, 5000), 1) << "the pumping request never reached the server";
  ASSERT_EQ(read(entered[0], &c, 1), 1);
  PCH_Client* other = nullptr;
  ASSERT_EQ(PCH_ClientConnect("TestClass", 1000, &other), 0);
  EXPECT_EQ(Ask(other, kInPump, {}), 0);
  EXPECT_EQ(AskEcho(other, 77), 77);
  int status = -1;
  ASSERT_EQ(waitpid(pumper, &status, 0), pumper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  PCH_ClientClose(other);
  close(entered[0]);
}

INSTANTIATE_TEST_SUITE_P(Serving, PeersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WindowLoop" : "Poll");
                         });

}  // namespace

}  // namespace peers_test
