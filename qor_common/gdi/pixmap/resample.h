// resample.h: resampling a source rectangle into a destination buffer
// (nearest, bilinear, and the area filter that turns 1- and 8-bit data into
// smooth 8-bit grey) and transforming a pixel map by a matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "qor_common/gdi/pixmap/pixmap.h"

// Weights of one output sample of the area filter: inputs first..end-1,
// one fixed-point weight each, adding up to exactly kPMFilterOne.
constexpr int32_t kPMFilterOne = 16384;
struct PMFilterContribution {
  int32_t first = 0;
  int32_t end = 0;
  std::vector<int16_t> weights;
};

// Contribution of output position p (from 0) when inSize inputs are
// resampled at scale s (output over input): centre c = (p + 0.5) / s,
// width w = max(1 / s, 1), tent weights over the inputs from
// trunc(c - w + 0.5) (not below 0) to trunc(c + w + 0.5) (not beyond
// inSize), normalised to kPMFilterOne with the rounding error on the
// centre input; an empty range or zero weights give the middle input with
// the whole weight. inSize must be positive.
void PM_FilterContribution(int32_t p, double scale, int32_t inSize, PMFilterContribution* out);

// Resamples srcRect of the source (data coordinates) into a destination
// buffer of dstRect's size: destination pixel (j, i) is at row i, column j
// of dstData. Only pixels whose position dstRect.left + j, dstRect.top + i
// lies inside clip are written.
// - smooth with a 1- or 8-bit source and an 8-bit destination: the area
//   filter (1-bit samples are 0 and 255).
// - otherwise the source is mapped back about the two centres: bilinear
//   interpolation when smooth (8-bit destinations get one component,
//   16-, 24- and 32-bit destinations red, green and blue; neighbours beyond
//   the last column or row read 255), nearest selection otherwise (equal
//   pixel sizes only; source samples of 0 are skipped except at 32 bits,
//   so the destination should start zeroed).
// Never reads outside srcRect nor writes outside the destination buffer.
// Returns 0; kErrRasterArg for null data, empty rectangles, unsupported pixel
// sizes, a nearest copy between different sizes, or a scale below 0.0001 on a
// side of more than one destination pixel.
int PM_ResampleRect(const Rect& dstRect, const Rect& srcRect, const uint8_t* srcData,
                    int32_t srcRowBytes, int srcPixelSize, uint8_t* dstData, int32_t dstRowBytes,
                    int dstPixelSize, const Rect& clip, bool smooth);

struct Matrix3;

// Replaces the map by (or, with copyBack, copies back into it) the map
// transformed by the linear part of m (its translation is ignored). The matrix
// acts on device offsets (y down) from the map's centre: the new map's size is
// the bounding box of the transformed source rectangle, rounded, and every
// destination pixel centre is mapped back through the inverse to the source.
// Types 1, 22 and 24 (1-bit, 16-bit, indexed) copy the nearest pixel, skipping
// samples of 0; types 8, 36 and 50 (grey, 24-bit, 32-bit) interpolate
// bilinearly byte by byte, neighbours beyond the last column or row reading
// 255; pixels mapping outside the source keep the new map's white. The new map
// gets a copy of the source's table and transparency word. copyBack: the result
// is copied (mode 0) into the source map centred on its centre and disposed;
// otherwise the source map is disposed and *pm receives the new map. Returns 0;
// kErrRasterArg for a null map or matrix, or a linear part that cannot be
// inverted (|det| < 1e-7); kErrMemory for a map without pixels or a result too
// large; or the creation status. On failure *pm is unchanged.
int PM_TransformPixMap(PixMap* pm, const Matrix3* m, bool copyBack);
