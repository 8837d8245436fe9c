// hatchlib.h: the hatch pattern library, found at start-up and loaded when
// the hatchings are first read (the defaults' or a document's: a drawing's
// first hatched fill, a dump, a save, an export).
//
// The engine's standard hatchings come from the drawing "DefaultHatchings.qor"
// in the program folder. It is an ordinary drawing opened through the
// engine's readers; the hatchings of the document it becomes are merged into
// the global hatching table (the hatchings of the default tables, from which
// every new document takes its copies). Names already present keep their
// keys.
//
// The readers sit above the renderer, so the renderer cannot call them: the
// program's assembly gives it the reader of the library's format
// (HL_SetLibraryReader) before anything runs InitPatterns. Without a reader nothing is loaded and
// InitPatterns answers kErrBadArg. The load may run inside the read or the
// draw of another document: the reader leaves that one's state as it was.
#pragma once

#include <cstdint>

#include "qor_common/osshell/osevents.h"

constexpr const char16_t* kHatchLibraryName = u"DefaultHatchings.qor";

// Reads the drawing at `path` (UTF-16) into the document of `window`: 0,
// kErrBadArg when the file is not of the reader's format, or the reader's
// failure.
using HatchLibraryReader = int (*)(const char16_t* path, WindowRef window);
void HL_SetLibraryReader(HatchLibraryReader reader);

// Whether the library is in the program folder to be loaded: 0, or the
// status a load would fail with for want of the file (the file layer's).
// Run at start-up, so that an engine without its library does not start.
int HL_FindLibrary();
// Loads the library from the program folder; 0 or the failing step's status
// (a missing file is the file layer's status).
int InitPatterns();
// Loads "DefaultHatchings.qor" from `folder` (UTF-16, with or without a
// trailing '/') into the global tables: the library is read into a hidden
// document window, its hatchings are merged, the window is closed quietly
// (no other window is brought forward). 0, or the status of the step that
// failed.
int patternProc(const char16_t* folder);

// True when the global hatching table holds "CGM_Hatching_<cgmIndex>", the
// standard hatching of that CGM index.
bool HL_HasStandardHatching(int32_t cgmIndex);
