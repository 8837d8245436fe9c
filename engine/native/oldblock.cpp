// oldblock.cpp: the document block of version 3 and 4 native files (the
// directory, preferences, resource tables, views, fonts, print set-up, link
// and view-port records, trailer) and the two readers around the record
// stream (oldformats.h).
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/layers.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/native/fileformat.h"
#include "engine/native/oldbytes.h"
#include "engine/native/oldformats.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/print/osprint.h"

namespace {

// Reads a version 3 or 4 native file into a document. The Shift-JIS mark is set first, then
// preferences, directory, tables, views and fonts are read, and only then the object records at
// their fixed offset. Line-style keys change on the way in, so the table reader hands back old and
// new key pairs that are applied to the objects and pens before the drawing is installed. The
// longer version 4 directory adds links and view ports; print set-up and trailer are also taken
// from version 4 files only.
constexpr int32_t kDirectoryOffset = 256;
constexpr int32_t kV3DirectoryWords = 22;
// In bytes the directories take 88 and 104, so from offset 256 both end before the preferences at
// 512.
constexpr int32_t kV4DirectoryWords = 26;
constexpr int32_t kRecordStreamOffset = 1024;

// Each value is the index of a directory word: a block has its offset there and its length in the
// next word. Slot 20 is tested on its own as a mark of the layout.
enum OldSlot {
  kSlotLayers = 0,
  kSlotPens = 2,
  kSlotLineStyles = 4,
  kSlotShadows = 6,
  kSlotColors = 8,
  kSlotViews = 10,
  kSlotFonts = 12,
  kSlotPrint = 16,
  kSlotTrailer = 18,
  kSlotMustBeZero = 20,
  kSlotLinks = 22,
  kSlotViewPorts = 24,
};

// Sizes of the entries as stored in the file, not of the records in memory. A block's length
// divided by its size gives the count: 840 bytes of pens are 10 pens.
constexpr int32_t kLayerEntry = 36, kPenEntry = 84, kLineStyleEntry = 76, kShadowEntry = 72, kColorEntry = 60,
                  kViewEntry = 172, kPrintRecord = 120;

// words tells how many entries of w came from the file. It stays 0 until a directory has been
// read, which makes ReadOldBlock refuse every slot.
struct OldDirectory {
  int32_t words = 0;
  int32_t w[kV4DirectoryWords] = {};
};

// words may be at most kV4DirectoryWords, the size of both the buffer and w. On a failed read the
// caller's directory is left as it was.
int ReadOldDirectory(FileRecord* file, int32_t words, OldDirectory* dir) {
  uint8_t b[kV4DirectoryWords * 4];
  const int st = OS_ReadBytesAt(kDirectoryOffset, file, b, words * 4);
  if (st != kNoErr) return st;
  dir->words = words;
  for (int32_t i = 0; i < words; ++i) dir->w[i] = static_cast<int32_t>(OLD_BE32(b + 4 * i));
  return kNoErr;
}

// The bytes of the block at directory words slot, slot + 1 into *out; false
// when the block is absent or cannot be read whole.
bool ReadOldBlock(FileRecord* file, const OldDirectory& dir, int slot, std::vector<uint8_t>* out) {
  out->clear();
  // With 22 words, the link and view-port slots 22 and 24 fail here, so a version 3 directory
  // never gives those blocks.
  if (slot + 1 >= dir.words) return false;
  const int32_t offset = dir.w[slot], length = dir.w[slot + 1];
  if (offset <= 0 || length <= 0) return false;
  int64_t left = 0;
  // The length is compared with the bytes left after the offset before anything is allocated, so a
  // wrong length cannot ask for more memory than the file has data.
  if (OS_SetFilePos(file, offset, kFilePosFromStart) != kNoErr || OS_GetBytesLeft(file, &left) != kNoErr ||
      length > left)
    return false;
  out->resize(static_cast<size_t>(length));
  return OS_ReadBytesAt(offset, file, out->data(), length) == kNoErr;
}

void OldName(const uint8_t* bytes, char16_t* out) { OldTextToUnicode(bytes, 32, out, kEntryNameChars); }

// ---- preferences ------------------------------------------------------------------------------

// The seven stored pieces of the preferences and the groups they fill; the
// window piece ends before the kept extent, and the line weights by size
// and the view options came later: those keep the document's values.
int ReadOldDocPrefs(FileRecord* file, DocPrefs* prefs) {
  uint8_t b[156];
  const int st = OS_ReadBytesAt(512, file, b, sizeof(b));
  if (st != kNoErr) return st;
  // The reads below run through the piece in file order, so their sequence is the layout: the
  // reserved fields must be read too, or all that follows would shift.
  OldBytes in(b, sizeof(b));
  GridPrefs& g = prefs->grid;
  g.spacing = in.f32();
  g.pointTolerance = in.i16();
  for (uint8_t& f : g.flags) f = in.u8();
  g.reserved0 = in.u8();
  for (uint16_t& c : g.color1) c = in.u16();
  g.flagA = in.u8();
  g.reserved1 = in.u8();
  for (uint16_t& c : g.color2) c = in.u16();
  g.flagB = in.u8();
  g.reserved2 = in.u8();
  for (uint16_t& c : g.color3) c = in.u16();
  g.lastValue = in.i16();
  g.reserved3 = in.i32();
  WindowPrefs& w = prefs->window;
  w.scrollX = in.f32();
  w.scrollY = in.f32();
  w.extentX = in.f32();
  w.extentY = in.f32();
  w.value5 = in.f32();
  w.value6 = in.f32();
  w.zoom = in.f32();
  w.scale = in.f32();
  w.hotspotDisplay = in.u8();
  w.secondByte = in.u8();
  w.unitCode = in.i16();
  w.viewMode3D = in.u16();
  w.reserved = in.u16();
  prefs->shadow.minimumWidth = in.f32();
  prefs->shadow.penFactor = in.f32();
  for (float& v : prefs->thread.values) v = in.f32();
  BackgroundPrefs& bg = prefs->background;
  bg.kind = in.i16();
  bg.reserved = in.i16();
  bg.value = in.f32();
  for (uint16_t& c : bg.color) c = in.u16();
  bg.lastValue = in.u16();
  prefs->line.cap = in.u16();
  prefs->line.join = in.u16();
  prefs->line.miterLimit = in.u16();
  prefs->line.overprint = in.u16();
  for (uint8_t& v : prefs->rest.values) v = in.u8();
  prefs->rest.reserved = in.u8();
  // One check at the end covers all the reads; by then prefs may be partly filled, which is why
  // the caller passes a copy.
  return in.ok() ? kNoErr : kErrBadFile;
}

// ---- resource tables ----------------------------------------------------------------------------

template <class Entry, class Convert>
Handle ConvertTable(const std::vector<uint8_t>& block, int32_t entrySize, Convert convert) {
  // Null comes back for a block shorter than one entry, for lack of memory and for an entry that
  // does not convert; callers then keep the document's table. Bytes after the last whole entry are
  // ignored.
  const int32_t n = static_cast<int32_t>(block.size()) / entrySize;
  if (n == 0) return nullptr;
  Handle h = nullptr;
  if (SL_NewHandle(n * static_cast<int32_t>(sizeof(Entry)), &h, true) != kNoErr) return nullptr;
  auto* out = static_cast<Entry*>(SL_HandleData(h));
  for (int32_t i = 0; i < n; ++i) {
    // Each entry gets its own reader limited to entrySize, so a converter cannot run on into the
    // next entry.
    OldBytes in(block.data() + static_cast<size_t>(i) * entrySize, entrySize);
    if (!convert(in, &out[i])) {
      SL_DisposeHandle(h);
      return nullptr;
    }
  }
  return h;
}

bool ConvertPen(OldBytes& in, PenEntry* e) {
  e->key = in.i32();
  OldName(in.bytes(32), e->name);
  e->width = in.f32();
  e->color = in.color();
  e->lineStyle = in.i32();
  e->shadow = in.i32();
  e->partner = in.i32();
  for (uint16_t& c : e->display) c = in.u16();
  // The display colour is stored with 16-bit components and is converted in place once all of them
  // are read.
  RGB16To8(e->display);
  return in.ok();
}

bool ConvertShadow(OldBytes& in, ShadowEntry* e) {
  e->key = in.i32();
  OldName(in.bytes(32), e->name);
  e->width = in.f32();
  e->color = in.color();
  e->startClass = in.i32();
  e->endClass = in.i32();
  return in.ok();
}

bool ConvertColor(OldBytes& in, DocColorEntry* e) {
  for (float& v : e->values) v = in.f32();
  e->key = in.i32();
  e->tint = in.f32();
  const int32_t kind = in.i32();
  // The old numbering has no kind at the place of the present 2: 1 becomes 2 and 2 becomes 3,
  // while 0 and other values stay.
  e->kind = kind == 1 ? 2 : kind == 2 ? 3 : kind;
  OldName(in.bytes(32), e->name);
  return in.ok();
}

bool ConvertView(OldBytes& in, ViewEntry* e) {
  e->key = in.i32();
  OldName(in.bytes(32), e->name);
  // The order of these pointers is the file's order, with the z angle before the y angle; do not
  // sort them.
  float* values[9] = {&e->xAngle, &e->zAngle, &e->yAngle, &e->xScale, &e->yScale,
                      &e->zScale, &e->xSlope, &e->elevation, &e->ySlope};
  for (float* v : values) *v = in.f32();
  // Both matrices are stored as 32-bit floats and widened to the double elements of the record.
  for (double& m : e->projection.m) m = in.f32();
  for (double& m : e->plane.m) m = in.f32();
  return in.ok();
}

// Line styles: the sixteen fixed styles, with each stored entry put in
// place under its mapped key; (old, new) pairs for the objects and pens.
int ReadOldLineStyles(const std::vector<uint8_t>& block, Handle* table, Handle* pairs) {
  *table = nullptr;
  *pairs = nullptr;
  int st = InitDefaultLineStyles(table);
  if (st != kNoErr) return st;
  // A temporary set of tables around the new handle, so that the lookup and insertion by key can
  // work on it. The handle is taken back from it after the loop, since adding an entry may change
  // it.
  DocTables t{};
  t.lineStyles = *table;
  std::vector<int32_t> keyPairs;
  const int32_t n = static_cast<int32_t>(block.size()) / kLineStyleEntry;
  for (int32_t i = 0; i < n && st == kNoErr; ++i) {
    OldBytes in(block.data() + static_cast<size_t>(i) * kLineStyleEntry, kLineStyleEntry);
    LineStyleEntry e{};
    const int32_t oldKey = in.i32();
    OldName(in.bytes(32), e.name);
    e.startEnd = in.i32();
    e.endEnd = in.i32();
    e.scale = in.f32();
    e.kind = in.i32();
    for (float& d : e.dashes) d = in.f32();
    // An entry that cannot be read is left out, along with its key pair, and the loop goes on.
    if (!in.ok()) continue;
    e.key = MapOldLineStyleKey(oldKey, e.name);
    keyPairs.push_back(oldKey);
    keyPairs.push_back(e.key);
    const int32_t at = FindLineStyleByKey(&t, e.key);
    // A mapped key already in the table overwrites that entry; any other is added. A stored key 5
    // gives the pair (5, 7) and replaces the style with key 7 if there is one.
    if (at >= 0) static_cast<LineStyleEntry*>(SL_HandleData(t.lineStyles))[at] = e;
    else if (!AddLineStyleEntry(&t, &e)) st = kErrMemory;
  }
  *table = t.lineStyles;
  if (st == kNoErr && !keyPairs.empty())
    st = SL_NewHandleFromBytes(static_cast<int32_t>(keyPairs.size() * 4), pairs, keyPairs.data());
  // On failure both results are released and set to null, so the caller has nothing of this
  // function's to free.
  if (st != kNoErr) {
    SL_DisposeHandle(*table);
    *table = nullptr;
    SL_DisposeHandle(*pairs);
    *pairs = nullptr;
  }
  return st;
}

// Pens, line styles, shadows and colours replace the document's where the
// file has them; the fixed entries take the document's names.
int ReadOldResourceTables(DocumentRecord* doc, FileRecord* file, const OldDirectory& dir, Handle* keyPairs) {
  DocTables read = doc->tables;
  // The copy still shares its other handles with the document. Null in these four means nothing
  // was read, and only non-null ones replace the document's tables below.
  read.pens = read.lineStyles = read.shadows = read.colors = nullptr;
  std::vector<uint8_t> block;
  if (ReadOldBlock(file, dir, kSlotPens, &block)) read.pens = ConvertTable<PenEntry>(block, kPenEntry, ConvertPen);
  if (ReadOldBlock(file, dir, kSlotLineStyles, &block)) {
    const int st = ReadOldLineStyles(block, &read.lineStyles, keyPairs);
    if (st != kNoErr) {
      // The pens are the only table held at this point, since ReadOldLineStyles has released its
      // own. The document's tables have not been touched yet.
      SL_DisposeHandle(read.pens);
      return st;
    }
  }
  if (ReadOldBlock(file, dir, kSlotShadows, &block))
    read.shadows = ConvertTable<ShadowEntry>(block, kShadowEntry, ConvertShadow);
  if (ReadOldBlock(file, dir, kSlotColors, &block))
    read.colors = ConvertTable<DocColorEntry>(block, kColorEntry, ConvertColor);
  // The names must be copied before the swap below, which frees the document's tables they come
  // from.
  RenameFixedPens(&doc->tables, &read);
  RenameFixedLineStyles(&doc->tables, &read);
  RenameFixedShadows(&doc->tables, &read);
  RenameFixedColors(&doc->tables, &read);
  Handle* slots[4] = {&doc->tables.pens, &doc->tables.lineStyles, &doc->tables.shadows, &doc->tables.colors};
  Handle taken[4] = {read.pens, read.lineStyles, read.shadows, read.colors};
  for (int i = 0; i < 4; ++i) {
    if (!taken[i]) continue;
    SL_DisposeHandle(*slots[i]);
    *slots[i] = taken[i];
  }
  // Cleared only after the swap, so that no count taken from a replaced table stays in use.
  ClearTableCountCache();
  return kNoErr;
}

void ReadOldViews(DocumentRecord* doc, FileRecord* file, const OldDirectory& dir) {
  std::vector<uint8_t> block;
  if (!ReadOldBlock(file, dir, kSlotViews, &block)) return;
  Handle views = ConvertTable<ViewEntry>(block, kViewEntry, ConvertView);
  if (!views) return;
  // The current view number follows the table.
  int32_t current = 0;
  uint8_t b[4];
  // The key sits straight behind the block: with offset 2000 and two views of 172 bytes it is read
  // at 2344. Without it the views are dropped too, so table and key change together or not at all.
  if (OS_ReadBytesAt(dir.w[kSlotViews] + dir.w[kSlotViews + 1], file, b, 4) != kNoErr) {
    SL_DisposeHandle(views);
    return;
  }
  current = static_cast<int32_t>(OLD_BE32(b));
  // The first two views take the document's names where the keys match.
  if (doc->viewTable) {
    const int32_t have = SL_GetHandleSize(doc->viewTable) / static_cast<int32_t>(sizeof(ViewEntry));
    const int32_t got = SL_GetHandleSize(views) / static_cast<int32_t>(sizeof(ViewEntry));
    const auto* mine = static_cast<const ViewEntry*>(SL_HandleData(doc->viewTable));
    auto* theirs = static_cast<ViewEntry*>(SL_HandleData(views));
    // The loop is bounded by both tables, as either may have fewer than two views.
    for (int32_t i = 0; i < 2 && i < have && i < got; ++i)
      if (mine[i].key == theirs[i].key) std::memcpy(theirs[i].name, mine[i].name, sizeof(theirs[i].name));
  }
  SL_DisposeHandle(doc->viewTable);
  doc->viewTable = views;
  doc->currentView = current;
}

// Rounds half away from zero.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

void ReadOldPrintSetup(DocumentRecord* doc, FileRecord* file, const OldDirectory& dir) {
  std::vector<uint8_t> block;
  if (!ReadOldBlock(file, dir, kSlotPrint, &block) || block.size() < kPrintRecord) return;
  OldBytes in(block.data(), kPrintRecord);
  in.seek(4);
  const int16_t vRes = in.i16();
  const int16_t hRes = in.i16();
  in.seek(16);
  const int16_t top = in.i16(), left = in.i16(), bottom = in.i16(), right = in.i16();
  in.seek(50);
  const int16_t scale = in.i16();
  // Both resolutions are divisors below, so zero or negative ones end the read with the document's
  // print set-up unchanged.
  if (!in.ok() || vRes <= 0 || hRes <= 0) return;
  // Device units over resolution times 72 gives 72nds of an inch: 2400 units at 300 to the inch
  // become 576.
  const int32_t width = RoundAway((right - left) / static_cast<double>(hRes) * 72);
  const int32_t height = RoundAway((bottom - top) / static_cast<double>(vRes) * 72);
  // Only a page wider than high gets 2; a square one gets 1.
  const int16_t orientation = height < width ? 2 : 1;
  if (doc->pageSetup) doc->pageSetup = OSP_DisposePrintRecord(doc->pageSetup);
  Handle record = nullptr;
  if (OSP_NewDefaultPrintRecord(&record) != kNoErr || !record) return;  // no printer: no print record
  OSP_SetPrintScale(record, scale);
  OSP_SetOrientation(record, orientation);
  OSP_SetPaperSize(record, width, height);
  doc->pageSetup = record;
}

void ReadOldFonts(DocumentRecord* doc, FileRecord* file, const OldDirectory& dir) {
  std::vector<uint8_t> block;
  if (!ReadOldBlock(file, dir, kSlotFonts, &block)) return;
  Handle table = nullptr;
  if (SL_NewHandleFromBytes(static_cast<int32_t>(block.size()), &table, block.data()) != kNoErr) return;
  // The table handle is a copy for the length of this call and is released right after it.
  ReadOldFontTable(table, doc);
  SL_DisposeHandle(table);
}

void ReadOldViewPorts(DocumentRecord* doc, FileRecord* file, const OldDirectory& dir) {
  std::vector<uint8_t> block;
  if (!ReadOldBlock(file, dir, kSlotViewPorts, &block)) return;
  Handle list = nullptr;
  if (ConvertOldViewList(block.data(), static_cast<int32_t>(block.size()), &list) != kNoErr || !list) return;
  // The list gets its names before the document takes it over; the old list is released only when
  // the new one is complete.
  AssignViewPortNames(list);
  SL_DisposeHandle(doc->viewPortList);
  doc->viewPortList = list;
}

// The part of the document block read before the objects: 140 when the
// directory is not this format's; a failing table keeps the document's.
int ReadOldDocumentBlock(DocumentRecord* doc, FileRecord* file, int32_t words, OldDirectory* dir,
                         Handle* keyPairs) {
  // Read into a copy, so that a short or failed read leaves the document's preferences whole; it
  // does not stop the rest of the block.
  DocPrefs prefs = doc->prefs;
  if (ReadOldDocPrefs(file, &prefs) == kNoErr) doc->prefs = prefs;
  int st = ReadOldDirectory(file, words, dir);
  if (st != kNoErr) return st;
  if (dir->w[kSlotMustBeZero] != 0) return kErrNotThisLayout;
  st = ReadOldResourceTables(doc, file, *dir, keyPairs);
  if (st != kNoErr) return st;
  ReadOldViews(doc, file, *dir);
  if (words == kV4DirectoryWords) ReadOldPrintSetup(doc, file, *dir);
  ReadOldFonts(doc, file, *dir);
  if (words == kV4DirectoryWords) ReadOldViewPorts(doc, file, *dir);
  return kNoErr;
}

void SetShiftJisFromLayerTable(FileRecord* file, int32_t words) {
  OldDirectory dir;
  std::vector<uint8_t> block;
  // The mark is set to false as well as true, so one left from a file read earlier does not carry
  // over. It has to be settled before the first name is converted.
  OLD_SetShiftJisFile(ReadOldDirectory(file, words, &dir) == kNoErr && ReadOldBlock(file, dir, kSlotLayers, &block) &&
                      OLD_TableMarksShiftJis(block.data(), static_cast<int32_t>(block.size())));
}

int ReadOldNative(DocumentRecord* doc, FileRecord* file, bool fixLayers, int32_t words) {
  if (!doc) return kErrBadHandle;
  OldStreamState s{};
  s.doc = doc;
  if (SL_NewHandle(kOldRecordBufferStart, &s.buffer, false) != kNoErr) return kErrMemory;
  SetShiftJisFromLayerTable(file, words);
  ObjDocumentScope scope(doc);

  OldDirectory dir;
  Handle keyPairs = nullptr;
  // Only the foreign layout ends the read here, with no error and no objects. Other failures go on
  // to the record stream, whose offset does not depend on the directory.
  if (ReadOldDocumentBlock(doc, file, words, &dir, &keyPairs) == kErrNotThisLayout) {
    SL_DisposeHandle(s.buffer);
    return kNoErr;
  }
  GrObjectHandle list = nullptr;
  // Only the low four bits count: 0x21 is 3D, 0x12 is not. The preferences must have been read by
  // now.
  s.is3D = (doc->prefs.window.viewMode3D & 0xF) == 1;
  int st = OS_SetFilePos(file, kRecordStreamOffset, kFilePosFromStart);
  if (st == kNoErr) st = ReadOldRecordList(file, &s, &list);
  // Running out of data is taken as the normal end of the records, and the objects read up to
  // there are kept.
  if (st == kErrEndOfData) st = kNoErr;
  SL_DisposeHandle(s.buffer);
  if (st != kNoErr) {
    OBJ_DisposeList(&list);
    SL_DisposeHandle(keyPairs);
    return st;
  }
  if (fixLayers) list = FixStandardLayers(list);
  // Objects and pens still carry the file's line-style keys here; the pairs turn them into the new
  // keys before the drawing is installed. Without a line-style block there are no pairs and
  // nothing is changed.
  if (keyPairs) RemapLineStyleKeys(keyPairs, list, &doc->tables);
  SL_DisposeHandle(keyPairs);
  OLD_InstallDrawing(doc, list);

  // From here on a block that is absent or unreadable is passed over, and the result stays kNoErr
  // because the drawing is already in the document.
  if (words == kV4DirectoryWords && ReadOldDirectory(file, words, &dir) == kNoErr) {
    std::vector<uint8_t> block;
    if (ReadOldBlock(file, dir, kSlotLinks, &block))
      ReadOldLinkTable(block.data(), static_cast<int32_t>(block.size()), doc);
    if (ReadOldBlock(file, dir, kSlotTrailer, &block)) {
      Handle trailer = nullptr;
      if (SL_NewHandleFromBytes(static_cast<int32_t>(block.size()), &trailer, block.data()) == kNoErr) {
        SL_DisposeHandle(doc->nativeBlock);
        // The document now owns the trailer handle; the block it held before has just been
        // released.
        doc->nativeBlock = trailer;
      }
    }
  }
  return kNoErr;
}

}  // namespace

// Takes ownership of list. The new drawing is hooked into the document and its root before the
// previous one is disposed of, so the document never points at freed objects. An active layer that
// is still found is kept; otherwise the standard layer, if there is one, becomes active.
void OLD_InstallDrawing(DocumentRecord* doc, GrObjectHandle list) {
  GrObjectHandle previous = doc->objects.drawing;
  doc->objects.drawing = list;
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, list);
  OBJ_DisposeList(&previous);
  ResetObjectIdCounter(doc);
  if (!GetActiveLayer(doc)) {
    if (GrObjectHandle standard = GetStandardLayer(doc)) SetActiveLayer(doc, standard);
  }
}

GrObjectHandle OLD_NewLayer(const uint8_t* name, uint16_t color[3]) {
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  if (!layer) return nullptr;
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  OldTextToUnicode(name, 32, l->name, kLayerNameChars);
  // The conversion works in the caller's own array, so color holds the converted values after the
  // call.
  RGB16To8(color);
  std::memcpy(l->color, color, 3 * sizeof(uint16_t));
  return layer;
}

bool OLD_TableMarksShiftJis(const uint8_t* table, int32_t size) {
  // "バックグラウンド" in Shift-JIS, then its terminator.
  static const uint8_t kMark[] = {0x83, 0x6F, 0x83, 0x62, 0x83, 0x4E, 0x83, 0x4F, 0x83,
                                  0x89, 0x83, 0x45, 0x83, 0x93, 0x83, 0x68, 0x00};
  // The terminator is part of the comparison: a first name that merely begins with this word does
  // not match.
  return table && size >= static_cast<int32_t>(sizeof(kMark)) && std::memcmp(table, kMark, sizeof(kMark)) == 0;
}

// Gives the present key for a stored one. 1 to 4 stay, 5, 6 and 7 become 7, 8 and 10, and for
// other keys a name starting with cgm_ in either case may name a fixed style. What remains is
// moved up by 9, so 8 becomes 17.
int32_t MapOldLineStyleKey(int32_t key, const char16_t* name) {
  switch (key) {
    case 1:
    case 2:
    case 3:
    case 4: return key;
    case 5: return 7;
    case 6: return 8;
    case 7: return 10;
    default: break;
  }
  static const char16_t kPrefix[] = u"cgm_";
  bool cgm = name != nullptr;
  // The loop ends at the first difference, so a name shorter than four characters is not read past
  // its terminator.
  for (int i = 0; cgm && i < 4; ++i) {
    const char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? static_cast<char16_t>(name[i] + 32) : name[i];
    cgm = c == kPrefix[i];
  }
  if (cgm) {
    // Zero means the name has no fixed style, and the key falls through to the shift by 9.
    if (const int32_t fixed = CgmLineStyleNameToKey(name)) return fixed;
  }
  return key + 9;
}

int ReadOldLayerNameTable(FileRecord* file, Handle* out) {
  *out = nullptr;
  OldDirectory dir;
  int st = ReadOldDirectory(file, kV4DirectoryWords, &dir);
  if (st != kNoErr) return st;
  std::vector<uint8_t> block;
  // A file without a layer block is no error: the result is kNoErr with *out null, so callers must
  // test the handle as well as the status.
  if (!ReadOldBlock(file, dir, kSlotLayers, &block)) return kNoErr;
  // Set from the block's first name before the loop below converts any names.
  OLD_SetShiftJisFile(OLD_TableMarksShiftJis(block.data(), static_cast<int32_t>(block.size())));
  const int32_t n = static_cast<int32_t>(block.size()) / kLayerEntry;
  if (n == 0) return kNoErr;
  st = SL_NewHandle(n * static_cast<int32_t>(sizeof(LayerTableEntry)), out, true);
  if (st != kNoErr) return kErrMemory;
  auto* e = static_cast<LayerTableEntry*>(SL_HandleData(*out));
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* r = block.data() + static_cast<size_t>(i) * kLayerEntry;
    OldTextToUnicode(r, 32, e[i].name, kLayerNameChars);
    // The flag follows the 32 name bytes as a big-endian word, which makes up the 36 bytes of an
    // entry.
    e[i].selected = static_cast<int32_t>(OLD_BE32(r + 32));
  }
  return kNoErr;
}

int ReadNativeFileV3(DocumentRecord* doc, FileRecord* file, bool fixLayers) {
  return ReadOldNative(doc, file, fixLayers, kV3DirectoryWords);
}

int ReadNativeFileV4(DocumentRecord* doc, FileRecord* file, bool fixLayers) {
  return ReadOldNative(doc, file, fixLayers, kV4DirectoryWords);
}

// Tagged versions are tested first. For the rest the number divided by 256 picks the reader: 768
// to 1023 is 3, 1024 to 1279 is 4. Any other version reads nothing and still returns kNoErr, so
// success alone does not mean a drawing was read.
int ReadOlderNativeFile(DocumentRecord* doc, FileRecord* file, uint32_t version, bool fixLayers) {
  if (IsTaggedNativeVersion(version)) return ReadTaggedNativeFile(doc, file, version);
  if (version >= 768 && version < 1024) return ReadNativeFileV3(doc, file, fixLayers);
  if (version >= 1024 && version < 1280) return ReadNativeFileV4(doc, file, fixLayers);
  return kNoErr;
}
