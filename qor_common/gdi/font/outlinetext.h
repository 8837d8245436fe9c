// outlinetext.h: text drawn through a transform (rotated, sheared, unevenly
// scaled or mirrored) and text turned into outlines.
//
// A run is described by a TextDrawContext. Mode 1 draws into the current
// port: plain device text when the transform is an unrotated, nearly even,
// positive scale, otherwise each glyph's outline transformed and filled with
// the port's fill brush. Mode 4 hands each glyph's contours, transformed, to
// the outline sink (five callbacks) that builds objects from them.
//
// The port's font is set to the run's font for the call and put back
// afterwards; the context's matrix is put back too, while the pen fields are
// left where the run ended.
#pragma once

#include <cstdint>

#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "base/qortypes.h"

// The text style fields a run carries.
struct TextRunStyle {
  uint16_t fontId;
  uint16_t face;     // FontStyleBits
  float size;        // points
  float extra[3];    // extra[2]: character spacing, a fraction of each advance
  int32_t runData;
};

// The outline sink. sinkData is the sink's object under construction, the
// list head the list the sink builds, value the caller's datum handed to
// endContour (a fill colour, say): all pointer-sized, so that each can hold
// an address.
using OutlineBeginProc = bool (*)(const FloatPoint* start, uintptr_t* sinkData);
using OutlineEndProc = bool (*)(uintptr_t* outlineList, uintptr_t* sinkData, uintptr_t value);
using OutlineFinishGlyphProc = bool (*)(uintptr_t* outlineList);
using OutlineAddPointProc = bool (*)(uintptr_t sinkData, const FloatPoint* point);
// points: start, control, end of a quadratic segment; kind 0.
using OutlineAddCurveProc = bool (*)(uintptr_t sinkData, const FloatPoint* points, int32_t kind);

struct TextDrawContext {
  const char16_t* text;
  TextRunStyle style;
  Matrix3 matrix;        // the run's own transform of pen and glyph positions
  float originX, originY;  // device position added after the matrix
  float penX, penY;      // baseline start of the next character before the matrix
  float scale;           // device pixels per point
  int16_t count;
  uint8_t emFlag;        // mode 1: outlines at the em square instead of the device size
  uintptr_t* outlineList;  // mode 4: the list head the sink builds
  uintptr_t sinkData;    // mode 4
  OutlineBeginProc beginContour;
  OutlineEndProc endContour;
  OutlineFinishGlyphProc finishGlyph;
  OutlineAddPointProc addPoint;
  OutlineAddCurveProc addCurve;
  uintptr_t value;       // passed unchanged to endContour
};

constexpr int16_t kTextModeDraw = 1;
constexpr int16_t kTextModeOutlines = 4;

// Draws (mode 1) or converts (mode 4) the run; nothing for an empty text or
// another mode. An unknown font id is replaced by the default font for the
// call. Returns the mode's status (0 for nothing done).
int FNT_DrawOutlineText(TextDrawContext* ctx, int16_t mode);
// Mode 1. Zero-size and mirrored runs take the outline path (their outlines
// are taken at the em square), so nothing divides by zero.
int FNT_DrawTransformedText(TextDrawContext* ctx);
// Plain device text at pixel size S; kErrGlyph (nothing drawn, *started
// false when given) when the advances cannot be had; once started, the first
// failure of its glyphs, the others drawn: kErrGlyph for a glyph that could
// not be drawn (its place left blank), kErrMemory when a glyph's region in
// not-xor mode could not be made.
int FNT_DrawDeviceText(TextDrawContext* ctx, int16_t pixelSize, bool* started = nullptr);
// Filled glyph outlines; kErrMemory when the port's clip could not be read
// (nothing drawn) or a glyph's region could not be made or filled (the other
// glyphs drawn); kErrGlyph when a glyph's outline cannot be had (a damaged
// glyph: its place is left blank, the pen moves on by its advance and the
// other glyphs are drawn). The first failure is answered.
int FNT_DrawTextOutlines(TextDrawContext* ctx);
// Adds one glyph's contours (outline records of size bytes) at the device
// point through m to the current path, in 1/256 pixel (each contour a
// closed figure).
void FNT_DrawGlyphOutline(uint32_t size, const void* outline, const FloatPoint* devicePoint,
                          const Matrix3* m);
// Quadratic from p0 through control b to p2 (device pixels) as lines of the
// current path (1/256 pixel), split until the chord's midpoint is within
// tolerance of b.
void FNT_FlattenQSpline(const FloatPoint* p0, const FloatPoint* b, const FloatPoint* p2,
                        double tolerance);
// Whether the glyph's box at the pen touches the clip bounds (device pixels).
bool FNT_GlyphInClip(const PF_GlyphMetrics* gm, const TextDrawContext* ctx, float penX,
                     float penY, const Rect* clip);
// Mode 4: each glyph's contours to the context's sink. The first failure is
// answered: kErrMemory for a contour refused (FNT_EmitGlyph), kErrGlyph for
// a glyph whose outline cannot be had (the pen moves on by its advance, so
// the glyphs after it keep their places).
int FNT_TextToOutlines(TextDrawContext* ctx);
int FNT_EmitTextOutlines(TextDrawContext* ctx);
// One glyph's contours to the sink; 0, or kErrMemory when a contour was refused
// (what the glyph collected is then discarded).
int FNT_EmitGlyph(TextDrawContext* ctx, const void* outline, const FloatPoint* devicePoint,
                  uint32_t size);
