// dotstrip.cpp: tristrips, trifans and polylines of a group.
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

namespace {

// Builds triangles and lines from vertex sequences and turns chains of them back into sequences.
// The add functions create the elements one by one, link them through their chain fields and, if
// none was refused and the group was empty or already organised, prepend a descriptor pointing at
// the first; in raw mode the vertices are just copied. dotGroupClearStrips frees the descriptors
// and resets the chosen organisation bits. The getters follow a chain and work out the vertex
// order from the corners that successive elements share.
dotStrip* dotStripNew(dotStrip** list) {
  auto* s = dpgQNew<dotStrip>(true);
  s->next = *list;
  *list = s;
  return s;
}

void dotStripListFree(dotStrip*& list) {
  while (list) {
    dotStrip* s = list;
    list = s->next;
    std::free(s->raw);
    dpgQDelete(s);
  }
}

// Tristrips and trifans share everything but the corners of triangle k and
// the list the descriptor goes to.
dotStrip* dotGroupAddStripOrFan(dotOctree* octree, dotGroup* group, int32_t n,
                                dotCoord* const* q, bool fan) {
  dotStrip** list = fan ? &group->fans : &group->strips;
  if ((group->organisation & kDotOrgRaw) && (!fan || n >= 3)) {
    dotStrip* s = dotStripNew(list);
    // Room for at least one pointer, so that an empty raw strip still owns a block.
    s->raw = static_cast<dotCoord**>(dpgMalloc(sizeof(dotCoord*) * (n > 0 ? n : 1)));
    if (n > 0) std::memcpy(s->raw, q, sizeof(dotCoord*) * n);
    s->rawCount = n;
    return s;
  }
  if (n < 3) return nullptr;
  // Read before the loop, which fills group->triangles itself: an empty group may start an
  // organisation, one with loose triangles may not.
  const bool organised = (group->organisation & kDotOrgTriangles) || !group->triangles;
  dotTriangle* first = nullptr;
  dotTriangle* last = nullptr;
  bool refused = false;
  for (int32_t k = 0; k + 2 < n; ++k) {
    dotTriangle* t;
    if (fan) {
      t = dotGroupCreateTriangle(octree, group, q[0], q[k + 1], q[k + 2]);
    } else if (k % 2 == 0) {
      t = dotGroupCreateTriangle(octree, group, q[k], q[k + 1], q[k + 2]);
    } else {
      // Odd triangles swap two vertices to keep the winding: q0..q3 give (q0,q1,q2) and
      // (q1,q3,q2), which run along the shared edge in opposite directions.
      t = dotGroupCreateTriangle(octree, group, q[k], q[k + 2], q[k + 1]);
    }
    if (!t) {
      refused = true;
      continue;
    }
    if (last) {
      last->chain = t;
    } else {
      first = t;
    }
    last = t;
  }
  if (!first || !organised) return nullptr;
  // The triangles made here get no descriptor, so the bit that says all are covered would no
  // longer hold; the descriptors of earlier strips go with it.
  if (refused) {
    if (group->organisation & kDotOrgTriangles) dotGroupClearStrips(group, kDotClearTriangles);
    return nullptr;
  }
  dotStrip* s = dotStripNew(list);
  s->first = first;
  group->organisation |= kDotOrgTriangles;
  return s;
}

bool dotIsCorner(const dotTriangle* t, const dotCoord* v) {
  return t->c[0] == v || t->c[1] == v || t->c[2] == v;
}

}  // namespace

dotStrip* dotGroupAddTristrip(dotOctree* octree, dotGroup* group, int32_t count,
                              dotCoord* const* vertices) {
  return dotGroupAddStripOrFan(octree, group, count, vertices, false);
}

dotStrip* dotGroupAddTrifan(dotOctree* octree, dotGroup* group, int32_t count,
                            dotCoord* const* vertices) {
  return dotGroupAddStripOrFan(octree, group, count, vertices, true);
}

dotPolyline* dotGroupAddPolyline(dotOctree* octree, dotGroup* group, int32_t n,
                                 dotCoord* const* q) {
  if (n < 2) return nullptr;
  const bool organised = (group->organisation & kDotOrgLines) || !group->lines;
  dotLine* first = nullptr;
  dotLine* last = nullptr;
  bool refused = false;
  for (int32_t k = 0; k + 1 < n; ++k) {
    dotLine* l = dotGroupCreateLine(octree, group, q[k], q[k + 1]);
    if (!l) {
      refused = true;
      continue;
    }
    if (last) {
      last->chain = l;
    } else {
      first = l;
    }
    last = l;
  }
  if (!first || !organised) return nullptr;
  if (refused) {
    if (group->organisation & kDotOrgLines) dotGroupClearStrips(group, kDotClearLines);
    return nullptr;
  }
  auto* p = dpgQNew<dotPolyline>(true);
  p->first = first;
  p->next = group->polylines;
  group->polylines = p;
  group->organisation |= kDotOrgLines;
  return p;
}

int dotGroupClearStrips(dotGroup* group, uint8_t which) {
  if (which & kDotClearTriangles) {
    dotStripListFree(group->strips);
    dotStripListFree(group->fans);
    group->listedTriangles = nullptr;
    group->organisation &= static_cast<uint8_t>(~kDotOrgTriangles);
  }
  if (which & kDotClearLines) {
    while (group->polylines) {
      dotPolyline* p = group->polylines;
      group->polylines = p->next;
      dpgQDelete(p);
    }
    group->listedLines = nullptr;
    group->organisation &= static_cast<uint8_t>(~kDotOrgLines);
  }
  return 0;
}

int dotStripGetVertices(dotTriangle* t1, uint8_t fan, dotCoord*** out) {
  *out = nullptr;
  if (!t1) return -1;
  int count = 0;
  for (dotTriangle* t = t1; t; t = t->chain) ++count;
  dotTriangle* t2 = t1->chain;
  if (!t2) {
    // One triangle: its corners in corner order.
    auto** seq = static_cast<dotCoord**>(dpgMalloc(3 * sizeof(dotCoord*)));
    for (int k = 0; k < 3; ++k) seq[k] = t1->c[k];
    *out = seq;
    return 3;
  }
  dotTriangle* t3 = t2->chain;
  int c = -1;
  // The corner that T2 does not share is the one a strip starts with.
  for (int k = 2; k >= 0; --k) {
    if (!dotIsCorner(t2, t1->c[k])) {
      c = k;
      break;
    }
  }
  if (c < 0) {
    // T1 and T2 have the same corners: only a two-triangle chain has a
    // defined start.
    if (t3) {
      int shared = 0;
      for (dotCoord* v : t1->c) shared += dotIsCorner(t3, v) ? 1 : 0;
      if (shared >= 2) {
        dpgWarning(2, "Found three triangle shareing two vertices in tristrip/fan\n");
      }
      return -1;
    }
    c = 0;
  } else if (fan) {
    // In a fan T1 is (q0,q1,q2) and T2 (q0,q2,q3), so the corner T2 lacks is q1; two further on,
    // modulo 3, is the hub q0.
    c = (c + 2) % 3;
  }
  dotCoord* p = t1->c[c];
  dotCoord* e = t1->c[(c + 1) % 3];
  dotCoord* d = t1->c[(c + 2) % 3];
  // The last corner d has to turn up in T3, as q2 does in (q2,q3,q4), and e must not; otherwise
  // the chain cannot be written as one strip. A chain of two has no T3 to check against.
  if (!fan && t3) {
    if (dotIsCorner(t3, e)) {
      dpgWarning(3, dotIsCorner(t3, d) ? "Found duplicate turning vertex in tristrip\n"
                                           : "Found lefthanded tristrip\n");
      return -1;
    }
    if (!dotIsCorner(t3, d)) {
      dpgWarning(3, "Failed to find turning vertex in tristrip\n");
      return -1;
    }
  }
  auto** seq = static_cast<dotCoord**>(dpgMalloc(sizeof(dotCoord*) * (count + 2)));
  int n = 0;
  seq[n++] = p;
  seq[n++] = e;
  seq[n++] = d;
  // The new vertex is the corner that is neither p nor d. A strip moves p on to the previous e, a
  // fan keeps it on the hub: in the strip triangle (q1,q3,q2), p is q1 and d is q2, so q3 is
  // added.
  for (dotTriangle* t = t2; t; t = t->chain) {
    if (!fan) p = e;
    dotCoord* next = nullptr;
    for (dotCoord* v : t->c) {
      if (v != p && v != d) {
        next = v;
        break;
      }
    }
    // Reached when a triangle has no corner besides p and d; out is still null then.
    if (!next || n >= count + 2) {
      std::free(seq);
      dpgWarning(3, "Failed to find turning vertex in tristrip\n");
      return -1;
    }
    seq[n++] = next;
    e = d;
    d = next;
  }
  *out = seq;
  return n;
}

int dotTristripGetVertices(dotStrip* strip, dotCoord*** out) {
  return dotStripGetVertices(strip->first, 0, out);
}

int dotPolylineGetCoords(dotPolyline* polyline, dotCoord*** out) {
  dotLine* l = polyline->first;
  auto bothEnds = [](const dotLine* a, const dotLine* b) {
    return (a->c[0] == b->c[0] || a->c[0] == b->c[1]) &&
           (a->c[1] == b->c[0] || a->c[1] == b->c[1]);
  };
  // Leading lines between the same two ends do not tell which end comes first, so all but the last
  // of them are skipped.
  while (l->chain && bothEnds(l, l->chain)) {
    dpgWarning(3, "Found duplicate line in polyline\n");
    l = l->chain;
  }
  int lines = 0;
  for (dotLine* m = l; m; m = m->chain) ++lines;
  auto** seq = static_cast<dotCoord**>(dpgMalloc(sizeof(dotCoord*) * (lines + 1)));
  dotCoord* prev = l->c[0];
  // The start is the end that the second line does not touch: lines (B,A) and (B,C) share B, so
  // the result is A, B, C.
  if (l->chain && (l->c[0] == l->chain->c[0] || l->c[0] == l->chain->c[1])) prev = l->c[1];
  int n = 0;
  seq[n++] = prev;
  for (dotLine* m = l; m; m = m->chain) {
    dotCoord* v = m->c[0] != prev ? m->c[0] : (m->c[1] != prev ? m->c[1] : m->c[0]);
    seq[n++] = v;
    prev = v;
  }
  *out = seq;
  return n;
}
