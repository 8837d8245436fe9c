// nativelayers.h: whole layers moved between an open document and a native
// drawing file.
//
// A save writes chosen layers of a document as a native file of the current
// version (through SaveNativeFileSafely, so an existing file is replaced
// only by a complete new one); an import merges chosen layers of a native
// file into a document. Layers are chosen by name through a table of
// LayerTableEntry records (layers.h), a Handle.
//
// Which file layers an import takes follows the words stored in the file's
// own layer table: this engine stores each saved layer's stream offset
// there (positive), so a named request takes it; a layer stored with a
// negative word is always taken, requested or not; a stored 0 never is.
//
// The redlining store (redlinestore.h) keeps its files through these two,
// and the front end imports the redlining files a script hands in.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "qor_common/files/osfile.h"
#include "qor_common/memory/osmemhandles.h"

// A file of a version that keeps no layer table (release 2.6 and before):
// its layers cannot be taken one by one.
constexpr int kErrNoLayerTable = 161;
// A 2D drawing merged into a document shown as a 3D view.
constexpr int kErr2DInto3D = 198;
// The two documents' roots differ in kind (a group against a 3D group).
constexpr int kErrPasteImpractical = 202;

// A new one-entry request table naming `name` (selection word 0); null
// when out of memory.
Handle NAT_LayerRequest(const char16_t* name);

// The file's layer table: *table a new Handle of LayerTableEntry (null when
// the file stores none), *kind3D the header's 3D kind (0 a 2D drawing).
// 0, 161 below version 768, or the status of reading the file.
int ReadLayerTableOfFile(int32_t* kind3D, FileRecord* file, Handle* table);

// Marks which file layers the request takes (see the header essay): every
// requested word becomes 1 when a file layer of that name (case-sensitive)
// is taken, else 0; every file word becomes positive for a layer taken, 0
// for one that is not.
void MatchRequestedLayers(Handle requested, Handle fileTable);

// Marks which of the document's layers a save takes: the first document
// entry of each requested name gets -1 (the rest 0); a requested entry gets
// 0 when found, 1 when the document has no layer of that name.
void MarkRequestedLayers(Handle requested, Handle docTable);

// Merges the requested layers of the native file into the document, every
// merged object moved by offset (dx, dy) when given. A merged standard or
// background layer arrives under its localised name; a layer named like one
// the document has already (the redlining layer) adds its objects to that
// layer. 0 when there is no document (null); 161, 198 or 202 as above; else
// the first failing step's status (layers merged before it stay).
int ImportLayersFromFile(DocumentRecord* target, FileRecord* file, Handle requested, const float* offset);

// Writes the requested layers of the document that hold objects as the
// native file at `path`. 0 without writing when none qualifies or there is
// no document (null); else SaveNativeFileSafely's status (`why` as there).
int SaveLayersOfDocument(DocumentRecord* doc, const char16_t* path, Handle requested, char16_t* why = nullptr,
                         int32_t whyCapacity = 0);
