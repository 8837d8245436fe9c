// toolengine.h: the engine's application started inside a command-line
// tool that opens or draws documents (qv-render, docdump).
//
// Such a tool runs the engine's own start-up (ASM_AssembleEngine,
// FE_InstallAppProcs, OS_StartApplication): the drawing platform, the pen
// patterns, the preferences, the hatch library beside the program, the font
// list. A tool that set these up by hand drew and read differently from the
// engine: without the pen patterns its dotted lines came out solid, without
// the hatch library its hatched interiors came out empty.
//
// The run folder and the preferences folder are one private temporary
// folder (XDG_RUNTIME_DIR and XDG_CONFIG_HOME point into it), so a tool
// neither joins the user's running engine nor reads or writes the user's
// preferences; it is removed when the engine stops. The program's folder
// must hold the hatch library (DefaultHatchings.qor), as the engine's does:
// without it the start-up fails.
//
// One engine per process, on the main thread.
#pragma once

#include <string>

#include "qor_common/osshell/oswindows.h"

struct DocumentRecord;

// Points the 3D import at the 3D library as the engine finds it: beside
// the program when it lies there (an installed tool), else beside the
// engine program the hosts start ($QOR_ENGINE, else `buildTreeEngine`, the
// engine of the build tree the tool was built in; null for none). Without
// either the import reports the library missing. Returns the library's path,
// or empty when none was found.
std::string TE_Find3DLibrary(const char* buildTreeEngine);

class TE_Engine {
 public:
  TE_Engine() = default;
  TE_Engine(const TE_Engine&) = delete;
  TE_Engine& operator=(const TE_Engine&) = delete;
  ~TE_Engine() { Stop(); }

  // Makes the private folder <TMPDIR or /tmp>/<prefix>XXXXXX and starts the
  // engine's application in it. False with a message in words on failure
  // (what was made is then removed by Stop or the destructor).
  bool Start(const char* prefix, std::string* error);
  // The private folder while the engine runs, else empty.
  const std::string& folder() const { return folder_; }

  // Opens the file through the engine's open path into a new document
  // window, as the viewer opens it; its document, or null with a message
  // that names the file and the reason. One document at a time: a second
  // open closes the first window.
  DocumentRecord* Open(const std::string& path, std::string* error);
  // For the file Open last opened: "cut short at byte N" when its data ended
  // before the file was complete (its reader kept what came before, and the
  // open succeeded with that); empty for a whole file.
  const std::string& cutShort() const { return cutShort_; }
  // Closes the document window, if any.
  void CloseWindow();
  // The window of the document Open opened (0 when none).
  WindowRef window() const { return window_; }

  // Closes the window, runs the engine's shut-down and removes the private
  // folder. Safe to call again.
  void Stop();

 private:
  std::string folder_;
  WindowRef window_ = 0;
  std::string cutShort_;
  bool started_ = false;
};
