// bmpfilter.h: bitmap files (the "BM" format of 1, 4, 8, 24 and 32 bits
// per pixel, uncompressed or run-length coded) into pixel maps and raster
// objects.
//
// Accepted: the 12-byte core header and the 40- and 64-byte info headers;
// compression 0, RLE8 (8 bits only) and RLE4 (4 bits only); bottom-up rows
// and top-down rows (a negative height). The colour table is whatever lies
// between the headers and the pixel data: 4-byte entries after a 40-byte
// header, 3-byte entries after the others.
//
// Pixel maps: 1 bit with black and white -> 1-bit map, white at 0 (its
// bits inverted when the file has black first); 8 bits with a grey palette
// or none -> 8-bit grey map; everything else, a 1-bit file of two other
// colours among it, -> 32-bit A, R, G, B (alpha 0, opaque). The engine
// draws 1-bit maps in the pen's colour on the paper's and keeps grey maps
// as levels of ink (0 white, 255 black, through the grey ramp), so a
// palette's colours can only be kept in those maps when they are black,
// white and greys: a grey file's indices are turned into ink levels
// through its palette (a palette lists its greys in any order).
//
// Refusals of a file that is a bitmap (a header size, depth or compression
// this reader does not take) are noted (OS_NoteUnsupported) so that the
// open says what was not supported.
//
// Statuses: 0; -2 not a bitmap (magic, header size), a compression other
// than 0, 1 or 2, more than 256 colour-table entries, or a header whose
// numbers do not fit the file (a width of 0 or less, a height of 0, a
// pixel-data offset past the end); 254 a depth other than 1, 4, 8, 24, 32
// or a compression that does not fit the depth; kErrMemory out of memory or above
// the pixel budget; the import's failure status (importlimits.h). Rows the
// file ends before are left white: a cut file still shows what it has.
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"

constexpr int kFileTypeBmp = 14;
constexpr int kBmpUnsupported = 254;

// The headers as read.
struct BmpHeader {
  uint32_t fileSize;     // as the file header says
  uint16_t reserved1, reserved2;
  uint32_t dataOffset;   // of the pixel data
  uint32_t headerSize;   // 12, 40 or 64
  int32_t width, height; // height negative: rows top-down
  uint16_t planes, bitCount;
  uint32_t compression, imageSize;
  int32_t xPelsPerMeter, yPelsPerMeter;
};

// Reads the file header and the core or info header from the first `size`
// bytes of a file: 0 when it is a bitmap; -2 for another magic or header
// size, or fewer bytes than the headers need.
int BMP_ReadHeader(const uint8_t* data, int64_t size, BmpHeader* out);

// Decodes a whole bitmap file held in memory into a new pixel map (the
// caller owns it); *pixelType, *hRes and *vRes (dots per inch) receive the
// rest of what the raster object needs.
int BMP_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, int* pixelType, double* hRes,
                     double* vRes);

// The open file as one raster object at the front of the document's active
// layer, centred on its page. A failed import adds nothing.
int BMP_ImportFile(DocumentRecord* doc, FileRecord* file);
