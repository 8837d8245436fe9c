// styledlines.h: outlines drawn with their line style on screen: solid,
// dashed (the pattern carried around corners) and dotted lines, wide lines
// with caps and joins, and the box of one wide segment, through a device.
//
// Points are world units. The caller resolves the pen and line style into a
// StyledLine (the colour, the device width and the dash pattern).
#pragma once

#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "engine/render/device/renderdevice.h"
#include "qor_common/gdi/pixmap/colortable.h"

// Dash kinds of a line style; bit 4 adds the line ends.
constexpr int32_t kDashSolid = 0, kDashDashed = 1, kDashDotted = 2, kDashLineEnds = 4;

struct StyledLine {
  PortRGB color;
  float width;        // device pixels, at least 1
  int32_t dashKind;   // kDash*
  float dashes[6];    // dash, gap, dash, gap, dash, gap (world units)
  int16_t cap;        // 1 round, 2 square, else flat
  int16_t join;       // 1 round, 2 bevel, else miter
  int32_t startEnd;   // line-end codes (lineends.h); 1 plain
  int32_t endEnd;
  float penWidth;     // world units: the size of the line ends
};

// Draws the polyline; nothing for fewer than two points. With line ends the
// heads are drawn first and the line shortened into them.
void DrawStyledPolyBuffer(RenderDevice* dev, const FloatPoint* points, int32_t count,
                          const StyledLine* style);

// The style's line end at the start (at the end) of the path, drawn in the
// style's colour at the pen's width; the distance by which the path is to
// be shortened there, 0 for a plain end or a path of one point.
double DrawStartLineEnd(RenderDevice* dev, const StyledLine* style,
                        const std::vector<FloatPoint>& points);
double DrawEndLineEnd(RenderDevice* dev, const StyledLine* style,
                      const std::vector<FloatPoint>& points);

// One dashed walk: calls dash for every pen-down stretch (its start, the
// vertices it passes, its end) of the pattern along the polyline. Gaps of 0
// are skipped, segments shorter than 0.0001 stepped over; a pattern of no
// length draws the whole line as one stretch. A dash of length 0 is a dash
// all the same, one of no length: dot (when given) gets its place and the
// line's direction there (a unit vector), so that the caps can show it.
using DashStretchProc = void (*)(void* context, const FloatPoint* points, int32_t count);
using DashDotProc = void (*)(void* context, FloatPoint at, double ux, double uy);
void WalkDashes(const FloatPoint* points, int32_t count, const float dashes[6],
                DashStretchProc dash, void* context, DashDotProc dot = nullptr);

// The wide-dots walk: a mark of the pen's width (StyledLine::penWidth, else
// the device width) at the first point and then every first dash length
// along the line (twice the pen's width when that length is not set, as
// -256 says), shaped by the cap: a disc for a round cap, a square for a
// square cap, a box no longer than 1 for a flat cap. False, drawing
// nothing, when the dots would stand less than a pixel apart or be too many.
bool DrawWideDots(RenderDevice* dev, const FloatPoint* points, int32_t count, const StyledLine* style);

// A grey dotted polyline (pattern 2 for pen widths 1 and 2, else 3; OpenGL:
// stipple 0x5555).
void DrawDottedPolyBuffer(RenderDevice* dev, const FloatPoint* points, int32_t count,
                          float width, const PortRGB& color);

// The filled box of width around the segment from start along (dx, dy) of
// the given length (world units), in the colour. False, drawing nothing, for
// a length of 0 or when the device end equals the current port's pen
// position (which then moves to the end).
bool DrawWideSegment(RenderDevice* dev, double dx, double dy, double length, double width,
                     const FloatPoint* start, const PortRGB& color);

// The ports' wide segments (OSG_ShapePainters, both forms), drawn through
// the device drawing now (or the current port's) in the port's fore colour.
// 1 only when the box was filled: a fill that failed answers 0 (on the
// device drawing now its failure also fails the frame).
int32_t RND_FillWideSegment(double dx, double dy, double divisor, double widthFactor,
                            const FloatPoint* start);
