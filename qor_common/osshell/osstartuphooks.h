// osstartuphooks.h: connects the window layer, the drawing ports, OpenGL
// and fonts when the engine starts, and takes them apart again at exit.
//
// The layers were written not to know each other: the window layer asks for
// ports through WinPortHooks, platform/gdi asks who holds a window's pixels,
// the port layer asks who finds a window's port and font, and the OpenGL
// layer fills in the port layer's OpenGL hooks. Each OS_Install* call below
// makes one such connection; OS_InitDrawingPlatform makes all of them in
// start-up order.
//
// Window surfaces: the headless window system keeps no pixels, so this
// module owns one 32-bit pixel surface per window that draws (blue, green,
// red, unused; rows top first). It covers the window's client area, so the
// client origin in the surface is (0, 0) and OpenGL frames, which fill the
// whole surface, line up with device drawing. A surface is made on the
// first lookup of a window of this process (at the latest when its port is
// made), follows the client size through OS_SyncWindowSurface, and goes
// with the window's port, or at the next sweep once the window is gone.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/gdi/pgdisurface.h"
#include "base/qortypes.h"

// ---- the single connections -------------------------------------------------------

// platform/gdi finds a window's pixels through this module's surfaces
// (PG_SetWindowSurfaceProc). Windows of other processes have none here.
void OS_InstallWindowSurfaces();

// The window layer gives every window of a drawing kind a port made with
// OSG_NewWindowPort over its surface when it is created, and disposes the
// port (restoring it while current, its OpenGL context first) with the
// window (Win_SetPortHooks). The request path's temporary port on another
// process's window is a port on that window's device context (its pixels
// handed over, platform/window/pwshared.h), current while the request
// runs; a window whose pixels never came gets none and its request runs
// without a port.
void OS_InstallWindowPortHooks();

// OSG_RestoreWindowPort finds a window's port through the window layer
// (OSG_SetWindowPortProc with Win_GetWindowPort).
void OS_InstallRestoreWindowPortProc();

// The OpenGL layer's port hooks (OGL_PortHooks): pen width and
// colour mirrored into OpenGL while the drawing level is above 0, and a
// disposed port's context freed.
void OS_InstallGLPortHooks();

// ---- start-up and exit ----------------------------------------------------------

// Everything above, in this order, and the SVG recorder behind metafile
// ports (OSP_InstallMetafileRecorder), then the drawing resources of the
// shell's post-initialisation: the system GUI fonts, and when they were
// made the font list, then the grey pattern brushes. Called once by
// Win_PostInitApplication.
void OS_InitDrawingPlatform();

// The reverse, for Win_ExitApplication before any window is destroyed:
// disposes the ports this module made that are still alive (their windows'
// records forget them) and their surfaces, the shared OpenGL context, the
// pattern brushes, the font list and the system fonts, then removes every
// hook installed above. Safe to call when OS_InitDrawingPlatform never ran.
void OS_ExitDrawingPlatform();

// ---- window surfaces ----------------------------------------------------------------

// The surface of a window of this process, made when it has none (at least
// 1 x 1: a tip window starts with no size); origin gets the client origin in
// it, (0, 0). Null for 0, for windows of other processes and on no memory.
// The surface stays at the same address for the window's life, so device
// contexts may keep it; its pixels move when its size changes.
PG_Surface* OS_GetWindowSurface(uint32_t window, Point* origin);

// Brings a window's surface to the window's client size (pixels that stay
// inside keep their place, new ones are 0) and sets the port rectangle of its
// window port to the client rectangle. The window layer calls it when a
// window's size changes. False for a window without surface or on no memory
// (the surface then keeps its old size).
bool OS_SyncWindowSurface(uint32_t window);

// Surfaces alive (tests: everything made was freed).
int32_t OS_CountWindowSurfaces();
