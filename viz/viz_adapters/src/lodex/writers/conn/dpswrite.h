// dpswrite.h: the connection output's assembly file "_ps".
//
// A text file listing the components of the tree, each under a number (from
// 1 in writing order) with its lines: COMPONENT-NAME (the base name and an
// instance number, "bolt_2"), CLASS-NAME (the template's name for an
// instance), INSTANCE, PARENT-NAME ("NULL" for the root), COMPONENT-ORDER
// (siblings count down), ORIENTATION (translation x 100 and XYZ angles in
// radians; scale is not carried), ITEM-NAME (the shape's name under the
// output name, upper case, "." as "@" and "/" as ".") and its attributes
// as numbered ATTRIBUTE lines "<name>:CLASS:<attribute>:<value>:0:1:1".
// With `outputLink` the root's item name moves to an extra component
// ADAPTER_PART below it.
#pragma once

#include <string>

struct dvfFile;

struct dpswOptions {
  std::string outputName;   // the conversion's output name, head of item names
  bool outputLink = false;  // the root's item goes to an adapter component
};

// The file's text: false after a numbered error (11225 a nameless
// component).
bool dpswText(const dvfFile* conversion, const dpswOptions& options, std::string* out);
// Writes "_ps" into `folder`: 1 written, 0 failed (11223 not written, 11225).
int dpswWrite(const dvfFile* conversion, const char* folder, const dpswOptions& options);
