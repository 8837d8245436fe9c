// grdump.h: the canonical text dump of an object tree, which the tests of
// every reader and writer compare against and the docdump tool prints.
//
// One line per object, indented two blanks per level:
//   <type> id=<id> state=<live|deleted> [sel=<word>] [lock=<n>]
//     box=<minX>,<minY>,<minZ>..<maxX>,<maxY>,<maxZ> | box=empty
//     keys=<pen>/<lineStyle>/<shadow>[,...]  (one triple per point record,
//         repeats folded as triple*count; the mesh's one style)
//     fill=<none|solid(ref:tint)|hatch:key|pattern:key|keyed:key>
//     [info="name"]
// followed by type details (layer name and flags, points). Numbers use '.'
// and at most 4 decimals, trailing zeros dropped, so that the text does not
// depend on the locale or on float noise.
//
// Extensions: other modules (document tables, the CGM reader) register
// sections that ObjDumpDocument prints after the object tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/document/records/grobject.h"

// Lines of one object (no children).
std::string ObjDumpObject(GrObjectHandle obj, int depth);
// The tree from first: each member, then its children one level deeper.
std::string ObjDumpTree(GrObjectHandle first, int depth = 0);

// A section printed by ObjDumpDocument under its name ("[name]"): its proc
// appends its text to out.
using ObjDumpSectionProc = void (*)(DocumentRecord* doc, std::string* out);
struct ObjDumpSection {
  const char* name;
  ObjDumpSectionProc proc;
};
// "[objects]" with the document's top-level tree, then each section in
// order.
std::string ObjDumpDocument(DocumentRecord* doc, std::span<const ObjDumpSection> sections = {});
// A number as the dump writes it.
std::string ObjDumpNumber(double v);
