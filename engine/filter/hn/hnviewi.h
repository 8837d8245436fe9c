// hnviewi.h: the engine's filter for 3D CAD viewing files (".ol", ".ed",
// ".hns" and the packages ".edz", ".hnz").
//
// The 3D library does the reading; this filter is the engine's half of the
// import. It recognises the files by extension, extracts packages into a
// private folder, asks the library for 2D viewables (a package may hold a
// 2D drawing to show in place of the model) and otherwise has the library
// read the model, building the document's objects in the callbacks the
// library calls: each triangle group becomes a mesh object coloured from
// its material, and the meshes of each assembly node are closed into a
// named group, so the model's structure shows as the document's groups.
//
// The library is loaded on the first 3D import and stays loaded; when it
// or one of its entry points is missing the import ends with 206. A failed
// read leaves the document without any object made so far, and an
// extracted package's folder is removed in every case.
#pragma once

#include <cstdint>

#include "base/hnimport.h"
#include "engine/document/model/document.h"
#include "qor_common/files/osfile.h"

// The file-type code of a 3D CAD viewing file.
constexpr int16_t kHNFileFormat = 28;

// True when the file's extension (up to 32 characters with the dot) is one
// of ".ol", ".ed", ".edz", ".hns", ".hnz" in any case; the format word then
// gets kHNFileFormat.
bool HN_IsHNFile(const FileRecord* file, int16_t* format);

// The whole import of one file into the document: the
// library's status, 206 (no library), 215, -23 (the package could not be
// extracted), -10 (no assembly file in the package), -60, -50, or the
// status of the 2D open path for a placed viewable.
// The 2D open path places a viewable: detection and opening into the
// document belong to the open dispatch, which hands them in. A null
// document gives kErrBadHandle.
using HNOpen2DFileFn = int (*)(DocumentRecord* doc, FileRecord* file);
int OpenHNFile(DocumentRecord* doc, FileRecord* file, HNOpen2DFileFn open2D);

// ---- the steps, for tests and tools -----------------------------------------------

// The engine's 3D import preferences (scale 1, name groups 1, hotspot
// groups 0, smoothing mode 3, no generated levels of detail) and the LOD
// quality preference (50).
HNImportPreferences* HN_Preferences();
int16_t* HN_LodQualityPreference();
// The import option flags: bit 0 mirrors the assembly structure as a tree
// of assembly nodes, bit 2 refuses to place 2D viewables. Both start clear.
uint32_t* HN_ImportOptionFlags();

// A new context for the file with every callback filled; kErrMemory.
int HN_NewImportContext(HNImportContext** out, const FileRecord* file);
void HN_DisposeImportContext(HNImportContext* context);
// Extracts a package into a private folder and points the context at the
// package's assembly file (the first ".ed" or ".hns" file of its top
// folder, by name): 0, -23 or -10. Other files: 0, nothing done.
int HN_PrepareFile(HNImportContext* context);
// Removes the extraction folder of a prepared package.
void HN_CleanUpFile(HNImportContext* context);
// The library's read of the 3D content into the context's document: its
// status, 206 when it cannot be bound, 207 for an exception. On failure
// every object made is deleted.
int HN_ReadFile(HNImportContext* context);

// Opens the chosen viewable through the 2D open path and renames the
// document's file after it: its status, 215 when placing is switched off,
// -60 for a negative choice.
int HN_PlaceViewable(HNImportContext* context, DocumentRecord* doc, FileRecord* file,
                     HNOpen2DFileFn open2D);

// The library's file: by default kHNLibraryName in the engine's program
// folder. Tools and tests name another one (null restores the default).
void HN_SetLibraryPath(const char* path);
