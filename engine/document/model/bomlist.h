// bomlist.h: bills of materials: the document's BOM lists, their items,
// and the links between items, callouts and objects.
//
// The links run both ways: an item names its callout and its objects; the
// callout carries (BOM id, item id); every object of an item carries that
// pair among its information's BOM connections. The functions here keep
// both sides in step when callouts or objects go away.
//
// The document's lists are one Handle of BomList records (DocumentRecord::
// bomList); each list owns its column records and its items, each item its
// BomItemObject records (with their node paths and data).
//
// Operations that name "the front document" take a DocumentRecord* (null:
// the current document of the object model).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/files/osfile.h"

struct BomColumn {
  int32_t value;
  int32_t byteLength;  // bytes of this column's data per item in the file
};

constexpr int32_t kBomInternal = 0x1;  // an item lives only with its callout

struct BomList {
  int32_t id;
  int32_t flags;
  int32_t columnCount;
  Handle columns;  // BomColumn records (owned)
  Handle items;    // BomItem records (owned), or null
  char16_t name[512];
};

struct BomItem {
  int32_t bomId;
  int32_t itemId;
  Handle objects;  // BomItemObject records (owned), or null
  GrObjectHandle callout;
  int32_t reserved;
  char16_t text[256];
};

struct BomItemObject {
  GrObjectHandle object;
  Handle path;  // ModelNodePath (owned), or null for the whole object
  Handle data;  // owned, or null
};

int32_t BOM_CountLists(Handle lists);
BomList* BOM_Lists(Handle lists);
int32_t BOM_CountItems(const BomList* list);
BomItem* BOM_Items(const BomList* list);

// One default list: id 1, flags 3, named by string 16465 (empty without it).
int BOM_InitBomList(Handle* out);
void BOM_RemoveAll(Handle lists);
void BOM_DeleteListOfItems(Handle items);
// The item, or null (a pair (0, 0), a missing list or item).
BomItem* BOM_GetItem(int32_t bomId, int32_t itemId, DocumentRecord* doc);
GrObjectHandle GetBomItemCallout(int32_t bomId, int32_t itemId, DocumentRecord* doc);
int32_t CountBomItemObjects(const BomItem* item);
BomItemObject* GetBomItemObjects(const BomItem* item);
int AddBomItemObject(BomItem* item, GrObjectHandle obj);
void FreeBomItemObjects(BomItem* item);
void SetCalloutBomItem(GrObjectHandle callout, const BomItem* item);
void ClearBomItemCallout(BomItem* item);

// Appends the pair to the object's BOM connections (objects with information only).
int BOM_SetBomInfoToObject(GrObjectHandle obj, int32_t bomId, int32_t itemId);
int32_t CountObjectBomConnections(GrObjectHandle obj);
void RemoveObjectBomConnection(const BomItem* item, Handle info);
// Frees the information's BOM connections (part of DisposeObjectInfo).
void BOM_DisposeObjectBomInfo(Handle info);
int BOM_ClearObjectBomConnection(BomItem* item);
int BOM_RemoveObjectFromItemObjectList(BomItem* item, GrObjectHandle obj);
// Removes the object from every item its connections name (in doc, null: current).
void RemoveObjectFromBoms(GrObjectHandle obj);
// A callout's pair goes away: internal lists lose the item, others unlink
// the callout. The pair is zeroed.
void BOM_DisposeBomItem(int32_t* bomId, int32_t* itemId, DocumentRecord* doc);
int RemoveItemsWithoutCallout(BomList* list);

// Reads count lists into lists (count zeroed BomList records the caller
// made); objects and callouts are found by object id under root. Every count
// and length is checked against the bytes left. The last failing status is
// returned; a failing list is left empty.
int BOM_ReadBomList(BomList* lists, int32_t count, GrObjectHandle root, FileRecord* f, bool wideText);
// Writes lists in the form BOM_ReadBomList reads (column data as zeros).
int BOM_WriteBomList(const BomList* lists, int32_t count, FileRecord* f, bool wideText);

// Frees the BOM item a callout names (bomId, bomItemId), as a callout is freed.
void BOM_FreeCalloutItem(GrObjectHandle callout);
