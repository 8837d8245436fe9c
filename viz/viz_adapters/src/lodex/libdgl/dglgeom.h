// dglgeom.h: the curve and surface records of the geometry kernel, as far
// as the boundary records need them: kinds, flags, use counts and release.
//
// Curves and surfaces are shared: an edge, a coedge, a composite curve or a
// swept surface may hold the same record. Each holder counts itself in
// `useCount` when it stores the pointer (a record made for exactly one
// holder may be stored without counting), and release frees the record
// when the count drops to 0 or below, so both ways free at the last
// release. The count is 32-bit: file data may share a record far more
// often than a byte could count.
//
// Kind data (`data`) is one heap block owned by the record; the kinds that
// hold other curves keep counted holders in it, released with the record.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

// The kernel's monitor ("dgl") and one trace line under one of its bits.
int dglMonitor();
void dglTrace(uint32_t bit, const char* text);

// A zeroed heap block for a record's kind data.
template <class T>
T* dglNewData() {
  return static_cast<T*>(dpgCalloc(1, sizeof(T)));
}

// Curve kinds.
enum : uint8_t {
  DGL_CURVE_UNKNOWN = 0,
  DGL_CURVE_CIRCLE = 1,
  DGL_CURVE_ELLIPSE = 2,
  DGL_CURVE_COMPOSITE = 3,
  DGL_CURVE_DEGENERATE = 4,
  DGL_CURVE_LINE = 5,
  DGL_CURVE_NURB = 6,
  DGL_CURVE_POLYLINE = 7,
  DGL_CURVE_PSLIST = 8,
};

// Curve flags (the parameter-space bits of boundary processing aside).
constexpr uint32_t kDglCurveReversed = 0x01;    // parameters run end to start
constexpr uint32_t kDglCurveDegenerate = 0x02;  // no extent
constexpr uint32_t kDglCurveNatural = 0x04;     // range is the natural one
constexpr uint32_t kDglCurveTrimmed = 0x08;
constexpr uint32_t kDglCurveLine = 0x10;
constexpr uint32_t kDglCurveClosed = 0x20;

struct dglCurve {
  double rangeStart, rangeEnd;
  void* data;
  uint32_t flags;
  uint8_t type;
  int32_t useCount;
};

// Kind data of a composite curve: counted holders of its members.
struct dglCompositeData {
  int32_t count;
  dglCurve** curves;  // heap array of count entries
};
// Kind data of polylines and parameter-space point lists.
struct dglPointListData {
  int32_t count;
  double* points;  // heap array of count x, y, z triples
};

// A zeroed curve record of the given kind without kind data, for the
// creators.
dglCurve* dglCurveAlloc(uint8_t type);
// Toggles the reversed flag.
void dglCurveReverse(dglCurve* curve);
// Releases one holder; at 0 or below frees the kind data (releasing the
// members of a composite) and the record. Null is ignored.
void dglCurveFree(dglCurve* curve);

// Surface kinds.
enum : uint8_t {
  DGL_SURFACE_UNKNOWN = 0,
  DGL_SURFACE_CONE = 1,
  DGL_SURFACE_CYLINDER = 2,
  DGL_SURFACE_EXTRUDE = 3,
  DGL_SURFACE_NURB = 4,
  DGL_SURFACE_PLANE = 5,
  DGL_SURFACE_REVOLVE = 6,
  DGL_SURFACE_RULED = 7,
  DGL_SURFACE_SPHERE = 8,
  DGL_SURFACE_TORUS = 9,
};

constexpr uint32_t kDglSurfaceReversed = 0x00000001;
// The plane's frame is still to be computed from the face boundary.
constexpr uint32_t kDglSurfacePlaneFramePending = 0x00000002;
// The ranges were set from the face's parameter-space boundary; cleared
// when the boundary changes so that they are computed again.
constexpr uint32_t kDglSurfaceRangesFromBoundary = 0x01000000;

struct dglSurface {
  double rangeU[2];
  double rangeV[2];
  double offset;
  void* data;
  uint32_t flags;
  uint8_t type;
  int32_t useCount;
};

// Kind data of the swept kinds begins with their counted curve holders:
// extrude and revolve one (the profile, their other fields follow it),
// ruled two.
struct dglSweptData {
  dglCurve* curve1;
  dglCurve* curve2;  // ruled surfaces only
};

dglSurface* dglSurfaceAlloc(uint8_t type);
// As dglCurveFree, releasing the curves of swept kinds.
void dglSurfaceFree(dglSurface* surface);
