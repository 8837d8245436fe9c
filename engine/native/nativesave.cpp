// nativesave.cpp: writing native files and saving them safely
// (nativesave.h).
#include "engine/native/nativesave.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativestream.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

// Writes a document as a native file and swaps it into place on disk. The save builds a layer
// table if it is given none, writes header, document block, object stream and trailing blocks to a
// temporary file, then syncs, closes and renames it. The layer table is shared state: writing the
// stream stores each saved layer's offset in it, and the second pass over the document block then
// stores the table, so the passes cannot be reordered.
#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

// The comparison covers all kLayerNameChars units and does not stop at the terminator, so the
// units after it must match too.
bool InTable(Handle table, const char16_t* name) {
  const int32_t n = SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(LayerTableEntry));
  const auto* e = static_cast<const LayerTableEntry*>(SL_HandleData(table));
  for (int32_t i = 0; i < n; ++i)
    if (std::char_traits<char16_t>::compare(e[i].name, name, kLayerNameChars) == 0) return true;
  return false;
}

}  // namespace

int CollectLayerTableFonts(GrObjectHandle firstLayer, Handle layerTable, Handle* fontList) {
  for (GrObjectHandle l = firstLayer; l; l = OBJ_Header(l)->next) {
    if (OBJ_IsLive(l) && OBJ_Type(l) == GROBJ_LAYER && InTable(layerTable, OBJ_Rec<GrLayerObject>(l)->name))
      CollectObjectFonts(OBJ_FirstChild(l), fontList);
  }
  return kNoErr;
}

namespace {

// The fonts the file must name: those of the text formats and callout
// styles, and of every live text of the saved layers.
Handle CollectSavedFonts(DocumentRecord* doc, Handle layerTable) {
  Handle list = nullptr;
  CollectStyleFonts(&list, doc);
  CollectLayerTableFonts(doc->objects.drawing, layerTable, &list);
  return list;
}

int WriteStream(DocumentRecord* doc, FileRecord* file, Handle layerTable, bool wide) {
  int st = OS_StartFileBuffer(file, kNativeWriteBufferSize, kFileBufferWrite);
  if (st != kNoErr) return st;
  NativeStreamState s;
  InitStreamState(&s);
  s.doc = doc;
  s.file = file;
  s.version = s.writerVersion = kHighestNativeVersion;
  s.wide = wide ? 1 : 0;
  s.layerTable = layerTable;
  (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
  // The root group closes its own child list; the extra end tag after it closes the top-level
  // list.
  st = WriteObjectRecord(&s, doc->objects.root);
  if (st == kNoErr) st = WriteStreamTag(&s, kTagEndOfList);
  DisposeStreamState(&s);
  // Flushing and ending the buffer also happen after a failed record, so the file leaves here
  // unbuffered. The record's status wins over the flush's.
  const int flushed = OS_FlushFileBuffer(file);
  OS_EndFileBuffer(file);
  return st != kNoErr ? st : flushed;
}

void Say(char16_t* why, int32_t capacity, const std::string& text) {
  if (!why || capacity <= 0) return;
  const std::u16string t = STR_Utf8ToU16(text);
  // One unit is kept for the terminator: a capacity of 10 takes at most 9 units of text.
  const size_t n = std::min(t.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(why, t.data(), n * sizeof(char16_t));
  why[n] = 0;
}

std::string Reason(int osError, int status) {
  if (osError) return std::strerror(osError);
  if (status == kErrUnknownRecord) return "the drawing holds objects this engine cannot write";
  if (status == kErrRefused) return "a name is too long for the file";
  return "status " + std::to_string(status);
}

}  // namespace

Handle NAT_AllLayersTable(DocumentRecord* doc) {
  Handle table = nullptr;
  for (GrObjectHandle l = doc ? doc->objects.drawing : nullptr; l; l = OBJ_Header(l)->next) {
    if (!OBJ_IsLive(l) || OBJ_Type(l) != GROBJ_LAYER) continue;
    LayerTableEntry e{};
    // The whole fixed-size field is copied, since the table lookups compare it in full.
    std::memcpy(e.name, OBJ_Rec<GrLayerObject>(l)->name, sizeof(e.name));
    e.selected = -1;
    const bool ok = table ? SL_AppendToHandle(table, &e, sizeof(e)) == kNoErr
                          : SL_NewHandleFromBytes(sizeof(e), &table, &e) == kNoErr;
    if (!ok) {
      SL_DisposeHandle(table);
      return nullptr;
    }
  }
  return table;
}

int WriteNativeFile(DocumentRecord* doc, FileRecord* file, Handle layerTable) {
  if (!doc || !file) return kErrBadHandle;
  ObjDocumentScope scope(doc);
  int st = doc->objects.root ? kNoErr : MakeRootObject(doc);
  if (st != kNoErr) return st;
  Handle header = doc->nativeHeader;
  // Set only when the document has no header of its own, so the disposal at the end never frees
  // the header the document keeps.
  Handle own = nullptr;
  if (header) st = FillNativeHeader(header, doc);
  else st = NewNativeHeader(&own, doc), header = own;
  if (st != kNoErr) return st;
  const bool wide = NAT_Header(header)->wideText != 0;
  Handle fonts = CollectSavedFonts(doc, layerTable);
  // One directory passes through both block passes and the trailing blocks, so the second pass
  // works with what the first one recorded.
  NativeDirectory dir{};
  st = WriteNativeHeader(header, file);
  if (st == kNoErr) st = WriteNativeDocumentBlock(&dir, doc, file, layerTable, fonts, wide, false);
  if (st == kNoErr) st = WriteStream(doc, file, layerTable, wide);
  if (st == kNoErr) st = WriteNativeTrailingBlocks(&dir, doc, file, wide);
  if (st == kNoErr) st = WriteNativeDocumentBlock(&dir, doc, file, layerTable, fonts, wide, true);
  SL_DisposeHandle(fonts);  // a collected list shares its names with the application list
  SL_DisposeHandle(own);
  return st;
}

int SaveNativeFileSafely(DocumentRecord* doc, const char16_t* path, Handle layerTable, char16_t* why,
                         int32_t whyCapacity) {
  Say(why, whyCapacity, "");
  if (!doc || !path || !path[0]) return kErrBadArg;
  const std::string where = OS_PathToUtf8(path);
  Handle all = layerTable ? nullptr : NAT_AllLayersTable(doc);
  Handle table = layerTable ? layerTable : all;
  FileRecord temp{};
  int osError = 0;
  int st = OS_CreateTempFileBeside(&temp, path, &osError);
  if (st != kNoErr) {
    SL_DisposeHandle(all);
    Say(why, whyCapacity, "cannot create a file beside " + where + ": " + Reason(osError, st));
    NAT_LOG(u"native save: cannot create a file beside %s (status %d)\r\n", path, st);
    return st;
  }
  // Cleared first so that an errno left by earlier calls is not reported as the reason. It is read
  // right after the write, before the sync and the close can change it.
  errno = 0;
  st = WriteNativeFile(doc, &temp, table);
  osError = st != kNoErr ? errno : 0;
  if (st == kNoErr) st = OS_SyncFile(&temp, &osError);
  const int closed = OS_CloseFile(&temp);
  // A failed close counts as a failed save, but an earlier failure keeps its own status and
  // reason.
  if (st == kNoErr && closed != kNoErr) st = closed, osError = errno;
  SL_DisposeHandle(all);
  if (st != kNoErr) {
    OS_DeleteFile(&temp);
    Say(why, whyCapacity, "cannot write " + where + ": " + Reason(osError, st));
    NAT_LOG(u"native save: cannot write %s (status %d); the file is left as it was\r\n", path, st);
    return st;
  }
  // The target is replaced only here, after the new file was written, synced and closed without
  // error.
  st = OS_ReplaceFile(&temp, path, &osError);
  if (st != kNoErr) {
    OS_DeleteFile(&temp);
    Say(why, whyCapacity, "cannot replace " + where + ": " + Reason(osError, st));
    NAT_LOG(u"native save: cannot replace %s (status %d)\r\n", path, st);
  }
  return st;
}
