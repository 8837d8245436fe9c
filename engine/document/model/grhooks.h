// grhooks.h: the services that the object model asks of the subsystems above
// it (renderer, front end, links and animation, CGM writer, object
// information, model states, BOM lists, text objects), as one table of
// procedures with safe defaults.
//
// The object library links and runs without any of those subsystems: each
// program's assembly fills the whole table once at start-up, and tests
// install recording doubles (ObjHooksScope). An entry left null behaves as
// its default, described with it. The defaults never touch state they do
// not own.
//
// Per-type frees: FreeObjectTypeData frees what a text, raster, mesh or
// information-node record owns through the platform modules; a callout's
// BOM item goes through the hooks (freeCalloutItem).
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// One intersection of two outlines: the point and its parameter along the
// target.
struct ObjectIntersection {
  float x;
  float y;
  double t;
};

struct ObjectHooks {
  // ---- renderer ----
  // Releases the display lists cached for the object (default: clears the
  // fill display-list id of types 1-3 and 8).
  void (*releaseDisplayLists)(GrObjectHandle obj);
  // Releases a mesh's vertex and drawing-vertex buffers (default: nothing).
  void (*releaseMeshBuffers)(GrObjectHandle obj);
  // Frees what the renderer keeps made from a hatching's tile list, which
  // is about to be freed (default: nothing).
  void (*releaseHatchTile)(GrObjectHandle tile);
  // The seven ascending angles 0..360 at which the circle of this tilt and
  // rotation, projected by the view, turns between its halves (default: the
  // plain 2D list 0, 45, 135, 180, 225, 315, 360).
  void (*projectedCircleAngles)(double tilt, double rotation, double out[7],
                                const ViewEntry* view);

  // ---- links and animation ----
  // Sets the selection word (0 deselects) and keeps the document's counts
  // and the parents' bit 8 in step (default: sets the word only; nothing for
  // deleted or edit-locked objects).
  void (*selectObject)(GrObjectHandle obj, int32_t state, bool redraw, int32_t flag);
  // Frees the object's animation sequences and clears the field (default:
  // disposes the Handle).
  void (*disposeSequences)(GrObjectHandle obj);
  // Gives a copy of the object its own copy of the source's animation
  // sequences, 0 or a status (default: a copy of the Handle's bytes).
  int (*copySequences)(GrObjectHandle source, GrObjectHandle copy);
  // Frees an AnimObjectState and clears the field (default: disposes the Handle).
  void (*disposeAnimState)(GrObjectHandle obj);
  // 1 visible, 0 hidden, -1 not set (default -1).
  int (*visibilityAttribute)(GrObjectHandle obj);
  // Visibility an animated state sets: 0xFFFF none, else 0 or 1 (default 0xFFFF).
  int (*animVisibility)(Handle animState);
  // The 2D transform the running animations of the object and its
  // ancestors draw it with; false when none moves it (default: false).
  bool (*animatedPlacement)(GrObjectHandle obj, Matrix3* out);
  // A free-standing copy of the object (with copies of its children) placed
  // where its animations draw it, for hit testing; null when none moves it
  // or no copy can be made (default: null). disposePickCopy frees it.
  GrObjectHandle (*animatedPickCopy)(GrObjectHandle obj);
  // The transform the object's own running animations draw it with (its
  // spatial transform, else its planar one in 3D); false when none moves it
  // (default: false).
  bool (*animatedTransform)(GrObjectHandle obj, Matrix4* out);
  void (*disposePickCopy)(GrObjectHandle copy);

  // ---- CGM writer ----
  // Moves the sub-objects of a drawn object into its layer (default:
  // ReleaseClippedChildren, which puts them selected at the layer's front;
  // an object outside any layer gets them after its list's last member).
  void (*releaseSubObjects)(GrObjectHandle obj);

  // ---- object information, model states, BOM lists ----
  // Frees an ObjectInfo (default: disposes the Handle).
  void (*disposeInfo)(Handle info);
  // The information's name (its "name" attribute or id text), UTF-16 up to
  // cap - 1 characters, terminated; false when none (default: false).
  bool (*infoName)(GrObjectHandle obj, char16_t* out, int32_t cap);
  // Renumbers the automatic id text "AUTOID_<id>" after an id change
  // (default: nothing).
  void (*renumberAutoId)(GrObjectHandle obj);
  // Frees a ModelViewState (default: disposes the Handle).
  void (*disposeModelState)(Handle state);
  // True when the group carries a model number above 0 (default false).
  bool (*hasModelNumber)(GrObjectHandle group);
  // The two pen keys of a ModelViewState (null: the group has none).
  int32_t* (*modelStatePens)(GrObjectHandle group);
  // The box of a 3D group measured through its model (default: false).
  bool (*modelBounds)(GrObjectHandle group, FloatBounds3D* out);
  // Half the window width and height of a 3D group's ModelViewState, which
  // become the projection offset while objects inside it are measured
  // (default: false, the offset stays).
  bool (*modelHalfWindow)(GrObjectHandle group, float* halfWidth, float* halfHeight);
  // Removes the object from every BOM item its information names (default: nothing).
  void (*removeFromBomItems)(GrObjectHandle obj);
  // Frees the BOM item a callout names, as the callout is freed (default:
  // nothing).
  void (*freeCalloutItem)(GrObjectHandle callout);

  // ---- text objects ----
  // Lays a new text object out and, with a box of positive size, fits the
  // text to it (default: nothing; the box stays as given).
  void (*layoutText)(GrObjectHandle obj, const FloatBounds* box);

  // ---- front end ----
  // The viewer preference word (bit 8 keeps empty model groups; default 0).
  int32_t (*viewerPrefs)();

  // ---- renderer geometry (snapping, callout layout) ----
  // True when the point lies within the pick tolerance of the object's
  // outline: the segment index, the parameter 0..1 along it (angle / 360 for
  // ellipses) and the nearest outline point written back into *point
  // (default: false, nothing hit).
  bool (*hitDistance)(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
  // Appends up to cap intersection points of the two outlines (parameter
  // along the target) to out, which may be null to only count; returns how
  // many there are (default: 0).
  int32_t (*intersectObjects)(GrObjectHandle target, GrObjectHandle other,
                              ObjectIntersection* out, int32_t cap);
  // Moves the point onto the grid of the size and record (default: nothing).
  void (*snapToGrid)(double gridSize, FloatPoint* point, const void* gridRecord);

  // ---- links ----
  // Gives a hotspot (an object whose information has the hotspot bit) the
  // region of its outline, kept in step with later edits (default: nothing;
  // the region stays as it is).
  void (*hotspotRegionFromObject)(GrObjectHandle obj);

  // ---- animation ----
  // Moves the centres of the object's transform animations (default: nothing).
  void (*moveSequences)(GrObjectHandle obj, double dx, double dy, double dz);
  // Applies a command to every animation sequence of the object; command 2
  // transforms the animation paths by the current transform, the argument 1
  // in 3D mode (default: nothing).
  void (*controlSequences)(GrObjectHandle obj, int32_t command, int32_t argument);

  // ---- renderer geometry (hatch expansion) ----
  // Clips one object (not a group) to the inside of a closed outline path.
  // The object belongs to the call: *out receives the list of pieces inside
  // (the object itself when it lies wholly inside, null when wholly
  // outside). 0, or a status with the object freed and *out null (default:
  // kErrBadHandle, there is no clipping without the geometry service).
  int (*clipToOutline)(GrObjectHandle outline, GrObjectHandle obj, GrObjectHandle* out);
};

// The table in force (never null; entries may be null).
const ObjectHooks* OBJ_GetHooks();
// Installs a table (null restores the defaults); the table is copied.
void OBJ_SetHooks(const ObjectHooks* hooks);


// Installs a table for the lifetime of a scope (tests).
class ObjHooksScope {
 public:
  explicit ObjHooksScope(const ObjectHooks& hooks);
  ~ObjHooksScope();
  ObjHooksScope(const ObjHooksScope&) = delete;
  ObjHooksScope& operator=(const ObjHooksScope&) = delete;

 private:
  ObjectHooks saved_;
};
