// docdump: prints the canonical text dump of a document (grdump.h).
//
//   docdump FILE.docscript     a document built by a script (docscript.h)
//   docdump -                  the same from standard input
//   docdump FILE               any other file the engine opens (native
//                              drawings, CGM, PNG, JPEG), read by the
//                              engine's open path into a document window
//
// The dump of an opened file ends with its [native] section (what a native
// file gives beyond objects and tables). Files are opened as the viewer
// opens them, in a private run folder of this process. Exit status 0, 1
// when the file cannot be read (with the engine's status), 2 on a usage
// error.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/document/document.h"
#include "engine/document/grdump.h"
#include "engine/native/nativedump.h"
#include "engine/native/opendispatch.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "tools/docdump/docscript.h"

namespace {

int DumpScript(const std::string& path) {
  std::stringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(path);
    if (!in) {
      std::cerr << "docdump: cannot open " << path << "\n";
      return 1;
    }
    text << in.rdbuf();
  }
  Handle document = NewDocumentRecord();
  if (!document) {
    std::cerr << "docdump: cannot make a document\n";
    return 1;
  }
  std::string error;
  const bool ok = DD_RunScript(text.str(), DOC_Record(document), &error);
  if (!ok) std::cerr << "docdump: " << path << ": " << error << "\n";
  else std::cout << ObjDumpDocument(DOC_Record(document));
  DisposeDocumentRecord(document);
  return ok ? 0 : 1;
}

bool NoEvent(EventRecord*) { return false; }

// Opens the file into a document window of this process only (its run
// folder private and removed afterwards) and prints its dump.
int DumpFile(const std::string& path) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/docdumpXXXXXX";
  if (!mkdtemp(folder.data())) {
    std::cerr << "docdump: cannot make a run folder\n";
    return 1;
  }
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  static AppProcs procs{[] { return 0; }, [] {}, NoEvent, nullptr};
  OS_SetAppProcs(&procs);
  int result = 1;
  if (!Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive)) {
    std::cerr << "docdump: cannot start the engine's windows\n";
  } else {
    NAT_RegisterDumpSection();
    // Texts find their faces in the font list the viewer builds at start.
    FNT_StartFontService();
    FNT_BuildFontList();
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    WindowRef window = 0;
    const int status = OpenDocumentFile(&file, 0, &window);
    if (status != 0) {
      std::cerr << "docdump: " << path << ": open failed with status " << status << "\n";
    } else {
      std::cout << ObjDumpDocument(GetDocumentRecord(window));
      CloseDocumentWindow(window);
      result = 0;
    }
    // The document model goes before the application's windows, whose end
    // frees the memory it lives in.
    DOC_DisposeDocumentModel();
    Win_ExitApplication();
  }
  OS_SetAppProcs(nullptr);
  std::filesystem::remove_all(folder);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: docdump FILE.docscript|-|FILE\n";
    return 2;
  }
  const std::string path = argv[1];
  const bool script = path == "-" || (path.size() > 10 && path.substr(path.size() - 10) == ".docscript");
  const int status = DOC_InitDocumentModel();
  if (status != 0) {
    std::cerr << "docdump: cannot start the document model (status " << status << ")\n";
    return 1;
  }
  if (!script) return DumpFile(path);
  const int result = DumpScript(path);
  DOC_DisposeDocumentModel();
  return result;
}
