// cgmarcjoint.h: the end of an arc run and the joints where its pen width
// changes.
//
// Consecutive CIRCULAR ARC CENTRE or ELLIPTICAL ARC elements on one ellipse
// grow one ellipse object (the pending arc, cgmconics.cpp). When the run
// ends (the interpreter finishes it before a class 0 element and before a
// primitive of another kind), the object is measured and, wherever one arc
// meets the next with another pen width, the outline of the band that eases
// the step is recorded: two cubics, the inner and the outer edge of the
// band over the narrower arc. The renderer draws those bands itself; some
// writers draw them too, as a filled polygon or polybezier right after the
// run, and those copies are recognised here and dropped, so the joint is not
// painted twice in another shade.
//
// The records serve only the POLYGON and POLYBEZIER elements that follow the
// run; the interpreter forgets them before any other primitive.
#pragma once

#include <span>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

struct DocTables;

// The width of a pen key's entry; 0 for no pen (-256) or no entry.
double PenWidthOfKey(const DocTables* tables, int32_t penKey);

// Ends the run of arcs: the pending arc is measured and its joints
// recorded. Nothing without a pending arc (its id is reset either way).
void FinishPendingArcObject(CgmReaderRecord* rec);

// Records the joints of an ellipse object, replacing the records of an
// earlier run. kErrMemory when the list cannot grow.
int RecordArcWidthBands(GrObjectHandle obj, CgmReaderRecord* rec);
// Appends one record. kErrMemory.
int AddArcWidthBand(CgmReaderRecord* rec, const FloatPoint control[8]);
// Forgets the records.
void ClearCgmArcJoints(CgmReaderRecord* rec);

// True when a POLYGON repeats the outline of a recorded joint: a solid
// interior without edge, 15 points closing on the first, the first 14 equal
// (within 0.01) to the two cubics of a record sampled at seven points each.
bool IsCgmArcJointPolygon(CgmReaderRecord* rec, std::span<const FloatPoint> points);
// The same for a continuous POLYBEZIER of four segments (13 points): its
// points 0-3 and 6-9 are the eight control points of a record.
bool IsCgmArcJointBezier(CgmReaderRecord* rec, std::span<const FloatPoint> points);
