// Boxes of regions, bodies and shapes.
#include "viz/viz_adapters/src/lodex/libdvf/dvfbox.h"

#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"

namespace {

constexpr uint32_t kSkipCurveLists = 0x100;
constexpr uint32_t kSkipDatums = 0x200;

// The count in the low bits after the region's first contribution: bit
// 0x01 goes when set, else bit 0x02 becomes bit 0x01.
uint32_t Reduce(uint32_t mode) {
  if (mode & 0x01) return mode & ~uint32_t(0x01);
  if (mode & 0x02) return (mode & ~uint32_t(0x02)) | 0x01;
  return mode;
}

// The 3D curves of the edges, last to first.
bool EdgesBox(dglEdge* const* edges, int32_t count, uint32_t mode, double box[6]) {
  bool added = false;
  for (int32_t i = count - 1; i >= 0; --i)
    if (edges[i] && edges[i]->curve) {
      dglCurveExtendBox(edges[i]->curve, mode, box);
      added = true;
    }
  return added;
}

}  // namespace

int dglRegionExtendBox(const dglRegion* region, uint32_t mode, double box[6]) {
  bool added = false;
  auto contributed = [&](bool did) {
    if (did && !added) mode = Reduce(mode);
    added |= did;
  };
  for (const dglShell* s = region->shells; s; s = s->next) {
    bool faces = false;
    for (const dglFace* f = s->faces; f; f = f->next) {
      const bool did = dglFaceExtendBox(f, mode, box) == 0;
      faces |= did;
      contributed(did);
    }
    if (!faces)
      for (const dglEdgeList* l = s->edgeLists; l; l = l->next)
        contributed(EdgesBox(l->edges, l->count, mode, box));
    if (!(mode & kSkipCurveLists))
      for (const dglCurveList* l = s->curveLists; l; l = l->next)
        contributed(EdgesBox(l->edges, l->count, mode, box));
    if (!(mode & kSkipDatums)) {
      // Reference geometry belongs to the extent too: a part made only of
      // datums, or datums placed beside the solid, still needs its room.
      auto point = [&](const double p[3]) {
        dglBoxExtendPoint(box, p);
        contributed(true);
      };
      for (const dglDatumPoint* d = s->datumPoints; d; d = d->next) point(d->point);
      for (const dglDatumAxis* d = s->datumAxes; d; d = d->next) point(d->point);
      for (const dglDatumCsys* d = s->datumCsys; d; d = d->next) point(d->point);
    }
  }
  return added ? 0 : -1;
}

int dglBodiesExtendBox(const dvfBody* bodies, uint32_t mode, double box[6]) {
  bool added = false;
  for (const dvfBody* b = bodies; b; b = b->next)
    for (const dglRegion* r = b->regions; r; r = r->next)
      added |= dglRegionExtendBox(r, mode, box) == 0;
  return added ? 0 : -1;
}

int dglShapeGetBox(const dvfBody* bodies, uint32_t mode, double box[6]) {
  dglBoxSetEmpty(box);
  return dglBodiesExtendBox(bodies, mode, box);
}
