// calsfilter.h: CALS type 1 raster files (a 2,048-byte clear-text header of
// sixteen 128-byte records, then CCITT Group 4 data) into 1-bit pixel maps
// and raster objects.
//
// Header records: "keyword: value", the keyword at most 31 characters and
// compared in lower case; a record starting with a blank is empty. Read:
// "rtype" (must be 1), "rorient" (path direction 0, 90, 180 or 270, line
// direction 90 or 270), "rpelcnt" (pixels per line, lines) and "rdensty"
// (dots per inch). The picture is turned as the orientation says, so that
// it shows upright.
//
// Statuses: 0; kCalsNotCals shorter than a CALS header; kErrBadHandle a raster type other than 1;
// kCalsBadHeader counts or density missing, zero or above 32,767, or a direction outside
// the lists; kErrMemory out of memory or above the pixel budget; the import's
// failure status. Coded data that ends early leaves the rest white.
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"

constexpr int kFileTypeCals = 16;
constexpr int32_t kCalsHeaderBytes = 2048;
constexpr int kCalsNotCals = -2;
constexpr int kCalsBadHeader = 129;

// The header values read.
struct CalsHeader {
  int32_t rasterType;
  int32_t pathDirection, lineDirection;  // line direction 270 unless given
  int32_t pixelsPerLine, lines;
  int32_t density;
};

// True when there are more than 2,048 bytes and all four keywords stand in
// the non-empty records before the first malformed one (no ":" within 31
// characters, or no blank after it); *type (optional) is then
// kFileTypeCals. Keywords only: the values are not looked at.
bool CALS_IsCalsData(const uint8_t* data, int64_t size, int* type);

// Parses the 2,048 header bytes (values without a "," leave both of their
// fields as they were).
void CALS_ParseHeader(const uint8_t* header, CalsHeader* out);

// Decodes a whole CALS file held in memory into a new 1-bit pixel map (the
// caller owns it); *dpi receives the density.
int CALS_DecodePixmap(const uint8_t* data, int64_t size, PixMap* out, double* dpi);

// The open file as one raster object at the front of the document's active
// layer, centred on its page. A failed import adds nothing.
int CALS_ImportFile(DocumentRecord* doc, FileRecord* file);
