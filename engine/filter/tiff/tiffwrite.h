// tiffwrite.h: one pixel map as a single-image TIFF, as a file of its own or
// as a section inside another file (the preview of an EPS file).
//
// Layout by the map: 1 bit -> 1-bit white-is-zero; 8 bits of pixel type 24
// -> 8-bit palette with the map's colours; other 8-bit maps -> 8-bit
// white-is-zero grey; 16-, 24- and 32-bit maps -> 8-bit RGB (the deeper
// maps are written from a 32-bit copy, the one form the raster encoder
// writes as whole samples). The IFD comes right after the 8-byte header,
// then the strips (each padded to an even length), then the tag data:
// strip offsets and byte counts (when there is more than one strip), the
// three BitsPerSample values (RGB), the colour map (palette), the two
// resolutions, the Software text and the Artist text (the user's name).
// Strips hold at most 12,000 bytes of rows for LZW and 32,768 otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/filter/rasterfilter.h"

// Compression selectors of a request.
enum TiffCompression : int16_t {
  kTiffWriteCCITTMH = 2,     // CCITT one-dimensional (1-bit maps only)
  kTiffWriteCCITTT4 = 3,     // CCITT T.4 (1-bit maps only)
  kTiffWriteCCITTT6 = 4,     // CCITT T.6 (1-bit maps only)
  kTiffWriteLZW = 5,
  kTiffWriteLZWPredictor = 6,
  kTiffWritePackBits = 7,    // any other value: no compression
};

constexpr int16_t kTiffOffsetsFromStart = 2;  // offsetMode: offsets count from the start position
constexpr int kTiffEmptyImage = 128;

struct TiffWriteRequest {
  PixMap pixmap;          // nothing is written without one
  double resolution;      // dots per inch, both axes
  int16_t bitsPerPixel;   // of the pixel map (1, 8, 16, 24 or 32); the map's own size decides
  int16_t pixelType;      // of the pixel map; 24 makes a palette image
  int16_t compression;    // TiffCompression
  int16_t byteOrder;      // the two characters "MM" ('M' << 8 | 'M'): big-endian; else little-endian
  int32_t startPosition;  // in: where the TIFF begins in the file; out: the position after it
  uint8_t unused;
  int16_t offsetMode;     // kTiffOffsetsFromStart, or offsets are file positions
};

constexpr int16_t kTiffBigEndian = int16_t('M' << 8 | 'M');

// Writes the TIFF at the start position of the open file and sets the start
// position to the position after it. 0 (nothing written) without a pixel
// map; 128 for an empty map; kErrUnsupportedCoding for a CCITT selector with
// a map of more than 1 bit; kErrMemory out of memory; the platform's write status
// (what was written stays in the file).
int TIFF_WriteImage(TiffWriteRequest* request, FileRecord* file);

// The bytes of an ASCII value as written: the text (at most 255 bytes of
// the system code page) padded with blanks to at least 5 characters, a NUL,
// and a second NUL when that makes an odd length. Returns the entry's
// count (the padded text's length plus 1).
uint32_t TIFF_TextBytes(const char16_t* text, std::vector<uint8_t>* out);
