// tabledump.h: the document's tables in the canonical text dump.
//
// Sections (printed after the object tree by DOC_DumpDocument):
//   [tables]   every entry of every table, one line each, in table order:
//              pen <key> "<name>" w=<mm> color=<spec> ls=<key> sh=<key> partner=<key>
//              linestyle <key> "<name>" ends=<s>,<e> scale=<v> kind=<k> dash=<6 values>
//              shadow <key> "<name>" w=<v> color=<spec> class=<s>,<e>
//              color <key> "<name>" kind=<k> values=<4 values> tint=<t> rgb=<r>,<g>,<b>
//              hatching|pattern <key> "<name>" objects=<n>
//              callout <key> "<name>" leader=<p>/<l>/<s> shape=<kind> numbering=<n> margin=<m>
//              named <key> "<name>" color=<spec> flags=<f>
//              view <key> "<name>" angles=<x>,<y>
//              format <key> "<name>" font=<id> size=<pt> align=<a> tabs=<n>
//   [colors]   the resolved 0..255 colour of every live object's fill and of
//              every pen its segments use, by object id, so that a merge can be
//              checked to leave every object looking the same.
// A colour spec prints as ref:tint (with the values for direct colours).
#pragma once

#include <string>

#include "engine/document/model/document.h"

std::string DOC_DumpTables(DocumentRecord* doc);
std::string DOC_DumpResolvedColors(DocumentRecord* doc);
// The two as sections of the object dump ("tables", "colors").
void DOC_DumpTablesSection(DocumentRecord* doc, std::string* out);
void DOC_DumpColorsSection(DocumentRecord* doc, std::string* out);
// The object dump of the document with both sections (ObjDumpDocument).
std::string DOC_DumpDocument(DocumentRecord* doc);
