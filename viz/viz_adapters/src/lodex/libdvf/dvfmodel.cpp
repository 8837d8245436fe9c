// dvfmodel.cpp: the assembly tree (dvfmodel.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfauthorstate.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// Vectors are rows, so the translation sits in elements 12 to 14, the ones dvfAssemblySetMatrix
// scales.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The copy is made before the old text is freed, so `text` may be the slot's present string or
// point into it. A null text empties the slot.
void Replace(char** slot, const char* text) {
  char* copy = text ? dpgStrdup(text) : nullptr;
  free(*slot);
  *slot = copy;
}

template <class T>
void AppendTo(T** first, T* item) {
  // Cleared first, so that an item taken from elsewhere does not bring its old successors along.
  // The end is found by walking the list, so each append costs its length.
  item->next = nullptr;
  T** at = first;
  while (*at) at = &(*at)->next;
  *at = item;
}

template <class T>
void RemoveFrom(T** first, T* item) {
  // Walking the links rather than the items lets the first item be removed like the others. An
  // item that is not in the list leaves the list unchanged, but its `next` is still cleared.
  for (T** at = first; *at; at = &(*at)->next)
    if (*at == item) {
      *at = item->next;
      break;
    }
  item->next = nullptr;
}

}  // namespace

// Both AddChild and SetAssemblyInstance ask this before they change a link, which is what keeps
// the graph free of cycles.
bool dvfAssemblyContains(const dvfAssembly* ancestor, const dvfAssembly* node) {
  if (!ancestor || !node) return false;
  // From the node up: while no node of its parent chain was ever instanced,
  // that chain is everything that reaches it, and the answer is whether
  // the ancestor is on it. Readers add fresh nodes, so this is the common
  // case, and it costs the depth of the node rather than the size of the
  // ancestor's part of the graph. The chain is bounded in case a damaged
  // model holds a loop of parents.
  int steps = 0;
  for (const dvfAssembly* up = node; up; up = up->parent) {
    // Compared before the instanced flag is looked at, so an ancestor that is itself instanced is
    // still found on the way up.
    if (up == ancestor) return true;
    if ((up->flags & kDvfAsmInstanced) || ++steps > 100000) {
      // -1 means the climb could not decide: the node may also be reached through an instance, or
      // the chain was too long.
      steps = -1;
      break;
    }
  }
  // The climb reached the top without meeting an instanced node, so no other route to the node
  // exists.
  if (steps >= 0) return false;
  // Else down from the ancestor, each node once.
  std::unordered_set<const dvfAssembly*> seen;
  std::vector<const dvfAssembly*> stack(1, ancestor);
  while (!stack.empty()) {
    const dvfAssembly* a = stack.back();
    stack.pop_back();
    if (a == node) return true;
    // A shared node can be pushed several times but is expanded once, which also ends the walk if
    // the graph holds a loop.
    if (!seen.insert(a).second) continue;
    if (a->subAssembly) stack.push_back(a->subAssembly);
    for (const dvfAssembly* c = a->firstChild; c; c = c->next) stack.push_back(c);
  }
  return false;
}

dvfAssembly* dvfAssemblyCreate() {
  auto* a = static_cast<dvfAssembly*>(dpgCalloc(1, sizeof(dvfAssembly)));
  std::memcpy(a->matrix, kIdentity, sizeof kIdentity);
  for (int i = 0; i < 3; ++i) {
    // The limits start reversed, so the first point merged by minimum and maximum sets both: x = 5
    // gives 5 and 5.
    a->box[i] = 3.4028235e38f;
    a->box[i + 3] = -3.4028235e38f;
  }
  a->tolerance = a->maxEdgeLength = a->maxEdgeAngle = a->maxChordHeight = kDvfNotSet;
  return a;
}

void dvfAssemblySetInstanceName(dvfAssembly* node, const char* text) {
  Replace(&node->instanceName, text);
}
void dvfAssemblySetName(dvfAssembly* node, const char* text) { Replace(&node->name, text); }
void dvfAssemblySetShapeName(dvfAssembly* node, const char* text) {
  Replace(&node->shapeName, text);
}
// Changes the kind and path alone; the locator, part, form and output name of the source stay as
// they are.
void dvfAssemblySetSource(dvfAssembly* node, int kind, const char* path) {
  node->source.kind = kind;
  Replace(&node->source.path, path);
}

// The slots are nulled as they are freed, so clearing twice does no harm. The kind and the links
// to other records are kept.
void dvfSourceClear(dvfSource* source) {
  for (char** text : {&source->path, &source->locator, &source->part, &source->form, &source->outputName}) {
    free(*text);
    *text = nullptr;
  }
}

void dvfAssemblySetMatrix(const dvfFile* conversion, dvfAssembly* node, const double matrix[16]) {
  // The size comes from the node's field, because the array parameter is really a pointer and its
  // sizeof would be a pointer's.
  std::memcpy(node->matrix, matrix, sizeof node->matrix);
  // With a factor of 0.001 a translation of 2500 becomes 2.5, while rotation and scale stay
  // unchanged. The factor applies on every call, so a matrix read back from a node would be scaled
  // twice. Without a conversion the matrix is copied as given.
  if (conversion && (conversion->unitFlags & kDvfUnitScale))
    for (int i = 12; i < 15; ++i) node->matrix[i] *= conversion->lengthFactor;
}

// A node is in one place at most: a parent's children, a conversion's template list, or the
// conversion's root. Calling this on a node that is in none of them just resets its links.
void dvfAssemblyUnlink(dvfAssembly* node) {
  if (!node) return;
  if ((node->flags & kDvfAsmChild) && node->parent) {
    dvfAssembly* parent = node->parent;
    dvfAssembly* prev = nullptr;
    for (dvfAssembly* c = parent->firstChild; c; prev = c, c = c->next) {
      if (c != node) continue;
      if (prev) prev->next = c->next;
      else parent->firstChild = c->next;
      // dvfAssemblyAddChild appends through `lastChild`, so it must step back when the last child
      // leaves. When the sole child goes, both ends become null.
      if (parent->lastChild == c) parent->lastChild = prev;
      break;
    }
  } else if (dvfFile* owner = node->owner) {
    // The root is held by its own pointer and not searched for in the template list.
    if (owner->root == node) owner->root = nullptr;
    else RemoveFrom(&owner->assemblies, node);
  }
  node->next = nullptr;
  node->parent = nullptr;
  node->owner = nullptr;
  // The instanced flag stays, since other nodes may still point here and dvfAssemblyContains
  // relies on it.
  node->flags &= ~(kDvfAsmChild | kDvfAsmTemplate);
}

int dvfAssemblyAddChild(dvfAssembly* parent, dvfAssembly* child) {
  if (!parent || !child) return -1;
  // Checked before the child is unlinked, so a refusal leaves it where it was. The test also
  // catches a node added to itself.
  if (dvfAssemblyContains(child, parent))
    return dpgError(11001, 1, "Assembly [%s] would contain itself\n",
                    child->name ? child->name : "");
  // Takes the child from wherever it was, which also makes adding it again to the same parent a
  // move to the end.
  dvfAssemblyUnlink(child);
  child->parent = parent;
  child->flags |= kDvfAsmChild;
  if (parent->lastChild) parent->lastChild->next = child;
  else parent->firstChild = child;
  parent->lastChild = child;
  return 0;
}

// Adding puts the node in front, so the templates stand in reverse order of adding. A node that
// was a child of another leaves that parent first.
void dvfFileAddAssembly(dvfFile* conversion, dvfAssembly* node) {
  dvfAssemblyUnlink(node);
  node->next = conversion->assemblies;
  conversion->assemblies = node;
  node->flags |= kDvfAsmTemplate;
  node->owner = conversion;
}

int dvfAssemblySetAssemblyInstance(dvfAssembly* node, dvfAssembly* templ) {
  // A template that has children cannot be instanced itself, but its direct children can, through
  // the second condition.
  const bool topLevel = templ && (templ->flags & kDvfAsmTemplate) && !templ->firstChild;
  const bool childOfTop = templ && templ->parent && (templ->parent->flags & kDvfAsmTemplate);
  if (!node || !(topLevel || childOfTop))
    return dpgError(11000, 1, "Bad dvfAssemblySetAssemblyInstance\n");
  if (dvfAssemblyContains(templ, node))
    return dpgError(11001, 1, "Assembly [%s] would contain itself\n",
                    node->name ? node->name : "");
  // An earlier instance is simply replaced; the node it named keeps its instanced flag.
  node->subAssembly = templ;
  // From now on the template can be reached other than through its parents, so dvfAssemblyContains
  // must search downwards for it and for the nodes below it.
  templ->flags |= kDvfAsmInstanced;
  return 0;
}

// The instanced assembly is not followed or freed, as it belongs to its own conversion or parent.
void dvfAssemblyFree(dvfAssembly* node) {
  if (!node) return;
  // Done first, while the parent or conversion still has to be told that the node is leaving.
  dvfAssemblyUnlink(node);
  for (dvfAssembly* c = node->firstChild; c;) {
    // Read before the link is cleared. The children lose their sibling links as well, so a caller
    // who still wants them needs its own pointers to them.
    dvfAssembly* next = c->next;
    c->parent = nullptr;
    c->next = nullptr;
    c->flags &= ~kDvfAsmChild;
    c = next;
  }
  free(node->instanceName);
  free(node->name);
  dvfSourceClear(&node->source);
  free(node->shapeName);
  // The property sets, viewables and author states are freed from the head. Each free unlinks its
  // record through the owner set when it was added, which is what moves the loops on.
  dvfAttributeListFree(&node->attributes);
  while (node->propertySets) dvfPropertySetFree(node->propertySets);
  while (node->viewables) dvfViewableFree(node->viewables);
  while (node->authorStates) dvfAuthorStateFree(node->authorStates);
  dvfAssemblyFreeAppearanceOverrides(node);
  dvfShapeFree(node->shape);
  if (node->table) dpgHashFree(node->table);
  if (node->keyFrames) {
    while (dvfKeyFrame* f = node->keyFrames->frames) {
      node->keyFrames->frames = f->next;
      free(f);
    }
    free(node->keyFrames);
  }
  free(node->light);
  free(node);
}

void dvfAssemblyTreeFree(dvfAssembly* first) {
  while (first) {
    // Saved first, because dvfAssemblyFree unlinks and releases the node.
    dvfAssembly* next = first->next;
    dvfAssembly* child = first->firstChild;
    // Detaching the list keeps dvfAssemblyFree from walking children that are already gone. Each
    // child still points to this node when it is freed, but its unlink finds an empty list and
    // returns at once; the parent must therefore be freed after them.
    first->firstChild = first->lastChild = nullptr;
    // Recursion goes down one level of children at a time, while siblings are handled by the loop,
    // so the stack grows with the depth of the tree and not with its width.
    dvfAssemblyTreeFree(child);
    dvfAssemblyFree(first);
    first = next;
  }
}

// ---- viewables ---------------------------------------------------------------

dvfViewable* dvfViewableCreate(uint8_t kind) {
  auto* v = static_cast<dvfViewable*>(dpgCalloc(1, sizeof(dvfViewable)));
  v->kind = kind;
  return v;
}

void dvfAssemblyAddViewable(dvfAssembly* node, dvfViewable* viewable) {
  // Leaving the old owner first keeps the viewable in one list only, since its single `next`
  // cannot serve two.
  dvfViewableUnlink(viewable);
  AppendTo(&node->viewables, viewable);
  viewable->owner = node;
}

void dvfViewableUnlink(dvfViewable* viewable) {
  // Without an owner nothing is touched, so a viewable that was never added can be unlinked or
  // freed too.
  if (viewable->owner) RemoveFrom(&viewable->owner->viewables, viewable);
  viewable->owner = nullptr;
}

void dvfViewableFree(dvfViewable* viewable) {
  if (!viewable) return;
  dvfViewableUnlink(viewable);
  free(viewable->name);
  free(viewable->fileText);
  free(viewable->data);
  while (dvfDrawingSheet* sheet = viewable->sheets) {
    viewable->sheets = sheet->next;
    free(sheet->name);
    free(sheet);
  }
  free(viewable);
}

dvfViewable* dvfViewableCopy(const dvfViewable* v) {
  dvfViewable* c = dvfViewableCreate(v->kind);
  c->name = dpgStrdup(v->name);
  c->fileText = dpgStrdup(v->fileText);
  c->value1 = v->value1;
  c->value2 = v->value2;
  if (v->data) {
    // Two bytes, the same size the flag setters allocate. A source without the block gives a copy
    // without one, and its flags read as 0.
    c->data = static_cast<uint8_t*>(dpgMalloc(2));
    std::memcpy(c->data, v->data, 2);
  }
  for (const dvfDrawingSheet* s = v->sheets; s; s = s->next) {
    dvfDrawingSheet* t = dvfDrawingSheetCreate();
    *t = *s;
    // The assignment above also copied the source's link and name pointer. Both are replaced, or
    // the two viewables would share sheets and free the same name twice.
    t->next = nullptr;
    t->name = dpgStrdup(s->name);
    dvfViewableAddDrawingSheet(c, t);
  }
  return c;
}

dvfDrawingSheet* dvfDrawingSheetCreate() {
  return static_cast<dvfDrawingSheet*>(dpgCalloc(1, sizeof(dvfDrawingSheet)));
}

void dvfViewableAddDrawingSheet(dvfViewable* viewable, dvfDrawingSheet* sheet) {
  AppendTo(&viewable->sheets, sheet);
}

void dvfViewableSetFileText(dvfViewable* viewable, const char* text) {
  Replace(&viewable->fileText, text);
}

// The block is made zeroed, so setting one flag first leaves the other at 0, the same value the
// getters return when there is no block.
void dvfViewableSetFlag(dvfViewable* viewable, uint8_t value) {
  if (!viewable->data) viewable->data = static_cast<uint8_t*>(dpgCalloc(2, 1));
  viewable->data[0] = value;
}
uint8_t dvfViewableGetFlag(const dvfViewable* viewable) {
  return viewable->data ? viewable->data[0] : 0;
}
uint8_t dvfViewableGetFlag2(const dvfViewable* viewable) {
  return viewable->data ? viewable->data[1] : 0;
}
void dvfViewableSetFlag2(dvfViewable* viewable, uint8_t value) {
  if (!viewable->data) viewable->data = static_cast<uint8_t*>(dpgCalloc(2, 1));
  viewable->data[1] = value;
}

// ---- key frames and lights -----------------------------------------------------

dvfKeyFrames* dvfAssemblyGetCreateKeyFrames(dvfAssembly* node) {
  // Later calls return the same record with its frames, so callers may ask for it repeatedly.
  if (!node->keyFrames) {
    node->keyFrames = static_cast<dvfKeyFrames*>(dpgCalloc(1, sizeof(dvfKeyFrames)));
    node->keyFrames->loop = 1;
  }
  return node->keyFrames;
}

dvfKeyFrame* dvfKeyFramesAddFrame(dvfKeyFrames* frames) {
  auto* f = static_cast<dvfKeyFrame*>(dpgCalloc(1, sizeof(dvfKeyFrame)));
  // Zero is a valid time, so a negative one marks it as not given. `flags` stays 0: the default
  // orientation and scale are not marked as present until the caller sets the bits.
  f->time = -1;
  f->orientation[3] = 1;
  f->scale[0] = f->scale[1] = f->scale[2] = 1;
  AppendTo(&frames->frames, f);
  return f;
}

dvfLight* dvfAssemblyGetCreateLight(dvfAssembly* node) {
  if (!node->light) {
    node->light = static_cast<dvfLight*>(dpgCalloc(1, sizeof(dvfLight)));
    // White has to be written out; the ambient type and the light being on are both zero and come
    // from the allocation.
    node->light->colour[0] = node->light->colour[1] = node->light->colour[2] = 1;
  }
  return node->light;
}

// ---- views -------------------------------------------------------------------

dvfView* dvfViewCreate() {
  auto* v = static_cast<dvfView*>(dpgCalloc(1, sizeof(dvfView)));
  std::memcpy(v->matrix, kIdentity, sizeof kIdentity);
  return v;
}

// Views are appended and keep the order of adding, unlike the templates, which dvfFileAddAssembly
// puts in front.
void dvfFileAddView(dvfFile* conversion, dvfView* view) {
  dvfViewUnlink(view);
  AppendTo(&conversion->views, view);
  view->owner = conversion;
}

void dvfViewUnlink(dvfView* view) {
  if (view->owner) RemoveFrom(&view->owner->views, view);
  view->owner = nullptr;
}

void dvfViewFree(dvfView* view) {
  if (!view) return;
  dvfViewUnlink(view);
  free(view->name);
  free(view);
}

// Takes the address of the name field, so one function serves records of different types; the old
// name is freed, and the slot must hold null or an owned string.
void dvfObjectSetName(char** nameSlot, const char* text) { Replace(nameSlot, text); }

// ---- property sets -----------------------------------------------------------

dvfPropertySet* dvfPropertySetCreate() {
  return static_cast<dvfPropertySet*>(dpgCalloc(1, sizeof(dvfPropertySet)));
}

void dvfAssemblyAddPropertySet(dvfAssembly* node, dvfPropertySet* set) {
  // A set moved from another node leaves that node's list before it joins this one.
  dvfPropertySetUnlink(set);
  AppendTo(&node->propertySets, set);
  set->owner = node;
}

void dvfPropertySetAddValue(dvfPropertySet* set, const char* name, const char* value) {
  dvfAttributeListAddValue(&set->properties, dpgSymbolGetCreate(name, true), value);
}

void dvfPropertySetAddValueMarked(dvfPropertySet* set, const char* name, const char* value) {
  dvfAttributeListAddValueMarked(&set->properties, dpgSymbolGetCreate(name, true), value);
}

// Goes into the node's own attribute list, not into one of its property sets.
void dvfAssemblyAddPropertyValue(dvfAssembly* node, const char* name, const char* value) {
  dvfAttributeListAddValue(&node->attributes, dpgSymbolGetCreate(name, true), value);
}

void dvfPropertySetUnlink(dvfPropertySet* set) {
  if (set->owner) RemoveFrom(&set->owner->propertySets, set);
  set->owner = nullptr;
}

void dvfPropertySetFree(dvfPropertySet* set) {
  if (!set) return;
  dvfPropertySetUnlink(set);
  // The list is a member of the set, so its contents are released here and the list itself goes
  // with the set.
  dvfAttributeListFree(&set->properties);
  free(set->text);
  free(set);
}

// ---- author states -----------------------------------------------------------

dvfAuthorState* dvfAuthorStateCreate() {
  return static_cast<dvfAuthorState*>(dpgCalloc(1, sizeof(dvfAuthorState)));
}

void dvfAssemblyAddAuthorState(dvfAssembly* node, dvfAuthorState* state) {
  // As with viewables, a state belongs to one node at a time, so it leaves its former owner first.
  dvfAuthorStateUnlink(state);
  AppendTo(&node->authorStates, state);
  state->owner = node;
}

void dvfAuthorStateUnlink(dvfAuthorState* state) {
  if (state->owner) RemoveFrom(&state->owner->authorStates, state);
  state->owner = nullptr;
}

void dvfAuthorStateFree(dvfAuthorState* state) {
  if (!state) return;
  dvfAuthorStateUnlink(state);
  // The state owns its document, so a document must not be shared between two states.
  dvfAsDocumentFree(state->document);
  free(state->text[0]);
  free(state->text[1]);
  free(state);
}

// ---- appearance overrides ------------------------------------------------------

void dvfAppearanceOverrideAddName(dvfAppearanceOverride* o, const char* name) {
  // Room is added when the count reaches a multiple of 16: the first name makes 16 slots, the
  // seventeenth makes 32. No capacity is stored, so the count must change by single appends here.
  if (o->count % 16 == 0)
    o->names = static_cast<const char**>(
        dpgRealloc(o->names, sizeof(const char*) * static_cast<size_t>(o->count + 16)));
  o->names[o->count++] = dpgStringGetCreate(name, true);
}

dvfAppearanceOverride* dvfAssemblyGetCreateAppearanceOverride(dvfAssembly* node,
                                                              dappAppearance* appearance,
                                                              int flag, const char* name,
                                                              const char* path) {
  // Interned names are one pointer per text, so the search below can compare pointers instead of
  // characters.
  const char* key = dpgStringGetCreate(name, true);
  dvfAppearanceOverride* o = node->overrides;
  for (; o; o = o->next)
    if (o->appearance == appearance && o->name == key) break;
  if (!o) {
    o = static_cast<dvfAppearanceOverride*>(dpgCalloc(1, sizeof(dvfAppearanceOverride)));
    o->appearance = appearance;
    // Applies to a new override only. The search does not compare the flag, so one found with the
    // same appearance and name keeps the flags it was made with.
    o->flags = flag == 1 ? 0 : 1;
    o->name = key;
    o->next = node->overrides;
    node->overrides = o;
  }
  // Appended without looking for the same path, so repeated calls add it again.
  if (path) dvfAppearanceOverrideAddName(o, path);
  return o;
}

void dvfAssemblyFreeAppearanceOverrides(dvfAssembly* node) {
  while (dvfAppearanceOverride* o = node->overrides) {
    node->overrides = o->next;
    // Only the array is freed; the names in it are interned, and the appearance is not the
    // override's to free.
    free(o->names);
    free(o);
  }
}
