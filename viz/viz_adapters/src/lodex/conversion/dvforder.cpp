// dvforder.cpp: ordering a conversion's libraries (dvforder.h).
#include "viz/viz_adapters/src/lodex/conversion/dvforder.h"

#include <algorithm>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace {

const char* Show(const char* text) { return text ? text : ""; }

// Calls `visit` for every node below `node` (children, depth first; not
// the instanced contents).
template <typename Visit>
void EachBelow(dvfAssembly* node, Visit&& visit) {
  // A visitor may clear a node's instance link, as the cuts below do, but must leave firstChild
  // and next alone: both are read after the visit.
  for (dvfAssembly* c = node->firstChild; c; c = c->next) {
    visit(c);
    EachBelow(c, visit);
  }
}

// The member of `group` that is `node` or holds it, or null.
dvfAssembly* MemberOf(dvfAssembly* node, const std::vector<dvfAssembly*>& group) {
  // The node itself is tested first, then its parents, so a link to something deep inside a member
  // counts as a link to that member.
  for (; node; node = node->parent)
    if (std::find(group.begin(), group.end(), node) != group.end()) return node;
  return nullptr;
}

// The instance link is cut; the node keeps the instanced node's name.
void CutInstance(dvfAssembly* node) {
  // The name has to be copied before the link is cleared, as it is read through it. Callers check
  // that subAssembly is set; a node with its own name keeps it.
  if (!node->name && node->subAssembly->name) dvfAssemblySetName(node, node->subAssembly->name);
  node->subAssembly = nullptr;
}

// Whether `member` (of `group`) instances another member still in `left`.
bool DependsOn(dvfAssembly* member, const std::vector<dvfAssembly*>& group, const std::vector<dvfAssembly*>& left) {
  bool depends = false;
  auto check = [&](dvfAssembly* n) {
    if (!n->subAssembly) return;
    dvfAssembly* target = MemberOf(n->subAssembly, group);
    // Links that stay inside the member say nothing about its place, and a target no longer in
    // `left` is already placed ahead of it, so neither holds the member back.
    if (target && target != member && std::find(left.begin(), left.end(), target) != left.end()) depends = true;
  };
  // EachBelow starts at the children, so the member's own link needs its own check.
  check(member);
  EachBelow(member, check);
  return depends;
}

// Orders `group` so that each member comes after the members it instances;
// a cycle is broken at its first member that can be cut.
std::vector<dvfAssembly*> Order(const std::vector<dvfAssembly*>& group, int cycleError, int stuckError,
                                const char* cycleText, bool* stuck) {
  std::vector<dvfAssembly*> left = group, ordered;
  while (!left.empty()) {
    // Each round takes every member that waits for nothing left, in group order. With A, B, C and
    // A instancing C, the first round places B and C and the second A: B, C, A.
    std::vector<dvfAssembly*> free;
    for (dvfAssembly* m : left)
      if (!DependsOn(m, group, left)) free.push_back(m);
    // When nobody is free, every remaining member waits for another one, so there is a cycle among
    // them.
    if (free.empty()) {
      dpgError(cycleError, 1, "%s", cycleText);
      bool cut = false;
      for (dvfAssembly* m : left) {
        auto cutInto = [&](dvfAssembly* n) {
          if (!n->subAssembly) return;
          dvfAssembly* target = MemberOf(n->subAssembly, group);
          if (target && target != m && std::find(left.begin(), left.end(), target) != left.end()) {
            CutInstance(n);
            cut = true;
          }
        };
        cutInto(m);
        EachBelow(m, cutInto);
        // All links from this one member to others still left are cut, which frees it for the next
        // round; stopping here spares the links of the rest. If A and B instance each other, A
        // loses its link and goes first, and B keeps its own.
        if (cut) break;
      }
      if (!cut) {
        dpgError(stuckError, 1, "Cannot remove the dependency!\n");
        *stuck = true;
        // The rest is appended in its old order, so that the caller's relinking drops no node.
        ordered.insert(ordered.end(), left.begin(), left.end());
        break;
      }
      continue;
    }
    for (dvfAssembly* m : free) {
      dpgMonitorPrint(dvfMonitor(), 0x1, "Added %p [%s]\n", static_cast<void*>(m), Show(m->name));
      ordered.push_back(m);
      left.erase(std::find(left.begin(), left.end(), m));
    }
  }
  return ordered;
}

bool Instanced(dvfFile* conversion, const dvfAssembly* library) {
  bool found = false;
  auto check = [&](dvfAssembly* n) { found = found || (n->subAssembly && dvfAssemblyContains(library, n->subAssembly)); };
  // The root's tree is searched separately below because it is reached through its own pointer,
  // not through the library list.
  for (dvfAssembly* l = conversion->assemblies; l && !found; l = l->next) {
    check(l);
    EachBelow(l, check);
  }
  if (conversion->root && !found) {
    check(conversion->root);
    EachBelow(conversion->root, check);
  }
  return found;
}

}  // namespace

int dvfFileOrderLibraries(dvfFile* conversion) {
  // Empty libraries that stand for no file and that nothing instances.
  for (dvfAssembly *l = conversion->assemblies, *next; l; l = next) {
    // Read before the library may be freed.
    next = l->next;
    // One pass is enough: a library freed here has neither children nor a link of its own, so its
    // going cannot leave another one uninstanced.
    if (!l->firstChild && !l->shape && !l->shapeName && !l->source.path && !l->subAssembly &&
        !Instanced(conversion, l)) {
      dpgMonitorPrint(dvfMonitor(), 0x1, "Freeing empty library %p [%s]\n", static_cast<void*>(l), Show(l->name));
      dvfAssemblyUnlink(l);
      dvfAssemblyFree(l);
    }
  }
  // A node that instances its own library.
  for (dvfAssembly* l = conversion->assemblies; l; l = l->next) {
    EachBelow(l, [&](dvfAssembly* n) {
      // Only a link to a node that holds `n` is cut. Order ignores links within one member, so it
      // would not see this cycle; links between separate branches of the library are left for the
      // ordering of children.
      if (n->subAssembly && MemberOf(n->subAssembly, {l}) && dvfAssemblyContains(n->subAssembly, n)) {
        dpgError(11098, 1, "Circular dependency found in library files\n");
        CutInstance(n);
      }
    });
  }
  bool stuck = false;
  std::vector<dvfAssembly*> libraries;
  for (dvfAssembly* l = conversion->assemblies; l; l = l->next) libraries.push_back(l);
  libraries = Order(libraries, 11099, 11100, "Circular dependency found in library files\n", &stuck);
  conversion->assemblies = nullptr;
  // Prepending from the back yields the list in vector order, and the last library's next becomes
  // null.
  for (auto it = libraries.rbegin(); it != libraries.rend(); ++it) {
    (*it)->next = conversion->assemblies;
    conversion->assemblies = *it;
  }
  for (dvfAssembly* l : libraries) {
    std::vector<dvfAssembly*> children;
    for (dvfAssembly* c = l->firstChild; c; c = c->next) children.push_back(c);
    // Nothing to order, and front() and back() below need a child to exist.
    if (children.size() < 2) continue;
    children = Order(children, 11101, 11102, "Circular dependency found in library\n", &stuck);
    l->firstChild = children.front();
    l->lastChild = children.back();
    for (size_t i = 0; i < children.size(); ++i) children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
  }
  return stuck ? -1 : 0;
}
