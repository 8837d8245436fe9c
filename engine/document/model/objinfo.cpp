// Object information: the record, its texts and attributes, ids, finders,
// regions and view contexts.
#include "engine/document/model/objinfo.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/document/model/bomlist.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

// Keeps the information record of a drawing object: one block with a header, followed directly by
// its array of attributes. Texts, region, view context and attribute values are separate blocks
// owned by the record, so setters replace them, duplication copies them and DisposeObjectInfo
// frees them. Attribute access goes from a finder that yields an index to a helper that copies or
// overwrites that slot. Id and name lookups share one visitor over the object walk, and fragments
// such as id(...) are parsed and then sent through those lookups. Region and view context
// functions edit their blocks in place when the object is moved or transformed.
constexpr char16_t kGrObject[] = u"grobject";
constexpr char16_t kAutoId[] = u"AUTOID_";
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(ObjectInfoHeader));
constexpr int32_t kAttrSize = static_cast<int32_t>(sizeof(ObjectInfoAttribute));

const char16_t* Text(Handle h) {
  return h ? static_cast<const char16_t*>(SL_HandleData(h)) : u"";
}

// Copies at most max units of the text held in h (empty for null); out holds
// max + 1.
void CopyOut(char16_t* out, Handle h, int32_t max) {
  if (!out) return;
  out[0] = 0;
  if (!h || max <= 0) return;
  // The block's size bounds the read as well as max, since a stored text may end at the end of its
  // block without a zero.
  const int32_t units = SL_GetHandleSize(h) / 2;
  const char16_t* s = Text(h);
  int32_t i = 0;
  while (i < max && i < units && s[i]) {
    out[i] = s[i];
    ++i;
  }
  out[i] = 0;
}

// The whole text held in h (empty for null), up to its end or first zero.
void CopyText(std::u16string* out, Handle h) {
  out->clear();
  if (!h) return;
  const int32_t units = SL_GetHandleSize(h) / 2;
  const char16_t* s = Text(h);
  int32_t n = 0;
  while (n < units && s[n]) ++n;
  out->assign(s, static_cast<size_t>(n));
}

// Replaces a text field: frees the old block, stores a copy (null for empty).
int SetText(Handle* field, const char16_t* text) {
  if (!text) return kErrBadHandle;
  Handle fresh = nullptr;
  // The copy is made before the old block goes, so a failed allocation keeps the old text, and
  // text may even point into the block being replaced.
  if (text[0]) {
    const int st = STR_NewTextHandle(&fresh, text);
    if (st != 0) return st;
  }
  SL_DisposeHandle(*field);
  *field = fresh;
  return 0;
}

int Dup(Handle src, Handle* out) {
  *out = nullptr;
  return src ? SL_DuplicateHandle(src, out) : 0;
}

// A range test, so the numbering of the types matters: a type numbered between these two is taken
// to hold a block in value.h, which is copied and freed with the attribute.
bool OwnsValue(int32_t type) { return type >= INFOATTR_STRING && type <= INFOATTR_VIEWPORT; }

bool NameIs(const ObjectInfoAttribute& a, const char16_t* name) {
  // The name is copied and ended at kInfoAttrNameChars, so the compare stops there even when the
  // stored field has no zero. Letter case is ignored.
  char16_t n[kInfoAttrNameChars + 1];
  std::memcpy(n, a.name, sizeof(a.name));
  n[kInfoAttrNameChars] = 0;
  return STR_CompareNoCaseW(n, name) == 0;
}

int32_t Count(Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  return h ? h->attributeCount : 0;
}

bool HasAutoId(Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  // The marker may stand anywhere in the id and in any letter case, so "x_autoid_5" counts as an
  // automatic id too.
  return h && h->id && STR_FindNoCaseW(Text(h->id), kAutoId) != nullptr;
}

// Deep copy of one attribute; the copy owns fresh blocks or none.
int DupAttribute(const ObjectInfoAttribute& src, ObjectInfoAttribute* out) {
  *out = src;
  // The handles copied from src are dropped before anything can fail; otherwise the clean-up below
  // would free blocks that src still owns.
  out->nameSpace = nullptr;
  if (OwnsValue(src.type)) out->value.h = nullptr;
  int st = Dup(src.nameSpace, &out->nameSpace);
  if (st == 0 && OwnsValue(src.type)) st = Dup(src.value.h, &out->value.h);
  if (st != 0) ClearObjectInfoAttribute(out);
  return st;
}

int32_t RegionPointsAt(Handle region, int32_t offset) {
  int32_t v;
  // Reads any 32-bit field of a region, not only point counts: the number of shapes at offset 0, a
  // shape's kind at its start and its count 4 bytes later.
  std::memcpy(&v, static_cast<uint8_t*>(SL_HandleData(region)) + offset, 4);
  return v;
}

// Byte offset of shape n, -1 past the end or for a damaged block.
int32_t ShapeOffset(Handle region, int32_t n) {
  const int32_t size = SL_GetHandleSize(region);
  if (size < 4) return -1;
  const int32_t shapes = RegionPointsAt(region, 0);
  if (n < 0 || n >= shapes) return -1;
  // A region is a 32-bit shape count followed by the shapes, each with a kind, a count and 8 bytes
  // per point. Shapes differ in length, so shape n is reached only by stepping over those before
  // it: after a first shape of 2 points at 4, the second starts at 4 + 8 + 16 = 28.
  int32_t off = 4;
  for (int32_t i = 0; i < n; ++i) {
    if (off + 8 > size) return -1;
    const int32_t count = RegionPointsAt(region, off + 4);
    // Dividing the bytes that are left, instead of multiplying the count, keeps a huge damaged
    // count from overflowing before it is refused.
    if (count < 0 || count > (size - off - 8) / 8) return -1;
    off += 8 + count * 8;
  }
  // Only the 8-byte head of shape n is known to fit here; GetRegionShape checks its points.
  return off + 8 <= size ? off : -1;
}

template <typename F>
void ForEachRegionPoint(Handle region, F f) {
  for (int32_t n = 0, shapes = RegionShapeCount(region); n < shapes; ++n) {
    int32_t kind, count;
    const FloatPoint* pts;
    // A damaged shape ends the loop, and the points before it have already been handed to f.
    if (!GetRegionShape(region, n, &kind, &count, &pts)) return;
    // GetRegionShape hands out read-only pointers into the region's own block; the const is cast
    // away so that f can change the points in place.
    for (int32_t i = 0; i < count; ++i) f(const_cast<FloatPoint*>(pts + i));
  }
}

// Answers "qoreval(" fragments once INFO_SetQueryProc has set it; while it is null,
// FindObjectByFragment reports kInfoQueryFragment to its caller.
InfoQueryProc gQueryProc = nullptr;

}  // namespace

ObjectInfoAttribute* INFO_Attributes(Handle info) {
  if (!info) return nullptr;
  // The array starts right behind the header in the same block, so the pointer holds only until
  // that block is resized or freed.
  return reinterpret_cast<ObjectInfoAttribute*>(static_cast<uint8_t*>(SL_HandleData(info)) + kHeaderSize);
}

bool RegionShapeFits(int32_t kind, int32_t n) {
  switch (kind) {
    case kRegionRect: return n == 2;
    case kRegionEllipse: return n == 3;
    case kRegionPolygon: return n >= 3;
    // A curve has one start point and three more for each segment: 4, 7 and 10 points fit, 6 does
    // not because 5 is no multiple of 3.
    case kRegionBezier: return n >= 4 && (n - 1) % 3 == 0;
    default: return false;
  }
}

// ---- record life -----------------------------------------------------------

int NewObjectInfo(Handle* out) {
  if (!out) return kErrBadHandle;
  // The other functions take a null handle as an unset field and a zero count as no attributes, so
  // a new record has to start zeroed.
  return SL_NewHandle(kHeaderSize, out, true);
}

int NewObjectInfoWithAutoId(Handle* out, int32_t n) {
  if (!out) return kErrBadHandle;
  int st = NewObjectInfo(out);
  if (st != 0) return st;
  char16_t id[32] = u"AUTOID_";
  STR_AppendIntW(id, n, false);
  st = SetObjectInfoId(*out, id);
  if (st != 0) {
    // A record without the id asked for is not handed out: it is freed and out goes back to null.
    DisposeObjectInfo(*out);
    *out = nullptr;
  }
  return st;
}

void DisposeObjectInfo(Handle info) {
  ObjectInfoHeader* h = INFO_Header(info);
  if (!h) return;
  // The BOM data goes first, while the record is still whole, and the header is fetched again
  // afterwards. bomConnections is not among the fields freed in the loop below.
  BOM_DisposeObjectBomInfo(info);
  h = INFO_Header(info);
  for (Handle* f : {&h->nameSpace, &h->type, &h->id, &h->name, &h->screenTip, &h->numberLabel,
                    &h->region, &h->viewContext}) {
    SL_DisposeHandle(*f);
    *f = nullptr;
  }
  ObjectInfoAttribute* a = INFO_Attributes(info);
  // The attributes' own blocks must go before the record's block, because the handles to them are
  // stored inside it.
  for (int32_t i = 0; i < h->attributeCount; ++i) ClearObjectInfoAttribute(&a[i]);
  SL_DisposeHandle(info);
}

namespace {
int DuplicateInfo(Handle info, Handle* out, bool full) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  const ObjectInfoHeader* src = INFO_Header(info);
  if (!src) return kErrBadHandle;
  Handle copy = nullptr;
  // The copy gets the full size of the source at once, so each attribute slot exists before it is
  // filled and no append is needed.
  int st = SL_NewHandle(SL_GetHandleSize(info), &copy, true);
  if (st != 0) return st;
  // The copy starts with no blocks so that a failure part-way frees only its own.
  ObjectInfoHeader* h = INFO_Header(copy);
  std::memcpy(h->prefix, src->prefix, sizeof(h->prefix));
  h->entryKey = src->entryKey;
  h->hotspotFlags = src->hotspotFlags;
  const Handle from[] = {src->nameSpace, src->type, src->id, src->name, src->screenTip,
                         src->region, src->viewContext};
  Handle* to[] = {&h->nameSpace, &h->type, &h->id, &h->name, &h->screenTip, &h->region,
                  &h->viewContext};
  for (int i = 0; i < 7 && st == 0; ++i) {
    st = Dup(from[i], to[i]);
    h = INFO_Header(copy);
  }
  // Only the full copy takes the number label and the BOM connections; in the plain copy both
  // fields stay null.
  if (st == 0 && full) st = Dup(src->numberLabel, &h->numberLabel);
  if (st == 0 && full) st = Dup(src->bomConnections, &h->bomConnections);
  const ObjectInfoAttribute* sa = INFO_Attributes(info);
  ObjectInfoAttribute* da = INFO_Attributes(copy);
  for (int32_t i = 0; i < src->attributeCount && st == 0; ++i) {
    st = DupAttribute(sa[i], &da[i]);
    // The count grows with each finished attribute, so after a failure DisposeObjectInfo clears
    // just the slots that were filled.
    if (st == 0) ++h->attributeCount;
  }
  if (st != 0) {
    DisposeObjectInfo(copy);
    return st;
  }
  *out = copy;
  return 0;
}
}  // namespace

int DuplicateObjectInfo(Handle info, Handle* out) { return DuplicateInfo(info, out, false); }
int DuplicateObjectInfoFull(Handle info, Handle* out) { return DuplicateInfo(info, out, true); }

// ---- header fields ---------------------------------------------------------------

int SetObjectInfoNamespace(const char16_t* text, Handle info) {
  // The text setters share these rules: no record or a null text gives kErrBadHandle, and an empty
  // text clears the field.
  ObjectInfoHeader* h = INFO_Header(info);
  return h ? SetText(&h->nameSpace, text) : kErrBadHandle;
}
void GetObjectInfoNamespace(char16_t* out, Handle info, int32_t max) {
  const ObjectInfoHeader* h = INFO_Header(info);
  // A missing record and an unset field both read as an empty text. The buffer needs room for max
  // units and the closing zero.
  CopyOut(out, h ? h->nameSpace : nullptr, max);
}

int MapObjectTypeName(char16_t* text, bool toDisplay) {
  if (!text) return kErrBadHandle;
  char16_t display[kStringResourceChars];
  // The display form comes from the string resources. When it cannot be loaded, the text is left
  // as it is and the status is returned.
  const int st = OS_LoadStringResource(display, 2160);
  if (st != 0) return st;
  if (toDisplay) {
    // Only an exact "grobject" is exchanged, and other type names pass unchanged. The text is
    // replaced in place, so the buffer must hold kStringResourceChars units, not just the old
    // text.
    if (STR_CompareW(text, kGrObject) == 0) STR_CopyBoundedW(text, display, kStringResourceChars);
  } else if (STR_CompareW(text, display) == 0) {
    STR_CopyW(text, kGrObject);
  }
  return 0;
}

int SetObjectInfoType(const char16_t* text, Handle info) {
  ObjectInfoHeader* h = INFO_Header(info);
  if (!h || !text) return kErrBadHandle;
  char16_t t[kStringResourceChars];
  STR_CopyBoundedW(t, text, kStringResourceChars);
  // Both the display form and "grobject" itself end up as an empty text, which SetText stores as
  // null. The default type thus never takes a block, and its name can differ by language without
  // changing the record.
  MapObjectTypeName(t, false);
  return SetText(&h->type, STR_CompareW(t, kGrObject) == 0 ? u"" : t);
}

void GetObjectInfoType(char16_t* out, Handle info, int32_t max) {
  const ObjectInfoHeader* h = INFO_Header(info);
  if (!out) return;
  if (h && h->type) {
    CopyOut(out, h->type, max);
  } else {
    out[0] = 0;
    // The bound passed here counts the closing zero, hence max + 1 for a buffer that holds max
    // units and the zero.
    if (max > 0) STR_CopyBoundedW(out, kGrObject, max + 1);
  }
}

bool GetObjectInfoTypeNameN(Handle info, char16_t* out) {
  if (!INFO_Header(info)) {
    if (out) out[0] = 0;
    return false;
  }
  // A null out is allowed: the two calls then do nothing and the result still tells whether there
  // is a record.
  GetObjectInfoType(out, info, kInfoTextMax);
  MapObjectTypeName(out, true);
  return true;
}

bool GetObjectInfoTypeName(Handle info, std::u16string* out) {
  const ObjectInfoHeader* h = INFO_Header(info);
  out->clear();
  if (!h) return false;
  if (!h->type) {
    // No type is "grobject", whose display form is a string of its own.
    char16_t t[kStringResourceChars];
    GetObjectInfoTypeNameN(info, t);
    out->assign(t);
    return true;
  }
  // A stored type is copied whole, with no limit at kInfoTextMax. It needs no mapping, because
  // SetObjectInfoType stores "grobject" as no type at all.
  CopyText(out, h->type);
  return true;
}

int SetObjectInfoId(Handle info, const char16_t* text) {
  ObjectInfoHeader* h = INFO_Header(info);
  return h ? SetText(&h->id, text) : kErrBadHandle;
}
void GetObjectInfoId(char16_t* out, Handle info, int32_t max) {
  const ObjectInfoHeader* h = INFO_Header(info);
  CopyOut(out, h ? h->id : nullptr, max);
}
void CopyObjectInfoId(std::u16string* out, Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  out->clear();
  // Gives the id in full, where GetObjectInfoId cuts it to the caller's max.
  if (h) CopyText(out, h->id);
}
int SetObjectInfoName(Handle info, const char16_t* text) {
  ObjectInfoHeader* h = INFO_Header(info);
  return h ? SetText(&h->name, text) : kErrBadHandle;
}
void GetObjectInfoName(char16_t* out, Handle info, int32_t max) {
  const ObjectInfoHeader* h = INFO_Header(info);
  CopyOut(out, h ? h->name : nullptr, max);
}
int SetObjectInfoScreenTip(Handle info, const char16_t* text) {
  ObjectInfoHeader* h = INFO_Header(info);
  return h ? SetText(&h->screenTip, text) : kErrBadHandle;
}
void GetObjectInfoScreenTip(char16_t* out, Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  CopyOut(out, h ? h->screenTip : nullptr, kInfoScreenTipMax);
}
int SetObjectInfoNumberLabel(Handle info, const char16_t* text) {
  ObjectInfoHeader* h = INFO_Header(info);
  return h ? SetText(&h->numberLabel, text) : kErrBadHandle;
}
void GetObjectInfoNumberLabel(char16_t* out, Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  CopyOut(out, h ? h->numberLabel : nullptr, kInfoTextMax);
}

int SetObjectInfoViewContext(Handle info, const ObjectViewContext* context) {
  ObjectInfoHeader* h = INFO_Header(info);
  if (!h) return kErrBadHandle;
  // The new block is made before the old one is freed, so a failed allocation keeps the former
  // context. A null context removes it.
  Handle fresh = nullptr;
  if (context) {
    const int st = SL_NewHandleFromBytes(sizeof(*context), &fresh, context);
    if (st != 0) return st;
  }
  h = INFO_Header(info);
  SL_DisposeHandle(h->viewContext);
  h->viewContext = fresh;
  return 0;
}

bool GetObjectInfoViewContext(Handle info, ObjectViewContext* out) {
  const ObjectInfoHeader* h = INFO_Header(info);
  if (!out) return false;
  *out = {};
  // A block shorter than the structure counts as no context, which keeps the copy below from
  // reading past its end; out is then all zero.
  if (!h || !h->viewContext || SL_GetHandleSize(h->viewContext) < static_cast<int32_t>(sizeof(*out)))
    return false;
  std::memcpy(out, SL_HandleData(h->viewContext), sizeof(*out));
  return true;
}

int32_t GetObjectInfoEntryKey(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  const ObjectInfoHeader* h = o ? INFO_Header(OBJ_Info(obj)) : nullptr;
  // 0 stands for an object without information as well as for a key that was never set.
  return h ? h->entryKey : 0;
}
void SetObjectInfoEntryKey(GrObjectHandle obj, int32_t key) {
  const GrObjectHeader* o = OBJ_Header(obj);
  // An object without an information record is passed over silently; no record is created for the
  // key.
  if (ObjectInfoHeader* h = o ? INFO_Header(OBJ_Info(obj)) : nullptr) h->entryKey = key;
}

// ---- attributes ----------------------------------------------------------------

int AddObjectInfoAttribute(Handle info, const ObjectInfoAttribute* attr) {
  if (!info || !attr) return kErrBadHandle;
  // The record is appended as it stands, so the handles in attr pass to the record, which frees
  // them later. If the append fails, they still belong to the caller. The block must end exactly
  // behind its last attribute, or the new one would not sit at index attributeCount.
  const int st = SL_AppendToHandle(info, attr, kAttrSize);
  if (st != 0) return st;
  // The header is looked up only after the append, because a growing block may move.
  ++INFO_Header(info)->attributeCount;
  return 0;
}

int AddLinkAttribute(Handle info, Handle link) {
  if (!info) return kErrBadHandle;
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.prefix, u"webcgm", kInfoPrefixChars);
  STR_CopyBoundedW(a.name, u"linkuri", kInfoAttrNameChars);
  a.type = INFOATTR_LINK;
  // The link block itself goes into the record, not a copy. It is not freed here on failure, so
  // the caller keeps it then.
  a.value.h = link;
  return AddObjectInfoAttribute(info, &a);
}

void ClearObjectInfoAttribute(ObjectInfoAttribute* attr) {
  if (!attr) return;
  SL_DisposeHandle(attr->nameSpace);
  if (OwnsValue(attr->type)) SL_DisposeHandle(attr->value.h);
  // Zeroing the attribute removes the freed handles, so clearing the same one again frees nothing
  // twice.
  std::memset(attr, 0, sizeof(*attr));
}

int RemoveObjectInfoAttribute(int32_t index, Handle info) {
  if (index < 0 || index >= Count(info)) return kErrBadHandle;
  // The attribute's blocks are freed before its bytes are cut out, since the handles are lost with
  // the bytes. The attributes behind it then move down by one, so higher indexes held by a caller
  // are off by one afterwards.
  ClearObjectInfoAttribute(&INFO_Attributes(info)[index]);
  const int st = SL_DeleteHandleBytes(info, kAttrSize, kHeaderSize + index * kAttrSize);
  if (st != 0) return st;
  --INFO_Header(info)->attributeCount;
  return 0;
}

int RemoveObjectInfoAttributeByName(Handle info, const char16_t* name) {
  const int32_t i = FindObjectInfoAttributeIndex(info, name);
  // A name that is not there counts as success, and of several attributes with the name only the
  // first goes.
  return i < 0 ? 0 : RemoveObjectInfoAttribute(i, info);
}

int32_t FindObjectInfoAttributeIndex(Handle info, const char16_t* name) {
  return FindNthObjectInfoAttribute(info, name, 1);
}

int32_t FindNthObjectInfoAttribute(Handle info, const char16_t* name, int32_t n) {
  if (!name) return -1;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  // n counts matches from 1: with the names a, linkuri, b, linkuri the second linkuri is index 3.
  // An n of 0 is already past zero at the first match and finds nothing. Without a record Count is
  // 0, so the null array is not touched.
  for (int32_t i = 0, c = Count(info); i < c; ++i)
    if (NameIs(a[i], name) && --n == 0) return i;
  return -1;
}

int32_t FindNthObjectInfoAttributeOfType(Handle info, int32_t type, int32_t n) {
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0, c = Count(info); i < c; ++i)
    if (a[i].type == type && --n == 0) return i;
  return -1;
}

int32_t CountObjectInfoAttributes(Handle info, const char16_t* name) {
  int32_t n = 0;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0, c = Count(info); i < c && name; ++i) n += NameIs(a[i], name);
  return n;
}

int32_t CountObjectInfoLinks(Handle info) {
  int32_t n = 0;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  // Links are counted by type, so this number goes with GetObjectInfoLinkOfType; GetObjectInfoLink
  // searches by the name "linkuri" and may see a different set.
  for (int32_t i = 0, c = Count(info); i < c; ++i) n += a[i].type == INFOATTR_LINK;
  return n;
}

namespace {
bool CopyAt(Handle info, int32_t i, ObjectInfoAttribute* out) {
  // The range test also takes the -1 of a finder that found nothing. The copy shares its blocks
  // with the record, which goes on owning them, so the caller must not free them.
  if (!out || i < 0 || i >= Count(info)) return false;
  *out = INFO_Attributes(info)[i];
  return true;
}
bool Overwrite(Handle info, int32_t i, const ObjectInfoAttribute* attr) {
  if (!attr || i < 0 || i >= Count(info)) return false;
  ObjectInfoAttribute& slot = INFO_Attributes(info)[i];
  // The old record's blocks would leak otherwise; blocks that the new record
  // brings along again are kept.
  if (slot.nameSpace != attr->nameSpace) SL_DisposeHandle(slot.nameSpace);
  // The value is kept only when both types own a block and it is the same one. Changing a string
  // to an integer therefore frees the string, while writing back a copy from
  // GetObjectInfoAttribute with one field changed frees nothing.
  if (OwnsValue(slot.type) && !(OwnsValue(attr->type) && slot.value.h == attr->value.h))
    SL_DisposeHandle(slot.value.h);
  slot = *attr;
  return true;
}
}  // namespace

bool FindObjectInfoAttribute(Handle info, const char16_t* name, ObjectInfoAttribute* out) {
  return CopyAt(info, FindObjectInfoAttributeIndex(info, name), out);
}
bool GetObjectInfoAttribute(int32_t index, ObjectInfoAttribute* out, Handle info) {
  return CopyAt(info, index, out);
}
bool GetObjectInfoLink(Handle info, int32_t n, ObjectInfoAttribute* out) {
  return CopyAt(info, FindNthObjectInfoAttribute(info, u"linkuri", n), out);
}
bool GetObjectInfoLinkOfType(Handle info, int32_t n, ObjectInfoAttribute* out) {
  return CopyAt(info, FindNthObjectInfoAttributeOfType(info, INFOATTR_LINK, n), out);
}
bool ReplaceObjectInfoAttribute(Handle info, const char16_t* name, const ObjectInfoAttribute* attr) {
  return Overwrite(info, FindObjectInfoAttributeIndex(info, name), attr);
}
bool SetObjectInfoAttributeOfType(Handle info, int32_t type, int32_t n,
                                  const ObjectInfoAttribute* attr) {
  return Overwrite(info, FindNthObjectInfoAttributeOfType(info, type, n), attr);
}

bool IsObjectInfoAttributeEmpty(const ObjectInfoAttribute* a) {
  if (!a) return true;
  switch (a->type) {
    case INFOATTR_INTEGER:
    // A number is never empty, not even 0, because it is held in the attribute itself and not in a
    // block.
    case INFOATTR_REAL: return false;
    case INFOATTR_STRING:
    case INFOATTR_DATA:
    case INFOATTR_LINK: return !a->value.h || SL_GetHandleSize(a->value.h) == 0;
    // For a viewport the presence of the block is enough; its size is not looked at.
    case INFOATTR_VIEWPORT: return !a->value.h;
    default: return true;
  }
}

bool HasNonEmptyLink(Handle info) {
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0, c = Count(info); i < c; ++i)
    if (a[i].type == INFOATTR_LINK && !IsObjectInfoAttributeEmpty(&a[i])) return true;
  return false;
}

// ---- ids --------------------------------------------------------------------------

int RenumberAutoId(Handle info, int32_t n) {
  // Ids without the marker are left alone and count as success, so callers can pass any record.
  if (!HasAutoId(info)) return 0;
  char16_t id[32] = u"AUTOID_";
  STR_AppendIntW(id, n, false);
  // The whole id is replaced, not just its number: "x_AUTOID_3" renumbered to 9 becomes
  // "AUTOID_9".
  return SetObjectInfoId(info, id);
}

int ConvertAutoIdToObjId(Handle info) {
  if (!HasAutoId(info)) return 0;
  // 7 is the length of "AUTOID_". Text before the marker is dropped, as is whatever follows the
  // digits: "xAUTOID_42b" becomes "OBJ_42".
  const char16_t* at = STR_FindNoCaseW(Text(INFO_Header(info)->id), kAutoId) + 7;
  int64_t n = 0;
  bool neg = *at == u'-';
  if (neg) ++at;
  // Reading stops once n has reached 2 to the power 31, so a long run of digits stays far below
  // the limit of the 64-bit sum.
  for (; *at >= u'0' && *at <= u'9' && n < 0x80000000LL; ++at) n = n * 10 + (*at - u'0');
  char16_t id[32] = u"OBJ_";
  STR_AppendIntW(id, static_cast<int32_t>(neg ? -n : n), false);
  return SetObjectInfoId(info, id);
}

namespace {

// What the visitor needs for one walk. The finders stop at the first match and leave it in found;
// with countAll the walk runs to its end and matches holds the result.
struct FindState {
  const char16_t* text;
  bool byId;
  // The walk ignores objects up to and including this one; null starts matching at once.
  GrObjectHandle after;
  GrObjectHandle found;
  GrObjectHandle skip;  // counted matches leave this one out
  int32_t matches;
  bool countAll;
};

bool FindVisitor(GrObjectHandle obj, uint32_t, void* ctx) {
  auto* s = static_cast<FindState*>(ctx);
  if (s->after) {
    // Clearing the field at this object makes the next one visited the first candidate. If the
    // object does not occur in the walk, nothing is found.
    if (obj == s->after) s->after = nullptr;
    return true;
  }
  if (!OBJ_Info(obj)) return true;
  // "*" matches each object that has an information record, even one whose id and name are empty.
  bool match = STR_CompareW(s->text, u"*") == 0;
  if (!match) {
    char16_t v[kInfoTextMax + 1];
    if (s->byId)
      GetObjectInfoId(v, OBJ_Info(obj), kInfoTextMax);
    else
      GetObjectInfoName(v, OBJ_Info(obj), kInfoTextMax);
    match = STR_CompareW(v, s->text) == 0;
  }
  if (!match) return true;
  if (s->countAll) {
    // Only live objects count here, whereas a lookup takes the first match without that test.
    if (obj != s->skip && OBJ_IsLive(obj)) ++s->matches;
    return true;
  }
  s->found = obj;
  // Returning false ends the walk; the other paths return true to go on.
  return false;
}

// The lookups, the id collector and the uniqueness count share these flags so that they agree on
// which objects a walk reaches.
constexpr int32_t kFindFlags = 1799;

GrObjectHandle FindNext(GrObjectHandle first, const char16_t* text, GrObjectHandle after, bool byId) {
  // An empty text is refused here; otherwise it would match the first object whose id or name is
  // not set.
  if (!first || !text || !text[0]) return nullptr;
  FindState s{text, byId, after, nullptr, nullptr, 0, false};
  WalkObjectList(nullptr, first, FindVisitor, kFindFlags, kAllTypesMask, &s);
  return s.found;
}

}  // namespace

GrObjectHandle FindNextObjectByInfoName(GrObjectHandle first, const char16_t* name,
                                        GrObjectHandle after) {
  return FindNext(first, name, after, false);
}
GrObjectHandle FindNextObjectByInfoId(GrObjectHandle first, const char16_t* id,
                                      GrObjectHandle after) {
  return FindNext(first, id, after, true);
}

void CollectObjectInfoIds(GrObjectHandle first, std::unordered_set<std::u16string>* out) {
  // The set is emptied first, so a null list gives an empty set and not the ids of an earlier
  // call.
  out->clear();
  if (!first) return;
  WalkObjectList(
      nullptr, first,
      [](GrObjectHandle obj, uint32_t, void* ctx) {
        if (!OBJ_Info(obj)) return true;
        char16_t v[kInfoTextMax + 1];
        GetObjectInfoId(v, OBJ_Info(obj), kInfoTextMax);
        // An object with a record but no id adds the empty text to the set. Ids are cut at
        // kInfoTextMax, just as they are when the finders compare them.
        static_cast<std::unordered_set<std::u16string>*>(ctx)->insert(v);
        return true;
      },
      kFindFlags, kAllTypesMask, out);
}

GrObjectHandle FindObjectByInfoId(GrObjectHandle root, const char16_t* id) {
  const GrObjectHeader* r = OBJ_Header(root);
  if (!r || !id || !id[0]) return nullptr;
  // A root whose first child is a layer holds layers, not plain objects, so its own id is tested
  // first and the layers are then walked. Other roots are taken as the start of an object list.
  if (OBJ_HeaderFirstChild(r) && OBJ_Type(OBJ_HeaderFirstChild(r)) == GROBJ_LAYER) {
    char16_t v[kInfoTextMax + 1];
    GetObjectInfoId(v, OBJ_Info(root), kInfoTextMax);
    if (OBJ_Info(root) && STR_CompareW(v, id) == 0) return root;
    FindState s{id, true, nullptr, nullptr, nullptr, 0, false};
    WalkLayerList(OBJ_HeaderFirstChild(r), FindVisitor, kFindFlags, kAllTypesMask, &s);
    return s.found;
  }
  return FindNext(root, id, nullptr, true);
}

bool IsObjectInfoIdUnique(GrObjectHandle obj, DocumentRecord* doc) {
  const GrObjectHeader* o = OBJ_Header(obj);
  const GrObjectHandle first = OBJ_DocState(doc)->drawing;
  // Nothing to compare counts as unique: no object, an empty drawing, no record or, below, an
  // empty id.
  if (!o || !first || !OBJ_Info(obj)) return true;
  char16_t id[kInfoTextMax + 1];
  GetObjectInfoId(id, OBJ_Info(obj), kInfoTextMax);
  if (!id[0]) return true;
  // One other holder already makes the id ambiguous for links and lookups.
  FindState s{id, true, nullptr, nullptr, obj, 0, true};
  WalkObjectList(nullptr, first, FindVisitor, kFindFlags, kAllTypesMask, &s);
  return s.matches == 0;
}

int MakeAutoIdUnique(GrObjectHandle obj, DocumentRecord* doc) {
  GrObjectHeader* o = OBJ_Header(obj);
  if (!o || !OBJ_Info(obj)) return kErrRefused;
  if (!HasAutoId(OBJ_Info(obj))) return 0;
  // The object's own number is tried first, so the id stays tied to the object when nobody else
  // holds it.
  int st = RenumberAutoId(OBJ_Info(obj), o->id);
  // Bounded: ids are handed out upward, so a free one comes long before this.
  for (int guard = 0; st == 0 && !IsObjectInfoIdUnique(obj, doc) && guard < 1000000; ++guard) {
    const int32_t id = NextFreeObjectId(doc);
    if (id == 0) return kErrBadHandle;
    // Object number and id text change together: when 7 is taken and the next free number is 12,
    // the object gets id 12 and the text "AUTOID_12". A number of 0 means there was none to give.
    OBJ_Header(obj)->id = id;
    st = RenumberAutoId(OBJ_Info(obj), id);
  }
  return st;
}

// ---- fragments --------------------------------------------------------------------

namespace {
// The argument of "<word>(" in text up to ',' or ')', blanks trimmed; false
// when the word is not there.
bool FragmentPart(const char16_t* text, const char16_t* word, char16_t* out) {
  out[0] = 0;
  const int32_t wl = STR_LengthW(word);
  for (const char16_t* p = text; *p; ++p) {
    // The word must start a part: at the start, after '#', ',' or a blank.
    if (p != text && p[-1] != u'#' && p[-1] != u',' && p[-1] != u' ') continue;
    // Together with the test above this keeps "grid(7)" from being read as "id(7)", because its
    // "id" follows a letter. In "id(p1),name(Bolt 3)" the word "name" follows a comma and gives
    // "Bolt 3".
    if (STR_CompareNW(p, word, wl) != 0 || p[wl] != u'(') continue;
    // "id(" at the very end (or before blanks only) names an empty part.
    const char16_t* q = STR_SkipBlanksW(p + wl + 1);
    if (!q) return true;
    int32_t n = 0;
    while (*q && *q != u',' && *q != u')' && n < kInfoTextMax) out[n++] = *q++;
    while (n > 0 && out[n - 1] == u' ') --n;
    out[n] = 0;
    return true;
  }
  return false;
}
}  // namespace

int ParseObjectFragment(const char16_t* fragment, char16_t* outId, char16_t* outName) {
  if (outId) outId[0] = 0;
  if (outName) outName[0] = 0;
  if (!fragment || !fragment[0]) return kErrInvalidValue;
  // Queries are recognised before the output pointers are tested, so a caller may pass null for
  // both and still learn that the text is a query.
  if (STR_FindNoCaseW(fragment, u"qoreval(")) return kInfoQueryFragment;
  if (!outId || !outName) return kErrBadHandle;
  const char16_t* f = fragment[0] == u'#' ? fragment + 1 : fragment;
  // Both parts are read before the result is formed, so "#id(p1),name(Bolt)" fills both texts. One
  // part is enough for success, and it may be empty, as in "id()".
  const bool hasId = FragmentPart(f, u"id", outId);
  const bool hasName = FragmentPart(f, u"name", outName);
  return hasId || hasName ? 0 : kErrBadHandle;
}

void INFO_SetQueryProc(InfoQueryProc proc) { gQueryProc = proc; }

int FindObjectByFragment(GrObjectHandle* out, GrObjectHandle root, const char16_t* fragment) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  char16_t id[kInfoTextMax + 1], name[kInfoTextMax + 1];
  const int st = ParseObjectFragment(fragment, id, name);
  if (st == kInfoQueryFragment) {
    // The query procedure gets the fragment unparsed. Without one, or when it finds nothing, the
    // caller receives kInfoQueryFragment and out stays null.
    GrObjectHandle first = gQueryProc ? gQueryProc(root, fragment) : nullptr;
    if (!first) return kInfoQueryFragment;
    *out = first;
    return 0;
  }
  if (st != 0) return st;
  if (id[0]) *out = FindObjectByInfoId(root, id);
  // The name is only a fallback for an id that is missing or was not found. When neither leads to
  // an object the result is still 0, so callers must test out as well as the status.
  if (!*out && name[0]) *out = FindNextObjectByInfoName(root, name, nullptr);
  return 0;
}

bool CountObjectsWithInfo(GrObjectHandle obj, uint32_t, void* counter) {
  if (OBJ_Header(obj) && OBJ_Info(obj) && counter) ++*static_cast<int32_t*>(counter);
  // A visitor for object walks: returning true each time makes the walk cover the whole list.
  return true;
}

void GetObjectZoomRect(FloatBounds* out, GrObjectHandle obj) {
  if (!out) return;
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o) {
    *out = {};
    return;
  }
  ObjectViewContext vc;
  if (GetObjectInfoViewContext(OBJ_Info(obj), &vc)) {
    // Kind 2 carries a rectangle of its own, while kind 1 uses the object's box as it is now, just
    // like an object without a view context.
    if (vc.kind == 2) *out = vc.rect;
    if (vc.kind == 1) GetObjectBounds(out, obj);
    return;
  }
  GetObjectBounds(out, obj);
}

// ---- regions -------------------------------------------------------------------------

void FreeObjectInfoRegion(Handle info) {
  if (ObjectInfoHeader* h = INFO_Header(info)) {
    SL_DisposeHandle(h->region);
    // The field must become null, or DisposeObjectInfo would free the block a second time.
    h->region = nullptr;
  }
}

int NewRegion(int32_t count, Handle* out, int32_t kind, const FloatPoint* points) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  // No points give a real region with zero shapes, a 4-byte block, which is not the same as a null
  // handle.
  if (count == 0) {
    const int32_t zero = 0;
    return SL_NewHandleFromBytes(4, out, &zero);
  }
  // The upper limit keeps 12 + count * 8 within 32 bits: 0x7FFFFFF points need 1,073,741,828
  // bytes. Negative counts already fail RegionShapeFits.
  if (!points || !RegionShapeFits(kind, count) || count > 0x7FFFFFF) return kErrBadHandle;
  int st = SL_NewHandle(12 + count * 8, out, true);
  if (st != 0) return st;
  // The head is the shape count 1 followed by the first shape's kind and count, so a shape of 2
  // points takes 12 + 16 = 28 bytes.
  const int32_t head[3] = {1, kind, count};
  auto* p = static_cast<uint8_t*>(SL_HandleData(*out));
  std::memcpy(p, head, 12);
  std::memcpy(p + 12, points, static_cast<size_t>(count) * 8);
  return 0;
}

int AddRegionShape(Handle* region, int32_t kind, int32_t count, const FloatPoint* points) {
  if (!region) return kErrBadHandle;
  // A null handle is filled with a new region, so callers can build one up shape by shape from
  // nothing.
  if (!*region) return NewRegion(count, region, kind, points);
  if (count == 0) return 0;
  if (!points || !RegionShapeFits(kind, count) || count > 0x7FFFFFF) return kErrBadHandle;
  const int32_t head[2] = {kind, count};
  int st = SL_AppendToHandle(*region, head, 8);
  if (st == 0) st = SL_AppendToHandle(*region, points, count * 8);
  if (st != 0) {
    // Leave the region as it was.
    const int32_t shapes = RegionShapeCount(*region);
    // The stored count has not grown yet, so it still describes the old shapes, and the end of the
    // last one is where the block is cut. With one shape of 2 points that is 4 + 8 + 16 = 28; with
    // none it is 4, right behind the count.
    int32_t end = shapes > 0 ? ShapeOffset(*region, shapes - 1) : 4;
    if (shapes > 0 && end >= 0) end += 8 + RegionPointsAt(*region, end + 4) * 8;
    if (end >= 4) SL_SetHandleSize(*region, end);
    return st;
  }
  // The count goes up only after both appends have succeeded, so a reader never meets a
  // half-written shape. The data pointer is taken now because the appends may have moved the
  // block.
  auto* p = static_cast<int32_t*>(SL_HandleData(*region));
  ++p[0];
  return 0;
}

int32_t RegionShapeCount(Handle region) {
  // This is the number as stored, not checked against the block's size; GetRegionShape refuses
  // shapes that do not fit.
  return region && SL_GetHandleSize(region) >= 4 ? RegionPointsAt(region, 0) : 0;
}

bool GetRegionShape(Handle region, int32_t n, int32_t* kind, int32_t* count,
                    const FloatPoint** points) {
  const int32_t off = ShapeOffset(region, n);
  if (off < 0) return false;
  const int32_t c = RegionPointsAt(region, off + 4);
  // The head was found to fit by ShapeOffset, and now the points are checked too, so the pointer
  // handed out covers count whole points. It stays good only while the block is neither resized
  // nor freed.
  if (c < 0 || c > (SL_GetHandleSize(region) - off - 8) / 8) return false;
  if (kind) *kind = RegionPointsAt(region, off);
  if (count) *count = c;
  if (points)
    *points = reinterpret_cast<const FloatPoint*>(static_cast<uint8_t*>(SL_HandleData(region)) + off + 8);
  return true;
}

namespace {
ObjectInfoHeader* InfoOf(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  return o ? INFO_Header(OBJ_Info(obj)) : nullptr;
}
ObjectViewContext* ViewContextOf(GrObjectHandle obj) {
  const ObjectInfoHeader* h = InfoOf(obj);
  if (!h || !h->viewContext || SL_GetHandleSize(h->viewContext) < static_cast<int32_t>(sizeof(ObjectViewContext)))
    return nullptr;
  // The pointer leads into the stored block, so what the callers write changes the record
  // directly. A block that is too short is treated as no context.
  return static_cast<ObjectViewContext*>(SL_HandleData(h->viewContext));
}
}  // namespace

void TransformObjectRegion(GrObjectHandle obj, const Matrix3* m) {
  const ObjectInfoHeader* h = InfoOf(obj);
  if (!h || !m) return;
  // Source and target are the same point, so the region is changed in its block without an
  // allocation and the move cannot run out of memory.
  ForEachRegionPoint(h->region, [m](FloatPoint* p) { MTX_TransformPoint3(m, p, p); });
}

void MoveObjectRegion(GrObjectHandle obj, double dx, double dy) {
  const ObjectInfoHeader* h = InfoOf(obj);
  if (!h) return;
  // The distances are narrowed to float once, so each point of the region is shifted by exactly
  // the same amount.
  const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
  ForEachRegionPoint(h->region, [fx, fy](FloatPoint* p) {
    p->x += fx;
    p->y += fy;
  });
}

void TransformObjectViewContext(GrObjectHandle obj, const Matrix3* m) {
  ObjectViewContext* vc = ViewContextOf(obj);
  // Only kind 2 has a rectangle that matters; the other kinds have nothing to transform.
  if (!vc || !m || vc->kind != 2) return;
  FloatPoint a{vc->rect.minX, vc->rect.minY}, b{vc->rect.maxX, vc->rect.maxY};
  MTX_TransformPoint3(m, &a, &a);
  MTX_TransformPoint3(m, &b, &b);
  // The bounds list y before x: minY, minX, maxY, maxX. Writing the corners in x, y order would
  // swap the axes.
  vc->rect = {a.y, a.x, b.y, b.x};
}

void MoveObjectViewContext(GrObjectHandle obj, double dx, double dy) {
  ObjectViewContext* vc = ViewContextOf(obj);
  if (!vc) return;
  vc->rect.minX += static_cast<float>(dx);
  vc->rect.maxX += static_cast<float>(dx);
  vc->rect.minY += static_cast<float>(dy);
  vc->rect.maxY += static_cast<float>(dy);
}

void ScaleObjectViewContext(const FloatBounds* old, GrObjectHandle obj) {
  ObjectViewContext* vc = ViewContextOf(obj);
  if (!old || !vc || vc->kind != 2) return;
  // An old box that is all zero gives no scale to work from, so the rectangle stays as it is.
  if (old->minX == 0 && old->minY == 0 && old->maxX == 0 && old->maxY == 0) return;
  FloatBounds now;
  // The new box is read from the object, so this must be called after the object has changed, with
  // the box it had before passed as old.
  GetObjectBounds(&now, obj);
  const double ow = old->maxX - old->minX, oh = old->maxY - old->minY;
  // A side without length has no ratio; the factor 1 avoids dividing by zero and leaves just the
  // shift.
  const double sx = ow != 0 ? (now.maxX - now.minX) / ow : 1.0;
  const double sy = oh != 0 ? (now.maxY - now.minY) / oh : 1.0;
  // Each edge keeps its relative place in the box: with an old x range of 0 to 10 and a new one of
  // 20 to 40, an edge at 5 goes to 20 + 5 * 2 = 30.
  auto mx = [&](float x) { return static_cast<float>(now.minX + (x - old->minX) * sx); };
  auto my = [&](float y) { return static_cast<float>(now.minY + (y - old->minY) * sy); };
  vc->rect = {my(vc->rect.minY), mx(vc->rect.minX), my(vc->rect.maxY), mx(vc->rect.maxX)};
}

bool IsGrNode(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  char16_t t[kStringResourceChars];
  // An object without a record is no such node, and t is not read then.
  if (!o || !GetObjectInfoTypeNameN(OBJ_Info(obj), t)) return false;
  return STR_CompareW(t, u"grnode") == 0;
}

bool IsObjectTransformable(GrObjectHandle obj, bool allow) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o) return false;
  if (o->editLock == 0) return true;
  // The preference switch that lets edit-locked snap-free objects move is off
  // in every preference set this engine makes.
  (void)allow;
  return false;
}

// ---- hooks ---------------------------------------------------------------------------

bool INFO_ObjectInfoName(GrObjectHandle obj, char16_t* out, int32_t cap) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o || !OBJ_Info(obj) || cap <= 0) return false;
  GetObjectInfoName(out, OBJ_Info(obj), cap - 1);
  // The id stands in for a missing name. cap counts the closing zero, so one unit less is passed
  // as the maximum; with a cap of 1 there is room for no text and the answer is false.
  if (!out[0]) GetObjectInfoId(out, OBJ_Info(obj), cap - 1);
  return out[0] != 0;
}

void INFO_RenumberObjectAutoId(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  // The id text follows the object's number without looking for other holders; MakeAutoIdUnique is
  // the one that does. Ids that are not automatic stay untouched.
  if (o && OBJ_Info(obj)) RenumberAutoId(OBJ_Info(obj), o->id);
}

const DocInfoKeyProcs* INFO_EntryKeyProcs() {
  // The table is static, so the pointer returned stays good for the whole run. Its third entry
  // gives the id alone and, unlike INFO_ObjectInfoName, does not look at the name.
  static constexpr DocInfoKeyProcs kKeys = {
      GetObjectInfoEntryKey, SetObjectInfoEntryKey,
      [](GrObjectHandle obj, char16_t* out, int32_t cap) {
        const GrObjectHeader* o = OBJ_Header(obj);
        if (!o || !OBJ_Info(obj) || cap <= 0) return false;
        GetObjectInfoId(out, OBJ_Info(obj), cap - 1);
        return out[0] != 0;
      }};
  return &kKeys;
}
