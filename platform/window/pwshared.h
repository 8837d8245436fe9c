// pwshared.h: window surfaces shared between processes.
//
// A control's window belongs to the control's process, yet the engine draws
// into it. The control makes the window's pixels in a memory file
// (PW_NewSharedSurface, a memfd) and hands the descriptor to the engine
// over the channel socket whenever it makes or resizes the window; the
// engine maps it (PW_AdoptForeignSurface) under the control's window id, and
// the window surface lookup answers it for that id, so "a device context of
// that window" draws straight into the control's pixels.
//
// The other way round: a window of this process made as a child of another
// process's window (the engine's view window inside a control's window)
// keeps its pixels in a memory file of its own (PW_SyncChildSurface, called
// by the window system when it is made or resized). The parent's owner asks
// for the surfaces of its window's children (kPWKindChildSurfaces, with one
// end of a socket pair), gets each as a record and its memory file on that
// socket (PW_SendChildSurfaces), and composites them into its window's
// pixels at their places, bottom child first (PW_CompositeChildSurfaces).
//
// Surfaces are 32 bits per pixel (blue, green, red, unused), rows top first.
// The size of the memory file is checked against the rows before mapping,
// so a peer cannot make the engine write past its mapping. Memory files made
// here are sealed against shrinking and growing. A peer's file may still be
// cut short after it was handed over: the mapping is guarded (a fault in it
// costs only the pixels, platform/sharedmem/psmguard.h), and an adopted
// surface whose memory was cut short is dropped at its next use, as a window
// that went away (with a log line); its owner hands over new pixels when it
// wants the window back.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/pgdisurface.h"

// The channel request that hands a surface over (the memory file passed
// with it): 16 bytes, little-endian: window id, width, height, row bytes.
// Its kind names the window at the start of its record, as control
// requests do, so the engine's notifications for that window find the
// connection.
constexpr uint32_t kPWKindWindowSurface = 0x7F01;
constexpr uint32_t kPWWindowSurfaceRecord = 16;
inline uint32_t PW_GetLE32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A 32-bit surface over a new memory file; *fd receives the file's
// descriptor (the caller closes it after handing it over). Null on failure.
// Free with PW_DisposeSharedSurface.
PG_Surface* PW_NewSharedSurface(int32_t width, int32_t height, int* fd);
void PW_DisposeSharedSurface(PG_Surface* surface);

// Maps the memory file `fd` (taken over: closed here in every case) as the
// surface of the other process's window `window`, replacing an earlier one. 0;
// kErrBadArg for bad sizes or a file too small for them; kErrMemory when it
// cannot be mapped.
int PW_AdoptForeignSurface(uint32_t window, int fd, int32_t width, int32_t height,
                           int32_t rowBytes);
// The shared surface of a window: adopted from another process, or that of
// one of this process's children of another process's window. Null none,
// also for adopted pixels whose memory their owner has cut short (they are
// dropped).
PG_Surface* PW_ForeignSurface(uint32_t window);
// Unmaps the window's surface (its window went away).
void PW_ForgetForeignSurface(uint32_t window);
void PW_ForgetAllForeignSurfaces();

// ---- children of other processes' windows -------------------------------------------

// The request that asks for the surfaces of a window's children, with one
// end of a socket pair passed along: 4 bytes, the parent window id. Its
// result is the number of surfaces written to the socket (or a negative
// status).
constexpr uint32_t kPWKindChildSurfaces = 0x7F02;
constexpr uint32_t kPWChildSurfacesRecord = 4;
// Each surface on the socket: one datagram of 24 bytes, little-endian
// (child id, x, y of its client area in the parent's client area, width,
// height, row bytes), with the memory file passed along.
constexpr uint32_t kPWChildSurfaceEntry = 24;

// Makes the shared surface of a child of another process's window, or
// brings it to the window's client size (at least 1 x 1; pixels that stay
// inside keep their place). The surface record keeps its address, so device
// contexts may hold it. False for no such window or no memory.
bool PW_SyncChildSurface(uint32_t window);
// Frees it (its window went away).
void PW_ForgetChildSurface(uint32_t window);

// Writes the surfaces of the visible children of `parent` (another
// process's window) to the socket `fd` (taken over: closed here in every
// case), bottom child first. The count written, or kErrBadArg for a bad fd,
// kErrEndOfData when the socket refused one.
int PW_SendChildSurfaces(uint32_t parent, int fd);

// The owner's side: reads up to `count` surfaces from the socket `fd` (not
// closed; the entries are already there) and copies each into `target` at
// its place, cut to the target. Entries whose sizes do not add up, or whose
// memory file is too small for them, are skipped. Returns how many were
// composited; places (may be null) gets their rectangles in the target's
// coordinates, bottom child first: where the children lie is where the
// owner's input must go to them rather than to its own window.
//
// `originY` makes the target a band of the parent's picture: its row 0 is
// the parent's row originY (a picture made band by band); places are then
// the parts inside the band, in the parent's coordinates.
int PW_CompositeChildSurfaces(PG_Surface* target, int fd, int count,
                              std::vector<Rect>* places = nullptr, int32_t originY = 0);
