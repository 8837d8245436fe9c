// dvfinstances.cpp: counting a model's instances against the budget
// (dvfinstances.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

// Counts how often each node of an assembly graph would be placed if every path were walked, and
// refuses graphs past a budget. dvfInstancesCount takes a parents-first order from
// TopologicalOrder and adds uses and depth along the edges, so its cost follows the size of the
// graph and not the number of paths. A walk can then add up what it makes with dvfInstancesTimes
// and dvfInstancesCharge, which hold triangles and estimated bytes to the budget.
// dvfInstancesCheck uses the process-wide budget; dvfInstancesCount and dvfInstancesCharge are
// handed theirs.
dvfInstanceBudget gBudget;

const char* NameOf(const dvfAssembly* a) { return a && a->name ? a->name : "<NO NAME>"; }

// Compares by subtraction, so the sum is formed only when it stays below cap; b must not exceed
// cap.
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
        // The first cycle ends the walk: no order can then put every node after its parents, and
        // `order` stays incomplete.
        return false;
      });
  std::reverse(order->begin(), order->end());
  return through;
}

}  // namespace

dvfInstanceBudget* dvfInstanceBudgetGet() { return &gBudget; }

// Assigns in place, so pointers handed out by dvfInstanceBudgetGet stay valid.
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
    // Final by now: every node leading to n came earlier in the order and has added its share.
    const int64_t uses = out->uses[n];
    const int32_t d = depth[n];
    // The root counts too: a root with two children that both instance X has uses 1, 1, 1 and 2,
    // so five instances.
    out->instances = AddCapped(out->instances, uses, cap);
    out->depth = std::max(out->depth, d);
    // Two edges to one node add its uses twice, while its depth keeps the longest path.
    auto edge = [&](const dvfAssembly* to) {
      int64_t& u = out->uses[to];
      u = AddCapped(u, uses, cap);
      int32_t& e = depth[to];
      e = std::max(e, d + 1);
    };
    if (n->subAssembly) edge(n->subAssembly);
    for (const dvfAssembly* c = n->firstChild; c; c = c->next) edge(c);
  }
  // The cap is one above the budget: with 2,000,000 allowed the count stops at 2,000,001, so
  // exactly 2,000,000 passes.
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

namespace {

// A quarter of the range, so that two saturated values still add up without overflow.
constexpr int64_t kSaturated = INT64_MAX / 4;

int64_t MulCapped(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  return a > kSaturated / b ? kSaturated : a * b;
}

int64_t SumCapped(int64_t a, int64_t b) { return std::min(kSaturated, std::max<int64_t>(a, 0) + std::max<int64_t>(b, 0)); }

}  // namespace

int64_t dvfInstancesBytes(int64_t instances, int64_t meshes, int64_t triangles) {
  // For 111,111 instances, 600,000 meshes and 1,200,000 triangles this gives 66,666,600 +
  // 2,457,600,000 + 192,000,000 = 2,716,266,600 bytes, past the default budget of 2,147,483,648.
  return SumCapped(SumCapped(MulCapped(instances, kDvfBytesPerInstance), MulCapped(meshes, kDvfBytesPerMesh)),
                   MulCapped(triangles, kDvfBytesPerTriangle));
}

dvfInstanceMade dvfInstancesTimes(const dvfInstanceMade& each, int64_t count) {
  return dvfInstanceMade{MulCapped(each.instances, count), MulCapped(each.meshes, count),
                         MulCapped(each.triangles, count)};
}

int dvfInstancesCharge(dvfInstanceMade* made, const dvfInstanceMade& more, const dvfInstanceBudget& budget) {
  // Summed in a copy, so a refusal below leaves *made untouched.
  const dvfInstanceMade all{SumCapped(made->instances, more.instances), SumCapped(made->meshes, more.meshes),
                            SumCapped(made->triangles, more.triangles)};
  if (all.triangles > budget.triangles) {
    dpgError(kDvfErrTooManyTriangles, 1, "The model makes more than %lld triangles - not read\n",
             static_cast<long long>(budget.triangles));
    return kDvfErrTooManyTriangles;
  }
  const int64_t bytes = dvfInstancesBytes(all.instances, all.meshes, all.triangles);
  if (bytes > budget.bytes) {
    dpgError(kDvfErrTooMuchMemory, 1,
             "The model's %lld nodes make %lld meshes of %lld triangles, %lld MB, more than the "
             "%lld MB allowed - not read\n",
             static_cast<long long>(all.instances), static_cast<long long>(all.meshes),
             static_cast<long long>(all.triangles), static_cast<long long>(bytes >> 20),
             static_cast<long long>(budget.bytes >> 20));
    return kDvfErrTooMuchMemory;
  }
  *made = all;
  return 0;
}
