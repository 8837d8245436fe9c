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
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

struct dglTessParams {
  struct Entry {
    double u, v;
    bool ambiguous;  // met at two places: a seam or a pole
  };
  std::unordered_map<const dotPoint*, Entry> points;
};

void dglTessRecordParameters(dglFaceTess* ctx, const dotPoint* point, double u, double v) {
  if (!ctx->params) ctx->params = new dglTessParams;
  auto [it, made] = ctx->params->points.try_emplace(point, dglTessParams::Entry{u, v, false});
  if (made) return;
  // Equal parameters reached by different paths differ by rounding only.
  auto& e = it->second;
  const double du = std::fabs(e.u - u), dv = std::fabs(e.v - v);
  if (du > 1e-9 * (1 + std::fabs(u)) || dv > 1e-9 * (1 + std::fabs(v))) e.ambiguous = true;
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

// The point's (u, v), when known and when the surface there is the point
// itself (float positions aside): a parameter that does not lead back
// to its point would put the split points elsewhere.
bool REF_Params(const RefineCtx& rc, const dotPoint* p, double uv[2]) {
  const auto it = rc.tess->params->points.find(p);
  if (it == rc.tess->params->points.end() || it->second.ambiguous) return false;
  uv[0] = it->second.u, uv[1] = it->second.v;
  double s[3];
  if (dglGridSurfacePoint(rc.tess, uv[0], uv[1], s) != 0) return false;
  const double gap = std::hypot(s[0] - p->x, s[1] - p->y, s[2] - p->z);
  return gap <= 1e-5 * (1 + std::hypot(s[0], s[1], s[2]));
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
    bool known = true;
    for (int k = 0; k < 3 && known; ++k) known = REF_Params(rc, t->c[k]->point, uv[k]);
    Worst worst;
    if (!known || !REF_Measure(rc, t, uv, &worst) || worst.distance <= chord) continue;
    if (REF_Split(rc, t, uv, worst, &work)) --budget;
  }
}
