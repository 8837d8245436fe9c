// Bringing the triangles the bogus vertex removal made back within the
// chord height (dglfacetess.h).
//
// The grid is laid so that its cells are just within the chord height;
// taking a vertex out of the boundary joins its fan into fewer, larger
// triangles, which can then pass further from the surface than allowed.
// Those triangles are split again on the surface: each mesh point the
// trimming made remembers its (u, v), so a triangle's parameter triangle
// is known, and where the triangle's plane parts from the surface by more
// than the chord height at one of its sample points, the surface point
// there becomes a new vertex. Edges on the mesh border are the boundary
// polylines the neighbouring face shares and are never split: only a
// triangle's inside or an edge it shares with another triangle of the
// face is, so the faces still meet vertex to vertex.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// The (u, v) each mesh point was met at. A point on a seam or a pole is met
// at several (both ends of the period, or anywhere along the pole): each
// triangle then takes the one that lies with its other corners.
struct dglTessParams {
  struct Entry {
    double uv[kDglTessParamPlaces][2];
    int count;
  };
  std::unordered_map<const dotPoint*, Entry> points;
};

void dglTessRecordParameters(dglFaceTess* ctx, const dotPoint* point, double u, double v) {
  if (!ctx->params) ctx->params = new dglTessParams;
  auto [it, made] = ctx->params->points.try_emplace(point, dglTessParams::Entry{{{u, v}}, 1});
  if (made) return;
  // Equal parameters reached by different paths differ by rounding only.
  auto& e = it->second;
  for (int i = 0; i < e.count; ++i) {
    const double du = std::fabs(e.uv[i][0] - u), dv = std::fabs(e.uv[i][1] - v);
    if (du <= 1e-9 * (1 + std::fabs(u)) && dv <= 1e-9 * (1 + std::fabs(v))) return;
  }
  if (e.count < kDglTessParamPlaces) {
    e.uv[e.count][0] = u, e.uv[e.count][1] = v;
    ++e.count;
  }
}

void dglTessParamsFree(dglFaceTess* ctx) {
  delete ctx->params;
  ctx->params = nullptr;
}

namespace {

struct RefineCtx {
  dglFaceTess* tess;
  double chord;
  std::unordered_set<dotTriangle*> alive;  // triangles this pass made or looked at
};

// Whether the surface at uv is the point itself (float positions aside): a
// parameter that does not lead back to its point would put the split
// points elsewhere.
bool REF_LeadsBack(const RefineCtx& rc, const dotPoint* p, const double uv[2]) {
  double s[3];
  if (dglGridSurfacePoint(rc.tess, uv[0], uv[1], s) != 0) return false;
  const double gap = std::hypot(s[0] - p->x, s[1] - p->y, s[2] - p->z);
  return gap <= 1e-5 * (1 + std::hypot(s[0], s[1], s[2]));
}

// The (u, v) of the triangle's corners, when known. A corner met at
// several places takes the one that lies with the corners met at one place
// only, so that the parameter triangle is the one the triangle covers: on
// a pole (where every u, or every v, is the point) their middle in the free
// direction, on a seam the nearest of its places. A triangle all of whose
// corners are such has none.
bool REF_TriangleParams(const RefineCtx& rc, const dotTriangle* t, double uv[3][2]) {
  const dglTessParams::Entry* e[3];
  int fixed = -1;
  for (int k = 0; k < 3; ++k) {
    const auto it = rc.tess->params->points.find(t->c[k]->point);
    if (it == rc.tess->params->points.end()) return false;
    e[k] = &it->second;
    if (fixed < 0 && e[k]->count == 1) fixed = k;
  }
  if (fixed < 0) return false;
  // The corners in the period of the first one met at one place: a
  // triangle across a seam has corners recorded on either side of it.
  const double period[2] = {dglSurfacePeriod(rc.tess->surface, 0), dglSurfacePeriod(rc.tess->surface, 1)};
  const double* ref = e[fixed]->uv[0];
  auto wrap = [&](const double in[2], double out[2]) {
    for (int d = 0; d < 2; ++d) out[d] = period[d] > 0 ? dglWrapWithin(in[d], ref[d], period[d], period[d] / 2) : in[d];
  };
  double centre[2] = {0, 0};
  int fixedCount = 0;
  for (int k = 0; k < 3; ++k)
    if (e[k]->count == 1) {
      wrap(e[k]->uv[0], uv[k]);
      centre[0] += uv[k][0], centre[1] += uv[k][1];
      ++fixedCount;
    }
  centre[0] /= fixedCount, centre[1] /= fixedCount;
  for (int k = 0; k < 3; ++k) {
    if (e[k]->count > 1) {
      double best = 1e300;
      for (int i = 0; i < e[k]->count; ++i) {
        double w[2];
        wrap(e[k]->uv[i], w);
        const double d = std::hypot(w[0] - centre[0], w[1] - centre[1]);
        if (d < best) best = d, uv[k][0] = w[0], uv[k][1] = w[1];
      }
      for (int free = 0; free < 2; ++free) {
        double pole[2] = {uv[k][0], uv[k][1]};
        pole[free] = centre[free];
        if (REF_LeadsBack(rc, t->c[k]->point, pole)) {
          uv[k][0] = pole[0], uv[k][1] = pole[1];
          break;
        }
      }
    }
    if (!REF_LeadsBack(rc, t->c[k]->point, uv[k])) return false;
  }
  return true;
}

// The other triangle of the face on the edge from a to b (it runs b to a
// there); none on the mesh border.
dotTriangle* REF_Across(const dglFaceTess* ctx, const dotTriangle* t, const dotPoint* a,
                        const dotPoint* b) {
  for (dotCoord* c = a->vertices; c; c = c->next)
    for (dotUse* u = c->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      auto* o = static_cast<dotTriangle*>(u->element);
      if (o == t || o->group != ctx->group) continue;
      for (int k = 0; k < 3; ++k)
        if (o->c[k]->point == b && o->c[(k + 1) % 3]->point == a) return o;
    }
  return nullptr;
}

// Whether the triangle (a, b, c) faces the way `ref` does.
bool REF_Faces(const dotPoint* a, const dotPoint* b, const dotPoint* c, const float ref[3]) {
  double n[3];
  dotPointsCross(a, b, c, n);
  return n[0] * ref[0] + n[1] * ref[1] + n[2] * ref[2] > 0;
}

// Where the triangle parts most from the surface, over a lattice of
// points in its parameter triangle (edges on the mesh border left out):
// the height of the surface over the triangle's plane, the barycentric
// weights and the edge (-1 inside).
struct Worst {
  double distance = 0;
  double w[3] = {};
  int edge = -1;
};

bool REF_Measure(const RefineCtx& rc, const dotTriangle* t, const double uv[3][2], Worst* worst) {
  constexpr int kSteps = 8;
  // The surface point at a sample's (u, v) need not lie straight above
  // it (parameters crowd towards an apex); its height over the plane is
  // what the chord height bounds.
  double n[3];
  dotPointsCross(t->c[0]->point, t->c[1]->point, t->c[2]->point, n);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len == 0) return false;
  for (double& x : n) x /= len;
  bool border[3];
  for (int k = 0; k < 3; ++k)
    border[k] = !REF_Across(rc.tess, t, t->c[k]->point, t->c[(k + 1) % 3]->point);
  for (int i = 0; i <= kSteps; ++i)
    for (int j = 0; i + j <= kSteps; ++j) {
      const double w[3] = {double(kSteps - i - j) / kSteps, double(i) / kSteps, double(j) / kSteps};
      int zeros = 0, edge = -1;
      for (int k = 0; k < 3; ++k)
        if (w[k] == 0) ++zeros, edge = (k + 1) % 3;  // the edge opposite corner k
      if (zeros > 1) continue;                      // a corner
      if (edge >= 0 && border[edge]) continue;
      double u = 0, v = 0, plane[3] = {0, 0, 0}, s[3];
      for (int k = 0; k < 3; ++k) {
        u += w[k] * uv[k][0], v += w[k] * uv[k][1];
        const dotPoint* p = t->c[k]->point;
        plane[0] += w[k] * p->x, plane[1] += w[k] * p->y, plane[2] += w[k] * p->z;
      }
      if (dglGridSurfacePoint(rc.tess, u, v, s) != 0) return false;
      const double d = std::fabs((s[0] - plane[0]) * n[0] + (s[1] - plane[1]) * n[1] +
                                 (s[2] - plane[2]) * n[2]);
      if (d > worst->distance) {
        worst->distance = d;
        std::copy(w, w + 3, worst->w);
        worst->edge = edge;
      }
    }
  return true;
}

dotCoord* REF_Vertex(RefineCtx& rc, double u, double v) {
  double p[3];
  if (dglGridSurfacePoint(rc.tess, u, v, p) != 0) return nullptr;
  return dglTrimVertex(u, v, p, rc.tess);
}

void REF_Make(RefineCtx& rc, dotCoord* a, dotCoord* b, dotCoord* c, std::vector<dotTriangle*>* work) {
  if (dotTriangle* t = dotGroupCreateTriangle(rc.tess->octree, rc.tess->group, a, b, c)) {
    rc.alive.insert(t);
    work->push_back(t);
  }
}

// Splits the triangle (and, on a shared edge, its neighbour) at the worst
// point; false when the split would turn a triangle over.
bool REF_Split(RefineCtx& rc, dotTriangle* t, const double uv[3][2], const Worst& worst,
               std::vector<dotTriangle*>* work) {
  double u = 0, v = 0;
  for (int k = 0; k < 3; ++k) u += worst.w[k] * uv[k][0], v += worst.w[k] * uv[k][1];
  dotCoord* m = REF_Vertex(rc, u, v);
  if (!m) return false;
  dotCoord* const* c = t->c;
  if (worst.edge < 0) {
    for (int k = 0; k < 3; ++k)
      if (!REF_Faces(c[k]->point, c[(k + 1) % 3]->point, m->point, t->normal)) return false;
    dotCoord* keep[3] = {c[0], c[1], c[2]};
    rc.alive.erase(t);
    dotTriangleFree(t);
    for (int k = 0; k < 3; ++k) REF_Make(rc, keep[k], keep[(k + 1) % 3], m, work);
    return true;
  }
  const int e = worst.edge;
  dotCoord *a = c[e], *b = c[(e + 1) % 3], *d = c[(e + 2) % 3];
  dotTriangle* o = REF_Across(rc.tess, t, a->point, b->point);
  if (!o) return false;
  int k = 0;
  while (o->c[k]->point != b->point) ++k;
  dotCoord *ob = o->c[k], *oa = o->c[(k + 1) % 3], *od = o->c[(k + 2) % 3];
  if (!REF_Faces(a->point, m->point, d->point, t->normal) ||
      !REF_Faces(m->point, b->point, d->point, t->normal) ||
      !REF_Faces(ob->point, m->point, od->point, o->normal) ||
      !REF_Faces(m->point, oa->point, od->point, o->normal))
    return false;
  rc.alive.erase(t);
  rc.alive.erase(o);
  dotTriangleFree(t);
  dotTriangleFree(o);
  REF_Make(rc, a, m, d, work);
  REF_Make(rc, m, b, d, work);
  REF_Make(rc, ob, m, od, work);
  REF_Make(rc, m, oa, od, work);
  return true;
}

}  // namespace

void dglTessRefineChord(dglFaceTess* ctx, dotPoint* const* points, int32_t count) {
  const double chord = dglTess.maxChordHeight;
  if (!ctx->group || !ctx->params || chord <= 0) return;
  RefineCtx rc{ctx, chord, {}};
  std::vector<dotTriangle*> work;
  for (int32_t i = 0; i < count; ++i)
    for (dotCoord* c = points[i]->vertices; c; c = c->next)
      for (dotUse* u = c->uses; u; u = u->next)
        if (u->kind == kDotUseTriangle) {
          auto* t = static_cast<dotTriangle*>(u->element);
          if (t->group == ctx->group && rc.alive.insert(t).second) work.push_back(t);
        }
  // Each split at least halves the worst spot's share of a triangle, so a
  // few rounds per triangle reach the chord height; the budget only stops
  // a surface that cannot be evaluated consistently from splitting forever.
  size_t budget = 16 * work.size() + 64;
  while (!work.empty() && budget > 0) {
    dotTriangle* t = work.back();
    work.pop_back();
    if (!rc.alive.count(t)) continue;  // split meanwhile with a neighbour
    double uv[3][2];
    Worst worst;
    if (!REF_TriangleParams(rc, t, uv) || !REF_Measure(rc, t, uv, &worst) || worst.distance <= chord) continue;
    if (REF_Split(rc, t, uv, worst, &work)) --budget;
  }
}
