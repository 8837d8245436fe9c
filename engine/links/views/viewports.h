// viewports.h: the document's list of named view ports.
//
// A view port is a named view of a drawing: a rectangle to show and the
// states its layers take (visible, locked, printable, exportable, active).
// The CGM reader makes them from WebCGM view contexts, native files keep
// them, and links name them by their key name ("#name(qorvp_<key>)").
//
// The list is one Handle of entries back to back (oldrecords.h:
// ViewPortHeader, then its ViewPortLayer entries), each walked by its size
// word, 280 + 132 x layer count. Every walk here stops at the first entry
// whose size word does not fit that rule or the Handle, so a damaged list
// is read as far as it is whole.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/document/texts/oldrecords.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// Layer-entry flag bits.
enum ViewPortLayerBits : uint32_t {
  kViewLayerFirstFlag = 0x1,  // the layer's first flag byte
  kViewLayerActive = 0x2,
  kViewLayerVisible = 0x4,
  kViewLayerLocked = 0x8,
  kViewLayerPrintable = 0x10,
  kViewLayerExportable = 0x20,
};

// The byte size an entry with `layers` layer entries takes.
constexpr int32_t ViewPortEntrySize(int32_t layers) { return kViewPortHeaderSize + kViewPortLayerSize * layers; }

// The entries of a list (null or empty: none), in order; each points into
// the Handle's block, valid until the list changes.
int32_t CountViewPorts(Handle list);
ViewPortHeader* ViewPortAt(Handle list, int32_t index);
// The layer entries following an entry.
inline ViewPortLayer* ViewPortLayers(ViewPortHeader* entry) {
  return reinterpret_cast<ViewPortLayer*>(reinterpret_cast<uint8_t*>(entry) + kViewPortHeaderSize);
}

// "qorvp_<n>" for the smallest n from 1 to 32766 that no entry bears; when
// all are taken, "qorvp_32766". out holds kViewPortNameChars units.
void UniqueViewPortName(Handle list, char16_t* out);

// Appends a copy of the entry (its header and its layer entries; the size
// word is set from the count) to *list, making the list when there is none;
// an entry without a name is given UniqueViewPortName. 0, kErrBadHandle for
// a count past what a list can hold, kErrMemory.
int AddViewPortToList(Handle* list, const ViewPortHeader* entry, const ViewPortLayer* layers);
// The same for a document, whose list it stores (null: kErrBadHandle).
int AddViewPort(DocumentRecord* doc, const ViewPortHeader* entry, const ViewPortLayer* layers);

// The first entry whose key name equals the text exactly; null for an empty
// text or list.
ViewPortHeader* FindViewPortByKey(Handle list, const char16_t* key);
// The first entry whose key name, made safe (MakeSafeViewName), equals the
// text; its real key name is copied to outKey (kViewPortNameChars units).
bool FindViewPortBySafeName(Handle list, const char16_t* text, char16_t* outKey);
// The document's entry whose key name is "Seite 1" (the first page), or null.
ViewPortHeader* FindFirstPageViewPort(const DocumentRecord* doc);

// Moves every entry's rectangle by dx, dy.
void OffsetViewPortList(Handle list, double dx, double dy);
void OffsetViewPorts(DocumentRecord* doc, double dx, double dy);
// Every entry's rectangle becomes the bounds of its four corners mapped by
// the matrix (a picture placed, mirrored or turned takes its views along).
void TransformViewPortList(Handle list, const Matrix3* m);
void TransformViewPorts(DocumentRecord* doc, const Matrix3* m);

// After the standard and background layers were renamed to the texts of
// strings 2540 and 2541, the layer entries naming the old names follow.
// Nothing happens when either old name is empty.
void RenameDefaultLayersInViewPorts(Handle list, const char16_t* oldStandard, const char16_t* oldBackground);

// Links that name a view port of the document, rewritten to be view-port
// links (a walk callback; context: a ViewPortLinkRepair). Without
// normalise: a link to an object whose id or name is the key name of a view
// port becomes a link to that view port. With it: every link is first
// written in canonical form, and a view-port link without a file part whose
// name no view port bears, but whose safe form (MakeSafeViewName) one of
// them has, is pointed at that view port. Never stops the walk.
struct ViewPortLinkRepair {
  Handle list;
  bool normalise;
};
bool RepairViewPortLinks(GrObjectHandle obj, uint32_t typeBit, void* context);
// The same over every object of the document.
void RepairDocViewPortLinks(DocumentRecord* doc, bool normalise);

// The name with blanks as '_'; letters, digits, '$', '+', '-', '_' kept;
// any other character below 0x100 as two lower-case hex digits; characters
// from 0x100 up kept as they are. out holds 3 x the name's length + 1 units,
// at most kViewPortNameChars * 3.
void MakeSafeViewName(char16_t* out, const char16_t* name);
