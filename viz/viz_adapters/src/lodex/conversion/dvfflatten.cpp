// dvfflatten.cpp: flattening and merging conversions (dvfflatten.h).
#include "viz/viz_adapters/src/lodex/conversion/dvfflatten.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfcopy.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

const char* Show(const char* text) { return text ? text : "<NULL>"; }
bool Same(const char* a, const char* b) { return dpgStringCompare(a, b) == 0; }

// ---- appearances moved between files ---------------------------------------

// An appearance of one file switched to its counterpart in another.
struct AppearanceSwitch {
  const dappFile* from;
  std::unordered_map<dappAppearance*, dappAppearance*> to;  // empty: the partner
};

dappAppearance* SwitchAppearance(dappAppearance* a, void* context) {
  auto* s = static_cast<AppearanceSwitch*>(context);
  // Only appearances of the old file move: the built-in ones and those
  // already switched stay, so switching twice changes nothing.
  if (!a || a->file != s->from) return a;
  if (s->to.empty()) return a->partner ? a->partner : a;
  auto it = s->to.find(a);
  return it == s->to.end() ? a : it->second;
}

// Every node of the sibling list and below (children, not instances).
void SwitchTree(dvfAssembly* first, AppearanceSwitch* s) {
  for (dvfAssembly* n = first; n; n = n->next) {
    n->appearance = SwitchAppearance(n->appearance, s);
    for (dvfAppearanceOverride* o = n->overrides; o; o = o->next)
      o->appearance = SwitchAppearance(o->appearance, s);
    dvfShapeMapAppearances(n->shape, SwitchAppearance, s);
    SwitchTree(n->firstChild, s);
  }
}

void SwitchModel(dvfFile* conversion, AppearanceSwitch* s) {
  SwitchTree(conversion->root, s);
  SwitchTree(conversion->assemblies, s);
}

// ---- flattening --------------------------------------------------------------

struct Flattening {
  dvfAssembly* root;  // the new root, in the clone
  bool mergeShapes;
  std::unordered_map<const dvfAssembly*, int> uses;  // paths left through each node with a shape
};

void FlattenNode(Flattening& f, dvfAssembly* node, const double parent[16], dappAppearance* handed) {
  double m[16];
  dmdMatrixMultiply(m, node->matrix, parent);
  // The node's own appearance wins over the one handed down, unless the
  // node keeps it from its shape or its children.
  dappAppearance* forShape =
      node->appearance && !(node->inheritance & kDvfNoShapeAppearance) ? node->appearance : handed;
  dappAppearance* forChildren =
      node->appearance && !(node->inheritance & kDvfNoChildAppearance) ? node->appearance : handed;
  if (node->shape) {
    if (!f.root->shape) dvfAssemblyCreateShape(f.root);
    // Readers keep faces most recent first; the copies come out in file
    // order and are turned back below, as every shape of a model has them.
    dvfShapeMerge(f.root->shape, node->shape, m, forShape, true);
    if (f.mergeShapes && --f.uses[node] <= 0) {
      dvfShapeFree(node->shape);
      node->shape = nullptr;
    }
  } else if (node->shapeName) {
    // A shape file that was never read goes on as a reference to it.
    dvfAssembly* c = dvfAssemblyCreate();
    dvfAssemblySetName(c, node->name);
    dvfAssemblySetShapeName(c, node->shapeName);
    c->appearance = forShape;
    std::memcpy(c->matrix, m, sizeof m);
    dvfAssemblyAddChild(f.root, c);
  }
  if (f.mergeShapes) {
    while (dvfViewable* v = node->viewables) dvfAssemblyAddViewable(f.root, v);
  } else {
    for (const dvfViewable* v = node->viewables; v; v = v->next) dvfAssemblyAddViewable(f.root, dvfViewableCopy(v));
  }
  if (node->subAssembly) FlattenNode(f, node->subAssembly, m, forChildren);
  for (dvfAssembly* c = node->firstChild; c; c = c->next) FlattenNode(f, c, m, forChildren);
}

// ---- merging -----------------------------------------------------------------

// Instances of `from` below the sibling list are made instances of `to`.
void Redirect(dvfAssembly* first, const dvfAssembly* from, dvfAssembly* to) {
  for (dvfAssembly* n = first; n; n = n->next) {
    if (n->subAssembly == from) {
      n->subAssembly = nullptr;
      if (to) dvfAssemblySetAssemblyInstance(n, to);
    }
    Redirect(n->firstChild, from, to);
  }
}

void RedirectModel(dvfFile* conversion, const dvfAssembly* from, dvfAssembly* to) {
  Redirect(conversion->root, from, to);
  Redirect(conversion->assemblies, from, to);
}

bool SameSource(const dvfSource& node, const dvfSource* s) {
  return s && node.kind != 0 && Same(node.path, s->path) && Same(node.part, s->part) && Same(node.form, s->form);
}

// The conversion's top-level assembly standing for the source, or none.
dvfAssembly* LibraryFor(dvfFile* target, const dvfSource* s) {
  for (dvfAssembly* a = target->assemblies; a; a = a->next)
    if (SameSource(a->source, s)) return a;
  return nullptr;
}

// The source record of `target` for `s`, made when missing.
dvfSource* Counterpart(dvfFile* target, dvfSource* s) {
  if (s->kind == DVF_SOURCE_EXTERNAL) return dvfFileAddExternalReference(target, s->path, s->outputName);
  dvfSource* c = dvfFileFindSource(target, s->kind, s->path, s->locator, s->part, s->form, nullptr, true);
  if (!c->outputName) c->outputName = dpgStrdup(s->outputName);
  return c;
}

// What an instance of the library shows: the library itself while it is a
// placeholder, else its first child (the file's root).
dvfAssembly* Content(dvfAssembly* library) { return library->firstChild ? library->firstChild : library; }

void TwoCopies(const dvfFile* other, const dvfAssembly* mine, const dvfFile* target, const dvfAssembly* theirs) {
  dpgError(11103, 1,
           "dvfFileMerge - got two copies of the same library\nMerging file %s, library %s\nInto base    %s, "
           "library %s\n",
           Show(other->sourcePath), Show(mine->name), Show(target->sourcePath), Show(theirs->name));
}

// Adds a copy of each record of `from` to `to` (an equal one is reused) and
// records, for each appearance of `from`, the one of `to` that replaces it.
void MergeAppearanceFiles(dappFile* to, dappFile* from, AppearanceSwitch* s) {
  for (const dappMaterial* m = from->firstMaterial; m; m = m->next) {
    dappMaterial* c = dappMaterialCopy(m);
    if (dappFileAddMaterial(to, c) != c) dappMaterialFree(c);
  }
  for (const dappTexture* t = from->firstTexture; t; t = t->next) {
    dappTexture* c = dappTextureCopy(t);
    if (dappFileAddTexture(to, c) != c) dappTextureFree(c);
  }
  for (const dappLineStyle* l = from->firstLineStyle; l; l = l->next) {
    dappLineStyle* c = dappLineStyleCopy(l);
    if (dappFileAddLineStyle(to, c) != c) dappLineStyleFree(c);
  }
  for (dappAppearance* a = from->firstAppearance; a; a = a->next) {
    dappAppearance* c = dappAppearanceCopyToFile(a, to);
    dappAppearance* kept = nullptr;
    for (dappAppearance* t = to->firstAppearance; t && !kept; t = t->next)
      if (Same(t->name, c->name) && dappAppearanceEqual(t, c) == 0) kept = t;
    if (!kept) {
      if (!c->name) {
        // The file keeps appearances by name: an unnamed one is named
        // after what it shows.
        if (c->material) dappAppearanceMakeName(c);
        else c->name = dpgStrdup("DEFAULT");
      }
      kept = dappFileAddAppearance(to, c);
    }
    if (kept != c) dappAppearanceFree(c);
    s->to[a] = kept ? kept : a;
  }
}

}  // namespace

dvfFile* dvfFileFlatten(dvfFile* conversion, bool mergeShapes) {
  dvfAssembly* old = conversion->root;
  Flattening f{nullptr, mergeShapes, {}};
  // Every path gets a copy of its shapes: the paths are counted first (the
  // uses of each shape with them), and a model past the budget is not
  // flattened at all.
  if (old) {
    dvfInstanceCount count;
    if (dvfInstancesCount(old, *dvfInstanceBudgetGet(), &count) != 0) return nullptr;
    for (const auto& [node, uses] : count.uses)
      if (node->shape) f.uses[node] = int(uses);
  }

  dvfFile* flat = dvfFileClone(conversion);
  f.root = flat->root;
  if (old) {
    dvfAssemblySetName(f.root, old->name);
    dvfAssemblySetInstanceName(f.root, old->instanceName);
    dvfAssemblySetSource(f.root, old->source.kind, old->source.path);
    f.root->inheritance = old->inheritance;
    double identity[16];
    dmdMatrixIdentity(identity);
    FlattenNode(f, old, identity, nullptr);
  }
  if (f.root->shape) dvfShapeReverseShellLists(f.root->shape);
  if (mergeShapes) {
    while (dvfView* v = conversion->views) dvfFileAddView(flat, v);
  } else {
    for (const dvfView* v = conversion->views; v; v = v->next) {
      dvfView* c = dvfViewCreate();
      dvfObjectSetName(&c->name, v->name);
      std::memcpy(c->matrix, v->matrix, sizeof c->matrix);
      dvfFileAddView(flat, c);
    }
  }

  // The clone's appearance file is a linked copy of the old one: each
  // appearance names its copy as partner.
  AppearanceSwitch s{conversion->appearances, {}};
  SwitchModel(flat, &s);
  if (mergeShapes) {
    dvfFileTakeWrittenFiles(flat, conversion);
    dvfFileFree(conversion);
  }
  return flat;
}

void dvfFileMerge(dvfFile* target, dvfFile* other) {
  dpgMonitorPrint(dvfMonitor(), 0x1, "Merging [%s] into [%s]\n", Show(other->sourcePath), Show(target->sourcePath));
  for (dvfSource* s = other->sources; s; s = s->next) s->counterpart = Counterpart(target, s);

  AppearanceSwitch s{other->appearances, {}};
  MergeAppearanceFiles(target->appearances, other->appearances, &s);
  SwitchModel(other, &s);

  while (dvfView* v = other->views) dvfFileAddView(target, v);

  // The other's libraries move to the front of the target's, in their
  // order. Content the target only had a placeholder for replaces it; a
  // reference to a library the target defines uses the target's.
  std::vector<dvfAssembly*> libraries;
  for (dvfAssembly* a = other->assemblies; a; a = a->next) libraries.push_back(a);
  for (size_t i = libraries.size(); i-- > 0;) dvfFileAddAssembly(target, libraries[i]);
  auto theirsFor = [&](const dvfAssembly* a) -> dvfAssembly* {
    const dvfSource* counterpart = nullptr;
    for (dvfSource* src = other->sources; src; src = src->next)
      if (SameSource(a->source, src)) counterpart = src->counterpart;
    for (dvfAssembly* t = target->assemblies; counterpart && t; t = t->next)
      if (SameSource(t->source, counterpart) &&
          std::find(libraries.begin(), libraries.end(), t) == libraries.end())
        return t;
    return nullptr;
  };
  for (dvfAssembly* a : libraries) {
    dvfAssembly* theirs = theirsFor(a);
    if (!theirs) continue;
    if (!a->firstChild) {
      RedirectModel(target, a, Content(theirs));
      Redirect(other->root, a, Content(theirs));
      dvfAssemblyFree(a);
    } else if (theirs->firstChild) {
      TwoCopies(other, a, target, theirs);
    } else {
      RedirectModel(target, theirs, Content(a));
      dvfAssemblyFree(theirs);
    }
  }

  // The other's root is the content of the library the target made for
  // its file: instances of that placeholder now show it.
  if (dvfAssembly* root = other->root) {
    dvfAssemblyUnlink(root);
    root->owner = nullptr;
    const dvfSource* own = other->source ? other->source->counterpart : nullptr;
    dvfAssembly* holder = own ? LibraryFor(target, own) : nullptr;
    if (!holder) {
      holder = dvfAssemblyCreate();
      const char* name = own && own->outputName ? own->outputName : Show(other->sourcePath);
      const char* slash = std::strrchr(name, '/');
      dvfAssemblySetName(holder, (std::string("lib_") + (slash ? slash + 1 : name)).c_str());
      if (own) {
        dvfAssemblySetSource(holder, own->kind, own->path);
        holder->source.part = dpgStrdup(own->part);
        holder->source.form = dpgStrdup(own->form);
      }
      dvfFileAddAssembly(target, holder);
    }
    if (holder->firstChild) {
      TwoCopies(other, root, target, holder);
      dvfAssemblyTreeFree(root);
    } else {
      dvfAssemblyAddChild(holder, root);
      RedirectModel(target, holder, root);
    }
  }
  if (!(other->flags2 & kDvfSizeKnown)) target->flags2 &= ~kDvfSizeKnown;
  // Shapes the other could not write are missing from the merged outputs,
  // and what it wrote is the merged conversion's to take back.
  target->shapeWriteFailures += other->shapeWriteFailures;
  dvfFileTakeWrittenFiles(target, other);
  dvfFileFree(other);
}
