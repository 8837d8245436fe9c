// gportdraw.h: drawing with the current port: pens and brushes made from the
// port's fields, lines, rectangles, ovals, polygons and regions framed or
// filled, bitmaps, pixel copies between ports, the 3-D frames of the
// controls, clipping, path regions and region arithmetic, the three grey
// pattern brushes, the 2x2 down-sampler, and the two shape calls that go to
// OpenGL painters while the OpenGL drawing level is above 0.
//
// All coordinates are device pixels of the current port. With no current
// port every call does nothing and returns 0, false or null.
//
// Regions are PG_Region objects; the caller owns every region it receives
// and frees it with OSG_DisposeRgn.
//
// 16-bit coordinates: the Rect-taking calls OSG_PaintRect, OSG_EraseRect,
// OSG_FrameOval, OSG_PaintOval, OSG_EraseOval, OSG_NewRectRgn and
// OSG_RectInRgn pass their coordinates through 16 bits; values outside
// -32768..32767 are clamped (never wrapped).
#pragma once

#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/port/gport.h"
#include "base/qortypes.h"

using GRegion = PG_Region*;

// ---- shared patterns ---------------------------------------------------------------------

// Makes the three 8x8 grey pattern bitmaps and brushes (kinds 1-3). Calling
// it again does nothing. Missing patterns make pens and fills solid.
void OSG_InitPatterns();
// The same, left to the first pen, fill or OSG_PatternBrush that needs a
// pattern. OSG_DisposePatterns drops a wait.
void OSG_InitPatternsOnFirstUse();
void OSG_DisposePatterns();
// The shared brush of a kind 1-3 (null otherwise or when not made).
PG_Brush* OSG_PatternBrush(int32_t kind);
// Whether the object is one of the shared pattern brushes (none are made
// for the question).
bool OSG_IsPatternBrush(const PG_Object* brush);

// ---- pens and brushes ------------------------------------------------------------------------

int OSG_RealizePen();
int OSG_RealizeFillBrush();
PG_Brush* OSG_NewNullBrush();
PG_Object* OSG_SelectNullPen();
PG_Object* OSG_SelectNullBrush();
PG_Object* OSG_SelectObject(PG_Object* object);

// ---- shapes ---------------------------------------------------------------------------------

// Draws from the pen position to pt (leaving out the end pixel of one-pixel
// lines) while the pen visible level is non-zero; else only moves.
int OSG_LineTo(const Point* pt);
// A closed 5-point line inset by half the pen width (stays inside r).
int OSG_FrameRect(const Rect* r);
int OSG_PaintRect(const Rect* r);
int OSG_EraseRect(const Rect* r);
int OSG_FrameOval(const Rect* r);
int OSG_PaintOval(const Rect* r);
int OSG_EraseOval(const Rect* r);
// Closed (last point equals the first) polygons are framed closed, others
// as open lines.
int OSG_FramePoly(PolygonHandle poly);
// Even-odd fill with the fill brush.
int OSG_PaintPoly(PolygonHandle poly);
// The same by the nonzero winding rule when nonzero is set.
int OSG_PaintPolyByRule(PolygonHandle poly, bool nonzero);
int OSG_FrameRgn(GRegion region);
// Fills with the fill brush; kErrMemory when the region's device copy could
// not be made (nothing filled).
int OSG_PaintRgn(GRegion region);
int OSG_EraseRgn(GRegion region);
int OSG_InvertRgn(GRegion region);

// {0, 0, height, width} of the bitmap; zeros when it cannot be read.
void OSG_GetBitmapSize(Rect* out, PG_Bitmap* bitmap);
// Draws the bitmap into r (stretched when the size differs); the raster
// operation follows the pen mode (1 SRCAND, 2 not-xor of source and
// destination, else copy).
int OSG_DrawBitmap(const Rect* r, PG_Bitmap* bitmap);
// Draws a 16 x 16 icon (32-bit pixels with alpha: blue, green, red, alpha)
// at x, y, blending by alpha.
struct OSG_Icon {
  int32_t width, height;
  const uint8_t* pixels;  // width * height * 4 bytes, top row first
};
int OSG_DrawIcon(const OSG_Icon* icon, int32_t x, int32_t y);
// Copies pixels between the contexts of two ports (null: the current port);
// mode 1 SRCAND, 2 not-xor, else copy; stretched when the sizes differ.
int OSG_CopyBits(const Rect* srcRect, GPort dstPort, GPort srcPort, const Rect* dstRect,
                 int mode);
// Sunken field frame and button frame in the system colours.
int OSG_DrawInsetFrame(const Rect* r);
int OSG_Draw3DFrame(const Rect* r, bool raised);
// Reduces the source port (drawn at twice the size) into the area of the
// destination by a 2x2 box filter. Both ports must own their context and
// have 32-bit bitmaps: else kErrBadHandle. Memory failure: kErrMemory.
int OSG_DownsamplePort2x(const Rect* area, GPort srcPort, GPort dstPort);
// Thin dashed line with a grey pattern pen, routed by the OpenGL drawing
// level; returns whether the handle was non-null.
int32_t OSG_FrameGrayPoly(Handle styledPath);
// One straight stretch of a wide line, routed by the OpenGL drawing level.
// 1 when drawn, 0 when not (divisor 0, or the far end at the pen position).
int32_t OSG_FillThickSegment(double dx, double dy, double divisor, double widthFactor,
                             const FloatPoint* start);
// The built-in device painter of OSG_FillThickSegment.
int32_t OSG_FillThickSegmentDevice(double dx, double dy, double divisor, double widthFactor,
                                   const FloatPoint* start);

// ---- clipping ---------------------------------------------------------------------------------

// The wide-open Rect removes clipping; any other Rect clips to it.
int OSG_ClipRect(const Rect* r);
// Consumes the region: it becomes the clip (null or wide-open: no clip) and
// is deleted.
int OSG_SetClip(GRegion region);
// A new region with a copy of the clip (wide-open when there is none).
GRegion OSG_GetClip();
void OSG_GetClipBounds(Rect* out);
void OSG_GetClipBox(Rect* out);

// ---- paths and regions ---------------------------------------------------------------------------

// Suspends the OpenGL drawing level (so that shape calls meanwhile record
// into the path) and begins a path.
int OSG_BeginPathRegion();
// Ends the path into a region; puts back the suspended drawing level, on
// failure too. 0, or kErrMemory with out null when there is no port or no path.
int OSG_EndPathRegion(GRegion* out);
// The same rasterised by one of PG_PathRaster (the pixel centres, or with
// the strokes thinner than a pixel kept): for glyphs of small text.
int OSG_EndPathRegionBy(GRegion* out, int raster);
// Path region of the polygon (even-odd); out null for a null or empty one.
int OSG_PolyRegion(PolygonHandle poly, GRegion* out);
bool OSG_PtInRgn(const Point* pt, GRegion region);
bool OSG_RectInRgn(GRegion region, const Rect* r);
GRegion OSG_NewRectRgn(const Rect* r);
// Deletes a region or any other object; null ignored.
void OSG_DisposeRgn(PG_Object* object);
inline void OSG_DisposeRgn(GRegion region) { OSG_DisposeRgn(PG_Obj(region)); }
void OSG_SectRgn(GRegion a, GRegion b, GRegion out);
void OSG_DiffRgn(GRegion a, GRegion b, GRegion out);
void OSG_OffsetRgn(GRegion region, int32_t dx, int32_t dy);
void OSG_GetRgnBounds(GRegion region, Rect* out);

// Clamps a coordinate to the 16-bit range.
inline int32_t OSG_Clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
