// dglboundary.h: a face's loops as closed polygons in the surface's (u, v)
// plane, the form the grid trimming and the face triangulation work on.
// The polygons' coordinates are snapped to per-direction quanta chosen
// from the boundary's extent, so that points computed apart (by the grid,
// by the trimming, by the boundary) that mean the same place compare
// equal; polygons that turn back on themselves lose the spikes, collapsed
// ones are dropped, and every kept polygon runs counterclockwise.
//
// Entry i describes the i-th loop of the face's loop list; the arrays have
// room for every loop of the face.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

// Loop flags.
constexpr uint8_t kDglBoundaryReversed = 0x01;  // ran clockwise and was reversed
constexpr uint8_t kDglBoundaryTrimMet = 0x02;   // the trimming met the loop
constexpr uint8_t kDglBoundaryTrimBack = 0x04;  // the trimming walked it backwards
constexpr uint8_t kDglBoundaryMade = 0x08;      // made when crossing polygons were resolved

struct dglFaceBoundary {
  int32_t loopCount;     // converted loops; 0 before conversion
  int32_t capacity;
  double (*boxes)[4];    // uMin, vMin, uMax, vMax
  int32_t* pointCounts;  // the last point repeats the first
  double** points;       // (u, v) pairs, heap arrays
  double** xyz;          // the 3D point of each (u, v) pair, heap arrays; an
                         // entry may be null (then points are evaluated)
  int32_t* scratch;      // loop indices for the trimming
  uint8_t* loopFlags;    // may be null
  double qu, qv;
};

// The regions that replace crossing polygons (dglcrossing.h) and the
// growing of the record for them take their memory through these (the C
// library's, released with free()), so that tests can make them fail:
// while `fail` returns true for a request of `size` bytes, the request
// gives null. Null removes it.
void dglBoundarySetAllocFailure(bool (*fail)(size_t size));
void* dglBoundaryMalloc(size_t size);
void* dglBoundaryRealloc(void* block, size_t size);

// Arrays for `capacity` loops, all empty. Null when out of memory.
dglFaceBoundary* dglFaceBoundaryCreate(int32_t capacity);
void dglFaceBoundaryFree(dglFaceBoundary* b);
// Appends a polygon (taking the heap array of count (u, v) pairs, the last
// repeating the first, and the array of their 3D points when given) and
// computes its box; -1 when full.
int dglFaceBoundaryAdd(dglFaceBoundary* b, double* points, int32_t count, double* xyz = nullptr);

// The quanta from the overall box (uMin, vMin, uMax, vMax): 1e-11 times
// the power of ten at or above an extent beyond [0.1, 1], else 1e-11.
void dglFaceBoundaryQuanta(const double box[4], dglFaceBoundary* b);
// Every polygon point and box snapped to the nearest multiple of the quanta.
void dglFaceBoundarySnap(dglFaceBoundary* b);
// Removes points on zero-length segments and the tips of spikes, measured
// in the polygon's box scaled to 1, until nothing changes. 1 when the
// polygon survives; 0 when fewer than three corners would remain: it is
// then removed and the later entries move down.
int dglFaceBoundaryClean(dglFaceBoundary* b, int32_t index);
// Makes the polygon counterclockwise, keeping its first point, and sets
// kDglBoundaryReversed when it was not; 0 (nothing changed) when it has no
// area, else 1.
int dglFaceBoundaryOrient(dglFaceBoundary* b, int32_t index);

// The loop as a closed polygon in the surface's (u, v) plane: a new heap
// array of (u, v) pairs through *points (the last repeating the first) and
// its box (uMin, vMin, uMax, vMax). A coedge is followed along its edge's
// 3D curve, each point placed on the surface near its PS curve, when
// `coedgePrefer` is 2, or is not 1 and the coedge prefers its edge or its
// PS curve is a point list (and the 3D curve is usable); otherwise its PS
// curve is tessellated. Coedges without a PS curve are skipped. The number
// of points, or -1 when nothing could be converted. With xyz, a new heap
// array of the 3D point of each (u, v) pair goes out through it: the edge
// polyline's own points where the coedge was followed along its edge, so
// that the faces on either side of an edge put their boundary vertices at
// the very same positions.
int dglLoopToParameterPolygon(dglSurface* surface, const dglLoop* loop, int coedgePrefer,
                              double** points, double box[4], double** xyz = nullptr);

// Converts the face's loops into the record (created for at least as many
// loops as the face has); nothing is done when it already holds polygons.
// A loop that gives fewer than four points (error 9003) is moved to the
// end of the face's loop list and the conversion stops there; the others
// set the quanta, the snapped box becomes the surface's range (marked as
// fitted to the boundary), and each polygon is snapped, cleaned (a
// dropped polygon's loop also moves to the end) and oriented (error 9005
// when it has no area). Polygons that cross one another or themselves are
// then replaced by the non-crossing regions they bound (dglcrossing.h).
// 0, or -1 after error 9004, 9006 or 9007 when no polygon is left, or when
// the memory for the regions could not be had (as when the record itself
// could not be made, nothing more is said: the face is not tessellated).
int dglFaceBoundaryConvert(dglFace* face, int coedgePrefer, dglFaceBoundary* b);
