// viewentry.cpp: the view table's record operations and the projection
// procedure that the renderer installs.
#include "engine/document/records/viewentry.h"

#include <cstring>

#include "qor_common/memory/osmemhandles.h"

namespace {

void DefaultUpdateProjection(ViewEntry* view, int) {
  view->zAngle = 90;
  view->xScale = view->yScale = view->zScale = 1;
  view->projection = kIdentityMatrix4;
  view->plane = kIdentityMatrix3;
}

// Null stands for DefaultUpdateProjection, so UpdateProjection works before a renderer has
// installed its procedure.
DocUpdateProjectionProc gUpdateProjection = nullptr;

ViewEntry* At(Handle table, int32_t i) { return static_cast<ViewEntry*>(SL_HandleData(table)) + i; }

}  // namespace

// Hands back the procedure it replaces, so a caller can put it back later; null, in or out, means
// the default.
DocUpdateProjectionProc DOC_SetUpdateProjectionProc(DocUpdateProjectionProc proc) {
  DocUpdateProjectionProc previous = gUpdateProjection;
  gUpdateProjection = proc;
  return previous;
}

void UpdateProjection(ViewEntry* view, int trueLength) {
  (gUpdateProjection ? gUpdateProjection : DefaultUpdateProjection)(view, trueLength);
}

bool AddProjectionView(Handle* table, const ViewEntry* view) {
  if (!*table) return SL_NewHandleFromBytes(sizeof(ViewEntry), table, view) == 0;
  return SL_AppendToHandle(*table, view, sizeof(ViewEntry)) == 0;
}

int32_t CountProjectionViews(Handle table) {
  return SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(ViewEntry));
}

int32_t FindProjectionView(Handle table, const char16_t* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < CountProjectionViews(table); ++i) {
    const char16_t* n = At(table, i)->name;
    int k = 0;
    while (k < 32 && n[k] == name[k] && n[k]) ++k;
    // The loop stops at a difference, at a terminator both names share, or after 32 characters. A
    // name that fills the field has no terminator, so k == 32 alone is a match: a 40-character
    // name finds an entry holding its first 32.
    if (k == 32 || n[k] == name[k]) return i;
  }
  return -1;
}

int32_t FindProjectionViewByKey(Handle table, int32_t key) {
  for (int32_t i = 0; i < CountProjectionViews(table); ++i)
    if (At(table, i)->key == key) return i;
  return -1;
}

bool CopyProjectionView(Handle table, ViewEntry* out, int32_t key) {
  // The fallback below reads entry 0, which an empty table does not have; out is then left
  // untouched.
  if (CountProjectionViews(table) == 0) return false;
  const int32_t i = FindProjectionViewByKey(table, key);
  *out = *At(table, i < 0 ? 0 : i);
  return true;
}

void DisposeViewTable(Handle* table) {
  if (!table) return;
  SL_DisposeHandle(*table);
  *table = nullptr;
}
