// hotspots.h: hotspots, their regions, and finding the hotspot under a
// point.
//
// A hotspot is an object whose information (objinfo.h) carries flag 0x1; it
// may carry a region: shapes in world millimetres as WebCGM defines them
// (rectangle, ellipse, polygon, continuous polybezier). A point hits a
// region when it lies inside any of its shapes (each shape by the even-odd
// rule); ellipse shapes are kept for the file but never hit or drawn.
//
// Whether an object may be hit follows WebCGM's "visibility" and
// "interactivity" attributes: each object takes its parent's display state
// and overrides what it sets itself ("on", "off"; anything else inherits),
// so a hidden or non-interactive group hides or blocks everything below it
// that does not say otherwise.
//
// Regions follow edits: UpdateHotspotRegion rebuilds, transforms or moves a
// region (and an explicit view context) with its object.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// Hotspot flags: the flags word of the object's information.
constexpr int32_t kHotspotFlag = 0x1;
constexpr int32_t kHotspotHighlighted = 0x2;
constexpr int32_t kHotspotHighlightFilled = 0x4;
constexpr int32_t kHotspotHighlightState = 0x40;
constexpr int32_t kHotspotOverlay = 0x20000000;    // drawn in the overlay pass, not with the object
constexpr int32_t kHotspotGroupNotHit = 0x40000000;
constexpr int32_t kHotspotPictureRoot = int32_t(0x80000000u);

// 0 no hotspot (no information, or flag 0x1 clear), 1 a hotspot without
// region, 2 a hotspot with a region.
int GetHotspotState(GrObjectHandle obj);
bool IsPictureRootInfo(GrObjectHandle obj);

// The "visibility" attribute: 1 "on", 0 "off", -1 otherwise; a layer
// without it gives 0 when hidden, else -1.
int GetVisibilityAttribute(GrObjectHandle obj);
// Writes "inherit" (-1), "off" (0) or "on" (1) as the text attribute
// "visibility"; 0, kErrRefused for another value or an object without
// information, kErrMemory.
int SetVisibilityAttribute(GrObjectHandle obj, int value);
// The "interactivity" attribute: 1 "on", 0 "off", -1 otherwise.
int GetInteractivityAttribute(GrObjectHandle obj);

// Visible and interactive: 1, 0, or -1 not set.
struct DisplayState {
  int visible;
  int interactive;
};
// The object's state from its parent's (null: the root's, both 1).
void GetInheritedDisplayState(const DisplayState* parent, DisplayState* out, GrObjectHandle obj);

// ---- regions --------------------------------------------------------------------------

// The region of the object's own outline (kind by type: closed paths,
// rectangles and polygons a polygon; ellipses, arcs and Bezier paths a
// polybezier; a text its frame, turned and placed as the text is; other
// drawn objects the rectangle of their bounds). Groups, layers and text
// nodes give none (*out null, status 0). 0 or kErrMemory; kErrBadHandle for
// a null object.
int BuildRegionFromShape(DocumentRecord* doc, GrObjectHandle obj, Handle* out);
// Replaces the information's region by the object's outline and marks the
// object a hotspot. 0 (also for an object without information: nothing is
// done), or the status of building it (the old region stays).
int SetHotspotRegionFromObject(DocumentRecord* doc, GrObjectHandle obj);

enum RegionUpdate : int32_t {
  kRegionRebuild = 1,    // from the object's current outline, when it has a region
  kRegionTransform = 2,  // by the Matrix3 in values
  kRegionMove = 3,       // by values[0], values[1]
};
// Keeps the region (and an explicit view context) in step with an edit;
// with owners set, the owner groups up the chain follow too. values: a
// Matrix3 for kRegionTransform, two doubles for kRegionMove, else null.
void UpdateHotspotRegion(DocumentRecord* doc, GrObjectHandle obj, int32_t operation, const void* values,
                         bool owners);

// The outlines of a region's shapes in world millimetres, one closed
// polygon per drawable shape (ellipses left out): rectangles as their four
// corners, polygons as their vertices, polybezier segments flattened into
// at most 20 lines each (a segment whose control points lie on its ends, as
// one line).
void RegionOutlines(Handle region, std::vector<std::vector<FloatPoint>>* out);
// Inside any drawable shape of the region (even-odd within each shape).
bool RegionContainsPoint(Handle region, const FloatPoint& point);

// ---- hit testing ----------------------------------------------------------------------

// The object under the world point: walked through the visible layers,
// children before their owner (a hit among them ends the search), each
// object tested only when it is visible and interactive. An object counts
// when it has information (and, with hotspotsOnly, the hotspot flag): with a
// region when the point is inside it; without one when the object itself is
// hit (within the pick tolerance; a group when a child of it is). Groups
// marked kHotspotGroupNotHit and "grnode" nodes are not hit whole. Null when
// nothing is hit; *withRegion tells which test hit.
GrObjectHandle FindHotspotAt(DocumentRecord* doc, const FloatPoint& point, bool hotspotsOnly, bool* withRegion);
