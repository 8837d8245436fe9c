// Dumps of NURBS curves and surfaces for the geometry dump.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbdump.h"

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace {
// Prints the values on the current line, each after one blank, and writes no newline, so the
// caller has to end the line.
void DumpKnots(const dnrbKnotVector* v) {
  for (int i = 0; i < v->knotCount; ++i) dpgPrint(" %0.16g", v->knots[i]);
}
}  // namespace

void dnrbCurveDump(const dnrbCurve* curve, int indent) {
  const dnrbControlPolygon* poly = curve->polygon;
  // The margin is a single blank padded to the width `indent`, so an indent of 0 still leaves one
  // blank. The degree is the order less one: order 4 prints 3.
  dpgPrint("%*cdegree     : %d\n", indent, ' ', curve->knots->order - 1);
  dpgPrint("%*ccontrolPointCount : %d\n", indent, ' ', poly->count);
  for (int i = 0; i < poly->count; ++i) {
    const double* p = poly->points + 4 * i;
    dpgPrint("%*c  [%d] { %0.16g, %0.16g, %0.16g, %0.16g }\n", indent, ' ', i, p[0], p[1], p[2],
             p[3]);
  }
  dpgPrint("%*cknotCount  : %d\n%*c ", indent, ' ', curve->knots->knotCount, indent, ' ');
  DumpKnots(curve->knots);
  dpgPrint("\n");
}

void dnrbSurfaceDump(const dnrbSurface* surface, int indent) {
  const dnrbControlNet* net = surface->net;
  dpgPrint("%*cdegreeU    : %d\n", indent, ' ', surface->uKnots->order - 1);
  dpgPrint("%*cdegreeV    : %d\n", indent, ' ', surface->vKnots->order - 1);
  dpgPrint("%*ccontrolPointCountU : %d\n", indent, ' ', net->uCount);
  dpgPrint("%*ccontrolPointCountV : %d\n", indent, ' ', net->vCount);
  // The net keeps one row per u index with 4 values per v index, so point [2, 3] is read at
  // rows[2] + 12.
  for (int v = 0; v < net->vCount; ++v)
    for (int u = 0; u < net->uCount; ++u) {
      const double* p = net->rows[u] + 4 * v;
      dpgPrint("%*c  [%d, %d] { %0.16g, %0.16g, %0.16g, %0.16g }\n", indent, ' ', u, v, p[0], p[1],
               p[2], p[3]);
    }
  dpgPrint("%*cknotCountU : %d\n%*c ", indent, ' ', surface->uKnots->knotCount, indent, ' ');
  DumpKnots(surface->uKnots);
  // The leading newline ends the line of u knots that DumpKnots left open.
  dpgPrint("\n%*cknotCountV : %d\n%*c ", indent, ' ', surface->vKnots->knotCount, indent, ' ');
  DumpKnots(surface->vKnots);
  dpgPrint("\n");
}
