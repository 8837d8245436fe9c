// pmdevice.h: pixel maps through device contexts: drawing a PixMap into a
// context (scaled, clipped, mirrored, reduced to the device's depth,
// composited with transparency), reading a bitmap or an off-screen port
// back into a new map, and making an off-screen port from a map.
//
// Pixel maps keep 24-bit pixels as red, green, blue and 32-bit ones as
// alpha, red, green, blue; device bitmaps want blue, green, red (then
// unused). The conversion is done on copies here: a map's own bytes are
// never changed by drawing it.
#pragma once

#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gport.h"

// PM_DrawPixMap flags.
constexpr int kPMDrawSrcPaint = 1;     // raster operation SRCPAINT
constexpr int kPMDrawNotXor = 2;       // raster operation not (source xor destination)
constexpr int kPMDrawReduce = 8;       // reduce to the device's depth first (0x80 too)
constexpr int kPMDrawMirror = 0x10;    // mirrored top to bottom
constexpr int kPMDrawOpaque = 0x20;    // ignore the map's transparency
constexpr int kPMDrawReduceSmooth = 0x80;

// Draws the map into dc (null: the current port's). src null: the map's
// bounds; dst null: drawn at its own bounds. Returns 0 or a status; the
// given value when the map has no pixels or none of it is visible.
int PM_DrawPixMap(PixMap pm, PG_DC* dc, const Rect* src, const Rect* dst, int flags,
                  int nothingDrawn);

// A new map holding a copy of the current off-screen port's pixels;
// kErrBadHandle when the port has no bitmap or no context.
int PM_NewPixMapFromPort(PixMap* out);

// A new off-screen port of the map's bounds and type with the map drawn
// into it; out null and 0 for a map without pixels.
int PM_NewPortFromPixMap(GPort* out, PixMap pm);

// Reads a bitmap into a new map; pixelTypeOfPort 24 reads 8-bit bitmaps as
// indexed maps. kErrRasterArg for null arguments.
int PM_NewPixMapFromBitmap(PixMap* out, PG_DC* dc, PG_Bitmap* bitmap, int pixelTypeOfPort);

// Reads the bitmap's pixels (src null: all) into an existing map of the
// right depth and size.
int PM_ReadBitmapBits(PG_DC* dc, PG_Bitmap* bitmap, PixMap pm, const Rect* src);

// Copies 32-bit rows read from OpenGL (rect's size, rows bottom first) into
// the bits of the current port, bounded by the port's bitmap size.
int PM_CopyPixelsToPortBits(uint8_t* portBits, const Rect* rect, const uint8_t* readBuffer);
