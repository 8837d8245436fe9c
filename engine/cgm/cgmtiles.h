// cgmtiles.h: tile arrays (BEGIN TILE ARRAY, TILE, BITONAL TILE, END TILE
// ARRAY) into one raster object.
//
// BEGIN TILE ARRAY fixes the image: its position, cell path and line
// progression directions, tiles in either direction, cells per tile, the
// cell sizes (pixels per millimetre), the image offsets and the image's cells
// in either direction. Every TILE or BITONAL TILE that follows fills the next
// tile (row by row in element order) from its coded data: CCITT group 4 or
// group 3 one-dimensional, raw rows, run lengths, PNG (whole or in chunks)
// or JPEG, or a tile of background or foreground only. END TILE ARRAY turns
// the image by the directions and places it.
//
// Sizes come from the file: the image's cells and each tile's cells are
// capped and checked before anything is allocated; tiles that reach past the
// image (image offsets, padded rows) are cut at its edges.
#pragma once

#include <cstdint>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// Largest image of one tile array, and of one tile, in pixels.
constexpr int64_t kCgmMaxTileArrayPixels = 1LL << 28;
constexpr int64_t kCgmMaxTilePixels = 1LL << 26;

// The open tile array of a reader (CgmReaderRecord::tileArray).
struct CgmTileArrayState {
  FloatPoint position = {0, 0};
  int16_t cellPath = 0;        // 0, 1, 2, 3: 0, 90, 180, 270 degrees
  int16_t lineProgression = 1; // 0: 90 degrees from the path, 1: 270
  int32_t tilesPath = 0, tilesLine = 0;
  int32_t cellsPerTilePath = 0, cellsPerTileLine = 0;
  double pixelsPerMmPath = 1, pixelsPerMmLine = 1;
  int32_t offsetPath = 0, offsetLine = 0;
  int32_t cellsPath = 0, cellsLine = 0;
  int32_t kind = -1;           // -1 before the first tile, 1 TILE, 0 BITONAL TILE
  int32_t remaining = 0;
  int32_t jpegTiles = 0;       // JPEG tiles decoded, for the running quality
  bool refused = false;        // sizes beyond the caps: its tiles are passed over
  GrObjectHandle raster = nullptr;  // owned until END TILE ARRAY places it
  ~CgmTileArrayState();
};

// The raster coding type of a CGM compression type: 9 background, 10
// foreground, 4 group 4, 2 group 3 one-dimensional, 1 raw rows, 8 run
// lengths, 15 JPEG, 14 PNG (compression 9 a whole stream, 14 its chunks);
// -1 for a type that cannot be read.
int CgmTileCodingType(int32_t compression);

void CgmInstallTileHandlers();
