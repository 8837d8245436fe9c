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
