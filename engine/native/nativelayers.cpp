// nativelayers.cpp: layer exchange with native files (nativelayers.h).
#include "engine/native/nativelayers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/qorassert.h"
#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/layers.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativepassword.h"
#include "engine/native/nativeread.h"
#include "engine/native/nativesave.h"
#include "engine/native/oldformats.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/resource/osresource.h"

namespace {

// Brings named layers of a native file into an open document and writes named layers of a document
// to a file. Both directions work on tables of LayerTableEntry whose selected word carries the
// choice: a marking function sets it and the later steps act on it. An import first reads the
// file's table, then opens the file a second time as a temporary document, from which the marked
// layers are transferred one by one. A save marks the document's own table, drops layers without
// live objects and passes the remaining entries to the native writer.
int32_t Count(Handle table) {
  return table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(LayerTableEntry)) : 0;
}
LayerTableEntry* Entries(Handle table) { return table ? static_cast<LayerTableEntry*>(SL_HandleData(table)) : nullptr; }

// Layer names match case-sensitively, within the name field.
bool SameName(const char16_t* a, const char16_t* b) {
  // Both arguments must be full name fields. Two names that fill the field without a terminator
  // are equal when all kLayerNameChars units agree.
  for (int i = 0; i < kLayerNameChars; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// The reader band whose directory layout a version uses.
uint32_t DirectoryBand(uint32_t v) {
  // A version falls into the highest band that starts at or below it: 2593 gives 2565, and 1700
  // gives 1536. The caller has dealt with versions below 1280 before it asks.
  if (v >= 2594) return 2594;
  if (v >= 2565) return 2565;
  if (v >= 1793) return 1793;
  if (v >= 1792) return 1792;
  if (v >= 1536) return 1536;
  return 1280;
}

// Reads the file's header and layer table; the file is open and buffered.
int ReadTableOfOpenFile(int32_t* kind3D, FileRecord* file, Handle* table) {
  Handle header = nullptr;
  int st = ReadNativeHeader(&header, file);
  if (st != kNoErr) return st;
  // The header is copied out by value because its Handle is released on the next line, while the
  // fields are needed to the end.
  const NativeFileHeader h = *NAT_Header(header);
  SL_DisposeHandle(header);
  *kind3D = h.kind3D;
  if (h.version < 768 || IsTaggedNativeVersion(h.version)) return kErrNoLayerTable;
  // Versions 768-1279 keep their names in the table of the old directory.
  if (h.version < 1280) return ReadOldLayerNameTable(file, table);
  int32_t flags = h.wideText ? kNativeWideText : 0;
  // This bit follows the version of the writer, not the file version that picks the directory
  // band.
  if (h.writerVersion < 1282) flags |= kNativeOldWriter;
  if (h.headerWord != 0) flags |= kNativeHeaderWordSet;
  return ReadLayerSelectionTable(table, file, flags, DirectoryBand(h.version));
}

// The clipboard (transfer buffer) kept aside while layers pass through it,
// and given back afterwards.
class ClipboardAside {
 public:
  // The buffer is copied as a plain record and then overwritten, not cleared: its contents now
  // belong to saved_, and clearing them would destroy what has to be given back.
  ClipboardAside() : saved_(*DOC_TransferBuffer()) {
    *DOC_TransferBuffer() = TransferBuffer{};
    DOC_TransferBuffer()->viewMode3D = 4096;
  }
  ~ClipboardAside() {
    // What the transfers left in the buffer is released before the saved record overwrites it.
    ClearTransferBuffer();
    *DOC_TransferBuffer() = saved_;
  }
  // A copy would put the same saved contents back a second time.
  ClipboardAside(const ClipboardAside&) = delete;
  ClipboardAside& operator=(const ClipboardAside&) = delete;

 private:
  TransferBuffer saved_;
};

// After a transfer appended `added` to the target's layers: when the target
// had a layer of that name already, the objects join it (a document keeps
// one layer per name where callers look layers up by name, the redlining
// layer first of all).
void JoinSameNamedLayer(DocumentRecord* doc, GrObjectHandle added) {
  const char16_t* name = OBJ_Rec<GrLayerObject>(added)->name;
  GrObjectHandle existing = nullptr;
  // The new layer is itself in this chain and would match its own name, so it is passed over. The
  // first live layer of that name wins.
  for (GrObjectHandle l = doc->objects.drawing; l; l = OBJ_Header(l)->next)
    if (l != added && OBJ_IsLive(l) && OBJ_Type(l) == GROBJ_LAYER &&
        SameName(OBJ_Rec<GrLayerObject>(l)->name, name)) {
      existing = l;
      break;
    }
  if (!existing) return;
  // The objects are detached before they join the other layer, so that the new layer is empty when
  // it is deleted below.
  GrObjectHandle chain = OBJ_FirstChild(added);
  (void)OBJ_SetFirstChild(added, nullptr);
  if (chain) AddToLayer(existing, chain);
  UpdateGroupBounds(existing);
  // Unlinking may change the head of the chain, so the new head goes back into both places that
  // hold it: the document and its root object.
  GrObjectHandle first = doc->objects.drawing;
  UnlinkObject(&first, added);
  doc->objects.drawing = first;
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, first);
  DeleteObject(&added, nullptr, false);
}

// The layers the file table marks, read from the file through a temporary
// document and transferred into the target's document.
int MergeFileLayers(const float* offset, DocumentRecord* into, FileRecord* file, Handle fileTable) {
  bool any = false;
  // With nothing marked, the merge succeeds before a temporary window is made.
  for (int32_t i = 0; i < Count(fileTable); ++i) any = any || Entries(fileTable)[i].selected != 0;
  if (!any) return kNoErr;
  WindowRef temp = NewUntitledDocumentWindow();
  if (!temp) return kErrMemory;
  DocumentRecord* from = GetDocumentRecord(temp);
  int st = OpenNativeFile(file, from, false);
  if (st == kNoErr && (!from || !into)) st = kErrBadHandle;
  if (st == kNoErr) {
    GrObjectHandle a = GetDocRootObject(from), b = GetDocRootObject(into);
    // Exactly one 3D group among the two roots is refused; two of them, or none, may be merged.
    if (a && b && (OBJ_Type(a) == GROBJ_3DGROUP) != (OBJ_Type(b) == GROBJ_3DGROUP)) st = kErrPasteImpractical;
  }
  // The move happens in the temporary document, before the transfer, so objects already in the
  // target keep their places. Layers that were not asked for move too, but they go away with that
  // document.
  if (st == kNoErr && offset && (offset[0] != 0 || offset[1] != 0)) {
    ObjDocumentScope scope(from);
    // Hidden and locked layers move too: every merged object must land at
    // the offset.
    MoveObjectsInPlane(from->objects.drawing, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers,
                       offset[0], offset[1]);
    for (GrObjectHandle l = from->objects.drawing; l; l = OBJ_Header(l)->next)
      if (OBJ_Type(l) == GROBJ_LAYER) UpdateGroupBounds(l);
  }
  if (st == kNoErr) {
    // The scope of this object spans the whole loop, so the user's clipboard is back before the
    // temporary window closes, also after a failed transfer.
    ClipboardAside aside;
    char16_t standard[kStringResourceChars] = {}, background[kStringResourceChars] = {};
    // A name that cannot be loaded is left empty, and the layer then keeps the name it has in the
    // file.
    if (OS_LoadStringResource(standard, 2540) != kNoErr) standard[0] = 0;
    if (OS_LoadStringResource(background, 2541) != kNoErr) background[0] = 0;
    for (int32_t i = 0; i < Count(fileTable) && st == kNoErr; ++i) {
      const LayerTableEntry& e = Entries(fileTable)[i];
      if (!e.selected) continue;
      GrObjectHandle layer = FindLayerByName(from->objects.drawing, e.name);
      // A marked layer that is not found or not live is skipped without failing the import.
      if (!layer || !OBJ_IsLive(layer)) continue;
      GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
      const char16_t* rename = l->kind == kLayerStandard ? standard : l->kind == kLayerBackground ? background : nullptr;
      if (rename && rename[0]) {
        // Clearing the whole field first keeps the name terminated, as at most kLayerNameChars - 1
        // units are copied.
        std::memset(l->name, 0, sizeof(l->name));
        std::char_traits<char16_t>::copy(
            l->name, rename, std::min<size_t>(std::char_traits<char16_t>::length(rename), kLayerNameChars - 1));
      }
      st = TransferObjectsToDocument(from, into, layer);
      if (st == kNoErr) {
        ObjDocumentScope scope(into);
        // The transferred layer is looked for at the end of the target's chain. It becomes an
        // ordinary layer, so a merged standard or background layer does not give the target a
        // second one of that kind.
        GrObjectHandle last = into->objects.drawing;
        while (last && OBJ_Header(last)->next) last = OBJ_Header(last)->next;
        if (last && OBJ_Type(last) == GROBJ_LAYER) {
          OBJ_Rec<GrLayerObject>(last)->kind = kLayerOrdinary;
          JoinSameNamedLayer(into, last);
        }
      }
    }
  }
  // Reached after success and failure alike once the window exists; the target's window is then
  // selected again.
  CloseDocumentWindow(temp);
  if (WindowRef target = DOC_FindDocumentWindow(into)) Win_SelectWindow(target);
  return st;
}

}  // namespace

Handle NAT_LayerRequest(const char16_t* name) {
  Handle h = nullptr;
  // The entry is allocated zeroed, which terminates a name cut to kLayerNameChars - 1 units. The
  // name itself must not be null.
  if (SL_NewHandle(sizeof(LayerTableEntry), &h, true) != kNoErr) return nullptr;
  LayerTableEntry* e = Entries(h);
  std::char_traits<char16_t>::copy(e->name, name,
                                   std::min<size_t>(std::char_traits<char16_t>::length(name), kLayerNameChars - 1));
  e->selected = 0;
  return h;
}

int ReadLayerTableOfFile(int32_t* kind3D, FileRecord* file, Handle* table) {
  *table = nullptr;
  *kind3D = 0;
  int st = OS_OpenFile(file, kFileOpenRead, false);
  if (st != kNoErr) return st;
  int32_t size = 0;
  st = OS_GetFileSize(file, &size);
  if (st == kNoErr) st = OS_StartFileBuffer(file, size, kFileBufferChunked);
  if (st == kNoErr) st = ReadTableOfOpenFile(kind3D, file, table);
  // These steps run whatever the reads returned; the early return above is for a file that never
  // opened.
  OS_EndFileBuffer(file);
  OS_CloseFile(file);
  // The password a header read sets belongs to that one open.
  SetFilePassword(nullptr);
  if (st != kNoErr && *table) {
    SL_DisposeHandle(*table);
    *table = nullptr;
  }
  return st;
}

void MatchRequestedLayers(Handle requested, Handle fileTable) {
  LayerTableEntry* req = Entries(requested);
  LayerTableEntry* file = Entries(fileTable);
  for (int32_t i = 0; i < Count(requested); ++i) req[i].selected = 0;
  // The sign separates candidates from layers already taken. A stored 5200 becomes -5200 and waits
  // for a request, which turns it back to 5200; a stored -1 becomes 1 and is taken at once.
  // Candidates still negative at the end are set to 0.
  for (int32_t j = 0; j < Count(fileTable); ++j) file[j].selected = -file[j].selected;
  for (int32_t i = 0; i < Count(requested); ++i)
    for (int32_t j = 0; j < Count(fileTable); ++j)
      if (file[j].selected < 0 && SameName(req[i].name, file[j].name)) {
        file[j].selected = -file[j].selected;
        req[i].selected = 1;
        break;
      }
  for (int32_t j = 0; j < Count(fileTable); ++j)
    if (file[j].selected <= 0) file[j].selected = 0;
}

void MarkRequestedLayers(Handle requested, Handle docTable) {
  LayerTableEntry* req = Entries(requested);
  LayerTableEntry* doc = Entries(docTable);
  // The request word runs opposite to the one MatchRequestedLayers leaves: here 1 remains where no
  // layer was found. Two requests for one name both mark the same document entry.
  for (int32_t i = 0; i < Count(requested); ++i) req[i].selected = 1;
  for (int32_t j = 0; j < Count(docTable); ++j) doc[j].selected = 0;
  for (int32_t i = 0; i < Count(requested); ++i)
    for (int32_t j = 0; j < Count(docTable); ++j)
      if (SameName(req[i].name, doc[j].name)) {
        doc[j].selected = -1;
        req[i].selected = 0;
        break;
      }
}

int ImportLayersFromFile(DocumentRecord* doc, FileRecord* file, Handle requested, const float* offset) {
  if (!doc) return kNoErr;
  Handle fileTable = nullptr;
  int32_t kind3D = 0;
  int st = ReadLayerTableOfFile(&kind3D, file, &fileTable);
  if (st == kNoErr && kind3D == 0 && DocShows3DView(doc)) st = kErr2DInto3D;
  if (st == kNoErr) {
    MatchRequestedLayers(requested, fileTable);
    // Merging opens and closes a document window of its own; the target's
    // record stays where it is.
    st = MergeFileLayers(offset, doc, file, fileTable);
    // Set whatever the merge returned, because layers merged before a failure stay in the
    // document.
    doc->imported = 1;
  }
  SL_DisposeHandle(fileTable);
  // A cancelled import is reported as success, so callers cannot tell it from a finished one by
  // the status.
  return st == kErrCancelled ? kNoErr : st;
}

int SaveLayersOfDocument(DocumentRecord* doc, const char16_t* path, Handle requested, char16_t* why,
                         int32_t whyCapacity) {
  if (!doc) return kNoErr;
  Handle docTable = nullptr;
  int st = BuildLayerTable(doc->objects.drawing, &docTable, 0);
  if (st != kNoErr) return st;
  MarkRequestedLayers(requested, docTable);
  // Only layers with objects are saved: an empty one gives no file.
  Handle chosen = nullptr;
  int32_t n = 0;
  for (int32_t j = 0; j < Count(docTable); ++j) {
    LayerTableEntry& e = Entries(docTable)[j];
    // Of the marked entries, those without a live object fall back to 0. With A holding objects, B
    // empty and C not requested, the words -1, -1, 0 become -1, 0, 0 and n is 1.
    if (e.selected != -1) continue;
    GrObjectHandle layer = FindLayerByName(doc->objects.drawing, e.name);
    bool hasObjects = false;
    if (layer)
      for (GrObjectHandle o = OBJ_FirstChild(layer); o && !hasObjects; o = OBJ_Header(o)->next)
        hasObjects = OBJ_IsLive(o);
    if (!hasObjects) e.selected = 0;
    else ++n;
  }
  if (n > 0 && SL_NewHandle(n * static_cast<int32_t>(sizeof(LayerTableEntry)), &chosen, true) != kNoErr)
    st = kErrMemory;
  if (st == kNoErr && n > 0) {
    int32_t k = 0;
    // The same test that was counted above picks the entries, so k ends at n and the new table is
    // filled exactly.
    for (int32_t j = 0; j < Count(docTable); ++j)
      if (Entries(docTable)[j].selected == -1) Entries(chosen)[k++] = Entries(docTable)[j];
    st = SaveNativeFileSafely(doc, path, chosen, why, whyCapacity);
  }
  SL_DisposeHandle(chosen);
  SL_DisposeHandle(docTable);
  return st;
}
