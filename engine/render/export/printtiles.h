// printtiles.h: a drawing larger than the printer's sheet printed as a grid
// of overlapping tiles.
//
// The drawing's width and height and the two overlaps (millimetres) come
// from the document's window preferences (extentX, extentY, value5 and
// value6); the sheet is the printable page of the document's page set-up in
// points (72 per inch; 2.8346457 points per millimetre). Tiles are numbered
// from 1, row by row from the top left.
//
// An overlap as large as the sheet would give no progress from one tile to
// the next: a grid whose step is under one point is refused (0 tiles)
// rather than divided by zero or counted in millions.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

constexpr double kPointsPerMm = 2.8346457;

// The number of tiles needed along one axis for a drawing extent and an
// overlap (mm) on a sheet of `sheet` points: ceil of (extent - overlap) /
// (sheet - overlap) in points, a whole number within 0.0001 taken as is, at
// least 1. 0 when the sheet is not at least a point larger than the overlap.
int32_t PrintTilesAlong(double extentMM, double overlapMM, double sheetPoints);

// The sheet rectangle (points); all zero without a page set-up or when its
// settings cannot be read.
void GetPrintSheetRect(const DocumentRecord* doc, Rect* out);

// Tiles across and down and their product (0 for a refused grid).
int32_t CountPrintTiles(int32_t* down, int32_t* across, const DocumentRecord* doc);

// The offset of tile n (points, truncated) in the drawing.
void GetTileOrigin(const Rect* sheet, const DocumentRecord* doc, int32_t n, int32_t* x, int32_t* y);

// Prints tile n into the current port, which is the printer's (opened by
// the printing loop with OSP_OpenPrintPort). On a PostScript pass-through
// printer the tile goes as embedded EPS through the output driver; else
// the drawing is rendered into the port. The document's view is as it was
// afterwards. kErrPrinter when the print settings cannot be read, kErrBadArg
// for a page outside the grid.
int PrintTile(DocumentRecord* doc, int32_t n);

// The offset of the tile being printed as embedded EPS, in points: the EPS
// writer's set-up copies it.
void OUT_GetEmbeddedTileOffset(float* x, float* y);
