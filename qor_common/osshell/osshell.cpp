// osshell.cpp: WinMain, start-up, the single-instance rule, the message loop
// and the shutdown of the engine program.
#include "qor_common/osshell/osshell.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/channel/pchannel.h"
#include "platform/input/pinput.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "platform/sharedmem/psharedmem.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/strings/ostext.h"
#include "qor_common/osshell/ostimers.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/resource/osresource.h"

namespace {

AppProcs gProcs{};
ShellState gShell{};
PCH_Server* gServer = nullptr;
std::vector<AccelEntry> gAccels;
OS_DialogMessageProc gDialogProc = nullptr;
// Written by the signal handler, watched by the loop: an event counter,
// one descriptor (cheaper to make at every start than a pipe's two).
int gSignalFd = -1;

constexpr uint32_t kTipTimer = 1000;
constexpr uint32_t kMemoryTrimTimer = 1001;
uint32_t gMemoryTrimDelayMs = 10000;
constexpr uint32_t kUnusedTimer = 1002;
constexpr uint32_t kUnusedLookMs = 1000;
uint32_t gUnusedGraceMs = 0;    // 0: the engine stays until it is shut down
uint64_t gUnusedSinceMs = 0;    // when the last control went (0: one is connected)
constexpr int32_t kHandOverWaitMs = 5000;

#define SHELL_TRACE(text) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0, text)

void ChannelLog(int level, const char* text) {
  OS_WriteLog(__FILE__, __LINE__, false, level == 1 ? kLogTypeError : kLogTypeTrace, 0, 0, 0,
              u"qor_common, %hs\r\n", text);
}

// A request of a control: the frame's PWM_COPYDATA, as a synchronous
// window message would deliver it.
int32_t ServeRequest(void*, PCH_Connection*, uint32_t kind, const uint8_t* data, uint32_t count) {
  // A control's window pixels, handed over with their memory file; the
  // window system keeps them under the control's window id.
  if (kind == kPWKindWindowSurface) {
    if (count != kPWWindowSurfaceRecord) return kErrBadArg;
    return PW_AdoptForeignSurface(PW_GetLE32(data), PCH_TakeRequestFd(),
                                  static_cast<int32_t>(PW_GetLE32(data + 4)),
                                  static_cast<int32_t>(PW_GetLE32(data + 8)),
                                  static_cast<int32_t>(PW_GetLE32(data + 12)));
  }
  // A control asks for the pixels of the engine's windows inside its window
  // (the view window), handed back on the socket that came along.
  if (kind == kPWKindChildSurfaces) {
    const int fd = PCH_TakeRequestFd();
    if (count != kPWChildSurfacesRecord) {
      if (fd >= 0) close(fd);
      return kErrBadArg;
    }
    return PW_SendChildSurfaces(PW_GetLE32(data), fd);
  }
  // What a person does in a control's window, forwarded: it reaches the
  // engine's windows (and drags) as injected input does; the loop is woken
  // to route it.
  if (kind == kPWKindInput) {
    const int taken = PW_TakeForwardedInput(data, count);
    if (taken > 0) PW_PostMessage(0, PWM_NULL, 0, 0);
    return taken;
  }
  PW_CopyData cd{kind, count, data};
  return static_cast<int32_t>(PW_SendMessage(gShell.frame, PWM_COPYDATA, 0,
                                             reinterpret_cast<intptr_t>(&cd)));
}

}  // namespace

bool OS_KeepBusy(int32_t permille) {
  uint8_t busy[4];
  for (int i = 0; i < 4; ++i) busy[i] = static_cast<uint8_t>(kChannelBusyWord >> (8 * i));
  return PCH_ServerKeepBusy(permille, kChannelBusyResult, busy, sizeof(busy));
}

uint64_t OS_HoldAnswer() { return PCH_ServerHoldResult(); }

void OS_ReleaseAnswer(uint64_t token, bool replace, int32_t result) {
  PCH_ServerReleaseResult(token, replace, result);
}

bool OS_AnswerGivenUp(uint64_t token) { return PCH_ServerHeldGivenUp(token); }

int OS_OtherClientCount() { return PCH_ServerOtherClients(); }

bool OS_IsAskingClientWindow(uint32_t window) { return PCH_ServerWindowOfAsker(window); }

void OS_EndAskingClient() { PCH_ServerEndAsker(); }

namespace {
OS_ControlHoldsProc gControlHolds = nullptr;
bool KeepsControl(void*, uint32_t window) { return gControlHolds && gControlHolds(window); }
}  // namespace

void OS_SetControlHoldsProc(OS_ControlHoldsProc proc) { gControlHolds = proc; }

namespace {

// SIGTERM and SIGINT close the frame from the loop, so that the engine ends
// through its ordinary shutdown.
void OnSignal(int) {
  const uint64_t one = 1;
  ssize_t n = write(gSignalFd, &one, sizeof(one));
  (void)n;
}

void OnSignalFd(int fd, short, void*) {
  uint64_t count;
  while (read(fd, &count, sizeof(count)) > 0) {
  }
  if (!gShell.frame || !PW_IsWindow(gShell.frame)) return;
  OS_StopTakingControls();
  // The application is asked as the close box asks it, so that it closes its
  // documents; the engine ends whatever it answers.
  EventRecord e = EVT_MakeEvent(EVT_QUIT_REQUEST);
  e.when = 0;
  OS_CallEventProc(&e);
  PW_SendMessage(gShell.frame, PWM_CLOSE, 0, 0);
}

void InstallSignals() {
  if (gSignalFd < 0 && (gSignalFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  PW_AddPollSource(gSignalFd, POLLIN, OnSignalFd, nullptr);
}

void RemoveSignals() {
  if (gSignalFd < 0) return;
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  PW_RemovePollSource(gSignalFd);
  close(gSignalFd);
  gSignalFd = -1;
}

ShellStartReport gStart{ShellStart::kNotRun, 0, kNoErr};
std::string gHandOverAnswer;

// Hands the command line to the running engine: UTF-16 little-endian with
// its terminating zero, 2 x length + 2 bytes.
void HandOver(const char16_t* commandLine) {
  size_t n = 0;
  while (commandLine[n]) ++n;
  std::vector<uint8_t> bytes(2 * n + 2, 0);
  for (size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(commandLine[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(commandLine[i] >> 8);
  }
  PCH_Client* client = nullptr;
  int status = PCH_ClientConnect(kFrameClassName, kHandOverWaitMs, &client);
  if (status != kNoErr) {
    gStart = ShellStartReport{ShellStart::kHandOverFailed, 0, status};
    return;
  }
  int32_t result = 0;
  // Bounded: a hung first engine must not hang every later start.
  status = PCH_SendRequest(client, kCopyDataCommandLine, bytes.data(),
                           static_cast<uint32_t>(bytes.size()), &result, kHandOverWaitMs);
  // The running engine answers how its open of each document went.
  if (status == kNoErr) {
    const uint8_t* reply = nullptr;
    const uint32_t n = PCH_ClientReply(client, &reply);
    if (reply) gHandOverAnswer.assign(reinterpret_cast<const char*>(reply), n);
  }
  gStart = ShellStartReport{status == kNoErr ? ShellStart::kHandedOver : ShellStart::kHandOverFailed,
                            PCH_ClientServerPid(client), status == kNoErr ? result : status};
  PCH_ClientClose(client);
}

bool RegisterOnce(const char* name, PW_WindowProc proc, uint32_t style) {
  if (PW_IsClassRegistered(name)) return true;
  PW_ClassInfo info{name, proc, style, nullptr};
  return PW_RegisterClass(&info);
}

bool IsKeyMessage(uint32_t m) { return m >= PWM_KEYDOWN && m <= PWM_KEYLAST; }

// Ctrl+F4 closes and Ctrl+F6 (with Shift: backwards) cycles the document
// windows, as MDI system keys do.
bool TranslateMdiSysAccel(const PW_Message* msg) {
  if (msg->message != PWM_KEYDOWN && msg->message != PWM_SYSKEYDOWN) return false;
  if (!gShell.mdiClient || !PIN_IsKeyDown(PVK_CONTROL) || PIN_IsKeyDown(PVK_MENU)) return false;
  WindowRef active = PW_MDIGetActive(gShell.mdiClient, nullptr);
  if (!active) return false;
  uint32_t cmd;
  if (msg->wParam == static_cast<uintptr_t>(PVK_F1 + 3))
    cmd = PW_SC_CLOSE;
  else if (msg->wParam == static_cast<uintptr_t>(PVK_F1 + 5))
    cmd = PIN_IsKeyDown(PVK_SHIFT) ? PW_SC_PREVWINDOW : PW_SC_NEXTWINDOW;
  else
    return false;
  PW_SendMessage(active, PWM_SYSCOMMAND, cmd, 0);
  return true;
}

bool TranslateAccelerator(const PW_Message* msg) {
  if (msg->message != PWM_KEYDOWN && msg->message != PWM_SYSKEYDOWN) return false;
  uint32_t mods = (PIN_IsKeyDown(PVK_CONTROL) ? EVT_MOD_CTRL : 0) |
                  (PIN_IsKeyDown(PVK_SHIFT) ? EVT_MOD_SHIFT : 0) |
                  (PIN_IsKeyDown(PVK_MENU) ? EVT_MOD_ALT : 0);
  for (const AccelEntry& a : gAccels) {
    if (static_cast<uintptr_t>(a.virtualKey) == msg->wParam && a.modifiers == mods) {
      PW_SendMessage(gShell.frame, PWM_COMMAND, (1u << 16) | a.command, 0);
      return true;
    }
  }
  return false;
}

char16_t LocaleDecimal() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (!loc) return u'.';
  const char* dp = nl_langinfo_l(RADIXCHAR, loc);
  char16_t c = (dp && dp[0] && static_cast<unsigned char>(dp[0]) < 0x80) ? static_cast<char16_t>(dp[0]) : u'.';
  freelocale(loc);
  return c;
}

}  // namespace

AppProcs* OS_GetAppProcs() { return &gProcs; }

void OS_SetAppProcs(const AppProcs* procs) {
  gProcs = procs ? *procs : AppProcs{};
  gProcs.reserved = nullptr;
}

bool OS_CallEventProc(EventRecord* event) { return gProcs.eventProc && gProcs.eventProc(event); }

ShellState* OS_GetShellState() { return &gShell; }

ShellStartReport OS_GetStartReport() { return gStart; }

const std::string& OS_GetHandOverAnswer() { return gHandOverAnswer; }

void OS_SetAccelerators(const AccelEntry* entries, int count) {
  gAccels.assign(entries, entries + (entries && count > 0 ? count : 0));
}

void OS_SetDialogMessageProc(OS_DialogMessageProc proc) { gDialogProc = proc; }

bool Win_InitApplication(void* instance, void* previousInstance, const char16_t* commandLine,
                         int showState) {
  SHELL_TRACE(u"qor_common, Win_InitApplication\r\n");
  if (previousInstance) return false;
  PCH_SetLogProc(ChannelLog);
  PSM_SetLogProc(ChannelLog);
  PCH_Server* server = nullptr;
  int status = PCH_ServerOpen(kFrameClassName, &server);
  if (status == 1) {
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0,
                u"qor_common, Win_InitApplication, other window '%ls' found\r\n", u"QorView3Class");
    if (commandLine && commandLine[0])
      HandOver(commandLine);
    else
      gStart = ShellStartReport{ShellStart::kAlreadyRunning, 0, kNoErr};
    return false;
  }
  if (status != kNoErr) {
    char folder[512];
    bool noFolder = PRF_GetRunFolder(folder, sizeof(folder)) != kNoErr;
    gStart = ShellStartReport{noFolder ? ShellStart::kNoRunFolder : ShellStart::kStartFailed, 0,
                              status};
    return false;
  }
  gStart = ShellStartReport{ShellStart::kStartFailed, 0, kNoErr};
  gShell = ShellState{};
  gShell.instance = gShell.resourceInstance = instance;
  OS_RemoveStaleSharedMemory();

  if (!RegisterOnce(kFrameClassName, Win_FrameProc, 0) ||
      !RegisterOnce(kDocumentClassName, Win_DocumentProc, PCS_OWNDC)) {
    SHELL_TRACE(u"qor_common, Win_InitApplication, RegisterClass, FAILED\r\n");
    PCH_ServerClose(server);
    return false;
  }
  if (!RegisterOnce(kTipClassName, Win_TipProc, PCS_OWNDC)) {
    SHELL_TRACE(u"qor_common, Win_InitApplication, RegisterTipWindowClass, FAILED\r\n");
    PCH_ServerClose(server);
    return false;
  }
  char16_t title[256] = u"Tarnwick QorView - 7.3";
  OS_LoadStringResource(title, kFrameTitleStringId);
  PW_CreateInfo fi{};
  fi.className = kFrameClassName;
  fi.title = title;
  fi.style = PWS_OVERLAPPEDWINDOW | PWS_CLIPCHILDREN | PWS_CLIPSIBLINGS;
  fi.rect = PW_GetWorkArea();
  gShell.frame = PW_CreateWindow(&fi);
  if (!gShell.frame) {
    SHELL_TRACE(u"qor_common, Win_InitApplication, CreateWindow main, FAILED\r\n");
    PCH_ServerClose(server);
    return false;
  }
  PW_CreateInfo ci{};
  ci.className = "mdiclient";
  ci.style = PWS_CHILD | PWS_CLIPCHILDREN | PWS_CLIPSIBLINGS | PWS_HSCROLL | PWS_VSCROLL |
             PWS_VISIBLE;
  PW_GetClientRect(gShell.frame, &ci.rect);
  ci.parent = gShell.frame;
  gShell.mdiClient = PW_CreateWindow(&ci);
  if (!gShell.mdiClient) {
    SHELL_TRACE(u"qor_common, Win_InitApplication, CreateWindow MDI, FAILED\r\n");
    PW_DestroyWindow(gShell.frame);
    gShell.frame = 0;
    PCH_ServerClose(server);
    return false;
  }
  gShell.modalDialog = gShell.modelessDialog = gShell.imeWindow = 0;
  // Show state 7 is how the control starts the engine: it stays invisible.
  if (showState != kShowMinNoActive) PW_ShowWindow(gShell.frame, true);
  PW_UpdateWindow(gShell.frame);

  gServer = server;
  PCH_ServerSetHandler(gServer, ServeRequest, nullptr);
  PCH_ServerSetKeepProc(gServer, KeepsControl, nullptr);
  PCH_ServerAttachToLoop(gServer);
  InstallSignals();
  gShell.started = true;
  gStart = ShellStartReport{ShellStart::kRan, 0, kNoErr};
  SHELL_TRACE(u"qor_common, Win_InitApplication, SUCCESS\r\n");
  return true;
}

void Win_PostInitApplication() {
  RegisterOnce(kDialogClassName, PW_DefWindowProc, PCS_OWNDC);
  MAP_InitTransforms(static_cast<int16_t>(PW_GetScreenDpi()));
  // Window surfaces, window ports, OpenGL and font hooks; system fonts, the
  // font list and the pattern brushes.
  OS_InitDrawingPlatform();
  STR_SetDecimal(LocaleDecimal());
  STR_SetLineEndMode(2);
  setlocale(LC_CTYPE, "");
}

void Win_ShutDown() {
  if (const WinTipHooks* tips = Win_GetTipHooks(); tips->shutdown) tips->shutdown();
  for (WindowRef w = PW_GetTopChild(0); w;) {
    WindowRef next = PW_GetNextSibling(w);
    if (Win_GetWindowKind(w) == WIN_KIND_TIP) Win_DisposeWindow(w);
    w = next;
  }
  if (gShell.frame) {
    PW_KillTimer(gShell.frame, kTipTimer);
    PW_KillTimer(gShell.frame, kMemoryTrimTimer);
    PW_KillTimer(gShell.frame, kUnusedTimer);
  }
}

void Win_ExitApplication() {
  // Window ports go before the fonts and brushes they may hold.
  OS_ExitDrawingPlatform();
  Win_ShutDown();
  OS_CloseChannelMemory();
  OS_CloseMutex();
  RemoveSignals();
  if (gServer) {
    PCH_ServerClose(gServer);
    gServer = nullptr;
  }
  if (gShell.frame && PW_IsWindow(gShell.frame)) PW_DestroyWindow(gShell.frame);
  // The quit that the frame's destruction posted is not needed any more.
  PW_Message m;
  while (PW_PeekMessage(&m, true)) {
  }
  gShell = ShellState{};
  SL_DisposeMasterBlock();
}

void OS_RouteMessage(PW_Message* msg) {
  if (!msg) return;
  if (TranslateMdiSysAccel(msg)) return;
  if (IsKeyMessage(msg->message) && msg->window && msg->window == gShell.mdiClient)
    msg->window = gShell.frame;
  if (TranslateAccelerator(msg)) return;
  if (gShell.modelessDialog && PW_IsWindow(gShell.modelessDialog) && gDialogProc &&
      gDialogProc(gShell.modelessDialog, msg))
    return;
  PW_DispatchMessage(msg);
}

int OS_RunMessageLoop() {
  PW_Message msg;
  while (PW_GetMessage(&msg)) OS_RouteMessage(&msg);
  return PW_GetQuitCode();
}

void OS_RequestQuit() {
  if (gShell.frame) PW_SendMessage(gShell.frame, PWM_SYSCOMMAND, PW_SC_CLOSE, 0);
}

void OS_StopTakingControls() {
  if (!gServer || !PCH_ServerListening(gServer)) return;
  // The mutex's name goes while the channel's lock still keeps any other
  // engine from starting: the next one makes its own, and nothing this one
  // closes later takes it away.
  OS_LetGoOfChannelNames();
  PCH_ServerStopListening(gServer);
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0,
              u"qor_common, the engine ends: it takes no more controls\r\n");
}

void OS_TakeControlsAgain() {
  if (!gServer || PCH_ServerListening(gServer)) return;
  if (PCH_ServerListenAgain(gServer)) return;
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"qor_common, the end was called off but another engine runs now: this one serves "
              u"only the controls it has\r\n");
}

bool OS_StoppedTakingControls() { return gServer && !PCH_ServerListening(gServer); }

namespace {
void TrimMemory(PW_Window window, uint32_t, uintptr_t id, uint32_t) {
  PW_KillTimer(window, id);
  SL_TrimPool(kSlKeptForGoodBytes);
  // What the heap holds free (blocks the closed documents' work left, in
  // the middle of its memory, where freeing does not shrink it) goes back
  // too: after a crowd of controls with large drawings has left, the
  // engine would otherwise keep their peak.
  malloc_trim(0);
}
}  // namespace

void OS_TrimMemorySoon() {
  if (gShell.frame) PW_SetTimer(gShell.frame, kMemoryTrimTimer, gMemoryTrimDelayMs, TrimMemory);
}

namespace {
uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

void LookForControls(PW_Window, uint32_t, uintptr_t, uint32_t) {
  if (!gServer || gUnusedGraceMs == 0) return;
  if (PCH_ServerConnectionCount(gServer) > 0) {
    gUnusedSinceMs = 0;
    return;
  }
  const uint64_t now = MonotonicMs();
  if (gUnusedSinceMs == 0) gUnusedSinceMs = now;
  if (now - gUnusedSinceMs < gUnusedGraceMs) return;
  std::fprintf(stderr, "QorEngine73: no control for %u s: it ends\n", gUnusedGraceMs / 1000);
  gUnusedGraceMs = 0;
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"qor_common, no control has been connected for a while: the engine ends\r\n");
  OS_RequestQuit();
}
}  // namespace

void OS_QuitWhenUnused(uint32_t graceMs) {
  gUnusedGraceMs = graceMs;
  gUnusedSinceMs = 0;
  if (gShell.frame && graceMs) PW_SetTimer(gShell.frame, kUnusedTimer, kUnusedLookMs, LookForControls);
}

uint32_t OS_SetMemoryTrimDelayForTests(uint32_t ms) {
  const uint32_t was = gMemoryTrimDelayMs;
  gMemoryTrimDelayMs = ms;
  return was;
}

namespace {
// Where OS_StartApplication got to, for OS_EndApplication.
bool gPlatformUp = false;
bool gApplicationUp = false;
}  // namespace

bool OS_StartApplication(void* instance, void* previousInstance, const char16_t* commandLine,
                         int showState) {
  gStart = ShellStartReport{ShellStart::kNotRun, 0, kNoErr};
  gHandOverAnswer.clear();
  // Blocks of a megabyte or more (a file read whole, the pool's chunks, an
  // image) are mapped on their own, and so go back to the system as soon as
  // they are freed. The allocator would otherwise raise that threshold to
  // the size of each such block freed (up to 32 MB) and serve the next ones
  // from its heap, which keeps their memory once freed: a closed drawing's
  // file buffer stayed resident for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  OS_InitGlobals();
  OS_InitLog();
  SHELL_TRACE(u"qor_common, WinMain\r\n");
  if (!gProcs.initProc || !gProcs.quitProc || !gProcs.eventProc) return false;
  if (!Win_InitApplication(instance, previousInstance, commandLine, showState)) {
    SHELL_TRACE(u"qor_common, WinMain, Win_InitApplication FAILED\r\n");
    return false;
  }
  gPlatformUp = true;
  OS_SetAccelerators(nullptr, 0);  // "AppAccel": the hidden engine has none
  Win_PostInitApplication();
  int initStatus = QOR_Status16(gProcs.initProc());
  if (initStatus != kNoErr) {
    gStart = ShellStartReport{ShellStart::kInitFailed, 0, initStatus};
    SHELL_TRACE(u"qor_common, WinMain, initProc FAILED\r\n");
    return false;
  }
  gApplicationUp = true;
  return true;
}

void OS_EndApplication() {
  // The frame's close runs the quit procedure; after the message loop the
  // frame is already gone and the procedure has run.
  if (gApplicationUp && gShell.frame && PW_IsWindow(gShell.frame))
    PW_SendMessage(gShell.frame, PWM_CLOSE, 0, 0);
  if (gPlatformUp) Win_ExitApplication();
  gApplicationUp = gPlatformUp = false;
  OS_CloseLog();
}

int WinMain(void* instance, void* previousInstance, const char16_t* commandLine, int showState) {
  int mark = -1;
  bool timing = OS_StartTimingMark(&mark) == kNoErr;
  if (OS_StartApplication(instance, previousInstance, commandLine, showState)) {
    OS_OpenCommandLine(commandLine);
    if (timing) OS_EndTimingMark(mark);
    SHELL_TRACE(u"---------------------------------> INITIALIZED #####################\r\n");
    OS_RunMessageLoop();
  }
  OS_EndApplication();
  return 0;
}
