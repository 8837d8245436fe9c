// dvfinstances.cpp: counting a model's instances against the budget
// (dvfinstances.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

#include <algorithm>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

dvfInstanceBudget gBudget;

const char* NameOf(const dvfAssembly* a) { return a && a->name ? a->name : "<NO NAME>"; }

int64_t AddCapped(int64_t a, int64_t b, int64_t cap) { return a >= cap - b ? cap : a + b; }

// The nodes below the root, each once, every node after all the nodes that
// lead to it (a reversed depth-first finishing order). False, with the
// node that closes it, for a cycle.
bool TopologicalOrder(const dvfAssembly* root, std::vector<const dvfAssembly*>* order,
                      const dvfAssembly** cycle) {
  const bool through = dvfAssemblyVisitOnce(
      root, [](const dvfAssembly*) {}, [&](const dvfAssembly* n) { order->push_back(n); },
      [&](const dvfAssembly* n) {
        *cycle = n;
        return false;
      });
  std::reverse(order->begin(), order->end());
  return through;
}

}  // namespace

dvfInstanceBudget* dvfInstanceBudgetGet() { return &gBudget; }

void dvfInstanceBudgetReset() { gBudget = dvfInstanceBudget{}; }

int dvfInstancesCount(const dvfAssembly* root, const dvfInstanceBudget& budget, dvfInstanceCount* out) {
  *out = dvfInstanceCount{};
  if (!root) return 0;
  std::vector<const dvfAssembly*> order;
  const dvfAssembly* cycle = nullptr;
  if (!TopologicalOrder(root, &order, &cycle)) {
    dpgError(kDvfErrCycle, 1, "Assembly [%s] contains itself - not read\n", NameOf(cycle));
    return kDvfErrCycle;
  }
  // Paths to each node, added along the edges in that order: every path
  // is counted without being walked. Past the budget the count stops, so
  // nothing overflows.
  const int64_t cap = std::max<int64_t>(budget.instances, 0) + 1;
  std::unordered_map<const dvfAssembly*, int32_t> depth;
  out->uses[root] = 1;
  depth[root] = 0;
  for (const dvfAssembly* n : order) {
    const int64_t uses = out->uses[n];
    const int32_t d = depth[n];
    out->instances = AddCapped(out->instances, uses, cap);
    out->depth = std::max(out->depth, d);
    auto edge = [&](const dvfAssembly* to) {
      int64_t& u = out->uses[to];
      u = AddCapped(u, uses, cap);
      int32_t& e = depth[to];
      e = std::max(e, d + 1);
    };
    if (n->subAssembly) edge(n->subAssembly);
    for (const dvfAssembly* c = n->firstChild; c; c = c->next) edge(c);
  }
  if (out->instances > budget.instances) {
    dpgError(kDvfErrTooManyInstances, 1,
             "Assembly [%s] makes more than %lld instances of its parts - not read\n", NameOf(root),
             static_cast<long long>(budget.instances));
    return kDvfErrTooManyInstances;
  }
  if (out->depth > budget.depth) {
    dpgError(kDvfErrTooDeep, 1, "Assembly [%s] nests its parts more than %d levels deep - not read\n",
             NameOf(root), budget.depth);
    return kDvfErrTooDeep;
  }
  return 0;
}

int dvfInstancesCheck(const dvfAssembly* root) {
  dvfInstanceCount count;
  return dvfInstancesCount(root, gBudget, &count);
}

int dvfInstancesChargeTriangles(int64_t* made, int64_t count, const dvfInstanceBudget& budget) {
  if (count < 0) count = 0;
  if (count > budget.triangles - std::min(*made, budget.triangles)) {
    dpgError(kDvfErrTooManyTriangles, 1, "The model makes more than %lld triangles - not read\n",
             static_cast<long long>(budget.triangles));
    return kDvfErrTooManyTriangles;
  }
  *made += count;
  return 0;
}
