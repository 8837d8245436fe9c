// nativetables.cpp: the table records of native files (nativetables.h).
#include "engine/native/nativetables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grwalk.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativestream.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Moves a drawing's tables between records on file and Handle-held arrays in memory. A table on
// file is a count followed by its records, found through an offset slot in the directory; slot 0
// means there is no table. The shape templates list a record's fields once for both directions,
// while hatching and pattern records are read and written field by field. The functions pass on
// the first status that is not kNoErr, and readers build aside before handing anything out. At the
// top, ReadNativeTables gathers a fresh set, completes it from the document's tables and then
// swaps it in; views and text formats carry extra data behind their table.
constexpr int32_t kNameCap = 32;   // 31 characters kept
constexpr int32_t kAffixCap = 64;  // 63 characters kept

// A new document's table may wait for its first reader (docwaiting.h).
template <class T>
int32_t Entries(Handle h) {
  // Filling comes first because the size of a waiting table would not yet tell its number of
  // records. The count is the Handle's size divided by the record size, so T must be the type the
  // table was built with.
  DOC_FillIfWaiting(h);
  return SL_GetHandleSize(h) / static_cast<int32_t>(sizeof(T));
}
// Points at record i inside the Handle's data, with no check of i against Entries. The pointer
// refers to the table's own memory, so callers ask for it anew for each record instead of keeping
// it across changes to the table.
template <class T>
T* Entry(Handle h, int32_t i) {
  DOC_FillIfWaiting(h);
  return static_cast<T*>(SL_HandleData(h)) + i;
}

int ReadI32(FileRecord* f, int32_t* v) { return OS_ReadLongBE(f, v); }
int ReadI32s(FileRecord* f, int32_t* v, int32_t n) { return OS_ReadLongsBE(v, f, n); }
int W32(FileRecord* f, int32_t v) { return OS_WriteLongBE(f, v); }

// Reads into a zeroed buffer and copies all `cap` units to the field on success, terminator and
// padding included; on failure the field keeps its contents. The copy takes `cap` units out of a
// buffer of kAffixCap, so `cap` must not be larger than that.
int ReadName(FileRecord* f, char16_t* field, int32_t textFlags, int32_t cap = kNameCap) {
  char16_t buffer[kAffixCap] = {};
  const int st = ReadNativeShortString(NAT_Wide(textFlags), f, buffer, std::min(cap, kAffixCap));
  if (st == kNoErr) std::memcpy(field, buffer, sizeof(char16_t) * static_cast<size_t>(cap));
  return st;
}

// Smallest size of one record of each kind, for checking counts.
constexpr int64_t kMinPenBytes = 4 + 4 + 24 + 12 + 3 + 1;
// These sums follow the shapes below, with a name counted as the single byte of an empty string.
// Here that is key 4, the two ends, scale and kind 16, six dashes 24 and name 1, so 45 bytes. Each
// must stay a lower bound: one set too high would make NAT_CheckCount turn down good files.
constexpr int64_t kMinLineStyleBytes = 4 + 16 + 24 + 1;
constexpr int64_t kMinShadowBytes = 4 + 4 + 24 + 8 + 1;
constexpr int64_t kMinColorBytes = 16 + 12 + 1;
// Key 4, four reserved longs 16, name 1, the counts of the four own tables 16 and 2 for the object
// stream: 39 bytes.
constexpr int64_t kMinHatchingBytes = 4 + 16 + 1 + 16 + 2;
constexpr int64_t kMinPatternBytes = 4 + 16 + 1 + 2;
// Adds up to 213 bytes. The labelFlags field is left out of the sum because files below 2565 do
// not store it, and the minimum has to hold for them too.
constexpr int64_t kMinCalloutBytes = 4 + 28 + 2 + 8 + 6 + 4 + 4 + 4 + 16 + 8 + 96 + 8 + 2 + 12 + 8 + 3;
// Key 4, nine reals 36, the projection's 16 values 64, the plane's 9 values 36 and the name 1: 141
// bytes. The matrices count 4 bytes a value, their size on file and not in memory.
constexpr int64_t kMinViewBytes = 4 + 36 + 64 + 36 + 1;
constexpr int64_t kMinFontBytes = 2 + 5 + 1;
constexpr int64_t kMinTextFormatBytes = 4 + 24 + 1;
constexpr int64_t kMinNamedBytes = 4 + 24 + 1 + 4;

// The smallest count of a table that is taken. The engine saves drawings of
// every version at the current one, and an older drawing may hold fewer
// pens, line styles, shadows, colours or views than a table of the engine's
// own has: a file of the version written here is taken from one record on,
// so that such a drawing reads back as it was saved. Older versions keep
// their minimums.
int32_t TableMinimum(int32_t minimum, uint32_t version) {
  // With a minimum of 5, a table of 3 records is taken from a file at kHighestNativeVersion but
  // counts as short in an older one.
  return version >= kHighestNativeVersion ? 1 : minimum;
}

// Seeks to a table and reads its count: 0 with *count (-1 when the table is
// absent or short: nothing to read), or a status.
int OpenTable(FileRecord* f, int32_t offset, int32_t minimum, int64_t minBytes, int32_t* count) {
  *count = -1;
  // An absent table is no error: the status is kNoErr and *count stays -1, so callers have to test
  // both. A count of 0 that passes the minimum is a different result, a table that is present and
  // empty.
  if (offset <= 0) return kNoErr;
  int st = OS_SetFilePos(f, offset, kFilePosFromStart);
  int32_t n = 0;
  if (st == kNoErr) st = ReadI32(f, &n);
  if (st != kNoErr) return st;
  // A short table is left unread, with the file position just behind its count. A caller that
  // needs what follows the records cannot use this function, which is why ReadViewTable reads its
  // count itself.
  if (n < minimum) return kNoErr;
  // The count comes from the file and is checked before anything is allocated from it. On failure
  // *count is still -1 and the status tells why.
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
  // The whole table is allocated at once, in 32-bit arithmetic, so `count` must have been through
  // NAT_CheckCount first, as it has in the callers here.
  int st = SL_NewHandle(static_cast<int32_t>(sizeof(T)) * count, &h, true);
  if (st != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < count && st == kNoErr; ++i) {
    // Each record is read into a zeroed local and copied into the table once it is complete. This
    // suits records that own nothing, since a failure then needs no more than the disposal of the
    // table itself.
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

// Reads a table of `count` records that own Handles of their own, one
// after the other; a failing record frees the table read so far.
template <class T, class R, class FreeEntry, class DisposeTable>
int ReadOwningTable(Handle* out, int32_t count, R readRecord, FreeEntry freeEntry, DisposeTable disposeTable) {
  // The table grows by one record at a time, so it holds complete records at every moment and
  // disposeTable can free it after a failure at any point. With a count of 0 it stays null, and so
  // does *out.
  Handle table = nullptr;
  int st = kNoErr;
  for (int32_t i = 0; i < count && st == kNoErr; ++i) {
    T e{};
    st = readRecord(&e);
    // A record that fails to read is not passed to freeEntry: readRecord must already have freed
    // the parts it had read.
    if (st != kNoErr) break;
    // The record is copied byte for byte, so its Handles belong to the table from here on and the
    // local must not be freed. If the copy fails, the table does not have them and the local is
    // still their owner.
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      freeEntry(&e);
      st = kErrMemory;
    }
  }
  if (st != kNoErr) {
    disposeTable(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

// A table at its offset: nothing (0, *out null) when it is absent or
// short, else its records.
template <class T, class R>
int ReadTableAt(Handle* out, FileRecord* f, int32_t offset, int32_t minimum, int64_t minBytes, R readRecord) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, minimum, minBytes, &n);
  // A negative count with kNoErr is the absent or short table, so this returns success and leaves
  // *out null.
  if (st != kNoErr || n < 0) return st;
  return ReadPlainTable<T>(out, n, readRecord);
}
template <class T, class R, class FreeEntry, class DisposeTable>
int ReadOwningTableAt(Handle* out, FileRecord* f, int32_t offset, int32_t minimum, int64_t minBytes, R readRecord,
                      FreeEntry freeEntry, DisposeTable disposeTable) {
  *out = nullptr;
  int32_t n = 0;
  const int st = OpenTable(f, offset, minimum, minBytes, &n);
  if (st != kNoErr || n < 0) return st;
  return ReadOwningTable<T>(out, n, readRecord, freeEntry, disposeTable);
}

// Starts a table: records the slot and writes the count. Nothing for an
// empty table unless `always`.
int BeginTable(FileRecord* f, int32_t count, int32_t* slot, bool always = false) {
  *slot = 0;
  // The slot stays 0 for an empty table, which readers take as absent. With `always` a count of 0
  // is written and the slot points at it.
  if (count <= 0 && !always) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = W32(f, std::max(count, 0));
  // The slot is the position of the count, not of the first record, and it is set once the count
  // has been written.
  if (st == kNoErr) *slot = pos;
  return st;
}

template <class T, class W>
int WritePlainTable(FileRecord* f, Handle table, int32_t* slot, W writeRecord) {
  const int32_t n = Entries<T>(table);
  int st = BeginTable(f, n, slot);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = writeRecord(Entry<T>(table, i));
  // A table that broke off must not be found by a reader, so its slot goes back to 0 although some
  // of its bytes may be on file.
  if (st != kNoErr) *slot = 0;
  return st;
}

// Reads the entry's objects: a stream of the band's version, no document.
int ReadEntryObjects(FileRecord* f, int32_t textFlags, uint32_t version, GrObjectHandle* out) {
  NativeStreamState s;
  InitStreamState(&s);
  s.file = f;
  // Both versions are set to the file's, so the entry's objects are read by the rules of the file
  // that holds them.
  s.version = version;
  s.writerVersion = version;
  s.wide = NAT_Wide(textFlags) ? 1 : 0;
  GrObjectHandle list = nullptr;
  int st = ReadObjectStream(&s, &list);
  DisposeStreamState(&s);
  // Running out of data ends the list like a normal end, and the objects read up to there are
  // kept. Any other failure disposes them and leaves *out untouched.
  if (st == kErrEndOfData) st = kNoErr;
  if (st != kNoErr) {
    OBJ_DisposeList(&list);
    return st;
  }
  // Bounds are brought up to date after the read, before the list is handed out.
  UpdateObjectListBounds(0, list, nullptr);
  *out = list;
  return kNoErr;
}

// The stream is marked as version 2594 for both the format and its writer, whatever version the
// document came from. The objects remain the caller's.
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
  // These tables have no offsets: each begins where the one before it ends. That is why a short
  // one has to be read to its last record and cannot be skipped as OpenTable does.
  int32_t n = 0;
  int st = ReadI32(f, &n);
  if (st == kNoErr) st = NAT_CheckCount(f, n, minBytes);
  if (st != kNoErr) return st;
  Handle h = nullptr;
  st = ReadPlainTable<T>(&h, n, readRecord);
  if (st != kNoErr) return st;
  // A dropped table leaves *out null with kNoErr. When the entry is written again, WriteOwnTable
  // puts the document's table in its place.
  if (n < minimum) SL_DisposeHandle(h);
  else *out = h;
  return kNoErr;
}

// Writes the entry's own table if it has at least `minimum` records, else the fallback. With a
// minimum of 5, an own table of 3 records is passed over and the fallback is written whole, with
// its own count. The count is written even when it is 0, because the reader expects one for each
// table.
template <class T, class W>
int WriteOwnTable(FileRecord* f, Handle own, Handle fallback, int32_t minimum, W writeRecord) {
  const Handle table = Entries<T>(own) >= minimum ? own : fallback;
  const int32_t n = Entries<T>(table);
  int st = W32(f, n);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = writeRecord(Entry<T>(table, i));
  return st;
}

// Frees what a style owns, its fill and its tab stops, but not the style itself. The Handle from
// TE_MixedHandle is a shared marker and not this style's property, so it is dropped without being
// disposed.
void FreeStyleParts(CalloutStyle* s) {
  ClearFillSpec(&s->shapeFill);
  if (s->text.styleInfo.tabStops != TE_MixedHandle()) SL_DisposeHandle(s->text.styleInfo.tabStops);
  s->text.styleInfo.tabStops = nullptr;
}

// The fields are set to null after the disposal so that the entry no longer refers to freed names.
void FreeFontNames(FontEntry* e) {
  SL_DisposeHandle(e->boldName);
  SL_DisposeHandle(e->italicName);
  SL_DisposeHandle(e->boldItalicName);
  e->boldName = e->italicName = e->boldItalicName = nullptr;
}

// A variant name: a short string, a single 0 byte when there is none.
int ReadVariantName(FileRecord* f, int32_t textFlags, Handle* out) {
  *out = nullptr;
  char16_t name[kNameCap] = {};
  const int st = ReadNativeShortString(NAT_Wide(textFlags), f, name, kNameCap);
  // An empty name is a success with *out null, and that null is how the rest of the code knows
  // that the font lacks the variant.
  if (st != kNoErr || !name[0]) return st;
  // The Handle holds the terminator as well: a name of 10 characters takes 22 bytes. FontShape
  // relies on it when it writes the name back as a terminated string.
  const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(name));
  return SL_NewHandleFromBytes((n + 1) * 2, out, name) == kNoErr ? kNoErr : kErrMemory;
}

// ---- record shapes ---------------------------------------------------------------------------
// Each record's fields once, in file order; NatIn reads them, NatOut writes
// them (nativefields.h).

template <class IO, class E>
void PenShape(IO& io, E& e) {
  // The order of these calls is the file format. A field added, moved or resized here changes
  // reading and writing together, makes existing files unreadable unless a version test guards it,
  // and calls for a new kMinPenBytes.
  io.i32(e.key);
  io.real(e.width);
  io.color(e.color);
  io.i32(e.lineStyle);
  io.i32(e.shadow);
  io.i32(e.partner);
  for (auto& c : e.display) io.low8(c);
  io.name(e.name, kNameCap);
}

// The six dashes are stored in full for every kind of line, so the part before the name has a
// fixed size.
template <class IO, class E>
void LineStyleShape(IO& io, E& e) {
  io.i32(e.key);
  io.i32(e.startEnd);
  io.i32(e.endEnd);
  io.real(e.scale);
  io.i32(e.kind);
  io.reals(e.dashes, 6);
  io.name(e.name, kNameCap);
}

template <class IO, class E>
void ShadowShape(IO& io, E& e) {
  io.i32(e.key);
  io.real(e.width);
  io.color(e.color);
  io.i32(e.startClass);
  io.i32(e.endClass);
  io.name(e.name, kNameCap);
}

template <class IO, class E>
void ColorShape(IO& io, E& e) {
  // Unlike the other records, this one begins with its values and not with its key. The kind is
  // stored as it is here; ReadColorRecordOld translates it for files below 1792.
  io.reals(e.values, 4);
  io.i32(e.key);
  io.real(e.tint);
  io.i32(e.kind);
  io.name(e.name, kNameCap);
}

template <class IO, class E>
void NamedEntryShape(IO& io, E& e) {
  io.i32(e.key);
  io.color(e.color);
  io.name(e.name, kNameCap);
  // The flags come after the name, so their position depends on the name's length and the name
  // must be read first.
  io.i32(e.flags);
}

template <class IO, class E>
void ViewShape(IO& io, E& e) {
  io.i32(e.key);
  // The order is the file's: the angles go x, z, y while the scales go x, y, z. Sorting this list
  // would exchange values in existing files.
  for (auto* v : {&e.xAngle, &e.zAngle, &e.yAngle, &e.xScale, &e.yScale, &e.zScale, &e.xSlope, &e.elevation,
                  &e.ySlope})
    io.real(*v);
  // The matrices are doubles in memory and f32 on file.
  for (auto& v : e.projection.m) io.realOf64(v);
  // Writing narrows the values, so a matrix element that has no exact f32 form comes back slightly
  // changed after a save.
  for (auto& v : e.plane.m) io.realOf64(v);
  io.name(e.name, kNameCap);
}

// Shared by text formats and text attributes, and through the latter by callout styles. It takes
// 24 bytes, which the minimum sizes of those records count on.
template <class IO, class S>
void TextStyleShape(IO& io, S& s) {
  io.u16(s.fontId);
  io.u16(s.face);
  io.real(s.size);
  io.real(s.lineSpacing);
  io.real(s.baselineShift);
  io.real(s.charSpacing);
  io.i32(s.clientValue);
}

template <class IO, class E>
void TextFormatShape(IO& io, E& e, uint32_t version) {
  io.i32(e.key);
  TextStyleShape(io, e.style);
  io.name(e.name, kNameCap);
  // Readers pass the file's version here and the writer passes kHighestNativeVersion. When the
  // fields are skipped, the entry keeps what the reader set beforehand.
  if (version >= 1536) {
    io.i16of32(e.alignment);
    io.tabs(e.tabStops);
  }
}

// Used both inside a callout style and for the current attributes that follow the text formats, so
// a change here alters two places of the file. The tab stops are a Handle that the reading caller
// must free if a later field fails.
template <class IO, class A>
void TextAttributesShape(IO& io, A& a) {
  io.i32(a.styleInfo.paraStyleId);
  io.u16(a.styleInfo.alignment);
  io.tabs(a.styleInfo.tabStops);
  TextStyleShape(io, a.styleInfo.style);
  io.i16(a.hAlign);
  io.i16(a.vAlign);
  io.real(a.textValue);
  io.real(a.frameLineWidth);
  io.color(a.second);
  io.color(a.text);
  io.color(a.frameOutline);
  io.color(a.frameFill);
  io.real(a.frameWidth);
  io.real(a.frameHeight);
  io.u8(a.frameKind);
  io.u8(a.frameFollowsBox);
}

template <class IO, class E>
void CalloutStyleShape(IO& io, E& e, uint32_t version) {
  io.i32(e.key);
  for (auto* k : {&e.leaderPen, &e.leaderLineStyle, &e.leaderShadow, &e.shapeKind, &e.shapePen, &e.shapeLineStyle,
                  &e.shapeShadow})
    io.i32(*k);
  // The shape fill as one fill record of the object stream; a solid
  // colour is stored as it is.
  if (io.ok()) {
    // The fill functions work on the file directly and know nothing of an earlier failure in io,
    // hence the test of ok() before them. Their status goes back through fail() whether it is good
    // or bad, so that the fields after it stop on an error.
    if constexpr (IO::kReading) io.fail(ReadFillSpecRecord(io.file(), nullptr, &e.shapeFill));
    else io.fail(WriteFillSpecRecord(io.file(), &e.shapeFill));
  }
  io.real(e.shapeWidth);
  io.real(e.shapeHeight);
  TextAttributesShape(io, e.text);
  io.i32(e.numbering);
  io.i32(e.extraSetting);
  io.i32(e.placement);
  // This field lies in the middle of the record. Reading it from a file below 2565 would shift the
  // margin, the start and the three names by four bytes.
  if (version >= 2565) io.i32(e.labelFlags);
  io.real(e.margin);
  io.i32(e.start);
  io.name(e.name, kNameCap);
  io.name(e.prefix, kAffixCap);
  io.name(e.suffix, kAffixCap);
}

template <class IO, class E>
void FontShape(IO& io, E& e) {
  io.u16(e.fontId);
  io.name(e.faceName, kNameCap);
  io.name(e.postScriptName, kNameCap);
  // The variants' PostScript names: a short string each, a single 0 byte
  // for a variant the font lacks.
  for (auto* variant : {&e.boldName, &e.italicName, &e.boldItalicName}) {
    // ReadVariantName takes the file and not io, so without this test it would go on reading after
    // a failed field.
    if (!io.ok()) break;
    if constexpr (IO::kReading) {
      io.fail(ReadVariantName(io.file(), io.wide() ? kNativeWideText : 0, variant));
    } else {
      // A variant without a Handle is written as an empty string, which ReadVariantName turns back
      // into a null Handle.
      const auto* text = static_cast<const char16_t*>(SL_HandleData(*variant));
      io.name(text ? text : u"", kNameCap);
    }
  }
  io.u8(e.encodingFlag);
}

// Writes a record through its shape.
template <class E, class Shape>
int WriteShaped(FileRecord* f, const E* e, bool wide, Shape shape) {
  // The record is const here, so a shape that tried to change a field while writing would not
  // compile.
  NatOut out(f, wide);
  shape(out, *e);
  return out.status();
}
// Reads a record through its shape into *out (left alone on failure).
template <class E, class Shape>
int ReadShaped(E* out, FileRecord* f, int32_t flags, Shape shape) {
  // The local is simply dropped on failure, so this serves records without Handles. Text
  // attributes, text formats, callout styles and fonts have readers of their own because they must
  // free the parts already read.
  E e{};
  NatIn in(f, NAT_Wide(flags));
  shape(in, e);
  if (in.ok()) *out = e;
  return in.status();
}

}  // namespace

// ---- records -----------------------------------------------------------------------------

int WritePenRecord(FileRecord* f, const PenEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { PenShape(io, r); });
}
int ReadPenRecord(PenEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { PenShape(io, r); });
}
int WriteLineStyleRecord(FileRecord* f, const LineStyleEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { LineStyleShape(io, r); });
}
int ReadLineStyleRecord(LineStyleEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { LineStyleShape(io, r); });
}
int WriteShadowRecord(FileRecord* f, const ShadowEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { ShadowShape(io, r); });
}
int ReadShadowRecord(ShadowEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { ShadowShape(io, r); });
}
int WriteColorRecord(FileRecord* f, const DocColorEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { ColorShape(io, r); });
}
int ReadColorRecord(DocColorEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { ColorShape(io, r); });
}

// Reads colours of files below 1792, where kind 1 stands for kDocColorSpot and 2 for
// kDocColorTint; other kinds pass unchanged. Both cases are decided in one expression from the
// kind as read, so a translated value is not translated a second time.
int ReadColorRecordOld(DocColorEntry* out, FileRecord* f, int32_t flags) {
  const int st = ReadColorRecord(out, f, flags);
  if (st == kNoErr && (out->kind == 1 || out->kind == 2)) out->kind = out->kind == 1 ? kDocColorSpot : kDocColorTint;
  return st;
}

int WriteNamedEntryRecord(FileRecord* f, const NamedEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { NamedEntryShape(io, r); });
}
int ReadNamedEntryRecord(NamedEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { NamedEntryShape(io, r); });
}
int WriteViewRecord(FileRecord* f, const ViewEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { ViewShape(io, r); });
}
int ReadViewRecord(ViewEntry* out, FileRecord* f, int32_t flags) {
  return ReadShaped(out, f, flags, [](auto& io, auto& r) { ViewShape(io, r); });
}

// The attributes contain no name, and writer and reader both pass false for wide text. The two
// must stay alike.
int WriteTextAttributes(FileRecord* f, const TextAttributes* a) {
  return WriteShaped(f, a, false, [](auto& io, auto& r) { TextAttributesShape(io, r); });
}
int ReadTextAttributes(TextAttributes* out, FileRecord* f) {
  TextAttributes a{};
  NatIn in(f, false);
  TextAttributesShape(in, a);
  if (!in.ok()) {
    // The tab stops may have been read before a later field failed, and nothing else refers to
    // them yet.
    SL_DisposeHandle(a.styleInfo.tabStops);
    return in.status();
  }
  *out = a;
  return kNoErr;
}

int WriteTextFormatRecord(FileRecord* f, const TextFormatEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { TextFormatShape(io, r, kHighestNativeVersion); });
}
int ReadTextFormatRecord(TextFormatEntry* out, FileRecord* f, int32_t flags, uint32_t version) {
  // Files below 1536 store neither alignment nor tab stops.
  TextFormatEntry e{};
  // Set before the shape runs: a file that stores an alignment overwrites the 1, an older one
  // keeps it, with tab stops left null.
  e.alignment = 1;
  NatIn in(f, NAT_Wide(flags));
  TextFormatShape(in, e, version);
  if (!in.ok()) {
    SL_DisposeHandle(e.tabStops);
    return in.status();
  }
  *out = e;
  return kNoErr;
}

int WriteCalloutStyleRecord(FileRecord* f, const CalloutStyle* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { CalloutStyleShape(io, r, kHighestNativeVersion); });
}
int ReadCalloutStyleRecord(CalloutStyle* out, FileRecord* f, int32_t flags, uint32_t version) {
  CalloutStyle e{};
  // The fill must be valid before the first field is read, because FreeStyleParts clears it even
  // if the record fails at its key.
  InitFillSpec(&e.shapeFill);
  e.labelFlags = 1;  // files below 2565 do not store it
  NatIn in(f, NAT_Wide(flags));
  CalloutStyleShape(in, e, version);
  if (!in.ok()) {
    FreeStyleParts(&e);
    return in.status();
  }
  *out = e;
  return kNoErr;
}

int WriteFontRecord(FileRecord* f, const FontEntry* e, bool wide) {
  return WriteShaped(f, e, wide, [](auto& io, auto& r) { FontShape(io, r); });
}
int ReadFontRecord(FontEntry* out, FileRecord* f, int32_t flags) {
  FontEntry e{};
  NatIn in(f, NAT_Wide(flags));
  FontShape(in, e);
  if (!in.ok()) {
    FreeFontNames(&e);
    return in.status();
  }
  // The variant bits are not stored in the file but follow from the names found. A font with a
  // bold and an italic name and no third one gets kFontHasBold and kFontHasItalic.
  if (e.boldName) e.variants |= kFontHasBold;
  if (e.italicName) e.variants |= kFontHasItalic;
  if (e.boldItalicName) e.variants |= kFontHasBoldItalic;
  *out = e;
  return kNoErr;
}

// Writes key, reserved longs, name, the four own tables and last the objects. ReadHatchingRecord
// repeats this order by hand, so the two must be changed together. `tables` supplies the fallbacks
// for own tables that are too short; when it is null, an empty set takes its place.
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
      // The entry's own colours follow the same version rule as the document's colour table, so
      // both places must change together.
      return version < 1792 ? ReadColorRecordOld(p, f, flags) : ReadColorRecord(p, f, flags);
    });
  if (st == kNoErr) st = ReadEntryObjects(f, flags, version, &e.objects);
  if (st != kNoErr) {
    // The entry started out zeroed, so its parts are either read in full or null, and it can be
    // freed after a failure at any step.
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

// Nothing has to be freed on failure: the objects are the one part the entry owns, they are read
// last, and ReadEntryObjects disposes its list itself when it fails.
int ReadPatternRecord(PatternEntry* out, FileRecord* f, int32_t flags, uint32_t version) {
  PatternEntry e{};
  int st = ReadI32(f, &e.key);
  if (st == kNoErr) st = ReadI32s(f, e.reserved, 4);
  if (st == kNoErr) st = ReadName(f, e.name, flags);
  if (st == kNoErr) st = ReadEntryObjects(f, flags, version, &e.objects);
  if (st == kNoErr) *out = e;
  return st;
}

// ---- table readers ---------------------------------------------------------------------------

int ReadPenRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadTableAt<PenEntry>(out, f, offset, TableMinimum(kMinPens, version), kMinPenBytes,
                               [&](PenEntry* e) { return ReadPenRecord(e, f, flags); });
}

int ReadLineStyleRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadTableAt<LineStyleEntry>(out, f, offset, TableMinimum(kMinLineStyles, version), kMinLineStyleBytes,
                                     [&](LineStyleEntry* e) { return ReadLineStyleRecord(e, f, flags); });
}

int ReadShadowRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadTableAt<ShadowEntry>(out, f, offset, TableMinimum(kMinShadows, version), kMinShadowBytes,
                                  [&](ShadowEntry* e) { return ReadShadowRecord(e, f, flags); });
}

int ReadColorRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadTableAt<DocColorEntry>(out, f, offset, TableMinimum(kMinColors, version), kMinColorBytes,
                                    [&](DocColorEntry* e) {
                                      return version < 1792 ? ReadColorRecordOld(e, f, flags)
                                                            : ReadColorRecord(e, f, flags);
                                    });
}

int ReadHatchingRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  // The minimum does not depend on the version here, unlike for pens, line styles, shadows,
  // colours and views.
  return ReadOwningTableAt<HatchingEntry>(
      out, f, offset, kMinOtherTables, kMinHatchingBytes,
      [&](HatchingEntry* e) { return ReadHatchingRecord(e, f, flags, version); }, FreeHatchingEntry,
      DisposeHatchingTable);
}

int ReadPatternRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadOwningTableAt<PatternEntry>(
      out, f, offset, kMinOtherTables, kMinPatternBytes,
      [&](PatternEntry* e) { return ReadPatternRecord(e, f, flags, version); }, FreePatternEntry,
      DisposePatternTable);
}

int ReadCalloutStyleRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadOwningTableAt<CalloutStyle>(
      out, f, offset, kMinCalloutStyles, kMinCalloutBytes,
      [&](CalloutStyle* e) { return ReadCalloutStyleRecord(e, f, flags, version); }, FreeStyleParts,
      DisposeCalloutStyleTable);
}

int ReadNamedEntryRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags) {
  return ReadTableAt<NamedEntry>(out, f, offset, kMinOtherTables, kMinNamedBytes,
                                 [&](NamedEntry* e) { return ReadNamedEntryRecord(e, f, flags); });
}

int ReadViewRecords(Handle* out, FileRecord* f, int32_t offset, int32_t flags, uint32_t version) {
  return ReadTableAt<ViewEntry>(out, f, offset, TableMinimum(kMinViews, version), kMinViewBytes,
                                [&](ViewEntry* e) { return ReadViewRecord(e, f, flags); });
}

// Fonts live in a list made by FNT_NewFontList and not in a plain table, so the reading loop is
// its own. A table that is present but empty gives an empty list, while an absent one leaves *out
// null.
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
    // When the list does not take the entry, its name Handles are still owned here and are freed.
    // When ReadFontRecord fails, it has freed them already.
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
  return ReadOwningTableAt<TextFormatEntry>(
      out, f, offset, kMinOtherTables, kMinTextFormatBytes,
      [&](TextFormatEntry* e) { return ReadTextFormatRecord(e, f, flags, version); },
      [](TextFormatEntry* e) { SL_DisposeHandle(e->tabStops); }, DisposeTextFormatEntries);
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

// Writes the hatchings that the given objects use, not the whole table. The indices are collected
// first because the count stands before the records: of five hatchings with entries 1 and 3 in
// use, the file gets a count of 2 and those two records, in table order.
int WriteHatchingRecords(FileRecord* f, const DocTables* t, GrObjectHandle objects, bool wide, int32_t* slot) {
  *slot = 0;
  const int32_t n = Entries<HatchingEntry>(t->hatchings);
  if (n <= 0) return kNoErr;
  std::vector<int32_t> used;
  for (int32_t i = 0; i < n; ++i)
    if (ObjectTreeUsesHatching(objects, Entry<HatchingEntry>(t->hatchings, i)->key)) used.push_back(i);
  // If the document has hatchings but none is in use, a count of 0 is still written and the slot
  // is set. The slot stays 0 when the table itself is empty.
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
  // As with hatchings, the count is that of the patterns in use, and 0 is written when there is
  // none.
  int st = BeginTable(f, static_cast<int32_t>(used.size()), slot, true);
  for (int32_t i : used)
    if (st == kNoErr) st = WritePatternRecord(f, Entry<PatternEntry>(t->patterns, i), wide);
  if (st != kNoErr) *slot = 0;
  return st;
}

int WriteViewRecords(FileRecord* f, Handle table, int32_t currentView, bool wide, int32_t* slot) {
  int st = WritePlainTable<ViewEntry>(f, table, slot, [&](const ViewEntry* e) { return WriteViewRecord(f, e, wide); });
  // The key is written even when the table is empty and its slot is 0. ReadViewTable reads it from
  // the current position in that case, so it must come directly after the records.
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
  DOC_FillIfWaiting(list->formats);  // the current attributes come with the formats
  int st = WritePlainTable<TextFormatEntry>(
      f, list->formats, slot, [&](const TextFormatEntry* e) { return WriteTextFormatRecord(f, e, wide); });
  // The attributes belong to the table: without formats nothing is written.
  if (st == kNoErr && *slot) st = WriteTextAttributes(f, &list->current);
  // A failure in the attributes also clears the slot, since the reader does not accept the formats
  // without them.
  if (st != kNoErr) *slot = 0;
  return st;
}

// ---- groups ------------------------------------------------------------------------------------------

int WriteNativeTables(FileRecord* f, DocumentRecord* doc, NativeDirectory* dir, bool wide) {
  // Tables are written one behind the other from the current position, and each writer notes its
  // own slot. The first failure stops the rest, but slots of tables already written stay set, so
  // the caller must look at the status before using the directory.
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
  // The statuses are ignored on purpose of the result: a table that is absent, short or unreadable
  // leaves its element null, and the document then keeps its own table of that kind. One bad table
  // does not stop the others, as each reader seeks to its own offset.
  Handle got[8] = {};
  ReadPenRecords(&got[0], f, s[kSlotPens], flags, version);
  ReadLineStyleRecords(&got[1], f, s[kSlotLineStyles], flags, version);
  ReadShadowRecords(&got[2], f, s[kSlotShadows], flags, version);
  ReadColorRecords(&got[3], f, s[kSlotColors], flags, version);
  ReadHatchingRecords(&got[4], f, s[kSlotHatchings], flags, version);
  ReadPatternRecords(&got[5], f, s[kSlotPatterns], flags, version);
  if (version >= 1536) ReadCalloutStyleRecords(&got[6], f, s[kSlotCalloutStyles], flags, version);
  // Files below 2594 are not asked for named entries, and fresh.namedEntries stays null for them.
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
  // These calls take the document's tables as their source, so they must run before the swap below
  // puts the new ones in their place.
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
    // The merge works on a copy, so the document's table stays whole until it is replaced. If the
    // copy cannot be made, the merge is left out and the table read is used as it is.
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
    // Named entries own no Handles, so a plain duplicate of the bytes is a full copy; hatchings
    // and patterns need their own duplicating functions.
    if (SL_DuplicateHandle(own->namedEntries, &from.namedEntries) == kNoErr)
      MergeNamedEntries(&from, &fresh, nullptr);
    SL_DisposeHandle(from.namedEntries);
  }

  // Each table read replaces the document's of its kind.
  Handle* ownSlots[8] = {&own->pens,     &own->lineStyles, &own->shadows,       &own->colors,
                         &own->hatchings, &own->patterns,  &own->calloutStyles, &own->namedEntries};
  // The three arrays are paired by index and must list the kinds in the same order. They point
  // into `fresh` and not at `got`, because the merges work on `fresh`.
  Handle* freshSlots[8] = {&fresh.pens,     &fresh.lineStyles, &fresh.shadows,       &fresh.colors,
                           &fresh.hatchings, &fresh.patterns,  &fresh.calloutStyles, &fresh.namedEntries};
  DocTables replaced{};
  Handle* replacedSlots[8] = {&replaced.pens,      &replaced.lineStyles, &replaced.shadows,
                              &replaced.colors,    &replaced.hatchings,  &replaced.patterns,
                              &replaced.calloutStyles, &replaced.namedEntries};
  for (int i = 0; i < 8; ++i) {
    // A kind that was not read is skipped, and its element in `replaced` stays null, so the
    // disposal afterwards leaves the document's table alone.
    if (!*freshSlots[i]) continue;
    *replacedSlots[i] = *ownSlots[i];
    *ownSlots[i] = *freshSlots[i];
  }
  DisposeDocumentTables(&replaced);
  // This comes after the swap because counts cached earlier belong to the tables just replaced.
  ClearTableCountCache();
}

void ReadViewTable(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* f, int32_t flags, uint32_t version) {
  // The key follows the view records, or stands where the table would end
  // when the file has none: the current position.
  Handle views = nullptr;
  // The count is read here and not through OpenTable, since the key can be found only after all
  // the records have been passed. With no offset the file is not moved, so the caller must have it
  // at the key.
  const int32_t offset = dir->slot[kSlotViews];
  if (offset > 0) {
    int32_t n = 0;
    int st = OS_SetFilePos(f, offset, kFilePosFromStart);
    if (st == kNoErr) st = ReadI32(f, &n);
    if (st == kNoErr) st = NAT_CheckCount(f, n, kMinViewBytes);
    if (st == kNoErr)
      st = ReadPlainTable<ViewEntry>(&views, n, [&](ViewEntry* e) { return ReadViewRecord(e, f, flags); });
    if (st != kNoErr) return;  // the document keeps its views and its key
    // A short table is read to its end and then dropped: the document keeps its views but still
    // takes the key that follows. The tests below count on `views` being null after this.
    if (n < TableMinimum(kMinViews, version)) DisposeViewTable(&views);
  }
  int32_t key = 0;
  // The key is read before the document is touched, so a failure here changes neither its views
  // nor its current view.
  if (ReadI32(f, &key) != kNoErr) {
    DisposeViewTable(&views);
    return;
  }
  if (views) {
    // Names are carried over for the leading views, at most kMinViews of them. With 7 views in the
    // file and 9 in the document, no more than 7 pairs are compared, and a pair whose keys differ
    // keeps the file's name.
    const int32_t n = std::min({Entries<ViewEntry>(views), Entries<ViewEntry>(doc->viewTable), kMinViews});
    for (int32_t i = 0; i < n; ++i) {
      ViewEntry* r = Entry<ViewEntry>(views, i);
      const ViewEntry* d = Entry<ViewEntry>(doc->viewTable, i);
      if (r->key == d->key) std::memcpy(r->name, d->name, sizeof(r->name));
    }
    // The old table goes after the loop, which still takes names from it.
    DisposeViewTable(&doc->viewTable);
    doc->viewTable = views;
  }
  doc->currentView = key;
}

void ReadTextFormatBlock(DocumentRecord* doc, const NativeDirectory* dir, FileRecord* f, int32_t flags,
                         uint32_t version) {
  Handle formats = nullptr;
  // Without formats there are no attributes to read either, so the document keeps both.
  if (ReadTextFormatRecords(&formats, f, dir->slot[kSlotTextFormats], flags, version) != kNoErr || !formats)
    return;
  // The attributes begin right behind the last format, where the table reader has left the file.
  // No offset leads to them, so nothing may be read in between.
  TextAttributes current{};
  if (ReadTextAttributes(&current, f) != kNoErr) {
    DisposeTextFormatEntries(formats);
    return;
  }
  // The old formats are needed for the renaming and must not be disposed before it. The formats
  // and the current attributes are then replaced together, and the tab stops of both now belong to
  // the document.
  RenameDefaultTextFormat(formats, doc->textFormats.formats);
  DisposeTextFormatList(&doc->textFormats);
  doc->textFormats.formats = formats;
  doc->textFormats.current = current;
}
