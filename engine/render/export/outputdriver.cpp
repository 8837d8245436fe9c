// outputdriver.cpp: making and disposing of the driver record, the writer
// table, and ExportDocument.
#include "engine/render/export/outputdriver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/qorassert.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/textobject.h"
#include "engine/render/export/exportinternal.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/strings/ostext.h"

namespace {

// The writers by kind: 1, 2, 98.
OutputWriterProcs gWriters[3];
// Indexed like gWriters through WriterSlot. A false entry means the matching gWriters element is
// all zero and must not be called.
bool gHasWriter[3];

// Kinds 1, 2 and 98 become indexes 0, 1 and 2. Any other kind gives -1, so test the result before
// indexing with it.
int WriterSlot(int16_t kind) {
  switch (kind) {
    case kDriverEps: return 0;
    case kDriverCgm: return 1;
    case kDriverEmbeddedEps: return 2;
    default: return -1;
  }
}

// The writer's area starts at the first 16-byte boundary after the record.
constexpr int32_t kAreaOffset = (sizeof(OutputDriverRecord) + 15) / 16 * 16;

// ---- the font list: the ids of the fonts the exported texts use ----------------

int AddFontId(Handle* list, uint16_t id) {
  // 0xFE00 is what a gathered text shows when its runs have different fonts. It is no font id, so
  // it is passed over with status 0.
  if (id == 0xFE00) return 0;
  // Sizes are in bytes and an id takes two: a 6-byte Handle holds 3 ids. A null list counts as
  // empty and gets its Handle with the first id.
  const int32_t n = *list ? SL_GetHandleSize(*list) / 2 : 0;
  const uint16_t* ids = static_cast<const uint16_t*>(SL_HandleData(*list));
  for (int32_t i = 0; i < n; ++i)
    if (ids[i] == id) return 0;
  const int st = *list ? SL_AppendToHandle(*list, &id, 2) : SL_NewHandleFromBytes(2, list, &id);
  return st != 0 ? kErrMemory : 0;
}

// Asks for the font of the whole text first, and splits the text only when that gives no single
// answer. A text in one font therefore costs no temporary objects.
int AddTextFonts(Handle* list, GrObjectHandle text) {
  TextAttributes a{};
  bool first = true;
  GatherTextAttributes(text, &a, kTextAttrFont, &first);
  if (a.styleInfo.style.fontId != 0xFE00) return AddFontId(list, a.styleInfo.style.fontId);
  // Several fonts: one piece per style run, each of one font.
  GrObjectHandle pieces = nullptr;
  // The pieces are temporary objects owned here. The loop ends at the first failure, and the list
  // is disposed of whether or not the split or an append failed.
  int st = SplitTextObject(&pieces, kTextAttrFont, text);
  for (GrObjectHandle p = pieces; st == 0 && p; p = OBJ_Header(p)->next) {
    TextAttributes pa{};
    bool pfirst = true;
    GatherTextAttributes(p, &pa, kTextAttrFont, &pfirst);
    st = AddFontId(list, pa.styleInfo.style.fontId);
  }
  OBJ_DisposeList(&pieces);
  return st;
}

// Goes depth first through a sibling list and its children, and stops at the first non-zero
// status. A deleted object is skipped together with everything below it.
int CollectObjectFonts(Handle* list, GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_TEXT) {
      if (int st = AddTextFonts(list, o)) return st;
    } else if (OBJ_Type(o) == GROBJ_CALLOUT) {
      if (int st = AddFontId(list, OBJ_Rec<GrCalloutObject>(o)->text.styleInfo.style.fontId)) return st;
    }
    if (int st = CollectObjectFonts(list, OBJ_FirstChild(o))) return st;
  }
  return 0;
}

// Adds the fonts of the text formats and callout styles even if no object uses them. The table
// data is fetched anew on each turn, so no pointer into it is held across AddFontId, which may
// allocate.
int CollectStyleFonts(Handle* list, DocumentRecord* doc) {
  const Handle formats = doc->textFormats.formats;
  DOC_FillIfWaiting(formats);  // a new document's tables may wait for their first reader
  DOC_FillIfWaiting(doc->tables.calloutStyles);
  const int32_t nf = formats ? SL_GetHandleSize(formats) / static_cast<int32_t>(sizeof(TextFormatEntry)) : 0;
  for (int32_t i = 0; i < nf; ++i)
    if (int st = AddFontId(list, static_cast<const TextFormatEntry*>(SL_HandleData(formats))[i].style.fontId))
      return st;
  const Handle styles = doc->tables.calloutStyles;
  const int32_t ns = styles ? SL_GetHandleSize(styles) / static_cast<int32_t>(sizeof(CalloutStyle)) : 0;
  for (int32_t i = 0; i < ns; ++i)
    if (int st = AddFontId(list, static_cast<const CalloutStyle*>(SL_HandleData(styles))[i]
                                     .text.styleInfo.style.fontId))
      return st;
  return 0;
}

// Puts the user's separator and line-end mode back however the export ends.
class NumberFormatScope {
 public:
  // The separator is only remembered here. ExportDocument changes it later, once the writer's
  // set-up has had the chance to choose decimalSeparator.
  NumberFormatScope() : separator_(STR_GetDecimal()), lineEnd_(STR_GetLineEndMode()) {
    STR_SetLineEndMode(kLineEndCRLF);
  }
  ~NumberFormatScope() {
    STR_SetDecimal(separator_);
    STR_SetLineEndMode(lineEnd_);
  }
  NumberFormatScope(const NumberFormatScope&) = delete;
  NumberFormatScope& operator=(const NumberFormatScope&) = delete;

 private:
  char16_t separator_;
  int16_t lineEnd_;
};

}  // namespace

// Each part has its own flag because an empty result is a valid one: without the flags, a drawing
// with no ids would be walked again at every question.
struct OutputSurvey {
  bool haveKeys = false;
  TreeKeyUsage keys;
  bool haveIds = false;
  std::unordered_set<std::u16string> ids;
};

namespace {

GrObjectHandle ExportedDrawing(const OutputDriverRecord* d) {
  DocumentRecord* doc = d && d->document ? DOC_Record(d->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

// Made on first use, which relies on the record starting zero-filled. DisposeOutputDriver deletes
// it.
OutputSurvey* SurveyOf(OutputDriverRecord* d) {
  if (!d->survey) d->survey = new OutputSurvey;
  return d->survey;
}

}  // namespace

// The pointer stays valid until the driver is disposed of. NewOutputDriver already makes the first
// call, before the writer's set-up runs.
const TreeKeyUsage* OUT_KeyUsage(OutputDriverRecord* d) {
  if (!d || !d->document) return nullptr;
  OutputSurvey* s = SurveyOf(d);
  if (!s->haveKeys) {
    CollectTreeKeyUsage(ExportedDrawing(d), &s->keys);
    s->haveKeys = true;
  }
  return &s->keys;
}

// Answers from the ids present at the first call, so an id given to an object later in the export
// is not seen. A null or empty id is never in use.
bool OUT_InfoIdInUse(OutputDriverRecord* d, const char16_t* id) {
  GrObjectHandle drawing = ExportedDrawing(d);
  if (!drawing || !id || !id[0]) return false;
  OutputSurvey* s = SurveyOf(d);
  if (!s->haveIds) {
    CollectObjectInfoIds(drawing, &s->ids);
    s->haveIds = true;
  }
  // "*" is any object with information, as FindNextObjectByInfoId takes it.
  if (id[0] == u'*' && !id[1]) return !s->ids.empty();
  return s->ids.count(id) != 0;
}

void* OUT_WriterArea(OutputDriverRecord* d) {
  // The offset is the record size rounded up to 16: a record of 1000 bytes would put the area at
  // 1008. NewOutputDriver allocates with the same offset.
  return d && d->writerAreaSize > 0 ? reinterpret_cast<char*>(d) + kAreaOffset : nullptr;
}

void OUT_SetWriters(const OutputWriters* writers) {
  const OutputWriterProcs* byKind[3] = {writers ? writers->eps : nullptr,
                                        writers ? writers->cgm : nullptr,
                                        writers ? writers->embeddedEps : nullptr};
  for (int i = 0; i < 3; ++i) {
    // A writer without setup is stored as absent, so a writer got from OUT_GetWriter can have its
    // setup called without a test.
    gHasWriter[i] = byKind[i] && byKind[i]->setup;
    gWriters[i] = gHasWriter[i] ? *byKind[i] : OutputWriterProcs{};
  }
}

// Points into the installed table, not to a copy. ExportDocument keeps the pointer for the whole
// export, so the writers must not be replaced meanwhile.
const OutputWriterProcs* OUT_GetWriter(int16_t kind) {
  const int i = WriterSlot(kind);
  return i >= 0 && gHasWriter[i] ? &gWriters[i] : nullptr;
}

int NewOutputDriver(int16_t kind, DocumentRecord* exported, double scale, OutputDriverRecord** out) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  if (WriterSlot(kind) < 0) return kErrCannotExport;
  const OutputWriterProcs* w = OUT_GetWriter(kind);
  if (!w) return kErrUnavailable;
  // A negative size counts as no area.
  const int32_t area = std::max(0, w->areaSize);
  Ptr block = nullptr;
  if (OSM_NewPtr(kAreaOffset + area, &block) != 0 || !block) return kErrMemory;
  OutputDriverRecord* d = static_cast<OutputDriverRecord*>(block);
  d->writerAreaSize = area;
  // Stays 1 in a record handed back after a failed table copy or set-up.
  d->setupPending = 1;
  d->kind = kind;
  // The record keeps the document's window (writers name the document by
  // its title) and the Handle the window holds.
  d->window = DOC_FindDocumentWindow(exported);
  d->document = GetDocumentHandle(d->window);
  d->scale = scale;
  DocumentRecord* doc = DOC_Record(d->document);
  *out = d;
  if (doc && !DuplicateDocumentTables(&doc->tables, &d->tables)) return kErrMemory;
  // Computed before setup, because the writer may clear feature bits there. nonRomanText is taken
  // at once and so keeps the bit as computed.
  d->features = ComputeDrawingFeatures(doc, kind, OUT_KeyUsage(d));
  d->nonRomanText = (d->features & kFeatureNonRomanText) ? 1 : 0;
  if (int st = w->setup(d, kind)) return st;
  d->setupPending = 0;
  return 0;
}

DocumentRecord* OUT_WindowDocument(const OutputDriverRecord* d) {
  if (!d->window) return nullptr;
  DocumentRecord* doc = DOC_Record(d->document);
  QOR_ASSERT(doc == GetDocumentRecord(d->window));
  return doc;
}

// The kind must be the one the record was made with, since it selects the writer. The writer goes
// first, while its area and the tables still exist, and the record goes last because it holds the
// other pointers.
void DisposeOutputDriver(int16_t kind, OutputDriverRecord* d) {
  if (!d) return;
  const OutputWriterProcs* w = OUT_GetWriter(kind);
  // Also reached when set-up failed or never ran, so a writer's dispose must cope with an area
  // that is still zero.
  if (w && w->dispose) w->dispose(d);
  DisposeDocumentTables(&d->tables);
  delete d->survey;
  SL_DisposeHandle(d->writerHandle);
  SL_DisposeHandle(d->fontList);
  OSM_DisposePtr(d);
}

int ExportDocument(FileRecord* outputFile, FileRecord* nameFile, DocumentRecord* doc, int16_t kind,
                   double scale) {
  NumberFormatScope numbers;
  // Texts are split and laid out again as they are written, and each
  // looks up the current document's text formats: named once here (the
  // export does not change the current document).
  TextFormatScope formats(DOC_CurrentDocument());
  // The driver reaches the document through the window that holds it: a
  // record no window holds exports nothing, as a document without layers.
  if (!GetDocFirstObject(doc) || !DOC_FindDocumentWindow(doc)) return 0;
  // May be null. NewOutputDriver then fails, and the code under status == 0 can use w untested.
  const OutputWriterProcs* w = OUT_GetWriter(kind);
  if (w && w->beginExport) {
    // endExport follows even a failed beginExport, so it must accept a half-made state.
    if (int st = w->beginExport(kind, doc)) {
      if (w->endExport) w->endExport(kind);
      return st;
    }
  }
  OutputDriverRecord* d = nullptr;
  int status = NewOutputDriver(kind, doc, scale, &d);
  Handle layers = nullptr;
  bool bufferStarted = false;
  if (status == 0) {
    // Has to follow NewOutputDriver, where set-up may fill decimalSeparator. Zero falls back to
    // '.'.
    STR_SetDecimal(static_cast<char16_t>(d->decimalSeparator ? d->decimalSeparator : '.'));
    if (outputFile) d->outputFile = outputFile;
    if (nameFile) d->nameFile = nameFile;
    QOR_ASSERT(doc == DOC_Record(d->document));
    int32_t mode = kind == kDriverEmbeddedEps ? 2 : 1;
    if (w->layerMode) {
      const int32_t own = w->layerMode(kind);
      if (own >= 0) mode = own;
    }
    if (outputFile) {
      status = OS_StartFileBuffer(outputFile, 409600, kFileBufferWrite);
      bufferStarted = status == 0;
    }
    if (status == 0 && (w->wantsStyleFonts && w->wantsStyleFonts(d)))
      status = doc ? CollectStyleFonts(&d->fontList, doc) : 0;
    if (status == 0) {
      status = BuildLayerTable(GetDocFirstObject(doc), &layers, mode);
    }
    // The fonts must be complete before beginDocument, which can then read the whole list. Layers
    // absent from the layer table add none, as they are not exported.
    for (GrObjectHandle l = OBJ_LastInList(GetDocFirstObject(doc)); status == 0 && l;
         l = OBJ_Header(l)->previous) {
      if (OBJ_Type(l) != GROBJ_LAYER || !OBJ_IsLive(l)) continue;
      if (FindLayerTableEntry(layers, OBJ_Rec<GrLayerObject>(l)->name) < 0) continue;
      status = CollectObjectFonts(&d->fontList, OBJ_FirstChild(l));
    }
    if (status == 0) status = d->slots.beginDocument ? d->slots.beginDocument(d) : 0;
    {
      // Every stroked run looks its pen up by key in the table copy, which
      // the writer's set-up above may have added to.
      TableKeyScope keys(&d->tables);
      if (status == 0) status = ExportLayerPasses(d, layers);
      // Skipped after a failed pass, so a writer cannot count on endDocument to release anything;
      // that belongs in its dispose.
      if (status == 0) status = d->slots.endDocument ? d->slots.endDocument(d) : 0;
    }
    if (status == 0 && outputFile && !OUT_EnginePrinting())
      status = OS_FlushFileBuffer(outputFile);
    // Set only after the flush, so the file is complete except for the objects left out. An
    // earlier error keeps its own status.
    if (status == 0 && d->leftOut > 0) status = kErrCannotExport;
  }
  if (bufferStarted) OS_EndFileBuffer(outputFile);
  // d is null if no record was made, which is ignored. endExport comes after this, when the driver
  // is gone.
  DisposeOutputDriver(kind, d);
  SL_DisposeHandle(layers);
  if (w && w->endExport) w->endExport(kind);
  return QOR_Status16(status);
}
