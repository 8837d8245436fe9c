// pcxfilter.h: PCX images (1 to 4 colour planes of 1, 2, 4 or 8 bits, run-
// length coded or not) into pixel maps and raster objects.
//
// Plane and bit combinations read: 1 plane of 1, 2, 4 or 8 bits; 2 planes
// of 1 bit; 3 planes of 1 or 8 bits; 4 planes of 1 or 2 bits. Colours: the
// fixed palettes of the old depths (2 bits; 2 and 3 planes; 4 planes of
// versions 0, 3 and 4), the header's 16 colours (each component kept to
// two bits, as the 16-colour cards had them), the 256 colours at the end of
// a version 5 file, or the three 8-bit planes themselves.
//
// Pixel maps: 1 plane of 1 bit -> 1-bit map (1 black); 1 plane of 8 bits
// with palette information 2 -> 8-bit map with the file's greys as its
// table; everything else -> 32-bit A, R, G, B (alpha 0, opaque).
//
// Statuses: 0; -2 a header that fails the check (manufacturer 10 and
// then version, planes, bits, extents), a bytes-per-line too small for the
// width, an unsupported plane and bit
// combination, an 8-bit image not of version 5 or without the palette
// marker 12; kErrMemory out of memory or above the pixel budget; the import's
// failure status. Data that ends early is not an error: the rest is blank.
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"

constexpr int kFileTypePcx = 15;

// The 128-byte header. After PCX_ReadHeader, xmax and ymax hold width and
// height and xmin and ymin are 0.
struct PcxHeader {
  uint8_t manufacturer, version, encoding, bitsPerPixel;
  uint16_t xmin, ymin, xmax, ymax;
  uint16_t hDpi, vDpi;
  uint8_t palette[48];  // 16 red, green, blue triples
  uint8_t reserved, planes;
  uint16_t bytesPerLine, paletteInfo;
};

// Reads and checks the header from the first `size` bytes (at least 128,
// else -2). A first byte other than 10 is left unchecked (0): the caller
// tests that byte itself.
int PCX_ReadHeader(const uint8_t* data, int64_t size, PcxHeader* out);

// Decodes a whole PCX file held in memory into a new pixel map (the caller
// owns it); *pixelType, *hRes and *vRes receive the rest of what the raster
// object needs.
int PCX_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, int* pixelType, double* hRes,
                     double* vRes);

// The open file as one raster object at the front of the document's active
// layer, centred on its page. A failed import adds nothing.
int PCX_ImportFile(DocumentRecord* doc, FileRecord* file);
