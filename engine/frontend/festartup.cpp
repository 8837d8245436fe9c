// festartup.cpp: InitAppGlobals, DisposeAppGlobals and the shared services.
#include "engine/frontend/festartup.h"
#include "engine/frontend/feview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/qorassert.h"
#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmreader.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/document.h"
#include "engine/document/dtd/dtdregistry.h"
#include "engine/document/import/importlog.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/fecommands.h"
#include "engine/frontend/felinks.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefs.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/print/osprint.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/oscharset.h"

namespace {

int Zero() { return 0; }
void Nothing() {}
// The standard hatchings the engine draws with: CGM hatch indexes 1 to 19.
bool BuiltInStandardHatching(int32_t cgmIndex) { return cgmIndex >= 1 && cgmIndex <= 19; }

FE_StartupHooks Defaults() {
  return FE_StartupHooks{DOC_InitDocumentModel, DOC_DisposeDocumentModel, Zero, Zero,
                         BuiltInStandardHatching, Zero, Nothing, Nothing, Nothing, Zero,
                         Nothing, Zero, Nothing, Nothing};
}

FE_StartupHooks gHooks = Defaults();

// Engine-wide settings the start-up sets.
struct EngineSettings {
  int32_t nativeVersion;
  float greekedTextSize;
  double lineEndSnapTolerance;
  float snapStep;
  uint32_t renderFlags;        // 0x200000 while initialising
  uint8_t compositionFlag;
  int32_t meshVertexSize;
  int16_t creaseAngle;
};
EngineSettings gSettings;
FE_CompositionQuery gCompositionQuery = nullptr;
Handle gPrintRecord = nullptr;
FE_CursorEntry gCursors[kCursorTableSize];

// Cursors by index: the system I-beam and wait cursors, then the engine's
// own.
void FillCursorTable() {
  LoadCursorEntry(3, 0);  // I-beam
  LoadCursorEntry(2, 1);  // wait
  LoadCursorEntry(9000, 2);
  for (int i = 3; i <= 25; ++i) LoadCursorEntry(257 + (i - 3), i);
  LoadCursorEntry(255, 26);
  LoadCursorEntry(280, 27);
  LoadCursorEntry(281, 28);
  LoadCursorEntry(283, 29);
  LoadCursorEntry(282, 30);
}

#define FE_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0, __VA_ARGS__)

int InitApp() { return InitAppGlobals(); }
void QuitApp() { DisposeAppGlobals(); }

}  // namespace

void FE_SetCompositionQuery(FE_CompositionQuery query) { gCompositionQuery = query; }

void SetCompositionFlag(uint8_t* flag, uint8_t value) {
  QOR_ASSERT(flag);
  bool composing = false;
  // A desktop that cannot be asked counts as composing: the value is only
  // for a desktop known to draw windows straight to the screen.
  if (!gCompositionQuery || gCompositionQuery(&composing) != kNoErr || composing)
    *flag = 0;
  else
    *flag = value;
}

void FE_SetStartupHooks(const FE_StartupHooks* hooks) {
  FE_StartupHooks d = Defaults();
  if (!hooks) {
    gHooks = d;
    return;
  }
  gHooks = *hooks;
  // Null members keep their defaults.
#define KEEP(m) if (!gHooks.m) gHooks.m = d.m
  KEEP(initDefaultTables); KEEP(disposeDefaultTables); KEEP(findPatterns); KEEP(initPatterns);
  KEEP(hasStandardHatching); KEEP(loadDtdList); KEEP(disposeDtdList);
  KEEP(openRedliningIndex); KEEP(closeRedliningIndex); KEEP(initContourWorkspace);
  KEEP(disposeContourWorkspace); KEEP(initPathBuffers); KEEP(disposePathBuffers);
  KEEP(resetAnimationState);
#undef KEEP
}

// The DTDs of the program's and then the user's "Preferences" folder, so
// that the user's copy of a DTD wins.
int FE_LoadDtdList() {
  char16_t name[kStringResourceChars] = {};
  if (OS_LoadStringResource(name, 2148) != kNoErr) std::char_traits<char16_t>::copy(name, u"Preferences", 12);
  char16_t program[kOSPathChars] = {}, user[kOSPathChars] = {};
  const char16_t* folders[2];
  int32_t n = 0;
  if (GetAppSubfolderPath(program, kOSPathChars, name, false) == kNoErr) folders[n++] = program;
  if (GetAppSubfolderPath(user, kOSPathChars, name, true) == kNoErr) folders[n++] = user;
  return DTD_LoadAll(folders, n);
}

int FE_LoadDtdListOnFirstUse() {
  DTD_LoadOnFirstUse(FE_LoadDtdList);
  return kNoErr;
}

void FE_InstallAppProcs() {
  AppProcs procs{InitApp, QuitApp, HandleAppEvent, nullptr};
  OS_SetAppProcs(&procs);
}

int InitDefaultPreferences() {
  FE_LOG(u" QorEngine, InitDefaultPreferences\r\n");
  int status = gHooks.initDefaultTables();
  if (status != kNoErr) return status;
  SetCompositionFlag(&gSettings.compositionFlag, 0);
  gSettings.creaseAngle = 60;
  FE_ClearHostPassword();
  return kNoErr;
}

void InitViewerGlobals() {
  FE_DefaultPrefs(FE_GetPrefs());
  SetCompositionFlag(&gSettings.compositionFlag, 1);
  OS_CreateMutex(kChannelMutexName);
}

namespace {

int gPatternStatus = kNoErr;

// The hatch library into the defaults and the check of its standard
// hatchings, at the first read of any hatchings.
void LoadPatterns() {
  int status = gHooks.initPatterns();
  if (status == kNoErr) {
    for (int32_t i = 1; i <= 19; ++i)
      if (!gHooks.hasStandardHatching(i)) {
        FE_LOG(u"QorEngine, standard hatching %ld missing\r\n", static_cast<long>(i));
        status = kErrNoStdHatchings;
        break;
      }
  }
  if (status != kNoErr)
    FE_LOG(u"QorEngine, hatch library, err=%d\r\n", status);
  gPatternStatus = status;
}

}  // namespace

int FE_PatternLibraryStatus() { return gPatternStatus; }

int InitAppTables() {
  gSettings.renderFlags |= 0x200000;
  FillCursorTable();
  int status = gHooks.initContourWorkspace();
  if (status == kNoErr) {
    // No printer is no reason to stop: printing reports it when asked. A
    // second start-up (tools and tests run it again) replaces the record.
    if (gPrintRecord) gPrintRecord = OSP_DisposePrintRecord(gPrintRecord);
    OSP_NewDefaultPrintRecord(&gPrintRecord);
    status = gHooks.initPathBuffers();
  }
  if (status == kNoErr) {
    gSettings.snapStep = 5.0f;
    status = gHooks.findPatterns();
  }
  if (status == kNoErr) {
    gPatternStatus = kNoErr;
    DOC_SetDefaultsCompleter(LoadPatterns);
  }
  if (status == kNoErr) {
    status = gHooks.loadDtdList();
    if (status == kNoErr) ResetViewGlobals(false);
  }
  gSettings.renderFlags &= ~0x200000u;
  return status;
}

int InitAppGlobals() {
  FE_LOG(u"QorEngine, InitAppGlobals\r\n");
  gSettings = EngineSettings{};
  gSettings.nativeVersion = kNativeFormatVersion;
  gSettings.greekedTextSize = 6;
  gSettings.lineEndSnapTolerance = 0.01;
  int status = InitDefaultPreferences();
  if (status == kNoErr) {
    InitViewerGlobals();
    status = LoadPreferences();
  }
  gHooks.resetAnimationState();
  if (status == kNoErr) {
    status = InitAppTables();
    if (status == kNoErr) {
      gHooks.openRedliningIndex();
      // The outline-font service comes before the list is rebuilt, so that
      // its Type 1 faces reach the font list.
      FNT_StartFontService();
      FNT_BuildFontListOnFirstUse(false);
      FE_InstallView();
    }
  }
  ViewerPrefs* p = FE_GetPrefs();
  RDV_SetGLFor2D(p->openGLFor2D != 0);
  if (!p->useVBO) p->use16BitNormals = 0;
  gSettings.meshVertexSize = (p->useVBO && p->use16BitNormals) ? 18 : 24;
  FE_LOG(u"QorEngine, InitAppGlobals, err=%d\r\n", status);
  return status;
}

void DisposeAppGlobals() {
  DOC_SetDefaultsCompleter(nullptr);
  FE_CloseScriptFile();
  gHooks.disposeContourWorkspace();
  if (gPrintRecord) gPrintRecord = OSP_DisposePrintRecord(gPrintRecord);
  gHooks.disposePathBuffers();
  gHooks.disposeDtdList();
  gHooks.disposeDefaultTables();
  gHooks.closeRedliningIndex();
  // The passes keep their off-screen pictures between renders; they go
  // with the application (a tool that starts and ends it would leak them).
  RND_DisposeOffscreenCaches();
  FE_ClearHostPassword();
  FNT_StopFontService();
}

void LoadCursorEntry(int32_t id, int index) {
  if (index < 0 || index >= kCursorTableSize) return;
  FE_CursorEntry& e = gCursors[index];
  e.id = id;
  e.picture = id >= 0 ? PW_CursorPictureOf(static_cast<uint32_t>(id)) : nullptr;
  e.drawn = e.picture != nullptr;
  // A cursor the program does not draw must still show something: the
  // arrow, as the system gives for a cursor it cannot load.
  if (!e.picture) e.picture = PW_CursorPictureOf(0);
  QOR_ASSERT(e.picture);
}

const FE_CursorEntry* FE_CursorEntryAt(int index) {
  return index >= 0 && index < kCursorTableSize ? &gCursors[index] : nullptr;
}

int32_t FE_CursorId(int index) {
  return index >= 0 && index < kCursorTableSize ? gCursors[index].id : 0;
}

int GetAppSubfolderPath(char16_t* out, size_t capacity, const char16_t* subfolder, bool perUser) {
  if (!out || capacity < 2 || !subfolder) return kErrBadArg;
  char16_t path[kOSPathChars] = {};
  bool have = perUser && OS_GetPrefsFolder(path);
  if (!have && OS_GetProgramFolder(path) != kNoErr) return kErrExists;
  OS_JoinPath(path, subfolder, kOSPathChars);
  int status = OS_CreateFolderPath(path);
  if (status != kNoErr) return status;
  size_t n = std::char_traits<char16_t>::length(path);
  if (n + 2 > capacity) return kErrBadArg;
  std::memcpy(out, path, (n + 1) * sizeof(char16_t));
  if (n && out[n - 1] != u'/') {
    out[n] = u'/';
    out[n + 1] = 0;
  }
  return kNoErr;
}

int FE_GetPrivateTempFolder(std::string* dir) {
  char16_t folder[kOSPathChars];
  int status = GetAppSubfolderPath(folder, kOSPathChars, u"temp", true);
  if (status != kNoErr) return status;
  *dir = STR_U16ToUtf8(folder);
  // The folder holds files other programs must not reach or plant.
  return chmod(dir->c_str(), 0700) == 0 ? kNoErr : kErrOpenAccess;
}

int NewTempFile(const char* name, char* out, size_t capacity) {
  std::string dir;
  if (int status = FE_GetPrivateTempFolder(&dir); status != kNoErr) return status;
  std::string candidate = name && *name && !std::strchr(name, '/') ? name : "";
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (candidate.empty()) {
      DateTimeRecord t{};
      OS_GetLocalTime(&t);
      char buf[64];
      std::snprintf(buf, sizeof(buf), "qortmp%d%d%d%d", t.hour, t.minute, t.second,
                    t.milliseconds);
      candidate = buf;
    }
    std::string path = dir + candidate;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      if (path.size() + 1 > capacity) {
        unlink(path.c_str());
        return kErrBadArg;
      }
      std::memcpy(out, path.c_str(), path.size() + 1);
      return kNoErr;
    }
    if (errno != EEXIST) return kErrOpenAccess;
    candidate.clear();
  }
  return kErrExists;
}
