// Hostile peers against the real engine: one control (the victim) keeps a
// document open and asks for its view while another process does what no
// control should. The engine must refuse the hostile request cleanly and go
// on answering the victim, whose document survives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/engchannel.h"
#include "control/engwindow.h"
#include "control/tests/enginefixture.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwshared.h"
#include "qor_common/memory/osengwire.h"
#include "qor_common/memory/ossharedmem.h"

namespace hostile_test {

// Ends the test (and so fails it) when the engine holds a request far
// longer than any answer takes: the faults under test hang forever. The
// engine goes too, else the test runner would wait for it.
pid_t gEnginePid = 0;
struct Watchdog {
  explicit Watchdog(unsigned seconds) {
    signal(SIGALRM, [](int) {
      if (gEnginePid > 0) kill(gEnginePid, SIGKILL);
      static const char kText[] = "the engine did not answer in time\n";
      (void)!write(2, kText, sizeof(kText) - 1);
      _exit(3);
    });
    alarm(seconds);
  }
  ~Watchdog() { alarm(0); }
};

class HostileTest : public ControlTest {
 protected:
  // The victim: a control with the sample drawing open in its window.
  void OpenVictim() {
    victim_ = Open();
    ASSERT_NE(victim_, nullptr);
    pixels_ = EngHandOverWindowSurface(victim_, nullptr, 64, 48);
    ASSERT_NE(pixels_, nullptr);
    std::vector<uint8_t> block(kEngMethodBlockSize);
    const std::u16string sample = SamplePath("sample.cgm");
    ASSERT_EQ(EngCallMethod(victim_, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                            sample.c_str()),
              10);
    ASSERT_TRUE(EngReadMethodReply(victim_, block.data()));
    ASSERT_NE(victim_->docWindow, 0u);
    gEnginePid = victim_->enginePid;
  }
  // The victim's view is drawn again (1) from its live document; -1000 when
  // its connection is gone (the control's send would answer 1 without one).
  int32_t VictimView() {
    if (!victim_->client || PCH_ClientFd(victim_->client) < 0) return -1000;
    uint8_t header[kEngHeaderSize];
    EngFillHeader(victim_, header);
    ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
    ENG_PutU32(header + kEngHdrKind, EngKindHeader);
    return EngSend(victim_, EngMsgViewUpdate, header, sizeof(header));
  }
  void TearDown() override {
    if (victim_) EngCloseConnection(victim_);
    if (pixels_) PW_DisposeSharedSurface(pixels_);
    ControlTest::TearDown();
  }
  EngConnection* victim_ = nullptr;
  PG_Surface* pixels_ = nullptr;
};

// Named pipes, devices, sockets and folders are refused before a byte is
// read: a pipe without a writer held the engine (and every control) until
// the asking control gave up, and a device such as /dev/zero never ends.
TEST_F(HostileTest, PathsThatAreNoFilesAreRefusedAtOnce) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  const std::string pipe = root_ + "/pipe.cgm", sock = root_ + "/sock.cgm";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  for (const std::string& path : {pipe, sock, std::string("/dev/zero"), root_}) {
    SCOPED_TRACE(path);
    Watchdog dog(60);
    const std::u16string p(path.begin(), path.end());
    EXPECT_EQ(EngCallMethod(hostile, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                            p.c_str()),
              -1);
    EXPECT_EQ(VictimView(), 1);
  }
  close(s);
  EngCloseConnection(hostile);
}

// Hundreds of connections that never speak cannot lock controls out: a
// control that connects and sends its handshake gets in.
TEST_F(HostileTest, APileOfIdleConnectionsLeavesRoomForAControl) {
  OpenVictim();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string socketPath = root_ + "/run/qorview/QorView3Class";
  // Ended however the test ends: it holds the test runner's output open.
  struct Child {
    pid_t pid;
    ~Child() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } pile{fork()};
  if (pile.pid == 0) {
    std::vector<int> fds;
    for (int i = 0; i < 300; ++i) {
      int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, socketPath.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(2);
      fds.push_back(fd);
    }
    (void)!write(ready[1], "p", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  {
    Watchdog dog(60);
    EngConnection* late = Open();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->connected, 1);
    EXPECT_EQ(VictimView(), 1);
    EngCloseConnection(late);
  }
  close(ready[0]);
  close(ready[1]);
}

// Memory that the engine maps and another process of the user cuts short
// under it: a control's window pixels (handed over unsealed), then the
// channel memory and its mutex. Each would raise SIGBUS in the engine; now
// the window is lost, the channel is made again for the next control, and
// the victim's requests are answered throughout (their replies in band).
TEST_F(HostileTest, MemoryCutShortUnderTheEngineCostsOnlyWhatWasCut) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  Watchdog dog(120);
  const int pixels = memfd_create("hostile", MFD_CLOEXEC);
  ASSERT_GE(pixels, 0);
  ASSERT_EQ(ftruncate(pixels, 64 * 48 * 4), 0);
  uint8_t rec[kPWWindowSurfaceRecord];
  ENG_PutU32(rec, hostile->controlWindow);
  ENG_PutU32(rec + 4, 64);
  ENG_PutU32(rec + 8, 48);
  ENG_PutU32(rec + 12, 64 * 4);
  int32_t result = -1;
  ASSERT_EQ(PCH_SendRequestWithFd(hostile->client, kPWKindWindowSurface, rec, sizeof(rec), pixels,
                                  &result, 30000),
            0);
  ASSERT_EQ(result, 0);
  hostile->clientRect = Rect{0, 0, 48, 64};
  ASSERT_EQ(ftruncate(pixels, 0), 0);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string sample = SamplePath("sample.cgm");
  EngCallMethod(hostile, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                sample.c_str());
  EXPECT_EQ(VictimView(), 1);
  close(pixels);

  // The channel memory, then its mutex.
  const std::string memory = "/DRAVIKMemFileMap_" + std::to_string(victim_->enginePid);
  struct stat run {};
  ASSERT_EQ(stat((root_ + "/run/qorview").c_str(), &run), 0);
  char mutex[128];
  std::snprintf(mutex, sizeof(mutex), "/QORVIEW_5_MUTEX_%llx_%llx_%u",
                static_cast<unsigned long long>(run.st_dev),
                static_cast<unsigned long long>(run.st_ino), static_cast<unsigned>(geteuid()));
  for (const std::string& object : {memory, std::string(mutex)}) {
    SCOPED_TRACE(object);
    const int fd = shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    EXPECT_TRUE(EngFetchPreferences(victim_));
    EXPECT_EQ(VictimView(), 1);
  }
  // The next control's connect makes both again, at their sizes.
  EngConnection* late = Open();
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(EngFetchPreferences(late));
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm" + memory).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kChannelMemorySize);
  ASSERT_EQ(stat((std::string("/dev/shm") + mutex).c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(VictimView(), 1);
  EngCloseConnection(late);
  EngCloseConnection(hostile);
}

}  // namespace hostile_test
