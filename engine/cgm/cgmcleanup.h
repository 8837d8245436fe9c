// cgmcleanup.h: the clean-up after a metafile of our own writer.
//
// Our writer draws a filled outlined shape as two objects (the outline, then
// a pen-less copy holding the fill, or the raster of an interpolated
// interior) and wraps objects in groups. After such a metafile has been read
// the pairs are merged back into one object and groups that only wrap one
// object are removed. Metafiles of other writers are left exactly as read:
// their object tree is what link targets and queries see.
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// Merges outline and fill twins in a list, recursing into layers and groups.
void MergeObjectPairs(CgmReaderRecord* rec, GrObjectHandle* list);
// Replaces groups without information that hold exactly one object by that
// object, recursing into layers and groups.
void UnwrapSingleChildGroups(CgmReaderRecord* rec, GrObjectHandle* list);
// Both passes over the document's top-level list, for own-writer metafiles.
void RunCgmCleanUp(CgmReaderRecord* rec);
