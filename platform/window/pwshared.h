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
// Surfaces are 32 bits per pixel (blue, green, red, unused), rows top first.
// The size of the memory file is checked against the rows before mapping,
// so a peer cannot make the engine write past its mapping.
//
// UI thread only.
#pragma once

#include <cstdint>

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
// The adopted surface of a window, or null.
PG_Surface* PW_ForeignSurface(uint32_t window);
// Unmaps the window's surface (its window went away).
void PW_ForgetForeignSurface(uint32_t window);
void PW_ForgetAllForeignSurfaces();
