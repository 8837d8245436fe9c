// epswriter.h: the illustration writer, Encapsulated PostScript text in the
// illustration program's structured form, on the export walk (kind 1).
//
// The engine's assembly makes it the writer of kind 1 (and of the EPS inside
// print jobs, kind 98); the export entry (ExportDocument) then reaches it
// from the scripted export methods and the string command alike. A written file is a complete EPS document: the
// structuring comments, a small prolog of our own that defines exactly the
// operators the body uses (so any PostScript interpreter draws it), the
// setup, one bracket per layer, the objects as paths, and the trailer.
//
// Coordinates: a world point (millimetres) becomes page points, y upward,
// through the export's scale times 72/25.4 plus the offsets. Numbers are
// written with three decimals, trailing zeros dropped, '.' as separator.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/export/outputdriver.h"

// The user's EPS settings: defaults at start-up, nothing else changes them.
struct EpsExportSettings {
  char16_t name[34];      // "eps"
  int16_t previewKind;    // 2: TIFF preview with the DOS EPS header; else none
  int16_t formatVersion;  // 0, 1 (no resource tables) or 2
  int32_t embedFonts;     // non-zero: used Type 1 outlines go into the setup
  int32_t flag;           // kept, not read
};
struct AiExportSettings {
  char16_t name[34];  // "ai"
  int16_t writerSet;  // 1: the version-3 set; otherwise version 5
  int16_t word1;
  float xOffset, yOffset;  // points; print tiling writes them
  int16_t word2;
};
EpsExportSettings* EPS_Settings();
AiExportSettings* AI_Settings();

// The writer, for kinds 1 and 98.
const OutputWriterProcs* EPS_WriterProcs();

// A PostScript string "(...)" of 8-bit text: the longest leading part whose
// escaped form fits in 253 bytes; bytes 0-31, 127 and 128-255 as three-digit
// octal escapes, '(', ')' and '\' behind a backslash. A cut is logged.
std::string AI_FormatPSString(const std::string& text);
// The number of leading characters whose escaped form (see above) plus the
// two parentheses and a terminator fits in limit bytes.
int32_t AI_FitEscapedLength(const std::string& text, int32_t limit);
// "llx lly urx ury" of bounds (minX, minY, maxX, maxY) through scale s and
// offsets, rounded outward to whole points (each kept as a signed 16-bit value).
std::string AI_FormatBoundingBox(double minX, double minY, double maxX, double maxY, double s, double dx,
                                 double dy);
// A number with at most `decimals` decimals, trailing zeros and a bare
// point dropped, '.' as separator, no "-0".
std::string AI_FormatNumber(double value, int decimals = 3);
