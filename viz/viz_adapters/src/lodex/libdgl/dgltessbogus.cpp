// Removing the vertices the grid added to a face's boundary (dglfacetess.h).
//
// Where a grid line crosses the boundary the trimming makes a vertex on it
// (status DGL_TRIM_CROSSING). The face on the other side of that edge has
// its own grid and so its own crossings: left in, they would be vertices
// of one face lying on an edge of the other, a crack the renderer shows.
// Each such vertex is removed and its fan filled again, which leaves the
// boundary polygon's own points (status DGL_TRIM_BOUNDARY), which both faces
// share. The passes escalate while vertices stay: a refill that cannot be
// made may be blocked by a sliver (thin triangles are collapsed) or by the
// way the ring may be cut (the refill is let cut more freely), and a last
// pass moves a vertex that still cannot go onto its nearest boundary
// neighbour instead, unless that would turn a triangle over or take it
// further from the surface than the chord height. The larger triangles the
// removals leave are split again on the surface where they pass the chord
// height (dgltessrefine.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"

namespace {

// The triangles of the group being made that use the point.
std::vector<dotTriangle*> BOG_Triangles(const dglFaceTess* ctx, const dotPoint* point) {
  std::vector<dotTriangle*> out;
  for (dotCoord* c = point->vertices; c; c = c->next)
    for (dotUse* u = c->uses; u; u = u->next)
      if (u->kind == kDotUseTriangle) {
        auto* t = static_cast<dotTriangle*>(u->element);
        if (t->group == ctx->group) out.push_back(t);
      }
  return out;
}

int BOG_Corner(const dotTriangle* t, const dotPoint* p) {
  for (int k = 0; k < 3; ++k)
    if (t->c[k]->point == p) return k;
  return -1;
}

// The estimated largest distance of the triangle from the surface, from
// its corners' surface normals: an edge of length L whose end normals turn
// by theta sags by about L * theta / 8, which (p1 - p0) . (n1 - n0) / 8
// measures; the middle of a triangle lies about a third further out.
double BOG_Sag(dotCoord* const c[3]) {
  double worst = 0;
  for (int k = 0; k < 3; ++k) {
    const dotCoord *a = c[k], *b = c[(k + 1) % 3];
    const double d[3] = {double(b->point->x) - a->point->x, double(b->point->y) - a->point->y,
                         double(b->point->z) - a->point->z};
    double dot = 0;
    for (int i = 0; i < 3; ++i) dot += d[i] * (double(b->attr[i]) - a->attr[i]);
    worst = std::max(worst, std::fabs(dot) / 8);
  }
  return worst * 4 / 3;
}

// The point's neighbours along the border of the mesh (joined by an edge
// of one triangle only) that are boundary polygon points, nearest first.
std::vector<dotPoint*> BOG_Targets(const std::vector<dotTriangle*>& around, const dotPoint* point) {
  std::vector<std::pair<double, dotPoint*>> found;
  for (const dotTriangle* t : around) {
    const int k = BOG_Corner(t, point);
    for (int side : {1, 2}) {
      dotPoint* q = t->c[(k + side) % 3]->point;
      int uses = 0;
      for (const dotTriangle* o : around) uses += BOG_Corner(o, q) >= 0;
      if (uses != 1 || q->mark != DGL_TRIM_BOUNDARY) continue;
      const double d = std::pow(double(q->x) - point->x, 2) + std::pow(double(q->y) - point->y, 2) +
                       std::pow(double(q->z) - point->z, 2);
      found.push_back({d, q});
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<dotPoint*> out;
  for (const auto& f : found)
    if (out.empty() || out.back() != f.second) out.push_back(f.second);
  return out;
}

// The target's vertex with the same attributes as the corner.
dotCoord* BOG_Match(const dotPoint* target, const dotCoord* corner) {
  for (dotCoord* c = target->vertices; c; c = c->next)
    if (c->attributes == corner->attributes) return c;
  return nullptr;
}

// Whether every triangle keeps its side and stays within the chord height
// when the point moves onto the target.
bool BOG_Passes(const std::vector<dotTriangle*>& around, const dotPoint* point,
                const dotPoint* target) {
  const double chord = dglTess.maxChordHeight;
  for (const dotTriangle* t : around) {
    if (BOG_Corner(t, target) >= 0) continue;  // degenerates and goes
    const int k = BOG_Corner(t, point);
    dotCoord* to = BOG_Match(target, t->c[k]);
    if (!to) return false;
    if (chord > 0 && (t->c[k]->attributes & kDotAttrNormal)) {
      dotCoord* moved[3] = {t->c[0], t->c[1], t->c[2]};
      moved[k] = to;
      if (BOG_Sag(moved) > chord) return false;
    }
    const dotPoint* p[3] = {t->c[0]->point, t->c[1]->point, t->c[2]->point};
    double before[3], after[3];
    dotPointsCross(p[0], p[1], p[2], before);
    p[k] = target;
    dotPointsCross(p[0], p[1], p[2], after);
    const double len = std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]);
    if (len == 0 || before[0] * after[0] + before[1] * after[1] + before[2] * after[2] <= 0)
      return false;
  }
  return true;
}

// The decimation, small-triangle and reclassification settings are one
// set for the whole process: the removal needs its own for a while, and
// whoever set them before (the level of detail building, a caller between
// its passes) gets them back on every way out, a fatal error's unwinding
// included.
struct BOG_Settings {
  int32_t mode = 0;
  float percentage = 0, tp = 0, tn = 0, crease = 0;
  float small = 0, smallPercentage = 0;
  int32_t reclassify = 0;
  BOG_Settings() {
    dotGroupDecimateGetParameters(&mode, &percentage, &tp, &tn, &crease);
    dotGroupGetSmallTriangleLimits(&small, &smallPercentage);
    reclassify = dotPolygonGetReclassifyStatus();
  }
  ~BOG_Settings() {
    dotGroupDecimateSetParameters(mode, percentage, tp, tn, crease);
    dotGroupSetSmallTriangleLimits(small, smallPercentage);
    dotPolygonSetReclassifyStatus(reclassify);
  }
  BOG_Settings(const BOG_Settings&) = delete;
  BOG_Settings& operator=(const BOG_Settings&) = delete;
};

// The points of the status, each once, in the order the group's triangles
// and their corners meet them.
std::vector<dotPoint*> BOG_Candidates(const dglFaceTess* ctx, int32_t status) {
  std::vector<dotPoint*> out;
  for (const dotTriangle* t = ctx->group->triangles; t; t = t->next)
    for (int k = 0; k < 3; ++k)
      if (t->c[k]->point->mark == status) {
        out.push_back(t->c[k]->point);
        t->c[k]->point->mark = -status;  // listed once
      }
  for (dotPoint* p : out) p->mark = status;
  return out;
}

}  // namespace

int dglTessSnapVertex(dglFaceTess* ctx, dotPoint* point, int test) {
  const std::vector<dotTriangle*> around = BOG_Triangles(ctx, point);
  for (dotPoint* target : BOG_Targets(around, point)) {
    if (!BOG_Passes(around, point, target)) continue;
    if (test) return 1;
    for (dotTriangle* t : around) {
      if (BOG_Corner(t, target) >= 0) {
        dotTriangleFree(t);
        continue;
      }
      dotCoord* from = t->c[BOG_Corner(t, point)];
      dotTriangleReplaceCoord(t, from, BOG_Match(target, from), nullptr);
    }
    return 1;
  }
  return 0;
}

void dglTessRemoveBogusVertices(dglFaceTess* ctx) {
  if (!ctx->group) return;
  static const bool off = [] {
    const char* text = std::getenv("dgl_RMV_BOGUSVERT");
    return text && std::atoi(text) != 0;
  }();
  // The points left around a vertex that goes, whose triangles then grew.
  std::vector<dotPoint*> touched;
  auto ring = [&](const dotPoint* p) {
    for (const dotTriangle* t : BOG_Triangles(ctx, p))
      for (int k = 0; k < 3; ++k)
        if (t->c[k]->point != p) touched.push_back(t->c[k]->point);
  };
  if (!off) {
    const BOG_Settings callers;
    // Whatever the fill costs: a crack between faces is worse than a
    // triangle a little off, and the refinement below brings it back.
    dotGroupDecimateSetParameters(kDotDecimAcceptAll | kDotPolyReclassify, -1, -1, -1, -1);
    int32_t level = DGL_TRIM_CROSSING;
    for (int stage = 0;;) {
      // The refills mark the grid vertices they find redundant beside the
      // boundary with the next status, and a vertex that cannot go now
      // takes it too: the next pass tries them all.
      dotPolygonSetReclassifyStatus(level + 1);
      const int32_t reclassified = dotPolygonReclassifiedCount();
      int removed = 0, kept = 0;
      for (dotPoint* p : BOG_Candidates(ctx, level)) {
        if (p->mark != level) continue;
        const size_t before = touched.size();
        ring(p);
        if (stage == 2 && dglTessSnapVertex(ctx, p, 1)) {
          dglTessSnapVertex(ctx, p, 0);
          p->mark = 0;
        } else if (dotPointDecimate(ctx->octree, -1, p) == 0) {
          p->mark = 0;
          ++removed;
        } else {
          touched.resize(before);
          p->mark = level + 1;
          ++kept;
        }
      }
      ++level;
      if (dotPolygonReclassifiedCount() != reclassified || (kept > 0 && removed > 0)) continue;
      if (kept == 0 || stage == 2) break;
      // Nothing went: clear the slivers that block the refills, then let
      // the refills cut more freely, then let vertices move instead.
      if (stage == 0 && dglTess.tolerance != kDglUnset) {
        dotGroupSetSmallTriangleLimits(float(dglTess.tolerance), 10);
        dotOctreeCollapseThinTriangles(ctx->octree, -1, 0x10);
      }
      dotGroupDecimateSetParameters(stage == 0 ? 0x601 : 0x701, -1, -1, -1, -1);
      ++stage;
    }
  }
  // Points can be listed many times, and a removed vertex can be a
  // neighbour listed before it went: keep each point still in the mesh
  // once, in the order met, so that the same face always splits the same.
  std::unordered_set<const dotPoint*> seen;
  std::vector<dotPoint*> kept;
  for (dotPoint* p : touched)
    if (seen.insert(p).second && !BOG_Triangles(ctx, p).empty()) kept.push_back(p);
  dglTessRefineChord(ctx, kept.data(), int32_t(kept.size()));
  for (const dotTriangle* t = ctx->group->triangles; t; t = t->next)
    for (int k = 0; k < 3; ++k) t->c[k]->point->mark = 0;
}
