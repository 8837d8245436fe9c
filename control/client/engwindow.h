// engwindow.h: the control's window pixels and the engine's windows inside
// them.
//
// A control's window keeps its pixels in a memory file that the engine maps
// (platform/window/pwshared.h), so the engine draws straight into them. In
// OpenGL mode the engine shows a document in a child window of its own
// inside the control's window; that window's pixels are the engine's, and
// the control composites them into its window when it presents it (or takes
// a snapshot of it).
#pragma once

#include <cstdint>
#include <vector>

#include "control/client/engconnection.h"
#include "platform/gdi/pgdisurface.h"

// Makes the control window's pixels (width x height) and hands them to the
// engine, replacing `old` (freed once the engine took the new ones); the
// connection's client rectangle follows. Null when the surface cannot be
// made or the engine refused it (old is then kept).
PG_Surface* EngHandOverWindowSurface(EngConnection* conn, PG_Surface* old, int32_t width,
                                     int32_t height);

// Writes a 32-bit surface (the control window's pixels) as an RGB PNG;
// false when it cannot (a file half written is removed).
bool EngWriteSurfacePng(const PG_Surface* surface, const char* path);

// Copies the pixels of the engine's visible windows inside the control's
// window into `surface` at their places, which conn->engineWindows keeps.
// Returns how many were composited (0 when there are none), -1 when the
// engine could not be asked, or kEngCompositeBusy when it answered busy
// (it was drawing or reading for some control): a paint takes that as it is
// and the next paint asks again.
constexpr int kEngCompositeBusy = -2;
int EngCompositeEngineWindows(EngConnection* conn, PG_Surface* surface);
// The same for a picture that must be had now (a snapshot, a host's copy of
// the window): a busy answer is asked again after growing pauses, for at
// most the connection's busy wait.
int EngCompositeEngineWindowsWaiting(EngConnection* conn, PG_Surface* surface);
// The same for one band of the window's picture (a picture made band by
// band): `band` holds the window's rows from `originY` on; `places` (may be
// null) gets the parts of the engine's windows inside the band, and
// conn->engineWindows is left as it was.
int EngCompositeEngineWindowsRows(EngConnection* conn, PG_Surface* band, int32_t originY,
                                  std::vector<Rect>* places);
