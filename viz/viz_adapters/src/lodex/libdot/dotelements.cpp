// dotelements.cpp: uses, triangles with their neighbour links, lines, marks
// and texts of the octree mesh model.
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

// ---- uses -----------------------------------------------------------------

dotUse* dotUseAdd(dotUse** list, uint8_t kind, void* element) {
  // The entry goes in front without a search for an existing one, so adding an element twice lists
  // it twice, and walks meet the newest use first.
  auto* u = dpgQNew<dotUse>(false);
  u->element = element;
  u->kind = kind;
  u->next = *list;
  *list = u;
  return u;
}

// Works on the link that leads to each entry, so the head needs no special case. It goes through
// the whole list and drops every entry of the element, whatever its kind; an element that is not
// listed changes nothing.
void dotUseRemove(dotUse** list, void* element) {
  for (dotUse** at = list; *at;) {
    if ((*at)->element == element) {
      dotUse* gone = *at;
      *at = gone->next;
      dpgQDelete(gone);
    } else {
      // Advances only when nothing was removed: after a removal *at already holds the following
      // entry, which must be tested too.
      at = &(*at)->next;
    }
  }
}

dotUse* dotUseFind(dotUse* first, uint8_t kind) {
  for (dotUse* u = first; u; u = u->next) {
    if (u->kind == kind) return u;
  }
  return nullptr;
}

// The search starts after the entry, so dotUseFind followed by repeated calls of this visits each
// use of one kind once. A null entry ends the walk.
dotUse* dotUseFindNext(dotUse* entry, uint8_t kind) {
  return entry ? dotUseFind(entry->next, kind) : nullptr;
}

// ---- triangles ------------------------------------------------------------

void dotPointsCross(const dotPoint* a, const dotPoint* b, const dotPoint* c, double n[3]) {
  // Widened to double before subtracting, so the differences are not rounded to float. The result
  // is not normalised: its length is twice the triangle's area.
  const double u[3] = {double(b->x) - a->x, double(b->y) - a->y, double(b->z) - a->z};
  const double v[3] = {double(c->x) - a->x, double(c->y) - a->y, double(c->z) - a->z};
  n[0] = u[1] * v[2] - u[2] * v[1];
  n[1] = u[2] * v[0] - u[0] * v[2];
  n[2] = u[0] * v[1] - u[1] * v[0];
}

void dotPointsNormal(const dotPoint* a, const dotPoint* b, const dotPoint* c, float normal[3]) {
  const float pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z}, pc[3] = {c->x, c->y, c->z};
  dotPositionsNormal(pa, pb, pc, normal);
}

void dotPositionsNormal(const float* a, const float* b, const float* c, float normal[3]) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // A triangle without area gets a zero normal instead of a division by zero; a NaN length fails
  // this test too. For (0,0,0), (2,0,0), (0,3,0), n is (0,0,6), len2 is 36 and the normal (0,0,1).
  if (len2 > 0) {
    const double len = std::sqrt(len2);
    for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(n[i] / len);
  } else {
    normal[0] = normal[1] = normal[2] = 0.0f;
  }
}

bool dotSameLodDistance(const dotTriangle* a, const dotTriangle* b) {
  const dotLod* la = a->group ? a->group->level : nullptr;
  const dotLod* lb = b->group ? b->group->level : nullptr;
  // Two triangles without a level match each other; one with a level and one without do not.
  if (!la || !lb) return la == lb;
  // The match for all distances is looked for in a only, so the order of the arguments counts.
  return la->nearDist == kDotAllLods || la->nearDist == lb->nearDist;
}

namespace {

// Makes one half of a link. The caller makes the other half with the triangles swapped, and
// dotTriangleUnregister relies on finding both.
dotNeighbour* dotNeighbourNew(dotTriangle* owner, dotTriangle* other, int edge, uint8_t flags) {
  auto* n = dpgQNew<dotNeighbour>(false);
  n->tri = other;
  n->edge = static_cast<uint8_t>(edge);
  n->flags = flags;
  n->next = owner->neighbours;
  owner->neighbours = n;
  return n;
}

int dotCornerAtPoint(const dotTriangle* t, const dotPoint* p) {
  for (int i = 0; i < 3; ++i) {
    if (t->c[i]->point == p) return i;
  }
  return -1;
}

void dotTriangleComputeNormal(dotTriangle* t) {
  dotPointsNormal(t->c[0]->point, t->c[1]->point, t->c[2]->point, t->normal);
}

// Compares points, not vertices: two different vertices at one point would still give an edge of
// no length.
bool dotCornersDistinct(const dotCoord* a, const dotCoord* b, const dotCoord* c) {
  return a->point != b->point && a->point != c->point && b->point != c->point;
}

}  // namespace

// Expects the corners and the group to be set and the triangle to be in no use list and to have no
// links yet. The normal is computed anew because dotTriangleReplaceCoord comes here with changed
// corners.
void dotTriangleRegister(dotTriangle* tri) {
  dotTriangleComputeNormal(tri);
  // Edge e runs from corner e to corner (e + 1) % 3. Links are pushed in front, so the triangle's
  // own list ends up with those of edge 1 first, then 0, then 2. Code that takes the first fitting
  // neighbour, as the fan walk in dotfan.h does, depends on this order.
  static const int kEdgeOrder[3] = {2, 0, 1};
  for (int e : kEdgeOrder) {
    dotCoord* start = tri->c[e];
    dotCoord* end = tri->c[(e + 1) % 3];
    // At a point of one vertex (no attribute seam there) a corner lies at
    // the point exactly when it is that vertex: most triangles met share
    // no edge with this one, and this spares reading each of their
    // corners' points to find that out.
    const bool endAlone = end->point->vertices == end && !end->next;
    const bool startAlone = start->point->vertices == start && !start->next;
    // Goes over all vertices at the start point, not just this corner's, so that triangles across
    // an attribute seam are found as well.
    for (dotCoord* v = start->point->vertices; v; v = v->next) {
      for (dotUse* u = v->uses; u; u = u->next) {
        // Lines, marks and texts share these lists, so the kind must be tested before the cast.
        if (u->kind != kDotUseTriangle) continue;
        auto* s = static_cast<dotTriangle*>(u->element);
        uint8_t flags = 0;
        int j = -1;
        for (int k = 0; k < 3; ++k) {
          if (s->c[k] == end) j = k;
        }
        if (j < 0) {
          if (endAlone) continue;
          j = dotCornerAtPoint(s, end->point);
          if (j < 0) continue;
          flags |= kDotNbrSeam;
        } else if (v != start) {
          // The end vertex is shared but the start vertex is not: a seam that touches only one end
          // of the edge still marks the link.
          flags |= kDotNbrSeam;
        }
        if (!dotSameLodDistance(tri, s)) continue;
        if (s->group != tri->group) flags |= kDotNbrOtherGroup;
        int i = -1;
        if (startAlone) {
          for (int k = 0; k < 3 && i < 0; ++k)
            if (s->c[k] == start) i = k;
        } else {
          i = dotCornerAtPoint(s, start->point);
        }
        // Neighbours of the same orientation run along the shared edge in opposite directions.
        // With tri (A,B,C) and s (B,A,D), edge 0 of tri gives j = 0 and i = 1, so s is linked by
        // its edge j = 0.
        if ((j + 1) % 3 == i) {
          dotNeighbourNew(tri, s, e, flags);
          dotNeighbourNew(s, tri, j, flags);
        } else {
          // Both run the same way, so the edge of s starts at i. With s (A,B,D), j = 1 and i = 0,
          // and s is linked by edge 0. The fan walk extends only across links whose flags are 0
          // and so stops here.
          flags |= kDotNbrInconsistent;
          dotNeighbourNew(tri, s, e, flags);
          dotNeighbourNew(s, tri, i, flags);
        }
      }
    }
  }
  // The uses are added only after the search; earlier, the triangle would meet itself in the lists
  // and become its own neighbour.
  for (int k = 0; k < 3; ++k) {
    // A corner vertex shared by two corners cannot happen: corners lie at
    // three points.
    dotUseAdd(&tri->c[k]->uses, kDotUseTriangle, tri);
  }
}

void dotTriangleUnregister(dotTriangle* tri) {
  while (tri->neighbours) {
    dotNeighbour* n = tri->neighbours;
    tri->neighbours = n->next;
    for (dotNeighbour** at = &n->tri->neighbours; *at; at = &(*at)->next) {
      // One partner is removed for each link. Two triangles joined by several edges have as many
      // entries on either side, so none is left when the loop ends.
      if ((*at)->tri == tri) {
        dotNeighbour* partner = *at;
        *at = partner->next;
        dpgQDelete(partner);
        break;
      }
    }
    dpgQDelete(n);
  }
  for (dotCoord* c : tri->c) dotUseRemove(&c->uses, tri);
}

dotTriangle* dotGroupCreateTriangle(dotOctree* octree, dotGroup* group, dotCoord* c0,
                                    dotCoord* c1, dotCoord* c2) {
  // A refused triangle is only counted; nothing is created and the caller gets null.
  if (!dotCornersDistinct(c0, c1, c2)) {
    ++octree->refusedTriangles;
    return nullptr;
  }
  auto* t = dpgQNew<dotTriangle>(false);
  t->prev = nullptr;
  t->next = group->triangles;
  if (group->triangles) group->triangles->prev = t;
  group->triangles = t;
  t->chain = nullptr;
  t->group = group;
  t->c[0] = c0;
  t->c[1] = c1;
  t->c[2] = c2;
  t->neighbours = nullptr;
  t->mark = 0;
  // Must come after the fields are set: registering reads the corners and the group's level and
  // pushes onto the neighbour list.
  dotTriangleRegister(t);
  ++group->triangleCount;
  return t;
}

dotTriangle* dotGroupAddTriangle(dotOctree* octree, dotGroup* group, dotCoord* c0,
                                 dotCoord* c1, dotCoord* c2) {
  // Read before the creation, which makes group->triangles non-null. An empty group counts as
  // organised, so its first triangle starts the chained list; a group with triangles but without
  // the flag gets no chain.
  const bool organised = (group->organisation & kDotOrgTriangles) || !group->triangles;
  dotTriangle* t = dotGroupCreateTriangle(octree, group, c0, c1, c2);
  if (t && organised) {
    t->chain = group->listedTriangles;
    group->listedTriangles = t;
    group->organisation |= kDotOrgTriangles;
  }
  return t;
}

void dotTriangleFree(dotTriangle* tri) {
  if (dotGroup* g = tri->group) {
    if (tri->prev) {
      tri->prev->next = tri->next;
    } else {
      g->triangles = tri->next;
    }
    if (tri->next) tri->next->prev = tri->prev;
    --g->triangleCount;
    tri->group = nullptr;
  }
  dotTriangleUnregister(tri);
  dpgQDelete(tri);
}

int dotTriangleReplaceCoord(dotTriangle* tri, dotCoord* oldV, dotCoord* newV,
                            dotTriangle** cursor) {
  // Done while the corners still name the old vertices, since the use lists to clean are reached
  // through them.
  dotTriangleUnregister(tri);
  for (int i = 2; i >= 0; --i) {
    if (tri->c[i] == oldV) tri->c[i] = newV;
  }
  if (!dotCornersDistinct(tri->c[0], tri->c[1], tri->c[2])) {
    // Moves a caller's walk past the triangle before it is freed. After a return of 0 the triangle
    // must not be used any more.
    if (cursor && *cursor == tri) *cursor = tri->next;
    // Unregisters a second time, which finds no links or uses left to remove.
    dotTriangleFree(tri);
    return 0;
  }
  dotTriangleRegister(tri);
  return 1;
}

dotCoord* dotTriangleGetThirdCoord(dotTriangle* tri, dotCoord* a, dotCoord* b) {
  for (dotCoord* c : tri->c) {
    if (c != a && c != b) return c;
  }
  // Three distinct corners always leave one that is neither a nor b, so only a triangle with a
  // repeated vertex gets here.
  return tri->c[0] == b ? tri->c[1] : tri->c[0];
}

// ---- lines, marks, texts --------------------------------------------------

namespace {

template <typename T>
void dotListPushFront(T*& head, T* item) {
  item->prev = nullptr;
  item->next = head;
  if (head) head->prev = item;
  head = item;
}

template <typename T>
void dotListUnlink(T*& head, T* item) {
  // Without a predecessor the item is taken to be the head, so it must really be in the list
  // passed.
  if (item->prev) {
    item->prev->next = item->next;
  } else {
    head = item->next;
  }
  if (item->next) item->next->prev = item->prev;
  item->prev = item->next = nullptr;
}

}  // namespace

dotLine* dotGroupCreateLine(dotOctree* octree, dotGroup* group, dotCoord* a, dotCoord* b) {
  if (a->point == b->point) {
    ++octree->refusedLines;
    return nullptr;
  }
  auto* l = dpgQNew<dotLine>(false);
  dotListPushFront(group->lines, l);
  l->chain = nullptr;
  l->group = group;
  l->c[0] = a;
  l->c[1] = b;
  l->mark = 0;
  dotUseAdd(&a->uses, kDotUseLine, l);
  dotUseAdd(&b->uses, kDotUseLine, l);
  return l;
}

dotLine* dotGroupAddLine(dotOctree* octree, dotGroup* group, dotCoord* a, dotCoord* b) {
  // Taken before the line is created, for the same reason as in dotGroupAddTriangle.
  const bool organised = (group->organisation & kDotOrgLines) || !group->lines;
  dotLine* l = dotGroupCreateLine(octree, group, a, b);
  if (l && organised) {
    l->chain = group->listedLines;
    group->listedLines = l;
    group->organisation |= kDotOrgLines;
  }
  return l;
}

void dotLineFree(dotLine* line) {
  if (line->group) dotListUnlink(line->group->lines, line);
  line->group = nullptr;
  dotUseRemove(&line->c[0]->uses, line);
  dotUseRemove(&line->c[1]->uses, line);
  dpgQDelete(line);
}

dotCoord* dotLineGetOtherCoord(dotLine* line, dotCoord* vertex) {
  // A vertex that is not an end of the line yields c[0].
  return line->c[0] == vertex ? line->c[1] : line->c[0];
}

int dotLineReplaceCoord(dotLine* line, dotCoord* oldV, dotCoord* newV) {
  dotUseRemove(&line->c[0]->uses, line);
  dotUseRemove(&line->c[1]->uses, line);
  for (int i = 0; i < 2; ++i) {
    if (line->c[i] == oldV) line->c[i] = newV;
  }
  // Both ends now lie at one point. The uses are already gone, so only the group's list and the
  // record remain to be cleared, and the caller must drop its pointer on 0.
  if (line->c[0]->point == line->c[1]->point) {
    if (line->group) dotListUnlink(line->group->lines, line);
    dpgQDelete(line);
    return 0;
  }
  dotUseAdd(&line->c[0]->uses, kDotUseLine, line);
  dotUseAdd(&line->c[1]->uses, kDotUseLine, line);
  return 1;
}

dotMark* dotGroupAddPoint(dotOctree* /*octree*/, dotGroup* group, dotCoord* vertex) {
  auto* m = dpgQNew<dotMark>(false);
  dotListPushFront(group->marks, m);
  m->group = group;
  m->c = vertex;
  m->mark = 0;
  dotUseAdd(&vertex->uses, kDotUseMark, m);
  return m;
}

void dotMarkFree(dotMark* mark) {
  if (mark->group) dotListUnlink(mark->group->marks, mark);
  dotUseRemove(&mark->c->uses, mark);
  dpgQDelete(mark);
}

int dotMarkReplaceCoord(dotMark* mark, dotCoord* oldV, dotCoord* newV) {
  dotUseRemove(&mark->c->uses, mark);
  // If the mark is not at oldV it keeps its vertex, and its use merely moves to the front of the
  // list. One vertex cannot collapse, so the result is always 1.
  if (mark->c == oldV) mark->c = newV;
  dotUseAdd(&mark->c->uses, kDotUseMark, mark);
  return 1;
}

dotText* dotGroupAddText(dotOctree* /*octree*/, dotGroup* group, dotCoord* anchor,
                         const float dir[3], const float up[3], const char* markup) {
  auto* t = dpgQNew<dotText>(false);
  dotListPushFront(group->texts, t);
  t->group = group;
  t->anchor = anchor;
  // The size is taken from the member because dir, as a parameter, is only a pointer.
  std::memcpy(t->dir, dir, sizeof t->dir);
  std::memcpy(t->up, up, sizeof t->up);
  // The text owns this copy, and dotTextFree releases it. A null markup is replaced first, so the
  // copy is always made from a real string.
  t->markup = dpgStrdup(markup ? markup : "");
  t->mark = 0;
  dotUseAdd(&anchor->uses, kDotUseText, t);
  return t;
}

void dotTextFree(dotText* text) {
  if (text->group) dotListUnlink(text->group->texts, text);
  dotUseRemove(&text->anchor->uses, text);
  std::free(text->markup);
  dpgQDelete(text);
}

int dotTextReplaceCoord(dotText* text, dotCoord* oldV, dotCoord* newV) {
  // The use is removed before the anchor changes, as it sits in the old vertex's list.
  dotUseRemove(&text->anchor->uses, text);
  if (text->anchor == oldV) text->anchor = newV;
  dotUseAdd(&text->anchor->uses, kDotUseText, text);
  return 1;
}
