// epsinternal.h: the writer's area after the driver record, shared by the
// frame (epsdriver.cpp) and the path writers (epspaths.cpp).
//
// The caches hold the graphic state in force in the file so that an operator
// is written only when its value changes; they start unknown and are reset at
// every layer begin and clip-group end, where the interpreter's state may
// differ from what was last written.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/filter/eps/epswriter.h"
#include "engine/document/records/fillspec.h"
#include "engine/render/export/exportstroke.h"

struct EpsColor {
  float cmyk[4];
  int32_t kind;  // DocColorKind, -1 unknown
  float tint;
  std::u16string name;
};

struct EpsContext {
  OutputDriverRecord* d;
  AiExportSettings ai;
  int16_t formatVersion;
  int16_t previewKind;
  double xOffset, yOffset;  // points
  EpsColor fill, stroke;
  int16_t cap, join, miter;  // -1 unknown
  uint8_t strokeOverprint, fillOverprint;  // 255 unknown
  float lineWidth;           // -1 unknown
  float dash[6];             // dash[0] -512 unknown
  int16_t inPath;
  std::string line;          // the line being built
  uint8_t embedFonts;        // copy the used Type 1 outlines into the setup
  // Pattern tiles (epspattern.cpp): mode 0 outside a tile, 1 in a tile, 2 in
  // an open layer of it; flags bit 0 the tile's foreground is forced, bit 1
  // it has a background; paintChanged a colour or overprint was recorded
  // since the last paint style.
  int16_t patternMode, patternFlags;
  uint8_t paintChanged;
  // The hatch fills defined in the setup: full name (hatching and colours)
  // and short name (what the fills refer to).
  struct PatternName {
    std::string full, shortName;
  };
  std::vector<PatternName> patterns;
};

EpsContext* EPS_Context(OutputDriverRecord* d);

// The line writer: text plus the line end (CRLF), cut to 256 bytes with the
// cut logged. 0 or the stream's status.
int AI_WriteLine(EpsContext* c, const std::string& text, const char* suffix = "");
// Text of any length plus the line end.
int AI_WriteLongLine(EpsContext* c, const std::string& text);
// Appends the page coordinates of a world point to the line being built.
void AI_AppendPoint(EpsContext* c, double x, double y);
// Ends the line being built with the operator and writes it.
int AI_EndOperator(EpsContext* c, const char* op);

// The driver's kind 98: the file goes into a print job.
inline bool EPS_Printing(const EpsContext* c) { return c->d->kind == kDriverEmbeddedEps; }
// The older writer set (version-3 operators).
inline bool EPS_Version3(const EpsContext* c) { return c->ai.writerSet == 1 && !EPS_Printing(c); }
// Texts and encodings in the older operators: the older set, and format
// version 1 of the newer one.
inline bool EPS_OlderText(const EpsContext* c) {
  return EPS_Version3(c) || (!EPS_Printing(c) && c->formatVersion == 1);
}
// Text of the user's code page (text inside the system is UTF-16).
std::string EPS_Ansi(const char16_t* text);
// Lines in order; the first failing write's status.
int AI_WriteLines(EpsContext* c, std::initializer_list<const char*> lines);

// Every cache to unknown.
void EPS_ResetCaches(EpsContext* c);
// The colour state: fill (stroke false) or stroke colour; nothing written
// when the colour is in force.
int AI_SetColor(EpsContext* c, const ColorSpec& color, bool stroke);
// The operator line of a colour record (fill or stroke form).
std::string AI_FormatColorLine(const EpsColor& color, bool stroke);
// The line width in millimetres; nothing written when it is in force.
int AI_SetLineWidth(EpsContext* c, double mm);
// The items of an outline, one operator a line.
int AI_WritePathItems(EpsContext* c, OutlinePath path);
// "Q" at the end of a clip group, and the caches to unknown.
int AI_EndClipGroup(EpsContext* c);
// Fills the slots of paths, strokes, colours and symbols.
void EPS_InstallPathSlots(OutputWriterSlots* s);
// Text objects, their frames and runs (epstext.cpp).
void EPS_InstallTextSlots(OutputWriterSlots* s);
// Rasters (epsraster.cpp).
void EPS_InstallRasterSlots(OutputWriterSlots* s);

// ---- fonts (epstext.cpp) ----------------------------------------------------------------

// "%%DocumentFonts: " (include false) or "%%IncludeFont: " lines of the
// fonts the exported texts use; nothing for none.
int AI_WriteFontList(EpsContext* c, bool include);
// Copies of the used Type 1 outline files between rider brackets.
// kErrFontFileMissing when the font service has no file of a used face,
// kErrFontFileBad for a segment of unknown type.
int AI_WriteFontRider(EpsContext* c);
// The re-encoding of every used Type 1 face (and its variants) to the
// user's character set, in the form of the writer set.
int AI_WriteFontEncodings(EpsContext* c);
// True when the exported texts use any font.
bool EPS_HasFonts(const EpsContext* c);
constexpr int kErrFontFileMissing = -66;
// Copies an outline file: its text segments line by line, its binary ones
// as upper-case hexadecimal, 127 bytes a line, up to its end segment (or the
// file's end); a file without segment headers is all text.
// kErrFontFileMissing when it cannot be read, kErrFontFileBad for a
// segment of unknown type.
int AI_CopyFontFile(EpsContext* c, const char* path);
constexpr int kErrFontFileBad = 145;
// The encoding differences of the window code page 1252, in which the texts
// are written: the newer form (bracketed, then "TE") that the frame writes
// once, and the bare list that each of the older encodings holds.
int AI_WriteEncodingDifferences5(EpsContext* c);
int AI_WriteEncodingDifferences3(EpsContext* c);

// ---- patterns (epspattern.cpp) ----------------------------------------------------------

// True when some object of the drawing uses a hatching.
bool EPS_UsesHatchings(EpsContext* c);
// The definitions of every hatching fill the drawing uses, in the setup.
int AI_WritePatternDefinitions(EpsContext* c);
// The pattern-fill operator of a hatching fill; the fill colour cache
// becomes unknown.
int AI_SetHatchingFill(EpsContext* c, const FillSpec& fill);
// Inside a tile: before a path, the recorded paint style opens a new layer.
int AI_FlushPatternStyle(EpsContext* c);

// ---- images (epsraster.cpp) -------------------------------------------------------------

// Fills drawn as pictures: hatchings and patterns whose tile holds a raster
// at any depth (a pattern layer's operators cannot read pixels).
bool AI_FillNeedsImage(EpsContext* c, const FillSpec& fill);
// The object's fill as the engine draws it, rendered off-screen (at 144
// dpi) into a new 24-bit map; *area: the world rectangle the map covers.
int AI_RenderFillImage(EpsContext* c, GrObjectHandle obj, PixMap* out, FloatBounds* area);
// The rendered fill (taken over) written as a raster over the area, clipped
// by the current path (the caller's clip group).
int AI_WriteFillImage(EpsContext* c, PixMap pm, const FloatBounds& area);
// A print's 3-D group as a picture at 72 dpi (more for prints above 100 %),
// through the raster form; a scene that cannot be pictured is left out.
int AI_Write3DObjectAsRaster(EpsContext* c, GrObjectHandle group);
// A raster object through the writer set's raster form.
int AI_WriteRaster(EpsContext* c, GrObjectHandle raster);

// The binary header of an EPS file with a preview: where the PostScript and
// the TIFF image stand in the file.
constexpr int32_t kEpsDosHeaderSize = 30;
constexpr double kEpsMaxPreviewPixels = 32499;
constexpr int16_t kEpsPreviewTiff = 2;
// True when page bounds (points) give a preview the renderer can make: at
// least one pixel each way, within ±32,499.
bool EPS_PreviewFits(double minX, double minY, double maxX, double maxY);
// The header's 30 bytes, numbers little-endian: magic C5 D0 D3 C6, the
// PostScript at 30 with psLength bytes, no metafile, the TIFF at tiffStart
// with tiffLength bytes, checksum FFFF (none).
void EPS_FormatDosHeader(uint8_t out[kEpsDosHeaderSize], uint32_t psLength, uint32_t tiffStart,
                         uint32_t tiffLength);
// Thirty zero bytes, the header's place until the preview is written.
int AI_WriteDosHeaderPlace(EpsContext* c);
// After the trailer: renders the drawing at 72 dpi into an 8-bit palette map,
// writes it as a TIFF section at the end of the file and the header at 0.
// A render or TIFF failure returns its status and leaves the header zero.
int AI_WriteTiffPreview(EpsContext* c);
