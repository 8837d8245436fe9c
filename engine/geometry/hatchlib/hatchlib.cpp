// hatchlib.cpp: the hatch pattern library into the global tables.
#include "engine/geometry/hatchlib/hatchlib.h"

#include <string>

#include "engine/document/model/docdefaults.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/osutils/osutils.h"

namespace {

HatchLibraryReader gReader = nullptr;

#define HL_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0, __VA_ARGS__)

// A document window for the library, made like any other but never shown
// to the user, activated or drawn: it is closed again before the read ends.
WindowRef NewLibraryWindow() {
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{0, 0, 600, 800}, WIN_KIND_DOCUMENT, u"Hatchings") != kNoErr) return 0;
  Handle doc = NewDocumentRecord();
  if (!doc) {
    Win_DisposeWindow(w);
    return 0;
  }
  Win_SetWindowData(w, doc);
  return w;
}

// What reading a drawing changes beyond its own document: the current
// document, its view in the drawing globals and the world mapping (the
// reader loads the library's view when it fits the page). Kept across the
// library's read, which may come in the middle of reading or drawing
// another document.
struct ViewState {
  DocumentRecord* current = DOC_CurrentDocument();
  DocViewGlobals globals = *DOC_ViewGlobals();
  WorldMapState map = MAP_GetState();
  ~ViewState() {
    SetCurrentDocument(current);
    *DOC_ViewGlobals() = globals;
    MAP_SetState(map);
  }
};

// Closes the library's window without what closing a user's document does
// (bringing the next window to the front, loading its view into the drawing
// globals, making its port current): the library is read when a drawing
// first needs its hatchings, which may be in the middle of reading or
// drawing another document, whose state must stay as it is.
void CloseLibraryWindow(WindowRef w) {
  Handle doc = GetDocumentHandle(w);
  Win_SetWindowData(w, nullptr);
  if (doc) DisposeDocumentRecord(doc);
  Win_DisposeWindow(w);
}

}  // namespace

void HL_SetLibraryReader(HatchLibraryReader reader) { gReader = reader; }

int patternProc(const char16_t* folder) {
  std::u16string path = folder ? folder : u"";
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += kHatchLibraryName;
  HL_LOG(u"  QorEngine, patternProc %ls\n", path.c_str());
  FileRecord* file = nullptr;
  int status = OS_NewFileRecord(&file, path.c_str());
  if (status == kNoErr && !OS_FileExists(file)) status = kErrOpenAccess;
  if (status == kNoErr && !gReader) status = kErrBadArg;
  if (status == kNoErr) {
    const ViewState kept;
    WindowRef w = NewLibraryWindow();
    if (!w) {
      status = kErrMemory;
    } else {
      status = gReader(path.c_str(), w);
      HL_LOG(u"   QorEngine, patternProc, OpenOneFile 2 err=%d\r\n", status);
      DocTables tables;
      DocDefaults* defaults = DOC_Defaults();
      if (status == kNoErr && GetDocTables(GetDocumentRecord(w), &tables) && defaults) {
        // The library's own drawing is not renumbered: it is closed next.
        status = MergeHatchings(&tables, &defaults->tables, nullptr);
      }
      CloseLibraryWindow(w);
    }
  }
  OS_DisposeFileRecord(file);
  HL_LOG(u"  QorEngine, patternProc, END err=%d\r\n", status);
  return status;
}

int HL_FindLibrary() {
  char16_t folder[kOSPathChars] = {};
  int status = OS_GetProgramFolder(folder);
  if (status != kNoErr) return status;
  std::u16string path = folder;
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += kHatchLibraryName;
  FileRecord* file = nullptr;
  status = OS_NewFileRecord(&file, path.c_str());
  if (status == kNoErr && !OS_FileExists(file)) status = kErrOpenAccess;
  OS_DisposeFileRecord(file);
  return status;
}

int InitPatterns() {
  HL_LOG(u" QorEngine, InitPatterns\r\n");
  char16_t folder[kOSPathChars] = {};
  int status = OS_GetProgramFolder(folder);
  if (status == kNoErr) status = patternProc(folder);
  HL_LOG(u" QorEngine, InitPatterns, err=%d\r\n", status);
  return status;
}

bool HL_HasStandardHatching(int32_t cgmIndex) {
  DocDefaults* defaults = DOC_Defaults();
  if (!defaults) return false;
  std::u16string name = u"CGM_Hatching_";
  for (char c : std::to_string(cgmIndex)) name += static_cast<char16_t>(c);
  return FindHatchingByName(&defaults->tables, name.c_str()) >= 0;
}
