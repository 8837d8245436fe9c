// grwalk.h: visiting the objects of a document, and the keys that objects
// hold into the document's resource tables.
//
// One walker serves drawing order, selection, export and search walks: a
// flag word (WalkFlags) says which objects are visited and how the walk
// descends, a type mask (bit 1 << type) which types reach the callback. The
// callback returns false to stop; a walk returns false when it was stopped.
//
// The resource walkers replace a table key in every object that uses it
// (after a merge, renumbering or deletion of an entry) or tell whether any
// object still uses it. They visit every live object of a list and all its
// descendants, children before their owner, hidden and locked layers too.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "engine/document/records/grobject.h"

// WalkFlags
constexpr int32_t kWalkHiddenLayers = 0x2;
constexpr int32_t kWalkLockedLayers = 0x4;
constexpr int32_t kWalkDeletedLayers = 0x8;
constexpr int32_t kWalkAll = 0x100;
constexpr int32_t kWalkSubObjects = 0x200;
constexpr int32_t kWalkEditLocked = 0x400;
constexpr int32_t kWalkDeleted = 0x800;
constexpr int32_t kWalkSelected = 0x1000;
constexpr int32_t kWalkSelectedPoints = 0x2000;
constexpr int32_t kWalkNoDescent = 0x4000;
constexpr int32_t kWalkVisibleNow = 0x8000;
constexpr int32_t kWalkChildrenFirst = 0x10000;
constexpr int32_t kWalkBackward = 0x10000000;  // this and any higher bit
constexpr int32_t kWalkEverything = 0x707;

// Receives the object, its type bit and the walk's context.
using ObjWalkProc = bool (*)(GrObjectHandle obj, uint32_t typeBit, void* context);

bool WalkDocument(DocumentRecord* doc, ObjWalkProc proc, int32_t flags, uint32_t typeMask,
                  void* context);
bool WalkObjects(GrObjectHandle first, ObjWalkProc proc, int32_t flags, void* context);
bool WalkLayerList(GrObjectHandle firstLayer, ObjWalkProc proc, int32_t flags, uint32_t typeMask,
                   void* context);
bool WalkObjectList(GrObjectHandle owner, GrObjectHandle first, ObjWalkProc proc, int32_t flags,
                    uint32_t typeMask, void* context);
bool VisitObject(GrObjectHandle owner, GrObjectHandle obj, ObjWalkProc proc, int32_t flags,
                 uint32_t typeMask, void* context);
// Non-zero unless hidden by its animated state or its "visibility" attribute.
int IsObjectVisibleNow(GrObjectHandle obj);

// ---- resource keys (old key 0 = everywhere where noted in grkeys.cpp) ----
void ReplacePenKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey);
void ReplacePenKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesPen(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesPen(GrObjectHandle first, int32_t key);

void ReplaceLineStyleKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey);
void ReplaceLineStyleKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesLineStyle(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesLineStyle(GrObjectHandle first, int32_t key);

void ReplaceShadowKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey);
void ReplaceShadowKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesShadow(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesShadow(GrObjectHandle first, int32_t key);

// 0, or kErrMemory when a text's colours, shared with other texts, could not
// be copied to change them (the tree's other objects are still changed).
int ReplaceColorKey(GrObjectHandle obj, int32_t oldKey, int32_t newKey);
int ReplaceColorKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesColor(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesColor(GrObjectHandle first, int32_t key);

void ReplaceHatchingKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesHatching(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesHatching(GrObjectHandle first, int32_t key);

void ReplacePatternKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectUsesPattern(GrObjectHandle obj, int32_t key);
bool ObjectTreeUsesPattern(GrObjectHandle first, int32_t key);

// Every key the tree's live objects use, gathered in one walk: what the
// ObjectTreeUses... functions above answer for one key, for all keys at
// once. A writer that asks for each entry of the document's tables whether
// it is used would otherwise walk the whole drawing once per entry. Key 0
// of hatchings and patterns means any, as there.
struct TreeKeyUsage {
  std::unordered_set<int32_t> pens, lineStyles, shadows, colors, hatchings, patterns;

  bool UsesPen(int32_t key) const { return pens.count(key) != 0; }
  bool UsesLineStyle(int32_t key) const { return lineStyles.count(key) != 0; }
  bool UsesShadow(int32_t key) const { return shadows.count(key) != 0; }
  bool UsesColor(int32_t key) const { return colors.count(key) != 0; }
  bool UsesHatching(int32_t key) const { return key == 0 ? !hatchings.empty() : hatchings.count(key) != 0; }
  bool UsesPattern(int32_t key) const { return key == 0 ? !patterns.empty() : patterns.count(key) != 0; }
};
void CollectTreeKeyUsage(GrObjectHandle first, TreeKeyUsage* out);

void ReplaceCalloutStyleKeyInTree(GrObjectHandle first, int32_t oldKey, int32_t newKey);
bool ObjectTreeUsesCalloutStyle(GrObjectHandle first, int32_t key);

// pairs: count (stored id, current id) u16 pairs.
void RemapFontsInTree(GrObjectHandle first, Handle pairs, int32_t count);

// ---- segment styles of the selection ----
// Key -1 re-validates the style's pen; -256 sets no pen, line style 1, no
// shadow; another key takes the pen entry's line style and shadow.
void SetSegmentPen(int32_t penKey, SegmentStyle* style, const DocTables* tables);
void ApplyPenToSelectedSegments(const DocTables* tables, GrObjectHandle obj, int32_t penKey);
void SetSelectedSegmentsLineStyle(GrObjectHandle obj, int32_t lineStyleKey);
// ApplyPenToSelectedSegments then SetSelectedSegmentsLineStyle, in one pass
// over the records where that gives the same: readers give every object
// they make its pen and line style, and each pass rewrites every record.
void ApplyPenAndLineStyleToSelectedSegments(const DocTables* tables, GrObjectHandle obj,
                                            int32_t penKey, int32_t lineStyleKey);
void ClearShadowOfSelectedSegments(GrObjectHandle obj);
float MaxPenWidthOfObject(GrObjectHandle obj);
