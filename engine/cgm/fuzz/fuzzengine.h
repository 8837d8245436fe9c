// fuzzengine.h: what the engine's fuzz targets share: the services the
// engine starts before it reads a document (the window system, drawing
// ports, fonts and the font service, the document model), started once per
// run, and the input handed to a reader as a file in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/document/docassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/objects/grdump.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace fuzzengine {

// Starts what the engine's start-up starts before its first document: once,
// from LLVMFuzzerInitialize. The run and configuration folders are private
// to the run and go with it.
inline void StartServices() {
  static char folder[] = "/tmp/qorfuzzXXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("XDG_RUNTIME_DIR", folder, 1);
  setenv("XDG_CONFIG_HOME", folder, 1);
  // The shell makes the window ports, the system fonts and the font list;
  // the application then starts the outline-font service and builds the
  // list again, as the engine does, so that texts are measured with real
  // faces, and makes the document model's default tables.
  DOC_AssembleModel();
  static AppProcs procs{[] {
                          FNT_StartFontService();
                          FNT_BuildFontList();
                          return DOC_InitDocumentModel();
                        },
                        [] { FNT_StopFontService(); }, [](EventRecord*) { return false; },
                        nullptr};
  OS_SetAppProcs(&procs);
  static int instance;
  if (!OS_StartApplication(&instance, nullptr, u"", kShowMinNoActive)) std::abort();
  // Only the folder goes at exit: the services live as long as the
  // process, and the window system's per-thread state is gone by then.
  std::atexit([] { std::system((std::string("rm -rf ") + folder).c_str()); });
}

// The input as a file in memory, named by a path that every reader can open
// (/proc/self/fd/N): nothing is written to disk for an input.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = STR_Utf8ToU16("/proc/self/fd/" + std::to_string(fd_));
  }
  // Replaces the file's bytes; false when they could not all be written.
  bool Set(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  const char16_t* Path() const { return path_.c_str(); }

 private:
  int fd_;
  std::u16string path_;
};

// StartServices and the memory file every input goes through: the whole
// LLVMFuzzerInitialize of a target that reads files.
inline MemoryFile* Start() {
  StartServices();
  static MemoryFile file;
  return &file;
}

// A new document window in front with an empty document, as the open
// dispatch makes it (engine/native, which the CGM reader's targets cannot
// link); 0 when it cannot be made.
inline WindowRef NewDocumentWindow() {
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{0, 0, 600, 800}, WIN_KIND_DOCUMENT, u"Untitled") != 0) return 0;
  Handle doc = NewDocumentWithLayers();
  if (!doc) {
    Win_DisposeWindow(w);
    return 0;
  }
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  return w;
}

// Runs `read` with the window's port current, as the engine's open does
// (texts are measured on it instead of on a port made for each).
template <typename Read>
void WithPortOf(WindowRef w, Read read) {
  GPort port = Win_GetWindowPort(w);
  const bool portSet = port && OSG_SetPort(port) == 0;
  read();
  if (portSet) OSG_RestorePort(port);
}

// Walks every object of the window's document (the object tree's canonical
// dump, which reads every field of every object), so that whatever a reader
// made is looked at, then closes the window, which frees it all. The dump of
// the resource tables is left out: it is mostly the default tables, and it
// cost more than reading a small input.
inline void WalkAndClose(WindowRef w) {
  (void)ObjDumpTree(GetDocFirstObject(GetDocumentRecord(w)));
  CloseDocumentWindow(w);
}

}  // namespace fuzzengine
