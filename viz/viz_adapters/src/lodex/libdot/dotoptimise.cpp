// dotoptimise.cpp: fans, strips and polylines of a group.
#include "viz/viz_adapters/src/lodex/libdot/dotoptimise.h"

#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

// Links the triangles of the selected groups into fans, strips and a list of single ones, then
// their lines into polylines and single lines, all through the elements' chain fields.
// dotGroupOptimise runs the passes in order: counting sets the marks and vertex counts, the
// builders search among free triangles and commit through dotTriangleTake, and a last pass lists
// what is still free. Lines follow the same pattern with TakeLine and reuse the vertices' work
// fields, so the two phases must not overlap. The settings and the two candidate buffers are
// file-wide state shared between calls.
struct dotOptimiseSettings {
  uint8_t fans = 1;
  uint8_t strips = 1;
  uint8_t polylines = 1;
  int32_t stripSize = 60;
  int32_t stripTriangles = 58;
  int32_t fanSize = 10;
};
dotOptimiseSettings g_opt;
constexpr float kLeftoverFraction = 0.1f;

constexpr uint32_t kUsed = 0xFFFFFFFFu;
constexpr uint32_t kVisited = 0xA5000000u;
constexpr uint32_t kLowMask = 0x00FFFFFFu;
constexpr int32_t kLineFree = 0x5AFE5AFE;
constexpr int32_t kLineUsed = static_cast<int32_t>(0xDEADDEADu);

uint32_t Mark(const dotTriangle* t) { return static_cast<uint32_t>(t->mark); }
bool IsUsed(const dotTriangle* t) { return Mark(t) == kUsed; }
bool IsVisited(const dotTriangle* t) { return !IsUsed(t) && (Mark(t) & ~kLowMask) == kVisited; }
bool IsFree(const dotTriangle* t) { return !IsUsed(t) && !IsVisited(t); }
// Keeps the low 24 bits, so a count of 2 reads 0xA5000002 while visited and Unvisit gets the 2
// back. Callers pass free triangles only, since visiting a used one would destroy its -1.
void Visit(dotTriangle* t) { t->mark = static_cast<int32_t>((Mark(t) & kLowMask) | kVisited); }
void Unvisit(dotTriangle* t) {
  if (!IsUsed(t)) t->mark = static_cast<int32_t>(Mark(t) & kLowMask);
}
uint32_t FreeNeighbours(const dotTriangle* t) { return Mark(t) & kLowMask; }

int CornerOf(const dotTriangle* t, const dotCoord* v) {
  for (int i = 0; i < 3; ++i)
    if (t->c[i] == v) return i;
  return -1;
}

dotNeighbour* CleanAcross(dotTriangle* t, int edge) {
  for (dotNeighbour* n = t->neighbours; n; n = n->next)
    if (n->edge == edge && n->flags == 0) return n;
  return nullptr;
}

dotStrip* NewStrip(dotTriangle* first) {
  auto* s = dpgQNew<dotStrip>(true);
  s->first = first;
  return s;
}

// The second candidate buffer, swapped with the best one as searches go.
dotStripCandidate g_candidates[2];

void Push(dotStripCandidate* c, dotTriangle* t) {
  // The buffers start zeroed, so the first push already finds count equal to capacity and
  // allocates. They are kept between searches and only count is reset.
  if (c->count == c->capacity) {
    c->capacity += 32;
    c->triangles = static_cast<dotTriangle**>(
        dpgRealloc(c->triangles, sizeof(dotTriangle*) * size_t(c->capacity)));
  }
  c->triangles[c->count++] = t;
}

}  // namespace

void dotGroupOptimiseSetParameters(uint8_t fans, uint8_t strips, uint8_t polylines,
                                   int32_t stripSize, int32_t fanSize) {
  g_opt.fans = fans;
  g_opt.strips = strips;
  g_opt.polylines = polylines;
  g_opt.stripSize = stripSize;
  // A strip of n triangles needs n + 2 vertices, so 60 vertices allow 58 triangles.
  g_opt.stripTriangles = stripSize - 2;
  g_opt.fanSize = fanSize;
}

void dotGroupOptimiseCount(dotGroup* group) {
  // Vertices are shared between triangles, so all counts are zeroed before any is raised; a single
  // loop would wipe counts already made.
  for (dotTriangle* t = group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) c->work = 0;
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    int32_t clean = 0;
    for (dotNeighbour* n = t->neighbours; n; n = n->next)
      if (n->flags == 0) ++clean;
    t->mark = clean;
    for (dotCoord* c : t->c) ++c->work;
  }
}

// Commits a triangle to a chain. Call it once per triangle, as each call lowers the counts of its
// neighbours and corners again. It leaves chain alone, so callers may link before or after.
void dotTriangleTake(dotTriangle* tri) {
  for (dotNeighbour* n = tri->neighbours; n; n = n->next) {
    if (n->flags != 0 || IsUsed(n->tri)) continue;
    const uint32_t m = Mark(n->tri);
    // Only the low 24 bits are lowered: a fan takes its triangles while they are still visited,
    // and 0xA5000002 must become 0xA5000001 with the top byte intact.
    n->tri->mark = static_cast<int32_t>((m & ~kLowMask) | (((m & kLowMask) - 1) & kLowMask));
  }
  tri->mark = -1;
  for (dotCoord* c : tri->c) --c->work;
}

dotStrip* dotCoordBuildFan(dotCoord* vertex, dotTriangle* seed, int32_t fewest) {
  Visit(seed);
  // The first walk crosses the edges that end at the vertex, the second
  // those that start there.
  auto walk = [vertex](dotTriangle* from, int which, std::vector<dotTriangle*>& out) {
    for (dotTriangle* t = from;;) {
      const int k = CornerOf(t, vertex);
      dotNeighbour* n = CleanAcross(t, which ? k : (k + 2) % 3);
      // Visited triangles stop the walk too, so a closed ring ends: with six triangles round the
      // vertex the first walk collects the other five and the second finds none.
      if (!n || !IsFree(n->tri)) return;
      t = n->tri;
      Visit(t);
      out.push_back(t);
    }
  };
  std::vector<dotTriangle*> first, second;
  walk(seed, 0, first);
  walk(seed, 1, second);
  // Nothing has been taken yet, so clearing the visit marks restores the state before the search.
  if (int32_t(1 + first.size() + second.size()) < fewest) {
    Unvisit(seed);
    for (dotTriangle* t : first) Unvisit(t);
    for (dotTriangle* t : second) Unvisit(t);
    return nullptr;
  }
  // Reversing the second walk gives one continuous turn round the vertex: first = C, D and second
  // = A, B yield B, A, seed, C, D.
  std::vector<dotTriangle*> order(second.rbegin(), second.rend());
  order.push_back(seed);
  order.insert(order.end(), first.begin(), first.end());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->chain = i + 1 < order.size() ? order[i + 1] : nullptr;
    dotTriangleTake(order[i]);
  }
  return NewStrip(order.front());
}

void dotGroupBuildFans(dotGroup* group, int32_t fewest) {
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    if (!IsFree(t)) continue;
    for (dotCoord* c : t->c) {
      // The vertex count is an upper bound for the fan, so this skips hopeless walks. Reaching it
      // does not guarantee a fan, because borders and unclean edges may split the ring.
      if (c->work < fewest) continue;
      if (dotStrip* fan = dotCoordBuildFan(c, t, fewest)) {
        fan->next = group->fans;
        group->fans = fan;
        break;
      }
    }
  }
}

dotTriangle* dotTriangleStripNext(dotTriangle* current, dotTriangle* previous, int turn,
                                  dotNeighbour** entry) {
  // The shared edge, found through the clean entry back to the previous
  // triangle.
  int shared = -1;
  for (dotNeighbour* n = current->neighbours; n; n = n->next)
    if (n->flags == 0 && n->tri == previous) {
      shared = n->edge;
      break;
    }
  // Returns without writing *entry, so callers set it to null beforehand.
  if (shared < 0) return nullptr;
  // Turn 0 leaves by the edge after the shared one, turn 1 by the edge before it: entered across
  // edge 2, the exits are edges 0 and 1.
  dotNeighbour* next = CleanAcross(current, turn == 0 ? (shared + 1) % 3 : (shared + 2) % 3);
  *entry = next;
  return next ? next->tri : nullptr;
}

// Grows the candidate at its tail until the next triangle is absent or not free. It needs two
// triangles to start with, since the last two define the entry edge.
void dotStripCandidateExtend(dotNeighbour*, dotStripCandidate* c) {
  for (;;) {
    dotTriangle* last = c->triangles[c->count - 1];
    dotTriangle* before = c->triangles[c->count - 2];
    // Turns alternate with the length: with parity 0 the third triangle is found by turn 0, the
    // fourth by turn 1.
    const int turn = (c->count % 2) ^ c->parity;
    dotNeighbour* entry = nullptr;
    dotTriangle* next = dotTriangleStripNext(last, before, turn, &entry);
    if (!next || !IsFree(next)) return;
    // Counts side neighbours whose count is 1 now, which taking this triangle would bring to 0 and
    // so cut off from any later fan or strip.
    for (dotNeighbour* n = last->neighbours; n; n = n->next)
      if (n->flags == 0 && n->tri != before && n->tri != next && !IsUsed(n->tri) &&
          FreeNeighbours(n->tri) == 1)
        ++c->sides;
    Visit(next);
    Push(c, next);
  }
}

void dotStripCandidateReverse(dotStripCandidate* c) {
  for (int32_t i = 0, j = c->count - 1; i < j; ++i, --j) {
    dotTriangle* t = c->triangles[i];
    c->triangles[i] = c->triangles[j];
    c->triangles[j] = t;
  }
  // Walking backwards swaps every turn, and an odd length does not make up for it by shifting the
  // alternation. Three triangles with parity 0 have the single turn 0; reversed it is turn 1, so
  // parity becomes 1.
  if (c->count % 2) c->parity ^= 1;
}

void dotStripCandidateBuild(dotStripCandidate* c, int32_t parity, dotTriangle* start,
                            dotNeighbour* entry) {
  c->count = 0;
  c->parity = parity;
  c->sides = 0;
  Push(c, start);
  Push(c, entry->tri);
  Visit(start);
  Visit(entry->tri);
  dotStripCandidateExtend(entry, c);
  // Extension works only at the tail, so the array is reversed to grow the strip from its other
  // end.
  dotStripCandidateReverse(c);
  dotStripCandidateExtend(entry, c);
  // Must come before the trimming below, or a dropped triangle would stay marked as visited.
  for (int32_t i = 0; i < c->count; ++i) Unvisit(c->triangles[i]);
  // Brings every candidate to parity 1. Reversal flips parity only for odd lengths, so six
  // triangles with parity 0 are cut to five and then reversed. The one dropped may be the start
  // triangle itself.
  if (c->parity == 0) {
    if (c->count % 2 == 0) --c->count;
    dotStripCandidateReverse(c);
  }
}

dotStrip* dotTriangleBuildBestStrip(dotTriangle* tri) {
  dotStripCandidate* best = nullptr;
  int spare = 0;
  for (dotNeighbour* n = tri->neighbours; n; n = n->next) {
    if (n->flags != 0 || !IsFree(n->tri)) continue;
    for (int32_t parity = 0; parity < 2; ++parity) {
      dotStripCandidate* c = &g_candidates[spare];
      dotStripCandidateBuild(c, parity, tri, n);
      // On a win the spare index flips, so the next candidate is built in the other buffer and
      // cannot overwrite the best. Equal lengths are decided by fewer sides.
      if (!best || c->count > best->count || (c->count == best->count && c->sides < best->sides)) {
        best = c;
        spare ^= 1;
      }
    }
  }
  if (!best || best->count < 2) return nullptr;
  // Cut near the strip size: whole segments of t triangles while more than
  // two are left, then two halves, so no segment ends up tiny.
  const int32_t t = g_opt.stripTriangles, i = best->count;
  enum { kFull, kHalves, kSingle } mode = kSingle;
  int32_t a = 0;
  // With t = 58, a strip of 200 is cut into 58, 58, 44 and 40 triangles, and one of 100 into 52
  // and 48.
  if (i > 2 * t) {
    a = t;
    mode = kFull;
  } else if (i > t) {
    a = i / 2 + 1;
    mode = kHalves;
  }
  dotStrip* head = NewStrip(best->triangles[0]);
  dotStrip* tail = head;
  int32_t inSegment = 1;
  for (int32_t j = 1; j < i; ++j) {
    const int32_t r = i - j;
    dotTriangle* cur = best->triangles[j];
    // Cuts fall on even indices only, so each segment starts with the same parity as the whole
    // strip. A segment may therefore run one triangle past a.
    if (mode != kSingle && inSegment >= a && j % 2 == 0) {
      best->triangles[j - 1]->chain = nullptr;
      tail->next = NewStrip(cur);
      tail = tail->next;
      inSegment = 1;
      if (mode == kFull && t < r && r < 2 * t) {
        a = r / 2 + 1;
        mode = kHalves;
      } else if (mode == kHalves && r < a) {
        a = t;
        mode = kSingle;
      }
    } else {
      best->triangles[j - 1]->chain = cur;
      ++inSegment;
    }
  }
  best->triangles[i - 1]->chain = nullptr;
  for (int32_t j = 0; j < i; ++j) dotTriangleTake(best->triangles[j]);
  return head;
}

void dotGroupBuildStrips(dotGroup* group) {
  std::vector<dotTriangle*> todo;
  for (dotTriangle* t = group->triangles; t; t = t->next)
    if (IsFree(t)) todo.push_back(t);
  size_t k = 0;
  while (k < todo.size()) {
    dotTriangle* t = todo[k];
    auto remove = [&] {
      todo[k] = todo.back();
      todo.pop_back();
    };
    if (!IsFree(t)) {
      remove();
      continue;
    }
    if (FreeNeighbours(t) == 0) {
      // Without an unused clean neighbour neither a strip nor a later fan can include it, so it is
      // listed at once.
      t->chain = group->listedTriangles;
      group->listedTriangles = t;
      dotTriangleTake(t);
      remove();
      continue;
    }
    dotStrip* segments = dotTriangleBuildBestStrip(t);
    if (!segments) {
      // It stays free for the later passes; leaving the list is what lets the loop end.
      remove();
    } else {
      // The start triangle is not removed here because the strip may have dropped it. It is tested
      // again on the next round.
      dotStrip* last = segments;
      while (last->next) last = last->next;
      last->next = group->strips;
      group->strips = segments;
    }
    k = 0;
  }
}

void dotGroupListRemainingTriangles(dotGroup* group) {
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    if (!IsFree(t)) continue;
    t->chain = group->listedTriangles;
    group->listedTriangles = t;
    dotTriangleTake(t);
  }
}

void dotGroupPolylineCountLines(dotGroup* group) {
  for (dotLine* l = group->lines; l; l = l->next) l->c[0]->work = l->c[1]->work = 0;
  for (dotLine* l = group->lines; l; l = l->next) {
    // Marks are reset as well, so every line of the group is free again whatever an earlier run
    // left.
    l->mark = kLineFree;
    ++l->c[0]->work;
    ++l->c[1]->work;
  }
}

namespace {

void TakeLine(dotLine* l, uint32_t* left) {
  l->mark = kLineUsed;
  --l->c[0]->work;
  --l->c[1]->work;
  --*left;
}

// Calls fn(line, k) for every unused line of the group at the vertex, k
// being the counter of its other end; fn returns true to stop.
template <typename Fn>
void ForFreeLines(dotCoord* v, dotGroup* group, Fn&& fn) {
  for (dotUse* u = dotUseFind(v->uses, kDotUseLine); u; u = dotUseFindNext(u, kDotUseLine)) {
    auto* l = static_cast<dotLine*>(u->element);
    // A vertex's uses may include lines of other groups, whose marks do not belong to this pass.
    if (l->group != group || l->mark != kLineFree) continue;
    if (fn(l, dotLineGetOtherCoord(l, v)->work)) return;
  }
}

}  // namespace

// Picks the line to continue with while the polyline is short. A far end with count 2 wins at
// once, as just one line leads on from it; then the smallest even count, then the largest odd one.
// Among 3, 4 and 5 it takes 4; among 1, 3 and 5 it takes 5, leaving dead ends for last.
dotLine* dotCoordChoosePolylineLine(dotCoord* v, dotGroup* group) {
  dotLine *even = nullptr, *odd = nullptr;
  int32_t evenK = 0, oddK = 0;
  dotLine* now = nullptr;
  ForFreeLines(v, group, [&](dotLine* l, int32_t k) {
    if (k == 2) return now = l, true;
    if (k % 2 == 0) {
      if (!even || k < evenK) even = l, evenK = k;
    } else if (!odd || k > oddK) {
      odd = l, oddK = k;
    }
    return false;
  });
  return now ? now : even ? even : odd;
}

dotLine* dotCoordChoosePolylineEnd(dotCoord* v, dotGroup* group) {
  // With an even number of lines left here the polyline may stop; with an odd number one more is
  // taken, which leaves an even number behind.
  if (v->work % 2 == 0) return nullptr;
  dotLine *even = nullptr, *odd = nullptr;
  int32_t evenK = 0, oddK = 0;
  dotLine* now = nullptr;
  ForFreeLines(v, group, [&](dotLine* l, int32_t k) {
    // The line is the last one at its far end, so taking it finishes that vertex.
    if (k == 1) return now = l, true;
    if (k % 2 == 1) {
      if (!odd || k < oddK) odd = l, oddK = k;
    } else if (!even || k < evenK) {
      even = l, evenK = k;
    }
    return false;
  });
  return now ? now : odd ? odd : even;
}

dotLine* dotCoordNextPolylineLine(uint32_t step, dotCoord* v, dotGroup* group, uint32_t left) {
  if (v->work == 0) return nullptr;
  const int32_t z = g_opt.stripSize;
  const double f = kLeftoverFraction;
  // With a strip size of 60, lines are chosen freely up to step 53, and from 54 an end is sought.
  // From 59 lines, which is 60 vertices, growth stops unless at most 6 lines remain in the group;
  // those are still absorbed rather than left as scraps.
  if (int64_t(step) >= z - 1 && int64_t(left) > int64_t(f * z)) return nullptr;
  if (int64_t(step) <= int64_t((1 - f) * z)) return dotCoordChoosePolylineLine(v, group);
  return dotCoordChoosePolylineEnd(v, group);
}

dotLine* dotGroupBuildPolyline(uint32_t* left, dotLine* start, dotGroup* group) {
  TakeLine(start, left);
  uint32_t step = 1;
  dotLine* first = start;
  dotCoord* end = start->c[0];
  while (dotLine* n = dotCoordNextPolylineLine(step, end, group, *left)) {
    // This side grows by prepending, the other by appending, and step runs on through both, so the
    // length bound covers the whole polyline.
    n->chain = first;
    TakeLine(n, left);
    end = dotLineGetOtherCoord(n, end);
    first = n;
    ++step;
  }
  dotLine* last = start;
  end = start->c[1];
  while (dotLine* n = dotCoordNextPolylineLine(step, end, group, *left)) {
    last->chain = n;
    TakeLine(n, left);
    end = dotLineGetOtherCoord(n, end);
    last = n;
    ++step;
  }
  // Also needed when nothing was appended: start may hold an old chain value, and
  // dotGroupOptimiseLines reads a null chain as a single line.
  last->chain = nullptr;
  return first;
}

void dotGroupOptimiseLines(dotGroup* group) {
  uint32_t left = 0;
  for (dotLine* l = group->lines; l; l = l->next) ++left;
  dotGroupPolylineCountLines(group);
  for (dotLine* l = group->lines; l; l = l->next) {
    if (l->mark == kLineUsed) continue;
    dotLine* first = l;
    if (g_opt.polylines) {
      first = dotGroupBuildPolyline(&left, l, group);
    } else {
      l->chain = nullptr;
      TakeLine(l, &left);
    }
    if (first->chain) {
      auto* p = dpgQNew<dotPolyline>(true);
      p->first = first;
      p->next = group->polylines;
      group->polylines = p;
    } else {
      first->chain = group->listedLines;
      group->listedLines = first;
    }
  }
}

void dotGroupOptimise(dotOctree* octree, float distance) {
  if (dotStatisticsOn()) dpgPrint("dotGroupOptimise triangles and lines - ");
  for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next)
    for (dotLod* lod = pf->levels; lod; lod = lod->next) {
      if (!dotLodMatches(lod, distance)) continue;
      for (dotGroup* g = lod->groups; g; g = g->next) {
        if (!(g->organisation & kDotOrgTriangles) && g->triangles) {
          // The old organisation is cleared first because the builders push onto the group's
          // existing lists and rewrite the chain fields.
          dotGroupClearStrips(g, kDotClearTriangles);
          dotGroupOptimiseCount(g);
          if (g_opt.fans) dotGroupBuildFans(g, g_opt.fanSize);
          if (g_opt.strips) dotGroupBuildStrips(g);
          // The strips have used up the long runs by now, so even pairs are worth joining before
          // the rest is listed singly.
          if (g_opt.fans) dotGroupBuildFans(g, 2);
          dotGroupListRemainingTriangles(g);
          // Every triangle is now in exactly one chain: writers may use it.
          g->organisation |= kDotOrgTriangles;
        }
        if (!(g->organisation & kDotOrgLines) && g->lines) {
          dotGroupClearStrips(g, kDotClearLines);
          dotGroupOptimiseLines(g);
          g->organisation |= kDotOrgLines;
        }
      }
    }
  if (dotStatisticsOn()) dpgPrint("Complete\n");
}
