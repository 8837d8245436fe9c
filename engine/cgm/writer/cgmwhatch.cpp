// cgmwhatch.cpp: hatching fills. A hatching draws with its own small object
// list and its own private tables; the metafile has one set of tables, so
// at set-up the private entries of every hatching the document uses go into
// the export's copy of the document tables under keys that do not collide
// (the hatching's objects rewritten to them; the document is not touched).
// The fill itself is then drawn by objects: the hatching's tiles clipped to
// the filled object, with its background area, written through the walk.
#include "engine/cgm/writer/cgmwriter.h"
#include "engine/document/docmerge.h"
#include "engine/document/document.h"
#include "engine/document/grwalk.h"
#include "engine/document/hatchexpand.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/memory/osmemhandles.h"

int CGM_MergeHatchingTables(CgmDriverContext* c) {
  if (!c->head || !c->head->tables.hatchings) return kNoErr;
  DocumentRecord* doc = c->head->document ? DOC_Record(c->head->document) : nullptr;
  GrObjectHandle drawing = doc ? doc->objects.drawing : nullptr;
  DocTables& tables = c->head->tables;
  const int32_t n = CountHatchings(&tables);
  for (int32_t i = 0; i < n; ++i) {
    // The table may move while the merge appends to the others: the entry
    // is found again by its index each time.
    auto* e = static_cast<HatchingEntry*>(SL_HandleData(tables.hatchings)) + i;
    if (!e->objects || !ObjectTreeUsesHatching(drawing, e->key)) continue;
    DocTables own{};
    own.pens = e->pens;
    own.lineStyles = e->lineStyles;
    own.shadows = e->shadows;
    own.colors = e->colors;
    const int s = MergeDocumentTables(&own, e->objects, &tables);
    // The merge may have grown the hatching's own tables in place.
    e = static_cast<HatchingEntry*>(SL_HandleData(tables.hatchings)) + i;
    e->pens = own.pens;
    e->lineStyles = own.lineStyles;
    e->shadows = own.shadows;
    e->colors = own.colors;
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int CGM_WriteFillObjects(OutputDriverRecord* d, GrObjectHandle obj, const FillSpec& fill) {
  CgmDriverContext* c = CGM_Context(d);
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  GrObjectHandle group = nullptr;
  int s = ExpandHatchFill(obj, &d->tables, &fill, &group, doc);
  // A hatching that cannot be laid (no tile, no clipping service) leaves
  // the area unfilled, as before; only a lack of memory stops the export.
  if (s != kNoErr || !group) return s == kErrMemory ? s : kNoErr;
  GrObjectHandle head = OBJ_Header(group)->firstChild;
  if (head) {
    // A foreground colour of the fill draws every line of the hatching.
    const FillDefinition* def = fill.definition ? static_cast<const FillDefinition*>(SL_HandleData(fill.definition)) : nullptr;
    const bool override = def && !c->overrideActive && def->foreground.reference != kColorRefFillDefault &&
                          def->foreground.reference != kColorRefNone;
    if (override) {
      s = CGM_SetEdgeColor(c, def->foreground);
      c->colourOverride = def->foreground;
      c->overrideActive = true;
    }
    if (s == kNoErr) s = ExportObjectList(d, &head);
    OBJ_Header(group)->firstChild = head;
    if (override) c->overrideActive = false;
  }
  OBJ_DisposeList(&group);
  d->currentObject = obj;
  return s;
}
