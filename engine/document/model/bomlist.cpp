// BOM lists and items, and the links between items, callouts and objects.
#include "engine/document/model/bomlist.h"

#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelnodes.h"
#include "qor_common/log/oslog.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

// Handles carry no record count. It is the handle's byte size divided by one of these in-memory
// sizes, so a handle must always grow and shrink by whole records.
constexpr int32_t kListSize = static_cast<int32_t>(sizeof(BomList));
constexpr int32_t kItemSize = static_cast<int32_t>(sizeof(BomItem));
constexpr int32_t kObjSize = static_cast<int32_t>(sizeof(BomItemObject));
constexpr int32_t kPairSize = static_cast<int32_t>(sizeof(BomConnection));

constexpr int32_t kBomLogWarning = 2;
constexpr int32_t kBomLogNote = 4;
constexpr int32_t kBomLogInfo = 8;

#define BOM_LOG(type, ...) OS_WriteLog("bom_item", __LINE__, false, type, 0, 0, 0, __VA_ARGS__)

// A null result covers both a missing current document and a document without lists. Callers need
// not tell them apart, because counting the lists of a null handle gives 0.
Handle DocLists(DocumentRecord* doc) {
  if (!doc) doc = OBJ_CurrentDocument();
  return doc ? doc->bomList : nullptr;
}

// Linear search, so the first list wins if two share an id. The result points into the handle's
// data, not at a copy.
BomList* FindList(Handle lists, int32_t id) {
  for (int32_t i = 0, n = BOM_CountLists(lists); i < n; ++i)
    if (BOM_Lists(lists)[i].id == id) return &BOM_Lists(lists)[i];
  return nullptr;
}

int32_t ItemIndex(const BomList* list, int32_t itemId) {
  for (int32_t i = 0, n = BOM_CountItems(list); i < n; ++i)
    if (BOM_Items(list)[i].itemId == itemId) return i;
  return -1;
}

// Frees what the record owns but not the graphic object it names. Zeroing the record afterwards
// means no stale path or data handle stays behind if its bytes remain in the list.
void FreeItemObject(BomItemObject* o) {
  FreeModelNodePath(o->path);
  SL_DisposeHandle(o->data);
  *o = {};
}

bool CalloutLive(GrObjectHandle c) { return c && OBJ_IsLive(c); }

// Returns -1 when the remaining length can't be determined. Fits then lets the request through,
// and the reads themselves have to report the end of the data.
int64_t Left(FileRecord* f) {
  int64_t left = 0;
  return OS_GetBytesLeft(f, &left) == 0 ? left : -1;
}
// Takes 64 bits so that callers can multiply a count from the file by a record size before it is
// narrowed. Negative sizes are refused even when the remaining length is unknown.
bool Fits(FileRecord* f, int64_t bytes) {
  const int64_t left = Left(f);
  return bytes >= 0 && (left < 0 || bytes <= left);
}

// A native-format string into a fixed field of cap units (terminated).
int ReadTextField(FileRecord* f, char16_t* out, int32_t cap, bool wide) {
  Handle h = nullptr;
  const int st = OS_ReadTextHandle(f, &h, wide, 0);
  // Done before the status check, so the field is a valid empty string both on failure and when no
  // text handle came back.
  out[0] = 0;
  if (st != 0) return st;
  if (h) STR_CopyBoundedW(out, static_cast<const char16_t*>(SL_HandleData(h)), cap);
  SL_DisposeHandle(h);
  return 0;
}

}  // namespace

int32_t BOM_CountLists(Handle lists) { return lists ? SL_GetHandleSize(lists) / kListSize : 0; }
BomList* BOM_Lists(Handle lists) { return static_cast<BomList*>(SL_HandleData(lists)); }
int32_t BOM_CountItems(const BomList* list) {
  return list && list->items ? SL_GetHandleSize(list->items) / kItemSize : 0;
}
BomItem* BOM_Items(const BomList* list) {
  return list ? static_cast<BomItem*>(SL_HandleData(list->items)) : nullptr;
}

int BOM_InitBomList(Handle* out) {
  if (!out) return kErrBadHandle;
  BomList l{};
  l.id = 1;
  // 3 includes the kBomInternal bit (3 & 1 = 1), so items of the default list are removed along
  // with their callouts.
  l.flags = 3;
  char16_t name[kStringResourceChars];
  if (OS_LoadStringResource(name, 16465) == 0) STR_CopyBoundedW(l.name, name, 512);
  return SL_NewHandleFromBytes(kListSize, out, &l);
}

// Both links must be undone while the item records still exist, since they hold the callout, the
// objects and the id pair to look for. The handle is gone on return, so the caller has to drop its
// own copy.
void BOM_DeleteListOfItems(Handle items) {
  auto* it = static_cast<BomItem*>(SL_HandleData(items));
  for (int32_t i = 0, n = items ? SL_GetHandleSize(items) / kItemSize : 0; i < n; ++i) {
    ClearBomItemCallout(&it[i]);
    BOM_ClearObjectBomConnection(&it[i]);
  }
  SL_DisposeHandle(items);
}

// Takes the lists handle itself and cannot reset the caller's variable, which must not be used
// afterwards.
void BOM_RemoveAll(Handle lists) {
  for (int32_t i = 0, n = BOM_CountLists(lists); i < n; ++i) {
    BomList& l = BOM_Lists(lists)[i];
    BOM_DeleteListOfItems(l.items);
    SL_DisposeHandle(l.columns);
    l.items = l.columns = nullptr;
  }
  SL_DisposeHandle(lists);
}

BomItem* BOM_GetItem(int32_t bomId, int32_t itemId, DocumentRecord* doc) {
  // The pair (0, 0) means "not linked" and is answered without a warning. A pair with just one
  // zero is still looked up.
  if (bomId == 0 && itemId == 0) return nullptr;
  Handle lists = DocLists(doc);
  if (!lists) {
    BOM_LOG(kBomLogWarning, u"BOM_GetItem: No BOM loaded.\r\n");
    return nullptr;
  }
  BomList* l = FindList(lists, bomId);
  if (!l) {
    BOM_LOG(kBomLogWarning, u"BOM_GetItem: BOM with ID %ld not found.\r\n", bomId);
    return nullptr;
  }
  const int32_t i = ItemIndex(l, itemId);
  // This points into the list's items handle. Look the item up again after items have been added
  // or deleted instead of keeping the pointer.
  return i < 0 ? nullptr : &BOM_Items(l)[i];
}

GrObjectHandle GetBomItemCallout(int32_t bomId, int32_t itemId, DocumentRecord* doc) {
  const BomItem* it = BOM_GetItem(bomId, itemId, doc);
  return it && CalloutLive(it->callout) ? it->callout : nullptr;
}

int32_t CountBomItemObjects(const BomItem* item) {
  return item && item->objects ? SL_GetHandleSize(item->objects) / kObjSize : 0;
}
BomItemObject* GetBomItemObjects(const BomItem* item) {
  return CountBomItemObjects(item) ? static_cast<BomItemObject*>(SL_HandleData(item->objects)) : nullptr;
}

// Links the item side only; the object side needs BOM_SetBomInfoToObject. Duplicates are not
// filtered, so an object added twice has two records. Null path and data stand for the whole
// object.
int AddBomItemObject(BomItem* item, GrObjectHandle obj) {
  if (!item) return kErrBadHandle;
  const BomItemObject rec{obj, nullptr, nullptr};
  return item->objects ? SL_AppendToHandle(item->objects, &rec, kObjSize)
                       : SL_NewHandleFromBytes(kObjSize, &item->objects, &rec);
}

// Leaves the pairs stored with the objects untouched. To undo both sides use
// BOM_ClearObjectBomConnection, which removes those pairs first and then calls this.
void FreeBomItemObjects(BomItem* item) {
  if (!item) return;
  for (int32_t i = 0, n = CountBomItemObjects(item); i < n; ++i) FreeItemObject(&GetBomItemObjects(item)[i]);
  SL_DisposeHandle(item->objects);
  item->objects = nullptr;
}

// Writes just the callout's side of the link; item->callout is set by the caller. The item's ids
// must already be filled in, because they are copied here.
void SetCalloutBomItem(GrObjectHandle callout, const BomItem* item) {
  if (OBJ_Type(callout) != GROBJ_CALLOUT || !item) return;
  auto* c = OBJ_Rec<GrCalloutObject>(callout);
  c->bomId = item->bomId;
  c->bomItemId = item->itemId;
}

void ClearBomItemCallout(BomItem* item) {
  if (!item) return;
  if (OBJ_Type(item->callout) == GROBJ_CALLOUT) {
    auto* c = OBJ_Rec<GrCalloutObject>(item->callout);
    // With the pair zeroed, a later BOM_FreeCalloutItem on this callout sees (0, 0) and returns
    // without searching for an item.
    c->bomId = c->bomItemId = 0;
  }
  item->callout = nullptr;
}

int BOM_SetBomInfoToObject(GrObjectHandle obj, int32_t bomId, int32_t itemId) {
  const GrObjectHeader* o = OBJ_Header(obj);
  // An object without information can't hold connections. That counts as success, so a return of 0
  // does not prove that a pair was stored.
  if (!o || !OBJ_Info(obj)) return 0;
  const BomConnection pair{bomId, itemId};
  ObjectInfoHeader* h = INFO_Header(OBJ_Info(obj));
  const int st = h->bomConnections ? SL_AppendToHandle(h->bomConnections, &pair, kPairSize)
                                   : SL_NewHandleFromBytes(kPairSize, &h->bomConnections, &pair);
  BOM_LOG(kBomLogInfo, u"BOM_SetBomInfoToObject:  Add. err=%ld\r\n", st);
  return st;
}

int32_t CountObjectBomConnections(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  const ObjectInfoHeader* h = o ? INFO_Header(OBJ_Info(obj)) : nullptr;
  return h && h->bomConnections ? SL_GetHandleSize(h->bomConnections) / kPairSize : 0;
}

// Removes one matching pair per call. An object listed twice in an item has two pairs, and
// BOM_ClearObjectBomConnection calls this once per record.
void RemoveObjectBomConnection(const BomItem* item, Handle info) {
  ObjectInfoHeader* h = INFO_Header(info);
  if (!item || !h || !h->bomConnections) return;
  const int32_t n = SL_GetHandleSize(h->bomConnections) / kPairSize;
  auto* p = static_cast<BomConnection*>(SL_HandleData(h->bomConnections));
  for (int32_t i = 0; i < n; ++i) {
    if (p[i].bomId != item->bomId || p[i].itemId != item->itemId) continue;
    // The last pair fills the gap, so order is not kept: removing A from A, B, C leaves C, B. The
    // copy must come before the handle shrinks and cuts off the last pair.
    p[i] = p[n - 1];
    if (n == 1) {
      SL_DisposeHandle(h->bomConnections);
      h->bomConnections = nullptr;
    } else {
      SL_SetHandleSize(h->bomConnections, (n - 1) * kPairSize);
    }
    return;
  }
}

// Items that list the object keep their records. RemoveObjectFromBoms finds those items through
// these pairs, so it has to run before this.
void BOM_DisposeObjectBomInfo(Handle info) {
  ObjectInfoHeader* h = INFO_Header(info);
  if (!h || !h->bomConnections) return;
  SL_DisposeHandle(h->bomConnections);
  h->bomConnections = nullptr;
}

int BOM_ClearObjectBomConnection(BomItem* item) {
  if (!item) {
    BOM_LOG(kBomLogWarning, u"BOM_ClearObjectBomConnection: BOM item pointer is NULL.\r\n");
    return 0;
  }
  for (int32_t i = 0, n = CountBomItemObjects(item); i < n; ++i) {
    GrObjectHandle o = GetBomItemObjects(item)[i].object;
    if (!o || !OBJ_Header(o)) continue;
    if (!OBJ_Info(o)) {
      BOM_LOG(kBomLogWarning,
              u"BOM_ClearObjectBomConnection: List of Objects contains a non-object element.\r\n");
      break;
    }
    RemoveObjectBomConnection(item, OBJ_Info(o));
  }
  // Comes last because the loop above reads the objects from this list.
  FreeBomItemObjects(item);
  return 0;
}

int BOM_RemoveObjectFromItemObjectList(BomItem* item, GrObjectHandle obj) {
  if (!item) return 0;
  // Runs backwards so that a deletion only shifts records already checked. With A, B, A and obj A,
  // index 2 goes, B stays, then index 0 goes, leaving B.
  for (int32_t i = CountBomItemObjects(item) - 1; i >= 0; --i) {
    if (GetBomItemObjects(item)[i].object != obj) continue;
    FreeItemObject(&GetBomItemObjects(item)[i]);
    const int st = SL_DeleteHandleBytes(item->objects, kObjSize, i * kObjSize);
    if (st != 0) return st;
  }
  // An emptied list goes back to null, the same state as an item that never had objects, so
  // AddBomItemObject starts a new handle.
  if (item->objects && SL_GetHandleSize(item->objects) == 0) {
    SL_DisposeHandle(item->objects);
    item->objects = nullptr;
  }
  return 0;
}

// Changes the items only; the object's own pairs stay, which keeps n valid throughout the loop.
// Items are looked up in the current document, and a pair whose item is not found is skipped.
void RemoveObjectFromBoms(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  const ObjectInfoHeader* h = o ? INFO_Header(OBJ_Info(obj)) : nullptr;
  if (!h || !h->bomConnections) return;
  const int32_t n = SL_GetHandleSize(h->bomConnections) / kPairSize;
  for (int32_t i = 0; i < n; ++i) {
    const BomConnection p = static_cast<BomConnection*>(SL_HandleData(h->bomConnections))[i];
    if (BOM_RemoveObjectFromItemObjectList(BOM_GetItem(p.bomId, p.itemId, nullptr), obj) != 0) return;
  }
}

void BOM_DisposeBomItem(int32_t* bomId, int32_t* itemId, DocumentRecord* doc) {
  if (!bomId || !itemId) return;
  // The pointers may refer to the callout's own fields, as in BOM_FreeCalloutItem. The ids are
  // therefore copied before the pair is zeroed, and the search uses the copies.
  const int32_t b = *bomId, i = *itemId;
  *bomId = *itemId = 0;
  if (b == 0 && i == 0) return;
  BomList* l = FindList(DocLists(doc), b);
  if (!l) {
    BOM_LOG(kBomLogWarning, u"BOM_DisposeBomItem: BOM with ID %ld not found.\r\n", b);
    return;
  }
  const int32_t at = ItemIndex(l, i);
  if (at < 0) {
    BOM_LOG(kBomLogWarning, u"BOM_DisposeBomItem: Item ID %ld on BOM %ld not found.\r\n", i, b);
    return;
  }
  BomItem* it = &BOM_Items(l)[at];
  // An internal item is unlinked first and deleted last, since both cleanup calls still read it.
  // In other lists the item keeps its text and objects and loses just its callout.
  if (l->flags & kBomInternal) {
    BOM_ClearObjectBomConnection(it);
    ClearBomItemCallout(it);
    SL_DeleteHandleBytes(l->items, kItemSize, at * kItemSize);
  } else {
    it->callout = nullptr;
  }
}

int RemoveItemsWithoutCallout(BomList* list) {
  if (!list || !(list->flags & kBomInternal)) return 0;
  int32_t removed = 0;
  // Backwards, so deleting item i does not move the items still to be checked.
  for (int32_t i = BOM_CountItems(list) - 1; i >= 0; --i) {
    BomItem* it = &BOM_Items(list)[i];
    if (CalloutLive(it->callout)) continue;
    ClearBomItemCallout(it);
    BOM_ClearObjectBomConnection(it);
    if (SL_DeleteHandleBytes(list->items, kItemSize, i * kItemSize) != 0) {
      OS_WriteLog("bom_item", __LINE__, true, kLogTypeError, 0, 0, 0, u"Couldn't delete BOM item #%d.\r\n",
                  it->itemId);
      // The item stays in the list, already stripped of its callout and objects, and is not
      // counted as removed.
      continue;
    }
    ++removed;
  }
  if (removed)
    OS_WriteLog("bom_item", __LINE__, true, kBomLogNote, 0, 0, 0,
                u"Removed %d items that had no callout from internal BOM #%d.\r\n", removed, list->id);
  return 0;
}

namespace {

// Reads id, flags and column count, then the columns, the name, the item count and the items. On
// failure the list may be partly filled; BOM_ReadBomList clears it.
int ReadOneList(BomList* l, GrObjectHandle root, FileRecord* f, bool wide) {
  int32_t head[3];
  int st = OS_ReadLongsBE(head, f, 3);
  if (st != 0) return st;
  l->id = head[0];
  l->flags = head[1];
  const int32_t columns = head[2];
  if (columns > 0) {
    // Each column is two 32-bit values in the file, hence 8 bytes here and columns * 2 longs
    // below.
    if (!Fits(f, int64_t{columns} * 8)) return kErrEndOfData;
    st = SL_NewHandle(columns * 8, &l->columns, true);
    if (st == 0) st = OS_ReadLongsBE(static_cast<int32_t*>(SL_HandleData(l->columns)), f, columns * 2);
    if (st != 0) return st;
    l->columnCount = columns;
  }
  // The bytes the columns add to every item (each length checked, the sum too).
  int64_t columnBytes = 0;
  for (int32_t c = 0; c < l->columnCount; ++c) {
    const int32_t len = static_cast<BomColumn*>(SL_HandleData(l->columns))[c].byteLength;
    if (len < 0) return kErrBadHandle;
    columnBytes += len;
  }
  st = ReadTextField(f, l->name, 512, true);
  int32_t items = 0;
  if (st == 0) st = OS_ReadLongBE(f, &items);
  if (st != 0) return st;
  if (items == 0) {
    BOM_LOG(kBomLogWarning, u"BOM_ReadBomList: BOM # %ld contains no items.\r\n", l->id);
    return 0;
  }
  // An item takes at least its ids, its text count, callout id and object count.
  if (items < 0) return kErrBadHandle;
  // Checked before memory is requested for the items. For example, 10 items with columns of 4 and
  // 6 bytes need at least 10 * (20 + 10) = 300 bytes.
  if (!Fits(f, int64_t{items} * (20 + columnBytes))) return kErrEndOfData;
  st = SL_NewHandle(items * kItemSize, &l->items, true);
  for (int32_t i = 0; i < items && st == 0; ++i) {
    BomItem* it = &BOM_Items(l)[i];
    int32_t ids[2];
    st = OS_ReadLongsBE(ids, f, 2);
    it->bomId = ids[0];
    it->itemId = ids[1];
    if (st == 0) st = ReadTextField(f, it->text, 256, wide);
    int32_t tail[2] = {};
    if (st == 0) st = OS_ReadLongsBE(tail, f, 2);
    if (st != 0) break;
    if (tail[1] < 0) {
      st = kErrBadHandle;
      break;
    }
    // What is left of this item: 4 bytes per object id plus its column data. Three objects and 10
    // column bytes need 3 * 4 + 10 = 22.
    if (!Fits(f, int64_t{tail[1]} * 4 + columnBytes)) {
      st = kErrEndOfData;
      break;
    }
    // A missing callout is not an error. The item is read to its end to keep the file position
    // right, and an internal list drops it after the loop.
    GrObjectHandle callout = FindObjectById(root, tail[0]);
    if (callout && OBJ_Type(callout) == GROBJ_CALLOUT) {
      it->callout = callout;
      SetCalloutBomItem(callout, it);
    } else {
      BOM_LOG(kBomLogWarning, u"BOM_ReadBomList: Callout not found for BOM %ld item %ld\r\n", it->bomId,
              it->itemId);
    }
    for (int32_t k = 0; k < tail[1] && st == 0; ++k) {
      int32_t id = 0;
      st = OS_ReadLongBE(f, &id);
      if (st != 0) break;
      GrObjectHandle obj = FindObjectById(root, id);
      if (!obj) {
        BOM_LOG(kBomLogWarning, u"BOM_ReadBomList: Object %ld not found for BOM %ld item %ld\r\n", id,
                it->bomId, it->itemId);
        continue;
      }
      st = AddBomItemObject(&BOM_Items(l)[i], obj);
      if (st == 0) BOM_SetBomInfoToObject(obj, it->bomId, it->itemId);
    }
    for (int32_t c = 0; c < l->columnCount && st == 0; ++c) {
      const int32_t len = static_cast<BomColumn*>(SL_HandleData(l->columns))[c].byteLength;
      // Column data is not kept, but it must be stepped over to reach the next item. Lengths were
      // checked to be non-negative, so this moves forward only.
      if (len > 0) st = OS_SetFilePos(f, len, kFilePosRelative);
    }
  }
  // Waits until the loop is done, because removing items earlier would shift the indexes it uses.
  if (st == 0 && (l->flags & kBomInternal)) RemoveItemsWithoutCallout(l);
  return st;
}

// Zeroing the whole record also resets columnCount, which must not outlive the columns handle.
void ClearList(BomList* l) {
  BOM_DeleteListOfItems(l->items);
  SL_DisposeHandle(l->columns);
  *l = {};
}

}  // namespace

int BOM_ReadBomList(BomList* lists, int32_t count, GrObjectHandle root, FileRecord* f, bool wide) {
  if (!lists || !f || count < 0) return kErrBadHandle;
  int last = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int st = ReadOneList(&lists[i], root, f, wide);
    if (st != 0) {
      // A damaged list keeps nothing half-read.
      ClearList(&lists[i]);
      last = st;
      if (st == kErrEndOfData) break;  // nothing follows a cut list
    }
  }
  // A good list does not reset the status: if the first of two fails and the second reads well,
  // the first one's status is returned.
  return last;
}

int BOM_WriteBomList(const BomList* lists, int32_t count, FileRecord* f, bool wide) {
  if (!lists || !f) return kErrBadHandle;
  int st = 0;
  for (int32_t i = 0; i < count && st == 0; ++i) {
    const BomList& l = lists[i];
    const int32_t head[3] = {l.id, l.flags, l.columnCount};
    st = OS_WriteLongsBE(head, f, 3);
    if (st == 0 && l.columnCount > 0)
      st = OS_WriteLongsBE(static_cast<const int32_t*>(SL_HandleData(l.columns)), f, l.columnCount * 2);
    // The name is written wide whatever the wide argument says, matching the reader; only the item
    // text follows the argument.
    if (st == 0) st = OS_WriteText(l.name, f, true);
    const int32_t items = BOM_CountItems(&l);
    if (st == 0) st = OS_WriteLongBE(f, items);
    for (int32_t k = 0; k < items && st == 0; ++k) {
      const BomItem& it = BOM_Items(&l)[k];
      const int32_t ids[2] = {it.bomId, it.itemId};
      st = OS_WriteLongsBE(ids, f, 2);
      if (st == 0) st = OS_WriteText(it.text, f, wide);
      const int32_t objs = CountBomItemObjects(&it);
      // A missing callout is written as id 0. The object count covers null objects too, which are
      // also written as 0, so the count matches the ids that follow.
      const int32_t tail[2] = {it.callout ? OBJ_Header(it.callout)->id : 0, objs};
      if (st == 0) st = OS_WriteLongsBE(tail, f, 2);
      for (int32_t o = 0; o < objs && st == 0; ++o) {
        GrObjectHandle obj = GetBomItemObjects(&it)[o].object;
        st = OS_WriteLongBE(f, obj ? OBJ_Header(obj)->id : 0);
      }
      for (int32_t c = 0; c < l.columnCount && st == 0; ++c) {
        const int32_t len = static_cast<const BomColumn*>(SL_HandleData(l.columns))[c].byteLength;
        // Keeps the length announced in the column record: a 6-byte column gives six zero bytes,
        // exactly what the reader skips.
        for (int32_t b = 0; b < len && st == 0; ++b) st = OS_WriteBytes(f, "\0", 1);
      }
    }
  }
  return st;
}

// Call this while the callout's record still exists, since its pair is read and zeroed in place.
// The item is looked up in the current document.
void BOM_FreeCalloutItem(GrObjectHandle callout) {
  auto* c = OBJ_Rec<GrCalloutObject>(callout);
  BOM_DisposeBomItem(&c->bomId, &c->bomItemId, nullptr);
}
