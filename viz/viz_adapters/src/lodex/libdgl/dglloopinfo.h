// dglloopinfo.h: the working record of one face loop before tessellation:
// its coedges and parameter-space (PS) curves in order, their ends in
// normalised parameters, the loop's box, and how far it travels and jumps
// in u and v; with the edits made through it (shifting curves by whole
// periods, reversing), default loops from the surface's range, and edges
// for coedges that have only a PS curve.
//
// Normalised parameters: (u - u0) * su, (v - v0) * sv, where on a closed
// direction one period is exactly 1 (u1 - u0 is the period: 2pi for the
// angular kinds, the profile's range for extrusions and revolves, the knot
// range for NURBS, 1 for ruled surfaces); otherwise the surface's range.
// A loop that winds once round a seam shows a jump of about 1 with jump +
// travel = 0; a loop that closes in parameter space a jump near 0.
//
// Records belong to one face's boundary processing and never outlive it.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

// One period of the surface's closed direction (0 u, 1 v), as the records
// normalise it; 0 for a direction that is not closed.
double dglSurfacePeriod(const dglSurface* surface, int direction);

struct dglLoopInfo {
  dglLoopInfo* next;
  dglLoop* loop;
  dglCoedge** coedges;    // count entries, in loop order
  dglCurve** edgeCurves;  // the edges' 3D curves, or null
  dglCurve** psCurves;    // the primary PS curves
  double (*begin)[2];     // normalised (u, v) at each PS curve's start
  double (*end)[2];       // and at its end
  double min[2], max[2];
  double travel[2];
  double jump[2];
  double u0, u1, su;
  double v0, v1, sv;
  int32_t count;
};

// The record of the loop (a loop without coedges first gets the default
// loop). Coedges without a PS curve get one made from their edge (held,
// prefer 2); coedges without an edge get one made from their PS curve,
// except on a pole. 0, or -1 after error 9065 (a coedge with neither) or
// 9066 (a conversion failed), with *info null.
int dglLoopInfoCreate(dglFace* face, dglLoop* loop, dglLoopInfo** info);
void dglLoopInfoFree(dglLoopInfo* info);
// Recomputes min, max, travel and jump from begin and end.
void dglLoopInfoMeasure(dglLoopInfo* info);
// Reverses the loop (dglLoopReverse) and the record with it.
void dglLoopInfoReverse(dglLoopInfo* info);
// Moves coedge index's PS curve (or every curve, and the box) by whole
// periods in u (direction 0) or v (1). Circles and ellipses cannot move:
// error 9035, while their begin and end still do.
void dglLoopInfoShiftCoedge(dglLoopInfo* info, int32_t index, double periods, int direction);
void dglLoopInfoShift(dglLoopInfo* info, double periods, int direction);
// The rectangle of the surface's ranges as four PS lines appended to the
// loop, clockwise or not by the surface's reversed flag, and the loop
// marked as made from the range (ofRange). The plain form gives the sides
// edges (none on a collapsed side, one seam edge used both ways on a
// closed surface); the PS form none. -1 without a surface.
int dglLoopCreateDefault(dglFace* face, dglLoop* loop);
int dglLoopCreateDefaultPS(dglFace* face, dglLoop* loop);
// How the next PS curve must be placed to follow the previous one, in
// normalised parameters: bit 0x1 reverse it, 0x2 shift it in u, 0x4 in v
// (by whole periods, on a closed direction only). The winning squared gap
// goes out through distance.
int dglLoopJunctionTest(const double prevEnd[2], const double nextStart[2],
                        const double nextEnd[2], const dglFace* face, double* distance);
// An edge on the 3D curve of the coedge's PS curve, set on the coedge
// with sense 1 and prefer 1; null when the curve has no 3D form.
dglEdge* dglCoedgeMakeEdge(dglFace* face, dglCoedge* coedge);
