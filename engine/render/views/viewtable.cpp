// viewtable.cpp: the document's table of views (a Handle of consecutive
// records), the current projection view and the standard 3-D orientations.
#include <cstring>

#include "engine/render/views/viewentry.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// Keeps projection views as records packed end to end in one memory handle, so the number of views
// follows from the handle's size and no separate counter can disagree with it. A null handle is an
// empty table, and the first added view creates the handle. Searches give an index or -1. Apart
// from the tables, one current view and the true-length flag are shared by the whole program.
ViewEntry gCurrentView;
bool gCurrentViewSet = false;
bool gTrueLength = false;

ViewEntry* Entries(Handle table) { return static_cast<ViewEntry*>(SL_HandleData(table)); }

}  // namespace

int32_t CountProjectionViews(Handle table) {
  return table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(ViewEntry)) : 0;
}

bool AddProjectionView(Handle* table, const ViewEntry* view) {
  if (!table || !view) return false;
  if (!*table) {
    Handle h = nullptr;
    if (SL_NewHandleFromBytes(sizeof(ViewEntry), &h, view) != 0) return false;
    *table = h;
    return true;
  }
  return SL_AppendToHandle(*table, view, sizeof(ViewEntry)) == 0;
}

// The result points into the table's own data and is not a copy, so writing through it changes the
// table.
ViewEntry* GetProjectionView(Handle table, int32_t index) {
  if (index < 0 || index >= CountProjectionViews(table)) return nullptr;
  return Entries(table) + index;
}

int32_t FindProjectionView(Handle table, const char16_t* name) {
  int32_t n = CountProjectionViews(table);
  for (int32_t i = 0; i < n; ++i)
    if (STR_CompareNW(Entries(table)[i].name, name, kViewNameLength) == 0) return i;
  return -1;
}

int32_t FindProjectionViewByKey(Handle table, int32_t key) {
  int32_t n = CountProjectionViews(table);
  for (int32_t i = 0; i < n; ++i)
    if (Entries(table)[i].key == key) return i;
  return -1;
}

bool CopyProjectionView(Handle table, ViewEntry* out, int32_t key) {
  if (CountProjectionViews(table) == 0) return false;
  // An unknown key gives -1 and falls back to the first record, which exists because an empty
  // table has already returned false.
  int32_t i = FindProjectionViewByKey(table, key);
  *out = Entries(table)[i < 0 ? 0 : i];
  return true;
}

void KeepStandardViewNames(Handle documentTable, Handle loadedTable) {
  int32_t n = CountProjectionViews(loadedTable);
  int32_t m = CountProjectionViews(documentTable);
  // Only the first two records are compared, position by position, and a name is carried over only
  // where both keys agree.
  for (int32_t i = 0; i < 2 && i < n && i < m; ++i) {
    ViewEntry* loaded = Entries(loadedTable) + i;
    const ViewEntry* own = Entries(documentTable) + i;
    if (loaded->key == own->key) std::memcpy(loaded->name, own->name, sizeof loaded->name);
  }
}

void DisposeViewTable(Handle* table) {
  if (!table) return;
  SL_DisposeHandle(*table);
  *table = nullptr;
}

void SetCurrentProjectionView(const ViewEntry* view) {
  if (!view) return;
  gCurrentView = *view;
  gCurrentViewSet = true;
}

const ViewEntry* GetCurrentProjectionView() {
  if (!gCurrentViewSet) {
    // The default is built once, on first demand, with the flag as it stands then; a later
    // SetProjectionTrueLength does not rebuild a current view that is already set.
    InitProjectionView(&gCurrentView, kIsometricViewKey, u"Isometric", 30, 30, gTrueLength);
    gCurrentViewSet = true;
  }
  return &gCurrentView;
}

void SetProjectionTrueLength(bool on) { gTrueLength = on; }
bool GetProjectionTrueLength() { return gTrueLength; }
