// pixmap.h: the in-memory raster (PixMap): its record, pixel types and
// memory formats, creation and disposal, accessors, type change and the
// colour of one pixel.
//
// A PixMap is a Handle whose data is one PixMapRecord. The record owns its
// pixel data Handle and its ColorTable; PM_DisposePixMap frees all three.
//
// Pixel formats in memory (rows top first, each row rowBytes bytes, a
// multiple of 4):
//   1 bit   one bit per pixel, most significant bit first; the bit is the
//           table index (1 is black with the default 2-entry table)
//   8 bits  one byte, a table index
//   16 bits one little-endian word X1R5G5B5: bit 15 unused, then 5 bits each
//           of red (14-10), green (9-5) and blue (4-0). Every path of the
//           pixel-map modules reads and writes this one format; a 5-bit
//           value v stands for the 8-bit value (v << 3) | (v >> 2).
//   24 bits three bytes red, green, blue
//   32 bits four bytes alpha (or unused), red, green, blue
//
// Coordinates: a map's bounds give its size (width = right - left, height =
// bottom - top). Rectangles passed to the copy and resample routines are in
// the map's bounds coordinates; the pixel at (x, y) is in data column
// x - bounds.left and row y - bounds.top. PM_GetPixelColor counts from the
// first pixel of the data.
//
// Sizes: extents come from files, so PM_NewPixMap checks them before it
// allocates: width and height must be positive and rowBytes * height
// (computed in 64 bits) at most kPMMaxDataBytes.
#pragma once

#include <cstdint>

#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/memory/osmemhandles.h"
#include "base/qortypes.h"

using PixMap = Handle;

// Pixel type codes and their pixel sizes.
enum PixelTypeCode : int {
  kPixelTypeBilevel = 1,  // 1 bit; default table: 2-entry grey ramp (0 white, 1 black)
  kPixelTypeGray = 8,     // 8 bits; default table: 256-entry grey ramp (0 white, 255 black)
  kPixelTypeIndexed = 24, // 8 bits; default table: the default 256-colour table
  kPixelTypeRGB16 = 22,   // 16 bits X1R5G5B5; no table
  kPixelTypeRGB24 = 36,   // 24 bits R, G, B; no table
  kPixelTypeARGB32 = 50,  // 32 bits A, R, G, B; no table
};

// Transparency word values: 0 opaque; kPMTransparencyPerPixel takes it per
// pixel from the alpha bytes (table alpha for 1- and 8-bit maps, the first
// byte of 32-bit pixels); otherwise the low byte is a uniform transparency
// from 0 (opaque) to 255 (invisible).
constexpr int16_t kPMTransparencyPerPixel = 0x100;

// Largest pixel data of one map (the size limit of a Handle).
constexpr int64_t kPMMaxDataBytes = 0x7FFFFFFF;

// The record a PixMap holds.
struct PixMapRecord {
  Handle data;           // rowBytes * height bytes, top row first; 0 when there are no pixels
  int32_t rowBytes;      // ((width * pixelSize + 31) / 8) with the two low bits cleared
  int16_t pixelSize;     // 1, 8, 16, 24 or 32
  int16_t pixelType;     // PixelTypeCode
  int16_t rowAlign;      // row alignment in bits, always 32
  int16_t transparency;  // see kPMTransparencyPerPixel
  Rect bounds;           // top, left, bottom, right
  ColorTable colorTable; // owned by the map, or 0
};

// The record of a map (null for a null map). Valid until the map is disposed.
inline PixMapRecord* PM_Record(PixMap pm) {
  return pm && SL_LiveHandleSize(pm) >= static_cast<int32_t>(sizeof(PixMapRecord))
             ? static_cast<PixMapRecord*>(SL_HandleData(pm))
             : nullptr;
}

// ---- sizes -------------------------------------------------------------------

// Pixel size of a type code, or 0 for an unknown code.
int PM_PixelSizeOfType(int pixelType);

// Row bytes and data bytes of a map of the given pixel size and bounds. Returns
// 0; kErrRasterArg for a width or height of 0 or less or an unknown pixel size;
// kErrMemory when the data would exceed kPMMaxDataBytes. Either out may be
// null.
int PM_ComputeDataSize(int pixelSize, const Rect& bounds, int32_t* rowBytes, int32_t* dataBytes);

// The pixel budget: the most pixels one decoded image or one render may
// have, checked against what a file or a caller claims before anything is
// allocated (a corrupt header can claim 2^31 x 2^31). A process-wide
// setting, so that scripts and callers cannot make the engine allocate
// gigabytes; values of 0 or less restore the default.
constexpr int64_t kPMDefaultPixelBudget = 200'000'000;
int64_t PM_GetPixelBudget();
void PM_SetPixelBudget(int64_t pixels);

// ---- making and disposing ----------------------------------------------------

// Makes a pixel map, or when *out already holds one, empties it
// (PM_EmptyPixMap) and reuses the record. The pixels are zero-filled; the map
// takes ownership of table (which may be 0). Only when table is 0: type 1 gets
// a 2-entry and type 8 a 256-entry grey ramp, type 24 the default colour table
// with every pixel set to its white (index 0), and 16-, 24- and 32-bit maps are
// filled with white (0x7FFF words, FF bytes, alpha 0). Returns 0; kErrRasterArg
// for a null out or bad extents (PM_ComputeDataSize); kErrRefused for an
// unknown type; kErrMemory on memory failure. After a failure *out is 0, the
// record is freed and so is table (ownership was passed).
int PM_NewPixMap(PixMap* out, int pixelType, const Rect& bounds, ColorTable table);

// PM_NewPixMap (with the default table of the type) for a caller that writes
// every pixel itself: the pixels are left as the allocator gave them, not
// zeroed and then filled white, which for a large map costs as much as the
// writing. The bytes of a row past its last pixel (and a 1-bit row's last
// part byte) are zeroed, as PM_NewPixMap leaves them. Same results as
// PM_NewPixMap.
int PM_NewPixMapToOverwrite(PixMap* out, int pixelType, const Rect& bounds);

// Disposes the map's colour table and pixel data and clears both fields;
// the record stays. Null variable or map ignored.
void PM_EmptyPixMap(PixMap* pm);

// Disposes colour table, pixel data and record, and clears the variable.
void PM_DisposePixMap(PixMap* pm);

// ---- accessors -----------------------------------------------------------------

// First pixel row; null for a null map or a map without data.
uint8_t* PM_GetPixMapBits(PixMap pm);
// The record's fields; -1 for a null map.
int32_t PM_GetRowBytes(PixMap pm);
int PM_GetPixelSize(PixMap pm);
int PM_GetPixelType(PixMap pm);
int PM_GetTransparency(PixMap pm);
// Sets the transparency word; kErrRasterArg for a null map.
int PM_SetTransparency(PixMap pm, int transparency);
// Copies the bounds; kErrRasterArg for a null map or out.
int PM_GetBounds(PixMap pm, Rect* out);
// The map's table or 0. The map still owns it.
ColorTable PM_GetColorTable(PixMap pm);
// Gives the map this table (ownership passes to the map); a different previous
// table is disposed. kErrRasterArg for a null map (the table is not taken).
int PM_SetColorTable(ColorTable table, PixMap pm);

// ---- derived maps --------------------------------------------------------------

// Makes *out (disposing what it held) a map of source's bounds in pixelType
// (<= 0: the source's) and fills it by PM_CopyPixMap in copy mode without
// dithering. kErrRasterArg for null arguments; on failure *out is 0.
int PM_DuplicatePixMap(int pixelType, PixMap* out, PixMap source);

// Inverts every byte of the rows of a 1-bit map (the colour table is left as
// it is: raster readers use it to make bit 0 the light colour after swapping
// the table's two entries). Other depths and a null map are left unchanged.
void PM_InvertBitmapBits(PixMap pm);

// Converts the map in place to pixelType by a dithered copy (mode 0x80):
// on success the caller's handle holds the converted map. Returns 0 when it
// already has that type; else the creation or copy status, and on failure
// the map is unchanged.
int PM_ChangePixelType(PixMap pm, int pixelType);

// Colour of the pixel in data column pt.x and row pt.y (0 <= x < width, 0 <= y
// < height). Types 1 and 8 read through the table (without one, type 1 gives
// black for a set bit and white otherwise, type 8 the grey (v, v, v)); type 24
// needs its table; 16-, 24- and 32-bit pixels are decoded directly (alpha 0
// except for 32-bit). Returns 0; kErrRasterArg for a null map or out, a point
// outside, a type 24 map without table, an index beyond the table or an unknown
// type (*out is then left alone).
int PM_GetPixelColor(Point pt, ColorQuad* out, PixMap pm);

// ---- 16-bit pixels -----------------------------------------------------------------

// Packs and unpacks one X1R5G5B5 word (the value, not its memory bytes).
inline uint16_t PM_PackRGB16(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}
inline uint8_t PM_Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline void PM_UnpackRGB16(uint16_t word, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = PM_Expand5((word >> 10) & 31);
  *green = PM_Expand5((word >> 5) & 31);
  *blue = PM_Expand5(word & 31);
}
// Reads and writes the little-endian word at p.
inline uint16_t PM_ReadWord16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void PM_WriteWord16(uint8_t* p, uint16_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}
constexpr uint16_t kPMWhite16 = 0x7FFF;
