// The front end in a running engine, talked to over the channel socket as a
// control would: the real engine program refusing malformed and lying
// records while serving the next ones, the in-band reply matching the
// channel memory, preferences files that cannot be used starting it with the
// defaults, and notifications reaching the control that named the document
// last, in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/festartup.h"
#include "engine/frontend/tests/privatedirs.h"
#include "platform/channel/pchannel.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osshell.h"

namespace {

constexpr char kClass[] = "QorView3Class";

// Starts the engine program with stderr into errPath; returns its pid.
pid_t StartEngineProgram(const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* err = std::fopen(errPath.c_str(), "w");
    if (err) dup2(fileno(err), 2);
    setenv("QORVIEW_SHOW_STATE", "7", 1);
    execl(QOR_ENGINE_PATH, QOR_ENGINE_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

PCH_Client* Connect() {
  PCH_Client* c = nullptr;
  return PCH_ClientConnect(kClass, 20000, &c) == 0 ? c : nullptr;
}

// Ends an engine: the shut-down request, then at most 10 s before a kill.
void StopEngine(pid_t pid, PCH_Client* client) {
  int32_t r;
  if (client) {
    PCH_SendRequest(client, EngMsgShutdown, nullptr, 0, &r, 5000);
    PCH_ClientClose(client);
  }
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Stops the engine however the test ends: a failed assertion would leave it
// running, and the test runner would wait for it until its own time-out.
struct EngineGuard {
  pid_t pid;
  PCH_Client* client;
  ~EngineGuard() { StopEngine(pid, client); }
};

std::vector<uint8_t> Record(uint32_t kind, uint32_t size, uint32_t window, uint32_t doc = 0) {
  std::vector<uint8_t> r(size, 0);
  EngRequestHeader h = ENG_DefaultHeader();
  h.controlWindow = window;
  h.kind = kind;
  h.recordSize = size;
  h.docWindow = doc;
  ENG_EncodeHeader(h, r.data());
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EngineTest, RealEngineRefusesBadRecordsAndServesTheNextWithItsReplyInBand) {
  std::string err = PrivateConfigHome() + "/../engine1.err";
  pid_t engine = StartEngineProgram(err);
  PCH_Client* client = Connect();
  EngineGuard guard{engine, client};
  ASSERT_NE(client, nullptr) << ReadFile(err);
  int32_t result = 0;
  // The first answer comes once the engine's start-up is done, which takes
  // seconds under the sanitizers on a busy machine.
  ASSERT_EQ(PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 60000), 0);
  ASSERT_EQ(result, kEngHandshake);
  ASSERT_NE(OS_OpenSharedMemory(PCH_ClientServerPid(client)), nullptr);
  ASSERT_TRUE(OS_OpenMutex(kChannelMutexName));

  std::vector<uint8_t> prefs = Record(EngKindMethod, kEngMethodBlockSize, 0x5151);
  ENG_PutI32(prefs.data() + kEngMethodCode, 84);
  std::vector<uint8_t> lying = prefs;
  ENG_PutU32(lying.data() + kEngHdrRecordSize, 72);
  std::vector<uint8_t> wrongKind = prefs;
  ENG_PutU32(wrongKind.data() + kEngHdrKind, EngKindInput);
  std::vector<uint8_t> shortBlock(prefs.begin(), prefs.begin() + 1000);
  struct Case {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> record;
  };
  const Case bad[] = {{"size word that lies", EngMsgMethod, lying},
                      {"kind of another record", EngMsgMethod, wrongKind},
                      {"block cut short", EngMsgMethod, shortBlock},
                      {"no record at all", EngMsgMethod, {}},
                      {"close without its header", EngMsgCloseFile, {1, 2, 3}}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    result = 99;
    ASSERT_EQ(PCH_SendRequest(client, c.code, c.record.data(),
                              static_cast<uint32_t>(c.record.size()), &result, 5000), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PCH_ClientReply(client, nullptr), 0u);
  }
  // The next good request is served, its reply both in band and in memory.
  ASSERT_EQ(PCH_SendRequest(client, EngMsgMethod, prefs.data(), kEngMethodBlockSize, &result, 5000), 0);
  EXPECT_EQ(result, 10);
  const uint8_t* inBand = nullptr;
  ASSERT_EQ(PCH_ClientReply(client, &inBand), kEngPrefsSize);
  EngPrefsRecord p{};
  ASSERT_TRUE(ENG_DecodePrefs(inBand, kEngPrefsSize, &p));
  EXPECT_EQ(p.controlWindow, 0x5151u);
  EXPECT_EQ(p.annotationAge, -1);
  uint8_t fromMemory[kEngPrefsSize];
  int32_t length = 0;
  ASSERT_EQ(OS_TakeSharedMemoryReply(fromMemory, sizeof(fromMemory), &length), 0);
  EXPECT_EQ(length, static_cast<int32_t>(kEngPrefsSize));
  EXPECT_EQ(std::memcmp(fromMemory, inBand, kEngPrefsSize), 0);
  OS_CloseSharedMemory();
}

// The name of the channel mutex of the session whose run folder's parent is
// runtime (as the engine names it: the run folder's device and inode).
std::string SessionMutexObject(const std::string& runtime) {
  struct stat st {};
  if (stat((runtime + "/qorview").c_str(), &st) != 0) return "";
  char name[160];
  std::snprintf(name, sizeof(name), "/dev/shm/QORVIEW_5_MUTEX_%llx_%llx_%u",
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned>(geteuid()));
  return name;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// An engine killed outright (SIGKILL) leaves its channel mutex and memory
// behind. The mutex's name holds no process id but its session, so in
// another session nothing would replace it: the running engine of this
// session removes it (and the memory) at its next connect, and keeps its
// own.
TEST(EngineTest, AKilledEnginesMutexAndMemoryGoAtTheNextConnect) {
  const std::string err = PrivateConfigHome() + "/../engine-kept.err";
  pid_t engine = StartEngineProgram(err);
  PCH_Client* client = Connect();
  EngineGuard guard{engine, client};
  ASSERT_NE(client, nullptr) << ReadFile(err);
  int32_t result = 0;
  ASSERT_EQ(PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 60000), 0);
  ASSERT_EQ(result, kEngHandshake);
  const std::string own = SessionMutexObject(std::getenv("XDG_RUNTIME_DIR"));
  ASSERT_TRUE(Exists(own));

  // Another session's engine, connected once (so that its memory exists),
  // then killed.
  const std::string home = std::getenv("XDG_RUNTIME_DIR");
  const std::string other = PrivateConfigHome() + "/../other-run";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  const pid_t killed = StartEngineProgram(PrivateConfigHome() + "/../engine-killed.err");
  PCH_Client* otherClient = Connect();
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  struct Killer {
    pid_t pid;
    ~Killer() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } killer{killed};
  ASSERT_NE(otherClient, nullptr);
  ASSERT_EQ(PCH_SendRequest(otherClient, EngMsgConnect, nullptr, 0, &result, 60000), 0);
  PCH_ClientClose(otherClient);
  const std::string left = SessionMutexObject(other);
  const std::string memory = "/dev/shm/DRAVIKMemFileMap_" + std::to_string(killed);
  ASSERT_TRUE(Exists(left));
  ASSERT_TRUE(Exists(memory));
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  killer.pid = 0;
  EXPECT_TRUE(Exists(left)) << "nothing removes it on the engine's death";

  ASSERT_EQ(PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 60000), 0);
  EXPECT_EQ(result, kEngHandshake);
  EXPECT_FALSE(Exists(left)) << "the killed engine's mutex went at the connect";
  EXPECT_FALSE(Exists(memory)) << "and its channel memory";
  EXPECT_TRUE(Exists(own)) << "the running engine's own stays";
  ASSERT_TRUE(OS_OpenMutex(kChannelMutexName)) << "and opens";
  OS_CloseMutex();
}

// What lies at a path: its kind and mode, and its bytes or a link's target.
std::string WhatIsAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string state = std::to_string(st.st_mode) + ":";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof(target));
    state.append(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    state += ReadFile(path);
  }
  return state;
}

// A preferences file that cannot be used no longer keeps the engine (and so
// every control) from starting: the real engine starts with the default
// preferences and the user's file stays exactly as it was. As root every
// file can be read, so a link to itself stands in for the unreadable file.
TEST(EngineTest, EveryUnusablePreferencesFileStartsTheEngineWithTheDefaults) {
  const std::string folder = PrivateConfigHome() + "/KORVATH/QorDraw/Preferences";
  const std::string file = folder + "/QorView 7.3 Preferences.prf", other = folder + "/other.prf";
  const std::string header = "QorView Preferences File 10.34\n";
  auto write = [](const std::string& at, const std::string& bytes) {
    std::ofstream(at, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"empty", [&] { write(file, ""); }},
      {"garbage", [&] { write(file, std::string("\x7f""ELF\x02\x01\x01\0\0\0", 10)); }},
      {"truncated", [&] { write(file, header.substr(0, 9)); }},
      {"no header", [&] { write(file, "Tool Hand: 2\n"); }},
      {"folder", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }},
      {"unreadable",
       [&] {
         if (geteuid() == 0) {
           ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0);
         } else {
           write(file, header + "Redlining annotation age: 5\n");
           ASSERT_EQ(chmod(file.c_str(), 0), 0);
         }
       }},
      {"link to a damaged file",
       [&] {
         write(other, "\0\0\0\0");
         ASSERT_EQ(symlink(other.c_str(), file.c_str()), 0);
       }},
      {"values out of range", [&] {
         write(file, header + "Redlining line width: nan\nRedlining font size: 99999999999\n"
                              "Redlining annotation age: -7\nMinimal Frames per second: 1e308\n");
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
    c.make();
    const std::string before = WhatIsAt(file), beforeOther = WhatIsAt(other);
    const std::string err = PrivateConfigHome() + "/../prefs" + std::to_string(++round) + ".err";
    pid_t engine = StartEngineProgram(err);
    PCH_Client* client = Connect();
    EngineGuard guard{engine, client};
    ASSERT_NE(client, nullptr) << ReadFile(err);
    int32_t result = 0;
    ASSERT_EQ(PCH_SendRequest(client, EngMsgConnect, nullptr, 0, &result, 60000), 0)
        << ReadFile(err);
    ASSERT_EQ(result, kEngHandshake);
    std::vector<uint8_t> prefs = Record(EngKindMethod, kEngMethodBlockSize, 0x5151);
    ENG_PutI32(prefs.data() + kEngMethodCode, EngMethodGetPreferences);
    ASSERT_EQ(PCH_SendRequest(client, EngMsgMethod, prefs.data(), kEngMethodBlockSize, &result,
                              5000),
              0);
    const uint8_t* reply = nullptr;
    const uint32_t count = PCH_ClientReply(client, &reply);
    EngPrefsRecord p{};
    ASSERT_TRUE(ENG_DecodePrefs(reply, count, &p));
    EXPECT_EQ(p.toolsA, 0xC1D03E2Fu);
    EXPECT_EQ(p.lineWidth, 3.0);
    EXPECT_EQ(p.fontSize, 12);
    EXPECT_EQ(p.annotationAge, -1);
    EXPECT_EQ(WhatIsAt(file), before);
    EXPECT_EQ(WhatIsAt(other), beforeOther);
    chmod(file.c_str(), 0600);
  }
  ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// ---- notifications, with the front end in a forked engine ----------------------------

constexpr uint32_t kDoc = 4711;
bool OnlyDoc(uint32_t w) { return w == kDoc; }

// The tool set-up request (no handler of its own yet) stands in for the view
// window's mouse: it reports every code in turn to the control that named the
// document last.
int32_t NotifyAll(const FE_Request& request) {
  const uint32_t doc = request.header.docWindow;
  int32_t sent = 0;
  for (uint32_t code : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u})
    sent += FE_NotifyControl(doc, code, static_cast<int32_t>(code * 100 + request.header.stateWord));
  // Then a press that found an object: the control is told to read it.
  const std::u16string id = request.header.stateWord == 1 ? u"pump" : u"valve";
  const FE_HitObject object{id.data(), id.size(), nullptr, 0, 1, 0};
  WriteHitRecord(&object, &request.header, 1, 2);
  sent += FE_NotifyControl(doc, 2, static_cast<int32_t>(kHitObject));
  return sent;
}

pid_t ForkFrontEndEngine() {
  pid_t pid = fork();
  if (pid == 0) {
    FE_InstallAppProcs();
    // No hatch library lies beside the test: the start-up's own steps, not
    // the engine program's (which an earlier suite may have assembled).
    FE_SetStartupHooks(nullptr);
    FE_DocumentHooks docs{OnlyDoc, nullptr, nullptr, nullptr};
    FE_SetDocumentHooks(&docs);
    static constexpr FE_RequestEntry kNotify[] = {{EngMsgConfigTools, NotifyAll}};
    static constexpr FE_RequestTableProc kTables[] = {[] { return std::span<const FE_RequestEntry>(kNotify); }};
    FE_SetRequestTables(kTables);
    static int instance;
    _exit(WinMain(&instance, nullptr, u"", kShowMinNoActive));
  }
  return pid;
}

TEST(EngineTest, NotificationsGoInOrderToTheControlOfTheDocumentsLastHeader) {
  pid_t engine = ForkFrontEndEngine();
  PCH_Client* a = Connect();
  EngineGuard guard{engine, a};
  PCH_Client* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct Got {
    std::vector<PCH_Notification> notes;
  } gotA, gotB;
  auto keep = [](void* ctx, const PCH_Notification* n) { static_cast<Got*>(ctx)->notes.push_back(*n); };
  PCH_ClientSetNotifyProc(a, keep, &gotA);
  PCH_ClientSetNotifyProc(b, keep, &gotB);
  int32_t result = 0;
  // A control's connect makes the channel's memory, where hit records go.
  ASSERT_EQ(PCH_SendRequest(a, EngMsgConnect, nullptr, 0, &result, 10000), 0);
  std::vector<uint8_t> fromA = Record(EngKindHeader, kEngHeaderSize, 0xA1, kDoc);
  ENG_PutU32(fromA.data() + 32, 1);
  ASSERT_EQ(PCH_SendRequest(a, EngMsgConfigTools, fromA.data(), kEngHeaderSize, &result, 10000), 0);
  EXPECT_EQ(result, 9);
  std::vector<uint8_t> fromB = Record(EngKindHeader, kEngHeaderSize, 0xB2, kDoc);
  ENG_PutU32(fromB.data() + 32, 2);
  ASSERT_EQ(PCH_SendRequest(b, EngMsgConfigTools, fromB.data(), kEngHeaderSize, &result, 10000), 0);
  EXPECT_EQ(result, 9);
  // A document the engine does not know keeps no header: nobody is told.
  std::vector<uint8_t> unknown = Record(EngKindHeader, kEngHeaderSize, 0xA1, kDoc + 1);
  ASSERT_EQ(PCH_SendRequest(a, EngMsgConfigTools, unknown.data(), kEngHeaderSize, &result, 10000), 0);
  EXPECT_EQ(result, 0);
  PCH_ClientPump(a);
  PCH_ClientPump(b);
  const uint32_t codes[] = {2, 3, 4, 5, 6, 7, 8, 10};
  // Each control's note of the object it hit carries that object, though
  // the other control's hit replaced the record in the shared memory
  // before either read it; the other notes carry nothing.
  for (auto [got, window, state, id] : {std::tuple{&gotA, 0xA1u, 1u, u"pump"},
                                        std::tuple{&gotB, 0xB2u, 2u, u"valve"}}) {
    SCOPED_TRACE(window);
    ASSERT_EQ(got->notes.size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(got->notes[i].window, window);
      EXPECT_EQ(got->notes[i].message, kEngNotifyMessage);
      EXPECT_EQ(got->notes[i].wParam, codes[i]);
      EXPECT_EQ(got->notes[i].lParam, static_cast<int32_t>(codes[i] * 100 + state));
      EXPECT_TRUE(got->notes[i].side.empty());
    }
    const PCH_Notification& hit = got->notes[8];
    EXPECT_EQ(hit.lParam, static_cast<int32_t>(kHitObject));
    EngHitInfo info{};
    ASSERT_EQ(ENG_DecodeHit(hit.side.data(), hit.side.size(), &info), 1);
    EXPECT_EQ(std::u16string(info.id), id);
  }
  PCH_ClientClose(b);
}

}  // namespace
