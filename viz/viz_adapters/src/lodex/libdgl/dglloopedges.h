// dglloopedges.h: making a face's loops ready for tessellation. Every loop
// must be a closed chain of parameter-space (PS) curves inside the
// surface's principal period, and every coedge must have an edge.
//
// On a closed surface a loop may wind once round the seam instead of
// closing in parameter space: the two circles of a cylinder band, the rim
// of a cone or of a spherical cap. Such loops are repaired here: two
// winding loops are joined into one along a new seam edge used in both
// senses, a lone winding loop is closed along the pole (or apex) on the
// side the face covers. Remaining small gaps between consecutive PS curves
// are closed with new PS curves (and edges where the gap is not on a pole).
//
// Repairs edit the loops; after each the face's loop information is built
// again from scratch and the repairs are tried anew. Each repair removes
// what triggered it, and the number of rounds is bounded as well.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"

// Makes the face ready: a face without loops first gets an empty (default)
// loop. A loop whose information cannot be built is reported (error 9064)
// and left as it is. A face that asks for it (collectEdges) then adds its
// edges to its shell's edge list once (made when the shell has none).
// 0, or -1 when no loop's information could be built.
int dglFaceGenerateLoopEdges(dglFace* face);

// The repairs, on records of the face's list (linked through `next`), d
// the direction the loops wind in (0 u, 1 v). 0 when the loops were
// edited (the records no longer describe them), -1 when the repair does
// not apply and nothing changed.
//
// Joins two loops that each wind once round the seam into one loop that
// crosses the seam twice along one new seam edge.
int dglLoopJoinAcrossSeam(dglFace* face, dglLoopInfo* list, dglLoopInfo* a, dglLoopInfo* b, int d);
// Closes a loop that winds round the seam alone along the collapsed side
// (pole or apex) the face reaches: a seam line to it, a pole segment
// without an edge, and the seam line back along the same edge.
int dglLoopCloseAtBoundary(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d);
// A loop on a surface closed in d with poles at both ends of the other
// direction, touching one pole and jumping there across the seam: the jump
// is replaced by a path along that pole to a seam half a period away, down
// the seam to the other pole, once round it, and back.
int dglLoopPassPoles(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d);
// A loop touching both poles and jumping at each: pole segments (without
// edges) fill the jumps, after moving the chain between the poles by a
// period when the jumps run against the surface's orientation.
int dglLoopBridgePoles(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d);

// Closes the gaps between consecutive PS curves of the record's loop that
// matter: a free end on a pole moves onto its neighbour, else a two-point
// PS list fills the gap, with an edge unless it lies on a pole.
void dglLoopCloseGaps(dglFace* face, dglLoopInfo* info);
