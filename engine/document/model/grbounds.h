// grbounds.h: the cached bounding box of objects.
//
// Every object caches a FloatBounds3D (read and stored through OBJ_Bounds
// and OBJ_SetBounds, grobject.h: its x and y in the header, its z range by
// type); every geometry change recomputes it. Modes: the outline (optionally widened by half the pen
// width of each segment, given tables), the points and handles, the
// projected points (through the current 3D transform, z set to 0).
// Containers hold the union of their live children.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// Mode word of UpdateObjectBounds: the low nibble is the mode (0, 1, 2, 4),
// plus these options.
constexpr int32_t kBoundsModelGroups = 0x4;     // measure flag-8 3D groups through their model
constexpr int32_t kBoundsNoChildren = 0x10;     // do not recompute the children first
constexpr int32_t kBoundsPointBox = 0x20;       // the point box even outside a 3D group
constexpr int32_t kBoundsSubObjects = 0x40;     // unite the sub-objects' boxes too
constexpr int32_t kBoundsWholeEllipse = 0x80;   // extremes of the whole ellipse
constexpr int32_t kBoundsNoControls = 0x100;    // Bezier control points left out
// Sub-objects are measured (each uniting its own sub-objects), but an
// object keeps the box of its own geometry; only an object whose geometry
// holds no point takes theirs. One walk gives what a walk with
// kBoundsSubObjects followed by one without would leave.
constexpr int32_t kBoundsSubObjectsApart = 0x200;
// In the outline measure without pens (mode 0), objects that are not
// containers and own no sub-objects keep the box they hold; only containers
// (and owners of sub-objects) are measured. For a caller that knows every
// such object got its box when it was finished (a reader that measures what
// it makes): the walk then costs one visit of each object instead of a
// measuring of each. Builds with invariant checks measure the kept boxes
// afresh and stop on a difference.
constexpr int32_t kBoundsKeepLeaves = 0x400;
// Each layer's children are given the layer as parent as they are visited:
// a reader that moved a whole drawing into a layer without walking it has
// the links set in the walk that measures it.
constexpr int32_t kBoundsAdoptLayerChildren = 0x800;

// Layer filters of UnionTreeBounds.
constexpr int32_t kLayerFilterPrintable = 1;
constexpr int32_t kLayerFilterExportable = 2;
constexpr int32_t kLayerFilterVisible = 4;

// Outline box without tables.
void RecomputeObjectBounds(GrObjectHandle obj);
// The measuring walks below answer 0, or kErrMemory when a path or ellipse
// without a side block found no memory for a z range other than [0, 0] (a
// 3D view's transformed box of a flat object, an ellipse's point box): that
// object keeps its x and y with [0, 0], while the containers above it get
// the whole range and the walk goes on (see OBJ_SetBounds).
int UpdateObjectBounds(GrObjectHandle obj, const DocTables* tables, int32_t mode);
int UpdateObjectListBounds(int32_t mode, GrObjectHandle first, const DocTables* tables);
int UpdateDocBounds(DocumentRecord* doc, const DocTables* tables, int32_t mode);
int ComputeObjectBounds(GrObjectHandle obj, const DocTables* tables, bool pointMode, bool project,
                        int32_t mode);
// ComputeObjectBounds where the animations draw the objects (3D view mode,
// UpdateObjectBounds mode 2): each object's transform is its parent's
// (parentTransform, null for none) followed by its own running animations
// (the animatedTransform hook), and its box is its geometry's box through
// that transform; a container's box is the union of its members' boxes.
// Information nodes and deleted members are left out; 3D groups are
// measured as ComputeObjectBounds measures them and then transformed.
int ComputeObjectBounds3D(GrObjectHandle obj, const DocTables* tables, bool pointMode,
                          bool project, int32_t mode, const Matrix4* parentTransform);
// The stored box; a flag-8 3D group's box seen through its model.
void GetObjectBounds(FloatBounds* out, GrObjectHandle obj);
void UnionListBounds(GrObjectHandle first, FloatBounds3D* box, bool selectedOnly);
// UnionListBounds for one member of a list (a layer: its objects).
void UnionObjectBounds(GrObjectHandle obj, FloatBounds3D* box, bool selectedOnly);
void GetListBoundsAndCenter(FloatBounds3D* box, FloatPoint3D* centre, GrObjectHandle first,
                            bool selectedOnly);
void UnionTreeBounds(GrObjectHandle first, FloatBounds3D* box, int32_t layerFilter);
void GetObjectTreeBounds(FloatBounds3D* box, GrObjectHandle first, int32_t layerFilter);

// True when the object lies inside a 3D group with flag 8 (and makes that
// group's half window size the projection offset).
bool IsInsideModelGroup(GrObjectHandle obj);
// True when the box holds no point (an empty slot).
bool OBJ_BoundsEmpty(const FloatBounds3D* b);
inline bool OBJ_BoundsEmpty(const FloatBounds3D& b) { return OBJ_BoundsEmpty(&b); }

// Shifts a text object's box by its alignment: horizontal -1 by -width, 1 by
// -width / 2; vertical 2 by height / 2, 3 by height, 4 by the first line's
// baseline depth in mm.
void AlignTextBounds(GrObjectHandle textObj, FloatBounds* box);
