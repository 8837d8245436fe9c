// importsettings.h: the import settings captured for a referenced file, so
// that the file can be read again the way it was read first.
//
// When a document references a file (FileReferenceEntry, modelstate.h), the
// options in force for the file's format are copied field by field into a
// small block, one OSM Ptr, whose layout depends on the format code
// (FileFormatCode): the records below. Their fields are carried, not
// interpreted, by the document model: the reader of each format owns their
// meaning, so they are named by letter in memory order (a, b, c ...). Code
// 5's lists follow its fixed part in the same block, so that every block
// copies and frees whole.
//
// A reader makes its format's block through a capture it installs
// (SetImportSettingsCapture): the CGM reader for code 2. Formats without a
// capture keep no settings: the raster formats (PNG 13, JPEG 12 ...) have no
// options to capture.
//
// Statuses: kNoErr, kErrMemory.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

struct FileSettings2 {  // CGM
  uint8_t a, b;
  float c;
  uint8_t d, e, f, g;
  int32_t h, i;
  int16_t j;
  float k;
  int16_t l, m;
};

struct FileSettings5 {
  int16_t a, b, c, d, e;
  int32_t f, g;
  uint8_t h, i;
  int32_t j;
  float k;
  int32_t l, m;
  int32_t entryCount;  // FileSettings5Entry records follow in the block
};
struct FileSettings5Entry {
  char16_t a[32];
  int32_t b, c;
  int32_t subEntryCount;  // d
  int32_t e;
  int32_t valueCount;     // f; then valueCount i32 and subEntryCount FileSettings5Sub
};
struct FileSettings5Sub {
  int32_t unused;
  char16_t a[32];
  float b, c;
  double d;
  int32_t e, f, g, h, i;
};

struct FileSettings6 {  // also code 7
  int16_t a;
  float b;
  int16_t c;
  uint8_t d, e, f;
  int16_t g, h;
  uint8_t i, j, k, l;
  int32_t m, n;
};

struct FileSettings20 {
  uint8_t a, b;
  int32_t c, d;
  float e;
  int32_t f, g;
  char16_t h[64];
};

struct FileSettings21 {
  uint8_t a, b;
  int32_t c, d, e;
  float f;
  int32_t g;
  char16_t h[256];
};

struct FileSettings23 {  // codes 23 to 27
  int16_t a;
  uint8_t b, c;
  int32_t d;
  float e;
  int32_t f;
};

struct FileSettings28 {  // 3D viewing files
  uint8_t a, b;
  int32_t c;
  float d;
  int32_t e;
  uint8_t f;
};

struct FileSettings31 {
  uint8_t a, b;
  int32_t c, d;
  float e;
  char16_t f[64];
};

struct FileSettingsNative {  // the native codes
  uint8_t a;
};

// Makes a new block of the options in force for one format into *out (null
// when the format keeps none). kNoErr or kErrMemory.
using ImportSettingsCapture = int (*)(Ptr* out);

// Installs the capture of a format (null removes it); every format has at
// most one.
void SetImportSettingsCapture(int16_t format, ImportSettingsCapture capture);

// The options in force for the format, captured into a new block; null with
// kNoErr for a format that keeps none. On failure *out is null.
int NewImportSettings(Ptr* out, int16_t format);
// A copy of a block, of its size (null for null). On failure *out is null.
int DuplicateImportSettings(Ptr settings, Ptr* out);
// Frees a block of the format (with the lists it holds); null is ignored.
void FreeImportSettings(Ptr settings, int16_t format);
