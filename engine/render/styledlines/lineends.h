// lineends.h: the line ends of a stroked path: arrowheads of 36 shapes and
// sizes, filled dots of nine sizes, and the trimming of the path so that the
// line stops inside its arrowheads. Sizes are multiples of the pen's width w
// (world units); with a halo an end grows with it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "engine/render/device/renderdevice.h"

struct LineEndShape {
  double openingAngle;  // degrees
  double lengthFactor;  // arrows: length; dots: diameter
  double trimFactor;
  int kind;             // 0 none, 1 symmetric arrow, 2 and 3 turned bases, 4 dot
};
// The line-end table: codes 2-37 arrows, 38-46 dots, others none.
LineEndShape GetLineEndShape(int32_t code);

// The angle (radians) pointing out of the path at its start or end, taken
// from the first point that differs from the end point by more than 0.0001
// in x or y; false when every point coincides.
bool LineEndDirection(const std::vector<FloatPoint>& points, bool atStart, double* theta);

// The filled triangle of an arrowhead (tip, corner, corner) at the end point
// for the code; false for codes that are no arrow.
bool ArrowheadTriangle(int32_t code, double theta, const FloatPoint& end, double w, double halo,
                       bool noHalo, FloatPoint out[3]);

// Draws the line end in the colour and returns the trim distance (0 for
// dots, plain ends and unknown codes).
double DrawLineEnd(RenderDevice* dev, const PortRGB& color, double theta, double w, double halo,
                   const FloatPoint& end, int32_t code, bool noHalo);

// Shortens the path by the trims (negative: that end alone). A trim that
// would consume every segment leaves the path as it was (and, at the start,
// skips the end trim too).
void TrimPathEnds(std::vector<FloatPoint>* points, double startTrim, double endTrim);

// The attention mark at the end point e: an exclamation mark 24 pixels high
// at 100 % (growing with the zoom) centred on e with its baseline a third of
// its size below, in a circle of radius 5 (world units) drawn two pixels
// wide, in the colour. Returns 5, the trim that ends the line at the circle.
double DrawAttentionMark(RenderDevice* dev, const PortRGB& color, const FloatPoint& e);
