// pixmapcopy.h: copying pixel maps with nearest-neighbour scaling, depth
// conversion (with optional ordered dithering), colour mapping between
// tables and boolean transfer modes; the fill, invert and stretch kernels;
// the contrast and brightness copy.
#pragma once

#include <cstdint>

#include "qor_common/gdi/pixmap/pixmap.h"

// Transfer mode word: the low 6 bits pick the operation, 0x40 inverts the
// destination rectangle afterwards, 0x80 asks for dithering when a
// conversion reduces colours.
constexpr int kPMModeCopy = 0;           // S (4 is the same)
constexpr int kPMModeAnd = 1;            // D AND S
constexpr int kPMModeOr = 2;             // D OR S
constexpr int kPMModeXor = 3;            // D XOR S
constexpr int kPMModeCopy2 = 4;          // S
constexpr int kPMModeFillZero = 7;       // fill with 0 (with 0x40: all ones)
constexpr int kPMModeFillWhite = 8;      // fill with white (with 0x40: black); see PM_CopyPixMap
constexpr int kPMModeNotCopy = 10;       // NOT S
constexpr int kPMModeAndNot = 11;        // D AND NOT S
constexpr int kPMModeOrNot = 12;         // D OR NOT S
constexpr int kPMModeXorNot = 13;        // D XOR NOT S
constexpr int kPMModeSrcAndNotDst = 21;  // S AND NOT D
constexpr int kPMModeSrcOrNotDst = 22;   // S OR NOT D
constexpr int kPMModeSrcXorNotDst = 23;  // S XOR NOT D
constexpr int kPMModeNor = 31;           // NOT S AND NOT D
constexpr int kPMModeNand = 32;          // NOT S OR NOT D
constexpr int kPMModeXor2 = 33;          // S XOR D
constexpr int kPMModeOpMask = 0x3F;
constexpr int kPMModeInvert = 0x40;
constexpr int kPMModeDither = 0x80;

// The white fill word (memory bytes 00 FF FF FF on this little-endian
// platform: alpha 0, white) and its black partner for 32-bit maps.
constexpr uint32_t kPMWhiteWord = 0xFFFFFF00u;
constexpr uint32_t kPMBlackWord = 0x000000FFu;

// Copies srcRect of src into dstRect of dst (rectangles in each map's bounds
// coordinates; null means the whole map).
// - Either rectangle empty, a null map or a map without pixels: kErrRasterArg.
// - Equal rectangle sizes: both are clipped together to both maps' bounds,
//   so the copy is never stretched by clipping. Different sizes: srcRect is
//   clipped to the source's bounds and stretched (nearest neighbour) onto
//   dstRect, of which only the part inside the destination is written.
//   The caller's rectangles receive the clipped values.
// - Depth conversion between any two of 1, 8, 16, 24 and 32 bits; 8-bit
//   sources need a colour table. Reductions follow the threshold, grey,
//   inverse-table and adaptive-cube rules; with 0x80 they dither. A table
//   made by the conversion becomes the destination's.
// - Then the transfer mode combines source and destination; fill modes 7
//   and 8 only fill dstRect. Mode 8 fills white at every depth (bits 0 at
//   1 bit, index 0 at 8 bits, 0x7FFF, FFFFFF, the white word) and black with
//   0x40 (bits 1, index 255, 0, 000000, kPMBlackWord).
// - The destination takes the source's transparency word; with equal pixel
//   sizes and a source table, a destination without table (or any, when the
//   source's transparency is non-zero, in which case indices are copied
//   unmapped) gets a copy of the source's table.
// src and dst may be the same map. Returns 0, kErrRasterArg or kErrMemory
// (temporaries freed).
int PM_CopyPixMap(PixMap src, PixMap dst, Rect* srcRect, Rect* dstRect, int mode);

// Copies between maps of the same pixel size through a tone table: c = contrast
// * 256 / 200, d = brightness * 256 / 100; with c != 0 values below 128 become
// v + d - c and the others v + d + c, else v + d, clamped to 0..255. Applies to
// every byte of 8- and 24-bit pixels, the colour bytes of 32-bit pixels and the
// three channels of 16-bit pixels; 1-bit maps are copied unchanged. Null
// rectangles mean whole maps. Returns 0, kErrRasterArg for null maps or maps of
// different pixel sizes (nothing is copied), or the copy's status.
int PM_CopyPixMapToned(PixMap dst, PixMap src, const Rect* srcRect, const Rect* dstRect,
                       int contrast, int brightness);

// Builds the 256-entry tone table of PM_CopyPixMapToned.
void PM_BuildToneTable(int contrast, int brightness, uint8_t table[256]);

// ---- kernels -----------------------------------------------------------------------
// Rectangles here are in data columns and rows; the caller guarantees they
// lie inside the data.

// Fills the rectangle with a pixel word taken in memory byte order: 32-bit
// pixels get the word as it is, 24-bit pixels its bytes 1 to 3, 16-bit
// pixels its low half, 8-bit pixels its low byte; 1-bit pixels are set for
// any non-zero value, else cleared.
void PM_FillBits(uint8_t* data, int32_t top, int32_t left, int32_t bottom, int32_t right,
                 int32_t rowBytes, int pixelSize, uint32_t fillValue);

// Writes width pixels of a row of a drawing surface (32 bits: blue, green,
// red, unused) into a 24-bit row (red, green, blue) or a 32-bit row (alpha
// 0, red, green, blue), in one pass: what a rendered surface becomes as a
// pixel map. Other destination sizes write nothing. dst may be src, or lie
// before it (a conversion in place, top row first): each pixel is read
// before anything is written over it.
void PM_CopySurfaceRow(const uint8_t* src, uint8_t* dst, int32_t width, int dstPixelSize);

// The 32-bit map holds a drawing surface's pixels (blue, green, red, unused,
// as a port drawn straight into the map's memory leaves them): converts them
// in place, in one pass, into pixelType (kPixelTypeRGB24 or
// kPixelTypeARGB32, alpha 0), the data shrunk to the new rows. 0;
// kErrRasterArg for a map that is not 32 bits or another type (the map is
// unchanged).
int PM_TakeSurfacePixels(PixMap pm, int pixelType);

// Inverts the rectangle: bits at 1 bit, every byte at 8 and 24 bits, the
// 15 colour bits at 16 bits, and bytes 1 to 3 (not alpha) at 32 bits.
void PM_InvertBits(uint8_t* data, const Rect& rect, int32_t rowBytes, int pixelSize);

// Nearest-neighbour scaling of srcRect onto dstRect between equal pixel
// sizes (1, 8, 16, 24, 32). Only destination pixels inside dstClip are
// written. Reducing, destination column j and row i take source column
// floor(j * sx) and row trunc(i * sy + 0.505) (sx, sy source over
// destination size); enlarging, source sample c is painted into ceil(fx)
// columns from floor(c * fx) and rows trunc(r * fy + 0.505) up to
// trunc((r + 1) * fy + 0.505), later samples overwriting earlier ones.
void PM_StretchBits(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes,
                    int pixelSize, const Rect& srcRect, const Rect& dstRect, const Rect& dstClip);

// Threshold of the 16 x 16 ordered dither used for reduction to 1 bit.
int PM_BilevelThreshold(int32_t x, int32_t y);
// Threshold of the 4 x 4 (two-level) ordered dither for a level step.
int PM_StepThreshold(double step, int32_t x, int32_t y);
