// dothull.cpp: convex hulls through libqhull_r with a safe error exit.
#include "viz/viz_adapters/src/lodex/libdot/dothull.h"

#include <cstdlib>
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"

namespace {

// qhull's options: partial output off (Pp), verify the output (Tcv),
// merge coplanar facets (C-0).
char kDotQhullOptions[] = "qhull  Pp Tcv C-0 o";

FILE* g_null = nullptr;
// Armed for a whole qhull run: a failure while qhull is ending (or inside
// its error handling) gives up the run instead of ending the process.
jmp_buf g_giveUpJump;
bool g_giveUpArmed = false;

// The hull's triangles as point indices, collected while qhull is armed so
// that the model is only edited after qhull is done.
struct dotHullTriangles {
  int* index;
  int capacity;  // in triangles
  int count;
};

// Reads qhull's facets into the index list. No C++ object lives in this
// frame: qhull may jump out of it.
void dotCollectHullTriangles(qhT* qh, dotHullTriangles* out) {
  facetT* facet;
  for (facet = qh->facet_list; facet && facet->next; facet = facet->next) {
    setT* vertices = qh_facet3vertex(qh, facet);
    const int k = qh_setsize(qh, vertices);
    vertexT** v = reinterpret_cast<vertexT**>(SETaddr_(vertices, vertexT));
    const int p0 = qh_pointid(qh, v[0]->point);
    // Fan (p0, pi, pi-1): qhull lists a facet's vertices clockwise seen
    // from outside, so this fan faces outwards.
    for (int i = 2; i < k && out->count < out->capacity; ++i) {
      int* t = out->index + 3 * out->count++;
      t[0] = p0;
      t[1] = qh_pointid(qh, v[i]->point);
      t[2] = qh_pointid(qh, v[i - 1]->point);
    }
    qh_settempfree(qh, &vertices);
  }
}

// Runs qhull on the points and collects the hull; the qhull exit code.
int dotQhullRun(qhT* qh, double* points, int count, dotHullTriangles* out) {
  volatile int code = 0;
  g_giveUpArmed = true;
  if (setjmp(g_giveUpJump) == 0) {
    qh_zero(qh, g_null);
    code = qh_new_qhull(qh, 3, count, points, False, kDotQhullOptions, nullptr, g_null);
    if (code == 0) {
      const int failed = setjmp(qh->errexit);
      if (failed == 0) {
        qh->NOerrexit = False;
        dotCollectHullTriangles(qh, out);
      } else {
        code = failed;
      }
    }
    qh->NOerrexit = True;  // qhull is ending: no jump back into the computation
    int curlong = 0, totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
  } else if (code == 0) {
    code = qh_ERRqhull;  // gave up while ending: the state is not to be trusted
  }
  g_giveUpArmed = false;
  return code;
}

// The exit qhull takes when it fails: back into the computation while one
// is armed; otherwise (qhull already ending, or a second failure) out of the
// whole run, leaving what qhull could not release. Never ends the process.
[[noreturn]] void dotQhullErrorExit(qhT* qh, int code) {
  if (code == 0) code = 5;
  if (!qh->NOerrexit) {
    qh->NOerrexit = True;
    longjmp(qh->errexit, code);
  }
  std::fprintf(qh->ferr ? qh->ferr : stderr, "qhull error while ending program.  Exit program\n");
  if (g_giveUpArmed) longjmp(g_giveUpJump, code);
  // Only reachable by a qhull call we did not make.
  dpgFatal("qhull error outside a hull computation\n");
}

}  // namespace

// qhull's own error exits, replaced for the whole process: the library
// calls them through its symbol table.
extern "C" void qh_errexit(qhT* qh, int exitcode, facetT*, ridgeT*) {
  dotQhullErrorExit(qh, exitcode);
}

extern "C" void qh_exit(int exitcode) {
  if (g_giveUpArmed) longjmp(g_giveUpJump, exitcode ? exitcode : 1);
  dpgFatal("qhull exit %d outside a hull computation\n", exitcode);
}

int dotGroupConvexHull(dotOctree* octree, dotGroup* group, double* work, int count) {
  if (!g_null) g_null = std::fopen("/dev/null", "w");
  dotHullTriangles hull{static_cast<int*>(dpgMalloc(sizeof(int) * 3 * (2 * count))),
                        2 * count, 0};
  qhT qhull;
  const int code = dotQhullRun(&qhull, work, count, &hull);
  if (code == 0) {
    for (int i = 0; i < hull.count; ++i) {
      dotCoord* c[3];
      for (int k = 0; k < 3; ++k) {
        const double* p = work + 3 * hull.index[3 * i + k];
        const float pos[3] = {float(p[0]), float(p[1]), float(p[2])};
        c[k] = dotOctreeGetCreateCoord(octree, 0, pos, nullptr, nullptr, nullptr);
      }
      dotGroupCreateTriangle(octree, group, c[0], c[1], c[2]);
    }
  }
  std::free(hull.index);
  return code == 0 ? 0 : -1;
}

void dotGroupBoundingVolume(dotOctree* octree, dotGroup* group, double* work) {
  if (!group->triangles) return;
  int count = 0;
  dotTriangle* chain = nullptr;
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    for (dotCoord* c : t->c) {
      dotPoint* p = c->point;
      if (p->mark) continue;
      work[3 * count] = p->x;
      work[3 * count + 1] = p->y;
      work[3 * count + 2] = p->z;
      p->mark = ++count;
    }
    dotTriangleUnregister(t);
    t->chain = chain;
    chain = t;
  }
  // The hull's triangles go in first; the old ones follow them in the list.
  const int made = count >= 4 ? dotGroupConvexHull(octree, group, work, count) : -1;
  for (dotTriangle* t = chain; t; t = t->chain) {
    for (dotCoord* c : t->c) c->point->mark = 0;
  }
  if (made == 0) {
    while (chain) {
      dotTriangle* next = chain->chain;
      dotTriangleFree(chain);
      chain = next;
    }
    group->vertexKind = 0;
    // The strips and fans named the old triangles.
    dotGroupClearStrips(group, kDotClearTriangles);
  } else {
    for (dotTriangle* t = chain; t; t = t->chain) dotTriangleRegister(t);
  }
}

void dotOctreeBoundingVolume(dotOctree* octree, float distance) {
  const int32_t before = dotOctreeCountTriangles(octree, distance);
  if (before == 0) return;
  dotCurrentOperation = kDotOpBoundingVolumes;
  if (dotStatisticsOn()) dpgPrint("dotOctreeBoundingVolume with %d triangles - ", before);
  auto* work = static_cast<double*>(dpgMalloc(sizeof(double) * 3 * (octree->pointCount + 1)));
  dotOctreeClearTriangleMarks(octree, distance);
  dotOctreeForEachGroup(octree, distance,
                        [&](dotGroup* g) { dotGroupBoundingVolume(octree, g, work); });
  std::free(work);
  if (dotStatisticsOn()) {
    const int32_t after = dotOctreeCountTriangles(octree, distance);
    dpgPrint("%4.1f%% Reduction\n", double(before - after) * 100.0 / before);
  }
  dotCurrentOperation = kDotOpNone;
}
