// dnrbfit.h: least-squares fitting of a B-spline curve through a list of
// samples, in a surface's parameter plane or in space.
//
// The samples are those the conversion of edge curves into parameter-space
// curves makes (one per mid-span and knot point of the source curve), in a
// doubly linked list. The record lives here, below the geometry kernel
// that fills it, so that the fit can read it.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// Bits of dnrbSample::state.
enum : int32_t {
  kDnrbSampleMidSpan = 0x01,
  kDnrbSampleSegmentEnd = 0x10,
  kDnrbSampleKnot = 0x20,
  kDnrbSampleMeasureAgain = 0x40,
  kDnrbSampleWithin = 0x80,
  kDnrbSampleOutside = 0x100,  // out of tolerance after the last fit
  kDnrbSampleInserted = 0x200,
};

struct dnrbSample {
  dnrbSample* next;
  dnrbSample* prev;
  double t;          // parameter on the source curve
  double uv[2];      // the source curve's point in the source surface's parameters
  double xyz[3];     // the 3D point of the sample
  double s;          // chord-length parameter within its segment, in [0, 1]
  double uv2[2];     // the parameters found on the target surface
  double xyz2[3];    // the surface point at uv2
  double uvAlt[2];   // a second solution's parameters
  double xyzAlt[3];  // and its surface point
  int32_t found;     // the inversion's result bits
  int32_t state;     // the kDnrbSample* bits; bits 16-23 a refinement budget
};

// Fitting modes: 2 fits xyz2 in space, any other mode uv2 as (u, v, 0).
enum : int { kDnrbFitParameters = 1, kDnrbFitSpace = 2 };

// A new non-rational curve of the order through the `count` data samples:
// the first sample and the knot samples (kDnrbSampleKnot) after it up to
// `last`, at their chord parameters s. Order 2 gives the polyline through
// them on uniform knots. A higher order gives a least-squares fit that
// interpolates the two ends, with fewer control points than data where
// there is room (count - 2, or count - 1 when count = order + 2) and inner
// knots averaged from the data's parameters; a singular system is retried
// with one control point less. Null when no attempt down to two control
// points can be solved, or for fewer than two data samples.
dnrbCurve* dnrbCurveFitSamples(int mode, int order, const dnrbSample* first,
                               const dnrbSample* last, int count);
