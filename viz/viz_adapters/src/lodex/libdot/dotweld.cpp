// dotweld.cpp: point, edge and normal welding and the queries they use.
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"

namespace {

// Shared by the three welds. The cosines are limits on the dot product of unit vectors, so a
// larger value is stricter: 0.9659 is about 15 degrees, 0.7071 is 45 and 0.9962 about 5.
struct dotWeldSettings {
  float weld = 0.001f;
  // Kept equal to weld squared, so that distance tests can compare squares without a root; whoever
  // sets weld must set this too.
  float weld2 = 0.001f * 0.001f;
  float join = 0.0001f;
  float innerCosine = 0.9659f;
  float creaseCosine = 0.7071f;
  float edgeWeld = 0.0005f;
  float normalCosine = 0.9962f;
};
dotWeldSettings g_weld;

// ---- small vector helpers (single precision, as the distance tests) --------

struct V3 {
  float x, y, z;
};
inline V3 P(const dotPoint* p) { return {p->x, p->y, p->z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Len2(V3 a) { return Dot(a, a); }
inline V3 Unit(V3 a) {
  const float l = std::sqrt(Len2(a));
  return l > 0 ? a * (1.0f / l) : a;
}

// The kind has to be tested before the cast, since element points to a triangle, line, mark or
// text depending on it.
bool dotTriangleAtLevel(const dotUse* u, float distance) {
  return u->kind == kDotUseTriangle &&
         dotGroupMatches(static_cast<dotTriangle*>(u->element)->group, distance);
}

// Calls fn(triangle) for every triangle of a matching level at the point.
template <typename Fn>
void dotForPointTriangles(dotPoint* p, float distance, Fn&& fn) {
  // A point can own several coordinates that differ in their attributes, so the uses of all of
  // them are walked. The link to the next use is read after fn returns, so fn must not remove uses
  // or coordinates; code that replaces coordinates walks the lists itself.
  for (dotCoord* v = p->vertices; v; v = v->next)
    for (dotUse* u = v->uses; u; u = u->next)
      if (dotTriangleAtLevel(u, distance)) fn(static_cast<dotTriangle*>(u->element));
}

bool dotHasCornerAt(const dotTriangle* t, const dotPoint* p) {
  return t->c[0]->point == p || t->c[1]->point == p || t->c[2]->point == p;
}

// Visits the points of the voxels that can hold a point within the radius
// of the centre.
template <typename Fn>
void dotVisitNear(dotVoxel* v, V3 c, float r, Fn&& fn) {
  // A count of zero or more marks a leaf with its own point list; a negative one marks a voxel
  // divided into eight children.
  if (v->count >= 0) {
    for (dotPoint* p = v->points; p; p = p->next) fn(p);
    return;
  }
  // Bits 0, 1 and 2 of the child index select the upper half in x, y and z. A point exactly on the
  // split belongs to the lower half, hence the upper half is skipped at c + r equal to the split
  // while the lower one is still visited. This is a box test, so fn also receives points outside
  // the radius and must measure the distance itself.
  for (int i = 0; i < 8; ++i) {
    if ((i & 1) ? c.x + r <= v->split[0] : c.x - r > v->split[0]) continue;
    if ((i & 2) ? c.y + r <= v->split[1] : c.y - r > v->split[1]) continue;
    if ((i & 4) ? c.z + r <= v->split[2] : c.z - r > v->split[2]) continue;
    dotVisitNear(v->child[i], c, r, fn);
  }
}

// Kind 0 matches a use of any kind, so it asks whether the point is used at all.
bool dotPointHasUse(const dotPoint* p, uint8_t kind) {
  for (const dotCoord* v = p->vertices; v; v = v->next)
    for (const dotUse* u = v->uses; u; u = u->next)
      if (kind == 0 || u->kind == kind) return true;
  return false;
}

}  // namespace

// ---- settings -----------------------------------------------------------------

void dotGroupWeldSetParameters(float weld, float join, float innerCosine, float creaseCosine) {
  g_weld.weld = weld;
  g_weld.weld2 = weld * weld;
  // A negative join distance asks for a tenth of the weld distance: weld 0.002 with join -1 gives
  // 0.0002.
  g_weld.join = join < 0 ? 0.1f * weld : join;
  g_weld.innerCosine = innerCosine;
  g_weld.creaseCosine = creaseCosine;
}
void dotGroupEdgeWeldSetDistance(float distance) { g_weld.edgeWeld = distance; }
void dotGroupNormalWeldSetAngle(float cosine) { g_weld.normalCosine = cosine; }

// ---- queries ------------------------------------------------------------------

int dotPointGetNeighbours(float distance, dotPoint* point, dotPointArray* array) {
  // Works in two passes over the same triangles: the first sets bit 0 of each neighbour's mark and
  // counts it, the second clears the bit and stores the point, so a neighbour shared by several
  // triangles is listed once. Bit 0 must be clear on entry and is clear again on return; the
  // higher bits are left alone because point welding keeps its queue slots there.
  int count = 0;
  point->mark |= 1;
  dotForPointTriangles(point, distance, [&](dotTriangle* t) {
    for (dotCoord* c : t->c) {
      if (!(c->point->mark & 1)) {
        c->point->mark |= 1;
        ++count;
      }
    }
  });
  // The point marked itself so as not to be counted; clearing the bit before the second pass keeps
  // it out of the array as well.
  point->mark &= ~1;
  // The array grows but does not shrink, and its old entries are dropped rather than copied. It
  // holds no count, so the caller must use the returned number and not the capacity.
  if (count > array->capacity) {
    std::free(array->entries);
    array->entries = static_cast<dotPoint**>(dpgMalloc(sizeof(dotPoint*) * count));
    array->capacity = count;
  }
  int n = 0;
  dotForPointTriangles(point, distance, [&](dotTriangle* t) {
    for (dotCoord* c : t->c) {
      if (c->point->mark & 1) {
        c->point->mark &= ~1;
        array->entries[n++] = c->point;
      }
    }
  });
  return n;
}

int dotPointCountEdgeTriangles(dotPoint* a, dotTriangle** last, dotPoint* b, float distance) {
  // A result of 1 is what the welds take as an open edge: 0 means there is no such edge at this
  // level, 2 or more that it is shared. The output is written only on a match, so it keeps the
  // caller's value when the result is 0.
  int n = 0;
  dotForPointTriangles(a, distance, [&](dotTriangle* t) {
    if (dotHasCornerAt(t, b)) {
      ++n;
      if (last) *last = t;
    }
  });
  return n;
}

int dotTriangleExists(dotPoint* a, dotPoint* b, float distance, dotPoint* c) {
  // The order of the corners does not matter, so a triangle of either orientation is found.
  int found = 0;
  dotForPointTriangles(a, distance, [&](dotTriangle* t) {
    if (dotHasCornerAt(t, b) && dotHasCornerAt(t, c)) found = 1;
  });
  return found;
}

dotTriangle* dotPointFindEdgeTriangle(dotPoint* a, dotPoint* b, float distance) {
  dotTriangle* first = nullptr;
  dotForPointTriangles(a, distance, [&](dotTriangle* t) {
    if (!first && dotHasCornerAt(t, b)) first = t;
  });
  return first;
}

float dotPointProjectOnSegment(dotPoint* a, dotPoint* p, dotPoint* b) {
  // The result is the parameter along a-b, 0 at a and 1 at b, and is not clamped: with a at 0, b
  // at 4 and p at 6 on a line it is 1.5. Coinciding ends give 0 instead of a division by zero.
  const V3 ab = P(b) - P(a);
  const float l2 = Len2(ab);
  return l2 > 0 ? Dot(P(p) - P(a), ab) / l2 : 0.0f;
}

namespace {
// Scratch array of the boundary continuation, kept between calls to save allocations. The next
// continuation overwrites it, so nothing may rely on its contents across one.
dotPointArray g_neighbours{0, nullptr};
}

dotPoint* dotPointBoundaryContinuation(dotPoint* a, dotPoint* b, float distance, dotPoint* c,
                                       bool absolute) {
  // Looks at the open edges leaving c and picks the one best aligned with the direction from b to
  // a. With absolute set the edge may run either way but must be nearly parallel; otherwise it
  // continues a walk and may turn by up to about 110 degrees, the straightest edge winning. Null
  // means that no edge qualifies.
  const int n = dotPointGetNeighbours(distance, c, &g_neighbours);
  if (n == 0) return nullptr;
  const V3 dir = Unit(P(a) - P(b));
  dotPoint* best = nullptr;
  float bestCos = absolute ? g_weld.innerCosine : -0.34f;
  // Copied: the edge counts below reuse the shared array of nothing, but a
  // caller may hold g_neighbours from an earlier call.
  std::vector<dotPoint*> around(g_neighbours.entries, g_neighbours.entries + n);
  for (dotPoint* q : around) {
    const V3 d = P(q) - P(c);
    // A neighbour in the same place as c gives no direction to compare, so the search is given up.
    if (Len2(d) == 0) return nullptr;
    if (dotPointCountEdgeTriangles(c, nullptr, q, distance) != 1) continue;
    float cosine = Dot(Unit(d), dir);
    if (absolute) cosine = std::fabs(cosine);
    if (cosine > bestCos) {
      bestCos = cosine;
      best = q;
    }
  }
  return best;
}

dotPoint* dotOctreeFindPointNearSegment(dotPoint* a, dotPoint* b, dotOctree* octree, float t0,
                                        float t1, float* distanceOut) {
  // An empty range is a normal input here: callers clamp the range to the edge, which can leave t1
  // below t0.
  if (t1 <= t0 || a == b) return nullptr;
  const V3 pa = P(a), ab = P(b) - P(a);
  const float l2 = Len2(ab);
  if (l2 == 0) return nullptr;
  // The search sphere is centred on the middle of the range, not of the edge: for 0 to 0.5 of an
  // edge of length 4 the centre lies at 0.25 and half is 1.
  const V3 centre = pa + ab * ((t0 + t1) / 2);
  const float half = std::sqrt(l2) * (t1 - t0) / 2;
  // Points within w of the part lie within this radius of its middle.
  const float radius = std::sqrt(half * half + g_weld.weld2);
  dotPoint* best = nullptr;
  float best2 = g_weld.weld2;
  dotVisitNear(dotOctreeRoot(octree), centre, radius, [&](dotPoint* p) {
    if (p == a || p == b || !p->vertices) return;
    const V3 ap = P(p) - pa;
    const float t = Dot(ap, ab) / l2;
    if (t < t0 || t > t1) return;
    const float d2 = Len2(ap - ab * t);
    // The first hit may lie exactly at the weld distance; later ones must be strictly nearer, so
    // among equals the first one visited stays.
    if (d2 < best2 || (!best && d2 <= best2)) {
      best2 = d2;
      best = p;
    }
  });
  if (best && distanceOut) *distanceOut = best2 > 0 ? std::sqrt(best2) : 0.0f;
  return best;
}

int dotOctreeFindNearestPoints(dotPoint* p, uint8_t kind, float distances[2], dotPoint* points[2],
                               dotOctree* octree, float radius) {
  int found = 0;
  // Both slots start at the squared radius and are kept in ascending order. Only the first found
  // entries of distances are written, so callers must check the returned count before reading
  // them.
  float d2[2] = {radius * radius, radius * radius};
  points[0] = points[1] = nullptr;
  dotVisitNear(dotOctreeRoot(octree), P(p), radius, [&](dotPoint* q) {
    if (q == p || !dotPointHasUse(q, kind)) return;
    const float d = Len2(P(q) - P(p));
    if (d > d2[1] && found == 2) return;
    if (d > radius * radius) return;
    // The new point is nearer than the best so far, which moves to second place instead of being
    // lost.
    if (found == 0 || d < d2[0]) {
      points[1] = points[0];
      d2[1] = d2[0];
      points[0] = q;
      d2[0] = d;
    } else {
      points[1] = q;
      d2[1] = d;
    }
    if (found < 2) ++found;
  });
  for (int i = 0; i < found; ++i) distances[i] = std::sqrt(d2[i]);
  return found;
}

// ---- point welding ------------------------------------------------------------

namespace {

struct dotQueueItem {
  // Must stay the first member: the queue hands out pointers to the link, and they are cast back
  // to the whole item.
  dotWeldItem link;
  dotPoint* point;
};

// The walk only records steps, and the mesh is changed when the zip replays them. So the tests of
// the walk see all points in their original places.
struct dotWeldStep {
  dotPoint* k;  // first point
  dotPoint* l;  // second point
  V3 f;         // projected position (action 1)
  int action;   // 0 insert k into b-l, 1 move l to f and insert, 2 join l onto a, 3 join l onto k
};

struct dotWeldPass {
  dotOctree* octree;
  float distance;
  std::vector<dotQueueItem*> items;  // by slot - 1
};
dotWeldPass* g_pass = nullptr;

// A point's mark holds its slot shifted past bit 0, which the neighbour
// collection uses meanwhile.
dotQueueItem* dotItemOf(dotPoint* p) {
  // The third item has slot 3 and mark 6; while the neighbour collection has bit 0 set the mark
  // reads 7, which still shifts down to 3. Slot 0 means that the point has no item.
  const size_t slot = size_t(p->mark) >> 1;
  return slot > 0 && slot <= g_pass->items.size() ? g_pass->items[slot - 1] : nullptr;
}

void dotQueuePoint(dotPoint* p, float key) {
  dotQueueItem* item = dotItemOf(p);
  // A point keeps one item for the whole pass, in and out of the queue, so that its mark stays
  // valid and queueing it again allocates nothing.
  if (!item) {
    item = reinterpret_cast<dotQueueItem*>(dotWeldQueueItemAlloc());
    item->point = p;
    g_pass->items.push_back(item);
    p->mark = static_cast<int32_t>(g_pass->items.size() << 1);
  }
  dotWeldQueueInsert(&item->link, key);
}

// The side test: seen from the triangle's centroid, the two boundaries lie
// on the same side of the direction.
bool dotSameSide(dotTriangle* t, V3 dir, dotPoint* p, dotPoint* q, dotPoint* r, dotPoint* s) {
  const V3 g = (P(t->c[0]->point) + P(t->c[1]->point) + P(t->c[2]->point)) * (1.0f / 3);
  // Of an edge's two ends, takes the one seen most squarely to the direction, since an end lying
  // almost along it would give a cross product too short to tell the side.
  auto nearer = [&](dotPoint* e0, dotPoint* e1) {
    const V3 u0 = Unit(P(e0) - g), u1 = Unit(P(e1) - g);
    return std::fabs(Dot(u0, dir)) <= std::fabs(Dot(u1, dir)) ? u0 : u1;
  };
  // The cross products point the same way when both boundaries are on one side. With the direction
  // along x and both ends below the centroid both point to -z and the product is positive; with
  // one end above it is negative.
  return Dot(Cross(dir, nearer(p, q)), Cross(dir, nearer(r, s))) >= 0;
}

bool dotAlreadyStepped(const std::vector<dotWeldStep>& steps, dotPoint* p, bool first) {
  for (const dotWeldStep& s : steps)
    if ((first ? s.k : s.l) == p) return true;
  return false;
}

// True when another open boundary runs along the part of the edge o0-o1
// that the advanced edge e0-e1 faces: a point of it within w of that part,
// other than the walk's current points, with an open edge parallel to
// o0-o1, both boundaries passing the side test. The seam is then ambiguous
// and the walk stops.
bool dotAnotherBoundaryFaces(dotPoint* e0, dotPoint* e1, dotPoint* o0, dotPoint* o1, dotPoint* a,
                             dotPoint* k, dotPoint* b, dotPoint* l) {
  const float d = g_pass->distance;
  // Example: ends projecting to 0.3 and 1.4 leave the part from 0.3 to 1. Ends at 1.2 and 1.5
  // leave t0 above t1, for which the point search returns null and nothing faces the edge.
  float t0 = dotPointProjectOnSegment(o0, e0, o1), t1 = dotPointProjectOnSegment(o0, e1, o1);
  if (t0 > t1) std::swap(t0, t1);
  t0 = std::max(t0, 0.0f);
  t1 = std::min(t1, 1.0f);
  float dist = 0;
  dotPoint* x = dotOctreeFindPointNearSegment(o0, o1, g_pass->octree, t0, t1, &dist);
  if (!x || x == a || x == k || x == b || x == l) return false;
  dotPoint* y = dotPointBoundaryContinuation(o1, o0, d, x, true);
  if (!y) return false;
  dotTriangle *onEdge = nullptr, *onOther = nullptr;
  if (dotPointCountEdgeTriangles(o0, &onEdge, o1, d) != 1 ||
      dotPointCountEdgeTriangles(x, &onOther, y, d) != 1)
    return false;
  return dotSameSide(onEdge, Unit(P(o1) - P(o0)), o0, o1, x, y) &&
         dotSameSide(onOther, Unit(P(y) - P(x)), x, y, o0, o1);
}

// Records the steps that zip the boundary A-K (first) to B-L (second); 1
// when the two boundaries closed into a loop.
int dotWeldWalkBoundaries(dotPoint* p, dotPoint* q, dotPoint* r, dotPoint* s,
                          std::vector<dotWeldStep>& steps) {
  const float d = g_pass->distance;
  // The walk resembles merging two sorted lists: a-k is the current edge of the first boundary and
  // b-l that of the second. Whichever of k and l comes first along the seam is handled, and its
  // boundary then moves on by one edge.
  dotPoint *a = p, *k = q, *b = r, *l = s;
  bool final = false, afterJoinOntoK = false;
  const float w = g_weld.weld, j = g_weld.join;
  // Meeting ends (k equal to l) close the seam; the guard bounds the walk on meshes whose
  // boundaries would lead it round without end.
  for (int guard = 0; k != l && guard < 100000; ++guard) {
    // A triangle already spanning these points would collapse if its corners were joined, so the
    // seam ends before it.
    if (dotTriangleExists(k, l, d, a) || dotTriangleExists(b, l, d, k)) return 0;
    dotWeldStep step{k, l, {0, 0, 0}, -1};
    bool useEdgeTest = afterJoinOntoK;
    if (!afterJoinOntoK) {
      const float t = dotPointProjectOnSegment(a, l, k);
      // With t up to 1, l lies beside or before the edge a-k and is brought to the first boundary.
      // Beyond 1, k comes first and is to be inserted into b-l instead, unless the first boundary
      // has ended and l gets its last chance.
      if (t <= 1 || final) {
        const V3 f = P(a) + (P(k) - P(a)) * t;
        step.f = f;
        if (std::sqrt(Len2(P(l) - f)) > w) return 0;
        const float toA = std::sqrt(Len2(P(a) - f)), toK = std::sqrt(Len2(P(k) - f));
        if (t < 0) {
          if (toA > w) return 0;
          // Being near an end within the join distance takes precedence over inserting, which
          // would leave a tiny edge. With join 0.0001, an l projecting 0.00005 past a is joined
          // onto a, while one projecting to the middle of a long edge is inserted.
          step.action = 2;
        } else if (t < 0.5f && toA <= j) {
          step.action = 2;
        } else if (t >= 0.5f && toK <= j) {
          step.action = 3;
        } else if (final) {
          return 0;
        } else {
          step.action = 1;
          // Near a the directions are not compared, because l then lies close to the start of the
          // edge; further along, edges diverging by more than the crease angle do not belong to
          // one seam.
          if (t > 0.1f && Dot(Unit(P(k) - P(a)), Unit(P(l) - P(b))) < g_weld.creaseCosine) return 0;
        }
      } else {
        useEdgeTest = true;
      }
    }
    if (useEdgeTest) {
      const V3 u = P(k) - P(a), v = P(l) - P(b);
      const float v2 = Len2(v);
      // By Pythagoras this is the squared part of a-k perpendicular to b-l. For a-k (3, 0.5) and
      // b-l (2, 0) it is 9.25 - 36/4 = 0.25, that is 0.5 off the direction. The zero length test
      // must come first, as it guards the division.
      if (v2 == 0 || Len2(u) - Dot(u, v) * Dot(u, v) / v2 > g_weld.weld2) return 0;
      step.action = 0;
    }
    steps.push_back(step);
    if (final) return 0;
    afterJoinOntoK = false;
    if (step.action == 0) {
      if (dotAlreadyStepped({steps.begin(), steps.end() - 1}, k, true)) return 1;
      dotPoint* n = dotPointBoundaryContinuation(k, a, d, k, false);
      if (!n) {
        // The first boundary ends here, but k may still take one more point of the second, so the
        // loop runs once more and stops after that step.
        final = true;
      } else if (n == b) {
        return 0;
      } else if (n == q && l == s) {
        return 1;
      } else {
        a = k;
        k = n;
      }
    } else {
      if (dotAlreadyStepped({steps.begin(), steps.end() - 1}, l, false)) return 1;
      dotPoint* n = dotPointBoundaryContinuation(l, b, d, l, false);
      if (!n) return 0;
      if (n == a) {
        // The second boundary leads back to a, so l is the tip of the gap between them: joining it
        // onto a closes the gap, whatever step was chosen before.
        steps.back().action = 2;
        return 0;
      }
      if (n == s && k == q) return 1;
      b = l;
      l = n;
      // With l joined onto k, both boundaries stand at the same place, so the next step must
      // advance the first one. The projection and the checks below are skipped until then.
      afterJoinOntoK = step.action == 3;
    }
    if (!afterJoinOntoK) {
      if (Dot(Unit(P(k) - P(a)), Unit(P(l) - P(b))) < g_weld.creaseCosine) return 0;
      // The edge that has just advanced is tested against the current edge of the other boundary,
      // hence the swapped arguments.
      const bool firstMoved = step.action == 0;
      if (dotAnotherBoundaryFaces(firstMoved ? a : b, firstMoved ? k : l, firstMoved ? b : a,
                                  firstMoved ? l : k, a, k, b, l))
        return 0;
    }
  }
  return 0;
}

int dotWeldEvaluate(dotPoint* p, bool allowWeld);

// Zips P-Q to R-S; returns 1 plus the welds of the re-evaluations.
int dotWeldZip(dotPoint* p, dotPoint* q, dotPoint* r, dotPoint* s) {
  dotOctree* octree = g_pass->octree;
  const float d = g_pass->distance;
  std::vector<dotWeldStep> steps;
  // The seam's start: R onto P, or onto the edge P-Q.
  if (p != r) {
    // R may start before P or part way along P-Q. Near P it is joined onto P, otherwise it is
    // moved to its projection and inserted into P-Q. If neither fits, the seam starts with the
    // walk's own steps.
    const float t = dotPointProjectOnSegment(p, r, q);
    const V3 f = P(p) + (P(q) - P(p)) * t;
    const float toP = std::sqrt(Len2(P(r) - P(p)));
    if ((t <= 0 && toP <= g_weld.weld) || (t < 0.5f && toP <= g_weld.join)) {
      steps.push_back({q, r, f, 2});
    } else if (t > 0 && t < 1 && std::sqrt(Len2(P(r) - f)) <= g_weld.weld) {
      steps.push_back({q, r, f, 1});
    }
  }
  dotWeldWalkBoundaries(p, q, r, s, steps);
  std::vector<dotPoint*> remembered;
  // a and b are the last points of the two boundaries as they now are in the mesh. They are
  // followed here because joins and moves can replace the points that the walk recorded.
  dotPoint *a = p, *b = r;
  for (size_t i = 0; i < steps.size(); ++i) {
    const dotWeldStep& st = steps[i];
    switch (st.action) {
      case 0: {
        // The second boundary does not advance in an action 0, so a following action 2 joins this
        // same l onto k. Inserting k into b-l first would only make an edge k-l that collapses at
        // once. After an action 3, b already is k and nothing needs inserting.
        const bool nextJoinsOntoStart = i + 1 < steps.size() && steps[i + 1].action == 2;
        if (b != st.k && !nextJoinsOntoStart) dotCoordInsert(octree, d, b, st.l, st.k, nullptr);
        a = b = st.k;
        remembered.push_back(st.k);
        break;
      }
      case 1: {
        const float f[3] = {st.f.x, st.f.y, st.f.z};
        // The returned point is used from here on instead of l, and it can be a itself, in which
        // case there is nothing to insert.
        b = dotPointMoveTo(octree, d, st.l, f, true, nullptr);
        if (b != a) {
          dotCoordInsert(octree, d, a, st.k, b, nullptr);
          remembered.push_back(b);
          a = b;
        }
        break;
      }
      case 2:
        if (st.l != a) dotCoordJoin(octree, d, a, st.l, true, nullptr);
        b = a;
        break;
      default:
        if (st.l != st.k) dotCoordJoin(octree, d, st.k, st.l, true, nullptr);
        b = st.k;
        break;
    }
  }
  int welds = 1;
  // The seam has changed the open edges around these points, so their old scores no longer hold.
  // Without permission to weld, the call just queues them again.
  for (dotPoint* m : remembered) welds += dotWeldEvaluate(m, false);
  return welds;
}

// Whether an edge at the point may be open: a triangle of a matching level
// there has an edge at the point without a neighbour entry of a matching
// level. An edge with such an entry is shared by two triangles of the
// level, so it is not open; most points of a mesh are inner points with no
// open edge, and this look at their own triangles spares them collecting
// their neighbours.
bool dotMayHaveOpenEdge(dotPoint* p, float d) {
  for (dotCoord* v = p->vertices; v; v = v->next)
    for (dotUse* u = v->uses; u; u = u->next) {
      if (u->kind != kDotUseTriangle) continue;
      auto* t = static_cast<dotTriangle*>(u->element);
      if (!dotGroupMatches(t->group, d)) continue;
      // Edge e of a triangle runs from corner e to corner e + 1, so the two edges at corner k are
      // k and k + 2 modulo 3. For corner 0 they are 0 and 2.
      const int k = t->c[0] == v ? 0 : t->c[1] == v ? 1 : 2;
      bool out = false, in = false;
      for (dotNeighbour* n = t->neighbours; n && !(out && in); n = n->next) {
        if (n->edge != k && n->edge != (k + 2) % 3) continue;
        if (!dotGroupMatches(n->tri->group, d)) continue;
        (n->edge == k ? out : in) = true;
      }
      if (!out || !in) return true;
    }
  return false;
}

int dotWeldEvaluate(dotPoint* p, bool allowWeld) {
  // The old key is stale, and leaving it queued would make the point compete with itself in the
  // comparison with the queue's first key below.
  if (dotQueueItem* item = dotItemOf(p)) dotWeldQueueRemove(&item->link);
  const float d = g_pass->distance;
  if (!dotMayHaveOpenEdge(p, d)) return 0;
  // A local array, since the boundary continuation called in the loop refills the shared one.
  dotPointArray around{0, nullptr};
  const int n = dotPointGetNeighbours(d, p, &around);
  dotPoint *bestQ = nullptr, *bestR = nullptr, *bestS = nullptr;
  float bestScore = 0;
  for (int i = 0; i < n; ++i) {
    dotPoint* q = around.entries[i];
    dotTriangle* x = nullptr;
    if (dotPointCountEdgeTriangles(p, &x, q, d) != 1) continue;
    float dist = 0;
    dotPoint* r = dotOctreeFindPointNearSegment(p, q, g_pass->octree, 0, 1, &dist);
    if (!r || dist > g_weld.weld) continue;
    dotPoint* s = dotPointBoundaryContinuation(q, p, d, r, true);
    if (!s) continue;
    const V3 pq = P(q) - P(p);
    // The continuation was found in either sense; after the swap R-S runs in the same direction as
    // P-Q, which the overlap below and the walk rely on.
    if (Dot(P(s) - P(r), pq) < 0) std::swap(r, s);
    if (s == p || r == q) continue;
    dotTriangle* y = nullptr;
    if (dotPointCountEdgeTriangles(r, &y, s, d) != 1) continue;
    const V3 u = Unit(pq);
    if (!dotSameSide(x, u, p, q, r, s) || !dotSameSide(y, Unit(P(s) - P(r)), r, s, p, q)) continue;
    // The length of P-Q less the parts that R-S does not cover at either end. For length 2, R 0.5
    // past P and S 0.25 short of Q it is 1.25.
    float overlap = std::sqrt(Len2(pq));
    const float beyondP = Dot(P(r) - P(p), u);
    if (beyondP > 0) overlap -= beyondP;
    const float beforeQ = Dot(P(s) - P(q), u);
    if (beforeQ < 0) overlap += beforeQ;
    if (overlap <= 0) continue;
    // Lower is better: a long overlap counts most, and the distance raises the score slightly.
    // Overlap 1.25 at distance 0 scores 0.8, overlap 2 scores 0.5 and goes first.
    const float score = (dist + 1) / overlap;
    if (!bestQ || score < bestScore) {
      bestScore = score;
      bestQ = q, bestR = r, bestS = s;
    }
  }
  std::free(around.entries);
  if (!bestQ) return 0;
  // The score was computed afresh, and earlier welds may have made it worse than when the point
  // was queued. It is therefore welded only if still no worse than the next in the queue;
  // otherwise it goes back with its new key, which keeps the best seam first.
  if (allowWeld && (!dotWeldQueueFirst() || bestScore <= dotWeldQueueFirstKey()))
    return dotWeldZip(p, bestQ, bestR, bestS);
  dotQueuePoint(p, bestScore);
  return 0;
}

}  // namespace

int dotGroupWeldTriangles(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpWelding;
  dotWeldPass pass{octree, distance, {}};
  // The helpers reach the pass through this global, which points to a local variable: passes must
  // not be nested, and it is reset before returning.
  g_pass = &pass;
  dotWeldQueueInit(sizeof(dotQueueItem));
  // Leftover marks would be read as slots of the item list, so they are cleared before the first
  // evaluation, and again at the end for later users of the marks.
  dotVoxelClearPointMarks(dotOctreeRoot(octree));
  int total = 0, made = 1;
  for (int round = 0; round < 2 && made > 0; ++round) {
    if (dotStatisticsOn()) dpgPrint("dotGroupWeldTriangles with %d points - ", octree->pointCount);
    made = 0;
    // Fills the queue without welding, so that the first weld made is the best of the whole octree
    // and not that of the first point visited. A second round follows only if the first made
    // welds.
    dotOctreeForEachPoint(dotOctreeRoot(octree), [&](dotPoint* p) { dotWeldEvaluate(p, false); });
    while (dotWeldItem* first = dotWeldQueueFirst())
      made += dotWeldEvaluate(reinterpret_cast<dotQueueItem*>(first)->point, true);
    if (dotStatisticsOn()) dpgPrint("%d welds made\n", made);
    total += made;
  }
  // Items stay allocated through both rounds because marks refer to them by slot. The size is
  // given in units of 8 bytes, rounded up: 20 bytes would give 3.
  for (dotQueueItem* item : pass.items)
    if (!item->link.node) dpgQFree(item, (int(sizeof(dotQueueItem)) + 7) / 8);
  dotWeldQueueFree();
  dotVoxelClearPointMarks(dotOctreeRoot(octree));
  g_pass = nullptr;
  dotCurrentOperation = kDotOpNone;
  return total;
}

// ---- edge welding ---------------------------------------------------------------

namespace {

constexpr int kDotEdgeWorkPoints = 200;
constexpr int kDotEdgePartners = 100;

// The open-edge partners of the point: the far ends of edges at it that
// have no neighbour entry on that side.
std::vector<dotPoint*> dotOpenPartners(dotPoint* x, float distance) {
  std::vector<dotPoint*> partners;
  auto add = [&](dotPoint* p) {
    for (dotPoint* q : partners)
      if (q == p) return;
    // Partners beyond the limit are ignored; a point reached through two triangles is added once.
    if (int(partners.size()) < kDotEdgePartners) partners.push_back(p);
  };
  dotForPointTriangles(x, distance, [&](dotTriangle* t) {
    for (int e = 0; e < 3; ++e) {
      dotPoint* s = t->c[e]->point;
      dotPoint* f = t->c[(e + 1) % 3]->point;
      if (s != x && f != x) continue;
      bool shared = false;
      for (dotNeighbour* n = t->neighbours; n && !shared; n = n->next) shared = n->edge == e;
      if (!shared) add(s == x ? f : s);
    }
  });
  return partners;
}

dotPoint* dotMidpoint(dotOctree* octree, dotPoint* a, dotPoint* b) {
  const V3 m = (P(a) + P(b)) * 0.5f;
  const float pos[3] = {m.x, m.y, m.z};
  // May return a point that already exists there, even one of the two given, which is why the
  // callers compare before joining.
  return dotOctreeGetCreatePoint(octree, pos);
}

int dotEdgeWeldAt(dotOctree* octree, float distance, dotPoint* w0) {
  const float e = g_weld.edgeWeld;
  // Points made by a weld are appended, so welding runs on along a gap from the first point. At
  // the limit further points are dropped from this list.
  std::vector<dotPoint*> work{w0};
  int welds = 0;
  auto append = [&](dotPoint* p) {
    if (int(work.size()) < kDotEdgeWorkPoints) work.push_back(p);
  };
  for (size_t wi = 0; wi < work.size(); ++wi) {
    dotPoint* x = work[wi];
    std::vector<dotPoint*> partners = dotOpenPartners(x, distance);
    std::vector<std::pair<dotPoint*, dotPoint*>> candidates;
    for (int i = int(partners.size()) - 1; i >= 0; --i) {
      dotPoint* n = partners[size_t(i)];
      if (!n) continue;
      float dist[2];
      dotPoint* near[2];
      // Searching five times the weld distance is what makes the uniqueness test below work: with
      // the nearest point within e, finding no second one means that it is more than five times as
      // far.
      const int found = dotOctreeFindNearestPoints(n, kDotUseTriangle, dist, near, octree, 5 * e);
      if (found == 0 || dist[0] > e) continue;
      const float edge = std::sqrt(Len2(P(x) - P(n)));
      // Keeps short edges from being collapsed: the gap may be at most a fiftieth of the edge. A
      // gap of 0.0002 needs an edge of at least 0.01.
      if (edge < 50 * dist[0]) continue;
      dotPoint* m = near[0];
      int partnerIndex = -1;
      for (size_t k = 0; k < partners.size(); ++k)
        if (partners[k] == m) partnerIndex = int(k);
      // Both points are partners of x, so x-n and x-m are the two sides of a narrow wedge, closed
      // by joining their far ends in the middle.
      if (partnerIndex >= 0) {
        dotPoint* mid = dotMidpoint(octree, n, m);
        if (mid != n) dotCoordJoin(octree, distance, mid, n, false, nullptr);
        if (mid != m) dotCoordJoin(octree, distance, mid, m, false, nullptr);
        ++welds;
        append(mid);
        // Both partners have been joined away, so neither may be examined or matched again.
        partners[size_t(i)] = nullptr;
        partners[size_t(partnerIndex)] = nullptr;
      } else if (found == 1 || dist[1] >= 5 * dist[0]) {
        candidates.push_back({n, m});
      }
    }
    if (candidates.empty()) continue;
    float dist[2];
    dotPoint* near[2];
    const int found = dotOctreeFindNearestPoints(x, kDotUseTriangle, dist, near, octree, 5 * e);
    // The near end must be as unambiguous as the far ends were. Then v faces x, and v-m being an
    // edge of a triangle shows that it runs beside x-n.
    if (found == 0 || dist[0] > e || (found == 2 && dist[1] < 5 * dist[0])) continue;
    dotPoint* v = near[0];
    for (const auto& [n, m] : candidates) {  // gathered from the last partner on
      if (!dotPointFindEdgeTriangle(v, m, distance)) continue;
      if (std::sqrt(Len2(P(x) - P(n))) < 50 * dist[0]) continue;
      dotPoint* xm = dotMidpoint(octree, x, v);
      if (xm != x) dotCoordJoin(octree, distance, xm, x, false, nullptr);
      if (xm != v) dotCoordJoin(octree, distance, xm, v, false, nullptr);
      dotPoint* nm = dotMidpoint(octree, n, m);
      if (nm != n) dotCoordJoin(octree, distance, nm, n, false, nullptr);
      if (nm != m) dotCoordJoin(octree, distance, nm, m, false, nullptr);
      append(xm);
      append(nm);
      welds += 2;
      // x has been joined into the midpoint, so the other candidates, which were gathered for x,
      // no longer apply; the two midpoints on the work list carry on.
      break;
    }
  }
  return welds;
}

}  // namespace

int dotGroupEdgeWeldTriangles(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpWelding;
  int total = 0, made = 1;
  // The second round picks up gaps that became weldable through the first, and is left out if the
  // first made none.
  for (int round = 0; round < 2 && made > 0; ++round) {
    if (dotStatisticsOn())
      dpgPrint("dotGroupEdgeWeldTriangles with %d points - ", octree->pointCount);
    made = 0;
    dotOctreeForEachPoint(dotOctreeRoot(octree),
                          [&](dotPoint* p) { made += dotEdgeWeldAt(octree, distance, p); });
    if (dotStatisticsOn()) dpgPrint("%d edge welds made\n", made);
    total += made;
  }
  dotCurrentOperation = kDotOpNone;
  return total;
}

// ---- normal welding ---------------------------------------------------------------

namespace {

bool dotCoordHasTriangleAt(const dotCoord* v, float distance) {
  for (const dotUse* u = v->uses; u; u = u->next)
    if (dotTriangleAtLevel(u, distance)) return true;
  return false;
}

bool dotSameValues(const dotCoord* a, const dotCoord* b) {
  if (a->attributes != b->attributes) return false;
  // Colour and normal share the attr slots, and colour takes precedence with its four values. The
  // attribute sets were found equal above, so both sides hold the same kind of value.
  const int slots = (a->attributes & kDotAttrColour) ? 4 : (a->attributes & kDotAttrNormal) ? 3 : 0;
  for (int i = 0; i < slots; ++i)
    if (std::fabs(a->attr[i] - b->attr[i]) > 0.0001f) return false;
  if (a->attributes & kDotAttrTexture)
    for (int i = 0; i < 2; ++i)
      if (std::fabs(a->uv[i] - b->uv[i]) > 0.0001f) return false;
  return true;
}

int dotNormalWeldAt(dotOctree* octree, float distance, dotPoint* p) {
  // Coloured coordinates are left out because their attr slots hold the colour and not a normal to
  // average.
  std::vector<dotCoord*> lit;
  for (dotCoord* v = p->vertices; v; v = v->next)
    if ((v->attributes & kDotAttrNormal) && !(v->attributes & kDotAttrColour) &&
        dotCoordHasTriangleAt(v, distance))
      lit.push_back(v);
  std::vector<int> cluster(lit.size(), -1);
  int welds = 0;
  const float pos[3] = {p->x, p->y, p->z};
  for (size_t i = 0; i < lit.size(); ++i) {
    if (cluster[i] >= 0) continue;
    std::vector<dotCoord*> members{lit[i]};
    cluster[i] = int(i);
    for (size_t k = i + 1; k < lit.size(); ++k) {
      if (cluster[k] >= 0) continue;
      // Comparing with each member and not just the first lets a cluster follow a curve: normals
      // at 0, 4 and 8 degrees, listed in this order, form one cluster under a limit of 5 although
      // the ends are 8 apart. The dot product equals the cosine only for normals of unit length.
      for (dotCoord* m : members) {
        const float dot = m->attr[0] * lit[k]->attr[0] + m->attr[1] * lit[k]->attr[1] +
                          m->attr[2] * lit[k]->attr[2];
        if (dot >= g_weld.normalCosine) {
          members.push_back(lit[k]);
          cluster[k] = int(i);
          break;
        }
      }
    }
    if (members.size() < 2) continue;
    welds += int(members.size()) - 1;
    double sum[3] = {0, 0, 0};
    for (dotCoord* m : members)
      for (int c = 0; c < 3; ++c) sum[c] += m->attr[c];
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Normals that cancel out have no common direction to divide by, so these coordinates keep
    // their own.
    if (len == 0) continue;
    const float normal[3] = {float(sum[0] / len), float(sum[1] / len), float(sum[2] / len)};
    for (dotCoord* m : members) {
      // The normal is shared, but each member keeps its own attributes and texture coordinates, so
      // texture seams survive the weld.
      dotCoord* to =
          dotOctreeGetCreateCoord(octree, m->attributes, pos, normal, nullptr, m->uv);
      if (to == m) continue;
      for (dotUse* u = m->uses; u;) {
        if (!dotTriangleAtLevel(u, distance)) {
          u = u->next;
          continue;
        }
        dotTriangleReplaceCoord(static_cast<dotTriangle*>(u->element), m, to, nullptr);
        // Replacing took the use out of m's list, so the walk restarts at the head. Uses of other
        // kinds or levels are passed over and stay on m, and each replacement shortens the list,
        // so it ends.
        u = m->uses;
      }
    }
  }
  // The old coordinates may now be without uses or equal to others. The merge can also remove the
  // point, so p must not be used after it.
  if (welds > 0) dotPointMergeCoords(octree, p);
  return welds;
}

}  // namespace

int dotGroupNormalWeldTriangles(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpWelding;
  if (dotStatisticsOn())
    dpgPrint("dotGroupNormalWeldTriangles with %d points - ", octree->pointCount);
  int welds = 0;
  dotOctreeForEachPoint(dotOctreeRoot(octree),
                        [&](dotPoint* p) { welds += dotNormalWeldAt(octree, distance, p); });
  if (dotStatisticsOn()) dpgPrint("%d normal welds made\n", welds);
  dotCurrentOperation = kDotOpNone;
  return welds;
}

int dotPointMergeCoords(dotOctree* octree, dotPoint* point) {
  // Unused coordinates go first, so that none of them is kept as the one others are merged into.
  // The next link is read before the free.
  for (dotCoord* v = point->vertices; v;) {
    dotCoord* next = v->next;
    if (!v->uses) dotCoordFree(octree, v);
    v = next;
  }
  // The earlier coordinate of an equal pair survives and takes over the uses of the later one.
  // Values may differ by up to 0.0001 in each component.
  for (dotCoord* v = point->vertices; v; v = v->next) {
    for (dotCoord* u = v->next; u;) {
      dotCoord* after = u->next;
      if (dotSameValues(u, v)) {
        // Each replacement removes the use from u's list.
        while (dotUse* use = u->uses) {
          switch (use->kind) {
            case kDotUseTriangle:
              dotTriangleReplaceCoord(static_cast<dotTriangle*>(use->element), u, v, nullptr);
              break;
            case kDotUseLine: dotLineReplaceCoord(static_cast<dotLine*>(use->element), u, v); break;
            case kDotUseMark: dotMarkReplaceCoord(static_cast<dotMark*>(use->element), u, v); break;
            default: dotTextReplaceCoord(static_cast<dotText*>(use->element), u, v); break;
          }
        }
        dotCoordFree(octree, u);
      }
      u = after;
    }
  }
  // Returns 1 while the point still has coordinates; after a 0 it has been removed from the octree
  // and the caller must let go of it.
  if (point->vertices) return 1;
  dotOctreeRemovePoint(octree, point);
  return 0;
}
