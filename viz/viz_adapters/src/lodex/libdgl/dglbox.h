// dglbox.h: axis-aligned boxes of boundary geometry, before anything is
// tessellated: the extent of a shape for its tolerances, of a curve for the
// readers, of a face's parameter-space boundary for its surface ranges.
//
// A box is six doubles, minimum x, y, z then maximum x, y, z; the empty box
// has +-3.4028234663852886e38 in them. How many points are taken is chosen
// by a mode word:
//   low two bits: a small count; while the low byte is non-zero, the end
//     points of curves (and the corners of surfaces) are taken too. The
//     count goes down as the walk proceeds (after the first curve of a
//     loop, the first loop of a face), so that one boundary point per loop
//     or face is enough for a rough extent;
//   kDglBoxQuarters: quarter points of sampled curves too;
//   kDglBoxExact: exact boxes by curve kind (control points, the control
//     points of conic arcs, every point of a point list); loops of every
//     type count.
// The shape preparation uses mode 2, the readers 8, range fitting 0x10.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

constexpr uint32_t kDglBoxQuarters = 0x08;
constexpr uint32_t kDglBoxExact = 0x10;

constexpr double kDglBoxEmpty = 3.4028234663852886e38;

void dglBoxSetEmpty(double box[6]);
bool dglBoxIsEmpty(const double box[6]);
void dglBoxExtendPoint(double box[6], const double p[3]);

// Always 0.
int dglCurveExtendBox(const dglCurve* curve, uint32_t mode, double box[6]);
// -1 for a plane whose frame is still to come from its boundary.
int dglSurfaceExtendBox(const dglSurface* surface, double box[6], uint32_t mode);
// Through the edges' 3D curves, else the parameter-space curves mapped by
// the face's surface. 0 when something was added, else -1.
int dglLoopExtendBox(const dglLoop* loop, double box[6], const dglFace* face, uint32_t mode);
// -1 for a face without a surface.
int dglFaceExtendBox(const dglFace* face, uint32_t mode, double box[6]);
