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
// opens them, through the engine's start-up, in a private run folder of
// this process. Exit status 0; 1,
// with the file and the reason in words on stderr, when it cannot be read
// or its script fails; 2 on a usage error.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/qorprogram.h"
#include "engine/document/docassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/tabledump.h"
#include "engine/native/nativedump.h"
#include "qor_common/files/osfilereason.h"
#include "tools/docdump/docscript.h"
#include "tools/toolengine/toolengine.h"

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
    "Example: docdump samples/bracket.qor\n"
    "Exit status: 0 dumped, 1 failed (the reason on stderr), 2 usage error.\n";

// An opened file's dump: its tables and what a native file gives beyond them.
constexpr ObjDumpSection kFileSections[] = {
    {"tables", DOC_DumpTablesSection}, {"colors", DOC_DumpColorsSection}, {"native", NAT_DumpSection}};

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
  else std::cout << DOC_DumpDocument(DOC_Record(document));
  DisposeDocumentRecord(document);
  return ok ? 0 : 1;
}

// Opens the file as the viewer opens it, through the engine's own start-up
// (so that the document is the engine's: its hatchings from the hatch
// library, its texts measured with the font list) in a private run folder
// removed afterwards, and prints its dump.
int DumpFile(const std::string& path) {
  TE_Engine engine;
  std::string error;
  if (!engine.Start("docdump", &error)) return Fail(error);
  DocumentRecord* doc = engine.Open(path, &error);
  if (!doc) return Fail(error);
  std::cout << ObjDumpDocument(doc, kFileSections);
  return 0;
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
  if (!script) return DumpFile(path);
  // A script needs the document model only, put together on its own.
  DOC_AssembleModel();
  const int status = DOC_InitDocumentModel();
  if (status != 0) {
    return Fail("cannot start the document model " + OS_StatusBrackets(status));
  }
  const int result = DumpScript(path);
  DOC_DisposeDocumentModel();
  return result;
}
