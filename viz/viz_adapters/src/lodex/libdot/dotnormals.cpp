// dotnormals.cpp: removal and generation of vertex normals.
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"

#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

namespace {

// Strips normals from groups by rebuilding their elements on plain vertices, and makes smooth
// normals by visiting the points one at a time. At a point, each unmarked triangle seeds a fan
// that grows across neighbour links, and the fan's corners then share one angle-weighted normal.
// The break cosine and the LOD distance are globals because the fan walk reads them without being
// passed them. Triangle marks must be cleared at a point before its first fan is gathered, or
// triangles taken at an earlier point would be passed over.
float g_breakCosine = 0.34202f;
int g_breakAways = 0;
// The LOD distance of the running dotGroupNormalise, so that fans stay in
// the levels it works on.
float g_normaliseDistance = kDotAllLods;

// A normal and a colour share the vertex's attr array, so writing a normal to a coloured vertex
// would overwrite its colour. Vertices with either bit are therefore passed over.
constexpr uint8_t kDotNoNormalOrColour = kDotAttrNormal | kDotAttrColour;

// Compares points, not vertices, because corners at one position may use different vertices. Gives
// -1 when p is not a corner.
int dotCornerIndex(const dotTriangle* t, const dotPoint* p) {
  for (int i = 0; i < 3; ++i) {
    if (t->c[i]->point == p) return i;
  }
  return -1;
}

// The unmarked neighbour across edge `edge` that continues a smooth fan.
dotTriangle* dotFanStep(dotTriangle* cur, int edge) {
  for (dotNeighbour* n = cur->neighbours; n; n = n->next) {
    if (n->edge != edge) continue;
    dotTriangle* t = n->tri;
    if (t->mark) continue;
    if (n->flags & (kDotNbrInconsistent | kDotNbrOtherGroup)) continue;
    if (!dotGroupMatches(t->group, g_normaliseDistance)) continue;
    const float dot =
        t->normal[0] * cur->normal[0] + t->normal[1] * cur->normal[1] + t->normal[2] * cur->normal[2];
    // Each face is compared with the one before it, not with the seed, so a gently curved fan may
    // turn further than the break angle in total. Unit normals 60 degrees apart give 0.5 and go
    // on; at 90 degrees they give 0 and stop.
    if (dot < g_breakCosine) continue;
    return t;
  }
  return nullptr;
}

// The first unmarked triangle of a matching level at a vertex of p without
// normal and colour.
dotTriangle* dotNextSeed(dotPoint* p, float distance) {
  for (dotCoord* v = p->vertices; v; v = v->next) {
    if (v->attributes & kDotNoNormalOrColour) continue;
    for (dotUse* u = v->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      auto* t = static_cast<dotTriangle*>(u->element);
      if (!t->mark && dotGroupMatches(t->group, distance)) return t;
    }
  }
  return nullptr;
}

}  // namespace

void dotGroupNormaliseSetBreakAngle(float cosine) { g_breakCosine = cosine; }
int dotGroupNormaliseBreakAways() { return g_breakAways; }

void doGroupRemoveTriangleNormals(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpNormals;
  if (dotStatisticsOn())
    dpgPrint("doGroupRemoveTriangleNormals with %d points - ", octree->pointCount);
  dotOctreeForEachLod(octree, distance, [&](dotLod* level) {
    for (dotGroup* g = level->groups; g;) {
      // Read now because dotGroupFree unlinks and deletes g.
      dotGroup* next = g->next;
      if (!(g->vertexKind & kDotAttrNormal)) {
        g = next;
        continue;
      }
      const uint8_t kind = g->vertexKind & static_cast<uint8_t>(~kDotAttrNormal);
      // This may be a group that already exists and has elements of its own, which is why its
      // strips are cleared below once something is added.
      dotGroup* t = dotLodGetCreateGroup(level, g->appearance, kind);
      auto remake = [&](dotCoord* c) {
        const float pos[3] = {c->point->x, c->point->y, c->point->z};
        // Kind has no normal bit, so the null normal is never read. Corners that differed only in
        // their normals now match the same vertex.
        return dotOctreeGetCreateCoord(octree, kind, pos, nullptr, c->attr, c->uv);
      };
      bool triangles = false, lines = false;
      for (dotTriangle* x = g->triangles; x; x = x->next)
        triangles |= dotGroupCreateTriangle(octree, t, remake(x->c[0]), remake(x->c[1]),
                                            remake(x->c[2])) != nullptr;
      if (triangles && (t->organisation & kDotOrgTriangles))
        dotGroupClearStrips(t, kDotClearTriangles);
      for (dotLine* l = g->lines; l; l = l->next)
        lines |= dotGroupCreateLine(octree, t, remake(l->c[0]), remake(l->c[1])) != nullptr;
      if (lines && (t->organisation & kDotOrgLines)) dotGroupClearStrips(t, kDotClearLines);
      for (dotMark* k = g->marks; k; k = k->next) dotGroupAddPoint(octree, t, remake(k->c));
      for (dotText* x = g->texts; x; x = x->next)
        dotGroupAddText(octree, t, remake(x->anchor), x->dir, x->up, x->markup);
      // The new group went in first, so `next` still follows g.
      dotGroupFree(g);
      g = next;
    }
  });
  if (dotStatisticsOn()) dpgPrint("COMPLETE\n");
  dotCurrentOperation = kDotOpNone;
}

void dotGroupNormalise(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpNormals;
  if (dotStatisticsOn()) dpgPrint("dotGroupNormalise with %d points - ", octree->pointCount);
  g_breakAways = 0;
  g_normaliseDistance = distance;
  // dotOctreeRoot first puts the waiting points into the tree; otherwise this walk would miss
  // them.
  dotOctreeForEachPoint(dotOctreeRoot(octree), [&](dotPoint* p) {
    for (dotCoord* v = p->vertices; v; v = v->next) {
      if (v->attributes & kDotNoNormalOrColour) continue;
      for (dotUse* u = v->uses; u; u = u->next) {
        if (u->kind != kDotUseTriangle) continue;
        auto* t = static_cast<dotTriangle*>(u->element);
        // A triangle is taken once for each of its corners, so the mark left by another point has
        // to go.
        if (dotGroupMatches(t->group, distance)) t->mark = 0;
      }
    }
    int fans = 0;
    while (dotTriangle* seed = dotNextSeed(p, distance)) {
      dotPointNormalise(octree, seed, p);
      ++fans;
    }
    // The first fan is no break: a cube corner, with three faces at right angles, gives 3 fans and
    // adds 2.
    if (fans > 0) g_breakAways += fans - 1;
  });
  dotOctreeForEachGroup(octree, distance, [](dotGroup* g) {
    // Group kinds change only after all points are done, to agree with the vertices. Groups
    // without triangles keep their kind.
    if (!(g->vertexKind & kDotNoNormalOrColour) && g->triangles) g->vertexKind |= kDotAttrNormal;
  });
  if (dotStatisticsOn()) dpgPrint("%d Break-aways\n", g_breakAways);
  g_normaliseDistance = kDotAllLods;
  dotCurrentOperation = kDotOpNone;
}

// The seed must have a corner at p, since the corner index is used unchecked. Marking at least the
// seed is what lets the caller's search for further seeds end.
void dotPointNormalise(dotOctree* octree, dotTriangle* seed, dotPoint* p) {
  seed->mark = 1;
  seed->chain = nullptr;
  // Forward across the edge that starts at p; the chain is built towards
  // the seed: the last triangle found heads it.
  dotTriangle* head = seed;
  for (dotTriangle* cur = seed;;) {
    // In a closed ring this walk comes round to the marked seed and stops there, leaving nothing
    // for the backward walk.
    dotTriangle* next = dotFanStep(cur, dotCornerIndex(cur, p));
    if (!next) break;
    next->chain = cur;
    next->mark = 1;
    head = next;
    cur = next;
  }
  // Backward across the edge that ends at p, appended after the seed.
  for (dotTriangle* cur = seed;;) {
    // With p at corner 0 this is edge 2, while the forward walk used edge 0. If forward found A
    // then B, and backward C, the chain reads B, A, seed, C.
    dotTriangle* next = dotFanStep(cur, (dotCornerIndex(cur, p) + 2) % 3);
    if (!next) break;
    next->chain = nullptr;
    cur->chain = next;
    next->mark = 1;
    cur = next;
  }
  double sum[3] = {0, 0, 0};
  bool weighted = false;
  for (dotTriangle* t = head; t; t = t->chain) {
    // The whole fan is unregistered before any corner changes, so that uses left on a vertex below
    // belong to elements outside the fan.
    dotTriangleUnregister(t);
    const int k = dotCornerIndex(t, p);
    const dotPoint* after = t->c[(k + 1) % 3]->point;
    const dotPoint* before = t->c[(k + 2) % 3]->point;
    const double a[3] = {double(after->x) - p->x, double(after->y) - p->y, double(after->z) - p->z};
    const double b[3] = {double(before->x) - p->x, double(before->y) - p->y,
                         double(before->z) - p->z};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (la == 0 || lb == 0) continue;
    const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    // Leaves out corners with no area, and cosines rounded past 1, for which acos gives no number.
    if (std::fabs(cosine) < 1.0) {
      const double angle = std::acos(cosine);
      // Weighting by angle keeps the result independent of how a flat face is cut: two 45 degree
      // corners weigh as much as one of 90.
      for (int i = 0; i < 3; ++i) sum[i] += angle * t->normal[i];
      weighted = true;
    }
  }
  // Stays in use when every corner of the fan is degenerate.
  float normal[3] = {0, 0, 1};
  if (weighted) {
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(len > 0 ? sum[i] / len : sum[i]);
  }
  const float pos[3] = {p->x, p->y, p->z};
  for (dotTriangle* t = head; t; t = t->chain) {
    const int k = dotCornerIndex(t, p);
    dotCoord* v = t->c[k];
    // A coloured corner (an attribute seam inside the fan) keeps its colour.
    if (!(v->attributes & kDotNoNormalOrColour)) {
      // With two fans on one vertex, the first finds it still used and moves to another; the
      // second finds it free and takes it over.
      if (!v->uses) {
        // Nothing else uses this vertex: it takes the normal in place.
        std::memcpy(v->attr, normal, sizeof normal);
        v->attributes |= kDotAttrNormal;
      } else {
        const uint8_t bits = v->attributes | kDotAttrNormal;
        dotCoord* match = nullptr;
        // An exact match is sought first, because dotOctreeGetCreateCoord accepts the first vertex
        // within its tolerance.
        for (dotCoord* w = p->vertices; w && !match; w = w->next) {
          if (w->attributes == bits && std::memcmp(w->attr, normal, sizeof normal) == 0 &&
              (!(bits & kDotAttrTexture) || std::memcmp(w->uv, v->uv, sizeof w->uv) == 0))
            match = w;
        }
        if (!match) match = dotOctreeGetCreateCoord(octree, bits, pos, normal, nullptr, v->uv);
        t->c[k] = match;
      }
    }
    // Registered only now, so that the use is recorded on the corner's final vertex.
    dotTriangleRegister(t);
  }
}
