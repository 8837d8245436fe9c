// layers.h: the layers of a document, its root object and the layer table.
//
// The top-level list of a document holds only layers (GROBJ_LAYER); every
// drawn object lives in the child tree of one layer. Each document has one
// standard layer (kind 1) and one background layer (kind 2), which cannot be
// deleted; at most one layer is active. The root object is a group whose
// information id is "$ROOT" and whose first child is the first layer (the
// layers do not name it as their parent).
//
// Operations take the DocumentRecord (null: the current document of the
// object model) rather than its window, so that documents without a window
// (tools, tests, headless loading) work alike.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"

constexpr char16_t kRedliningLayerName[] = u"__Redlining__";
constexpr char16_t kRootObjectId[] = u"$ROOT";

struct LayerTableEntry {
  char16_t name[kLayerNameChars];
  int32_t selected;  // -1: the layer is taken
};

// A layer with the document's next id and the defaults (visible, unlocked,
// printable, exportable, ordinary, inactive), pushed at the front of the
// top-level list when doc is given. Null when out of memory.
GrObjectHandle NewLayer(DocumentRecord* doc, const char16_t* name);
// Background, then standard layer (so the standard layer comes first), the
// standard layer active, and the root object.
bool AddDefaultLayers(DocumentRecord* doc);
int MakeRootObject(DocumentRecord* doc);
GrObjectHandle FindLayerByName(GrObjectHandle first, const char16_t* name);
GrObjectHandle GetStandardLayer(DocumentRecord* doc);
GrObjectHandle GetBackgroundLayer(DocumentRecord* doc);
GrObjectHandle GetActiveLayer(DocumentRecord* doc);
// Refused in a 3D view without layer editing (view mode bit 0 without 0x10).
void SetActiveLayer(DocumentRecord* doc, GrObjectHandle layer);
int32_t CountLayers(DocumentRecord* doc);
// Standard, background and undeletable (locked 2) layers stay.
void DeleteLayer(GrObjectHandle layer, DocumentRecord* doc);
void AddToLayer(GrObjectHandle layer, GrObjectHandle chain);
void AddToActiveLayer(DocumentRecord* doc, GrObjectHandle chain);
GrObjectHandle GetObjectLayer(GrObjectHandle obj, DocumentRecord* doc);
void UpdateGroupBounds(GrObjectHandle group);
// Ends the clipping of an object that clips its children: the object is
// deselected, its children are selected and put at the front of its layer,
// and it keeps neither children nor its clipping flag; the layer's box is
// measured again. Nothing happens for an object outside any layer or
// without children. Object editing calls it (through the releaseSubObjects
// hook) before it changes such an object's outline.
void ReleaseClippedChildren(GrObjectHandle obj);
// mode 1 sets, 0 clears, -1 toggles; layers not in the document are ignored.
void ShowLayer(int32_t mode, DocumentRecord* doc, GrObjectHandle layer);
void LockLayer(int32_t mode, DocumentRecord* doc, GrObjectHandle layer);
void SetLayerExportable(DocumentRecord* doc, int32_t mode, GrObjectHandle layer);
// After a native file was read: standard and background layers renamed to
// the current texts, missing ones added at the end. Returns the new first
// object (it may change when the list was empty).
GrObjectHandle FixStandardLayers(GrObjectHandle first);
// A layer from another document: merged into the layer of the same kind or
// the redlining layer, else renamed; returns true with merged set.
bool MergeLayerIntoDocument(GrObjectHandle layer, bool* merged, DocumentRecord* doc);
bool InsertLayer(GrObjectHandle layer, DocumentRecord* doc);
// name holds kLayerNameChars units.
void RenameLayerUnique(GrObjectHandle first, char16_t* name);
// mode 0 every live layer, 1 exportable, 2 printable; last layer first.
int BuildLayerTable(GrObjectHandle first, Handle* out, int32_t mode);
int32_t FindLayerTableEntry(Handle table, const char16_t* name);
