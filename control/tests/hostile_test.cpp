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
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/enginput.h"
#include "control/client/engwindow.h"
#include "control/tests/enginefixture.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwshared.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/ossharedmem.h"

namespace hostile_test {

// A paint of the connection's view: the view update request, header alone
// (answered 1 once drawn, or the busy word).
int32_t SendViewUpdate(EngConnection* conn) {
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  ENG_PutU32(header + kEngHdrRecordSize, kEngHeaderSize);
  ENG_PutU32(header + kEngHdrKind, EngKindHeader);
  return EngSend(conn, EngMsgViewUpdate, header, sizeof(header));
}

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
    return SendViewUpdate(victim_);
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

// More controls come than the engine has places. Idle controls that hold
// nothing give way to newcomers, never the one showing a drawing; once
// every place is held by a control with a drawing, a newcomer is refused
// with the status that says so, and every holder keeps its document.
TEST_F(HostileTest, MoreControlsThanPlacesNeverCostAControlItsDocument) {
  OpenVictim();
  Watchdog dog(240);
  std::vector<EngConnection*> idle;
  for (int i = 0; i < 70; ++i) {
    EngConnection* c = nullptr;
    ASSERT_EQ(EngOpenConnection(EngNewControlWindow(), &c), 0) << "idle control " << i;
    idle.push_back(c);
  }
  EXPECT_EQ(VictimView(), 1) << "an idle crowd cost the victim its connection";
  for (EngConnection* c : idle) EngCloseConnection(c);
  const std::u16string sample = SamplePath("sample.cgm");
  std::vector<uint8_t> block(kEngMethodBlockSize);
  std::vector<EngConnection*> holders;
  int refused = 0;
  for (int i = 0; i < 70; ++i) {
    EngConnection* c = nullptr;
    const int status = EngOpenConnection(EngNewControlWindow(), &c);
    if (status != 0) {
      EXPECT_EQ(status, kEngTooManyControls);
      ++refused;
      continue;
    }
    ASSERT_EQ(EngCallMethod(c, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                            sample.c_str()),
              10)
        << "control " << i;
    ASSERT_TRUE(EngReadMethodReply(c, block.data()));
    holders.push_back(c);
  }
  // The victim holds one place; the others took the rest.
  EXPECT_EQ(holders.size(), static_cast<size_t>(kEngMaxControls - 1));
  EXPECT_EQ(refused, 70 - (kEngMaxControls - 1));
  EXPECT_EQ(VictimView(), 1);
  for (EngConnection* c : holders) {
    EXPECT_EQ(EngCallMethod(c, EngMethodGetExtent, block.data()), 10) << "a holder lost its document";
    EngCloseConnection(c);
  }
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

// ---- hostile drawings -----------------------------------------------------------
//
// The hostile control opens a file that is nested past any stack, past the
// import's budget, made of structures that cross, an image without data,
// or one that takes long. Its open fails cleanly (or is cancelled) and the
// victim's document stays and is served.

std::string WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

std::string WriteGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  gzFile gz = gzopen(path.c_str(), "wb1");
  EXPECT_NE(gz, nullptr);
  for (size_t at = 0; gz && at < bytes.size(); at += 1 << 20)
    gzwrite(gz, bytes.data() + at, static_cast<unsigned>(std::min<size_t>(1 << 20, bytes.size() - at)));
  if (gz) gzclose(gz);
  return path;
}

int32_t OpenFile(EngConnection* conn, const std::string& path) {
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string p(path.begin(), path.end());
  return EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr, p.c_str());
}

// Limits set for the engine this test starts, and taken away after.
struct ImportLimitsForTheEngine {
  explicit ImportLimitsForTheEngine(const char* text) { setenv("QOR_IMPORT_LIMITS", text, 1); }
  ~ImportLimitsForTheEngine() { unsetenv("QOR_IMPORT_LIMITS"); }
};

// A metafile of one picture: `open` repeated `count` times, then `close`
// as often. Repeated bytes are copied, not built element by element, so
// that files of millions of elements cost little to make.
std::vector<uint8_t> Repeated(const CgmBin& open, const CgmBin& close, int count) {
  std::vector<uint8_t> bytes = CgmBin().begin().version(4).picture().bytes;
  for (const CgmBin* unit : {&open, &close}) {
    const size_t at = bytes.size(), n = unit->bytes.size();
    if (n == 0) continue;
    bytes.resize(at + n * count);
    for (int i = 0; i < count; ++i) std::memcpy(&bytes[at + n * i], unit->bytes.data(), n);
  }
  const std::vector<uint8_t> tail = CgmBin().endPicture().end().bytes;
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// `count` lines that do not continue each other.
std::vector<uint8_t> ManyLines(int count) {
  return Repeated(CgmBin().elem(4, 1, Points({0, 0, 10, 10})), CgmBin(), count);
}

// Structures nested `depth` deep, each holding a line: segments, or
// application structures.
std::vector<uint8_t> Nested(int depth, bool segments) {
  CgmBin open, close;
  if (segments) open.elem(0, 6, CgmBytes().i16(1));
  else open.elem(0, 21, CgmBytes().str("o").str("grobject").i16(0)).elem(0, 22);
  open.elem(4, 1, Points({0, 0, 10, 10}));
  close.elem(0, segments ? 7 : 23);
  return Repeated(open, close, depth);
}

TEST_F(HostileTest, HostileFilesFailCleanlyAndTheOtherDocumentLives) {
  // Limits low enough to meet with small files; the victim's drawing is far
  // below them.
  ImportLimitsForTheEngine limits("objects=20000,floor=1000000,ratio=2");
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  // The segment that ends inside a figure (52 bytes): no over-read; the
  // drawing is empty but opens.
  const std::vector<uint8_t> crossing = {
      0x00, 0x22, 0x01, 0x74, 0x10, 0x22, 0x00, 0x04, 0x00, 0x62, 0x01, 0x70, 0x00,
      0x80, 0x30, 0xc2, 0x00, 0x00, 0x00, 0xc2, 0x00, 0x01, 0x40, 0x28, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x0a, 0x00, 0x0a, 0x01, 0x00, 0x00, 0xe0, 0x40, 0x28, 0x00,
      0x14, 0x00, 0x00, 0x00, 0x1e, 0x00, 0x0a, 0x01, 0x20, 0x00, 0xa0, 0x00, 0x40};
  // A JPEG that declares 65,500 x 3,050 pixels and holds no image data.
  std::vector<uint8_t> giant = {0xFF, 0xD8,
                                0xFF, 0xDB, 0x00, 0x43, 0x00};  // one table of 1s
  giant.insert(giant.end(), 64, 1);
  const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 3050 >> 8, 3050 & 0xFF, 65500 >> 8,
                           65500 & 0xFF, 0x01, 0x01, 0x11, 0x00};
  giant.insert(giant.end(), frame, frame + sizeof(frame));
  const uint8_t huffman[] = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0,
                             0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0x10, 0xFF, 0xC4, 0x00,
                             0x14, 0x10, 1,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  giant.insert(giant.end(), huffman, huffman + sizeof(huffman));
  const uint8_t scan[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  giant.insert(giant.end(), scan, scan + sizeof(scan));
  struct Case {
    const char* name;
    std::string path;
    int32_t result;
  } cases[] = {
      // As deep as the limit lets through: opened and drawn, every walk of
      // the document and the renderer at that depth.
      {"structures nested 256 deep", WriteFile(root_ + "/deep.cgm", Nested(256, false)), 10},
      {"100,000 nested segments", WriteFile(root_ + "/segments.cgm", Nested(100000, true)), -1},
      {"100,000 nested structures", WriteFile(root_ + "/structures.cgm", Nested(100000, false)), -1},
      {"more objects than the budget", WriteFile(root_ + "/objects.cgm", ManyLines(30000)), -1},
      {"a gzip stream that expands past the budget", WriteGzip(root_ + "/bomb.cgz", ManyLines(200000)), -1},
      {"a segment that ends inside a figure", WriteFile(root_ + "/crossing.cgm", crossing), 10},
      {"a JPEG of 65,500 x 3,050 pixels without data", WriteFile(root_ + "/giant.jpg", giant), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenFile(hostile, c.path), c.result);
    EXPECT_EQ(VictimView(), 1);
  }
  EngCloseConnection(hostile);
}

// A long import tells its control how far it is; meanwhile the victim's
// requests get the busy answer at once instead of waiting for the import;
// the importing control cancels it, after which the victim is served again.
TEST_F(HostileTest, LongImportShowsProgressAnswersOthersBusyAndCanBeCancelled) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  const std::string path = WriteGzip(root_ + "/long.cgz", ManyLines(4000000));
  struct Heard {
    std::atomic<int> frames{0};
    std::atomic<int32_t> last{-2};
  } heard;
  EngSetProgressProc(
      hostile,
      [](void* context, int32_t permille) {
        auto* h = static_cast<Heard*>(context);
        h->frames++;
        h->last = permille;
        return true;
      },
      &heard);
  int32_t result = 0;
  std::thread importing([&] { result = OpenFile(hostile, path); });
  for (int i = 0; i < 30000 && heard.frames < 3; ++i) usleep(1000);
  ASSERT_GE(heard.frames, 3) << "no progress heard";
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VictimView(), kChannelBusyResult);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  EXPECT_LT(ms[ms.size() / 2], 100.0) << "answers took " << ms.front() << " to " << ms.back() << " ms";
  EXPECT_TRUE(EngCancelRequest(hostile));
  importing.join();
  EXPECT_EQ(result, -1);
  EXPECT_GE(heard.last, 0);
  EXPECT_LT(heard.last, 1000);
  EXPECT_EQ(VictimView(), 1);
  // The cancelled control is served again too.
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EXPECT_EQ(EngCallMethod(hostile, EngMethodGetRootObject, block.data()), 10);
  EngCloseConnection(hostile);
}

}  // namespace hostile_test

// ---- controls side by side ----------------------------------------------------------
//
// The engine is shared: one control's shutdown, connect or draw must not
// cost the others their connection or their documents.

namespace hostile_test {

// Counts the progress frames the control hears for its requests.
void CountProgress(EngConnection* conn, std::atomic<int>* frames) {
  EngSetProgressProc(
      conn,
      [](void* context, int32_t) {
        ++*static_cast<std::atomic<int>*>(context);
        return true;
      },
      frames);
}

// Starts an import of a long drawing by the connection, in a thread that
// leaves its result in *result, and waits until progress of it is heard
// (the caller checks *frames: at least 3 once the import runs).
std::thread StartLongImport(const std::string& root, EngConnection* conn, std::atomic<int>* frames,
                            int32_t* result) {
  const std::string path = WriteGzip(root + "/long.cgz", ManyLines(4000000));
  CountProgress(conn, frames);
  std::thread importing([conn, path, result] { *result = OpenFile(conn, path); });
  for (int i = 0; i < 30000 && *frames < 3; ++i) usleep(1000);
  return importing;
}

// A click that meets another control's import is asked again rather than
// lost: once the import ends (here: is cancelled) within the wait, the click
// is served. A paint meeting the same import takes its busy answer as it is.
TEST_F(HostileTest, AClickDuringAnotherControlsImportIsServedWhenItEnds) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  std::atomic<int> frames{0};
  int32_t opened = 0;
  std::thread importing = StartLongImport(root_, hostile, &frames, &opened);
  ASSERT_GE(frames, 3) << "no progress heard";
  EXPECT_EQ(VictimView(), kChannelBusyResult);
  std::atomic<int32_t> clicked{kChannelBusyResult};
  std::atomic<bool> answered{false};
  std::thread clicking([&] {
    uint8_t rec[kEngInputSize];
    EngFillInputRecord(victim_, rec);
    ENG_PutI32(rec + 72, 5);
    ENG_PutI32(rec + 76, 5);
    ENG_PutU32(rec + 80, 0);
    clicked = EngSend(victim_, EngMsgClick, rec, kEngInputSize);
    answered = true;
  });
  usleep(300 * 1000);
  EXPECT_FALSE(answered) << "the click was answered during the import: " << clicked;
  EXPECT_TRUE(EngCancelRequest(hostile));
  importing.join();
  clicking.join();
  EXPECT_EQ(opened, -1);
  EXPECT_NE(clicked, kChannelBusyResult) << "the click was lost to the busy answer";
  EXPECT_GE(clicked, 0);
  EXPECT_EQ(VictimView(), 1);
  EngCloseConnection(hostile);
}

// The object a hit test or a click found is the asker's to read, whatever
// another control asks before it does: the hit record lives in a memory
// every control shares, and a page opening a drawing beside the one clicked
// used to replace it (the click then read an object without links and
// followed nothing).
TEST_F(HostileTest, AControlReadsTheObjectItHitWhateverAnotherControlHitsMeanwhile) {
  Watchdog watchdog(60);
  OpenVictim();
  EngConnection* other = Open();
  ASSERT_NE(other, nullptr);
  PG_Surface* otherPixels = EngHandOverWindowSurface(other, nullptr, 64, 48);
  ASSERT_NE(otherPixels, nullptr);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string catalogue = SamplePath("catalogue.cgm");
  for (EngConnection* conn : {victim_, other}) {
    ASSERT_EQ(EngCallMethod(conn, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                            catalogue.c_str()),
              10);
    ASSERT_TRUE(EngReadMethodReply(conn, block.data()));
  }
  auto at = [](int32_t x, int32_t y) {
    EventRecord e{};
    e.whereH = x;
    e.whereV = y;
    return e;
  };
  // Two points on two different parts of the drawing.
  std::map<std::u16string, EventRecord> parts;
  for (int32_t y = 2; y < 48 && parts.size() < 2; y += 3)
    for (int32_t x = 2; x < 64 && parts.size() < 2; x += 3) {
      EngHitInfo hit{};
      if (EngCmd_HitTest(victim_, at(x, y), &hit) & kEngHitObject) parts.emplace(hit.id, at(x, y));
    }
  ASSERT_EQ(parts.size(), 2u) << "the catalogue shows fewer than two parts";
  const auto& [mine, myPoint] = *parts.begin();
  const auto& [theirs, theirPoint] = *parts.rbegin();
  // The victim's hit test is answered; before it reads the object, the other
  // control hit-tests its own part and reads it.
  ASSERT_TRUE(EngSendHitTest(victim_, myPoint) & kEngHitObject);
  EngHitInfo theirHit{};
  ASSERT_TRUE(EngCmd_HitTest(other, theirPoint, &theirHit) & kEngHitObject);
  EXPECT_EQ(std::u16string(theirHit.id), theirs);
  EngHitInfo myHit{};
  ASSERT_TRUE(EngReadHitRecord(victim_, &myHit)) << "the other control's read took the victim's hit";
  EXPECT_EQ(std::u16string(myHit.id), mine);
  // Read once, as before.
  EXPECT_FALSE(EngReadHitRecord(victim_, &myHit));
  EngCloseConnection(other);
  PW_DisposeSharedSurface(otherPixels);
}

// A control other than the victim asks the engine to shut down: the engine
// closes that control's document and connection and goes on serving the
// victim. Once the victim is the only control, its shutdown ends the engine.
TEST_F(HostileTest, AShutdownEndsOnlyTheAskersShareWhileOthersAreConnected) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string sample = SamplePath("sample.cgm");
  ASSERT_EQ(EngCallMethod(hostile, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                          sample.c_str()),
            10);
  ASSERT_TRUE(EngReadMethodReply(hostile, block.data()));
  const uint32_t hostileDoc = hostile->docWindow;
  ASSERT_NE(hostileDoc, 0u);
  ASSERT_EQ(EngCallMethod(hostile, EngMethodGetExtent, block.data()), 10);
  int32_t result = -1;
  ASSERT_EQ(PCH_SendRequest(hostile->client, EngMsgShutdown, nullptr, 0, &result, 30000), 0);
  EXPECT_EQ(result, kEngShutdownShared);
  // The asker's connection is ended after its answer.
  EXPECT_NE(PCH_SendRequest(hostile->client, EngMsgRefresh, nullptr, 0, &result, 30000), 0);
  EngCloseConnection(hostile);
  EXPECT_EQ(VictimView(), 1);
  // The asker's document went with it: a new control asking for that
  // window's extent finds no document there.
  EngConnection* late = Open();
  ASSERT_NE(late, nullptr);
  late->docWindow = hostileDoc;
  EXPECT_EQ(EngCallMethod(late, EngMethodGetExtent, block.data()), -1);
  EXPECT_TRUE(EngShutdownEngine(late));
  EXPECT_EQ(VictimView(), 1) << "a control's shutdown ended the engine of another";
  EngCloseConnection(late);
  // Alone now, the victim's shutdown is obeyed.
  ASSERT_EQ(PCH_SendRequest(victim_->client, EngMsgShutdown, nullptr, 0, &result, 30000), 0);
  EXPECT_EQ(result, 0);
  for (int i = 0; i < 1000 && kill(victim_->enginePid, 0) == 0; ++i) {
    waitpid(victim_->enginePid, nullptr, WNOHANG);
    usleep(10000);
  }
  EXPECT_NE(kill(victim_->enginePid, 0), 0) << "the last control's shutdown was not obeyed";
}

// A control that connects while another one imports meets the busy answer
// to its connect and its preferences request: it waits and asks again
// instead of taking the answer for a wrong engine (and shutting it down).
TEST_F(HostileTest, AControlConnectsWhileAnotherImports) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  std::atomic<int> frames{0};
  int32_t result = 0;
  std::thread importing = StartLongImport(root_, hostile, &frames, &result);
  ASSERT_GE(frames, 3) << "the import did not start";
  // The import is given up a while after the newcomer started to connect.
  std::thread giveUp([&] {
    usleep(700 * 1000);
    EngCancelRequest(hostile);
  });
  EngConnection* late = nullptr;
  const int status = EngOpenConnection(EngNewControlWindow(), &late);
  giveUp.join();
  importing.join();
  EXPECT_EQ(status, 0);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->connected, 1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(VictimView(), 1);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string sample = SamplePath("sample.cgm");
  EXPECT_EQ(EngCallMethod(late, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                          sample.c_str()),
            10);
  EngCloseConnection(late);
  EngCloseConnection(hostile);
}

// 32 controls start at once (a page of 32 viewers): each one connects, gets
// its window's pixels over, opens a drawing and has it drawn, while the
// others import and draw theirs; the victim's document lives throughout.
TEST_F(HostileTest, ThirtyTwoControlsStartingAtOnceAllConnectAndOpen) {
  OpenVictim();
  const std::u16string sample = SamplePath("sample.cgm");
  const std::string drawing(sample.begin(), sample.end());
  constexpr int kControls = 32;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kControls; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(90);  // all start when the pipe closes
      alarm(300);
      EngConnection* conn = nullptr;
      if (EngOpenConnection(EngNewControlWindow(), &conn) != 0 || !conn) _exit(10);
      PG_Surface* pixels = EngHandOverWindowSurface(conn, nullptr, 64, 48);
      if (!pixels) _exit(11);
      if (OpenFile(conn, drawing) != 10) _exit(12);
      uint8_t header[kEngHeaderSize];
      EngFillHeader(conn, header);
      // A paint may be answered busy (others draw); a method is waited out.
      EngSend(conn, EngMsgViewUpdate, header, sizeof(header));
      std::vector<uint8_t> block(kEngMethodBlockSize);
      if (EngCallMethod(conn, EngMethodGetRootObject, block.data()) != 10) _exit(13);
      EngCloseConnection(conn);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  Watchdog dog(600);
  int connected = 0;
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a control ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status))
        << " (10 connect, 11 pixels, 12 open, 13 request)";
    connected += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(connected, kControls);
  EXPECT_EQ(VictimView(), 1);
}

// `count` lines across the picture, each one through its centre at another
// slope: a picture that shows whether one of them went missing.
std::vector<uint8_t> Fan(int count) {
  std::vector<uint8_t> bytes = CgmBin().begin().version(4).picture().bytes;
  for (int i = 0; i < count; ++i) {
    const int y = 10000 * i / count;
    const std::vector<uint8_t> line = CgmBin().elem(4, 1, Points({0, y, 10000, 10000 - y})).bytes;
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  const std::vector<uint8_t> tail = CgmBin().endPicture().end().bytes;
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The view of the drawing drawn into a window of 640 x 480 by a control of
// its own (method 1, answered once the picture is there): its pixels, and
// the control, which is left open.
std::vector<uint8_t> DrawnPixels(EngConnection* conn, PG_Surface* pixels) {
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EXPECT_EQ(EngCallMethod(conn, EngMethodUpdateView, block.data()), 10);
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < pixels->height; ++y) {
    const uint8_t* row = pixels->bits + size_t(y) * pixels->rowBytes;
    for (int32_t x = 0; x < pixels->width; ++x) out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
  }
  return out;
}

// Sets the engine's slice length for the engine the test starts next.
struct SliceLengthForTheEngine {
  explicit SliceLengthForTheEngine(const char* ms) { setenv("QOR_DRAW_SLICE_MS", ms, 1); }
  ~SliceLengthForTheEngine() { unsetenv("QOR_DRAW_SLICE_MS"); }
};

// A control with a window of 640 x 480 and, given a path, that drawing
// open; its window's pixels are filled with 0x55, so that a picture that
// never reached them shows. Its connection and pixels go with it.
struct DrawingControl {
  EngConnection* conn = nullptr;
  PG_Surface* pixels = nullptr;
  DrawingControl(EngConnection* c, const std::string& path) : conn(c) {
    if (!conn) return;
    pixels = EngHandOverWindowSurface(conn, nullptr, 640, 480);
    if (!pixels || (!path.empty() && (OpenFile(conn, path) != 10 || !EngReadMethodReply(conn, nullptr)))) return;
    std::memset(pixels->bits, 0x55, size_t(pixels->rowBytes) * pixels->height);
  }
  ~DrawingControl() {
    EngCloseConnection(conn);
    PW_DisposeSharedSurface(pixels);
  }
  bool Ready() const { return pixels && conn->docWindow; }
  // The view drawn again and shown in the window (method 1, answered 10
  // once the picture is there).
  int32_t Draw() {
    std::vector<uint8_t> block(kEngMethodBlockSize);
    return EngCallMethod(conn, EngMethodUpdateView, block.data());
  }
  // The view's picture made again (a paint: answered with the draw's
  // result, 1 drawn).
  int32_t Paint() { return SendViewUpdate(conn); }
  // The pixels of the window a picture reached.
  size_t Reached() const {
    size_t n = 0;
    for (int32_t y = 0; y < pixels->height; ++y)
      for (int32_t x = 0; x < pixels->width; ++x)
        n += pixels->bits[size_t(y) * pixels->rowBytes + 4 * x] != 0x55;
    return n;
  }
};

// The first draw of a large drawing, made whole (an engine told to draw
// every view whole), holds the engine's loop: meanwhile other controls get
// the busy answer at once; a paint takes it as it is, a snapshot waits it
// out. They are served again after it, and the picture is in the drawing
// control's window.
TEST_F(HostileTest, ALongDrawAnswersOthersBusy) {
  SliceLengthForTheEngine wholeDraws("0");
  OpenVictim();
  DrawingControl hostile(Open(), WriteFile(root_ + "/many.cgm", ManyLines(1000)));
  ASSERT_TRUE(hostile.Ready());
  std::atomic<int> frames{0};
  CountProgress(hostile.conn, &frames);
  std::atomic<bool> drawn{false};
  int32_t drawnResult = 0;
  std::thread drawing([&] {
    drawnResult = hostile.Draw();
    drawn = true;
  });
  // Once the draw has told its progress, the victim's request is answered
  // busy at once.
  for (int i = 0; i < 60000 && frames == 0 && !drawn; ++i) usleep(500);
  const int32_t during = VictimView();
  const int paintDuring = EngCompositeEngineWindows(victim_, pixels_);
  const bool stillDrawing = !drawn;
  if (stillDrawing) EXPECT_EQ(paintDuring, kEngCompositeBusy);
  EXPECT_GE(EngCompositeEngineWindowsWaiting(victim_, pixels_), 0);
  drawing.join();
  EXPECT_EQ(drawnResult, 10);
  EXPECT_GT(frames, 0) << "the draw told no progress";
  EXPECT_EQ(during, kChannelBusyResult);
  EXPECT_EQ(VictimView(), 1);
  EXPECT_GT(hostile.Reached(), 10000u) << "the picture did not reach the drawing control's window";
}

// While a document's view is drawn in slices (the engine's default), the
// document is the draw's: another control's method about it is answered
// busy, and asked again it is served once the picture is complete; a paint
// of it has the rest of the draw made first. The drawing control gets its
// picture either way.
TEST_F(HostileTest, ADocumentDrawnInSlicesIsTheDrawsUntilItsPictureIsComplete) {
  const std::string path = WriteFile(root_ + "/many.cgm", ManyLines(1000));
  std::vector<uint8_t> block(kEngMethodBlockSize);
  for (bool paint : {false, true}) {
    SCOPED_TRACE(paint ? "a paint" : "a method");
    DrawingControl drawing(Open(), path);
    ASSERT_TRUE(drawing.Ready());
    // Another control, of a window of its own, asks about that document.
    DrawingControl other(Open(), "");
    ASSERT_NE(other.pixels, nullptr);
    other.conn->docWindow = drawing.conn->docWindow;
    std::atomic<bool> drawn{false};
    int32_t drawnResult = 0;
    std::thread draw([&] {
      drawnResult = drawing.Draw();
      drawn = true;
    });
    // Not asked again: the busy answer itself shows the draw under way.
    other.conn->busyWaitMs = 0;
    int32_t answer = 0;
    for (int i = 0; i < 3000 && !drawn && answer != kChannelBusyResult; ++i)
      if ((answer = EngCallMethod(other.conn, EngMethodGetExtent, block.data())) != kChannelBusyResult)
        usleep(1000);
    other.conn->busyWaitMs = kEngBusyWaitMs;
    EXPECT_EQ(answer, kChannelBusyResult) << "the draw was not seen under way";
    if (paint) {
      EXPECT_EQ(other.Paint(), 1);
    } else {
      EXPECT_EQ(EngCallMethod(other.conn, EngMethodGetExtent, block.data()), 10);
    }
    draw.join();
    EXPECT_EQ(drawnResult, 10);
    EXPECT_GT(drawing.Reached(), 10000u) << "the picture did not reach the drawing control's window";
  }
}

// A draw that runs long is made in slices: between them the other controls
// are served (not answered busy), each within 100 ms; the drawing control
// is answered once its picture is complete, and the picture is the one a
// draw made whole gives.
TEST_F(HostileTest, ALongDrawIsMadeInSlicesWhileOthersAreServed) {
  const std::string path = WriteFile(root_ + "/fan.cgm", Fan(800));
  std::vector<uint8_t> whole;
  {
    // The reference: an engine that draws every view whole.
    SliceLengthForTheEngine noSlices("0");
    EngConnection* conn = Open();
    ASSERT_NE(conn, nullptr);
    PG_Surface* pixels = EngHandOverWindowSurface(conn, nullptr, 640, 480);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(OpenFile(conn, path), 10);
    ASSERT_TRUE(EngReadMethodReply(conn, nullptr));
    whole = DrawnPixels(conn, pixels);
    const pid_t engine = conn->enginePid;
    EXPECT_TRUE(EngShutdownEngine(conn));
    EngCloseConnection(conn);
    PW_DisposeSharedSurface(pixels);
    waitpid(engine, nullptr, 0);
  }
  SliceLengthForTheEngine slices("50");
  OpenVictim();
  EngConnection* drawing = Open();
  ASSERT_NE(drawing, nullptr);
  PG_Surface* pixels = EngHandOverWindowSurface(drawing, nullptr, 640, 480);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(OpenFile(drawing, path), 10);
  ASSERT_TRUE(EngReadMethodReply(drawing, nullptr));
  std::memset(pixels->bits, 0x55, size_t(pixels->rowBytes) * pixels->height);
  std::atomic<bool> drawn{false};
  std::vector<uint8_t> sliced;
  const auto started = std::chrono::steady_clock::now();
  std::thread draw([&] {
    sliced = DrawnPixels(drawing, pixels);
    drawn = true;
  });
  // The victim's own view is drawn again and again while the long draw
  // goes on: each time answered, and soon (within a slice and an object;
  // on a loaded machine a few answers wait for the engine to be given the
  // processor at all, so the bound holds for 95 in 100 of them).
  int servedDuring = 0;
  std::vector<double> waits;
  while (!drawn) {
    const auto asked = std::chrono::steady_clock::now();
    const int32_t answer = VictimView();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (drawn) break;
    EXPECT_EQ(answer, 1);
    servedDuring += answer == 1;
    waits.push_back(ms);
  }
  draw.join();
  const double drawMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::sort(waits.begin(), waits.end());
  const double most = waits.empty() ? 0 : waits[waits.size() * 95 / 100];
  std::printf("long draw %.0f ms; the other control served %d times meanwhile, 95 in 100 within %.1f ms, "
              "longest wait %.1f ms\n",
              drawMs, servedDuring, most, waits.empty() ? 0 : waits.back());
  EXPECT_GE(servedDuring, 3) << "the draw took " << drawMs << " ms";
  EXPECT_LT(most, 100.0);
  ASSERT_EQ(sliced.size(), whole.size());
  EXPECT_TRUE(sliced == whole) << "the picture drawn in slices differs from the one drawn whole";
  EXPECT_EQ(VictimView(), 1);
  EngCloseConnection(drawing);
  PW_DisposeSharedSurface(pixels);
}

// A 3D assembly whose import runs long: `levels` files, each one's four
// parts linking the next file, 4^(levels - 1) placed parts in all (under
// the import's budget for a real assembly).
std::string WriteAssembly(const std::string& dir, int levels) {
  for (int k = 0; k < levels; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "level%02d", k);
    std::string text = "C 1 0\nI 0 1 0 0 " + std::string(name) + "\n";
    for (int i = 0; k + 1 < levels && i < 4; ++i) {
      char next[32];
      std::snprintf(next, sizeof next, "level%02d.ed", k + 1);
      text += "C " + std::to_string(i + 2) + " 1\nI 0 " + std::to_string(i + 2) + " 0 0 part" +
              std::to_string(i) + "\nL " + std::to_string(10 + i) + " " + std::to_string(i + 2) + " 0 0 " +
              next + "\n";
    }
    WriteFile(dir + "/" + name + ".ed", std::vector<uint8_t>(text.begin(), text.end()));
  }
  return dir + "/level00.ed";
}

// A control opening a 3D assembly gives up mid-import, or goes (its
// connection hung up): the engine ends the import and answers the victim
// again. (The assembly's walk tells no share done: the victim's busy
// answer is what shows the import under way.)
TEST_F(HostileTest, A3DImportEndsWhenItsControlGivesUpOrGoes) {
  OpenVictim();
  const std::string path = WriteAssembly(root_, 10);
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hung up" : "cancelled");
    EngConnection* hostile = Open();
    ASSERT_NE(hostile, nullptr);
    std::atomic<int32_t> result{kChannelBusyResult};
    std::thread importing([&] { result = OpenFile(hostile, path); });
    bool busy = false;
    for (int i = 0; i < 6000 && !busy && result == kChannelBusyResult; ++i) {
      busy = VictimView() == kChannelBusyResult;
      if (!busy) usleep(10000);
    }
    if (hangUp)
      shutdown(PCH_ClientFd(hostile->client), SHUT_RDWR);
    else
      EXPECT_TRUE(EngCancelRequest(hostile));
    importing.join();
    ASSERT_TRUE(busy) << "the import was not seen under way; it ended with " << result;
    EXPECT_NE(result, 10) << "the import was not ended";
    // Served again once the engine has ended the import.
    int32_t after = kChannelBusyResult;
    for (int i = 0; i < 3000 && (after = VictimView()) == kChannelBusyResult; ++i) usleep(10000);
    EXPECT_EQ(after, 1);
    EngCloseConnection(hostile);
  }
}

// An assembly of under 2 KB whose instances make far more than their count
// says (data/instanced, made by make-instanced-assembly.py: 100,000 cubes
// of six faces, 111,111 instances, well inside the instance budget; each
// face of each placement a mesh of the engine's): refused at once by what
// it makes, with the budget named, and meanwhile the victim is answered
// (busy at worst) without waiting. It held the engine for minutes and
// gigabytes, and its draw then held it again; it is given 30 s here and
// cancelled after them.
TEST_F(HostileTest, AnAssemblyWhoseInstancesMakeTooMuchIsRefusedWhileOthersAreAnswered) {
  OpenVictim();
  EngConnection* hostile = Open();
  ASSERT_NE(hostile, nullptr);
  const std::string path = std::string(QOR_TEST_DATA) + "/instanced/cubes10x5.hns";
  Watchdog dog(150);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  std::atomic<bool> done{false};
  int32_t result = 0;
  const auto started = std::chrono::steady_clock::now();
  std::thread opening([&] {
    const std::u16string p(path.begin(), path.end());
    result = EngCallMethod(hostile, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr, p.c_str());
    done = true;
  });
  std::vector<double> waits;
  bool cancelled = false;
  while (!done) {
    if (!cancelled && std::chrono::steady_clock::now() - started > std::chrono::seconds(30))
      cancelled = EngCancelRequest(hostile);
    const auto asked = std::chrono::steady_clock::now();
    const int32_t answer = VictimView();
    waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    EXPECT_TRUE(answer == 1 || answer == kChannelBusyResult) << answer;
    usleep(5000);
  }
  opening.join();
  EXPECT_FALSE(cancelled) << "the open ran for more than 30 s";
  EXPECT_EQ(result, -1);
  ASSERT_TRUE(EngReadMethodReply(hostile, block.data()));
  char16_t reason[kEngFieldUnits + 1] = {};
  ENG_GetText(block.data() + kEngFieldC, kEngFieldUnits, reason);
  const std::u16string words(reason);
  EXPECT_EQ(words.rfind(u"not supported: ", 0), 0u) << std::string(words.begin(), words.end());
  EXPECT_NE(words.find(u"budget"), std::u16string::npos) << std::string(words.begin(), words.end());
  // How soon the answers came depends on how busy the machine is, so it is
  // reported, not asserted: what the test holds is that every question
  // asked while the open ran was answered, drawn or busy (above).
  std::sort(waits.begin(), waits.end());
  if (!waits.empty())
    std::printf("answers during the open: %zu, 95th percentile %.1f ms, longest %.1f ms\n", waits.size(),
                waits[waits.size() * 95 / 100], waits.back());
  EXPECT_EQ(VictimView(), 1);
  EngCloseConnection(hostile);
}

// The assembly of make-instanced-assembly.py with `levels` levels of ten
// instances in `dir`: 10^levels cubes of six faces, each face a mesh of
// the engine's (and its cube.hng beside it).
std::string WriteInstancedCubes(const std::string& dir, int levels) {
  FILE* in = std::fopen((std::string(QOR_TEST_DATA) + "/instanced/cube.hng").c_str(), "rb");
  std::vector<uint8_t> cube;
  for (int c; in && (c = std::fgetc(in)) != EOF;) cube.push_back(uint8_t(c));
  if (in) std::fclose(in);
  WriteFile(dir + "/cube.hng", cube);
  std::string text =
      "<HN_FILE type=\"HNS\" version=\"0301\">\n<section_index>\n<internal_section type=\"2\"/>\n"
      "</section_index>\n<section_structure>\n";
  for (int k = 0; k <= levels; ++k) {
    text += "<component name=\"c" + std::to_string(k) + "\">\n";
    if (k == 0) text += "<shape_source file_name=\"cube.hng\"/>\n";
    for (int i = 0; k > 0 && i < 10; ++i) text += "<component_instance index=\"" + std::to_string(k - 1) + "\"/>\n";
    text += "</component>\n";
  }
  text += "</section_structure>\n</HN_FILE>\n";
  return WriteFile(dir + "/cubes.hns", std::vector<uint8_t>(text.begin(), text.end()));
}

// A model whose draw runs long (1,000 cubes, 6,000 meshes, well inside the
// import's budget) is drawn in slices (short ones here, so that even a fast
// machine makes many): while its control waits for the frame, the victim's
// view is served between them, not answered busy, again and again; the
// drawing control is answered once the frame is complete and shown. Drawn
// whole, the model held every other control until its end. A draw whose
// control gives up ends, that control is told it failed, and the victim and
// a new control are served.
TEST_F(HostileTest, ALongModelDrawIsMadeInSlicesWhileOthersAreServed) {
  SliceLengthForTheEngine slices("2");
  OpenVictim();
  Watchdog dog(300);
  DrawingControl drawing(Open(), WriteInstancedCubes(root_, 3));
  ASSERT_TRUE(drawing.Ready());
  DrawingControl probe(Open(), "");
  ASSERT_NE(probe.pixels, nullptr);
  probe.conn->docWindow = drawing.conn->docWindow;
  probe.conn->busyWaitMs = 0;
  for (bool givesUp : {false, true}) {
    SCOPED_TRACE(givesUp ? "its control gives up" : "drawn to its end");
    std::atomic<bool> drawn{false};
    int32_t result = 0;
    std::thread draw([&] {
      result = drawing.Draw();
      drawn = true;
    });
    // The draw is seen under way: another control asking about the
    // document (not asked again) is answered busy.
    std::vector<uint8_t> block(kEngMethodBlockSize);
    bool underWay = false;
    for (int i = 0; i < 30000 && !drawn && !underWay; ++i)
      if (!(underWay = EngCallMethod(probe.conn, EngMethodGetExtent, block.data()) == kChannelBusyResult))
        usleep(500);
    EXPECT_TRUE(underWay) << "the draw was not seen under way";
    // Each answer the victim has from now on while the drawing control
    // still waits came between two slices of the draw.
    int servedDuring = 0, busyDuring = 0;
    std::vector<double> waits;
    while (!drawn) {
      const auto asked = std::chrono::steady_clock::now();
      const int32_t answer = VictimView();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
      if (drawn) break;
      EXPECT_TRUE(answer == 1 || answer == kChannelBusyResult) << answer;
      servedDuring += answer == 1;
      busyDuring += answer == kChannelBusyResult;
      waits.push_back(ms);
      // Cancelled again and again: a cancel that comes before the engine
      // took the request is not for it.
      if (givesUp && servedDuring >= 3) EngCancelRequest(drawing.conn);
    }
    draw.join();
    std::sort(waits.begin(), waits.end());
    if (!waits.empty())
      std::printf("model draw (%s): the victim served %d times and answered busy %d times meanwhile, "
                  "median wait %.2f ms, longest %.1f ms\n",
                  givesUp ? "given up" : "to its end", servedDuring, busyDuring, waits[waits.size() / 2],
                  waits.back());
    EXPECT_GE(servedDuring, 3) << "the victim was not served while the model was drawn";
    if (givesUp) {
      EXPECT_EQ(result, -1) << "the draw given up was not told failed";
    } else {
      EXPECT_EQ(result, 10);
      EXPECT_GT(EngCompositeEngineWindowsWaiting(drawing.conn, drawing.pixels), 0);
      EXPECT_GT(drawing.Reached(), 10000u) << "the frame did not reach the drawing control's window";
    }
    EXPECT_EQ(VictimView(), 1);
  }
  // A new control connects and opens its drawing at once.
  const std::u16string sample = SamplePath("sample.cgm");
  DrawingControl late(Open(), std::string(sample.begin(), sample.end()));
  EXPECT_TRUE(late.Ready());
}

// The engine's last control asks it to end, and another control starts
// right then: that one gets an engine that serves it (a new one, started
// while the other still ends) and opens its drawing. An ending engine that
// still took connections until it closed its server lost such a control.
TEST_F(HostileTest, AControlStartingAsTheEngineEndsGetsANewOne) {
  const std::u16string sample = SamplePath("sample.cgm");
  const std::string drawing(sample.begin(), sample.end());
  Watchdog dog(600);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Forked first: a process keeps one engine's channel at a time, and the
    // late control's engine is another than the one the first connects to.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t late = fork();
    ASSERT_GE(late, 0);
    if (late == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(90);  // starts when the pipe closes
      EngConnection* conn = nullptr;
      if (EngOpenConnection(EngNewControlWindow(), &conn) != 0 || !conn) _exit(10);
      if (OpenFile(conn, drawing) != 10) _exit(12);
      std::vector<uint8_t> block(kEngMethodBlockSize);
      if (EngCallMethod(conn, EngMethodGetRootObject, block.data()) != 10) _exit(13);
      EngCloseConnection(conn);
      _exit(0);
    }
    close(go[0]);
    // The last control: the engine of the round before, or a new one.
    EngConnection* last = Open();
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(OpenFile(last, drawing), 10);
    int32_t result = -1;
    ASSERT_EQ(PCH_SendRequest(last->client, EngMsgShutdown, nullptr, 0, &result, 30000), 0);
    close(go[1]);
    EXPECT_EQ(result, 0) << "the last control's shutdown was not obeyed";
    EngCloseConnection(last);
    int status = -1;
    ASSERT_EQ(waitpid(late, &status, 0), late);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the late control ended with "
        << (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status))
        << " (10 connect, 12 open, 13 request)";
  }
}

}  // namespace hostile_test
