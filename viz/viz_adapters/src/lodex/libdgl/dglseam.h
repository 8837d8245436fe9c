// dglseam.h: where a seam may run between loops of a face, and splitting a
// loop there so that it starts exactly on the seam.
//
// The loop repairs that join two loops winding round a closed surface, or
// close one loop along a pole, add parameter-space lines along a line of
// constant u (d = 0) or v (d = 1), the seam. The seam must not cross any
// other loop of the face, and each loop it joins must be cut where the
// seam meets it, so that its chain of PS curves begins on the seam. All
// values here are in the records' normalised parameters (one period of a
// closed direction is 1); e names the other coordinate.
//
// The records of one face form a list through `next`; the list passed in
// is its head.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"

// Recomputes the record's min and max from the boxes of its PS curves,
// normalised; the ends alone miss a curve that bulges past them.
void dglLoopInfoBoxFromCurves(dglLoopInfo* info);

// 1 when a seam at c in direction d meets loops a and b (b may be null or
// a, for one loop) where their chains cross it, each once, and runs clear
// of every other record's box (and of that box one period nearer c);
// else 0. A coedge lying along the seam, or a loop that crosses it twice
// or not at all, makes it not free.
int dglLoopSeamIsFree(const dglLoopInfo* list, const dglLoopInfo* a, const dglLoopInfo* b, int d,
                      double c);

// Chooses the seam value c for joining a and b (b may be null or a):
// first a free coedge start or end of a, then of b, from the last coedge
// back; else the middle of the widest stretch of a's extent that no other
// record covers, or a's min when nothing is left. 0 when c was a start
// (or lies at or below the middle of a's extent), 1 otherwise: which of
// dglLoopSplitForward and dglLoopSplitBackward applies.
int dglLoopFindSeam(dglLoopInfo* list, dglLoopInfo* a, dglLoopInfo* b, int d, double* c);

// Splits the loop of the record at the seam value c, on the coedge that
// crosses it nearest to e, and makes the loop begin on the seam: the
// coedges are shifted by whole periods so that the chain runs on without
// jumps from the crossing coedge, the crossing coedge is cut in two
// (dglCoedgeSplit) unless an end of it already lies on c, and the loop's
// list is rotated. The forward form works from the coedges' starts and
// leaves the cut-off first half one period on at the loop's end; the
// backward form works from their ends and moves the half beyond the seam
// one period back. 0, or -1 for a loop without coedges.
//
// A split adds a coedge that the record does not list: the record keeps
// its shifts but no longer describes the loop, and must be built again
// (as the loop repairs do by rebuilding all of the face's records).
int dglLoopSplitForward(dglFace* face, dglLoopInfo* info, int d, double c, double e);
int dglLoopSplitBackward(dglFace* face, dglLoopInfo* info, int d, double c, double e);

// Cuts the coedge at t, a parameter of its PS curve in the loop's
// direction, where uv is the curve's (not normalised) point: a copy linked
// after it takes the second half of the PS curve and of the edge, so that
// the two halves follow the loop. The coedge sharing the edge in the
// neighbouring face is cut at the same 3D point, keeping the two faces
// joined along each half. Never fails as a whole: when the edge point
// cannot be found the copy keeps only its PS curve, marked as a pole curve
// (no edge), and the coedge prefers its PS curve; when the neighbour's
// point cannot be found the neighbour stays whole and prefers its PS
// curve, so that its edge is made from that later. Both give warnings.
void dglCoedgeSplit(dglFace* face, dglCoedge* coedge, double t, const double uv[2]);
