// jpegfilter.h: JPEG files and memory data to and from pixel maps, JPEG
// files imported as raster objects, documents exported as JPEG images, and
// the data managers and error exit that every libjpeg object here uses.
//
// The error exit reports nothing to the user and jumps back to the
// function that made the library object; that function destroys the object
// and returns its failure status. The source and destination managers move
// data in 4,096-byte steps over an open file or a memory Handle (growing
// by whole steps; the length kept beside the Handle is the data written).
// A source that runs dry in mid-image supplies an end-of-image marker, so a
// cut file decodes with the library's fill, but only when most of the image
// arrived (see CutTooEarly in jpegfilter.cpp for the rule); a file cut
// earlier, or one whose data is far too short for the size it declares, is
// refused (kErrEndOfData) before its pixels are allocated or made up. An empty
// one is an error. Decoded pixels count against the import's budget
// (engine/document/import/importlimits.h).
//
// Pixels: grey images become grey maps (white 0: the bytes inverted), RGB
// and CMYK images 32-bit maps (alpha 0, red, green, blue); CMYK is taken as
// stored by the common Adobe writers (inverted). Writing takes grey,
// 24-bit and 32-bit maps (others are converted to 24-bit first).
//
// Statuses: 0; kErrOpenAccess a header that is not a complete image;
// kErrEndOfData image data that ends early; kErrMemory out of memory or above
// the pixel budget; kErrImportBudget the import's budget of pixels ran out;
// kErrCancelled the import was cancelled; kErrBadHandle any library error;
// kErrUnsupportedCoding a colour space that cannot be read.
#pragma once

#include <cstdint>

#include "engine/filter/rasterfilter.h"

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

constexpr int kFileTypeJpeg = 12;
constexpr int32_t kJpegBufferSize = 4096;

struct JpegExportSettings {
  char16_t name[34];
  float resolution;   // pixels per inch
  float margin;       // world units around the area
  int16_t areaKind;   // as the export image's area mode (exportpictures.h)
  int16_t colorKind;  // 1 grey, 2 24-bit colour
  float quality;      // 1-100
};
JpegExportSettings* JPG_ExportSettings();
void JPG_DefaultExportSettings(JpegExportSettings* out);

// Where the managers read or write: an open file, else the memory.
struct JpegDataTarget {
  FileRecord* file;
  FilterMemory* memory;
};

// Install the managers on an object (allocated from its permanent pool).
void JPG_SetDestination(jpeg_compress_struct* cinfo, const JpegDataTarget* target);
void JPG_SetSource(jpeg_decompress_struct* dinfo, const JpegDataTarget* source);

// The quality (1-100) whose standard luminance table is nearest to the
// 64 values (natural order, as the library keeps them).
int JPG_EstimateQuality(const uint16_t table[64]);

// 1 when a JPEG header can be read from the start of the file (type set to
// kFileTypeJpeg); else 0.
int JPG_IsJpegFile(FileRecord* file, int* type);

struct JpegImage {
  PixMap pixmap;        // the caller owns it
  double hRes, vRes;    // pixels per inch
  int32_t quality;      // estimated from quantisation table 0
};
// Decodes from the start of the open file, or from memory (offset 0).
int JPG_ReadPixmap(const JpegDataTarget* source, JpegImage* out);
// Compresses the map at the resolution (JFIF density, dots per inch) and
// quality (integer part, 1-100).
int JPG_WritePixmap(PixMap pm, double resolution, float quality, const JpegDataTarget* target);

int JPG_ImportFile(DocumentRecord* doc, FileRecord* file);
int JPG_ReadIntoRaster(FileRecord* file, GrObjectHandle raster);
int JPG_ExportDocument(DocumentRecord* doc, FileRecord* file, double scale);
