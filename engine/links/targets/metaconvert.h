// metaconvert.h: turning the authoring product's elements that a companion
// file left in the document (xcfreader.h) into what they describe.
//
// A "textContent" element of the authoring vocabulary names an object by
// its "apsid" and carries the object's replacement text: "#text" children
// give the text, "br" children line ends. Converting replaces the text of
// the named text object, or of the text a group is made of (the group then
// gives way to that text, which takes over its information).
//
// The walk first collects every replacement, then applies them: applying
// one can delete a group, and deleting objects under a running walk would
// leave it on freed records.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// True when the object's information is an element of the authoring
// vocabulary with the local name `name` (any name for null).
bool IsAuthoringElement(GrObjectHandle obj, const char16_t* name);

// Converts every "textContent" element of the document. 0, or
// kErrMemory when a replacement text could not be stored (the replacements
// before it stay); kErrBadHandle without a document. Elements without a
// target, or whose target is neither a text nor a group built around one,
// change nothing.
int ConvertTextContent(DocumentRecord* doc);
