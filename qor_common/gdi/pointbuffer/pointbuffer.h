// pointbuffer.h: the point buffers that drawing code flattens outlines into
// before stroking or filling them.
//
// Two kinds:
// - PolyBuffer: a Handle holding a header (capacity, count, the drawing
//   values of one styled line) followed by points of three f32 (x, y, z).
//   Styled lines collect their points here.
// - Point arrays: a block of pointers, each to three f64 (x, y, z); the
//   count lives in the caller's record. The points of the entries one
//   growth adds share one block, made with them and kept until the array
//   goes: an entry's point never moves, so a tessellation may keep pointers
//   to points while it adds more. A PolygonPath holds two of them: the
//   outline and the vertices that a tessellation adds where the outline
//   crosses itself. Arrays are made and freed only here (NewPointArray,
//   AddPathPoint, DisposePointArray): they are no plain Ptr.
//
// Shared adding rules: a point equal to the last one (within 0.0001 in x and
// y, and z for 3-D points) is not added again (the answer is still true);
// buffers grow in steps when full (point arrays by their step, or by
// doubling once past it). Path points must be finite and
// within 1e150 in x and y.
//
// Ownership: the caller owns every buffer and array it makes here and frees
// it with the matching call (SL_DisposeHandle for a PolyBuffer,
// DisposePointArrays for a PolygonPath's arrays). The global buffers belong
// to this module (DisposeDrawingPathBuffers at exit).
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "qor_common/gdi/geometry/polygon.h"
#include "base/qortypes.h"

// ---- PolyBuffer ----------------------------------------------------------------------

using PolyBuffer = Handle;

struct PolyBufferHeader {
  int32_t capacity;     // points the block holds
  int32_t count;        // points in use
  int32_t cleared;      // cleared by ResetPolyBuffer
  int64_t clearedWide;  // cleared by ResetPolyBuffer
  SegmentStyle style;
  int32_t mode;
  int32_t lineCap;
  int32_t lineJoin;
  int32_t extra;
};

struct PolyBufferPoint {
  float x, y, z;
};
static_assert(sizeof(PolyBufferPoint) == 12);

// Points grown by when a PolyBuffer is full.
constexpr int32_t kPolyBufferGrowStep = 20;

// The header and the points of a buffer (null for a null or too small
// Handle). Read them again after anything that may grow the buffer.
PolyBufferHeader* PolyBufferHead(PolyBuffer buffer);
PolyBufferPoint* PolyBufferPoints(PolyBuffer buffer);

// A buffer with room for n points (n >= 0) and count 0; null when n is
// negative or memory runs out.
PolyBuffer NewPolyBuffer(int32_t n);

// Count 0, the cleared words 0, then the drawing values. False for no buffer.
bool ResetPolyBuffer(PolyBuffer buffer, int32_t mode, const SegmentStyle* style,
                     int32_t lineCap, int32_t lineJoin, int32_t extra);

// Resizes the buffer to n points and sets its capacity. When n is below the
// count, the count becomes n - 1 (never below 0). False (buffer unchanged)
// for no buffer, a negative n, or no memory.
bool GrowPolyBuffer(int32_t n, PolyBuffer buffer);

// Appends a point (z 0 for the 2-D form) unless it equals the last one;
// grows by kPolyBufferGrowStep when full. False for no buffer or no memory.
bool AddPolyBufferPoint(float x, float y, PolyBuffer buffer);
bool AddPolyBufferPoint3D(float x, float y, float z, PolyBuffer buffer);

// Removes n points from the front (the rest move down, in order) or the
// end. False when the buffer holds fewer than n points or n is negative.
bool DropPolyBufferPoints(PolyBuffer buffer, int32_t n, bool fromFront);

// ---- point arrays ----------------------------------------------------------------------

// A Ptr block of pointers to blocks of three f64 (x, y, z).
using PathPointArray = double**;

// Grow steps of AddPathPoint.
constexpr int kPathGrowNormal = 0;  // by 100 entries
constexpr int kPathGrowSmall = 1;   // by 20 entries

// Entries the array has room for (0 for null).
int32_t PointArrayCapacity(PathPointArray array);

// An array of n entries, each pointing to a zeroed point; null for n below
// 1 or when memory runs out (nothing is left allocated). Two allocations.
PathPointArray NewPointArray(int32_t n);

// Frees the array and all its points; *array becomes null (null: nothing).
void DisposePointArray(PathPointArray* array);

// Makes the array (which holds count points) n entries long: the entries
// it gains point to new zeroed points, all in one new block (so a growth is
// two allocations: that block and the array's resize); the points there are
// keep their places. A null array is made. Shrinking drops the entries from
// n on; their points are freed with the block they share, once no entry
// below n points into it. False for n <= 0 or count outside 0..n, or when
// memory runs out; the array is then left as it was.
bool GrowPointArray(int32_t n, PathPointArray* array, int32_t count);

// Appends the point (z 0) to *array, whose points number *count; when full,
// grows by 100 (mode 0) or 20 (mode 1) entries, or by its capacity when
// that is more (a null *array is made). True without adding when the point
// equals the last one within 0.0001 in x and y, compared in single
// precision. False for a non-finite point or one beyond 1e150 in x or y, no
// array variable, a count outside the array, an unknown mode, or no memory.
bool AddPathPoint(PathPointArray* array, int32_t* count, double x, double y, int growMode);

using AddPathPointProc = bool (*)(PathPointArray* array, int32_t* count, double x, double y,
                                  int growMode);

// An outline to fill or clip to, with the vertices a tessellation adds.
struct PolygonPath {
  PathPointArray vertices;   // the outline, world units (z 0)
  int32_t count;             // vertices in use
  PathPointArray added;      // vertices made at crossings by a tessellation
  int32_t addedCount;        // reset to 0 when a tessellation starts
  uint8_t holes;             // non-zero: odd-winding fill through the tessellator
  // With holes: the tessellator fills by the nonzero winding rule instead,
  // so that a self-overlap or an inner contour running the same way as its
  // outer one is filled (drawings whose format fills that way).
  uint8_t nonzero;
  AddPathPointProc addVertex;  // AddPathPoint
};

// Frees both arrays with all their blocks; both counts become 0.
void DisposePointArrays(PolygonPath* path);

// Makes out a deep copy of the source's outline (its count, fill rule flags and
// callback copied) with an empty second array; a source without points gives
// an all-zero outline half. out is overwritten (free it first). Returns out;
// on memory failure out holds no outline (count 0).
PolygonPath* CopyPathPair(PolygonPath* out, const PolygonPath* source);

// ---- global buffers ----------------------------------------------------------------------

// Makes the global buffers once: a PolyBuffer of 200 points, a PolygonPath
// whose outline array has 300 entries and whose second array has none (both
// counts 0, callback AddPathPoint), and a 4-point polygon. 0, or kErrMemory
// when any allocation fails (nothing is kept then). Calling it again does
// nothing and returns 0.
int InitDrawingPathBuffers();
// Frees the global buffers (exit, tests).
void DisposeDrawingPathBuffers();
PolyBuffer DrawingPolyBuffer();
PolygonPath* DrawingPolygonPath();
PolygonHandle DrawingPolygon();
