// main.cpp: the engine program QorEngine73.
//
// The application procedures start and stop the viewer front end
// (InitAppGlobals, DisposeAppGlobals) and hand it every event (HandleAppEvent),
// except the documents the command line names (also those handed over by a
// second start), which are only reported: the viewer opens nothing from them.
//
// Exit status: 0 when the process ran as the engine or handed its command
// line to the running one; otherwise 1, after one line on stderr saying why.
//
// Show state: the viewer control starts the engine hidden. It sets
// QORVIEW_SHOW_STATE=7 in the engine's environment ("minimised without
// activation"); without it the frame is shown (on the headless screen).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/frontend/fechannel.h"
#include "engine/frontend/festartup.h"
#include "platform/runfolder/prunfolder.h"
#include "platform/window/pwshared.h"
#include "qor_common/files/osfile.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/strings/oscharset.h"

namespace {

std::string Narrow(const char16_t* text) { return text ? STR_U16ToUtf8(text) : std::string(); }

int InitApp() {
  if (int status = InitAppGlobals(); status != 0) {
    std::fprintf(stderr, "QorEngine73: start-up failed with status %d\n", status);
    return status;
  }
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"QorEngine73 started\r\n");
  std::fprintf(stderr, "QorEngine73: ready\n");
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

bool HandleEvent(EventRecord* e) {
  switch (e->what) {
    case EVT_OPEN_DOCUMENTS: {
      auto list = reinterpret_cast<DocList>(e->message);
      for (int32_t i = 0; i < OS_CountDocEntries(list); ++i) {
        DocEntry entry = OS_GetDocEntry(list, i);
        if (entry.kind == kDocEntryOpen || entry.kind == kDocEntryPrint)
          std::fprintf(stderr, "QorEngine73: received a document to %s: %s\n",
                       entry.kind == kDocEntryOpen ? "open" : "print",
                       Narrow(static_cast<FileRecord*>(entry.data)->path).c_str());
        else if (entry.kind == kDocEntryRest)
          std::fprintf(stderr, "QorEngine73: unparsed %s\n",
                       Narrow(static_cast<const char16_t*>(entry.data)).c_str());
      }
      return true;
    }
    default:
      return HandleAppEvent(e);
  }
}

// Says on stderr how the start went and gives the exit status: 0 when this
// process ran as the engine or handed its documents over, 1 otherwise.
int ReportStart() {
  ShellStartReport r = OS_GetStartReport();
  switch (r.outcome) {
    case ShellStart::kRan:
      return 0;
    case ShellStart::kHandedOver:
      std::fprintf(stderr, "QorEngine73: handed over to the running engine (pid %d)\n",
                   static_cast<int>(r.enginePid));
      return 0;
    case ShellStart::kAlreadyRunning:
      std::fprintf(stderr, "QorEngine73: an engine is already running; nothing to hand over\n");
      return 0;
    case ShellStart::kHandOverFailed:
      std::fprintf(stderr,
                   "QorEngine73: another engine holds the session but did not take the command "
                   "line (status %d)\n", r.status);
      return 1;
    case ShellStart::kNoRunFolder:
      std::fprintf(stderr, "QorEngine73: no usable run folder: %s\n", PRF_RunFolderError());
      return 1;
    case ShellStart::kInitFailed:
      std::fprintf(stderr, "QorEngine73: the application refused to start (status %d)\n",
                   r.status);
      return 1;
    case ShellStart::kStartFailed:
    case ShellStart::kNotRun:
      break;
  }
  std::fprintf(stderr, "QorEngine73: could not start (status %d)\n", r.status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  AppProcs procs{InitApp, QuitApp, HandleEvent, nullptr};
  OS_SetAppProcs(&procs);
  FE_InstallEngineStartupHooks();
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
