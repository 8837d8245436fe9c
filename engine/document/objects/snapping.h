// snapping.h: pulling the pointer onto nearby geometry while the user draws
// or edits (vertices, midpoints and centres, intersections with the edited
// object, the nearest outline point, the grid), and inserting a point into
// an outline where it was clicked.
//
// The outline hit test, the intersections and the grid are the renderer's
// (ObjectHooks hitDistance, intersectObjects, snapToGrid). Distances compare
// with the settings' point tolerance. The edited object never snaps to
// itself, and objects whose edit lock has kEditLockNoSnap never take part.
#pragma once

#include <cstdint>

#include "engine/document/model/grhooks.h"
#include "engine/document/records/grobject.h"

// Result codes of a snap.
enum SnapResult : int32_t {
  kSnapNone = 0,
  kSnapGrid = 1,
  kSnapVertex = 2,
  kSnapMidpoint = 4,  // a midpoint or centre
  kSnapAxisPoint = 8,
  kSnapIntersection = 16,
  kSnapOutline = 32,
};

// Snap mode bits.
constexpr int32_t kSnapModePoints = 1;
constexpr int32_t kSnapModeIntersections = 2;
constexpr int32_t kSnapModeOutline = 4;

// The modifier bit that inverts grid snapping for one call.
constexpr int32_t kSnapToggleGrid = 0x100;

// The settings that the view globals load from the document's grid
// preferences, and the edited object of the current tool.
struct SnapSettings {
  bool snapOn;
  bool toObjects;
  int32_t mode;             // kSnapMode* bits
  bool gridOn;
  double gridSize;
  const void* gridRecord;
  double tolerance;         // world units
  GrObjectHandle edited;    // null none
};
SnapSettings* SNAP_Settings();

// The snap point buffer: 1000 entries of (x, y, parameter) for the target.
constexpr int32_t kSnapBufferSize = 1000;
struct SnapBuffer {
  GrObjectHandle target;
  int32_t count;
  ObjectIntersection entries[kSnapBufferSize];
};
SnapBuffer* SNAP_Buffer();

// Moves *point onto the geometry of the front document's visible, unlocked
// layers, or the grid; returns the SnapResult.
int32_t SnapPoint(int32_t modifiers, FloatPoint* point);
int32_t SnapToObjectPoints(GrObjectHandle first, FloatPoint* point);
int32_t SnapToVertices(GrObjectHandle obj, FloatPoint* point);
int32_t SnapToPathPoints(GrObjectHandle obj, FloatPoint* point);
int32_t SnapToArcPoints(GrObjectHandle obj, FloatPoint* point);
int32_t SnapToCentre(GrObjectHandle obj, FloatPoint* point);
int32_t SnapToObjectOutlines(GrObjectHandle first, FloatPoint* point);
// Fills the buffer with the intersections of the target with the objects of
// the layers from firstLayer and the target's own points, sorted by parameter.
void CollectSnapPoints(GrObjectHandle firstLayer);

// Inserts a point into the object's outline at the clicked point. 0 and the
// new point's index in *index; when no point is inserted *index is the
// nearer end (or the point count, see the option). 150 when the click
// misses the outline or the object cannot take the point.
int InsertPointAtOutline(double option, GrObjectHandle obj, int32_t* index, const FloatPoint* point);
constexpr int kSnapMissed = 150;
