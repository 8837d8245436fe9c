// exportwalk.h: the walk that takes a document through the slots of an
// OutputDriverRecord: passes, layers, the object tree in painting order,
// and for each object its shadow, fill, stroke or content. Writers call
// ExportObjectList, ExportTextObject, ExportTextFrame and
// ExportSegmentWidthJoins from inside their slots.
//
// Sibling lists go from their last member to their first (the first member
// is the topmost one), in every list. Deleted objects produce no slot call
// at all. A slot's non-zero status ends the walk with it, except that a
// failing beginLayer skips that layer, a group's children replace the status
// of its beginGroup, and kErrBadHandle (the writer cannot represent the object)
// leaves the object out: it stays in the document, is counted in the
// record's leftOut, and the walk goes on with the next object.
//
// The walk changes nothing in the document but, for the time a 3-D group is
// rendered into a raster, the group's selection and model-view flag (both
// restored).
#pragma once

#include <cstdint>

#include "engine/render/export/outputdriver.h"

// Runs the passes over the layers named in the layer table (BuildLayerTable
// of the document's layers), the last layer first.
int ExportLayerPasses(OutputDriverRecord* d, Handle layerTable);

// Walks one sibling list from *head's last member back to *head. The head
// is passed by address so that callers that walk a child list write it back.
int ExportObjectList(OutputDriverRecord* d, GrObjectHandle* head);

// One object that is not a group: shadow, fill and stroke or content.
int ExportObject(OutputDriverRecord* d, GrObjectHandle obj);

// The drawTextRun calls of one text object: the whole text with flags 3 when
// allowWhole and it has a single style, else each single-style piece (1 on
// the first, 2 on the last).
int ExportTextObject(GrObjectHandle obj, OutputDriverRecord* d, bool allowWhole);

// The frame outline of a text object through the frame slots; the path
// stays with the caller on success (*out null on failure).
int ExportTextFrame(GrObjectHandle obj, OutlinePath* out, OutputDriverRecord* d);

// The tapered bands between consecutive arcs of an ellipse whose pens differ
// in width (drawWidthJoin).
int ExportSegmentWidthJoins(GrObjectHandle obj, OutputDriverRecord* d);

// True for a group or 3-D group that shows a referenced file whose entry in
// the document's file table is of the kind drawFileReference takes.
bool OUT_IsReferencedFileGroup(DocumentRecord* doc, GrObjectHandle obj);
