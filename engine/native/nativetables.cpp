// nativetables.cpp: the table records of native files (nativetables.h).
#include "engine/native/nativetables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/document.h"
#include "engine/document/grbounds.h"
#include "engine/document/grwalk.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativestream.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr int32_t kNameCap = 32;   // 31 characters kept
constexpr int32_t kAffixCap = 64;  // 63 characters kept

template <class T>
int32_t Entries(Handle h) {
  return SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(T));
}
template <class T>
T* Entry(Handle h, int32_t i) {
  return static_cast<T*>(SL_HandleData(h)) + i;
}

int ReadI32(FileRecord* f, int32_t* v) { return OS_ReadLongBE(f, v); }
int ReadI32s(FileRecord* f, int32_t* v, int32_t n) { return OS_ReadLongsBE(v, f, n); }
int W32(FileRecord* f, int32_t v) { return OS_WriteLongBE(f, v); }
int WF(FileRecord* f, float v) { return OS_WriteFloat32BE(f, v); }

int ReadName(FileRecord* f, char16_t* field, int32_t textFlags, int32_t cap = kNameCap) {
  char16_t buffer[kAffixCap] = {};
  const int st = ReadNativeShortString(NAT_Wide(textFlags), f, buffer, std::min(cap, kAffixCap));
  if (st == kNoErr) std::memcpy(field, buffer, sizeof(char16_t) * static_cast<size_t>(cap));
  return st;
}

// Smallest size of one record of each kind, for checking counts.
constexpr int64_t kMinPenBytes = 4 + 4 + 24 + 12 + 3 + 1;
constexpr int64_t kMinLineStyleBytes = 4 + 16 + 24 + 1;
constexpr int64_t kMinShadowBytes = 4 + 4 + 24 + 8 + 1;
constexpr int64_t kMinColorBytes = 16 + 12 + 1;
constexpr int64_t kMinHatchingBytes = 4 + 16 + 1 + 16 + 2;
constexpr int64_t kMinPatternBytes = 4 + 16 + 1 + 2;
constexpr int64_t kMinCalloutBytes = 4 + 28 + 2 + 8 + 6 + 4 + 4 + 4 + 16 + 8 + 96 + 8 + 2 + 12 + 8 + 3;
constexpr int64_t kMinViewBytes = 4 + 36 + 64 + 36 + 1;
constexpr int64_t kMinFontBytes = 2 + 5 + 1;
constexpr int64_t kMinTextFormatBytes = 4 + 24 + 1;
constexpr int64_t kMinNamedBytes = 4 + 24 + 1 + 4;

// Seeks to a table and reads its count: 0 with *count (-1 when the table is
// absent or short: nothing to read), or a status.
int OpenTable(FileRecord* f, int32_t offset, int32_t minimum, int64_t minBytes, int32_t* count) {
  *count = -1;
  if (offset <= 0) return kNoErr;
  int st = OS_SetFilePos(f, offset, kFilePosFromStart);
  int32_t n = 0;
  if (st == kNoErr) st = ReadI32(f, &n);
  if (st != kNoErr) return st;
  if (n < minimum) return kNoErr;
  st = NAT_CheckCount(f, n, minBytes);
  if (st == kNoErr) *count = n;
  return st;
}

// Reads a plain table (records owning nothing) of `count` records.
template <class T, class R>
int ReadPlainTable(Handle* out, int32_t count, R readRecord) {
  *out = nullptr;
  if (count <= 0) return kNoErr;
  Handle h = nullptr;
  int st = SL_NewHandle(static_cast<int32_t>(sizeof(T)) * count, &h, true);
  if (st != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < count && st == kNoErr; ++i) {
    T e{};
    st = readRecord(&e);
    if (st == kNoErr) *Entry<T>(h, i) = e;
  }
  if (st != kNoErr) {
    SL_DisposeHandle(h);
    return st;
  }
  *out = h;
  return kNoErr;
}

// Starts a table: records the slot and writes the count. Nothing for an
// empty table unless `always`.
int BeginTable(FileRecord* f, int32_t count, int32_t* slot, bool always = false) {
  *slot = 0;
  if (count <= 0 && !always) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = W32(f, std::max(count, 0));
  if (st == kNoErr) *slot = pos;
  return st;
}

template <class T, class W>
int WritePlainTable(FileRecord* f, Handle table, int32_t* slot, W writeRecord) {
  const int32_t n = Entries<T>(table);
  int st = BeginTable(f, n, slot);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = writeRecord(Entry<T>(table, i));
  if (st != kNoErr) *slot = 0;
  return st;
}

// Reads the entry's objects: a stream of the band's version, no document.
int ReadEntryObjects(FileRecord* f, int32_t textFlags, uint32_t version, GrObjectHandle* out) {
  NativeStreamState s;
  InitStreamState(&s);
  s.file = f;
  s.version = version;
  s.writerVersion = version;
  s.wide = NAT_Wide(textFlags) ? 1 : 0;
  GrObjectHandle list = nullptr;
  int st = ReadObjectStream(&s, &list);
  DisposeStreamState(&s);
  if (st == kErrEndOfData) st = kNoErr;
  if (st != kNoErr) {
    OBJ_DisposeList(&list);
    return st;
  }
  UpdateObjectListBounds(0, list, nullptr);
  *out = list;
  return kNoErr;
}

int WriteEntryObjects(FileRecord* f, GrObjectHandle objects, bool wide) {
  NativeStreamState s;
  InitStreamState(&s);
  s.file = f;
  s.version = s.writerVersion = 2594;
  s.wide = wide ? 1 : 0;
  const int st = WriteObjectList(&s, objects);
  DisposeStreamState(&s);
  return st;
}

// One of a hatching entry's own tables read in turn; a table shorter than
// its minimum is read and dropped so that the next one is found.
template <class T, class R>
int ReadOwnTable(FileRecord* f, int32_t minimum, int64_t minBytes, Handle* out, R readRecord) {
  *out = nullptr;
  int32_t n = 0;
  int st = ReadI32(f, &n);
  if (st == kNoErr) st = NAT_CheckCount(f, n, minBytes);
  if (st != kNoErr) return st;
  Handle h = nullptr;
  st = ReadPlainTable<T>(&h, n, readRecord);
  if (st != kNoErr) return st;
  if (n < minimum) SL_DisposeHandle(h);
  else *out = h;
  return kNoErr;
}

template <class T, class W>
int WriteOwnTable(FileRecord* f, Handle own, Handle fallback, int32_t minimum, W writeRecord) {
  const Handle table = Entries<T>(own) >= minimum ? own : fallback;
  const int32_t n = Entries<T>(table);
  int st = W32(f, n);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = writeRecord(Entry<T>(table, i));
  return st;
}

void FreeStyleParts(CalloutStyle* s) {
  ClearFillSpec(&s->shapeFill);
  if (s->text.styleInfo.tabStops != TE_MixedHandle()) SL_DisposeHandle(s->text.styleInfo.tabStops);
  s->text.styleInfo.tabStops = nullptr;
}

void FreeFontNames(FontEntry* e) {
  SL_DisposeHandle(e->boldName);
  SL_DisposeHandle(e->italicName);
  SL_DisposeHandle(e->boldItalicName);
  e->boldName = e->italicName = e->boldItalicName = nullptr;
}

// A variant name: a short string, or a single 0 byte when there is none.
int WriteVariantName(FileRecord* f, Handle name, bool wide) {
  const auto* text = static_cast<const char16_t*>(SL_HandleData(name));
  return WriteNativeShortString(f, text && text[0] ? text : u"", wide);
}

int ReadVariantName(FileRecord* f, int32_t textFlags, Handle* out) {
  *out = nullptr;
  char16_t name[kNameCap] = {};
  const int st = ReadNativeShortString(NAT_Wide(textFlags), f, name, kNameCap);
  if (st != kNoErr || !name[0]) return st;
  const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(name));
  return SL_NewHandleFromBytes((n + 1) * 2, out, name) == kNoErr ? kNoErr : kErrMemory;
}

}  // namespace

// ---- records -----------------------------------------------------------------------------

int WritePenRecord(FileRecord* f, const PenEntry* e, bool wide) {
  const uint8_t rgb[3] = {static_cast<uint8_t>(e->display[0]), static_cast<uint8_t>(e->display[1]),
                          static_cast<uint8_t>(e->display[2])};
  int st = W32(f, e->key);
  if (st == kNoErr) st = WF(f, e->width);
  if (st == kNoErr) st = WriteColorSpec(f, &e->color);
  if (st == kNoErr) st = W32(f, e->lineStyle);
  if (st == kNoErr) st = W32(f, e->shadow);
  if (st == kNoErr) st = W32(f, e->partner);
  if (st == kNoErr) st = OS_WriteBytes(f, rgb, 3);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  return st;
}

int ReadPenRecord(PenEntry* out, FileRecord* f, int32_t flags) {
  PenEntry e{};
  uint8_t rgb[3];
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.width);
  if (st == kNoErr) st = ReadColorSpec(f, &e.color);
  if (st == kNoErr) st = ReadI32(f, &e.lineStyle);
  if (st == kNoErr) st = ReadI32(f, &e.shadow);
  if (st == kNoErr) st = ReadI32(f, &e.partner);
  if (st == kNoErr) st = OS_ReadBytes(f, rgb, 3);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st != kNoErr) return st;
  for (int i = 0; i < 3; ++i) e.display[i] = rgb[i];
  *out = e;
  return kNoErr;
}

int WriteLineStyleRecord(FileRecord* f, const LineStyleEntry* e, bool wide) {
  int st = W32(f, e->key);
  if (st == kNoErr) st = W32(f, e->startEnd);
  if (st == kNoErr) st = W32(f, e->endEnd);
  if (st == kNoErr) st = WF(f, e->scale);
  if (st == kNoErr) st = W32(f, e->kind);
  if (st == kNoErr) st = OS_WriteFloat32sBE(e->dashes, f, 6);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  return st;
}

int ReadLineStyleRecord(LineStyleEntry* out, FileRecord* f, int32_t flags) {
  LineStyleEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadI32(f, &e.startEnd);
  if (st == kNoErr) st = ReadI32(f, &e.endEnd);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.scale);
  if (st == kNoErr) st = ReadI32(f, &e.kind);
  if (st == kNoErr) st = NAT_ReadReals(f, e.dashes, 6);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) *out = e;
  return st;
}

int WriteShadowRecord(FileRecord* f, const ShadowEntry* e, bool wide) {
  int st = W32(f, e->key);
  if (st == kNoErr) st = WF(f, e->width);
  if (st == kNoErr) st = WriteColorSpec(f, &e->color);
  if (st == kNoErr) st = W32(f, e->startClass);
  if (st == kNoErr) st = W32(f, e->endClass);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  return st;
}

int ReadShadowRecord(ShadowEntry* out, FileRecord* f, int32_t flags) {
  ShadowEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.width);
  if (st == kNoErr) st = ReadColorSpec(f, &e.color);
  if (st == kNoErr) st = ReadI32(f, &e.startClass);
  if (st == kNoErr) st = ReadI32(f, &e.endClass);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) *out = e;
  return st;
}

int WriteColorRecord(FileRecord* f, const DocColorEntry* e, bool wide) {
  int st = OS_WriteFloat32sBE(e->values, f, 4);
  if (st == kNoErr) st = W32(f, e->key);
  if (st == kNoErr) st = WF(f, e->tint);
  if (st == kNoErr) st = W32(f, e->kind);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  return st;
}

int ReadColorRecord(DocColorEntry* out, FileRecord* f, int32_t flags) {
  DocColorEntry e{};
  int st = NAT_ReadReals(f, e.values, 4);
  if (st == kNoErr) st = ReadI32(f, &e.key);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.tint);
  if (st == kNoErr) st = ReadI32(f, &e.kind);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) *out = e;
  return st;
}

int ReadColorRecordOld(DocColorEntry* out, FileRecord* f, int32_t flags) {
  const int st = ReadColorRecord(out, f, flags);
  if (st == kNoErr && (out->kind == 1 || out->kind == 2)) out->kind = out->kind == 1 ? kDocColorSpot : kDocColorTint;
  return st;
}

int WriteHatchingRecord(FileRecord* f, const HatchingEntry* e, bool wide, const DocTables* tables) {
  const DocTables none{};
  const DocTables* t = tables ? tables : &none;
  int st = W32(f, e->key);
  if (st == kNoErr) st = OS_WriteLongsBE(e->reserved, f, 4);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  if (st == kNoErr)
    st = WriteOwnTable<PenEntry>(f, e->pens, t->pens, kMinPens,
                                 [&](const PenEntry* p) { return WritePenRecord(f, p, wide); });
  if (st == kNoErr)
    st = WriteOwnTable<LineStyleEntry>(f, e->lineStyles, t->lineStyles, kMinLineStyles,
                                       [&](const LineStyleEntry* p) { return WriteLineStyleRecord(f, p, wide); });
  if (st == kNoErr)
    st = WriteOwnTable<ShadowEntry>(f, e->shadows, t->shadows, kMinShadows,
                                    [&](const ShadowEntry* p) { return WriteShadowRecord(f, p, wide); });
  if (st == kNoErr)
    st = WriteOwnTable<DocColorEntry>(f, e->colors, t->colors, kMinColors,
                                      [&](const DocColorEntry* p) { return WriteColorRecord(f, p, wide); });
  if (st == kNoErr) st = WriteEntryObjects(f, e->objects, wide);
  return st;
}

int ReadHatchingRecord(HatchingEntry* out, FileRecord* f, int32_t flags, uint32_t version) {
  HatchingEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadI32s(f, e.reserved, 4);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr)
    st = ReadOwnTable<PenEntry>(f, kMinPens, kMinPenBytes, &e.pens,
                                [&](PenEntry* p) { return ReadPenRecord(p, f, flags); });
  if (st == kNoErr)
    st = ReadOwnTable<LineStyleEntry>(f, kMinLineStyles, kMinLineStyleBytes, &e.lineStyles,
                                      [&](LineStyleEntry* p) { return ReadLineStyleRecord(p, f, flags); });
  if (st == kNoErr)
    st = ReadOwnTable<ShadowEntry>(f, kMinShadows, kMinShadowBytes, &e.shadows,
                                   [&](ShadowEntry* p) { return ReadShadowRecord(p, f, flags); });
  if (st == kNoErr)
    st = ReadOwnTable<DocColorEntry>(f, kMinColors, kMinColorBytes, &e.colors, [&](DocColorEntry* p) {
      return version < 1792 ? ReadColorRecordOld(p, f, flags) : ReadColorRecord(p, f, flags);
    });
  if (st == kNoErr) st = ReadEntryObjects(f, flags, version, &e.objects);
  if (st != kNoErr) {
    FreeHatchingEntry(&e);
    return st;
  }
  *out = e;
  return kNoErr;
}

int WritePatternRecord(FileRecord* f, const PatternEntry* e, bool wide) {
  int st = W32(f, e->key);
  if (st == kNoErr) st = OS_WriteLongsBE(e->reserved, f, 4);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  if (st == kNoErr) st = WriteEntryObjects(f, e->objects, wide);
  return st;
}

int ReadPatternRecord(PatternEntry* out, FileRecord* f, int32_t flags, uint32_t version) {
  PatternEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadI32s(f, e.reserved, 4);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) st = ReadEntryObjects(f, flags, version, &e.objects);
  if (st == kNoErr) *out = e;
  return st;
}

int WriteTextAttributes(FileRecord* f, const TextAttributes* a) {
  const TextStyle& s = a->styleInfo.style;
  const Handle tabs = a->styleInfo.tabStops == TE_MixedHandle() ? nullptr : a->styleInfo.tabStops;
  int st = W32(f, a->styleInfo.paraStyleId);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(a->styleInfo.alignment), f);
  if (st == kNoErr) st = TE_WriteTabStops(tabs, f);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(s.fontId), f);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(s.face), f);
  if (st == kNoErr) st = WF(f, s.size);
  if (st == kNoErr) st = WF(f, s.lineSpacing);
  if (st == kNoErr) st = WF(f, s.baselineShift);
  if (st == kNoErr) st = WF(f, s.charSpacing);
  if (st == kNoErr) st = W32(f, s.clientValue);
  if (st == kNoErr) st = OS_WriteShortBE(a->hAlign, f);
  if (st == kNoErr) st = OS_WriteShortBE(a->vAlign, f);
  if (st == kNoErr) st = WF(f, a->textValue);
  if (st == kNoErr) st = WF(f, a->frameLineWidth);
  for (const ColorSpec* c : {&a->second, &a->text, &a->frameOutline, &a->frameFill})
    if (st == kNoErr) st = WriteColorSpec(f, c);
  if (st == kNoErr) st = WF(f, a->frameWidth);
  if (st == kNoErr) st = WF(f, a->frameHeight);
  const uint8_t bytes[2] = {a->frameKind, a->frameFollowsBox};
  if (st == kNoErr) st = OS_WriteBytes(f, bytes, 2);
  return st;
}

int ReadTextAttributes(TextAttributes* out, FileRecord* f) {
  TextAttributes a{};
  TextStyle& s = a.styleInfo.style;
  int16_t align = 0, font = 0, face = 0;
  uint8_t bytes[2];
  int st = ReadI32(f, &a.styleInfo.paraStyleId);
  if (st == kNoErr) st = OS_ReadShortBE(f, &align);
  if (st == kNoErr) st = TE_ReadTabStops(f, &a.styleInfo.tabStops);
  if (st == kNoErr) st = OS_ReadShortBE(f, &font);
  if (st == kNoErr) st = OS_ReadShortBE(f, &face);
  if (st == kNoErr) st = NAT_ReadReal(f, &s.size);
  if (st == kNoErr) st = NAT_ReadReal(f, &s.lineSpacing);
  if (st == kNoErr) st = NAT_ReadReal(f, &s.baselineShift);
  if (st == kNoErr) st = NAT_ReadReal(f, &s.charSpacing);
  if (st == kNoErr) st = ReadI32(f, &s.clientValue);
  if (st == kNoErr) st = OS_ReadShortBE(f, &a.hAlign);
  if (st == kNoErr) st = OS_ReadShortBE(f, &a.vAlign);
  if (st == kNoErr) st = NAT_ReadReal(f, &a.textValue);
  if (st == kNoErr) st = NAT_ReadReal(f, &a.frameLineWidth);
  for (ColorSpec* c : {&a.second, &a.text, &a.frameOutline, &a.frameFill})
    if (st == kNoErr) st = ReadColorSpec(f, c);
  if (st == kNoErr) st = NAT_ReadReal(f, &a.frameWidth);
  if (st == kNoErr) st = NAT_ReadReal(f, &a.frameHeight);
  if (st == kNoErr) st = OS_ReadBytes(f, bytes, 2);
  if (st != kNoErr) {
    SL_DisposeHandle(a.styleInfo.tabStops);
    return st;
  }
  a.styleInfo.alignment = static_cast<uint16_t>(align);
  s.fontId = static_cast<uint16_t>(font);
  s.face = static_cast<uint16_t>(face);
  a.frameKind = bytes[0];
  a.frameFollowsBox = bytes[1];
  *out = a;
  return kNoErr;
}

int WriteCalloutStyleRecord(FileRecord* f, const CalloutStyle* e, bool wide) {
  const int32_t keys[7] = {e->leaderPen, e->leaderLineStyle, e->leaderShadow, e->shapeKind,
                           e->shapePen,  e->shapeLineStyle,  e->shapeShadow};
  int st = W32(f, e->key);
  if (st == kNoErr) st = OS_WriteLongsBE(keys, f, 7);
  if (st == kNoErr) {
    // The shape's solid colour is stored as it is (no CMYK conversion).
    st = WriteFillSpecRecord(f, &e->shapeFill);
  }
  if (st == kNoErr) st = WF(f, e->shapeWidth);
  if (st == kNoErr) st = WF(f, e->shapeHeight);
  if (st == kNoErr) st = WriteTextAttributes(f, &e->text);
  const int32_t words[4] = {e->numbering, e->extraSetting, e->placement, e->labelFlags};
  if (st == kNoErr) st = OS_WriteLongsBE(words, f, 4);
  if (st == kNoErr) st = WF(f, e->margin);
  if (st == kNoErr) st = W32(f, e->start);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  if (st == kNoErr) st = WriteNativeShortString(f, e->prefix, wide);
  if (st == kNoErr) st = WriteNativeShortString(f, e->suffix, wide);
  return st;
}

int ReadCalloutStyleRecord(CalloutStyle* out, FileRecord* f, int32_t flags, uint32_t version) {
  CalloutStyle e{};
  InitFillSpec(&e.shapeFill);
  int32_t keys[7] = {};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadI32s(f, keys, 7);
  if (st == kNoErr) st = ReadFillSpecRecord(f, 0, &e.shapeFill);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.shapeWidth);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.shapeHeight);
  if (st == kNoErr) st = ReadTextAttributes(&e.text, f);
  if (st == kNoErr) st = ReadI32(f, &e.numbering);
  if (st == kNoErr) st = ReadI32(f, &e.extraSetting);
  if (st == kNoErr) st = ReadI32(f, &e.placement);
  e.labelFlags = 1;
  if (st == kNoErr && version >= 2565) st = ReadI32(f, &e.labelFlags);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.margin);
  if (st == kNoErr) st = ReadI32(f, &e.start);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) st = ReadName(f, e.prefix, flags, kAffixCap);
  if (st == kNoErr) st = ReadName(f, e.suffix, flags, kAffixCap);
  if (st != kNoErr) {
    FreeStyleParts(&e);
    return st;
  }
  e.leaderPen = keys[0], e.leaderLineStyle = keys[1], e.leaderShadow = keys[2], e.shapeKind = keys[3];
  e.shapePen = keys[4], e.shapeLineStyle = keys[5], e.shapeShadow = keys[6];
  *out = e;
  return kNoErr;
}

int WriteViewRecord(FileRecord* f, const ViewEntry* e, bool wide) {
  const float values[9] = {e->xAngle, e->zAngle, e->yAngle, e->xScale, e->yScale,
                           e->zScale, e->xSlope, e->elevation, e->ySlope};
  int st = W32(f, e->key);
  if (st == kNoErr) st = OS_WriteFloat32sBE(values, f, 9);
  for (int i = 0; i < 16 && st == kNoErr; ++i) st = WF(f, static_cast<float>(e->projection.m[i]));
  for (int i = 0; i < 9 && st == kNoErr; ++i) st = WF(f, static_cast<float>(e->plane.m[i]));
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  return st;
}

int ReadViewRecord(ViewEntry* out, FileRecord* f, int32_t flags) {
  ViewEntry e{};
  float v[9 + 16 + 9];
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = NAT_ReadReals(f, v, 34);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st != kNoErr) return st;
  float* angles[9] = {&e.xAngle, &e.zAngle, &e.yAngle, &e.xScale, &e.yScale,
                      &e.zScale, &e.xSlope, &e.elevation, &e.ySlope};
  for (int i = 0; i < 9; ++i) *angles[i] = v[i];
  for (int i = 0; i < 16; ++i) e.projection.m[i] = v[9 + i];
  for (int i = 0; i < 9; ++i) e.plane.m[i] = v[25 + i];
  *out = e;
  return kNoErr;
}

int WriteFontRecord(FileRecord* f, const FontEntry* e, bool wide) {
  char16_t face[kNameCap] = {}, ps[kNameCap] = {};
  std::copy_n(e->faceName, kNameCap - 1, face);
  std::copy_n(e->postScriptName, kNameCap - 1, ps);
  int st = OS_WriteShortBE(static_cast<int16_t>(e->fontId), f);
  if (st == kNoErr) st = WriteNativeShortString(f, face, wide);
  if (st == kNoErr) st = WriteNativeShortString(f, ps, wide);
  if (st == kNoErr) st = WriteVariantName(f, e->boldName, wide);
  if (st == kNoErr) st = WriteVariantName(f, e->italicName, wide);
  if (st == kNoErr) st = WriteVariantName(f, e->boldItalicName, wide);
  if (st == kNoErr) st = OS_WriteBytes(f, &e->encodingFlag, 1);
  return st;
}

int ReadFontRecord(FontEntry* out, FileRecord* f, int32_t flags) {
  FontEntry e{};
  int16_t id = 0;
  int st = OS_ReadShortBE(f, &id);
  if (st == kNoErr) st = ReadName(f, e.faceName, flags);
  if (st == kNoErr) st = ReadName(f, e.postScriptName, flags);
  if (st == kNoErr) st = ReadVariantName(f, flags, &e.boldName);
  if (st == kNoErr) st = ReadVariantName(f, flags, &e.italicName);
  if (st == kNoErr) st = ReadVariantName(f, flags, &e.boldItalicName);
  if (st == kNoErr) st = OS_ReadBytes(f, &e.encodingFlag, 1);
  if (st != kNoErr) {
    FreeFontNames(&e);
    return st;
  }
  e.fontId = static_cast<uint16_t>(id);
  if (e.boldName) e.variants |= kFontHasBold;
  if (e.italicName) e.variants |= kFontHasItalic;
  if (e.boldItalicName) e.variants |= kFontHasBoldItalic;
  *out = e;
  return kNoErr;
}

int WriteTextFormatRecord(FileRecord* f, const TextFormatEntry* e, bool wide) {
  const TextStyle& s = e->style;
  int st = W32(f, e->key);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(s.fontId), f);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(s.face), f);
  if (st == kNoErr) st = WF(f, s.size);
  if (st == kNoErr) st = WF(f, s.lineSpacing);
  if (st == kNoErr) st = WF(f, s.baselineShift);
  if (st == kNoErr) st = WF(f, s.charSpacing);
  if (st == kNoErr) st = W32(f, s.clientValue);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(e->alignment), f);
  if (st == kNoErr) st = TE_WriteTabStops(e->tabStops, f);
  return st;
}

int ReadTextFormatRecord(TextFormatEntry* out, FileRecord* f, int32_t flags, uint32_t version) {
  TextFormatEntry e{};
  int16_t font = 0, face = 0, align = 1;
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = OS_ReadShortBE(f, &font);
  if (st == kNoErr) st = OS_ReadShortBE(f, &face);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.style.size);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.style.lineSpacing);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.style.baselineShift);
  if (st == kNoErr) st = NAT_ReadReal(f, &e.style.charSpacing);
  if (st == kNoErr) st = ReadI32(f, &e.style.clientValue);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr && version >= 1536) {
    st = OS_ReadShortBE(f, &align);
    if (st == kNoErr) st = TE_ReadTabStops(f, &e.tabStops);
  }
  if (st != kNoErr) return st;
  e.style.fontId = static_cast<uint16_t>(font);
  e.style.face = static_cast<uint16_t>(face);
  e.alignment = align;
  *out = e;
  return kNoErr;
}

int WriteNamedEntryRecord(FileRecord* f, const NamedEntry* e, bool wide) {
  int st = W32(f, e->key);
  if (st == kNoErr) st = WriteColorSpec(f, &e->color);
  if (st == kNoErr) st = WriteNativeShortString(f, e->name, wide);
  if (st == kNoErr) st = W32(f, e->flags);
  return st;
}

int ReadNamedEntryRecord(NamedEntry* out, FileRecord* f, int32_t flags) {
  NamedEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadColorSpec(f, &e.color);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) st = ReadI32(f, &e.flags);
  if (st == kNoErr) *out = e;
  return st;
}

// ---- table readers ---------------------------------------------------------------------------

int ReadPenRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinPens, kMinPenBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<PenEntry>(out, n, [&](PenEntry* e) { return ReadPenRecord(e, f, flags); });
}

int ReadLineStyleRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinLineStyles, kMinLineStyleBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<LineStyleEntry>(out, n,
                                        [&](LineStyleEntry* e) { return ReadLineStyleRecord(e, f, flags); });
}

int ReadShadowRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinShadows, kMinShadowBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<ShadowEntry>(out, n, [&](ShadowEntry* e) { return ReadShadowRecord(e, f, flags); });
}

int ReadColorRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinColors, kMinColorBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<DocColorEntry>(out, n, [&](DocColorEntry* e) {
    return version < 1792 ? ReadColorRecordOld(e, f, flags) : ReadColorRecord(e, f, flags);
  });
}

int ReadHatchingRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  *out = nullptr;
  int32_t n = 0;
  int st = OpenTable(f, offset, kMinOtherTables, kMinHatchingBytes, &n);
  if (st != kNoErr || n < 0) return st;
  Handle table = nullptr;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    HatchingEntry e{};
    st = ReadHatchingRecord(&e, f, flags, version);
    if (st != kNoErr) break;
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      FreeHatchingEntry(&e);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    DisposeHatchingTable(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

int ReadPatternRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  *out = nullptr;
  int32_t n = 0;
  int st = OpenTable(f, offset, kMinOtherTables, kMinPatternBytes, &n);
  if (st != kNoErr || n < 0) return st;
  Handle table = nullptr;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    PatternEntry e{};
    st = ReadPatternRecord(&e, f, flags, version);
    if (st != kNoErr) break;
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      FreePatternEntry(&e);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    DisposePatternTable(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

int ReadCalloutStyleRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  *out = nullptr;
  int32_t n = 0;
  int st = OpenTable(f, offset, kMinCalloutStyles, kMinCalloutBytes, &n);
  if (st != kNoErr || n < 0) return st;
  Handle table = nullptr;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    CalloutStyle e{};
    st = ReadCalloutStyleRecord(&e, f, flags, version);
    if (st != kNoErr) break;
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      FreeStyleParts(&e);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    DisposeCalloutStyleTable(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

int ReadNamedEntryRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinOtherTables, kMinNamedBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<NamedEntry>(out, n, [&](NamedEntry* e) { return ReadNamedEntryRecord(e, f, flags); });
}

int ReadViewRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, kMinViews, kMinViewBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<ViewEntry>(out, n, [&](ViewEntry* e) { return ReadViewRecord(e, f, flags); });
}

int ReadFontTable(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  *out = nullptr;
  int32_t n = 0;
  int st = OpenTable(f, offset, kMinOtherTables, kMinFontBytes, &n);
  if (st != kNoErr || n < 0) return st;
  Handle list = nullptr;
  if (FNT_NewFontList(&list) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    FontEntry e{};
    st = ReadFontRecord(&e, f, flags);
    if (st == kNoErr && FNT_AddFont(list, &e) != kNoErr) {
      FreeFontNames(&e);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    FNT_DisposeFontList(list);
    return st;
  }
  *out = list;
  return kNoErr;
}

int ReadTextFormatRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  *out = nullptr;
  int32_t n = 0;
  int st = OpenTable(f, offset, kMinOtherTables, kMinTextFormatBytes, &n);
  if (st != kNoErr || n < 0) return st;
  Handle table = nullptr;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    TextFormatEntry e{};
    st = ReadTextFormatRecord(&e, f, flags, version);
    if (st != kNoErr) break;
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      SL_DisposeHandle(e.tabStops);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    DisposeTextFormatEntries(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

// ---- table writers ---------------------------------------------------------------------------------

int WritePenRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<PenEntry>(f, table, slot, [&](const PenEntry* e) { return WritePenRecord(f, e, wide); });
}
int WriteLineStyleRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<LineStyleEntry>(f, table, slot,
                                         [&](const LineStyleEntry* e) { return WriteLineStyleRecord(f, e, wide); });
}
int WriteShadowRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<ShadowEntry>(f, table, slot,
                                      [&](const ShadowEntry* e) { return WriteShadowRecord(f, e, wide); });
}
int WriteColorRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<DocColorEntry>(f, table, slot,
                                        [&](const DocColorEntry* e) { return WriteColorRecord(f, e, wide); });
}
int WriteCalloutStyleRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<CalloutStyle>(f, table, slot,
                                       [&](const CalloutStyle* e) { return WriteCalloutStyleRecord(f, e, wide); });
}
int WriteNamedEntryRecords(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  return WritePlainTable<NamedEntry>(f, table, slot,
                                     [&](const NamedEntry* e) { return WriteNamedEntryRecord(f, e, wide); });
}

int WriteHatchingRecords(FileRecord* f, const DocTables* t, GrObjectHandle objects, bool wide, int32_t* slot) {
  *slot = 0;
  const int32_t n = Entries<HatchingEntry>(t->hatchings);
  if (n <= 0) return kNoErr;
  std::vector<int32_t> used;
  for (int32_t i = 0; i < n; ++i)
    if (ObjectTreeUsesHatching(objects, Entry<HatchingEntry>(t->hatchings, i)->key)) used.push_back(i);
  int st = BeginTable(f, static_cast<int32_t>(used.size()), slot, true);
  for (int32_t i : used)
    if (st == kNoErr) st = WriteHatchingRecord(f, Entry<HatchingEntry>(t->hatchings, i), wide, t);
  if (st != kNoErr) *slot = 0;
  return st;
}

int WritePatternRecords(FileRecord* f, const DocTables* t, GrObjectHandle objects, bool wide, int32_t* slot) {
  *slot = 0;
  const int32_t n = Entries<PatternEntry>(t->patterns);
  if (n <= 0) return kNoErr;
  std::vector<int32_t> used;
  for (int32_t i = 0; i < n; ++i)
    if (ObjectTreeUsesPattern(objects, Entry<PatternEntry>(t->patterns, i)->key)) used.push_back(i);
  int st = BeginTable(f, static_cast<int32_t>(used.size()), slot, true);
  for (int32_t i : used)
    if (st == kNoErr) st = WritePatternRecord(f, Entry<PatternEntry>(t->patterns, i), wide);
  if (st != kNoErr) *slot = 0;
  return st;
}

int WriteViewRecords(FileRecord* f, Handle table, int32_t currentView, bool wide, int32_t* slot) {
  int st = WritePlainTable<ViewEntry>(f, table, slot, [&](const ViewEntry* e) { return WriteViewRecord(f, e, wide); });
  if (st == kNoErr) st = W32(f, currentView);
  return st;
}

int WriteFontTable(FileRecord* f, Handle fontList, bool wide, int32_t* slot) {
  const int32_t n = FNT_CountFonts(fontList);
  int st = BeginTable(f, n, slot);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = WriteFontRecord(f, FNT_GetFontEntry(fontList, i), wide);
  if (st != kNoErr) *slot = 0;
  return st;
}

int WriteTextFormatBlock(FileRecord* f, const TextFormatList* list, bool wide, int32_t* slot) {
  int st = WritePlainTable<TextFormatEntry>(
      f, list->formats, slot, [&](const TextFormatEntry* e) { return WriteTextFormatRecord(f, e, wide); });
  // The attributes belong to the table: without formats nothing is written.
  if (st == kNoErr && *slot) st = WriteTextAttributes(f, &list->current);
  if (st != kNoErr) *slot = 0;
  return st;
}

// ---- groups ------------------------------------------------------------------------------------------

int WriteNativeTables(FileRecord* f, DocumentRecord* doc, NativeDirectory* dir, bool wide) {
  const DocTables* t = &doc->tables;
  GrObjectHandle objects = doc->objects.drawing;
  int32_t* s = dir->slot;
  int st = WritePenRecords(f, t->pens, wide, &s[kSlotPens]);
  if (st == kNoErr) st = WriteLineStyleRecords(f, t->lineStyles, wide, &s[kSlotLineStyles]);
  if (st == kNoErr) st = WriteShadowRecords(f, t->shadows, wide, &s[kSlotShadows]);
  if (st == kNoErr) st = WriteColorRecords(f, t->colors, wide, &s[kSlotColors]);
  if (st == kNoErr) st = WriteHatchingRecords(f, t, objects, wide, &s[kSlotHatchings]);
  if (st == kNoErr) st = WritePatternRecords(f, t, objects, wide, &s[kSlotPatterns]);
  if (st == kNoErr) st = WriteCalloutStyleRecords(f, t->calloutStyles, wide, &s[kSlotCalloutStyles]);
  if (st == kNoErr) st = WriteNamedEntryRecords(f, t->namedEntries, wide, &s[kSlotNamedEntries]);
  return st;
}

void ReadNativeTables(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* f, uint32_t version,
                      int32_t flags) {
  const int32_t* s = dir->slot;
  DocTables* own = &doc->tables;
  Handle got[8] = {};
  ReadPenRecords(&got[0], f, s[kSlotPens], flags);
  ReadLineStyleRecords(&got[1], f, s[kSlotLineStyles], flags);
  ReadShadowRecords(&got[2], f, s[kSlotShadows], flags);
  ReadColorRecords(&got[3], f, s[kSlotColors], flags, version);
  ReadHatchingRecords(&got[4], f, s[kSlotHatchings], flags, version);
  ReadPatternRecords(&got[5], f, s[kSlotPatterns], flags, version);
  if (version >= 1536) ReadCalloutStyleRecords(&got[6], f, s[kSlotCalloutStyles], flags, version);
  if (version >= 2594 && s[kSlotNamedEntries]) ReadNamedEntryRecords(&got[7], f, s[kSlotNamedEntries], flags);

  // The tables read, completed as the header of nativetables.h says.
  DocTables fresh{};
  fresh.pens = got[0];
  fresh.lineStyles = got[1];
  fresh.shadows = got[2];
  fresh.colors = got[3];
  fresh.hatchings = got[4];
  fresh.patterns = got[5];
  fresh.calloutStyles = got[6];
  fresh.namedEntries = got[7];
  RenameFixedPens(own, &fresh);
  RenameFixedLineStyles(own, &fresh);
  RenameFixedShadows(own, &fresh);
  RenameFixedColors(own, &fresh);
  if (fresh.calloutStyles) CopyDefaultStyleNames(own, fresh.calloutStyles, version >= 2565);
  // The document's own hatchings, patterns and named entries whose names
  // the file lacks join the tables read; the document's objects, about to
  // be replaced, are left alone.
  if (fresh.hatchings && own->hatchings) {
    DocTables from{};
    from.hatchings = DuplicateHatchingTable(own->hatchings);
    if (from.hatchings) MergeHatchings(&from, &fresh, nullptr);
    DisposeHatchingTable(from.hatchings);
  }
  if (fresh.patterns && own->patterns) {
    DocTables from{};
    from.patterns = DuplicatePatternTable(own->patterns);
    if (from.patterns) MergePatterns(&from, &fresh, nullptr);
    DisposePatternTable(from.patterns);
  }
  if (fresh.namedEntries && own->namedEntries) {
    DocTables from{};
    if (SL_DuplicateHandle(own->namedEntries, &from.namedEntries) == kNoErr)
      MergeNamedEntries(&from, &fresh, nullptr);
    SL_DisposeHandle(from.namedEntries);
  }

  // Each table read replaces the document's of its kind.
  Handle* ownSlots[8] = {&own->pens,     &own->lineStyles, &own->shadows,       &own->colors,
                         &own->hatchings, &own->patterns,  &own->calloutStyles, &own->namedEntries};
  Handle* freshSlots[8] = {&fresh.pens,     &fresh.lineStyles, &fresh.shadows,       &fresh.colors,
                           &fresh.hatchings, &fresh.patterns,  &fresh.calloutStyles, &fresh.namedEntries};
  DocTables replaced{};
  Handle* replacedSlots[8] = {&replaced.pens,      &replaced.lineStyles, &replaced.shadows,
                              &replaced.colors,    &replaced.hatchings,  &replaced.patterns,
                              &replaced.calloutStyles, &replaced.namedEntries};
  for (int i = 0; i < 8; ++i) {
    if (!*freshSlots[i]) continue;
    *replacedSlots[i] = *ownSlots[i];
    *ownSlots[i] = *freshSlots[i];
  }
  DisposeDocumentTables(&replaced);
  ClearTableCountCache();
}

void ReadViewTable(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* f, int32_t flags) {
  // The key follows the view records, or stands where the table would end
  // when the file has none: the current position.
  Handle views = nullptr;
  const int32_t offset = dir->slot[kSlotViews];
  if (offset > 0) {
    int32_t n = 0;
    int st = OS_SetFilePos(f, offset, kFilePosFromStart);
    if (st == kNoErr) st = ReadI32(f, &n);
    if (st == kNoErr) st = NAT_CheckCount(f, n, kMinViewBytes);
    if (st == kNoErr)
      st = ReadPlainTable<ViewEntry>(&views, n, [&](ViewEntry* e) { return ReadViewRecord(e, f, flags); });
    if (st != kNoErr) return;  // the document keeps its views and its key
    if (n < kMinViews) DisposeViewTable(&views);
  }
  int32_t key = 0;
  if (ReadI32(f, &key) != kNoErr) {
    DisposeViewTable(&views);
    return;
  }
  if (views) {
    const int32_t n = std::min({Entries<ViewEntry>(views), Entries<ViewEntry>(doc->viewTable), kMinViews});
    for (int32_t i = 0; i < n; ++i) {
      ViewEntry* r = Entry<ViewEntry>(views, i);
      const ViewEntry* d = Entry<ViewEntry>(doc->viewTable, i);
      if (r->key == d->key) std::memcpy(r->name, d->name, sizeof(r->name));
    }
    DisposeViewTable(&doc->viewTable);
    doc->viewTable = views;
  }
  doc->currentView = key;
}

void ReadTextFormatBlock(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* f, int32_t flags,
                         uint32_t version) {
  Handle formats = nullptr;
  if (ReadTextFormatRecords(&formats, f, dir->slot[kSlotTextFormats], flags, version) != kNoErr || !formats)
    return;
  TextAttributes current{};
  if (ReadTextAttributes(&current, f) != kNoErr) {
    DisposeTextFormatEntries(formats);
    return;
  }
  RenameDefaultTextFormat(formats, doc->textFormats.formats);
  DisposeTextFormatList(&doc->textFormats);
  doc->textFormats.formats = formats;
  doc->textFormats.current = current;
}
