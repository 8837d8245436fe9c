// tracing.h: the outer outline of a set of 2-D objects (the children of a
// group) as one filled Bezier path, so that a group of lines, arcs and
// curves can become a clickable region.
//
// The trace starts from a horizontal probe line to the right of a start
// point left of the objects, and walks along their outlines from event to
// event (crossings, touching ends, span ends), taking at every junction the
// branch that turns furthest left, until it comes back to where it began.
// The stretches walked are then cut out of copies of the objects and joined
// (gaps of 0.01 or more bridged by straight lines).
//
// The walk uses the outline rules of traceedge.h. Every step is recorded; a
// step that repeats an earlier one ends the trace (status 4), as does a
// walk of 10,000 steps, so a walk that cannot close never runs on. UI
// thread only.
#pragma once

#include <cstdint>

#include "engine/document/model/document.h"
#include "engine/geometry/hittest/traceedge.h"

// Statuses of TraceOutline.
enum TraceStatus : int32_t {
  kTraceDone = 0,          // *out: the fragments
  kTraceNothingFound = 1,  // nothing crosses the probe line
  kTraceSingleObject = 2,  // one closed object alone is the outline (*out)
  kTraceNoStretch = 3,     // the first object found has no usable stretch
  kTraceRepeated = 4,      // the walk ran into a stretch it had already walked
};

// One stretch of the outline.
struct TraceRecord {
  GrObjectHandle object;
  CurvePoint start;
  CurvePoint end;
  int16_t direction;
};

// The events ahead and behind P along the edge, among the objects of list
// (and inside its groups and visible unlocked layers); each is unset when
// none was found. True when an event ahead was found.
bool FindNextEvent(GrObjectHandle list, const TraceEdge& edge, const CurvePoint& p,
                   CurvePoint* ahead, CurvePoint* behind);

// The branch the walk along the edge takes at P among the objects of list:
// its object (null: none), start, direction and its events.
struct TraceBranch {
  GrObjectHandle object;
  CurvePoint start;
  int32_t direction;
  CurvePoint ahead;
  CurvePoint behind;
  bool closed;  // the branch's span is closed
};
TraceBranch FindNextBranch(GrObjectHandle list, const TraceEdge& edge, const CurvePoint& p);

// The crossing of the ray from q along the angle (degrees) with y: a probe
// 0.5 forward, or a cross probe 0.1 wide where y runs along the ray. False
// when it reaches nothing.
bool ProbeFromPoint(double angle, const CurvePoint& q, GrObjectHandle y, CurvePoint* out);

// The trace of the objects of the list from first (siblings), starting
// from the probe at the start point. kTraceDone: *out is a sibling list of
// fragments owned by the caller; kTraceSingleObject: *out is that object
// (not a copy); otherwise *out is null. kErrMemory when memory runs out.
int TraceOutline(GrObjectHandle first, const FloatPoint& start, GrObjectHandle* out);

// The outline of the list as a new closed Bezier path filled solid with
// colour table entry 2 and no pen, owned by the caller; null when no
// outline was found. When one closed object alone is the outline it is
// handed out in *single (not a copy) and the result is null. With a
// document, the objects' boxes cover their line widths (from the document's
// tables) while the trace runs; doc may be null (none).
GrObjectHandle TraceGroupOutline(DocumentRecord* doc, GrObjectHandle first, const FloatPoint& start,
                                 GrObjectHandle* single);
