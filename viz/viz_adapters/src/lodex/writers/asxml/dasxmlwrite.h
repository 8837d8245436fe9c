// dasxmlwrite.h: the Author State XML writer.
//
// An Author State entry of a component that carries its document
// (dvfauthorstate.h) is written as an XML file in UTF-8 with the root
// element `hna`, named by the entry's file name (extension "hna") inside
// the output folder. The file type picks the namespace prefix and the
// element dialect: types 1 and 2 the old one (`prop`, `camera`, `style`,
// `shapesource`), 3 to 7 the new one (`component`, `view`, `render_mode`,
// `shape_source`).
//
// Texts are escaped for XML: a line feed becomes "<br/>" in element content
// (script bodies, which the viewer shows as text) and "&#10;" inside
// attribute values, where markup may not stand; quotes, ampersands and
// angle brackets become entities; control characters XML cannot carry and
// bytes that are not UTF-8 become '?'. So every file written is well-formed
// whatever the scene's texts hold.
#pragma once

#include <string>

struct dvfFile;
struct dvfAssembly;
struct dvfAuthorState;
struct dvfAsDocument;

// The namespace URI of a prefix: one fixed base followed by the prefix.
constexpr const char kDasNamespaceBase[] = "http://schemas.qorview.org/hna/";

// The text of the document's file: true, or false after a numbered error
// (11077 file type not set). Items of unknown type are reported (11075,
// 11076) and left out with their children.
bool dasDocumentText(const dvfAsDocument& document, std::string* out);

// Writes the entry's document to its file name inside `folder`, which must
// not lead out of the conversion's output folder (or `folder` itself when
// the conversion has none; dvfoutfile.h): 0, or -1 after 11078 (no
// document), 11077 (file type not set) or 11079 (the file not written).
int dasFileWrite(const dvfFile* conversion, const dvfAssembly* component, const dvfAuthorState* entry,
                 const char* folder);

// Writes the documents of every Author State entry in the tree below
// `root` (instanced components once) into `folder`, as dasFileWrite: 0, or
// -1 when any failed (the others are still written).
int dasTreeWrite(const dvfFile* conversion, const dvfAssembly* root, const char* folder);

// The local time as "YYYYMMDDhhmmss" (a new text, freed with free()).
char* dasTimeStamp();
