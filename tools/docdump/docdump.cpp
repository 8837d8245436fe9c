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
// opens them, in a private run folder of this process. Exit status 0; 1,
// with the file and the reason in words on stderr, when it cannot be read
// or its script fails; 2 on a usage error.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/qorprogram.h"
#include "engine/document/document.h"
#include "engine/document/grdump.h"
#include "engine/native/nativedump.h"
#include "engine/native/opendispatch.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "tools/docdump/docscript.h"

namespace {

constexpr char kUsage[] = "usage: docdump FILE.docscript|-|FILE\n";
constexpr char kHelp[] =
    "usage: docdump FILE.docscript|-|FILE\n"
    "Prints the canonical text dump of a document: objects, then the resource\n"
    "tables. FILE.docscript (or - for standard input) is a document script;\n"
    "any other FILE is opened as the viewer opens it (native drawings, CGM,\n"
    "PNG, JPEG), and its dump ends with what the file gave beyond them.\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Exit status: 0 dumped, 1 failed (the reason on stderr), 2 usage error.\n";

int Fail(const std::string& what) {
  std::cerr << "docdump: " << what << "\n";
  return kExitFailure;
}

int DumpScript(const std::string& path) {
  std::stringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (in) text << in.rdbuf();
    if (!in || in.bad()) return Fail("cannot read " + path + ": " + OS_ReadFailureReason(path.c_str(), kErrOpenAccess));
  }
  Handle document = NewDocumentRecord();
  if (!document) return Fail("cannot make a document");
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
  if (!mkdtemp(folder.data())) return Fail("cannot make a run folder in " + folder.substr(0, folder.rfind('/')));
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
      Fail("cannot open " + path + ": " + OS_ReadFailureReason(path.c_str(), status));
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
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "docdump", kHelp); answered >= 0)
    return answered;
  if (argc != 2)
    return QOR_UsageError("docdump", argc < 2 ? "a FILE is needed" : "one FILE only", kUsage);
  const std::string path = argv[1];
  if (path.size() > 1 && path[0] == '-')
    return QOR_UsageError("docdump", ("unknown option " + path).c_str(), kUsage);
  // A folder "opens" as a stream that reads nothing: the file system is
  // asked first, so that a folder named like a script is not taken for an
  // empty document.
  if (path != "-") {
    if (const std::string problem = OS_FileProblem(path.c_str()); !problem.empty())
      return Fail("cannot read " + path + ": " + problem);
  }
  const bool script = path == "-" || (path.size() > 10 && path.substr(path.size() - 10) == ".docscript");
  const int status = DOC_InitDocumentModel();
  if (status != 0) {
    return Fail("cannot start the document model " + OS_StatusBrackets(status));
  }
  if (!script) return DumpFile(path);
  const int result = DumpScript(path);
  DOC_DisposeDocumentModel();
  return result;
}
