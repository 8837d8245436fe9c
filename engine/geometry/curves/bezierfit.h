// bezierfit.h: cubic Bezier curves fitted to digitised points (least squares
// with tangent constraints, chord-length parameters refined by Newton steps,
// recursive splitting at the worst point).
//
// The fitting core hands every accepted segment to a callback in order, so
// the same code serves path objects (FitBezierToPoints in bezierpaths.h) and
// callers with their own segment store.
#pragma once

#include <cstdint>
#include <span>

#include "base/qortypes.h"

// One fitted segment: start, two control points, end.
struct FittedCubic {
  FloatPoint p0, c1, c2, p3;
};

// Receives each accepted segment; a non-zero status stops the fit and is
// returned by it.
using FitEmitProc = int (*)(void* context, const FittedCubic* cubic);

// Fits points[first..last] with unit tangents t1 at the first point (pointing
// into the curve) and t2 at the last (pointing back into it). tolerance is
// compared with squared distances. 0, kErrMemory when a work buffer cannot be
// had, kErrBadArg for a range outside the points, or the emit status.
int FitCubicSegments(std::span<const FloatPoint> points, int32_t first, int32_t last,
                     FloatPoint t1, FloatPoint t2, double tolerance, FitEmitProc emit,
                     void* context);

// The unit tangents the freehand tools pass: from the first point toward the
// second and from the last toward the one before it (zero when they
// coincide).
FloatPoint FitStartTangent(std::span<const FloatPoint> points, int32_t first);
FloatPoint FitEndTangent(std::span<const FloatPoint> points, int32_t last);
