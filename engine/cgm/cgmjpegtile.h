// cgmjpegtile.h: JPEG-coded tiles of tile arrays, both ways.
//
// A tile record holds one tile's compressed bytes and the quality they were
// (or are to be) coded at. The reader decodes a tile's bytes into a pixel
// map and keeps the quality it estimates from the data, so that a later
// export can code the image alike; the writer compresses a pixel map into
// the record at the record's quality.
//
// Both run libjpeg with the interchange filter's error exit and memory
// managers: a library error jumps back here, the library object is
// destroyed, anything half made is freed and kErrBadHandle is returned. A tile
// cut short decodes with the library's fill (the source ends it with an
// end-of-image marker) or fails with kErrBadHandle; neither leaves anything
// behind.
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"
#include "qor_common/gdi/pixmap/pixmap.h"

struct CgmJpegTileRecord {
  // Compressed bytes: data.length of them from the start of the Handle,
  // which belongs to whoever made the record (compression makes one when
  // it is null). data.offset is the decoder's read position.
  FilterMemory data = {nullptr, 0, 0};
  int32_t quality = 100;  // 1-100
};

// Compresses the top-left width x height pixels of pm into tile->data
// (replacing what it held) as a three-component RGB JPEG at tile->quality
// with the library's default settings. Maps other than 24-bit RGB are
// converted first. Returns 0; kErrBadHandle for a missing map, a size outside
// the map or a library error (such as the Handle failing to grow: the record
// then holds no data); kErrMemory when the conversion runs out of memory.
int CompressJpegTile(CgmJpegTileRecord* tile, PixMap pm, int32_t width, int32_t height);

// Decodes tile->data into a new pixel map (*out, the caller owns it):
// RGB data into a 32-bit map (0, red, green, blue), grey data into an
// 8-bit grey map with the samples inverted (that type has white at 0).
// Stores the quality estimated from the first quantization table in
// tile->quality. Returns 0; kErrBadHandle for data without a complete valid
// header or a library error; kErrUnsupportedCoding for other colour spaces
// (CMYK, YCCK); kErrMemory for an image beyond the filters' pixel budget or
// out of memory.
// *out is null on any failure.
int DecompressJpegTile(PixMap* out, CgmJpegTileRecord* tile);
