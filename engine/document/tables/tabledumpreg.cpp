// tabledumpreg.cpp: the object dump of a document with its table sections.
#include "engine/document/objects/grdump.h"
#include "engine/document/model/tabledump.h"

// Builds the text dump of a document by passing ObjDumpDocument a fixed list of two named
// sections, "tables" and "colors", whose functions each append their own dump to the output
// string.
void DOC_DumpTablesSection(DocumentRecord* doc, std::string* out) { *out += DOC_DumpTables(doc); }
void DOC_DumpColorsSection(DocumentRecord* doc, std::string* out) { *out += DOC_DumpResolvedColors(doc); }

std::string DOC_DumpDocument(DocumentRecord* doc) {
  static constexpr ObjDumpSection kSections[] = {{"tables", DOC_DumpTablesSection},
                                                 {"colors", DOC_DumpColorsSection}};
  return ObjDumpDocument(doc, kSections);
}
