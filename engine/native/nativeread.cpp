// nativeread.cpp: the native open, the version dispatch and the band
// readers (nativeread.h).
#include "engine/native/nativeread.h"

#include <zlib.h>

#include <cstring>

#include "engine/document/model/callout.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/info/modelgroups.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeblock.h"
#include "engine/native/nativeheader.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativepassword.h"
#include "engine/native/nativestream.h"
#include "engine/native/oldformats.h"
#include "engine/document/texts/oldrecords.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"

#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

bool gReadingNative = false;
bool gReadingCompressed = false;
NativeOlderReader gOlderReader = ReadOlderNativeFile;
NativeOpen3DViewProc gOpen3DView = nullptr;

// The compressed stream inflates at most ~1,032 times its size; a length
// beyond that (or beyond this cap) is damage, not a reason to allocate.
constexpr int64_t kMaxInflatedSize = 512LL << 20;

class Flag {
 public:
  explicit Flag(bool* flag) : flag_(flag), saved_(*flag) { *flag = true; }
  ~Flag() { *flag_ = saved_; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

 private:
  bool* flag_;
  bool saved_;
};

struct Band {
  uint32_t tableVersion;
  bool rootGroup;  // the stream's top level is one root group
};

// Deletes a list of layers or a root group with its layers.
void DeleteDrawing(GrObjectHandle* layers, GrObjectHandle* root) {
  if (root && *root) {
    (void)OBJ_SetFirstChild(*root, nullptr);
    OBJ_DisposeList(root);
  }
  if (layers && *layers) OBJ_DisposeList(layers);
}

int ReadBand(DocumentRecord* doc, FileRecord* file, bool fixLayers, uint32_t lowest) {
  const NativeFileHeader* h = doc ? NAT_Header(doc->nativeHeader) : nullptr;
  if (!h) return kErrBadHandle;
  const NativeFileHeader header = *h;
  Band band{lowest, lowest >= 1792};
  int32_t flags = header.wideText ? kNativeWideText : 0;
  if (lowest == 1280) {
    if (header.writerVersion < 1282) flags |= kNativeOldWriter;
    if (header.headerWord != 0) flags |= kNativeHeaderWordSet;
  } else if (lowest == 1536) {
    if (header.headerWord != 0) flags |= kNativeHeaderWordSet;
  } else if (lowest == 1792) {
    band.tableVersion = header.version == 1793 ? 1793 : 1792;
  }
  ObjDocumentScope scope(doc);

  NativeDirectory dir{};
  int st = ReadNativeDocumentBlock(doc, file, band.tableVersion, &dir, 0, flags);
  if (st == kErrNotThisLayout) {
    // A file below 1792 naming referenced files is not what its version
    // says: refuse it rather than show an empty drawing as opened.
    NAT_LOG(u"%s: referenced files in a version %d file\r\n", file->path, static_cast<int32_t>(header.version));
    return kErrBadFile;
  }
  if (st != kNoErr) return st;
  st = OS_SetFilePos(file, dir.slot[kSlotObjectStream], kFilePosFromStart);
  if (st != kNoErr) return kErrBadFile;

  NativeStreamState s;
  InitStreamState(&s);
  s.doc = doc;
  s.file = file;
  s.version = header.version;
  s.writerVersion = header.writerVersion;
  s.document3D = header.kind3D == 1 ? 1 : 0;
  s.wide = header.wideText ? 1 : 0;
  s.modelNumber = 0;
  s.smoothing = 2;
  GrObjectHandle list = nullptr;
  st = ReadObjectStream(&s, &list);
  if (st == kErrEndOfData && (!band.rootGroup || list)) st = kNoErr;
  const bool is3D = s.document3D != 0;
  GrObjectHandle first3D = s.first3DGroup;
  DisposeStreamState(&s);
  if (st != kNoErr) {
    OBJ_DisposeList(&list);
    return st;
  }

  GrObjectHandle root = nullptr;
  GrObjectHandle layers = list;
  if (band.rootGroup) {
    // The first object read is the root group; nothing else belongs there.
    root = list;
    const int type = OBJ_Type(root);
    if ((type != GROBJ_GROUP && type != GROBJ_3DGROUP) || OBJ_Header(root)->next) {
      OBJ_DisposeList(&list);
      return kErrBadFile;
    }
    layers = OBJ_FirstChild(root);
    // Layers do not name the root as their parent.
    SetObjectsParent(layers, nullptr);
  }
  if (fixLayers) layers = FixStandardLayers(layers);
  if (band.rootGroup) {
    (void)OBJ_SetFirstChild(root, layers);
    // Stroked objects measured with their pens, as the save measures them
    // before it writes: a document reads back with the boxes it was saved
    // with (measured without pens they lost half a pen's width each side).
    const int32_t mode = kBoundsSubObjects | (is3D ? 1 : 4);
    UpdateObjectListBounds(mode, layers, &doc->tables);
    UpdateObjectListBounds(mode & ~kBoundsSubObjects, layers, &doc->tables);
  }

  // Install: the document's previous drawing goes.
  GrObjectHandle oldLayers = doc->objects.drawing;
  GrObjectHandle oldRoot = doc->objects.root;
  if (band.rootGroup) {
    doc->objects.root = root;
    oldRoot = oldRoot == root ? nullptr : oldRoot;
  } else if (doc->objects.root) {
    oldRoot = nullptr;
  }
  doc->objects.drawing = layers;
  if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, layers);
  DeleteDrawing(&oldLayers, &oldRoot);
  ResetObjectIdCounter(doc);
  if (!GetActiveLayer(doc)) {
    if (GrObjectHandle standard = GetStandardLayer(doc)) SetActiveLayer(doc, standard);
  }

  ReadNativeDocumentBlock(doc, file, band.tableVersion, &dir, 1, flags);
  int32_t length = 0;
  Handle trailer = nullptr;
  if (ReadNativeTrailer(file, &dir, &length, &trailer) == kNoErr && trailer) {
    SL_DisposeHandle(doc->nativeBlock);
    doc->nativeBlock = trailer;
  }
  if (lowest == 1536) {
    UpdateObjectListBounds(kBoundsSubObjects, doc->objects.drawing, &doc->tables);
    UpdateObjectListBounds(0, doc->objects.drawing, &doc->tables);
  }
  if (lowest == 1792 && header.version <= 1792) {
    // These files keep the pieces of one model side by side, each with
    // the model's state: they are gathered into model groups, and the 3D
    // view opens on the first of them.
    if (GrObjectHandle organised = OrganiseModelGroups(doc)) first3D = organised;
  }
  st = kNoErr;
  if (band.rootGroup && is3D && gOpen3DView) st = gOpen3DView(doc, first3D);
  if (st == kNoErr && lowest >= 2565) NAT_FixCalloutAlignment(doc);
  return st;
}

}  // namespace

bool NAT_ReadingNative() { return gReadingNative; }
bool NAT_ReadingCompressed() { return gReadingCompressed; }
void NAT_SetOlderNativeReader(NativeOlderReader reader) { gOlderReader = reader ? reader : ReadOlderNativeFile; }
void NAT_SetOpen3DViewProc(NativeOpen3DViewProc proc) { gOpen3DView = proc; }

int ReadNativeDrawing1280(DocumentRecord* d, FileRecord* f, bool fix) { return ReadBand(d, f, fix, 1280); }
int ReadNativeDrawing1536(DocumentRecord* d, FileRecord* f, bool fix) { return ReadBand(d, f, fix, 1536); }
int ReadNativeDrawing1792(DocumentRecord* d, FileRecord* f, bool fix) { return ReadBand(d, f, fix, 1792); }
int ReadNativeDrawing2565(DocumentRecord* d, FileRecord* f, bool fix) { return ReadBand(d, f, fix, 2565); }
int ReadNativeDrawing2594(DocumentRecord* d, FileRecord* f, bool fix) { return ReadBand(d, f, fix, 2594); }

int ReadNativeByVersion(bool fixLayers, DocumentRecord* doc, uint32_t v, FileRecord* file) {
  if (v >= 2594) return ReadNativeDrawing2594(doc, file, fixLayers);
  if (v >= 2565) return ReadNativeDrawing2565(doc, file, fixLayers);
  if (v >= 1792) return ReadNativeDrawing1792(doc, file, fixLayers);
  if (v >= 1536) return ReadNativeDrawing1536(doc, file, fixLayers);
  if (v >= 1280) return ReadNativeDrawing1280(doc, file, fixLayers);
  if (v >= 768 || IsTaggedNativeVersion(v)) return gOlderReader(doc, file, v, fixLayers);
  return kNoErr;
}

int ReadNativeDocument(FileRecord* file, DocumentRecord* doc, bool fixLayers) {
  if (!doc) return kErrBadHandle;
  Handle header = nullptr;
  int st = ReadNativeHeader(&header, file);
  if (st != kNoErr) {
    SetFilePassword(nullptr);
    return st;
  }
  SL_DisposeHandle(doc->nativeHeader);
  doc->nativeHeader = header;
  // Only a version 3 or 4 file marked as Japanese reads as Shift-JIS; the
  // mark of a file opened earlier says nothing about this one.
  OLD_SetShiftJisFile(false);
  {
    Flag reading(&gReadingNative);
    st = ReadNativeByVersion(fixLayers, doc, NAT_Header(header)->version, file);
  }
  SetFilePassword(nullptr);
  return st;
}

int OpenNativeFile(FileRecord* file, DocumentRecord* doc, bool fixLayers) {
  int st = OS_OpenFile(file, kFileOpenRead, false);
  if (st != kNoErr) return st;
  int32_t size = 0;
  st = OS_GetFileSize(file, &size);
  if (st == kNoErr) st = OS_StartFileBuffer(file, size, kFileBufferChunked);
  if (st == kNoErr) st = ReadNativeDocument(file, doc, fixLayers);
  OS_EndFileBuffer(file);
  OS_CloseFile(file);
  return st;
}

int OpenCompressedNativeFile(DocumentRecord* doc, FileRecord* file) {
  int st = OS_OpenFile(file, kFileOpenRead, false);
  if (st != kNoErr) return st;
  int32_t size = 0;
  st = OS_GetFileSize(file, &size);
  Handle packed = nullptr;
  if (st == kNoErr && size < 76) st = kErrBadFile;
  if (st == kNoErr && SL_NewHandle(size, &packed, false) != kNoErr) st = kErrMemory;
  if (st == kNoErr) {
    st = OS_ReadBytes(file, SL_HandleData(packed), size);
    if (st == kErrEndOfData) st = kNoErr;
  }
  OS_CloseFile(file);
  Handle plain = nullptr;
  if (st == kNoErr) {
    const auto* bytes = static_cast<const uint8_t*>(SL_HandleData(packed));
    const uint32_t n = (uint32_t(bytes[72]) << 24) | (uint32_t(bytes[73]) << 16) | (uint32_t(bytes[74]) << 8) | bytes[75];
    const int64_t limit = std::min<int64_t>(kMaxInflatedSize, 1032LL * (size - 76) + 1024);
    if (n > limit) {
      st = kErrBadFile;
    } else if (int charged = IMP_ChargeExpanded(int64_t{n} + 72); charged != kNoErr) {
      st = charged;
    } else if (SL_NewHandle(static_cast<int32_t>(n) + 72, &plain, false) != kNoErr) {
      st = kErrMemory;
    } else {
      auto* out = static_cast<uint8_t*>(SL_HandleData(plain));
      std::memcpy(out, bytes, 72);
      uLongf got = n;
      const int z = uncompress(out + 72, &got, bytes + 76, static_cast<uLong>(size - 76));
      if (z != Z_OK || got != n) st = kErrMemory;
    }
  }
  SL_DisposeHandle(packed);
  if (st != kNoErr) {
    SL_DisposeHandle(plain);
    return st;
  }
  // The inflated file is read from memory under the file's own name (the
  // redlining rule looks at it).
  FileRecord memory{};
  OS_InitFileRecord(file->path, &memory);
  OS_StartMemoryBuffer(&memory, plain);
  {
    Flag compressed(&gReadingCompressed);
    st = ReadNativeDocument(&memory, doc, true);
  }
  OS_EndFileBuffer(&memory);
  return st;
}

namespace {

void FixCalloutsIn(GrObjectHandle first, DocumentRecord* doc) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    FixCalloutsIn(OBJ_FirstChild(o), doc);  // children first
    if (OBJ_Type(o) != GROBJ_CALLOUT) continue;
    if (FindCalloutStyleIndex(&doc->tables, OBJ_Rec<GrCalloutObject>(o)->styleKey) < 0) continue;
    GrObjectHandle text = FindCalloutText(o);
    if (!text || OBJ_Rec<GrTextObject>(text)->vAlign != 5) continue;
    OBJ_Rec<GrTextObject>(text)->vAlign = 2;
    UpdateObjectBounds(o, &doc->tables, 0);
    CalloutStyle style{};
    if (!ResolveCalloutStyle(nullptr, o, doc, &style)) continue;
    // The callout's own shape, also where it shows the style's.
    const int32_t own = OBJ_Rec<GrCalloutObject>(o)->shapeKind;
    if (own != kCalloutAsStyle) style.shapeKind = own;
    LayoutCallout(o, &style, doc);
  }
}

}  // namespace

void NAT_FixCalloutAlignment(DocumentRecord* doc) {
  if (doc && doc->tables.calloutStyles) FixCalloutsIn(doc->objects.drawing, doc);
}
