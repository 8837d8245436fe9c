// dotjoin.cpp: interpolation, joining, moving and insertion.
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

namespace {

// Insertion repairs folds by recursing into neighbouring edges and
// restarting its walk; on pathological input (slivers folding onto each
// other) that could go on without end, so both are bounded.
constexpr int kDotInsertMaxDepth = 32;
// Each nested call counts its own restarts, and only those after a fold repair. A restart after a
// dropped triangle is not counted, since it uses up one triangle.
constexpr int kDotInsertMaxRestarts = 1000;

inline void dotPos(const dotPoint* p, float out[3]) {
  out[0] = p->x;
  out[1] = p->y;
  out[2] = p->z;
}

// n must not be the same array as u or v: its components are written while the inputs are still
// being read.
void dotCross(const float u[3], const float v[3], float n[3]) {
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

// The face normal direction of three positions (not normalised).
void dotFaceDirection(const dotCoord* a, const dotCoord* b, const dotCoord* c, float n[3]) {
  const float u[3] = {b->point->x - a->point->x, b->point->y - a->point->y,
                      b->point->z - a->point->z};
  const float v[3] = {c->point->x - a->point->x, c->point->y - a->point->y,
                      c->point->z - a->point->z};
  dotCross(u, v, n);
}

bool dotInMatchingLevel(const dotTriangle* t, float distance) {
  return dotGroupMatches(t->group, distance);
}

// Any kind other than triangle, line or mark is read as a text, so a new element kind needs its
// own case here.
bool dotElementMatches(const dotUse* u, float distance) {
  switch (u->kind) {
    case kDotUseTriangle: return dotGroupMatches(static_cast<dotTriangle*>(u->element)->group, distance);
    case kDotUseLine: return dotGroupMatches(static_cast<dotLine*>(u->element)->group, distance);
    case kDotUseMark: return dotGroupMatches(static_cast<dotMark*>(u->element)->group, distance);
    default: return dotGroupMatches(static_cast<dotText*>(u->element)->group, distance);
  }
}

// Compares points, not vertices, so a corner is found whatever attributes its vertex carries.
dotCoord* dotCornerAt(dotTriangle* t, const dotPoint* p) {
  for (dotCoord* c : t->c) {
    if (c->point == p) return c;
  }
  return nullptr;
}

// The first triangle of a matching level in the vertex's use list.
dotTriangle* dotFirstMatchingTriangle(dotCoord* v, float distance) {
  for (dotUse* u = v->uses; u; u = u->next) {
    if (u->kind == kDotUseTriangle) {
      auto* t = static_cast<dotTriangle*>(u->element);
      if (dotInMatchingLevel(t, distance)) return t;
    }
  }
  return nullptr;
}

void dotCoordInsertBounded(dotOctree* octree, float distance, dotPoint* a, dotPoint* b,
                           dotPoint* p, dotTriangle** cursor, int depth);

}  // namespace

// Solves q = p0 + s*u + t*v in two of the three coordinates and blends the attributes with s and
// t. These are not clamped, so a q outside the triangle extrapolates.
int dotCoordInterpolate(dotCoord* c0, dotCoord* c1, dotCoord* c2, const float q[3],
                        float normal[3], float colour[4], float uv[2]) {
  if (!c0->attributes) return 1;
  float p0[3], p1[3], p2[3];
  dotPos(c0->point, p0);
  dotPos(c1->point, p1);
  dotPos(c2->point, p2);
  const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  float n[3];
  dotCross(u, v, n);
  // Dropping the axis where the normal is largest keeps the projection with the greatest area. A
  // triangle lying in a plane of constant z has n = (0, 0, nz) and keeps x and y.
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  int i, j;  // the two coordinates kept
  if (ax >= ay && ax >= az) {
    i = 1, j = 2;
  } else if (ay >= az) {
    i = 0, j = 2;
  } else {
    i = 0, j = 1;
  }
  // Up to its sign this is the largest component of n, so zero means the triangle has no area.
  const float det = u[i] * v[j] - u[j] * v[i];
  if (det == 0.0f || !std::isfinite(det)) {
    std::memset(normal, 0, 3 * sizeof(float));
    std::memset(colour, 0, 4 * sizeof(float));
    std::memset(uv, 0, 2 * sizeof(float));
    return 0;
  }
  // Cramer's rule. With p0 = (0,0,0), p1 = (4,0,0), p2 = (0,2,0) and q = (1,1,0), det is 8, s =
  // 2/8 = 0.25 and t = 4/8 = 0.5; corner values 0, 8 and 4 then give 0 + 2 + 2 = 4.
  const float di = q[i] - p0[i], dj = q[j] - p0[j];
  const float s = (di * v[j] - dj * v[i]) / det;
  const float t = (u[i] * dj - u[j] * di) / det;
  auto lerp = [&](float a0, float a1, float a2) { return a0 + s * (a1 - a0) + t * (a2 - a0); };
  const uint8_t bits = c0->attributes;
  if (bits & kDotAttrNormal) {
    for (int k = 0; k < 3; ++k) normal[k] = lerp(c0->attr[k], c1->attr[k], c2->attr[k]);
    // Blended unit normals are shorter than one, so the length is restored; a blend that cancels
    // to zero stays zero.
    const float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (len != 0.0f) {
      for (int k = 0; k < 3; ++k) normal[k] /= len;
    }
  }
  if (bits & kDotAttrColour) {
    for (int k = 0; k < 4; ++k) colour[k] = lerp(c0->attr[k], c1->attr[k], c2->attr[k]);
  }
  if (bits & kDotAttrTexture) {
    for (int k = 0; k < 2; ++k) uv[k] = lerp(c0->uv[k], c1->uv[k], c2->uv[k]);
  }
  return 1;
}

// Triangles move first, then the other elements, then unused vertices are freed. Target and source
// must differ, as dotPointMoveTo checks: otherwise the new vertex could be v itself and the
// triangle loop would never run out of uses.
void dotCoordJoin(dotOctree* octree, float distance, dotPoint* target, dotPoint* source,
                  bool interpolate, dotTriangle** cursor) {
  float tpos[3];
  dotPos(target, tpos);
  for (dotCoord* v = source->vertices; v; v = v->next) {
    // Each edit removes the element's use of v, so restart from the list
    // head until no matching triangle is left.
    while (dotTriangle* x = dotFirstMatchingTriangle(v, distance)) {
      const uint8_t bits = x->c[0]->attributes;
      float normal[3] = {0, 0, 0}, colour[4] = {0, 0, 0, 0}, uv[2] = {0, 0};
      if (bits) {
        if (interpolate) {
          // Must run before the corner is replaced, because it needs the triangle's old shape. On
          // failure the join still goes on, with zero attributes.
          if (!dotCoordInterpolate(x->c[0], x->c[1], x->c[2], tpos, normal, colour, uv) &&
              dotCurrentOperation != kDotOpEdgeReduction)
            dpgWarning(3, "Internal dotCoordJoin interpolation problem\n");
        } else {
          // Normal and colour share the storage in attr, so both copies read the same floats and
          // bits decides which one counts.
          std::memcpy(normal, v->attr, sizeof normal);
          std::memcpy(colour, v->attr, sizeof colour);
          std::memcpy(uv, v->uv, sizeof uv);
        }
      }
      dotCoord* w = dotOctreeGetCreateCoord(octree, bits, tpos, normal, colour, uv);
      // A triangle that already touches the target degenerates here and is freed, so x must not be
      // used afterwards.
      dotTriangleReplaceCoord(x, v, w, cursor);
    }
    if (v->attributes) continue;
    dotCoord* w = nullptr;
    for (dotUse* u = v->uses; u;) {
      if (u->kind == kDotUseTriangle || !dotElementMatches(u, distance)) {
        u = u->next;
        continue;
      }
      // Made only when the first element needs it, so no unused vertex is left at the target.
      if (!w) w = dotOctreeGetCreateCoord(octree, 0, tpos, nullptr, nullptr, nullptr);
      void* element = u->element;
      const uint8_t kind = u->kind;
      if (kind == kDotUseLine) {
        dotLineReplaceCoord(static_cast<dotLine*>(element), v, w);
      } else if (kind == kDotUseMark) {
        dotMarkReplaceCoord(static_cast<dotMark*>(element), v, w);
      } else {
        dotTextReplaceCoord(static_cast<dotText*>(element), v, w);
      }
      u = v->uses;  // the entry was removed; start again
    }
  }
  for (dotCoord* v = source->vertices; v;) {
    dotCoord* next = v->next;
    // A vertex still used by elements of other levels, or by lines, marks or texts when it has
    // attributes, stays at the source.
    if (!v->uses) dotCoordFree(octree, v);
    v = next;
  }
}

dotPoint* dotPointMoveTo(dotOctree* octree, float distance, dotPoint* source, const float pos[3],
                         bool interpolate, dotTriangle** cursor) {
  // Points match bitwise, so moving to the source's own position returns the source and changes
  // nothing.
  dotPoint* p = dotOctreeGetCreatePoint(octree, pos);
  if (p != source) dotCoordJoin(octree, distance, p, source, interpolate, cursor);
  return p;
}

void dotCoordInsert(dotOctree* octree, float distance, dotPoint* a, dotPoint* b, dotPoint* p,
                    dotTriangle** cursor) {
  dotCoordInsertBounded(octree, distance, a, b, p, cursor, 0);
}

namespace {

void dotCoordInsertBounded(dotOctree* octree, float distance, dotPoint* a, dotPoint* b,
                           dotPoint* p, dotTriangle** cursor, int depth) {
  if (depth > kDotInsertMaxDepth) {
    dpgWarning(3, "dotCoordInsert: fold repairs nested too deeply, edge left as it is\n");
    return;
  }
  float ppos[3];
  dotPos(p, ppos);
  int restarts = 0;
restart:
  for (dotCoord* v = a->vertices; v; v = v->next) {
    for (dotUse* u = v->uses; u;) {
      dotUse* nextUse = u->next;
      if (u->kind != kDotUseTriangle) {
        u = nextUse;
        continue;
      }
      auto* x = static_cast<dotTriangle*>(u->element);
      if (!dotInMatchingLevel(x, distance) || !dotCornerAt(x, b)) {
        u = nextUse;
        continue;
      }
      dotTriangleUnregister(x);  // frees u; nextUse stays valid
      float normal[3] = {0, 0, 0}, colour[4] = {0, 0, 0, 0}, uv[2] = {0, 0};
      if (!dotCoordInterpolate(x->c[0], x->c[1], x->c[2], ppos, normal, colour, uv))
        dpgWarning(3, "Internal dotCoordInsert interpolation problem\n");
      dotCoord* w = dotOctreeGetCreateCoord(octree, x->c[0]->attributes, ppos, normal, colour, uv);
      // Copied now, because x may be registered again with a new normal, or freed, before the last
      // fold test.
      const float m[3] = {x->normal[0], x->normal[1], x->normal[2]};
      // Here p is already the third corner, so a split would put two corners on one point; the
      // triangle is dropped instead.
      if (dotCornerAt(x, p)) {
        if (cursor && *cursor == x) *cursor = x->next;
        dotTriangleFree(x);
        // Freeing x may have freed entries after u: walk this vertex again.
        goto restart;
      }
      // x keeps a and the third corner and gets p for b; the second half
      // spans p, b and the third corner.
      dotCoord* second[3];
      // The second half must take its corner before x's is overwritten, or it would lose b. From
      // (a, b, c) come second = (p, b, c) and x = (a, p, c), both in the old winding.
      for (int i = 0; i < 3; ++i) {
        second[i] = x->c[i] == v ? w : x->c[i];
        if (x->c[i]->point == b) x->c[i] = w;
      }
      dotGroup* group = x->group;
      dotPoint* foldA = nullptr;
      dotPoint* foldB = nullptr;
      float nx[3];
      dotFaceDirection(x->c[0], x->c[1], x->c[2], nx);
      // A negative dot product means the half turned over. For a = (0,0), b = (4,0), c = (0,2) and
      // p = (-1,1), the half (a, p, c) has z = -2 against a normal of +1, so it folds and p goes
      // into edge a-c next.
      const bool xFolds = nx[0] * m[0] + nx[1] * m[1] + nx[2] * m[2] < 0.0f;
      dotPoint* xThird = nullptr;
      if (!xFolds) {
        dotTriangleRegister(x);
      } else {
        xThird = dotTriangleGetThirdCoord(x, v, w)->point;
        foldA = a;
        foldB = xThird;
        if (cursor && *cursor == x) *cursor = x->next;
        dotTriangleFree(x);
      }
      float ns[3];
      dotFaceDirection(second[0], second[1], second[2], ns);
      bool repaired = false;
      if (ns[0] * m[0] + ns[1] * m[1] + ns[2] * m[2] >= 0.0f) {
        if (!dotGroupCreateTriangle(octree, group, second[0], second[1], second[2])) {
          dpgError(7010, 1, "Failed to create new Triangle in dotCoordInsert 1\n");
          dpgError(7011, 1, "Verts (0x%jx 0x%jx 0x%jx) vA 0x%jx vB 0x%jx vC 0x%jx\n",
                      uintmax_t(uintptr_t(second[0])), uintmax_t(uintptr_t(second[1])),
                      uintmax_t(uintptr_t(second[2])), uintmax_t(uintptr_t(a)),
                      uintmax_t(uintptr_t(b)), uintmax_t(uintptr_t(p)));
        }
      } else if (xFolds) {
        // Both halves turned over, so no half is kept; the third corner is joined onto p instead.
        dotCoordJoin(octree, distance, p, xThird, true, cursor);
        repaired = true;
      } else {
        // Only the second half folds, so the edge to repair runs from the third corner to b.
        for (dotCoord* c : second) {
          if (c->point != b && c != w) foldA = c->point;
        }
        foldB = b;
      }
      if (repaired || foldA) {
        if (foldA && !repaired) {
          // The folded half was not kept, so p is inserted into its outer edge to make the
          // triangle across that edge meet p.
          dotCoordInsertBounded(octree, distance, foldA, foldB, p, cursor, depth + 1);
        }
        if (++restarts > kDotInsertMaxRestarts) {
          dpgWarning(3, "dotCoordInsert: too many fold repairs, edge left as it is\n");
          return;
        }
        if (!a->vertices) return;
        // The repair may have freed v or nextUse, so the walk starts over. Triangles already split
        // no longer hold both a and b and are passed over.
        goto restart;
      }
      // The use list of v changed under us (x's use removed, others added
      // at the head); the remembered successor is still a live entry.
      u = nextUse;
    }
  }
}

}  // namespace
