// osshell.h: the engine program's entry and life cycle.
//
// WinMain sets up the platform, keeps one engine per user session, registers
// the window classes, makes the frame and its MDI client, runs the message
// loop and shuts down in order. The application plugs in through three
// procedures (AppProcs). Requests of the viewer control arrive over the
// channel (platform/channel) as PWM_COPYDATA to the frame, which makes them
// EVT_COPY_DATA events.
//
// Everything runs on the one UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/osshell/osevents.h"
#include "base/qortypes.h"

// The application procedures.
struct AppProcs {
  int (*initProc)();                       // non-zero low 16 bits end the start-up
  void (*quitProc)();                      // the frame got WM_CLOSE
  bool (*eventProc)(EventRecord* event);   // true: handled
  void* reserved;                          // null, unused
};

// The process-wide application procedures (set by WinMain).
AppProcs* OS_GetAppProcs();
void OS_SetAppProcs(const AppProcs* procs);

// Hands an event to the event procedure; false when there is none.
bool OS_CallEventProc(EventRecord* event);

// Window classes and names of the engine.
constexpr char kFrameClassName[] = "QorView3Class";
constexpr char kDocumentClassName[] = "QorView3ChildClass";
constexpr char kTipClassName[] = "QorView3TipClass";
constexpr char kDialogClassName[] = "QorDraw5DialogClass";
constexpr char kToolWindowClassName[] = "QorView3ToolWindowClass";
constexpr char kToolbarClassName[] = "QorView3ToolbarClass";
constexpr int32_t kFrameTitleStringId = 10010;
constexpr int32_t kAboutStringId = 10011;

// Show states: 7 is "minimised without activation", how the control starts
// the engine; the frame then stays hidden.
constexpr int kShowNormal = 1, kShowMinNoActive = 7;

// The platform window state, one per process.
struct ShellState {
  void* instance;
  void* resourceInstance;
  WindowRef frame;
  WindowRef mdiClient;
  WindowRef modalDialog;      // kept by the dialog layer
  WindowRef modelessDialog;   // kept by the modeless dialogs
  WindowRef imeWindow;        // none on this platform
  bool started;               // Win_InitApplication succeeded
};
ShellState* OS_GetShellState();

// Program entry. commandLine is the UTF-16 command line without the program
// name. Always returns 0: how the start went is in OS_GetStartReport.
int WinMain(void* instance, void* previousInstance, const char16_t* commandLine, int showState);

// How the last start went, so that the program can say it on stderr and
// choose its exit status (WinMain's result is always 0).
enum class ShellStart : int32_t {
  kNotRun,          // WinMain has not run, or the application procedures were missing
  kRan,             // this process was the engine and ran its loop
  kInitFailed,      // the application's init procedure refused
  kHandedOver,      // another engine runs; the command line went to it
  kAlreadyRunning,  // another engine runs; there was nothing to hand over
  kHandOverFailed,  // another engine holds the name but took nothing
  kNoRunFolder,     // no usable run folder (PRF_RunFolderError says why)
  kStartFailed,     // the channel, a window class or a window could not be made
};
struct ShellStartReport {
  ShellStart outcome;
  int32_t enginePid;  // kHandedOver: the running engine's process
  int status;         // the failing step's status; kHandedOver: the running
                      // engine's answer (0: it opened every document)
};
ShellStartReport OS_GetStartReport();

// WinMain in two halves, for programs that start the engine's platform and
// application without running its message loop (the tools, which must draw
// exactly as the engine does). OS_StartApplication: the globals and the
// log, then Win_InitApplication, Win_PostInitApplication and the
// application's init procedure; true when all of it succeeded (the
// application procedures must be set; OS_GetStartReport says what failed).
// OS_EndApplication: the application's quit procedure (when its init
// succeeded), Win_ExitApplication (when it ran) and the log; safe after any
// outcome of the start.
bool OS_StartApplication(void* instance, void* previousInstance, const char16_t* commandLine,
                         int showState);
void OS_EndApplication();

// kHandedOver: what the running engine said about each document of the
// command line (OS_AnswerOpenDocuments), one line each; empty when it said
// nothing.
const std::string& OS_GetHandOverAnswer();

// Single instance, window classes, frame and MDI client. When another engine
// of this user runs, a non-empty command line is handed to it (data kind
// 9999, waiting at most 5 s) and false is returned. True on success.
bool Win_InitApplication(void* instance, void* previousInstance, const char16_t* commandLine,
                         int showState);

// Platform set-up that needs the frame: the dialog class, the screen's
// resolution, decimal separator and line ends, the character locale, and the
// drawing platform (window surfaces and ports, OpenGL hooks, system fonts,
// the font list and pattern brushes; see OS_InitDrawingPlatform).
void Win_PostInitApplication();

// Releases the platform in shutdown order: the tip window and its timer, the
// channel memory and mutex, the channel server, the frame, the master block.
void Win_ExitApplication();
// The tip part of the shutdown, as the control calls it.
void Win_ShutDown();

// Runs the message loop until PWM_QUIT. Returns the quit code.
int OS_RunMessageLoop();

// For a request that runs long (an import), every few tens of
// milliseconds: requests of other controls that came meanwhile are answered
// at once with kChannelBusyResult (their reply the busy word too), new
// controls are taken in, and the control that asked hears the progress
// (thousandths done, -1 unknown). False once that control cancelled its
// request (or went away); true when no request is being served.
bool OS_KeepBusy(int32_t permille);
// The answer of the request being served waits for work that goes on
// after its handler (pchannel.h, PCH_ServerHoldResult): a token, 0 when no
// request is served. Release sends it (with `result` when `replace`);
// GivenUp tells whether its control cancelled or left meanwhile.
uint64_t OS_HoldAnswer();
void OS_ReleaseAnswer(uint64_t token, bool replace, int32_t result);
bool OS_AnswerGivenUp(uint64_t token);

// For the request being served: how many other controls are connected;
// whether `window` is a window of the control that asks; and ending that
// control's connection once it has its result. The engine is shared, so a
// control may end only what is its own.
int OS_OtherClientCount();
bool OS_IsAskingClientWindow(uint32_t window);
void OS_EndAskingClient();
// Whether a control window holds documents of the engine: a control that
// does keeps its connection when more controls come than the engine has
// places for (the newcomer is refused instead). Set before the start.
using OS_ControlHoldsProc = bool (*)(uint32_t window);
void OS_SetControlHoldsProc(OS_ControlHoldsProc proc);

// For an engine started for the controls of the session (rather than by
// the user): it ends itself, through the frame's close as any shutdown,
// once no control has been connected for graceMs, so that it does not
// outlive the hosts that needed it. The grace lets a host that closes and
// opens again (a page reloaded, a command-line host run twice) find the
// same engine. Looked at once a second from the start of the message loop.
void OS_QuitWhenUnused(uint32_t graceMs);

// Sends the frame the system close command, which asks the application
// (EVT_QUIT_REQUEST) and, when it agrees, closes the engine.
void OS_RequestQuit();

// The engine has decided to end (the frame's close, a signal): from now on
// it takes no more controls. Its channel's name and lock go at once, and
// the channel mutex's name, so that a control that comes while it still
// ends starts a new engine instead of meeting this one as it goes; the
// controls it has are served until it closes. Nothing without a server.
void OS_StopTakingControls();
// The end was called off (the application refused to quit): the engine
// takes controls again, unless another engine holds the name meanwhile.
void OS_TakeControlsAgain();
// Whether the engine has stopped taking controls (false without a server).
bool OS_StoppedTakingControls();
inline void Win_SendFrameClose() { OS_RequestQuit(); }

// The memory pool keeps the memory a closed document's objects leave (up to
// 256 MB, osmemhandles.h), so that the next document opened fills it without
// a fault for each system page. The engine calls this when it closes a
// document: once no document has closed for 10 seconds (a timer of the
// frame's, restarted by each call), what the pool keeps past
// kSlKeptForGoodBytes goes back to the system, as does the memory the heap
// holds free. Without a frame (a tool) nothing is trimmed.
void OS_TrimMemorySoon();
// Tests: the delay in milliseconds; returns the one before.
uint32_t OS_SetMemoryTrimDelayForTests(uint32_t ms);

// Accelerators: (virtual key, EVT_MOD_* bits of Ctrl/Shift/Alt, command).
// A key down that matches sends the frame PWM_COMMAND with notification
// code 1 and the command. The engine's table "AppAccel" is empty: the
// engine runs hidden.
struct AccelEntry {
  int virtualKey;
  uint32_t modifiers;
  uint16_t command;
};
void OS_SetAccelerators(const AccelEntry* entries, int count);

// Offers a message to the current modeless dialog (installed by the dialog
// layer). True when the dialog took it.
using OS_DialogMessageProc = bool (*)(WindowRef dialog, const PW_Message* msg);
void OS_SetDialogMessageProc(OS_DialogMessageProc proc);

// One pass of the loop's routing for one message: MDI system keys, key
// messages of the MDI client readdressed to the frame, accelerators, the
// modeless dialog, then dispatch. Exposed for tests.
void OS_RouteMessage(PW_Message* msg);

// ---- command line -------------------------------------------------------------

// Entry kinds of a DocList.
constexpr int32_t kDocEntryEmpty = 0, kDocEntryOpen = 1, kDocEntryPrint = 2, kDocEntryRest = 99;

// One entry: kinds 1 and 2 hold a FileRecord Ptr (files/osfile.h) of the
// path, kind 99 a Ptr of the UTF-16 rest of the command line, kind 0 null.
struct DocEntry {
  int32_t kind;
  void* data;
};
// A Handle of DocEntry records in command-line order.
using DocList = Handle;

// Parses the text and appends an entry per token to *list (created when
// null): blank-separated tokens; quoted tokens ('"' or '\'') run to the
// matching quote; "/p" or "-p" makes later files print entries; the switches
// pt, Unregister, Unregserver, dde, Embedding and Automation end the parsing.
// These are the only switches: on this system '/' starts an absolute path,
// so any other token beginning with '/' is a file. Any other word after '-'
// adds the rest of the line as kind 99 and ends it (skipped while
// printing). A path too long for a file record is logged and skipped.
// Returns 0 or the status of the first failed allocation.
int OS_ParseCommandLine(const char16_t* text, DocList* list);

// Appends one entry, creating the list when *list is null.
int OS_AppendDocEntry(DocList* list, const DocEntry& entry);

// Frees the data of every entry and the list. Returns null.
DocList OS_DisposeDocList(DocList list);

// Number of entries.
int32_t OS_CountDocEntries(DocList list);
DocEntry OS_GetDocEntry(DocList list, int32_t index);

// The command line a program start hands to WinMain, made from its
// arguments (UTF-8, as the OS gives them; malformed bytes become '?', never
// a terminator). An argument that is one of the switches above, spelled
// with '/' or '-' (any case), stays a switch; every other argument names a
// file: a relative one is joined to workingFolder, since a second start
// hands its line to an engine that runs in another folder, and each is
// quoted so that the parser cannot take it for a switch. An empty argument,
// or one holding both quote characters, cannot be passed: it is left out
// and counted in *skipped (may be null).
std::u16string OS_CommandLineFromArgs(int argc, const char* const* argv,
                                      const char* workingFolder, int* skipped);

// Parses the text and hands the list to the event procedure as
// EVT_OPEN_DOCUMENTS (an empty text, or one that gave nothing, gives a list
// with one {0, null} entry), then frees it. Returns the parse status (no
// event on failure), else the status the event procedure answered
// (OS_AnswerOpenDocuments; 0 when it answered nothing).
int OS_OpenCommandLine(const char16_t* text);

// The event procedure's answer to EVT_OPEN_DOCUMENTS: 0 when every document
// of the list was opened, else the first failure's status, and a text of one
// line per document saying how it went. For a command line that a second
// start handed over, both go back to it (the status as the request's result,
// the text with it), so that the user who named the documents learns what
// became of them.
void OS_AnswerOpenDocuments(int status, const std::string& text);

// Whether a program argument (UTF-8) is one of the command-line switches
// above, spelled with '/' or '-' in any case.
bool OS_IsCommandLineSwitch(const char* argument);
