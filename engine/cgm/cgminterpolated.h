// cgminterpolated.h: colour gradients of closed primitives (interior style 6).
//
// INTERPOLATED INTERIOR defines a gradient, and interior style 6 gives it to
// the closed primitives that follow. Documents have no gradient fill, so the
// reader has the renderer shade each such object's gradient into a raster
// of its own at 200 dots per inch (exportpictures.h), and hangs that raster
// under the object as its first child with the object's sub-object word set:
// the renderer draws children of such objects clipped to their outline, so
// the raster fills exactly the object.
//
// Raster size: an object of a metre or more would ask for a gigabyte at 200
// dpi, and a hostile file can make any object that large. The raster is
// capped at kCgmGradientMaxSide pixels a side and kCgmGradientMaxPixels in
// all (32 MB of 32-bit pixels, an A3 page at 200 dpi; drawing holds three
// copies for a moment); a larger object gets its raster at the lower
// resolution that fits, and the import log says so.
//
// Geometry, in document millimetres with y up, R the fill reference point:
//   - parallel (1): P1 is the gradient vector; position t lies on the line
//     through A + t P1 perpendicular to P1, A the foot of R on the axis
//     through the area's centre; colour 0 before A and the last colour after
//     the last stage;
//   - elliptical (2): an ellipse centred at R with the conjugate
//     semi-diameters R - P1 and R - P2; stage k at the ellipse scaled by
//     designator k; the last colour outside;
//   - triangular (3): vertices R, P1 and P2 with colours 0, 1 and 2; outside
//     the triangle each edge's colours run outward.
// Colours vary linearly between stages (smooth-shaded quadrilaterals).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/colorspec.h"
#include "engine/document/records/grobject.h"
#include "engine/render/export/exportpictures.h"

constexpr int32_t kCgmGradientDpi = 200;
constexpr int32_t kCgmGradientMaxSide = 4096;
constexpr int64_t kCgmGradientMaxPixels = 8LL * 1024 * 1024;
// Stages of one gradient: each is a band or 36 ring pieces, drawn for every
// object, so a file cannot ask for millions.
constexpr size_t kCgmGradientMaxStages = 4096;

// The gradient of the last INTERPOLATED INTERIOR (held by the reader record).
struct CgmInterpolatedInterior {
  int16_t style = 0;             // 1 parallel, 2 elliptical, 3 triangular; 0 none yet
  FloatPoint p1 = {0, 0};
  FloatPoint p2 = {0, 0};
  std::vector<float> stages;     // n designators (styles 1 and 2)
  std::vector<ColorSpec> colours;  // n + 1 (styles 1 and 2) or 3 (style 3)
};

// One gradient ready to draw: colours as 0..255 RGB.
struct CgmGradient {
  int16_t style = 0;
  FloatPoint reference = {0, 0};
  FloatPoint p1 = {0, 0};
  FloatPoint p2 = {0, 0};
  std::vector<float> stages;
  std::vector<uint8_t> rgb;      // three bytes per colour
};

// INTERPOLATED INTERIOR: replaces the state from the element's parameters;
// styles other than 1..3 leave it unchanged. 0 or kErrCgmParamsExhausted (also
// for more than kCgmGradientMaxStages stages: the state stays as it was).
int SetInterpolatedInterior(CgmReaderRecord* rec);
// Frees the state.
void DisposeInterpolatedInterior(CgmReaderRecord* rec);

// Pixel size and resolution of the raster for an extent in millimetres:
// ceiling(extent / 25.4 x dpi), at least 1, at 200 dpi unless the caps above
// ask for less. Returns true when a cap lowered the resolution.
bool CgmGradientRasterSize(double widthMm, double heightMm, int32_t* width, int32_t* height,
                           double* dpi);

// Gives every closed object of the chain (walking into groups) a raster of
// the current gradient; nothing without one. Only kErrMemory is returned: an
// object whose raster cannot be drawn (no OpenGL here) keeps its outline
// unfilled, and the log says so.
int ApplyCgmInterpolatedInterior(CgmReaderRecord* rec, GrObjectHandle obj);
// Makes the raster child of one object. 0, kErrMemory, or the status of the
// off-screen drawing (the object is then left as it was).
int RenderInterpolatedInterior(GrObjectHandle obj, CgmReaderRecord* rec);

// The gradient over the world area as triangles with a colour at each
// corner (appended to *out, three vertices a triangle), for the renderer to
// shade into the raster.
void CgmParallelGradient(const CgmGradient& g, const FloatBounds& area,
                         std::vector<ShadedVertex>* out);
void CgmEllipticalGradient(const CgmGradient& g, const FloatBounds& area,
                           std::vector<ShadedVertex>* out);
void CgmTriangularGradient(const CgmGradient& g, const FloatBounds& area,
                           std::vector<ShadedVertex>* out);
// Whether a corner of the area lies outside the gradient's triangle, so
// that the bands outside it must be drawn.
bool CgmTriangleLeavesCorners(const CgmGradient& g, const FloatBounds& area);

// The point lies inside the triangle or on its edges, whichever way round
// the vertices run.
bool PointInTriangle(double x, double y, const double xs[3], const double ys[3]);

// Principal semi-axes of the ellipse with conjugate semi-diameters u and v:
// the major length (4 decimals), the tilt asin(minor / major) in degrees (3
// decimals; 90 for a circle) and the direction of the major axis in degrees
// 0..360 (0 for a circle).
void CgmEllipseFromConjugates(FloatPoint u, FloatPoint v, double* radius, double* tilt,
                              double* rotation);

// Makes white the transparent colour of a cell array's or tile's raster
// when transparent cells are on and their colour is white (index 1 or an
// index or direct colour whose RGB is 255, 255, 255); any other transparent
// colour leaves the raster opaque.
void ApplyCellTransparency(CgmReaderRecord* rec, GrObjectHandle raster);

void CgmInstallInterpolatedHandlers();
