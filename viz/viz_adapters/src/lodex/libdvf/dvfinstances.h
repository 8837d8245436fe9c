// dvfinstances.h: what a model becomes when every instance is spelled out,
// and the budget that walks doing so keep to.
//
// Sub-assemblies share their contents: a component used ten times inside a
// component used ten times, ten levels deep, is ten billion placements of
// the innermost one, written in a file of a few kilobytes. A walk that
// visits every path (the import handing meshes to the engine, flattening a
// model into one shape, a writer whose format spells instances out) would
// run for hours and build without end. So such a walk first counts what it
// would visit (each node once, its uses added along the edges, never by
// walking the paths) and refuses a model past the budget with a clear
// error before it begins. The defaults let every real assembly through.
//
// Counting is iterative (a chain of a hundred thousand components is fine)
// and finds cycles, which the model refuses to build but a damaged one
// might still hold.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

struct dvfInstanceBudget {
  int64_t instances = 2'000'000;   // nodes a walk over every path visits
  int64_t triangles = 20'000'000;  // triangles made for all of them
  int32_t depth = 200;             // levels of nodes below the root
  // What all the placements take in whoever receives them (the engine's
  // groups and meshes), as dvfInstancesBytes estimates it. A few kilobytes
  // of shared components can place a small shape of many faces a hundred
  // thousand times: every face of every placement is a mesh of its own
  // there, and that, not the instance count, is what fills memory.
  int64_t bytes = int64_t{2} << 30;
};

// What the engine keeps for each thing the import hands it, as its records
// add up: a placement's group with its name, information and bounds; a
// mesh's object, fill, bounds, handles and the mesh it prepares for
// drawing (an assembly of 111,111 instances placing 600,000 two-triangle
// meshes had taken 2.3 GB within its first minute); a triangle's
// vertices and face, and its share of the prepared faces, normals and
// strips.
constexpr int64_t kDvfBytesPerInstance = 600;
constexpr int64_t kDvfBytesPerMesh = 4096;
constexpr int64_t kDvfBytesPerTriangle = 160;

// The estimate of the budget's bytes, saturating.
int64_t dvfInstancesBytes(int64_t instances, int64_t meshes, int64_t triangles);

// What a walk has made, or promised, so far.
struct dvfInstanceMade {
  int64_t instances = 0;
  int64_t meshes = 0;
  int64_t triangles = 0;
};

// The budget of this process's walks (tests lower it); the reset puts back
// the defaults.
dvfInstanceBudget* dvfInstanceBudgetGet();
void dvfInstanceBudgetReset();

// Errors of a model past the budget.
constexpr int kDvfErrTooManyInstances = 11300;
constexpr int kDvfErrTooDeep = 11301;
constexpr int kDvfErrCycle = 11302;
constexpr int kDvfErrTooManyTriangles = 11303;
constexpr int kDvfErrTooMuchMemory = 11304;

struct dvfInstanceCount {
  int64_t instances = 0;  // node visits of a walk over every path from the root
  int32_t depth = 0;      // levels of the deepest path (the root alone is 0)
  // Paths from the root to each node (the times a walk visits it). Counts
  // stop growing past the instance budget.
  std::unordered_map<const dvfAssembly*, int64_t> uses;
};

// Counts the graph below the root through children and instances. 0; or,
// with the error reported (dpgError), kDvfErrTooManyInstances,
// kDvfErrTooDeep or kDvfErrCycle. `out` is filled as far as counted.
int dvfInstancesCount(const dvfAssembly* root, const dvfInstanceBudget& budget,
                      dvfInstanceCount* out);

// The same check for a walk that needs no counts: 0 or the error.
int dvfInstancesCheck(const dvfAssembly* root);

// Whether `more` fits beside what `*made` holds: adds it when it does;
// else reports kDvfErrTooManyTriangles or kDvfErrTooMuchMemory (what the
// walk would make, and the budget) and leaves `*made` as it was.
// Saturating.
int dvfInstancesCharge(dvfInstanceMade* made, const dvfInstanceMade& more, const dvfInstanceBudget& budget);
// `count` placements of `each`, saturating.
dvfInstanceMade dvfInstancesTimes(const dvfInstanceMade& each, int64_t count);

// Visits every node below the root once, depth first and without
// recursion, through instances and children: `enter(node)` before the
// node's instance and children (it may add children, which are visited),
// `leave(node)` after them. A node met again while it is being visited
// closes a cycle: `cycle(node)` is called and, when it returns false, the
// walk ends there (false); else the edge is not followed. True when the
// walk went through.
template <class Node, class Enter, class Leave, class Cycle>
bool dvfAssemblyVisitOnce(Node* root, Enter enter, Leave leave, Cycle cycle) {
  struct Frame {
    Node* node;
    Node* nextChild;
    bool instanceDone;
  };
  enum State : uint8_t { kNew = 0, kOpen, kDone };
  std::unordered_map<const dvfAssembly*, State> state;
  std::vector<Frame> stack;
  auto open = [&](Node* node) {
    state[node] = kOpen;
    enter(node);
    stack.push_back({node, node->firstChild, false});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    Node* next = nullptr;
    if (!f.instanceDone) {
      f.instanceDone = true;
      next = f.node->subAssembly;
    } else if (f.nextChild) {
      next = f.nextChild;
      f.nextChild = f.nextChild->next;
    } else {
      Node* done = f.node;
      stack.pop_back();
      state[done] = kDone;
      leave(done);
      continue;
    }
    if (!next) continue;
    const State s = state[next];
    if (s == kOpen && !cycle(next)) return false;
    if (s == kNew) open(next);
  }
  return true;
}
