// nativeinfo.cpp: the object information block 0xFA00 (nativerecords.h).
//
// The block stands right before the record of the object whose
// ObjectInfo it holds; the reader keeps it pending until the next object
// record takes it. A flags word says which of the optional parts follow
// (type name, id, name, screen tip, hotspot region, view context, numeric
// label); then come the hotspot flags, the key of the object's named entry
// (from version 2594), and the typed attributes.
//
// Link attributes of older files are put into today's form with the links
// module's parser and encoder: links written by the first writer (1280)
// are made canonical, and object links of files before 1792 get today's
// behaviour word.
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/objinfo.h"
#include "engine/links/fragment/linkfragment.h"
#include "engine/links/targets/linktarget.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativerecords.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

int NormalizeStoredLink(Handle* link) { return *link ? NormalizeLinkString(*link) : kNoErr; }

// An object link's behaviour word of an older file in today's form, the
// link encoded again; links of other kinds stay as they were read.
int ConvertLegacyLinkAttribute(Handle* link) {
  LinkTargetRecord r;
  ParseLinkTarget(*link, &r);
  if (r.kind != kLinkObject) return kNoErr;
  r.behavior = LinkBehaviorFromLegacy(r.behavior);
  Handle encoded = nullptr;
  const int st = EncodeLinkTarget(&r, &encoded);
  if (st != kNoErr) return st;
  SL_DisposeHandle(*link);
  *link = encoded;
  return kNoErr;
}

constexpr NativeLinkConversion kLinkConversion{NormalizeStoredLink, ConvertLegacyLinkAttribute};
NativeLinkConversion gLinks = kLinkConversion;

enum InfoPart : uint16_t {
  kPartType = 0x01,
  kPartId = 0x02,
  kPartName = 0x04,
  kPartTip = 0x08,
  kPartRegion = 0x10,
  kPartView = 0x20,
  kPartLabel = 0x40,
};

constexpr int32_t kAttributeNameChars = 32;  // 31 kept, as files have always been read

const char16_t* Text(Handle h) { return static_cast<const char16_t*>(SL_HandleData(h)); }

// A long text into *field: null for an empty one, as the information keeps
// empty texts.
int ReadText(NatIn& in, Handle* field) {
  Handle h = nullptr;
  in.fail(ReadNativeString(in.wide(), in.file(), &h));
  if (!in.ok()) return in.status();
  if (h && !Text(h)[0]) {
    SL_DisposeHandle(h);
    h = nullptr;
  }
  SL_DisposeHandle(*field);
  *field = h;
  return kNoErr;
}

void WriteText(NatOut& out, Handle text) { out.fail(WriteNativeString(out.file(), Text(text), out.wide())); }

// Region: i32 shape count, then per shape i32 kind, i32 point count and
// the points; kept in the same layout.
int ReadInfoRegion(NatIn& in, Handle* out) {
  int32_t shapes = 0;
  in.count(shapes, 8);
  if (!in.ok()) return in.status();
  Handle region = nullptr;
  if (SL_NewHandleFromBytes(4, &region, &shapes) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < shapes && in.ok(); ++i) {
    int32_t head[2] = {0, 0};
    in.i32(head[0]);
    in.count(head[1], 8);
    if (!in.ok()) break;
    const int32_t at = SL_GetHandleSize(region);
    if (SL_SetHandleSize(region, at + 8 + head[1] * 8) != kNoErr) {
      in.fail(kErrMemory);
      break;
    }
    auto* p = static_cast<uint8_t*>(SL_HandleData(region)) + at;
    std::memcpy(p, head, 8);
    in.reals(reinterpret_cast<float*>(p + 8), head[1] * 2);
  }
  if (!in.ok()) {
    SL_DisposeHandle(region);
    return in.status();
  }
  *out = region;
  return kNoErr;
}

// Walks the stored layout, never past the Handle's end.
void WriteInfoRegion(NatOut& out, Handle region) {
  const auto* p = static_cast<const uint8_t*>(SL_HandleData(region));
  const int32_t size = SL_GetHandleSize(region);
  int32_t shapes = 0;
  if (size >= 4) std::memcpy(&shapes, p, 4);
  // Count the shapes that are whole first: the count goes before them.
  int32_t whole = 0;
  for (int32_t at = 4; whole < shapes && at + 8 <= size; ++whole) {
    int32_t n = 0;
    std::memcpy(&n, p + at + 4, 4);
    if (n < 0 || int64_t{n} * 8 > size - at - 8) break;
    at += 8 + n * 8;
  }
  out.i32(whole);
  for (int32_t i = 0, at = 4; i < whole; ++i) {
    int32_t head[2];
    std::memcpy(head, p + at, 8);
    out.i32(head[0]);
    out.i32(head[1]);
    std::vector<float> v(static_cast<size_t>(head[1]) * 2);
    if (!v.empty()) std::memcpy(v.data(), p + at + 8, v.size() * 4);
    out.reals(v.data(), static_cast<int32_t>(v.size()));
    at += 8 + head[1] * 8;
  }
}

// The namespace fields exist from version 1792; a 1792 file may lack them,
// which shows as texts running past the end of the data.
int ReadNamespace(NativeStreamState* s, NatIn& in, ObjectInfoAttribute* a) {
  int32_t at = 0;
  int st = OS_GetFilePos(s->file, &at);
  if (st != kNoErr) return st;
  Handle uri = nullptr, prefix = nullptr;
  st = ReadNativeString(in.wide(), s->file, &uri);
  if (st == kNoErr) st = ReadNativeString(in.wide(), s->file, &prefix);
  if (st == kErrEndOfData && s->version == 1792) {
    SL_DisposeHandle(uri);
    return OS_SetFilePos(s->file, at, kFilePosFromStart);
  }
  if (st == kNoErr) {
    if (uri && Text(uri)[0]) a->nameSpace = uri, uri = nullptr;
    const char16_t* t = Text(prefix);
    for (int32_t i = 0; t && i < kInfoPrefixChars - 1 && t[i]; ++i) a->prefix[i] = t[i];
  }
  SL_DisposeHandle(uri);
  SL_DisposeHandle(prefix);
  return st;
}

int ReadInfoAttribute(NativeStreamState* s, ObjectInfoAttribute* a) {
  std::memset(a, 0, sizeof(*a));
  NatIn in(s->file, s->wide != 0);
  int st = s->version >= 1792 ? ReadNamespace(s, in, a) : kNoErr;
  if (st == kNoErr) {
    in.name(a->name, kAttributeNameChars);
    in.i32(a->type);
    switch (a->type) {
      case INFOATTR_INTEGER: in.i32(a->value.i); break;
      case INFOATTR_REAL: in.fail(OS_ReadFloat32BE(s->file, &a->value.f)); break;
      case INFOATTR_STRING:
      case INFOATTR_LINK: in.fail(ReadNativeString(in.wide(), s->file, &a->value.h)); break;
      case INFOATTR_DATA: {
        int32_t n = 0;
        in.count(n, 1);
        if (in.ok() && SL_NewHandle(n, &a->value.h, false) != kNoErr) in.fail(kErrMemory);
        if (in.ok() && n > 0) in.fail(OS_ReadBytes(s->file, SL_HandleData(a->value.h), n));
        break;
      }
      default: break;  // other types store no value
    }
    st = in.status();
  }
  if (st == kNoErr && a->type == INFOATTR_LINK) {
    if (s->writerVersion == 1280 && gLinks.normalize) st = gLinks.normalize(&a->value.h);
    if (st == kNoErr && s->version < 1792 && gLinks.convertLegacy) st = gLinks.convertLegacy(&a->value.h);
  }
  if (st != kNoErr) ClearObjectInfoAttribute(a);
  return st;
}

void WriteInfoAttribute(NatOut& out, const ObjectInfoAttribute& a) {
  out.fail(WriteNativeString(out.file(), Text(a.nameSpace), out.wide()));
  out.fail(WriteNativeString(out.file(), a.prefix, out.wide()));
  out.name(a.name, kInfoAttrNameChars);
  out.i32(a.type);
  switch (a.type) {
    case INFOATTR_INTEGER: out.i32(a.value.i); break;
    case INFOATTR_REAL: out.real(a.value.f); break;
    case INFOATTR_STRING:
    case INFOATTR_LINK: WriteText(out, a.value.h); break;
    case INFOATTR_DATA: {
      const int32_t n = SL_GetHandleSize(a.value.h);
      out.i32(n);
      if (out.ok() && n > 0) out.fail(OS_WriteBytes(out.file(), SL_HandleData(a.value.h), n));
      break;
    }
    default: break;
  }
}

}  // namespace

void NAT_SetLinkConversion(const NativeLinkConversion* procs) { gLinks = procs ? *procs : kLinkConversion; }

int ReadObjectInfoBlock(NativeStreamState* s) {
  if (s->pendingInfo) {
    DisposeObjectInfo(s->pendingInfo);
    s->pendingInfo = nullptr;
  }
  Handle info = nullptr;
  if (NewObjectInfo(&info) != kNoErr) return kErrMemory;
  NatIn in(s->file, s->wide != 0);
  uint16_t parts = 0;
  in.u16(parts);
  const struct {
    uint16_t bit;
    Handle ObjectInfoHeader::*field;
  } texts[] = {{kPartType, &ObjectInfoHeader::type},
               {kPartId, &ObjectInfoHeader::id},
               {kPartName, &ObjectInfoHeader::name},
               {kPartTip, &ObjectInfoHeader::screenTip}};
  for (const auto& t : texts)
    if (in.ok() && (parts & t.bit)) ReadText(in, &(INFO_Header(info)->*t.field));
  if (in.ok() && (parts & kPartRegion)) in.fail(ReadInfoRegion(in, &INFO_Header(info)->region));
  if (in.ok() && (parts & kPartView)) {
    ObjectViewContext view{};
    in.i32(view.kind);
    in.reals(&view.rect.minY, 4);
    if (in.ok() && SetObjectInfoViewContext(info, &view) != kNoErr) in.fail(kErrMemory);
  }
  if (in.ok() && (parts & kPartLabel)) ReadText(in, &INFO_Header(info)->numberLabel);
  // The type "grobject" is the default, kept as none.
  if (in.ok() && INFO_Header(info)->type && std::char_traits<char16_t>::compare(Text(INFO_Header(info)->type), u"grobject", 9) == 0) {
    SL_DisposeHandle(INFO_Header(info)->type);
    INFO_Header(info)->type = nullptr;
  }
  int32_t flags = 0, key = 0, count = 0;
  in.i32(flags);
  if (s->version >= 2594) in.i32(key);
  in.count(count, s->version > 1792 ? 13 : 5);
  if (in.ok()) {
    INFO_Header(info)->hotspotFlags = flags;
    INFO_Header(info)->entryKey = key;
  }
  for (int32_t i = 0; i < count && in.ok(); ++i) {
    ObjectInfoAttribute a;
    in.fail(ReadInfoAttribute(s, &a));
    if (!in.ok()) break;
    if (AddObjectInfoAttribute(info, &a) != kNoErr) {
      ClearObjectInfoAttribute(&a);
      in.fail(kErrMemory);
    }
  }
  if (!in.ok()) {
    DisposeObjectInfo(info);
    return in.status();
  }
  s->pendingInfo = info;
  return kNoErr;
}

int WriteObjectInfoBlock(NativeStreamState* s, GrObjectHandle obj) {
  Handle info = OBJ_Info(obj);
  if (!info) return kNoErr;
  const ObjectInfoHeader h = *INFO_Header(info);
  const uint16_t parts = static_cast<uint16_t>((h.type ? kPartType : 0) | (h.id ? kPartId : 0) | (h.name ? kPartName : 0) |
                                               (h.screenTip ? kPartTip : 0) | (h.region ? kPartRegion : 0) |
                                               (h.viewContext ? kPartView : 0) | (h.numberLabel ? kPartLabel : 0));
  int st = WriteStreamTag(s, kTagInfoBlock);
  if (st != kNoErr) return st;
  NatOut out(s->file, s->wide != 0);
  out.u16(parts);
  if (h.type) WriteText(out, h.type);
  if (h.id) WriteText(out, h.id);
  if (h.name) WriteText(out, h.name);
  if (h.screenTip) WriteText(out, h.screenTip);
  if (h.region) WriteInfoRegion(out, h.region);
  if (h.viewContext) {
    ObjectViewContext view{};
    GetObjectInfoViewContext(info, &view);
    out.i32(view.kind);
    out.reals(&view.rect.minY, 4);
  }
  if (h.numberLabel) WriteText(out, h.numberLabel);
  out.i32(h.hotspotFlags);
  out.i32(h.entryKey);
  out.i32(h.attributeCount);
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0; i < h.attributeCount && out.ok(); ++i) WriteInfoAttribute(out, a[i]);
  return out.status();
}
