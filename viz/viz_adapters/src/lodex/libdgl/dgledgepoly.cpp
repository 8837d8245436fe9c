// Edge polylines.
#include "viz/viz_adapters/src/lodex/libdgl/dgledgepoly.h"

#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

// Turns an edge's 3D curve into a chain of octree vertices that the edge holds as a polyform. The
// curve is tessellated and thinned into an array of doubles, each point is looked up or created as
// a single-precision octree coordinate, and the chain becomes the one polyline of a new level. An
// edge that already has a polyform gets it back at once, so repeated calls do not tessellate
// again.
dappAppearance* dglDefaultEdgeAppearance = nullptr;

namespace {
constexpr uint32_t kTraceDump = 0x20;
}  // namespace

int dglEdgeGetPoints(const dglEdge* edge, double** points) {
  *points = nullptr;
  if (!edge->curve) return -1;
  dglCTess state{};
  state.curve = edge->curve;
  state.direction = 1;
  int n = dglCTessTessellate(&state);
  if (n == 0) {
    dglCTessThinPoints(&state);
    n = dglCTessGetPoints(&state, nullptr, nullptr, points);
    // A closed curve ends where it starts; rounding (sin 2pi is not 0)
    // must not leave a gap of a different vertex in the octree.
    if ((edge->curve->flags & kDglCurveClosed) && n > 2 &&
        dglCTessPointsCoincide(&state, state.first, state.last))
      for (int k = 0; k < 3; ++k) (*points)[3 * (n - 1) + k] = (*points)[k];
  }
  // Reached on success and on failure alike; the point array handed out does not belong to the
  // state and stays valid after this.
  dglCTessFree(&state);
  return n;
}

dotPolyform* dglEdgeTessellate(dotOctree* octree, const dglCurveList* curveList, dglEdge* edge) {
  if (edge->polyform || !edge->curve) return edge->polyform;
  if (dpgMonitorOn(dglMonitor(), kTraceDump)) dglEdgeDump(edge, 2);
  double* points = nullptr;
  const int n = dglEdgeGetPoints(edge, &points);
  if (n < 2) {
    // A count of 1 returns null without a message; 0 and the negative failure codes are reported.
    if (n < 1) dpgError(9025, 3, "Failed to convert curve to points (%d)\n", n);
    free(points);
    return nullptr;
  }
  std::vector<dotCoord*> vertices;
  for (int i = 0; i < n; ++i) {
    const float p[3] = {float(points[3 * i]), float(points[3 * i + 1]), float(points[3 * i + 2])};
    dotCoord* c = dotOctreeGetCreateCoord(octree, 0, p, nullptr, nullptr, nullptr);
    // Neighbouring points can fall on the same octree vertex; dropping the repeat keeps
    // zero-length segments out. The comparison is with the previous vertex alone, so a closed
    // curve may still end on its first vertex.
    if (vertices.empty() || vertices.back() != c) vertices.push_back(c);
  }
  free(points);
  if (vertices.size() < 2) {
    if (n != 2) dpgError(9025, 3, "Failed to convert curve to points\n");
    return nullptr;
  }
  dotPolyform* pf = dotPolyformCreate();
  dotLod* lod = dotLodAlloc();
  lod->farDist = -1;
  dotPolyformAddLod(pf, lod);
  dotGroup* g = dotGroupAlloc();
  g->appearance = curveList ? curveList->appearance : dglDefaultEdgeAppearance;
  dotLodAddGroup(lod, g);
  dotGroupAddPolyline(octree, g, int32_t(vertices.size()), vertices.data());
  dotOctreeAddPolyform(octree, pf);
  // Set last, so an edge whose conversion failed has no polyform and a later call tries again.
  dglEdgeSetPolyform(edge, pf);
  return pf;
}
