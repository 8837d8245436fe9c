// osstartuphooks.cpp: the connections between the window layer, the ports,
// OpenGL and fonts, and the pixel surfaces of this process's windows.
#include "qor_common/osshell/osstartuphooks.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/opengl/pgl.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwshared.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/print/osprint.h"

namespace {

// One window that draws: its surface and, once the window layer asked for
// one, the port made over it.
struct SurfaceEntry {
  uint32_t window;
  PG_Surface* surface;
  GPort port;
};

std::vector<SurfaceEntry> gEntries;
bool gDrawingUp = false;  // OS_InitDrawingPlatform ran

SurfaceEntry* FindByWindow(uint32_t window) {
  for (SurfaceEntry& e : gEntries)
    if (e.window == window) return &e;
  return nullptr;
}

// A window's surface is at least 1 x 1: a tip window is made with no size,
// and its port must exist before it is first sized.
void SurfaceSize(uint32_t window, int32_t* width, int32_t* height) {
  Rect client{};
  PW_GetClientRect(window, &client);
  *width = std::max(1, client.right - client.left);
  *height = std::max(1, client.bottom - client.top);
}

// Takes the port down the way a window port goes: no longer current, its
// OpenGL context first (the device context must not stay known to the
// binding once it is released), then its own state and objects.
void DisposeWindowPort(GPort port) {
  GPortRecord* rec = OSG_PortRecord(port);
  if (!rec) return;
  while (OSG_GetCurrentPort() == port && OSG_RestorePort(port) == kNoErr) {
  }
  // The shared context was made on this port's device context: it cannot
  // outlive it. Display lists live on in the other windows' contexts.
  if (rec->dc && OGL_GetState()->sharedDC == rec->dc) OGL_DisposeSharedContext();
  if (rec->glContext) OGL_DisposePortContext(port);
  PGL_ForgetDC(rec->dc);
  OSG_DisposeWindowPort(port);
}

void FreeEntryAt(size_t index) {
  SurfaceEntry e = gEntries[index];
  gEntries.erase(gEntries.begin() + static_cast<std::ptrdiff_t>(index));
  // The port's device context points into the surface: port first.
  if (e.port) DisposeWindowPort(e.port);
  PG_DisposeSurface(e.surface);
}

// Windows destroyed without the window layer (children going with their
// parent) leave their surface and port behind; window ids are never given
// twice, so an entry of a window that no longer exists is simply freed.
void SweepGoneWindows() {
  for (size_t i = gEntries.size(); i-- > 0;)
    if (!PW_IsWindow(gEntries[i].window)) FreeEntryAt(i);
}

PG_Surface* LookupSurface(uint32_t window, Point* origin) {
  return OS_GetWindowSurface(window, origin);
}

int NewWindowPortHook(WindowRef window, Handle* out) {
  *out = nullptr;
  if (!OS_GetWindowSurface(window, nullptr)) return kErrMemory;
  Rect client{};
  PW_GetClientRect(window, &client);
  GPort port = nullptr;
  int status = OSG_NewWindowPort(&port, window, &client);
  if (status != kNoErr) return status;
  SurfaceEntry* e = FindByWindow(window);
  if (e) e->port = port;
  *out = port;
  return kNoErr;
}

void DisposePortHook(Handle port) {
  for (size_t i = 0; i < gEntries.size(); ++i) {
    if (gEntries[i].port == port) {
      FreeEntryAt(i);
      return;
    }
  }
  // A port this module did not make (none should reach here): still a
  // window port, so it goes the same way.
  DisposeWindowPort(port);
}

GPort WindowPortOf(uint32_t window) { return Win_GetWindowPort(window); }

// The request path's temporary port on the sender's window: a port on the
// window's device context, current for the request. A window whose pixels
// never reached this process (a control that only calls methods) gets
// none, and its request runs without a port, as it always did.
bool BeginCopyDataPort(WindowRef window, const Rect& rect, void** token) {
  *token = nullptr;
  PG_DC* dc = PG_GetWindowDC(window);
  if (!dc) return true;
  GPort port = nullptr;
  if (OSG_NewDCPort(&port, &rect, dc) != kNoErr) {
    PG_ReleaseDC(dc);
    return false;
  }
  OSG_PortRecord(port)->releasesScreenDC = 1;  // the window's context goes with the port
  OSG_SetPort(port);
  *token = port;
  return true;
}

void EndCopyDataPort(void* token) {
  GPort port = static_cast<GPort>(token);
  if (!port) return;
  OSG_RestorePort(port);
  OSG_DisposeDCPort(port);
}

}  // namespace

// ---- the single connections -------------------------------------------------------

void OS_InstallWindowSurfaces() { PG_SetWindowSurfaceProc(LookupSurface); }

void OS_InstallWindowPortHooks() {
  static const WinPortHooks kHooks{NewWindowPortHook, DisposePortHook, BeginCopyDataPort,
                                   EndCopyDataPort};
  Win_SetPortHooks(&kHooks);
}

void OS_InstallRestoreWindowPortProc() { OSG_SetWindowPortProc(WindowPortOf); }

void OS_InstallGLPortHooks() { OSG_SetGLHooks(OGL_PortHooks()); }

// ---- start-up and exit ----------------------------------------------------------

void OS_InitDrawingPlatform() {
  OS_InstallWindowSurfaces();
  OS_InstallWindowPortHooks();
  OS_InstallRestoreWindowPortProc();
  OS_InstallGLPortHooks();
  OSP_InstallMetafileRecorder(true);
  OSG_InitSystemFonts();
  // The list is built only over working system fonts, as the shell always
  // did; without them text falls back on the stock system font. Both are
  // made when first used.
  FNT_BuildFontListOnFirstUse(true);
  OSG_InitPatternsOnFirstUse();
  // The flatteners' shared point buffer and drawing path, which every fill
  // outline goes through, are made by the first fill for the rest of the
  // run (a start fills nothing).
  gDrawingUp = true;
}

void OS_ExitDrawingPlatform() {
  // Ports before fonts and brushes: a port's clean-up asks whether its
  // font is a shared one, which needs the system fonts still alive.
  while (!gEntries.empty()) {
    SurfaceEntry& e = gEntries.back();
    if (e.port) {
      WindowRecord* rec = Win_GetWindowRecord(e.window);
      if (rec && rec->port == e.port) rec->port = nullptr;
    }
    FreeEntryAt(gEntries.size() - 1);
  }
  // Only when one was made: releasing a context would otherwise start the
  // OpenGL binding in an engine that never used it.
  if (OGL_GetState()->sharedContext) OGL_DisposeSharedContext();
  // Made at start-up or at the first fill, so whether the platform came up
  // or not: their blocks go with the memory module's at exit.
  DisposeDrawingPathBuffers();
  if (gDrawingUp) {
    OSG_DisposePatterns();
    FNT_DisposeGlobalFontList();
    OSG_DisposeSystemFonts();
    gDrawingUp = false;
  }
  OSG_SetGLHooks(nullptr);
  OSP_InstallMetafileRecorder(false);
  OSG_SetWindowPortProc(nullptr);
  Win_SetPortHooks(nullptr);
  PG_SetWindowSurfaceProc(nullptr);
}

// ---- window surfaces ----------------------------------------------------------------

PG_Surface* OS_GetWindowSurface(uint32_t window, Point* origin) {
  if (origin) *origin = Point{0, 0};
  if (window == 0) return nullptr;
  if (SurfaceEntry* e = FindByWindow(window)) return e->surface;
  // Another process's window whose owner handed its pixels over.
  if (PG_Surface* foreign = PW_ForeignSurface(window)) return foreign;
  if (!PW_IsWindow(window)) return nullptr;
  SweepGoneWindows();
  int32_t width = 0, height = 0;
  SurfaceSize(window, &width, &height);
  PG_Surface* s = PG_NewSurface(width, height, 32, nullptr, 0, false);
  if (!s) return nullptr;
  gEntries.push_back(SurfaceEntry{window, s, nullptr});
  return s;
}

bool OS_SyncWindowSurface(uint32_t window) {
  SurfaceEntry* e = FindByWindow(window);
  if (!e || !PW_IsWindow(window)) return false;
  int32_t width = 0, height = 0;
  SurfaceSize(window, &width, &height);
  PG_Surface* s = e->surface;
  if (s->width != width || s->height != height) {
    PG_Surface* fresh = PG_NewSurface(width, height, 32, nullptr, 0, false);
    if (!fresh) return false;
    const int32_t rows = std::min(s->height, height);
    const size_t bytes = static_cast<size_t>(std::min(s->width, width)) * 4;
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(fresh->bits + static_cast<ptrdiff_t>(y) * fresh->rowBytes,
                  s->bits + static_cast<ptrdiff_t>(y) * s->rowBytes, bytes);
    // Contents change places, so the record that device contexts point to
    // stays where it is; the old pixels leave with the temporary record.
    std::swap(*s, *fresh);
    PG_DisposeSurface(fresh);
  }
  if (e->port) {
    Rect client{};
    PW_GetClientRect(window, &client);
    OSG_SetPortRect(e->port, &client);
  }
  return true;
}

int32_t OS_CountWindowSurfaces() { return static_cast<int32_t>(gEntries.size()); }
