// tabledumpreg.cpp: the table sections of the object dump.
#include "engine/document/grdump.h"
#include "engine/document/tabledump.h"

void DOC_RegisterDumpSections() {
  ObjDumpRegisterSection("tables", [](DocumentRecord* doc, std::string* out) { *out += DOC_DumpTables(doc); });
  ObjDumpRegisterSection("colors",
                         [](DocumentRecord* doc, std::string* out) { *out += DOC_DumpResolvedColors(doc); });
}
