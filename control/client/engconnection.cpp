// engconnection.cpp: finding or starting the engine, the handshake, the
// connection's life, and the facade.
#include "control/client/engconnection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/engui.h"
#include "control/client/engviewwin.h"
#include "platform/channel/pchannel.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwindow.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

extern char** environ;

namespace {

constexpr char kEngineClass[] = "QorView3Class";
constexpr char kEngineProgram[] = "QorEngine73";
constexpr int kStartWaitMs = 20000;
// A shutdown waits out a draw or an import of the engine's no longer than
// this (a person who closes a page is not kept waiting).
constexpr int32_t kShutdownBusyWaitMs = 10000;
// How long a shutdown waits for the engine's answer.
constexpr int32_t kShutdownAnswerWaitMs = 5000;
// How many times a control looks for an engine when the ones it meets are
// ending, and its pause before looking again when it found none taking it.
constexpr int kConnectRounds = 4;
constexpr int kConnectPauseMs = 20;

// The channel memory and its mutex are one per process; every connection
// to the engine shares them.
int gChannelUsers = 0;
int32_t gChannelPid = 0;

uint8_t* AcquireChannel(int32_t pid) {
  if (gChannelUsers > 0 && gChannelPid == pid && OS_GetSharedMemory()) {
    ++gChannelUsers;
    return OS_GetSharedMemory();
  }
  if (gChannelUsers > 0) return nullptr;  // another engine's channel is in use here
  uint8_t* mem = OS_OpenSharedMemory(pid);
  if (!mem) return nullptr;
  if (!OS_OpenMutex(kChannelMutexName)) {
    OS_CloseSharedMemory();
    return nullptr;
  }
  gChannelUsers = 1;
  gChannelPid = pid;
  return mem;
}

void ReleaseChannel() {
  if (gChannelUsers > 0 && --gChannelUsers == 0) {
    OS_CloseSharedMemory();
    gChannelPid = 0;
  }
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The engine's log when a control starts it: "QorEngine73.log" in the run
// folder, appended to (and begun anew once past a megabyte), 0600. -1
// when the run folder cannot be had.
int OpenEngineLog() {
  char folder[4096];
  if (PRF_GetRunFolder(folder, sizeof folder) != kNoErr) return -1;
  const std::string path = std::string(folder) + "/" + kEngineProgram + ".log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (st.st_size > (1 << 20) && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts the engine hidden, without arguments, in its own folder. Returns
// its process id, or -1. The engine serves every host of the session and
// outlives the one that started it, so it keeps nothing of that host's:
// not its terminal (what the engine says goes to its log), not its pipes.
// It is told it was started for controls, and ends once none is left.
pid_t StartEngine(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "QORVIEW_SHOW_STATE=", 19) != 0 &&
        std::strncmp(*e, "QORVIEW_STARTED_BY_CONTROL=", 27) != 0)
      env.emplace_back(*e);
  env.emplace_back("QORVIEW_SHOW_STATE=7");
  env.emplace_back("QORVIEW_STARTED_BY_CONTROL=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int log = OpenEngineLog();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    if (log >= 0)
      dup2(log, 2);
    else if (null >= 0)
      dup2(null, 2);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execve(path.c_str(), argv, envp.data());
    _exit(127);
  }
  if (log >= 0) close(log);
  return pid;
}

// What finding or starting the engine gave: a connection; nothing yet
// though an engine holds the name (the one started ended at once because
// another had started meanwhile); or nothing.
enum class Found { kClient, kAgain, kNone };

// Connects to the running engine, or starts one and waits until it takes
// the connection.
Found FindOrStartEngine(PCH_Client** out) {
  if (PCH_ClientConnect(kEngineClass, 0, out) == kNoErr) return Found::kClient;
  std::string path;
  if (!EngFindEngineExe(&path)) return Found::kNone;
  const pid_t pid = StartEngine(path);
  if (pid < 0) return Found::kNone;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  while (PCH_ClientConnect(kEngineClass, 50, out) != kNoErr) {
    int status = 0;
    // An engine that ended is not waited for: a failed start-up (exit
    // status 1), or it found another engine holding the name (0): a
    // control that started at the same time, or an ending engine that had
    // not let go of it yet.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Found::kAgain : Found::kNone;
    if (std::chrono::steady_clock::now() > deadline) return Found::kNone;
  }
  return Found::kClient;
}

void OnNotification(void* context, const PCH_Notification* n) {
  auto* conn = static_cast<EngConnection*>(context);
  if (n->message == kEngNotifyMessage && !n->side.empty()) conn->notifiedHit = n->side;
  if (n->message == kEngNotifyMessage && conn->notify)
    conn->notify(conn->notifyContext, n->wParam, n->lParam);
  else if (PW_IsWindow(conn->controlWindow))
    PW_PostMessage(conn->controlWindow, n->message, n->wParam, n->lParam);
}

void OnSocketReady(int, short, void* context) {
  EngPumpNotifications(static_cast<EngConnection*>(context));
}

}  // namespace

bool EngFindEngineExe(std::string* path) {
  const char* named = std::getenv("QOR_ENGINE");
  std::string candidate;
  if (named && *named) {
    candidate = named;
    // The engine starts in its own folder: a relative name is taken from
    // the folder the host runs in, before that changes.
    if (candidate[0] != '/') {
      if (char* cwd = getcwd(nullptr, 0)) {
        candidate = std::string(cwd) + "/" + candidate;
        std::free(cwd);
      }
    }
  } else {
    char16_t folder[kOSPathChars] = {};
    if (OS_GetProgramFolder(folder) != kNoErr) return false;
    candidate = STR_U16ToUtf8(folder) + kEngineProgram;
  }
  if (!IsProgram(candidate)) return false;
  if (path) *path = candidate;
  return true;
}

void EngUseBuildTreeEngine(const char* path) {
  const char* named = std::getenv("QOR_ENGINE");
  if ((named && *named) || EngFindEngineExe(nullptr)) return;
  if (path && access(path, X_OK) == 0) setenv("QOR_ENGINE", path, 1);
}

int32_t EngConnect(EngConnection* conn) {
  if (!conn) return 0;
  // A connection made here that meets an engine as it ends (it closes
  // before it answers, or answers that it ends) goes back to find or start
  // another, a few times; a connection the caller had is not replaced.
  const bool fresh = !conn->client;
  for (int round = 1;; ++round) {
    if (!conn->client) {
      PCH_Client* client = nullptr;
      const Found found = FindOrStartEngine(&client);
      if (found == Found::kNone) return 0;
      if (found == Found::kAgain) {
        if (round >= kConnectRounds) return 0;
        PCH_WaitScope waiting;
        usleep(kConnectPauseMs * 1000);
        continue;
      }
      conn->client = client;
      conn->enginePid = PCH_ClientServerPid(client);
      PCH_ClientSetNotifyProc(client, OnNotification, conn);
    }
    const int32_t result = EngSend(conn, EngMsgConnect, nullptr, 0);
    // No place for this control: another engine would not serve it either
    // (this one holds the name), so it is said at once.
    if (PCH_ClientRefused(conn->client)) return kEngTooManyControls;
    const bool ending = result == kErrEndOfData || result == kEngEndingAnswer;
    if (!fresh || !ending || round >= kConnectRounds) return result;
    PCH_ClientClose(conn->client);
    conn->client = nullptr;
    conn->enginePid = 0;
    conn->connected = 0;
  }
}

int EngOpenConnection(uint32_t controlWindow, EngConnection** out) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  auto* conn = new (std::nothrow) EngConnection{};
  if (!conn) return kErrMemory;
  conn->activeTool = 1;
  conn->toolsA = conn->currentA = 0xC1D03E2F;
  conn->toolsB = conn->currentB = 127;
  conn->toolOptions = 0x81000000;
  conn->toolbarByte = 1;
  conn->linkByte = 1;
  conn->controlWindow = controlWindow;
  conn->busyWaitMs = kEngBusyWaitMs;
  conn->print.scale = 100.0f;
  conn->print.orientation = 1;
  conn->print.headerStyle.size = conn->print.footerStyle.size = 10;
  // The view commands hide the connection's own tip and repaint its global
  // view until the control installs hooks of its own.
  EngSetWindowHooks(
      conn, [](void* c) { EngCmd_ResetTip(static_cast<EngConnection*>(c)); },
      [](void* c) { EngCmd_InvalidateViewWindows(static_cast<EngConnection*>(c), false, true); },
      conn);
  auto fail = [&](int status) {
    if (conn->channel) ReleaseChannel();
    PCH_ClientClose(conn->client);
    delete conn;
    return status;
  };
  // EngConnect waits out busy answers (another control's import); one that
  // lasts past the wait is no mismatch. The engine is shared: whatever it
  // answered, this control ends only its own connection, never the engine.
  int32_t answer = EngConnect(conn);
  if (answer == kEngTooManyControls && conn->client && PCH_ClientRefused(conn->client))
    return fail(kEngTooManyControls);
  if (answer == 0 || !conn->client) return fail(kEngNotFound);
  if (answer == kChannelBusyResult) return fail(kEngStillBusy);
  conn->channel = AcquireChannel(conn->enginePid);
  if (!conn->channel) return fail(kEngNoChannel);
  if (answer != kEngHandshake) return fail(kEngHandshakeMismatch);
  conn->connected = 1;
  if (!EngFetchPreferences(conn)) return fail(kEngPrefsRefused);
  conn->toolsA = conn->currentA = conn->prefs.toolsA;
  conn->toolsB = conn->currentB = conn->prefs.toolsB;
  conn->toolOptions = conn->prefs.toolFlags;
  EngCmd_ConfigTools(conn, conn->toolsA, conn->toolsB, 0, conn->toolOptions);
  if (PW_IsWindow(controlWindow))
    PW_AddPollSource(PCH_ClientFd(conn->client), POLLIN, OnSocketReady, conn);
  *out = conn;
  return kNoErr;
}

void EngCloseConnection(EngConnection* conn) {
  if (!conn) return;
  // The control's windows go while the engine can still be told.
  EngDisposeUi(conn);
  if (conn->client && PW_IsWindow(conn->controlWindow))
    PW_RemovePollSource(PCH_ClientFd(conn->client));
  // The channel goes first, so the disconnect waits for no busy word.
  if (conn->channel) ReleaseChannel();
  conn->channel = nullptr;
  if (conn->connected) {
    uint8_t header[kEngHeaderSize];
    EngFillHeader(conn, header);
    EngSend(conn, EngMsgDisconnect, header, kEngHeaderSize);
  }
  conn->connected = 0;
  PCH_ClientClose(conn->client);
  delete conn;
}

namespace {

// An engine that goes at once closes the connection without a result: that
// is a request taken too. One that says nothing within the wait has not
// taken it (it may run on, stuck). A busy answer (the engine draws or
// imports) is asked again: it is no refusal.
bool SendShutdown(PCH_Client* client) {
  EngBusyRetry retry(kShutdownBusyWaitMs);
  for (;;) {
    int32_t r = 0;
    const int status = PCH_SendRequest(client, EngMsgShutdown, nullptr, 0, &r, kShutdownAnswerWaitMs);
    if (status == kErrEndOfData) return !PCH_ClientTimedOut(client);
    if (status != kNoErr) return false;
    if (r != kChannelBusyResult || !retry.Wait()) return r != kChannelBusyResult;
  }
}

}  // namespace

bool EngShutdownEngine(EngConnection* conn) {
  if (conn) {
    // A control ends only the engine it is connected to: when that one has
    // gone, the engine running now was started for others (or for this
    // control's next connect) and is not its to end.
    if (conn->client && PCH_ClientFd(conn->client) >= 0) return SendShutdown(conn->client);
    return false;
  }
  PCH_Client* client = nullptr;
  if (PCH_ClientConnect(kEngineClass, 0, &client) != kNoErr) return false;
  const bool told = SendShutdown(client);
  PCH_ClientClose(client);
  return told;
}

uint32_t EngNewControlWindow() { return PW_NewWindowId(); }

void EngSetNotifyProc(EngConnection* conn, EngNotifyProc proc, void* context) {
  if (!conn) return;
  conn->notify = proc;
  conn->notifyContext = context;
}

int EngPumpNotifications(EngConnection* conn) {
  if (!conn || !conn->client) return kErrEndOfData;
  return PCH_ClientPump(conn->client);
}

bool EngFetchPreferences(EngConnection* conn) {
  std::vector<uint8_t> block(kEngMethodBlockSize);
  if (EngCallMethod(conn, EngMethodGetPreferences, block.data()) < 0) return false;
  EngPrefsRecord p{};
  if (!EngReadPrefsReply(conn, &p)) return false;
  conn->prefs = p;
  // Bit 4 of the viewer options: on-load animations are not started.
  if (p.autostartAnimations)
    conn->viewOptions &= ~4u;
  else
    conn->viewOptions |= 4u;
  return true;
}

int32_t EngCmd_ConfigTools(EngConnection* conn, uint32_t word1, uint32_t word2,
                           uint32_t selectedTool, uint32_t options) {
  if (!conn) return 0;
  if (selectedTool == 0) {
    for (uint32_t tool : {1u, 2u, 4u})
      if ((word1 & tool) || (word1 & (tool << 16))) {
        selectedTool = tool;
        break;
      }
  }
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngFillMethodBlock(conn, EngMethodConfigTools, block.data());
  EngRequestHeader h = EngHeaderOf(conn);
  h.recordSize = kEngMethodBlockSize;
  h.kind = EngKindMethod;
  h.allowedToolsA = h.shownToolsA = word1;
  h.allowedToolsB = h.shownToolsB = word2;
  h.stateWord = selectedTool;
  h.toolOptions = options;
  ENG_EncodeHeader(h, block.data());
  int32_t sent = EngSend(conn, EngMsgMethod, block.data(), kEngMethodBlockSize);
  if (sent < 0) return sent;
  // The reply comes with the result: no retries are needed to meet it.
  if (!EngReadMethodReply(conn, block.data())) return 0;
  ENG_DecodeHeader(block.data(), &h);
  conn->currentA = h.shownToolsA;
  conn->currentB = h.shownToolsB;
  return static_cast<int32_t>(conn->currentA);
}

// ---- facade ----------------------------------------------------------------------------

int CEngineClient::Open(uint32_t controlWindow) {
  if (conn_) return kNoErr;
  int status = EngOpenConnection(controlWindow, &conn_);
  open_ = status == kNoErr;
  return status;
}

void CEngineClient::Close() {
  if (!conn_) return;
  if (conn_->docWindow && IsConnected()) {
    uint8_t header[kEngHeaderSize];
    EngFillHeader(conn_, header);
    EngSend(conn_, EngMsgCloseFile, header, kEngHeaderSize);
  }
  EngCloseConnection(conn_);
  conn_ = nullptr;
  open_ = false;
}

void CEngineClient::ShutDown() {
  EngShutdownEngine(conn_);
  open_ = false;
}

bool CEngineClient::IsConnected() const {
  return conn_ && open_ && conn_->connected && conn_->client && PCH_ClientFd(conn_->client) >= 0;
}
