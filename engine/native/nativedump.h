// nativedump.h: what a native file gives a document beyond its objects and
// tables, in the canonical text dump (grdump.h), so that a read and a save
// followed by a read can be compared as text.
//
// Section [native], one line each:
//   header version=<v> writer=<w> word=<n> 3d=<k> wide=<0|1> creator="<tag>"   (or "header none")
//   prefs grid=<spacing> zoom=<z> scale=<s> unit=<u> extent=<6 values>
//         thickthin=<8 keys>/<2 thresholds>/<enabled>,<by size> line=<cap>,<join>,<miter>,<overprint>
//         options=<i32>
//   pagesetup <width>x<height> orientation=<o> scale=<s>                      (when set)
//   viewport "<key name>" rect=<4 values> layers=<"name":flags,...>          (each)
//   fileref <key> "<path>" format=<code> state=<s> size=<n> value=<v> settings=<bytes>
//   trailer bytes=<n>                                                       (when set)
#pragma once

#include <string>

struct DocumentRecord;

std::string NAT_DumpDocument(DocumentRecord* doc);
// The same as a section of the object dump ("native").
void NAT_DumpSection(DocumentRecord* doc, std::string* out);
