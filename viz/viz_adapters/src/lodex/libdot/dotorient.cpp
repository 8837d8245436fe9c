// dotorient.cpp: consistent winding of the sections of a mesh.
//
// A section is the set of triangles reachable from each other across edges
// shared by exactly two triangles. The pass walks each section breadth
// first, recording in each triangle's mark whether it must end up wound
// against the section's first triangle; a section whose marks contradict
// each other (a Moebius-like band) is left as it is. The side kept is the
// majority's, or with the outward vote the one facing away from the
// section's box centre at its extreme points.
#include <cmath>
#include <cstdio>

#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

// Marks of the orientation pass.
constexpr int32_t kOrientFresh = 16;
constexpr int32_t kOrientReached = 1;
constexpr int32_t kOrientOpposite = 2;
constexpr int32_t kOrientConflict = 4;
constexpr int32_t kOrientDone = 8;

int g_flipMode = 4;

int dotAskConsole(const char* prompt) { return dpgReadKey(prompt, nullptr, 0); }
int (*g_ask)(const char* prompt) = dotAskConsole;

void dotAppend(dotTriangle* n, dotTriangle** tail) {
  n->chain = nullptr;
  (*tail)->chain = n;
  *tail = n;
}

// Flip-mode bit 0: the seed's winding is voted on at the section's extreme
// points, each vote asking whether the face there points away from the
// box centre.
void dotOutwardVote(dotTriangle* seed, int* opposite, int* same) {
  float lo[3] = {kDotFltMax, kDotFltMax, kDotFltMax};
  float hi[3] = {-kDotFltMax, -kDotFltMax, -kDotFltMax};
  const dotPoint* loP[3] = {};
  const dotPoint* hiP[3] = {};
  for (dotTriangle* t = seed; t; t = t->chain)
    for (dotCoord* c : t->c) {
      const float p[3] = {c->point->x, c->point->y, c->point->z};
      for (int a = 0; a < 3; ++a) {
        if (p[a] > hi[a]) hi[a] = p[a], hiP[a] = c->point;
        if (p[a] < lo[a]) lo[a] = p[a], loP[a] = c->point;
      }
    }
  float centre[3];
  for (int a = 0; a < 3; ++a) centre[a] = lo[a] + (hi[a] - lo[a]) * 0.5f;
  int o = 0, s = 0;
  for (dotTriangle* t = seed; t; t = t->chain)
    for (int a = 0; a < 3; ++a) {
      if (std::fabs(t->normal[a]) <= 0.4f) continue;
      for (dotCoord* c : t->c) {
        if (c->point != hiP[a] && c->point != loP[a]) continue;
        const float pos[3] = {c->point->x, c->point->y, c->point->z};
        const float v = (pos[a] - centre[a]) * t->normal[a];
        const bool out = v > 0;
        const bool keep = (t->mark & kOrientOpposite) == 0;
        (out == keep ? s : o) += 1;
      }
    }
  *opposite = o;
  *same = s;
}

}  // namespace

void dotGroupLogicFlipSetMode(int outwardVote) {
  g_flipMode = (dpgMessages.verbose & 8) ? 12 : 4;
  if (outwardVote) g_flipMode |= 1;
}

int dotGroupLogicFlipGetMode() { return g_flipMode; }

void dotGroupLogicFlipSetQuestion(int (*ask)(const char* prompt)) {
  g_ask = ask ? ask : dotAskConsole;
}

void dotTriangleFlip(dotOctree* octree, dotTriangle* tri) {
  dotTriangleUnregister(tri);
  dotCoord* swap = tri->c[1];
  tri->c[1] = tri->c[2];
  tri->c[2] = swap;
  if ((tri->c[1]->attributes & kDotAttrNormal) && !(tri->c[1]->attributes & kDotAttrColour)) {
    for (dotCoord*& c : tri->c) {
      const float pos[3] = {c->point->x, c->point->y, c->point->z};
      const float n[3] = {-c->attr[0], -c->attr[1], -c->attr[2]};
      c = dotOctreeGetCreateCoord(octree, c->attributes, pos, n, c->attr, c->uv);
    }
  }
  dotTriangleRegister(tri);
}

void dotTrianglePropagateOrientation(dotTriangle* tri, dotTriangle** tail) {
  int count[3] = {0, 0, 0};
  dotNeighbour* last[3] = {nullptr, nullptr, nullptr};
  for (dotNeighbour* n = tri->neighbours; n; n = n->next) {
    ++count[n->edge];
    last[n->edge] = n;
  }
  int32_t a = tri->mark;
  for (int e = 2; e >= 0; --e) {
    // Edges with several neighbours are not crossed: each side may become a
    // section of its own.
    if (count[e] != 1) continue;
    dotTriangle* n = last[e]->tri;
    const int32_t b = n->mark;
    if (b == kOrientDone) {
      dpgError(1, 1,
               "Unexpected problem during triangle orientation, please report this issue and "
               "disable\n");
      continue;
    }
    if (a & kOrientConflict) {
      n->mark = a;
      if (b == kOrientFresh) dotAppend(n, tail);
    } else if (b & kOrientConflict) {
      a |= kOrientConflict;
      tri->mark = a;
    } else {
      int32_t d = a;
      if (last[e]->flags & kDotNbrInconsistent) d ^= kOrientOpposite;
      if (b == kOrientFresh) {
        n->mark = d;
        dotAppend(n, tail);
      } else if (b != d) {
        a |= kOrientConflict;
        tri->mark = a;
        n->mark = a;
      }
    }
  }
}

int dotTriangleOrientSection(dotOctree* octree, dotTriangle* seed, int mode) {
  seed->mark = kOrientReached;
  seed->chain = nullptr;
  dotTriangle* tail = seed;
  int opposite = 0, same = 0;
  bool conflict = false;
  uint32_t walked = 0;
  for (dotTriangle* t = seed; t; t = t->chain) {
    if ((mode & 4) && walked++ % 1000 == 0) dvconProgressTick();
    dotTrianglePropagateOrientation(t, &tail);
    if (conflict) continue;
    if (t->mark & kOrientConflict)
      conflict = true;
    else if (t->mark & kOrientOpposite)
      ++opposite;
    else
      ++same;
  }
  if (conflict) {
    for (dotTriangle* t = seed; t; t = t->chain) t->mark = kOrientDone;
    return 0;
  }
  if (mode & 1) dotOutwardVote(seed, &opposite, &same);
  int w = opposite > same ? kOrientOpposite : 0;
  if (mode & 8) {
    char prompt[128];
    for (;;) {
      std::snprintf(prompt, sizeof prompt, "\nSection with %d triangles, %d flipped. Flip (y/n/q) ? ",
                    opposite + same, w ? same : opposite);
      const int key = g_ask(prompt);
      if (key != 'y' && key != 'Y' && key != 'q' && key != 'Q') break;
      w ^= kOrientOpposite;
    }
    dpgPrint("\nContinuing - ");
  }
  int flipped = 0;
  for (dotTriangle* t = seed; t; t = t->chain) {
    if ((t->mark & kOrientOpposite) != w) {
      dotTriangleFlip(octree, t);
      ++flipped;
    }
  }
  for (dotTriangle* t = seed; t; t = t->chain) t->mark = kOrientDone;
  return flipped;
}

int dotGroupLogicFlipTriangles(dotOctree* octree, float distance) {
  dotCurrentOperation = kDotOpOrientation;
  if (dotStatisticsOn())
    dpgPrint("dotGroupLogicFlipTriangles with %d triangles - ",
             dotOctreeCountTriangles(octree, distance));
  // The section walk uses the chain fields the strips live in.
  dotOctreeClearStrips(octree, distance, kDotClearTriangles);
  dotOctreeSetTriangleMarks(octree, distance, kOrientFresh);
  int flipped = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(octree, distance); t;
       t = dotOctreeNextTriangle(distance, t))
    if (t->mark == kOrientFresh) flipped += dotTriangleOrientSection(octree, t, g_flipMode);
  int printed = 0;
  if (dotStatisticsOn()) printed = dpgPrint("%d flipped\n", flipped);
  dotCurrentOperation = kDotOpNone;
  return printed;
}
