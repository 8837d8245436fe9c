// rasterfilter.h: what the PNG and JPEG filters share: a byte sink and
// source over an open file or a growing memory Handle, the pixel budget of
// decoded images, and the raster object an import adds to a document.
//
// Memory data is a Handle with a 32-bit length kept beside it: writers
// append at the length (the Handle may be larger), readers take bytes at a
// running offset and never past the length.
#pragma once

#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/pixmap/pixmap.h"

// Memory data of an encoder or decoder.
struct FilterMemory {
  Handle data;     // owned by whoever made it
  int32_t length;  // bytes of data in use
  int32_t offset;  // reading: next byte
};

// Appends count bytes; kErrMemory when the Handle cannot grow (nothing
// appended).
int FLT_MemoryAppend(FilterMemory* mem, const void* bytes, int32_t count);
// Copies up to want bytes at the offset; returns the number copied.
int32_t FLT_MemoryTake(FilterMemory* mem, void* out, int32_t want);

// Images larger than this many pixels are refused before any pixel map is
// made (a corrupt header can claim 2^31 x 2^31): the pixel-map layer's
// budget, which off-screen renders share.
int64_t FLT_PixelBudget();

// The raster object of an import: width x height pixels at the resolutions
// (pixels per inch), centred on the middle of the document's page area,
// holding the pixel map (ownership passes; disposed on failure), added at
// the front of the active layer (the first layer when none is marked
// active). Returns 0, or kErrMemory when the object cannot be made or the
// document has no layer. *made (optional) receives the object.
int FLT_AddRasterObject(DocumentRecord* doc, PixMap pixmap, int pixelType, double hRes,
                        double vRes, int32_t quality, GrObjectHandle* made);

// The whole of the open file, from its start, into *out (the readers of
// BMP, PCX, CALS and TIFF parse from memory, so that every offset and count
// a header gives is checked against the bytes really there). The file
// position is left at its end. 0, kErrMemory when the file is larger than
// the import may read (its expansion budget, importlimits.h) or memory
// fails, or the platform's status.
int FLT_ReadWholeFile(FileRecord* file, std::vector<uint8_t>* out);

// A reader's decode of a whole file held in memory: 0 and a new pixel map
// (the caller owns it), its pixel type and resolutions in dots per inch.
using FLT_DecodeProc = int (*)(const uint8_t* data, int64_t size, PixMap* out, int* pixelType,
                               double* hRes, double* vRes);

// The open file read whole, decoded, and added as one raster object
// (FLT_AddRasterObject); a failed import adds nothing. The import log of
// the format name brackets it (FLT_ImportLogScope).
int FLT_ImportWholeFile(DocumentRecord* doc, FileRecord* file, FLT_DecodeProc decode, const char* format);

// A reader's decode from the start of the open file (the PNG and JPEG
// libraries read the stream themselves): 0 and a new pixel map (the caller
// owns it), its resolutions in dots per inch (72 unless the file says) and
// its quality (100 unless the format loses detail).
using FLT_StreamDecodeProc = int (*)(FileRecord* file, PixMap* out, double* hRes, double* vRes,
                                     int32_t* quality);

// The file (opened here when it is not open, and closed again) decoded from
// its start and added as one raster object (FLT_AddRasterObject); a failed
// import adds nothing. 0, the platform's status when the file cannot be
// opened or measured, or the decoder's. The import log of the format name
// brackets the decode (FLT_ImportLogScope).
int FLT_ImportStreamedFile(DocumentRecord* doc, FileRecord* file, FLT_StreamDecodeProc decode,
                           const char* format);

// What the BMP, PCX, CALS and TIFF readers answer for bytes that are not
// a file of their format (a header cut short included).
constexpr int kFltNotThisFormat = -2;

// The import log around one raster import: opened beside the file with
// the format's name ("BMP", "CRG", "PCX", "TIFF", "PNG", "JPEG") when the
// scope begins, closed when it ends. Raster readers have nothing to say
// about a file they read whole, so a clean import leaves no log; a failed
// one says why (Finish): numbered message 26 ("Error in file structure")
// for a damaged or cut file or one not of the format, 7 ("Unknown error") for any other failure,
// each with the status's number and name. A decoder's own messages (the
// JPEG library's) go in as they come.
class FLT_ImportLogScope {
 public:
  FLT_ImportLogScope(const FileRecord* file, const char* format);
  ~FLT_ImportLogScope();
  FLT_ImportLogScope(const FLT_ImportLogScope&) = delete;
  FLT_ImportLogScope& operator=(const FLT_ImportLogScope&) = delete;
  // Logs a failing status; answers it.
  int Finish(int status);
};

// Charges width x height pixels to the import and checks them against the
// pixel budget, before a reader makes its pixel map: 0, kErrMemory above
// the budget (or for a width or height of 0 or less), or the import's
// failure status.
int FLT_CheckPixels(int64_t width, int64_t height);

// Little- and big-endian values at p (the caller checked the bytes are there).
inline uint16_t FLT_LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t FLT_LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t FLT_BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t FLT_BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Rounds half away from zero.
inline int32_t FLT_Round(double v) { return int32_t(v < 0 ? v - 0.5 : v + 0.5); }

// Makes one colour transparent in the map: the table entries of that colour
// (1- and 8-bit maps) or the alpha of the pixels of that colour (32-bit
// maps) become fully transparent, and the map transparent per pixel. Other
// entries and pixels keep their alpha. 0; kErrRasterArg for a map without
// pixels (or a 1- or 8-bit map without table); kErrUnsupportedCoding for
// 16- and 24-bit maps, which hold no alpha.
int SetPixmapTransparentColor(PixMap pm, ColorQuad color);
