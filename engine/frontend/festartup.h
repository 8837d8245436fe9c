// festartup.h: the engine's start-up and shut-down, and the small services
// several parts of the front end share (application folders, temporary files,
// the cursor table).
//
// The shell's WinMain installs the three application procedures
// (FE_InstallAppProcs): the init procedure runs InitAppGlobals, whose
// non-zero status ends the engine before its message loop; the quit
// procedure runs DisposeAppGlobals when the frame closes; HandleAppEvent
// serves requests and events.
//
// Steps that belong to subsystems built elsewhere (the default document
// tables, the hatch pattern library, the DTD list, the redlining index, the
// intersection buffer, the drawing path buffers, the animation state) are
// reached through FE_StartupHooks; each default is safe and says what it does.
//
// Everything runs on the engine's UI thread.
#pragma once

#include "platform/window/pwcursorart.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Hooks of the start-up steps that other subsystems own. A null member keeps
// its default.
struct FE_StartupHooks {
  // The default document tables (pens ... text formats); 0 or a status.
  // Default: the document model's (DOC_InitDocumentModel).
  int (*initDefaultTables)();
  void (*disposeDefaultTables)();
  // Whether the hatch pattern library is there to be read, at start-up; 0
  // or a status (the start then fails with it). Default: 0.
  int (*findPatterns)();
  // Reads the hatch pattern library into the default tables; 0 or a
  // status. Runs when hatchings are first read (the defaults', or a
  // document's, whose table then takes the library's hatchings), not at
  // start-up: possibly inside the read or the draw of a document.
  // Default: 0, nothing loaded.
  int (*initPatterns)();
  // Whether the default tables hold the standard hatching of that CGM
  // index (1 to 19). Default: the engine's built-in standard set, indexes
  // 1 to 19, until the document model's hatching table answers.
  bool (*hasStandardHatching)(int32_t cgmIndex);
  // The DTD list; 0 or a status. Default: 0, an empty list.
  int (*loadDtdList)();
  void (*disposeDtdList)();
  // The redlining index. Default: nothing.
  void (*openRedliningIndex)();
  void (*closeRedliningIndex)();
  // The contour tracer's workspace, its crossing buffer of 1,002 entries;
  // 0 or kErrMemory. Default: 0 (the tracer then makes it on first use).
  int (*initContourWorkspace)();
  void (*disposeContourWorkspace)();
  // The drawing path buffers; 0 or a status. Default: 0.
  int (*initPathBuffers)();
  void (*disposePathBuffers)();
  // The engine-wide animated state. Default: nothing.
  void (*resetAnimationState)();
};
void FE_SetStartupHooks(const FE_StartupHooks* hooks);

// The engine's DTD list: the DTDs of the program's and then the user's
// "Preferences" folder, so that the user's copy of a DTD wins. 0 or a status.
int FE_LoadDtdList();
// The same list, made when the registry is first read (DTD_LoadOnFirstUse):
// a start needs no DTD. Always 0.
int FE_LoadDtdListOnFirstUse();

// Installs InitAppGlobals, DisposeAppGlobals and HandleAppEvent as the
// application procedures (before WinMain).
void FE_InstallAppProcs();

// Sets the engine up, in order: default preferences, viewer globals and the
// channel mutex, the preferences file, the animation state, the tables (the
// cursor table, the crossing buffer, the default print record, the path
// buffers, the hatch library found, the DTD list), the redlining index, the
// OpenGL probe, the outline-font service. 0, or the first failure's status.
// A preferences file that cannot be used is no failure: the defaults serve
// and the log says why (LoadPreferences).
//
// What only drawing and documents need waits for its first use, so that a
// start answers its first request without reading the system's fonts or the
// hatch library: the font list, the system fonts and the font service are
// made when a text is first measured or drawn, and the hatch library is
// read, and its 19 standard hatchings checked, when hatchings are first
// read: a drawing's first hatched fill, a dump, a save or an export that
// lists them (FE_PatternLibraryStatus then tells how that went; the log
// says which hatching is missing). A drawing without hatchings never reads
// it.
int InitAppGlobals();
// Releases what InitAppGlobals made, in reverse.
void DisposeAppGlobals();

int InitDefaultPreferences();
void InitViewerGlobals();
int InitAppTables();
// How reading the hatch library went: 0 (also before it was read), its
// status, or kErrNoStdHatchings when a standard hatching is missing.
int FE_PatternLibraryStatus();

// Whether the desktop composes windows itself: 0 with *composing set, or a
// status when the window manager offers no such query.
using FE_CompositionQuery = int (*)(bool* composing);
// The query SetCompositionFlag asks (null: none, the default here, where no
// window manager reports composition).
void FE_SetCompositionQuery(FE_CompositionQuery query);
// Sets the composition-dependent drawing flag `*flag`: 0 while the desktop
// composes windows or when it cannot be asked, otherwise `value`.
void SetCompositionFlag(uint8_t* flag, uint8_t value);

// The folder <per-user preferences folder or program folder>/<name>/ into
// out (UTF-16, capacity units), created when missing. 0, or the status.
int GetAppSubfolderPath(char16_t* out, size_t capacity, const char16_t* subfolder, bool perUser);

// The per-user "temp" folder (UTF-8, with its trailing '/'), made when
// missing and kept private to the user (mode 0700): it holds temporary files
// that other users must neither read nor plant. 0, or the status.
int FE_GetPrivateTempFolder(std::string* dir);

// A new empty file "qortmp<h><m><s><ms>" in the per-user "temp" folder
// (private to the user), named from the local time and created exclusively:
// a name that exists, or is taken meanwhile, is made again from the time.
// `name` is tried first when not empty. The full path (UTF-8) into out. 0,
// or the status.
int NewTempFile(const char* name, char* out, size_t capacity);

// The cursor table: 31 cursors by index, each its id and the picture
// shown for it. Ids up to 10 are the system's (2 wait, 3 I-beam, others
// the arrow); larger ids take the picture of that id the program draws,
// and one it does not draw shows the arrow (`drawn` false).
constexpr int kCursorTableSize = 31;
struct FE_CursorEntry {
  int32_t id = 0;
  const PW_CursorPicture* picture = nullptr;
  bool drawn = false;
};
// Loads cursor `id` into the table at `index` (ignored outside it).
void LoadCursorEntry(int32_t id, int index);
int32_t FE_CursorId(int index);
// The entry at `index`; null outside the table.
const FE_CursorEntry* FE_CursorEntryAt(int index);
