// docmerge.cpp: reduced table copies, merges between documents, scaling,
// and the transfer buffer.
#include "engine/document/transforms/docmerge.h"

#include <cstring>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/tablekit.h"

namespace {

// The one buffer behind all the transfer functions below. ClearTransferBuffer brings back the null
// handles and the 4096 set here, so a change to either has to be made in both places.
TransferBuffer gBuffer = {nullptr, {}, {}, nullptr, nullptr, 4096};

void FreeList(Ptr list) {
  if (list) OSM_DisposePtr(list);
}

// Builds a new table from the entries whose indices stand in list, which ends at the first
// negative index. With 5 entries and the list 3, 9, 1, -1 it takes entry 3, skips 9 as out of
// range, then takes 1. A null list adds nothing beyond the fixed entries. Null comes back both
// when nothing was taken and when an Add failed; the partial table is disposed of in the second
// case.
template <class T>
Handle CopyListed(Handle table, Ptr list, bool keepFixed) {
  Handle out = nullptr;
  const int32_t n = tablekit::Count<T>(table);
  bool ok = true;
  if (keepFixed) {
    for (int32_t i = 0; i < n && ok; ++i) {
      const auto e = *tablekit::At<T>(table, i);
      if (tablekit::IsFixedKey<T>(e.key)) ok = tablekit::Add<T>(&out, e);
    }
  }
  const auto* idx = static_cast<const int32_t*>(list);
  for (int32_t k = 0; idx && idx[k] >= 0 && ok; ++k) {
    if (idx[k] >= n) continue;
    const auto e = *tablekit::At<T>(table, idx[k]);
    // Fixed entries are passed over here in either mode: with keepFixed the first loop has already
    // added them, without it they stay out even when listed.
    if (!tablekit::IsFixedKey<T>(e.key)) ok = tablekit::Add<T>(&out, e);
  }
  if (!ok) {
    SL_DisposeHandle(out);
    return nullptr;
  }
  return out;
}

}  // namespace

void CollectUsedTableEntries(GrObjectHandle objects, const DocTables* source, DocTables* out) {
  *out = *source;
  // After the struct copy these handles are still the source's. Callers dispose of the result with
  // DisposeDocumentTables, which would free the source's tables if one stayed in place.
  out->pens = out->lineStyles = out->shadows = out->colors = out->calloutStyles = nullptr;
  out->hatchings = out->patterns = out->namedEntries = nullptr;
  InitFillSpec(&out->currentFill);
  // Each reduced table is stored before the next list is made, so entries
  // used only by dropped entries of earlier tables are dropped too.
  Ptr list = ListUsedCalloutStyles(source->calloutStyles, objects);
  out->calloutStyles = CopyUsedCalloutStyles(source->calloutStyles, list);
  FreeList(list);

  // A view only borrows handles and is not disposed of. The table being listed is the source's
  // full one, because the indices in the list count in that table and the copy by index reads from
  // source as well.
  DocTables view = *out;  // lists read the reduced tables and the source's others
  view.pens = source->pens;
  list = ListPensUsedByObjects(&view, objects);
  out->pens = CopyPensByIndex(source, list);
  FreeList(list);

  view = *out;
  view.lineStyles = source->lineStyles;
  list = ListLineStylesUsedByObjects(&view, objects);
  out->lineStyles = CopyLineStylesByIndex(source, list);
  FreeList(list);

  view = *out;
  view.shadows = source->shadows;
  list = ListShadowsUsedByObjects(&view, objects);
  out->shadows = CopyShadowsByIndex(source, list);
  FreeList(list);

  view = *out;
  view.namedEntries = source->namedEntries;
  list = ListNamedEntriesUsedByObjects(&view, objects);
  out->namedEntries = CopyListed<NamedEntryTraits>(source->namedEntries, list, false);
  FreeList(list);

  view = *out;
  view.colors = source->colors;
  list = ListColorsUsedByObjects(&view, objects);
  // True keeps the fixed colours whether the objects use them or not; the named entries above are
  // copied without their fixed ones.
  out->colors = CopyListed<ColorTraits>(source->colors, list, true);
  FreeList(list);

  // These two lists are made from source itself, so the reductions above do not narrow them.
  list = ListHatchingsUsedByObjects(source, objects);
  out->hatchings = CopyHatchingsByIndex(source, list);
  FreeList(list);
  list = ListPatternsUsedByObjects(source, objects);
  out->patterns = CopyPatternsByIndex(source, list);
  FreeList(list);
}

// The five handles become the caller's to dispose of. No status is returned.
void GetTablesUsedByObjects(const DocTables* source, GrObjectHandle objects, Handle* pens,
                            Handle* lineStyles, Handle* shadows, Handle* colors,
                            Handle* calloutStyles) {
  DocTables reduced;
  CollectUsedTableEntries(objects, source, &reduced);
  *pens = reduced.pens;
  *lineStyles = reduced.lineStyles;
  *shadows = reduced.shadows;
  *colors = reduced.colors;
  *calloutStyles = reduced.calloutStyles;
  // The rest is not handed out: free it rather than lose it.
  reduced.pens = reduced.lineStyles = reduced.shadows = reduced.colors = nullptr;
  reduced.calloutStyles = nullptr;
  DisposeDocumentTables(&reduced);
}

// Stops at the first merge that fails and returns its status. Nothing is rolled back: what the
// earlier merges added to destination stays there.
int MergeDocumentTables(DocTables* source, GrObjectHandle objects, DocTables* destination) {
  ClearTableCountCache();
  int st = MergeDocColors(source, destination, objects);
  if (st == 0) st = MergeShadows(source, destination, objects);
  if (st == 0) st = MergeLineStyles(source, destination, objects);
  if (st == 0) st = MergePens(source, destination, objects);
  if (st == 0) st = MergeHatchings(source, destination, objects);
  if (st == 0) st = MergePatterns(source, destination, objects);
  if (st == 0) st = MergeCalloutStyles(source, destination, objects);
  if (st == 0) st = MergeNamedEntries(source, destination, objects);
  return st;
}

// Scales lengths in place: with factor 2 a pen width of 0.5 becomes 1 and dashes of 3 and 1 become
// 6 and 2. Colours, hatchings, patterns and named entries are not touched.
void ScaleDocumentTables(double factor, DocTables* tables) {
  const auto f = static_cast<float>(factor);
  for (int32_t i = 0, n = tablekit::Count<PenTraits>(tables->pens); i < n; ++i) {
    tablekit::At<PenTraits>(tables->pens, i)->width *= f;
  }
  for (int32_t i = 0, n = tablekit::Count<LineStyleTraits>(tables->lineStyles); i < n; ++i) {
    for (float& d : tablekit::At<LineStyleTraits>(tables->lineStyles, i)->dashes) d *= f;
  }
  for (int32_t i = 0, n = tablekit::Count<ShadowTraits>(tables->shadows); i < n; ++i) {
    ShadowEntry* s = tablekit::At<ShadowTraits>(tables->shadows, i);
    if (s->width > 0) s->width *= f;  // relative and automatic widths follow the pens
  }
  const int32_t ns = CountCalloutStyles(tables->calloutStyles);
  for (int32_t i = 0; i < ns; ++i) {
    // The callout styles are read as a plain array from the start of the block, not through
    // tablekit as the tables above.
    CalloutStyle* c = static_cast<CalloutStyle*>(SL_HandleData(tables->calloutStyles)) + i;
    c->shapeWidth *= f;
    c->shapeHeight *= f;
    c->text.styleInfo.style.size *= f;
    // A zero or negative value is left as it is, while the font size is scaled in any case.
    if (c->text.textValue > 0) c->text.textValue *= f;
    c->margin *= f;
  }
}

// ---- the transfer buffer -------------------------------------------------------------

TransferBuffer* DOC_TransferBuffer() { return &gBuffer; }

void ClearTransferBuffer() {
  ObjectDocState* s = OBJ_DocState(nullptr);
  // The selection counts are saved here and put back at the end, so that disposing of the buffer's
  // objects cannot change them. A count of 3 is 3 again afterwards; a negative one becomes 0.
  const int32_t selected = s->selectedCount, points = s->pointSelectedCount;
  OBJ_DisposeList(&gBuffer.objects);
  DisposeDocumentTables(&gBuffer.tables);
  ClearFillSpec(&gBuffer.tables.currentFill);
  DisposeTextFormatList(&gBuffer.formats);
  std::memset(&gBuffer.formats, 0, sizeof gBuffer.formats);
  SL_DisposeHandle(gBuffer.extra);
  gBuffer.extra = nullptr;
  DisposeFileReferenceTable(gBuffer.fileReferences);
  gBuffer.fileReferences = nullptr;
  gBuffer.viewMode3D = 4096;
  s = OBJ_DocState(nullptr);
  s->selectedCount = selected > 0 ? selected : 0;
  s->pointSelectedCount = points > 0 ? points : 0;
}

// Searches the siblings from first on and, by recursion, their children; a null first gives false.
// The flag is read only for the two group types, whose record is a GrGroupObject.
bool TreeHasLinkedFileGroup(GrObjectHandle first) {
  for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) {
    const int t = OBJ_Type(h);
    if ((t == GROBJ_GROUP || t == GROBJ_3DGROUP) &&
        (OBJ_Rec<GrGroupObject>(h)->containerFlags & kContainerLinkedFile)) {
      return true;
    }
    if (TreeHasLinkedFileGroup(OBJ_FirstChild(h))) return true;
  }
  return false;
}

namespace {

// Needs the objects in the buffer already, as it searches them for a linked file group. Without
// one the buffer holds no reference table and the result is 0.
int CopyReferences(const DocumentRecord* source) {
  DisposeFileReferenceTable(gBuffer.fileReferences);
  gBuffer.fileReferences = nullptr;
  Handle table = source ? source->fileReferences : nullptr;
  if (!table || !TreeHasLinkedFileGroup(gBuffer.objects)) return 0;
  return DuplicateFileReferenceTable(table, &gBuffer.fileReferences);
}

int MergeTables(DocumentRecord* target, GrObjectHandle objects) {
  DocTables tables = target->tables;
  DocTables reduced;
  CollectUsedTableEntries(objects, &gBuffer.tables, &reduced);
  const int st = MergeDocumentTables(&reduced, objects, &tables);
  // Written back even after a failure, since the merges work on a copy of the struct and may have
  // replaced handles in it.
  target->tables = tables;
  DisposeDocumentTables(&reduced);
  return st;
}

int MergeTextFormatsInto(GrObjectHandle objects, DocumentRecord* target) {
  DOC_FillIfWaiting(target->textFormats.formats);  // the copy holds the current attributes
  TextFormatList formats = target->textFormats;
  TextFormatList used;
  int st = CollectUsedTextFormats(&gBuffer.tables, gBuffer.formats.formats, objects, &used);
  if (st == 0) st = MergeTextFormats(&used, &formats, objects);
  target->textFormats = formats;
  NoteTextFormatsChanged();
  DisposeTextFormatEntries(used.formats);
  return st;
}

}  // namespace

int CopyFileReferencesToBuffer(const DocumentRecord* source) { return CopyReferences(source); }

// A null target counts as success: 0, with nothing merged.
int MergeBufferTablesInto(DocumentRecord* target, GrObjectHandle objects) {
  return target ? MergeTables(target, objects) : 0;
}

int MergeBufferTextFormatsInto(GrObjectHandle objects, DocumentRecord* target) {
  return target ? MergeTextFormatsInto(objects, target) : 0;
}

namespace {

// The buffer keeps the source's 3D view mode.
int Transfer(const DocumentRecord* from, uint16_t fromMode, DocumentRecord* doc, GrObjectHandle layer) {
  ClearTransferBuffer();
  // Set after the clear, which resets the mode to 4096.
  gBuffer.viewMode3D = static_cast<int16_t>(fromMode);
  int st = DuplicateObject(layer, &gBuffer.objects);
  if (st == 0 && gBuffer.objects && OBJ_Type(gBuffer.objects) == GROBJ_LAYER) {
    OBJ_Rec<GrLayerObject>(gBuffer.objects)->active = 0;
  }
  if (st == 0 && from) {
    if (!DuplicateDocumentTables(&from->tables, &gBuffer.tables)) st = kErrMemory;
    if (st == 0) st = DuplicateTextFormatList(&from->textFormats, &gBuffer.formats);
  }
  if (st == 0) st = CopyReferences(from);
  if (st == 0 && gBuffer.objects && doc) {
    RenumberObjectTree(doc, gBuffer.objects);
    st = MakeObjectIdsUnique(gBuffer.objects, doc);
    // Text formats go first: they are collected by reading the objects against the buffer's
    // tables, before MergeTables works on the same objects for the target.
    if (st == 0) st = MergeTextFormatsInto(gBuffer.objects, doc);
    if (st == 0) st = MergeTables(doc, gBuffer.objects);
    if (st == 0) {
      GrObjectHandle copy = gBuffer.objects;
      // The objects now pass to the document. Without this null the ClearTransferBuffer below
      // would dispose of them while the document's list still links them.
      gBuffer.objects = nullptr;
      GrObjectHandle first = GetDocFirstObject(doc);
      AppendObjects(&first, copy, GetDocRootObject(doc), false);
      SetDocFirstObject(doc, first);
    }
  }
  // On a failure this also frees the duplicated objects, which never reached the document; tables
  // and formats merged by then remain in it.
  ClearTransferBuffer();
  if (doc) doc->imported = 1;
  return st;
}

}  // namespace

// Copies layer into the target by way of the shared buffer, so whatever the buffer held before the
// call is lost.
int TransferObjectsToDocument(const DocumentRecord* from, DocumentRecord* to, GrObjectHandle layer) {
  QOR_ASSERT(from);
  return Transfer(from, from->prefs.window.viewMode3D, to, layer);
}
