// cgmsegment.h: segments (BEGIN SEGMENT .. END SEGMENT) into group objects;
// see cgmsegment.cpp.
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// Object completion: true when a segment is open and took the object.
bool CgmCollectInSegment(CgmReaderRecord* rec, GrObjectHandle obj);
// Frees the segments left open with their objects.
void DisposeCgmSegments(CgmReaderRecord* rec);

void CgmInstallSegmentHandlers();
