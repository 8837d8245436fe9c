// cgmcells.h: CELL ARRAY into raster objects.
//
// A cell array is a parallelogram P, R, Q of nx by ny cells: P is the corner
// of the first cell, rows run from P towards R, and successive rows advance
// from R towards Q. The cells arrive packed (rows padded to 16 bits) or as
// run-length lists (a count at the integer precision and a value per run,
// rows padded to 16 bits), as colour indexes or direct colours.
//
// An axis-parallel array becomes one raster object whose pixels are the
// cells, mirrored or turned so that the picture matches the parallelogram; an
// array of at most two colours becomes a 1-bit raster whose entry 0 is the
// lighter of black and white. Any other parallelogram becomes a group of
// filled rectangles, one per cell.
//
// Sizes come from the file: the cell count is capped, charged to the
// import's pixel budget and checked against the bytes the element holds
// before anything is allocated. Cells are decoded a row at a time, a run of
// a run-length row at once; between rows the import's progress is told, so
// a long array can be cancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmreader.h"

// Largest cell array made into a raster, and into rectangles.
constexpr int64_t kCgmMaxCells = 1LL << 26;
constexpr int64_t kCgmMaxCellRectangles = 1LL << 16;

// The decoded cells of one array: nx * ny colours 0x00RRGGBB, row by row
// from P, and for an array of colour indexes of at most 8 bits the indexes.
struct CgmCells {
  int32_t nx = 0, ny = 0;
  int32_t precision = 0;   // bits per component
  int32_t components = 0;  // 1 indexed, 3 RGB, 4 CMYK
  bool indexed = true;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> indexes;  // empty unless indexed with a precision up to 8
};

// Decodes the cell data (`bytes`, `count`) of a binary cell array into
// cells: 0; kErrBadFile for a colour model, precision or representation mode
// that cannot be read; kErrCgmParamsExhausted for sizes beyond the caps or data
// that ends early; the import's status when it failed meanwhile (cancelled).
int DecodeCgmCells(CgmReaderRecord* rec, int32_t nx, int32_t ny, int32_t precision, int32_t mode,
                   const uint8_t* bytes, int64_t count, CgmCells* out);

// True when the parallelogram is a rectangle with edges along the axes.
bool IsCellArrayRectangular(FloatPoint p, FloatPoint q, FloatPoint r);

// The CELL ARRAY handler (binary and clear text).
int ReadCgmCellArray(CgmReaderRecord* rec, int cls, int id);

void CgmInstallCellHandlers();
