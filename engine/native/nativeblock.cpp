// nativeblock.cpp: the directory, settings block, creator strings, small
// tables and the two phases and passes of the document block
// (nativeblock.h).
#include "engine/native/nativeblock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/document/model/bomlist.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/filesettings.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativetables.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/print/osprint.h"
#include "qor_common/url/osurl.h"

namespace {

constexpr int32_t kCreatorFieldSize = 30;
// The fixed part before it adds up as 168 (settings block) + 191 (its size) + 2 * 30 (creator
// strings) = 419. The second pass seeks straight here, so a change to the settings block or to the
// creator fields has to change this number too.
constexpr int32_t kTablesStart = 419;  // after the creator strings of the current version
// Capacity passed when a view port's key name and its layer names are read back; it must not
// exceed the length of those arrays.
constexpr int32_t kViewPortNameCap = 64;

// Adds the current position to the bytes left, so the position is not moved. Failure gives -1,
// which makes ReadNativeDirectory refuse a directory with any slot set, since no offset is below
// -1 and past the fixed part at once.
int32_t FileSize(FileRecord* f) {
  int32_t pos = 0;
  int64_t left = 0;
  if (OS_GetFilePos(f, &pos) != kNoErr || OS_GetBytesLeft(f, &left) != kNoErr) return -1;
  // The sum is made in 64 bits and capped, so a file over 2 GB yields INT32_MAX rather than a
  // negative size.
  return static_cast<int32_t>(std::min<int64_t>(pos + left, INT32_MAX));
}

// ---- creator strings --------------------------------------------------------------------

void WriteCreatorField(uint8_t* out, const char* text) {
  // The field is zeroed before the copy and inverted after it, so 'A' (0x41) is stored as 0xBE and
  // the unused tail as 0xFF. A text of 30 characters or more fills the field without a terminator,
  // and a null text gives 30 bytes of 0xFF.
  std::memset(out, 0, kCreatorFieldSize);
  for (int i = 0; text && i < kCreatorFieldSize && text[i]; ++i) out[i] = static_cast<uint8_t>(text[i]);
  for (int i = 0; i < kCreatorFieldSize; ++i) out[i] = static_cast<uint8_t>(~out[i]);
}

// The first field carries the tag held in the document's header, the second this program's own
// tag. As ReadCreatorStrings keeps just the first, a file that is opened and saved again retains
// the tag it came with.
int WriteCreatorStrings(FileRecord* f, DocumentRecord* doc) {
  uint8_t both[2 * kCreatorFieldSize];
  const NativeFileHeader* h = NAT_Header(doc->nativeHeader);
  WriteCreatorField(both, h ? h->creatorTag : nullptr);
  WriteCreatorField(both + kCreatorFieldSize, kCreatorTag);
  return OS_WriteBytes(f, both, sizeof(both));
}

int ReadCreatorStrings(FileRecord* f, uint32_t version, DocumentRecord* doc) {
  uint8_t both[2 * kCreatorFieldSize];
  // Both fields are read although one is used, so a file that ends inside the second gives an
  // error and leaves the header's tag as it was.
  const int st = OS_ReadBytesAt(CreatorStringsOffset(version), f, both, sizeof(both));
  if (st != kNoErr) return st;
  NativeFileHeader* h = NAT_Header(doc->nativeHeader);
  if (!h) return kNoErr;
  // Clears the whole array first, so that whatever lies beyond the 30 stored characters is 0.
  // Inverting a stored 0xFF gives 0 again, which ends a shorter tag.
  std::memset(h->creatorTag, 0, sizeof(h->creatorTag));
  for (int i = 0; i < kCreatorFieldSize; ++i) h->creatorTag[i] = static_cast<char>(~both[i]);
  return kNoErr;
}

// ---- layer selection table ----------------------------------------------------------------

int WriteLayerSelectionTable(FileRecord* f, Handle table, bool wide, int32_t* slot) {
  *slot = 0;
  // The entry count is not kept anywhere; it follows from the handle's size. An empty table writes
  // nothing and leaves the slot at 0, which readers take as absent.
  const int32_t n = SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(LayerTableEntry));
  if (n <= 0) return kNoErr;
  // The position is taken before the count is written, because readers seek to the slot and expect
  // the count there. The other table writers below work the same way.
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = OS_WriteLongBE(f, n);
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    const LayerTableEntry& e = static_cast<const LayerTableEntry*>(SL_HandleData(table))[i];
    // A fixed four bytes whatever the value, so the second pass can put other numbers here without
    // shifting the tables that follow.
    st = OS_WriteLongBE(f, e.selected);
    if (st == kNoErr) st = WriteNativeShortString(f, e.name, wide);
  }
  // Set only when the whole table is out, so a failed write does not leave a slot pointing at half
  // a table.
  if (st == kNoErr) *slot = pos;
  return st;
}

// ---- page setup -------------------------------------------------------------------------------

int WritePageSetup(FileRecord* f, DocumentRecord* doc, int32_t* slot) {
  *slot = 0;
  // A document without a page setup, or one whose settings cannot be fetched, is saved without
  // this table; neither counts as a write error.
  PrintSettings ps{};
  if (!doc->pageSetup || OSP_GetPrintSettings(&ps, doc->pageSetup) != kNoErr) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  // Width and height come from the page rectangle, followed by orientation and scale.
  // ReadPageSetup picks them up by position as v[0] to v[3], so the order must stay the same on
  // both sides.
  const int16_t values[4] = {static_cast<int16_t>(ps.page.right - ps.page.left),
                             static_cast<int16_t>(ps.page.bottom - ps.page.top), ps.orientation, ps.scale};
  if (st == kNoErr) st = OS_WriteShortsBE(values, f, 4);
  if (st == kNoErr) *slot = pos;
  return st;
}

void ReadPageSetup(FileRecord* f, int32_t offset, DocumentRecord* doc) {
  int16_t v[4] = {};
  // All four values are read before the old record is disposed, so a short read leaves the
  // document's page setup in place. Nothing is reported, as the caller goes on without it.
  if (OS_SetFilePos(f, offset, kFilePosFromStart) != kNoErr || OS_ReadShortsBE(v, f, 4) != kNoErr) return;
  doc->pageSetup = OSP_DisposePrintRecord(doc->pageSetup);
  Handle record = nullptr;
  if (OSP_NewDefaultPrintRecord(&record) != kNoErr) return;
  OSP_SetPrintScale(record, v[3]);
  OSP_SetOrientation(record, v[2]);
  // Sizes of zero or less are skipped and the default record's paper stays.
  if (v[0] > 0 && v[1] > 0) OSP_SetPaperSize(record, v[0], v[1]);
  doc->pageSetup = record;
}

// ---- referenced files ------------------------------------------------------------------------

// One entry; its path relative to the file being written.
int WriteFileReference(FileRecord* f, const FileReferenceEntry& e, bool wide) {
  // The path is worked on in a local copy, so the entry's own file record keeps its full path. An
  // entry without a file record starts from an empty path.
  char16_t path[kFilePathChars] = {};
  if (e.file) std::memcpy(path, e.file->path, sizeof(path));
  // Relative to the file being written; ReadFileReference resolves it against the path of the file
  // being read, so a document and its references can be moved together.
  MakeRelativePath(f->path, path, kFilePathChars);
  int st = OS_WriteLongBE(f, e.key);
  if (st == kNoErr) st = OS_WriteShortBE(e.value, f);
  if (st == kNoErr) st = OS_WriteShortBE(e.state, f);
  if (st == kNoErr) st = OS_WriteLongBE(f, e.size);
  if (st == kNoErr) st = WriteDateTime(f, &e.date);
  if (st == kNoErr) st = OS_WriteShortBE(e.format, f);
  if (st == kNoErr) st = WriteNativeString(f, path, wide);
  // The settings are written according to the format, which is why the format has to come earlier
  // in the entry: the reader needs it to know what to expect here.
  if (st == kNoErr) st = WriteFileSettingsValue(e.format, f, e.settings, wide);
  return st;
}

int WriteFileReferences(FileRecord* f, DocumentRecord* doc, bool wide, int32_t* slot) {
  *slot = 0;
  const int32_t n = CountFileReferences(doc->fileReferences);
  if (n <= 0) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = OS_WriteLongBE(f, n);
  for (int32_t i = 0; i < n && st == kNoErr; ++i)
    st = WriteFileReference(f, FileReferenceEntries(doc->fileReferences)[i], wide);
  if (st == kNoErr) *slot = pos;
  return st;
}

// Builds the entry in a local variable and hands it over only when every part has been read. On
// success the caller owns the file record and the settings inside it.
int ReadFileReference(FileRecord* f, bool wide, uint32_t version, FileReferenceEntry* out) {
  FileReferenceEntry e{};
  int16_t state = 0;
  Handle path = nullptr;
  int st = OS_ReadLongBE(f, &e.key);
  if (st == kNoErr) st = OS_ReadShortBE(f, &e.value);
  if (st == kNoErr) st = OS_ReadShortBE(f, &state);
  if (st == kNoErr) st = OS_ReadLongBE(f, &e.size);
  if (st == kNoErr) st = ReadDateTime(f, &e.date);
  if (st == kNoErr) st = OS_ReadShortBE(f, &e.format);
  if (st == kNoErr) st = ReadNativeString(wide, f, &path);
  if (st != kNoErr) return st;
  char16_t full[kFilePathChars] = {};
  const auto* text = static_cast<const char16_t*>(SL_HandleData(path));
  // Copies at most kFilePathChars - 1 characters; the zeroed buffer supplies the terminator, so a
  // longer stored path is cut off.
  for (int32_t i = 0; text && text[i] && i < kFilePathChars - 1; ++i) full[i] = text[i];
  SL_DisposeHandle(path);
  ResolveRelativePath(full, kFilePathChars, f->path);
  // Stored as 16 bits but held in 8, so just the low byte survives: 0x0102 would become 2.
  e.state = static_cast<uint8_t>(state);
  st = OS_NewFileRecord(&e.file, full);
  if (st == kNoErr) st = ReadFileSettingsValue(&e.settings, f, e.format, version, wide);
  // The file record may already exist when the settings fail, so the partly filled entry is freed
  // here; the caller does not see it.
  if (st != kNoErr) {
    FreeFileReferenceEntry(&e);
    return st;
  }
  *out = e;
  return kNoErr;
}

int ReadFileReferences(FileRecord* f, int32_t offset, bool wide, uint32_t version, Handle* out) {
  *out = nullptr;
  int32_t n = 0;
  int st = OS_SetFilePos(f, offset, kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongBE(f, &n);
  // The least an entry can take: key 4, value 2, state 2, size 4, date 10, format 2 and path 4, 28
  // bytes in all. With 280 bytes left a count above 10 is refused before memory is asked for. The
  // settings are not counted in.
  if (st == kNoErr) st = NAT_CheckCount(f, n, 4 + 2 + 2 + 4 + 10 + 2 + 4);
  if (st != kNoErr || n == 0) return st;
  Handle table = nullptr;
  if (SL_NewHandle(n * static_cast<int32_t>(sizeof(FileReferenceEntry)), &table, true) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    FileReferenceEntry e{};
    st = ReadFileReference(f, wide, version, &e);
    // A plain copy that passes ownership to the table, so the local entry must not be freed as
    // well.
    if (st == kNoErr) FileReferenceEntries(table)[i] = e;
  }
  // One bad entry drops the whole table, including the entries read before it.
  if (st != kNoErr) {
    DisposeFileReferenceTable(table);
    return st;
  }
  *out = table;
  return kNoErr;
}

// ---- view ports ----------------------------------------------------------------------------------

// One view port: its key name, rectangle and layer entries (its generated
// name is not stored).
int WriteViewPortRecord(FileRecord* f, ViewPortHeader h, const std::vector<ViewPortLayer>& layers, bool wide) {
  // The header came by value, so ending the name here changes just the copy. It keeps a name that
  // fills its array from running on into the fields behind it.
  h.keyName[kViewPortNameChars - 1] = 0;
  int st = WriteNativeShortString(f, h.keyName, wide);
  // Writes four floats starting at minY, which relies on the rectangle holding its four values
  // side by side with minY first.
  if (st == kNoErr) st = OS_WriteFloat32sBE(&h.rect.minY, f, 4);
  if (st == kNoErr) st = OS_WriteLongBE(f, static_cast<int32_t>(h.layerCount));
  // The header's size word is not written; the reader works it out again from the layer count.
  for (ViewPortLayer l : layers) {
    if (st != kNoErr) break;
    l.name[kViewPortNameChars - 1] = 0;
    st = WriteNativeShortString(f, l.name, wide);
    if (st == kNoErr) st = OS_WriteLongBE(f, static_cast<int32_t>(l.flags));
  }
  return st;
}

int WriteViewPortList(FileRecord* f, Handle list, bool wide, int32_t* slot) {
  *slot = 0;
  int32_t count = 0;
  // The list holds no count, yet the file needs one before the records, so the list is walked
  // twice. Both walks stop at the same malformed record, which keeps the count equal to the number
  // of records written.
  ForEachViewPort(list, [&](const ViewPortHeader&, const std::vector<ViewPortLayer>&) { ++count; });
  if (count == 0) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = OS_WriteLongBE(f, count);
  ForEachViewPort(list, [&](const ViewPortHeader& h, const std::vector<ViewPortLayer>& layers) {
    // The walk cannot be left from inside the callback; after an error the remaining calls simply
    // do nothing.
    if (st == kNoErr) st = WriteViewPortRecord(f, h, layers, wide);
  });
  if (st == kNoErr) *slot = pos;
  return st;
}

// One view port appended to the list's bytes as a ViewPortHeader and its
// layer entries.
int ReadViewPortRecord(FileRecord* f, bool wide, std::vector<uint8_t>* list) {
  ViewPortHeader h{};
  int32_t layers = 0;
  int st = ReadNativeShortString(wide, f, h.keyName, kViewPortNameCap);
  if (st == kNoErr) st = NAT_ReadReals(f, &h.rect.minY, 4);
  if (st == kNoErr) st = OS_ReadLongBE(f, &layers);
  // A layer takes at least 5 bytes: one for an empty name and four for its flags. The check also
  // bounds the resize below.
  if (st == kNoErr) st = NAT_CheckCount(f, layers, 1 + 4);
  if (st != kNoErr) return st;
  h.layerCount = static_cast<uint32_t>(layers);
  // Rebuilds the size word that ForEachViewPort steps by. It must cover the header and all its
  // layers, or the walk would stop at this record.
  h.size = static_cast<uint32_t>(kViewPortHeaderSize + kViewPortLayerSize * layers);
  // Kept as an offset and not a pointer, since resize may move the vector's bytes.
  const size_t at = list->size();
  list->resize(at + h.size);
  std::memcpy(list->data() + at, &h, sizeof(h));
  for (int32_t k = 0; k < layers && st == kNoErr; ++k) {
    ViewPortLayer l{};
    int32_t flags = 0;
    st = ReadNativeShortString(wide, f, l.name, kViewPortNameCap);
    if (st == kNoErr) st = OS_ReadLongBE(f, &flags);
    l.flags = static_cast<uint32_t>(flags);
    // Copied with memcpy because the byte vector promises no alignment for a ViewPortLayer. If a
    // layer fails, a partial record stays in the vector, and ReadViewPortList then discards the
    // whole list.
    std::memcpy(list->data() + at + kViewPortHeaderSize + k * kViewPortLayerSize, &l, sizeof(l));
  }
  return st;
}

int ReadViewPortList(FileRecord* f, int32_t offset, bool wide, Handle* out) {
  *out = nullptr;
  int32_t n = 0;
  int st = OS_SetFilePos(f, offset, kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongBE(f, &n);
  // At least 21 bytes for a view port: an empty name 1, the rectangle 16, the layer count 4.
  if (st == kNoErr) st = NAT_CheckCount(f, n, 1 + 16 + 4);
  if (st != kNoErr || n == 0) return st;
  std::vector<uint8_t> list;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) st = ReadViewPortRecord(f, wide, &list);
  if (st != kNoErr) return st;
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(static_cast<int32_t>(list.size()), &h, list.data()) != kNoErr) return kErrMemory;
  // Works on the finished list, as the generated names have to be made anew after each load.
  AssignViewPortNames(h);
  *out = h;
  return kNoErr;
}

// ---- BOM lists -------------------------------------------------------------------------------------

int ReadBomLists(FileRecord* f, int32_t offset, bool wide, DocumentRecord* doc) {
  int32_t n = 0, value = 0;
  int st = OS_SetFilePos(f, offset, kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongBE(f, &n);
  if (st == kNoErr) st = OS_ReadLongBE(f, &value);
  // Checked after both leading values are read, so that only the bytes left for the lists
  // themselves count, at 20 bytes or more each.
  if (st == kNoErr) st = NAT_CheckCount(f, n, 12 + 4 + 4);
  // A stored count of 0 returns before anything is replaced, so the document then keeps the lists
  // it has.
  if (st != kNoErr || n == 0) return st;
  // The file's lists take the place of the default list a new document
  // starts with: a saved document reads back with the lists it had.
  Handle lists = nullptr;
  if (SL_NewHandle(n * static_cast<int32_t>(sizeof(BomList)), &lists, true) != kNoErr) return kErrMemory;
  // The new table is allocated before the old lists go, so running out of memory leaves the
  // document unchanged. From the assignment on the document owns the new table, even if reading
  // into it fails.
  BOM_RemoveAll(doc->bomList);
  doc->bomList = lists;
  // The lists are read against the object tree, which is why this runs in phase 1, when the object
  // stream has been loaded.
  GrObjectHandle root = doc->objects.root ? doc->objects.root : doc->objects.drawing;
  st = BOM_ReadBomList(BOM_Lists(lists), n, root, f, wide);
  if (st == kNoErr) doc->reserved45 = value;
  return st;
}

int WriteBomLists(FileRecord* f, DocumentRecord* doc, bool wide, int32_t* slot) {
  *slot = 0;
  const int32_t n = BOM_CountLists(doc->bomList);
  if (n <= 0) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  if (st == kNoErr) st = OS_WriteLongBE(f, n);
  // Goes back as ReadBomLists found it, between the count and the first list.
  if (st == kNoErr) st = OS_WriteLongBE(f, doc->reserved45);
  if (st == kNoErr) st = BOM_WriteBomList(BOM_Lists(doc->bomList), n, f, wide);
  if (st == kNoErr) *slot = pos;
  return st;
}

// The trailer read with the document goes back as it came.
int WriteTrailer(FileRecord* f, DocumentRecord* doc, int32_t* slot) {
  *slot = 0;
  const int32_t n = doc->nativeBlock ? SL_GetHandleSize(doc->nativeBlock) : 0;
  if (n <= 0) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(f, &pos);
  // Length, then raw bytes: the form ReadNativeTrailer expects.
  if (st == kNoErr) st = OS_WriteLongBE(f, n);
  if (st == kNoErr) st = OS_WriteBytes(f, SL_HandleData(doc->nativeBlock), n);
  if (st == kNoErr) *slot = pos;
  return st;
}

// The settings block's fields in file order. What a version lacks gets its
// defaults on reading; the writer writes the current version's block.
template <class IO, class P>
void SettingsShape(IO& io, P& p, uint32_t version) {
  // One function serves both directions, NatIn filling the fields and NatOut writing them, so the
  // order and width of each field are set in a single place. Adding or removing one changes the
  // block's length, and SettingsBlockSize and kTablesStart must follow.
  auto& g = p.grid;
  for (auto* rgb : {&g.color1, &g.color2, &g.color3})
    for (auto& c : *rgb) io.low8(c);
  io.real(g.spacing);
  io.i16(g.pointTolerance);
  io.i16(g.lastValue);
  // The five grid flags and flags A and B as the bits of one byte.
  uint8_t bits = 0;
  if constexpr (!IO::kReading) {
    // With grid flags 0 and 2 and flag B set, the byte is 1 + 4 + 64 = 69. Reading takes the same
    // bits apart again; bit 7 is written as 0 and ignored on reading.
    for (int i = 0; i < 5; ++i) bits |= static_cast<uint8_t>((g.flags[i] ? 1 : 0) << i);
    bits |= static_cast<uint8_t>((g.flagA ? 1 : 0) << 5 | (g.flagB ? 1 : 0) << 6);
  }
  io.u8(bits);
  if constexpr (IO::kReading) {
    for (int i = 0; i < 5; ++i) g.flags[i] = (bits >> i) & 1;
    g.flagA = (bits >> 5) & 1;
    g.flagB = (bits >> 6) & 1;
  }
  auto& w = p.window;
  for (auto* v : {&w.scrollX, &w.scrollY, &w.extentX, &w.extentY, &w.value5, &w.value6, &w.zoom, &w.scale})
    io.real(*v);
  io.u8(w.hotspotDisplay);
  io.u8(w.secondByte);
  io.i16(w.unitCode);
  io.u16(w.viewMode3D);
  if (version >= 1792) {
    // The order is the file's: Y before X, and for Z the maximum before the minimum.
    for (auto* v : {&w.extent.minY, &w.extent.minX, &w.extent.maxY, &w.extent.maxX, &w.extent.maxZ, &w.extent.minZ})
      io.real(*v);
  } else if constexpr (IO::kReading) {
    // Older files hold no extent, so it is made explicitly empty here; zeroes would describe a box
    // at the origin.
    GEO_EmptyBounds3D(&w.extent);
  }
  io.real(p.shadow.minimumWidth);
  io.real(p.shadow.penFactor);
  io.reals(p.thread.values, 10);
  auto& t = p.thickThin;
  if (version >= 1536) {
    for (auto* k : {&t.thickPen, &t.thinPen, &t.smallThick, &t.smallThin, &t.mediumThick, &t.mediumThin,
                    &t.largeThick, &t.largeThin})
      io.i32(*k);
    io.real(t.threshold1);
    io.real(t.threshold2);
    io.u16(t.enabled);
    io.u16(t.bySize);
  } else if constexpr (IO::kReading) {
    InitThickThinPrefs(&t);
  }
  io.real(p.background.value);
  io.i16(p.background.kind);
  for (auto& c : p.background.color) io.low8(c);
  io.u16(p.line.miterLimit);
  io.low8(p.line.cap);
  io.low8(p.line.join);
  io.low8(p.line.overprint);
  // The one value of this group that is stored; the others stay 0 after a read.
  io.u8(p.rest.values[0]);
  // Last in the block. For an older version it keeps the 0 that ReadDocPrefsBlock started with.
  if (version >= 1792) io.i32(p.viewOptions);
}

}  // namespace

// ---- layout ------------------------------------------------------------------------------------

int32_t DirectorySlotCount(uint32_t version) { return version >= 1536 ? 24 : 16; }
// The directory starts at 72 with four bytes a slot: 72 + 24 * 4 = 168, and 72 + 16 * 4 = 136 for
// the short one.
int32_t SettingsBlockOffset(uint32_t version) { return version >= 1536 ? 168 : 136; }
// The sums of what SettingsShape passes through: 119 bytes are common to all versions, the thick
// and thin values add 44 (163), and the extent and view options add 24 + 4 (191).
int32_t SettingsBlockSize(uint32_t version) { return version >= 1792 ? 191 : version >= 1536 ? 163 : 119; }
int32_t CreatorStringsOffset(uint32_t version) { return SettingsBlockOffset(version) + SettingsBlockSize(version); }

int ReadNativeDirectory(NativeDirectory* out, FileRecord* f, uint32_t version) {
  // Starts zeroed, so for a 16-slot file the slots from 16 on read as absent and callers can test
  // them without asking for the version.
  NativeDirectory d{};
  const int32_t n = DirectorySlotCount(version);
  int st = OS_SetFilePos(f, kDirectoryOffset, kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongsBE(d.slot, f, n);
  // A file too short for its directory counts as damaged; other read errors keep their own status.
  if (st == kErrEndOfData) return kErrBadFile;
  if (st != kNoErr) return st;
  const int32_t size = FileSize(f);
  const int32_t fixedEnd = CreatorStringsOffset(version);
  for (int32_t i = 0; i < n; ++i) {
    // The lower bound is where the creator strings begin, not where they end, because a table may
    // start there in a file without them. At version 1792, 359 is accepted and 358 refused; an
    // offset equal to the file size is refused too.
    if (d.slot[i] != 0 && (d.slot[i] < fixedEnd || d.slot[i] >= size)) return kErrBadFile;
  }
  if (d.slot[kSlotObjectStream] == 0) return kErrBadFile;
  *out = d;
  return kNoErr;
}

int ReadDocPrefsBlock(DocPrefs* out, FileRecord* f, uint32_t version) {
  DocPrefs p{};
  NatIn in(f, false);
  // The seek's status goes into the reader, so a failed seek is reported through status() like a
  // failed read, and the caller's DocPrefs is left alone.
  in.fail(OS_SetFilePos(f, SettingsBlockOffset(version), kFilePosFromStart));
  SettingsShape(in, p, version);
  if (in.ok()) *out = p;
  return in.status();
}

int SaveDocPrefsBlock(FileRecord* f, const DocPrefs* p) {
  NatOut out(f, false);
  // The preferences are const here, so code in SettingsShape that assigns to them must stay in its
  // reading branches, or the writer no longer compiles.
  SettingsShape(out, *p, kHighestNativeVersion);
  return out.status();
}

// ---- phases ------------------------------------------------------------------------------------

int ReadNativeDocumentBlock(DocumentRecord* doc, FileRecord* f, uint32_t version, NativeDirectory* dir,
                            int32_t phase, int32_t textFlags) {
  const bool wide = NAT_Wide(textFlags);
  if (phase == 0) {
    DocPrefs prefs{};
    // Unreadable settings do not stop the load; the document goes on with the preferences it has.
    if (ReadDocPrefsBlock(&prefs, f, version) == kNoErr) doc->prefs = prefs;
    int st = ReadNativeDirectory(dir, f, version);
    if (st != kNoErr) return st;
    const int32_t* s = dir->slot;
    // Read only if there is a gap before the layer table: at version 1792 a table at 419 leaves
    // room for the strings at 359, while one at 359 means there are none. Without a layer table
    // the slot is 0 and they are skipped too. A failed read is ignored.
    if (CreatorStringsOffset(version) < s[kSlotLayerSelection]) ReadCreatorStrings(f, version, doc);
    if (version < 1792 && s[kSlotFileReferences] != 0) return kErrNotThisLayout;
    ReadNativeTables(doc, dir, f, version, textFlags);
    ReadViewTable(doc, dir, f, textFlags, version);
    if (s[kSlotPageSetup]) ReadPageSetup(f, s[kSlotPageSetup], doc);
    if (version >= 1792) {
      Handle refs = nullptr;
      // The status is dropped on purpose: on failure refs stays null and still replaces the
      // document's table, so no stale references remain. The view ports below are handled alike.
      if (s[kSlotFileReferences]) ReadFileReferences(f, s[kSlotFileReferences], wide, version, &refs);
      DisposeFileReferenceTable(doc->fileReferences);
      doc->fileReferences = refs;
    }
    Handle ports = nullptr;
    if (s[kSlotViewPorts]) ReadViewPortList(f, s[kSlotViewPorts], wide, &ports);
    SL_DisposeHandle(doc->viewPortList);
    doc->viewPortList = ports;
    if (s[kSlotTextFormats]) ReadTextFormatBlock(doc, dir, f, textFlags, version);
    return kNoErr;
  }
  // The directory is read afresh, so phase 1 does not depend on dir still holding what phase 0 put
  // there.
  int st = ReadNativeDirectory(dir, f, version);
  if (st != kNoErr) return st;
  const int32_t* s = dir->slot;
  Handle fonts = nullptr;
  if (s[kSlotFonts] && ReadFontTable(&fonts, f, s[kSlotFonts], textFlags) == kNoErr && fonts) {
    // Object font ids are remapped only when the mapping reports that it is needed. The table from
    // the file serves just to build that mapping and is disposed either way.
    if (Handle appList = FNT_GetFontList(); appList && MapDocumentFonts(fonts, doc, appList))
      RemapDocumentFontIds(doc, doc->objects.drawing);
    FNT_DisposeFontList(fonts);
  }
  if (version >= 2565 && s[kSlotBomLists]) {
    st = ReadBomLists(f, s[kSlotBomLists], wide, doc);
    // Unlike a failed resource table in phase 0, a failed BOM read ends the phase with its status.
    if (st != kNoErr) return st;
  }
  return CheckBOMCalloutStyle(&doc->tables, doc->objects.drawing);
}

int ReadNativeTrailer(FileRecord* f, const NativeDirectory* dir, int32_t* length, Handle* out) {
  *out = nullptr;
  *length = 0;
  if (!dir->slot[kSlotTrailer]) return kNoErr;
  int32_t n = 0;
  int st = OS_SetFilePos(f, dir->slot[kSlotTrailer], kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongBE(f, &n);
  // The length is checked against the bytes left before the handle is allocated, so a damaged
  // length cannot ask for more memory than the file could fill.
  if (st == kNoErr) st = NAT_CheckCount(f, n, 1);
  if (st != kNoErr) return st;
  Handle h = nullptr;
  if (SL_NewHandle(n, &h, true) != kNoErr) return kErrMemory;
  st = OS_ReadBytes(f, SL_HandleData(h), n);
  if (st != kNoErr) {
    SL_DisposeHandle(h);
    return st;
  }
  *out = h;
  *length = n;
  return kNoErr;
}

int ReadLayerSelectionTable(Handle* out, FileRecord* f, int32_t textFlags, uint32_t version) {
  *out = nullptr;
  // Reads the directory itself, so it can be called on a file without loading a document first.
  NativeDirectory dir{};
  int st = ReadNativeDirectory(&dir, f, version);
  if (st != kNoErr || !dir.slot[kSlotLayerSelection]) return st;
  int32_t n = 0;
  st = OS_SetFilePos(f, dir.slot[kSlotLayerSelection], kFilePosFromStart);
  if (st == kNoErr) st = OS_ReadLongBE(f, &n);
  // At least 5 bytes an entry: the four-byte selected value and one byte for an empty name.
  if (st == kNoErr) st = NAT_CheckCount(f, n, 5);
  if (st != kNoErr || n == 0) return st;
  Handle h = nullptr;
  if (SL_NewHandle(n * static_cast<int32_t>(sizeof(LayerTableEntry)), &h, true) != kNoErr) return kErrMemory;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    LayerTableEntry& e = static_cast<LayerTableEntry*>(SL_HandleData(h))[i];
    st = OS_ReadLongBE(f, &e.selected);
    if (st == kNoErr) st = ReadNativeShortString(NAT_Wide(textFlags), f, e.name, kLayerNameChars);
  }
  if (st != kNoErr) {
    SL_DisposeHandle(h);
    return st;
  }
  *out = h;
  return kNoErr;
}

// ---- writing ------------------------------------------------------------------------------------

int WriteNativeTrailingBlocks(NativeDirectory* dir, DocumentRecord* doc, FileRecord* f, bool wide) {
  // Has to run once the object stream is complete, since it appends at the end of the file. The
  // offsets it records reach the disk only when the second pass writes the directory, so that pass
  // must be given the same dir.
  int st = OS_SetFilePos(f, 0, kFilePosBeforeEnd);
  if (st == kNoErr) st = WriteBomLists(f, doc, wide, &dir->slot[kSlotBomLists]);
  if (st == kNoErr) st = WriteTrailer(f, doc, &dir->slot[kSlotTrailer]);
  return st;
}

int WriteNativeDocumentBlock(NativeDirectory* dir, DocumentRecord* doc, FileRecord* f, Handle layerTable,
                             Handle fontList, bool wide, bool secondPass) {
  int32_t* s = dir->slot;
  // Both passes begin their tables at 419: the first gets there by writing 60 bytes of creator
  // strings from 359, the second by seeking.
  int st = OS_SetFilePos(f, secondPass ? kTablesStart : CreatorStringsOffset(kHighestNativeVersion),
                         kFilePosFromStart);
  if (st == kNoErr && !secondPass) st = WriteCreatorStrings(f, doc);
  // The order and the length of these tables must be the same in both passes. If one grew in the
  // second, the later tables would move and the last could overwrite the start of the object
  // stream.
  if (st == kNoErr) st = WriteLayerSelectionTable(f, layerTable, wide, &s[kSlotLayerSelection]);
  if (st == kNoErr) st = WriteNativeTables(f, doc, dir, wide);
  if (st == kNoErr) st = WriteViewRecords(f, doc->viewTable, doc->currentView, wide, &s[kSlotViews]);
  if (st == kNoErr) st = WriteFontTable(f, fontList, wide, &s[kSlotFonts]);
  if (st == kNoErr) st = WritePageSetup(f, doc, &s[kSlotPageSetup]);
  if (st == kNoErr) st = WriteFileReferences(f, doc, wide, &s[kSlotFileReferences]);
  if (st == kNoErr) st = WriteViewPortList(f, doc->viewPortList, wide, &s[kSlotViewPorts]);
  if (st == kNoErr) st = WriteTextFormatBlock(f, &doc->textFormats, wide, &s[kSlotTextFormats]);
  // The stream begins right behind the last table.
  if (st == kNoErr) st = OS_GetFilePos(f, &s[kSlotObjectStream]);
  if (st != kNoErr) return st;
  // All 24 slots are laid out high byte first and written in one go; an offset of 419 becomes 00
  // 00 01 A3.
  uint8_t image[kDirectorySlots * 4];
  for (int32_t i = 0; i < kDirectorySlots; ++i)
    for (int k = 0; k < 4; ++k) image[4 * i + k] = static_cast<uint8_t>(static_cast<uint32_t>(s[i]) >> (24 - 8 * k));
  st = OS_WriteBytesAt(f, image, sizeof(image), kDirectoryOffset);
  if (st == kNoErr) st = OS_SetFilePos(f, SettingsBlockOffset(kHighestNativeVersion), kFilePosFromStart);
  if (st == kNoErr) st = SaveDocPrefsBlock(f, &doc->prefs);
  // The settings block ends at 359, so without this seek a caller that goes on to write objects
  // would overwrite the creator strings and the tables.
  if (st == kNoErr) st = OS_SetFilePos(f, s[kSlotObjectStream], kFilePosFromStart);
  return st;
}
