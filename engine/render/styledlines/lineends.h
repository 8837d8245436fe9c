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
// The size of a line-end symbol, in multiples of the pen width: how far the
// line is shortened at that end, the arrowhead's opening angle (degrees) and
// its length (a dot's diameter). Codes 2-13, 14-25 and 26-37 are three
// arrowhead families with the same twelve sizes (angles 20, 30, 45, 60 at
// lengths 20, 30, 40, each shortening the line by its length less 2); 38-46
// are dots of diameter 2 to 10; every other code is a plain end (angle 20,
// length 20, no shortening).
void GetLineEndSize(double* shortening, double* openingAngle, double* length, int32_t code);
// The line-end table: the sizes above and the symbol's kind.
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
