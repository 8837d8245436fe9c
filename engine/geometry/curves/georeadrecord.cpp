// georeadrecord.cpp: disposal of a geometry read record (georeadrecord.h).
#include "engine/geometry/curves/georeadrecord.h"

#include <algorithm>

void DisposeGeometryReadRecord(GeometryReadRecord* record) {
  if (!record) return;
  SL_DisposeHandle(record->data);
  for (Ptr& buffer : record->buffers) OSM_DisposePtr(buffer);
  if (record->entries) {
    // The count is trusted only as far as the list reaches: a count left
    // ahead of a list that failed to grow must not free past its end.
    const int32_t held = SL_GetHandleSize(record->entries) / int32_t(sizeof(GeometryReadEntry));
    const int32_t n = std::clamp(record->entryCount, 0, held);
    auto* entries = static_cast<GeometryReadEntry*>(SL_HandleData(record->entries));
    for (int32_t i = 0; i < n; ++i) {
      SL_DisposeHandle(entries[i].points);
      SL_DisposeHandle(entries[i].segments);
      SL_DisposeHandle(entries[i].side);
    }
    SL_DisposeHandle(record->entries);
  }
  *record = GeometryReadRecord{};
}
