// cgmmatch.cpp: read resources matched to the document's entries by name.
#include "engine/cgm/cgmmatch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

std::u16string_view NameOf(const char16_t* field) {
  return std::u16string_view(field, static_cast<size_t>(std::find(field, field + kEntryNameChars, u'\0') - field));
}

template <class Entry>
int32_t CountOf(Handle table) {
  DOC_FillIfWaiting(table);  // a new document's table may wait for its first reader
  return table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)) : 0;
}

// The first entry of the table whose name test passes for the read name;
// null when none does.
template <class Entry>
Entry* FirstMatch(Handle table, StdNameTable kind, const char16_t* readName) {
  const std::u16string_view name = NameOf(readName);
  const int32_t n = CountOf<Entry>(table);
  for (int32_t i = 0; i < n; ++i) {
    Entry* e = static_cast<Entry*>(SL_HandleData(table)) + i;
    if (IsStandardEntryName(kind, e->key, NameOf(e->name), name)) return e;
  }
  return nullptr;
}

// Runs a table form on the import's document tables and stores them back.
template <class Entry, class Fn>
int32_t OnDocumentTables(CgmReaderRecord* rec, const Entry* read, Fn fn) {
  DocTables tables;
  if (!rec || !rec->window || !read || !CgmGetTables(rec, &tables)) return -1;
  const int32_t key = fn(&tables, read);
  CgmSetTables(rec, &tables);
  return key;
}

}  // namespace

int32_t MatchLineStyleEntry(DocTables* tables, const LineStyleEntry* read) {
  LineStyleEntry* e = FirstMatch<LineStyleEntry>(tables->lineStyles, StdNameTable::kLineStyle, read->name);
  if (!e) return -1;
  e->startEnd = read->startEnd;
  e->endEnd = read->endEnd;
  e->scale = read->scale;
  e->kind = read->kind;
  std::copy(std::begin(read->dashes), std::end(read->dashes), e->dashes);
  return e->key;
}

int32_t MatchPenEntry(DocTables* tables, const PenEntry* read) {
  PenEntry* e = FirstMatch<PenEntry>(tables->pens, StdNameTable::kPen, read->name);
  if (!e) return -1;
  e->width = read->width;
  e->color = read->color;
  e->partner = read->partner;
  std::copy(std::begin(read->display), std::end(read->display), e->display);
  return e->key;
}

int32_t MatchShadowEntry(DocTables* tables, const ShadowEntry* read) {
  ShadowEntry* e = FirstMatch<ShadowEntry>(tables->shadows, StdNameTable::kShadow, read->name);
  if (!e) return -1;
  e->width = read->width;
  e->color = read->color;
  e->startClass = read->startClass;
  e->endClass = read->endClass;
  return e->key;
}

int32_t MatchColorEntry(DocTables* tables, const DocColorEntry* read) {
  DocColorEntry* e = FirstMatch<DocColorEntry>(tables->colors, StdNameTable::kColor, read->name);
  if (!e) return -1;
  std::copy(std::begin(read->values), std::end(read->values), e->values);
  e->tint = read->tint;
  e->kind = read->kind;
  return e->key;
}

int32_t MatchViewEntry(Handle viewTable, const ViewEntry* read) {
  ViewEntry* e = FirstMatch<ViewEntry>(viewTable, StdNameTable::kView, read->name);
  if (!e) return -1;
  e->xAngle = read->xAngle;
  e->zAngle = read->zAngle;
  e->yAngle = read->yAngle;
  UpdateProjection(e, GetProjectionTrueLength() ? 1 : 0);
  return e->key;
}

int32_t MatchCalloutStyleEntry(DocTables* tables, const CalloutStyle* read) {
  CalloutStyle* e = FirstMatch<CalloutStyle>(tables->calloutStyles, StdNameTable::kCalloutStyle, read->name);
  if (!e) return -1;
  const int32_t index = static_cast<int32_t>(e - static_cast<CalloutStyle*>(SL_HandleData(tables->calloutStyles)));
  // The fill is copied before anything changes, so that a failed copy
  // leaves the style whole.
  FillSpec fill;
  InitFillSpec(&fill);
  if (CopyFillSpec(&read->shapeFill, &fill) != 0) return kErrMemory;
  e = static_cast<CalloutStyle*>(SL_HandleData(tables->calloutStyles)) + index;
  e->leaderPen = read->leaderPen;
  e->leaderLineStyle = read->leaderLineStyle;
  e->leaderShadow = read->leaderShadow;
  e->shapeKind = read->shapeKind;
  e->shapePen = read->shapePen;
  e->shapeLineStyle = read->shapeLineStyle;
  e->shapeShadow = read->shapeShadow;
  ClearFillSpec(&e->shapeFill);
  e->shapeFill = fill;
  e->shapeWidth = read->shapeWidth;
  e->shapeHeight = read->shapeHeight;
  e->text.styleInfo.paraStyleId = read->text.styleInfo.paraStyleId;
  e->text.styleInfo.style.fontId = read->text.styleInfo.style.fontId;
  e->text.styleInfo.style.face = read->text.styleInfo.style.face;
  e->text.styleInfo.style.size = read->text.styleInfo.style.size;
  e->text.textValue = read->text.textValue;
  e->text.second = read->text.second;
  e->text.text = read->text.text;
  e->numbering = read->numbering;
  e->extraSetting = read->extraSetting;
  e->placement = read->placement;
  e->labelFlags = read->labelFlags;
  e->start = read->start;
  e->margin = read->margin;
  std::memcpy(e->prefix, read->prefix, sizeof e->prefix);
  std::memcpy(e->suffix, read->suffix, sizeof e->suffix);
  return e->key;
}

int32_t MatchLineStyle(CgmReaderRecord* rec, const LineStyleEntry* read) {
  return OnDocumentTables(rec, read, MatchLineStyleEntry);
}
int32_t MatchPen(CgmReaderRecord* rec, const PenEntry* read) { return OnDocumentTables(rec, read, MatchPenEntry); }
int32_t MatchShadow(CgmReaderRecord* rec, const ShadowEntry* read) {
  return OnDocumentTables(rec, read, MatchShadowEntry);
}
int32_t MatchColor(CgmReaderRecord* rec, const DocColorEntry* read) {
  return OnDocumentTables(rec, read, MatchColorEntry);
}
int32_t MatchCalloutStyle(CgmReaderRecord* rec, const CalloutStyle* read) {
  return OnDocumentTables(rec, read, MatchCalloutStyleEntry);
}

int32_t MatchView(CgmReaderRecord* rec, const ViewEntry* read) {
  const DocumentRecord* doc = rec && read ? CgmDocument(rec) : nullptr;
  if (!doc) return -1;
  return MatchViewEntry(doc->viewTable, read);
}
