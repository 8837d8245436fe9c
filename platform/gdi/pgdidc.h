// pgdidc.h: device contexts: where drawing goes, the drawing state, shapes,
// paths, clipping and pixel transfers. The pixel rules are in README.md of
// this folder.
//
// Kinds of device context:
// - memory: PG_CreateMemoryDC; draws into the bitmap selected into it (a
//   1 x 1 mono bitmap at first);
// - surface: PG_CreateSurfaceDC over a surface the caller keeps;
// - window: PG_GetWindowDC over the surface the window system's lookup gives
//   (pgdisurface.h); id 0 gives the screen device context, which has the
//   screen's capabilities but no pixels (drawing into it does nothing);
// - sink: PG_CreateSinkDC hands every shape, fill and image to a set of
//   callbacks instead of rasterising it (printers draw through cairo's
//   PDF and PostScript surfaces this way; metafile recorders likewise).
//
// Coordinates: calls take logical coordinates; device = logical - window
// origin. All rectangles are half-open. Everything is synchronous (there is
// nothing to flush).
//
// Ownership: memory, surface and sink device contexts are freed with
// PG_DeleteDC, window and screen ones with PG_ReleaseDC. Selected objects are
// not owned by the context; they must outlive their selection.
// Threads: a device context belongs to one thread.
#pragma once

#include <cstdint>

#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "base/qortypes.h"

struct PG_DC;

// ---- making and freeing ------------------------------------------------------------

// A memory device context (compatible may be null: the screen). Null on no
// memory.
PG_DC* PG_CreateMemoryDC(PG_DC* compatible);
// A device context drawing into the surface (kept by the caller).
PG_DC* PG_CreateSurfaceDC(PG_Surface* surface);
// Window (id != 0) or screen (id 0) device context. Null when the window has
// no surface.
PG_DC* PG_GetWindowDC(uint32_t windowId);
void PG_ReleaseDC(PG_DC* dc);
void PG_DeleteDC(PG_DC* dc);

// The surface drawing goes to (null for the screen and sink contexts).
PG_Surface* PG_DCSurface(PG_DC* dc);

// ---- device capabilities -----------------------------------------------------------

enum PG_DeviceCap : int {
  PG_CAP_TECHNOLOGY = 2,  // 1 raster display, 2 raster printer
  PG_CAP_HORZSIZE = 4,    // millimetres
  PG_CAP_VERTSIZE = 6,
  PG_CAP_HORZRES = 8,     // pixels
  PG_CAP_VERTRES = 10,
  PG_CAP_BITSPIXEL = 12,
  PG_CAP_PLANES = 14,
  PG_CAP_LOGPIXELSX = 88,
  PG_CAP_LOGPIXELSY = 90,
};
constexpr int PG_DT_RASDISPLAY = 1, PG_DT_RASPRINTER = 2;

int32_t PG_GetDeviceCaps(PG_DC* dc, int cap);

// The screen that screen and memory contexts report (1920 x 1080, 32 bits,
// 96 dpi, 508 x 286 mm unless set). Zero or negative values are ignored.
void PG_SetScreenCaps(int32_t widthPixels, int32_t heightPixels, int32_t bitsPerPixel,
                      int32_t widthMM, int32_t heightMM, int32_t dpi);

// ---- objects and state ----------------------------------------------------------------

// Selects a pen, brush, bitmap (memory contexts only) or font; returns the
// object of that kind it replaces, or null when refused (a bitmap into a
// non-memory context, a region, a null object).
PG_Object* PG_SelectObject(PG_DC* dc, PG_Object* object);
// The selected object of a kind.
PG_Object* PG_GetCurrentObject(PG_DC* dc, PG_ObjectKind kind);

// Mix modes (ROP2), 1..16 in their classic numbering.
constexpr int PG_R2_BLACK = 1, PG_R2_NOTMERGEPEN = 2, PG_R2_MASKNOTPEN = 3,
              PG_R2_NOTCOPYPEN = 4, PG_R2_MASKPENNOT = 5, PG_R2_NOT = 6, PG_R2_XORPEN = 7,
              PG_R2_NOTMASKPEN = 8, PG_R2_MASKPEN = 9, PG_R2_NOTXORPEN = 10, PG_R2_NOP = 11,
              PG_R2_MERGENOTPEN = 12, PG_R2_COPYPEN = 13, PG_R2_MERGEPENNOT = 14,
              PG_R2_MERGEPEN = 15, PG_R2_WHITE = 16;
// Returns the previous mode; 0 (refused) for a mode outside 1..16.
int PG_SetROP2(PG_DC* dc, int mode);
int PG_GetROP2(PG_DC* dc);

PG_Color PG_SetTextColor(PG_DC* dc, PG_Color color);  // returns the previous
PG_Color PG_GetTextColor(PG_DC* dc);
PG_Color PG_SetBkColor(PG_DC* dc, PG_Color color);
PG_Color PG_GetBkColor(PG_DC* dc);
constexpr int PG_TRANSPARENT = 1, PG_OPAQUE = 2;
int PG_SetBkMode(PG_DC* dc, int mode);
int PG_GetBkMode(PG_DC* dc);
// Text alignment word (kept for the text layer): TA_UPDATECP 1, TA_BASELINE 24.
constexpr uint32_t PG_TA_UPDATECP = 1, PG_TA_BASELINE = 24;
uint32_t PG_SetTextAlign(PG_DC* dc, uint32_t align);
uint32_t PG_GetTextAlign(PG_DC* dc);
int PG_SetPolyFillMode(PG_DC* dc, int mode);
int PG_GetPolyFillMode(PG_DC* dc);

void PG_SetWindowOrg(PG_DC* dc, int32_t x, int32_t y, Point* previous);
Point PG_GetWindowOrg(PG_DC* dc);
void PG_MoveTo(PG_DC* dc, int32_t x, int32_t y, Point* previous);
Point PG_GetCurrentPosition(PG_DC* dc);

// ---- shapes -----------------------------------------------------------------------------
// Pens draw with the mix mode; FillRect and the blits do not look at it.

// Line from the current position to (x, y) with the selected pen; the
// position moves there. Recorded into an open path instead of drawn.
bool PG_LineTo(PG_DC* dc, int32_t x, int32_t y);
// Joined lines through the points (the current position is not used or
// moved). Recorded into an open path.
bool PG_Polyline(PG_DC* dc, const Point* points, int32_t count);
// Closed polygon: filled with the brush by the fill mode, framed with the pen.
bool PG_Polygon(PG_DC* dc, const Point* points, int32_t count);
// Ellipse inscribed in the half-open rectangle: brush inside, pen outline.
bool PG_Ellipse(PG_DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Fills the half-open rectangle with the brush (no pen, no mix mode).
bool PG_FillRect(PG_DC* dc, const Rect* rect, PG_Brush* brush);
// Fills the region (logical coordinates) with the brush under the mix mode.
bool PG_FillRgn(PG_DC* dc, PG_Region* region, PG_Brush* brush);
// Paints a band of width x height pixels just inside the region's edges.
bool PG_FrameRgn(PG_DC* dc, PG_Region* region, PG_Brush* brush, int32_t width,
                 int32_t height);

// ---- paths ---------------------------------------------------------------------------------
// Between PG_BeginPath and PG_EndPath, line and polygon calls record figures
// instead of drawing. PG_PathToRegion turns the closed path into a region
// (fill mode of the context) and discards it.
bool PG_BeginPath(PG_DC* dc);
bool PG_CloseFigure(PG_DC* dc);
bool PG_EndPath(PG_DC* dc);
bool PG_AbortPath(PG_DC* dc);
PG_Region* PG_PathToRegion(PG_DC* dc);
// How a path becomes pixels (PG_PathToRegionBy): for shapes whose strokes
// are thinner than a pixel, such as glyphs of small text.
enum PG_PathRaster : int {
  PG_RasterCentres = 0,  // the pixels whose centres it holds
  PG_RasterArea = 1,     // by the area it covers: every stroke thinner than a pixel
  PG_RasterStrokes = 2,  // the centres, and the pixel a stroke covers most where
                         // it holds no centre across its width
};
// The same rasterised by one of PG_PathRaster.
PG_Region* PG_PathToRegionBy(PG_DC* dc, int raster);
// Adds cubic Bezier segments from the current position (three points each);
// for outlines of glyphs. Recorded only into an open path.
bool PG_PolyBezierTo(PG_DC* dc, const Point* points, int32_t count);
// Same with fractional coordinates (1/256 pixel units) for outline makers.
bool PG_PathMoveToFixed(PG_DC* dc, int32_t x256, int32_t y256);
bool PG_PathLineToFixed(PG_DC* dc, int32_t x256, int32_t y256);

// ---- clipping ------------------------------------------------------------------------------

// The region (device coordinates) is copied as the clip; null removes it.
// Returns the new clip's region type.
int PG_SelectClipRgn(PG_DC* dc, PG_Region* region);
// Copies the clip into out: 1 when there is one, 0 when none, -1 on error.
int PG_GetClipRgn(PG_DC* dc, PG_Region* out);
// Bounds of what can be drawn (clip and surface) in logical coordinates;
// returns the region type.
int PG_GetClipBox(PG_DC* dc, Rect* out);

// ---- pixel transfers ----------------------------------------------------------------------

// Raster operation codes (ternary: pattern, source, destination).
constexpr uint32_t PG_SRCCOPY = 0x00CC0020, PG_SRCPAINT = 0x00EE0086, PG_SRCAND = 0x008800C6,
                   PG_SRCINVERT = 0x00660046, PG_DSXN = 0x00990066,
                   PG_PATCOPY = 0x00F00021, PG_PATINVERT = 0x005A0049,
                   PG_DSTINVERT = 0x00550009, PG_BLACKNESS = 0x00000042,
                   PG_WHITENESS = 0x00FF0062, PG_NOTSRCCOPY = 0x00330008,
                   PG_MERGEPAINT = 0x00BB0226;

// Copies w x h pixels from src (x, y) to dst (x, y) through the raster
// operation, with the colour conversions of the README. The destination
// clip applies; source pixels outside the source surface read as its
// back-colour-free zero value and are not drawn.
bool PG_BitBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, PG_DC* src, int32_t sx,
               int32_t sy, uint32_t rop);
// Nearest-neighbour stretch of the source rectangle onto the destination
// rectangle; negative sizes mirror.
bool PG_StretchBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, PG_DC* src,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// Fills with the selected brush through a raster operation (pattern and
// destination only).
bool PG_PatBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);

// Stretches the caller's pixels (described by info; (sx, sy) counted from the
// top row of the image) onto the destination. Returns the rows drawn.
int32_t PG_StretchDIBits(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh, const void* bits,
                         const PG_DIBInfo* info, uint32_t rop);
// Copies the caller's pixels 1:1 (SRCCOPY). Returns the rows drawn.
int32_t PG_SetDIBitsToDevice(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t sx, int32_t sy, const void* bits, const PG_DIBInfo* info);
// Reads rows [startRow, startRow + rows) of the bitmap (counted in the
// description's row order: from the top when info->height < 0) into bits in
// the description's format; with 1 and 8 bits the colour table is filled in
// (a mono bitmap gives black, white). bits null: only the description is
// filled (width, height, depth of the bitmap). Returns the rows read.
int32_t PG_GetDIBits(PG_Bitmap* bitmap, int32_t startRow, int32_t rows, void* bits,
                     PG_DIBInfo* info);
// Writes such rows into the bitmap. Returns the rows written.
int32_t PG_SetDIBits(PG_Bitmap* bitmap, int32_t startRow, int32_t rows, const void* bits,
                     const PG_DIBInfo* info);

// Blends 32-bit pixels (blue, green, red, alpha; top row first) over the
// destination at (x, y): result = src * a / 255 + dst * (255 - a) / 255.
bool PG_DrawAlphaImage(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                       const uint8_t* pixels, int32_t rowBytes);

// ---- sink contexts (printers, recorders) ---------------------------------------------------

// What a sink receives. Paths are in device coordinates (pixels of the
// sink's page, fractional allowed) as figures of moves, lines and closes.
enum PG_PathOp : uint8_t { PG_PathMove = 0, PG_PathLine = 1, PG_PathClose = 2 };
struct PG_PathPoint {
  PG_PathOp op;
  double x, y;
};
// How the drawn area is coloured.
struct PG_Paint {
  int rop2;           // mix mode (PG_R2_*)
  PG_Color color;     // solid colour (or the text colour of mono patterns)
  PG_Color backColor; // the back colour of mono patterns
  bool patterned;
  uint8_t pattern[8]; // mono pattern rows (1 bits: back colour)
};
struct PG_StrokeStyle {
  double width;       // 1 for one-pixel lines
  int cap;            // PG_PS_ENDCAP_* value
  int join;           // PG_PS_JOIN_* value
};
struct PG_SinkProcs {
  // Fills the figures (closed implicitly) by the fill mode.
  void (*fillPath)(void* context, const PG_PathPoint* points, int32_t count, int fillMode,
                   const PG_Paint* paint, PG_Region* clip);
  // Strokes the figures.
  void (*strokePath)(void* context, const PG_PathPoint* points, int32_t count,
                     const PG_StrokeStyle* stroke, const PG_Paint* paint, PG_Region* clip);
  // Draws 32-bit pixels (blue, green, red, unused; top row first) stretched
  // into the destination rectangle through the raster operation. pixels is
  // null (and the sizes 0) for an operation without a source: black, white,
  // destination inverted, or a pattern operation the sink cannot draw.
  void (*drawImage)(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t rowBytes, const Rect* dest, uint32_t rop, PG_Region* clip);
};
// A device context with the given capabilities (widths and heights in
// pixels and millimetres, dpi) that passes all drawing to the procedures.
// Pixel reads from it fail.
PG_DC* PG_CreateSinkDC(const PG_SinkProcs* procs, void* context, int32_t widthPixels,
                       int32_t heightPixels, int32_t widthMM, int32_t heightMM, int32_t dpi,
                       int technology);
