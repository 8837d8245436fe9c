// georeadrecord.h: the working record of one geometry item being read by
// the native reader: the item's stored bytes, two scratch buffers, and a
// list of entries (one per part of the item) each holding the blocks its
// points, segment styles and side data are read into, with the scale from
// stored units to the drawing's.
//
// The record owns every block it names; DisposeGeometryReadRecord frees
// them all and leaves the record as a fresh one, so it can be reused or
// disposed again.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/memory/osmemhandles.h"

// One part of the item: its three blocks (null where not read).
struct GeometryReadEntry {
  Handle points;
  Handle segments;
  Handle side;
};

struct GeometryReadRecord {
  Handle data = nullptr;        // the item's stored bytes
  int32_t dataCount = 0;        // bytes of it read so far
  Ptr buffers[2] = {nullptr, nullptr};  // scratch buffers of the read
  Handle entries = nullptr;     // entryCount GeometryReadEntry records
  int32_t entryCount = 0;
  double scale = 1.0;           // stored units to world units
};

// Frees the data block, both buffers, each entry's three blocks and the
// entry list, then resets the record (blocks and counts 0, scale 1). An
// entry count beyond what the list holds frees only the entries it holds.
void DisposeGeometryReadRecord(GeometryReadRecord* record);
