// viewtable.cpp: the document's table of views (a Handle of consecutive
// records), the current projection view and the standard 3-D orientations.
#include <cstring>

#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// Reads a table of ViewEntry records packed in a Handle and holds one shared current view with its
// true-length flag. The record count comes from the handle's size, and GetProjectionView checks
// its index against it. The current view is a copy, set by SetCurrentProjectionView or filled with
// the isometric view on the first request.
ViewEntry gCurrentView;
bool gCurrentViewSet = false;
bool gTrueLength = false;

ViewEntry* Entries(Handle table) { return static_cast<ViewEntry*>(SL_HandleData(table)); }

}  // namespace

namespace {
int32_t ViewCount(Handle table) {
  return table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(ViewEntry)) : 0;
}
}  // namespace

ViewEntry* GetProjectionView(Handle table, int32_t index) {
  if (index < 0 || index >= ViewCount(table)) return nullptr;
  // Points into the table's own data, not at a copy.
  return Entries(table) + index;
}

void KeepStandardViewNames(Handle documentTable, Handle loadedTable) {
  int32_t n = ViewCount(loadedTable);
  int32_t m = ViewCount(documentTable);
  // Covers the first two entries at most; a shorter table ends the loop earlier.
  for (int32_t i = 0; i < 2 && i < n && i < m; ++i) {
    ViewEntry* loaded = Entries(loadedTable) + i;
    const ViewEntry* own = Entries(documentTable) + i;
    if (loaded->key == own->key) std::memcpy(loaded->name, own->name, sizeof loaded->name);
  }
}

void SetCurrentProjectionView(const ViewEntry* view) {
  if (!view) return;
  gCurrentView = *view;
  gCurrentViewSet = true;
}

const ViewEntry* GetCurrentProjectionView() {
  if (!gCurrentViewSet) {
    InitProjectionView(&gCurrentView, kIsometricViewKey, u"Isometric", 30, 30, gTrueLength);
    gCurrentViewSet = true;
  }
  return &gCurrentView;
}

// Changes only the flag: a current view already stored keeps its computed fields.
void SetProjectionTrueLength(bool on) { gTrueLength = on; }
bool GetProjectionTrueLength() { return gTrueLength; }
