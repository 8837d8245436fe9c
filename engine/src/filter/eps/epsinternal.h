// epsinternal.h: the writer's area after the driver record, shared by the
// frame (epsdriver.cpp) and the path writers (epspaths.cpp).
//
// The caches hold the graphic state in force in the file so that an operator
// is written only when its value changes; they start unknown and are reset at
// every layer begin and clip-group end, where the interpreter's state may
// differ from what was last written.
#pragma once

#include <string>

#include "engine/src/filter/eps/epswriter.h"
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

// Every cache to unknown.
void EPS_ResetCaches(EpsContext* c);
// The colour state: fill (stroke false) or stroke colour; nothing written
// when the colour is in force.
int AI_SetColor(EpsContext* c, const ColorSpec& color, bool stroke);
// Fills the slots of paths, strokes, colours and symbols.
void EPS_InstallPathSlots(OutputWriterSlots* s);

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
