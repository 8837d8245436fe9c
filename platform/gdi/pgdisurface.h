// pgdisurface.h: pixel surfaces, device-independent bitmap descriptions and
// bitmap objects of the drawing layer.
//
// A surface is a block of pixel rows that drawing writes into: rows top
// first, each row rowBytes bytes (a multiple of 4). Pixel formats (the
// device-independent bitmap formats, little-endian):
//   1 bit   one bit per pixel, most significant bit first, an index into the
//           surface's colour table
//   8 bits  one byte, an index into the colour table
//   16 bits one little-endian word X1R5G5B5 (bit 15 unused)
//   24 bits three bytes blue, green, red
//   32 bits four bytes blue, green, red, unused (0 after a copy)
// A mono surface is the device's monochrome bitmap: 1 bit per pixel, bit 0
// black and bit 1 white. Blits treat it by the monochrome rules of the
// README rather than through a colour table.
//
// Colours are PG_Color values 0x00BBGGRR (red in the low byte).
//
// Bitmaps are objects (pgdiobjects.h) that own or wrap one surface: the
// device-independent bitmap (a "DIB section": its pixel memory is handed to
// the caller), the mono bitmap, and a bitmap compatible with a device.
//
// Ownership: PG_NewSurface surfaces belong to the caller (PG_DisposeSurface);
// a bitmap object owns its surface and frees it with the object.
// Threads: a surface is not locked; draw into one from one thread at a time.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

using PG_Color = uint32_t;  // 0x00BBGGRR

constexpr PG_Color PG_RGB(int red, int green, int blue) {
  return static_cast<PG_Color>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int PG_Red(PG_Color c) { return static_cast<int>(c & 0xFF); }
constexpr int PG_Green(PG_Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int PG_Blue(PG_Color c) { return static_cast<int>((c >> 16) & 0xFF); }

// One colour-table entry as device-independent bitmaps store it.
struct PG_Quad {
  uint8_t blue, green, red, reserved;
};
static_assert(sizeof(PG_Quad) == 4);

struct PG_Surface {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 1, 8, 16, 24 or 32
  int32_t rowBytes;      // ((width * bits + 31) / 32) * 4
  uint8_t* bits;         // first byte of the top row
  bool ownsBits;         // bits were allocated with the surface
  bool mono;             // the device's monochrome bitmap (1 bit: 0 black, 1 white)
  int32_t colorCount;    // entries used in colors (1 and 8 bits)
  PG_Quad colors[256];
};

// Largest pixel data a surface may hold (bytes).
constexpr int64_t kPGMaxSurfaceBytes = 0x7FFFFFFF;

// Row bytes of a surface of the given width and depth.
int32_t PG_RowBytes(int32_t width, int32_t bitsPerPixel);

// Makes a surface with zeroed pixels. colors/colorCount give its table for
// 1 and 8 bits (null: a black-to-white ramp of 2 or 256 entries); mono
// makes a 1-bit device monochrome bitmap (colours black, white).
// Returns null for a size of 0 or less, an unsupported depth, more than
// kPGMaxSurfaceBytes of pixels, or no memory.
PG_Surface* PG_NewSurface(int32_t width, int32_t height, int32_t bitsPerPixel,
                          const PG_Quad* colors, int32_t colorCount, bool mono);

// Makes a surface over memory the caller keeps (not freed with the surface).
// rowBytes must hold a whole row; null on bad arguments.
PG_Surface* PG_WrapSurface(uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t rowBytes, const PG_Quad* colors, int32_t colorCount);

// Frees the surface (and its pixels when it owns them). Null ignored.
void PG_DisposeSurface(PG_Surface* surface);

// Reads and writes one pixel as a colour (indexed pixels go through the
// table; writes pick the nearest entry). Points outside give 0 / do nothing.
PG_Color PG_GetPixel(const PG_Surface* surface, int32_t x, int32_t y);
void PG_SetPixel(PG_Surface* surface, int32_t x, int32_t y, PG_Color color);

// The raw pixel value (index, 16-bit word, or 0x00RRGGBB-ordered bytes as
// stored: B | G << 8 | R << 16 for 24 and 32 bits). 0 outside.
uint32_t PG_GetPixelValue(const PG_Surface* surface, int32_t x, int32_t y);

// The pixel value that stands for a colour on this surface: the nearest
// table entry for 1 and 8 bits (a mono surface has the table black, white),
// X1R5G5B5 at 16 bits, B | G << 8 | R << 16 at 24 and 32 bits.
uint32_t PG_ColorToValue(const PG_Surface* surface, PG_Color color);
// The colour of a pixel value on this surface.
PG_Color PG_ValueToColor(const PG_Surface* surface, uint32_t value);

// ---- device-independent bitmap descriptions ------------------------------------

// What a caller hands over with pixels it owns (StretchDIBits, SetDIBits,
// GetDIBits, CreateDIBSection). height < 0 means rows top first, > 0 bottom
// first. colors holds colorCount entries for 1 and 8 bits (null otherwise).
struct PG_DIBInfo {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;   // 1, 8, 16, 24, 32
  int32_t colorCount;     // 0..256
  PG_Quad colors[256];
};

// Bytes of one row of the description's pixels.
int32_t PG_DIBRowBytes(const PG_DIBInfo* info);

// ---- window surfaces -------------------------------------------------------------

// The window system owns the pixels of each drawable window. It installs a
// lookup that gives the surface of a window id (null when the window has
// none); "a device context of that window" then draws straight into it.
// origin receives where the client area starts in the surface.
using PG_WindowSurfaceProc = PG_Surface* (*)(uint32_t windowId, Point* origin);
// Installs the lookup (null removes it); returns the previous one.
PG_WindowSurfaceProc PG_SetWindowSurfaceProc(PG_WindowSurfaceProc proc);
// The installed lookup's answer, or null.
PG_Surface* PG_LookupWindowSurface(uint32_t windowId, Point* origin);
