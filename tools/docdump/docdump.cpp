// docdump: prints the canonical text dump of a document (grdump.h).
//
//   docdump FILE.docscript     a document built by a script (docscript.h)
//   docdump -                  the same from standard input
//
// Other files are opened by the readers of the engine once they are linked
// in here; until then docdump says that no reader opens the file.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/document/document.h"
#include "engine/document/grdump.h"
#include "tools/docdump/docscript.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: docdump FILE.docscript|-\n";
    return 2;
  }
  const std::string path = argv[1];
  const bool script = path == "-" || (path.size() > 10 && path.substr(path.size() - 10) == ".docscript");
  if (!script) {
    std::cerr << "docdump: no reader opens " << path << "\n";
    return 1;
  }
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
  // A new document of the document module, with its default tables.
  const int status = DOC_InitDocumentModel();
  Handle document = status == 0 ? NewDocumentRecord() : nullptr;
  if (!document) {
    std::cerr << "docdump: cannot make a document (status " << status << ")\n";
    return 1;
  }
  std::string error;
  const bool ok = DD_RunScript(text.str(), DOC_Record(document), &error);
  if (!ok) std::cerr << "docdump: " << path << ": " << error << "\n";
  else std::cout << ObjDumpDocument(DOC_Record(document));
  DisposeDocumentRecord(document);
  DOC_DisposeDocumentModel();
  return ok ? 0 : 1;
}
