// main.cpp: the engine program QorEngine73.
//
// The application procedures start and stop the viewer front end
// (InitAppGlobals, DisposeAppGlobals) and hand it every event
// (HandleAppEvent), the documents the command line names included: the
// viewer opens each into a window of its own (engine/frontend/fecmdline.h),
// and the program says on stderr how each went. A second start hands its
// command line to the running engine, which opens the documents and answers
// how each went; the second start says that on its stderr.
//
// Exit status: 0 when the process ran as the engine, or handed its command
// line to the running one, and every document it named was opened; 1, after
// a line on stderr saying why, when a document could not be opened (a first
// start whose documents all failed ends at once: it has nothing to show)
// or the start failed; 2 for a wrong command line (an option the program does
// not know).
//
// Show state: the viewer control starts the engine hidden. It sets
// QORVIEW_SHOW_STATE=7 in the engine's environment ("minimised without
// activation"); without it the frame is shown (on the headless screen).
//
// An engine the control started (QORVIEW_STARTED_BY_CONTROL=1 in its
// environment; the control also sends its stderr to the engine's log in the
// run folder) ends 10 s after its last control left: it was started for the
// hosts, not by the user, and is not to outlive them. One started by hand
// runs until it is shut down.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/qorprogram.h"
#include "engine/assembly/engineassembly.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/fecmdline.h"
#include "engine/frontend/festartup.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwshared.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/osshell.h"

namespace {

constexpr char kUsage[] = "usage: QorEngine73 [FILE...] [-p FILE...]\n";
constexpr char kHelp[] =
    "usage: QorEngine73 [FILE...] [-p FILE...]\n"
    "The viewer engine: runs as the one engine of your session and serves the\n"
    "viewer controls of host programs (see qv-client). The documents named are\n"
    "opened in windows of the engine's own; -p makes the files after it\n"
    "documents to print, on the printer of the configuration (QOR_PRINTER or\n"
    "printer.txt; without one a PDF file in the home folder). When an engine runs\n"
    "already, the command line is handed over to it, which opens the\n"
    "documents, and this start ends.\n"
    "  -pt, -dde, -Embedding, -Automation, -Unregister, -Unregserver\n"
    "              end the list of files (also with '/', any case)\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Example: QorEngine73 samples/catalogue.cgm\n"
    "Exit status: 0 ran (or handed over) and opened every document, 1 failed\n"
    "(the reason on stderr), 2 usage error.\n";

// Long enough for a host that closes and starts again (a page reloaded, a
// command-line host run twice in a row) to find the same engine.
constexpr uint32_t kUnusedGraceMs = 10000;

bool gFirstCommandLine = false;  // the start's own command line is being opened
bool gDocumentFailed = false;    // a document this start named did not open

int InitApp() {
  if (int status = InitAppGlobals(); status != 0) {
    std::fprintf(stderr, "QorEngine73: start-up failed with status %d\n", status);
    return status;
  }
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"QorEngine73 started\r\n");
  std::fprintf(stderr, "QorEngine73: ready\n");
  if (const char* byControl = std::getenv("QORVIEW_STARTED_BY_CONTROL");
      byControl && std::strcmp(byControl, "1") == 0) {
    OS_QuitWhenUnused(kUnusedGraceMs);
    std::fprintf(stderr, "QorEngine73: started for the viewer controls: ends %u s after the last "
                 "one leaves\n", kUnusedGraceMs / 1000);
  }
  // The shell opens the start's command line right after this.
  gFirstCommandLine = true;
  return 0;
}

void QuitApp() {
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"QorEngine73 quits\r\n");
  std::fprintf(stderr, "QorEngine73: quitting\n");
  DisposeAppGlobals();
  // The pixels of the controls' windows that were handed over and whose
  // controls did not say goodbye.
  PW_ForgetAllForeignSurfaces();
}

// Says how each document of a command line went. Documents of this start's
// own command line decide its exit status; those a later start handed over
// are that start's business (it says so itself).
void ReportDocuments(const std::vector<FE_DocumentOutcome>& outcomes) {
  bool opened = false, failed = false;
  for (const FE_DocumentOutcome& o : outcomes) {
    std::fprintf(stderr, "QorEngine73: %s\n", o.line.c_str());
    (o.status == kNoErr ? opened : failed) = true;
  }
  if (!gFirstCommandLine) return;
  gFirstCommandLine = false;
  gDocumentFailed = failed;
  // Started to show documents of which none can be shown: nothing to do.
  if (failed && !opened) OS_RequestQuit();
}

bool HandleEvent(EventRecord* e) {
  if (e->what == EVT_OPEN_DOCUMENTS && gFirstCommandLine) {
    const bool handled = HandleAppEvent(e);
    gFirstCommandLine = false;  // a command line that named nothing
    return handled;
  }
  return HandleAppEvent(e);
}

// Says on stderr how the start went and gives the exit status.
int ReportStart() {
  ShellStartReport r = OS_GetStartReport();
  switch (r.outcome) {
    case ShellStart::kRan:
      return gDocumentFailed ? kExitFailure : 0;
    case ShellStart::kHandedOver: {
      std::fprintf(stderr, "QorEngine73: handed over to the running engine (pid %d)\n",
                   static_cast<int>(r.enginePid));
      std::istringstream answer(OS_GetHandOverAnswer());
      for (std::string line; std::getline(answer, line);)
        if (!line.empty()) std::fprintf(stderr, "QorEngine73: %s\n", line.c_str());
      return r.status == kNoErr ? 0 : kExitFailure;
    }
    case ShellStart::kAlreadyRunning:
      std::fprintf(stderr, "QorEngine73: an engine is already running; nothing to hand over\n");
      return 0;
    case ShellStart::kHandOverFailed:
      std::fprintf(stderr,
                   "QorEngine73: another engine holds the session but did not take the command "
                   "line (status %d)\n", r.status);
      return kExitFailure;
    case ShellStart::kNoRunFolder:
      std::fprintf(stderr, "QorEngine73: no usable run folder: %s\n", PRF_RunFolderError());
      return kExitFailure;
    case ShellStart::kInitFailed:
      std::fprintf(stderr, "QorEngine73: the application refused to start (status %d)\n",
                   r.status);
      return kExitFailure;
    case ShellStart::kStartFailed:
    case ShellStart::kNotRun:
      break;
  }
  std::fprintf(stderr, "QorEngine73: could not start (status %d)\n", r.status);
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "QorEngine73", kHelp);
      answered >= 0)
    return answered;
  // An argument that looks like an option but is none of the switches is a
  // mistake, not a file: a file of that name is named "./-name".
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] && !OS_IsCommandLineSwitch(argv[i]))
      return QOR_UsageError("QorEngine73", (std::string("unknown option ") + argv[i]).c_str(),
                            kUsage);
  // A host that starts the engine hands it its stderr, which may be a pipe
  // the host closes when it ends: a message written then must not end the
  // engine that serves every other host.
  signal(SIGPIPE, SIG_IGN);
  AppProcs procs{InitApp, QuitApp, HandleEvent, nullptr};
  OS_SetAppProcs(&procs);
  ASM_AssembleEngine();
  // The scripted export methods reach the CGM writer through the export
  // driver; its settings start from the start-up defaults.
  InitCGMExportOptions(CGM_WriterOptions());
  FE_SetDocumentReportProc(ReportDocuments);
  const char* show = std::getenv("QORVIEW_SHOW_STATE");
  int showState = show ? std::atoi(show) : kShowNormal;
  // Relative paths are made absolute here: a second start hands them to an
  // engine that runs in another folder.
  char* cwd = getcwd(nullptr, 0);
  int skipped = 0;
  std::u16string commandLine = OS_CommandLineFromArgs(argc, argv, cwd, &skipped);
  std::free(cwd);
  if (skipped)
    std::fprintf(stderr, "QorEngine73: %d argument(s) left out (empty, or holding both quote "
                 "characters)\n", skipped);
  static int instance;
  WinMain(&instance, nullptr, commandLine.c_str(), showState);
  return ReportStart();
}
