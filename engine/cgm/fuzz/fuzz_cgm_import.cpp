// Fuzz target: the whole CGM reader. The input is written to a file and
// imported into a new document of a document window (either encoding, plain
// or gzip, as detection decides); the document is dumped and closed, so
// every object the reader made is walked and freed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/cgm/cgmreader.h"
#include "engine/document/document.h"
#include "engine/document/grdump.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {
std::string gPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/fuzzcgmXXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("XDG_RUNTIME_DIR", folder, 1);
  setenv("XDG_CONFIG_HOME", folder, 1);
  static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
  OS_SetAppProcs(&procs);
  if (!Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive)) std::abort();
  if (DOC_InitDocumentModel() != 0) std::abort();
  gPath = std::string(folder) + "/input.cgm";
  // The run's folder goes with the process.
  std::atexit([] {
    std::remove(gPath.c_str());
    rmdir(gPath.substr(0, gPath.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc") != 0) return 0;
  Handle doc = NewDocumentRecord();
  if (!doc) {
    Win_DisposeWindow(w);
    return 0;
  }
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  bool truncated = false;
  ImportCgmFile(w, OS_PathFromUtf8(gPath.c_str()).c_str(), nullptr, &truncated);
  std::string dump = ObjDumpDocument(GetDocumentRecord(w));
  if (dump.empty()) std::abort();
  CloseDocumentWindow(w);
  return 0;
}
