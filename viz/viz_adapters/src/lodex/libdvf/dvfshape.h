// dvfshape.h: shapes, bodies, features, and the regions and shells that
// hold a body's boundary geometry.
//
// A shape is what one shape file holds: bodies, each with its tessellation
// as a whole (the body polyform) and its B-rep regions; features; and the
// mass properties. All tessellation vertices of a shape live in the shape's
// own octree (dotmodel.h), so that equal vertices are shared across bodies
// and faces and the shape is freed at once with it.
//
// A body is identified within its shape by its kind, its id and its
// attribute list together: readers that meet the same body again (a file
// lists geometry per face, naming the body each time) find it through
// dvfShapeGetCreateBody instead of making a second one.
//
// Regions and shells are the list keeping above the kernel's faces, curve
// lists and edge lists (dglbrep.h) and its markups and datums
// (dglmarkup.h): a region holds shells, a shell holds the faces, free
// wires and face-edge lists of one connected piece with the annotations
// and reference geometry that go with it. Faces and curve lists are built
// most recent first as readers read (dvfShapeReverseShellLists restores
// file order); the other lists keep the order they were added in.
//
// Records come zero-filled from the block pools (dpgpool.h); a shape,
// larger than their largest class, from the heap.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"

struct dvfAssembly;
struct dvfFile;
struct dvfBody;

// Body kinds as preparation reads them: solid, surface, datum.
enum : uint8_t { DVF_BODY_SURFACE = 0, DVF_BODY_SOLID = 1, DVF_BODY_DATUM = 2 };

struct dvfFeature {
  dvfFeature* next;
  void* parent;             // the parent feature, or the shape
  dvfFeature* subFeatures;  // owned, in order
  const char* id;           // interned
  char* name;               // owned
  dvfAttributeList attributes;
  uint8_t type;
  uint8_t flags;            // bit 0: a sub-feature of a feature
};

struct dvfMassValue {
  double value;
  uint8_t set;
};

struct dvfShape {
  dvfBody* bodies;      // owned, most recent first
  dotOctree* octree;    // owned; every vertex of the shape
  dvfFeature* features; // owned, in order
  char* materialName;   // owned
  dvfMassValue area, volume, mass, density;
  dvfMassValue centre[3];
  dvfMassValue inertia[9];
};

struct dvfBody {
  dvfBody* next;
  dvfShape* shape;
  dglRegion* regions;       // owned, most recent first
  dvfAttributeList attributes;
  dotPolyform* polyform;    // the body as a whole (owned; in the shape's octree)
  float matrix[16];         // identity when made
  int32_t id;
  uint8_t kind;             // DVF_BODY_*
};

// ---- shapes -------------------------------------------------------------------

dvfShape* dvfShapeCreate();
// A new shape becomes the node's shape (a previous one is freed).
dvfShape* dvfAssemblyCreateShape(dvfAssembly* node);
// Frees bodies, features, octree and the shape. Null is ignored.
void dvfShapeFree(dvfShape* shape);
// Puts the body first in the shape's bodies (taking it from any shape).
void dvfShapeAddBody(dvfShape* shape, dvfBody* body);
// A new body of the kind, put first in the shape, holding one region with
// one empty shell, which is returned (its body is shell->region->body): the
// frame a writer's caller or a tool fills with faces it makes itself.
dglShell* dvfShapeAddShell(dvfShape* shape, uint8_t kind);
// Appends a top-level feature.
void dvfShapeAddFeature(dvfShape* shape, dvfFeature* feature);
// The first body of equal kind, id and attributes (in any order), else a new
// one with a copy of the attributes, put first.
dvfBody* dvfShapeGetCreateBody(dvfShape* shape, uint8_t kind, int32_t id,
                               const dvfAttributeList* attributes);
// Every body's polyform and every face takes the appearance.
void dvfShapeSetAppearance(dvfShape* shape, dappAppearance* appearance);
// Replaces every appearance the shape's geometry refers to (body and face
// tessellations, faces, curve lists, markup leaders and tessellations,
// datums, edge tessellations) by `map(appearance, context)`; none stays
// none. Shared edges are visited once per user, so the map must give the
// same result when applied to what it returned. A model moved
// from one conversion to another uses this to refer to the appearance
// file of its new owner.
using dvfAppearanceMap = dappAppearance* (*)(dappAppearance* appearance, void* context);
void dvfShapeMapAppearances(dvfShape* shape, dvfAppearanceMap map, void* context);
// Adds the source's bodies and features to the target. With `mergeBodies`
// each source body merges into the target body of its kind, id and
// attributes (its geometry transformed); otherwise each is copied untouched
// and the matrix goes into the copy's own matrix. A given appearance is
// applied to what was added.
void dvfShapeMerge(dvfShape* target, dvfShape* source, const double* matrix,
                   dappAppearance* appearance, bool mergeBodies);
// A tessellation vertex of the node's shape (made when missing): the axis
// mode turns (x, y, z) into (x, z, -y) for point and normal, the unit flag
// scales the point by the length factor; equal vertices are shared.
dotCoord* dvfAssemblyAddCoord(const dvfFile* conversion, dvfAssembly* node, uint8_t attributes,
                              const float point[3], const float* normal, const float* colour,
                              const float* uv);
// What a reader knows of the body it is reading into: the geometry of one
// body comes in pieces (faces, wires, datums), each naming its body.
struct dvfReaderState {
  uint8_t kind;
  int32_t id;
  dvfAttributeList attributes;
  dappAppearance* appearance;
  int32_t regionKey;
  int32_t shellKey;
  const dvfFile* conversion;  // whose axis mode and unit the read geometry takes
};
// The body of the reader's kind, id and attributes in the node's shape
// (shape and body made when missing).
dvfBody* dvfReaderGetCreateBody(const dvfReaderState* reader, dvfAssembly* node);
// The shell of the reader's region and shell keys in that body (region and
// shell made when missing).
dglShell* dvfReaderGetCreateShell(const dvfReaderState* reader, dvfAssembly* node);
// The transform marker of the conversion into the model's axes and units:
// a datum or markup carrying it is not converted twice.
constexpr uint32_t kDvfDatumUnitMarker = 0x10000000;
// Places a datum point read in the file's axes and units: it is brought
// into the model's (Z up turned to Y up, lengths scaled as vertices are),
// takes the reader's appearance and attributes, and is appended to the
// shell of the reader's body, region and shell keys.
void dvfReaderAddDatumPoint(const dvfReaderState* reader, dvfAssembly* node,
                            dglDatumPoint* datum);

// Restores the file order of faces and curve lists in every shell.
void dvfShapeReverseShellLists(dvfShape* shape);

// ---- bodies --------------------------------------------------------------------

dvfBody* dvfBodyCreate();
void dvfBodyUnlink(dvfBody* body);
// Unlinks, frees regions, polyform, attributes and the record.
void dvfBodyFree(dvfBody* body);
void dvfBodyAddRegion(dvfBody* body, dglRegion* region);
dglRegion* dvfBodyGetCreateRegion(dvfBody* body, int32_t key);
// Replaces (and frees) the body polyform.
void dvfBodySetPolyform(dvfBody* body, dotPolyform* polyform);
// The body polyform, made in the shape's octree when missing.
dotPolyform* dvfBodyGetCreatePolyform(dvfShape* shape, dvfBody* body);
// Calls fn(dotPolyform*) for the tessellation of every curve-list edge,
// edge-list edge and face of the body, in that order per shell (not the
// body's own polyform).
template <typename Fn>
void dvfBodyForEachPiece(const dvfBody* body, Fn&& fn) {
  for (dglRegion* r = body->regions; r; r = r->next)
    for (dglShell* sh = r->shells; sh; sh = sh->next) {
      for (dglCurveList* cl = sh->curveLists; cl; cl = cl->next)
        for (int i = 0; i < cl->count; ++i)
          if (cl->edges[i] && cl->edges[i]->polyform) fn(cl->edges[i]->polyform);
      for (dglEdgeList* el = sh->edgeLists; el; el = el->next)
        for (int i = 0; i < el->count; ++i)
          if (el->edges[i] && el->edges[i]->polyform) fn(el->edges[i]->polyform);
      for (dglFace* f = sh->faces; f; f = f->next)
        if (f->polyform) fn(f->polyform);
    }
}
void dvfBodySetAppearance(dvfBody* body, dappAppearance* appearance);
// A copy in the target shape: id, kind, matrix, attributes, regions (their
// geometry transformed by the matrix) and the polyform (likewise).
dvfBody* dvfBodyCopy(dvfShape* target, const dvfBody* body, const double* matrix);
// Copies the source body's geometry, transformed by its own matrix times the
// given one (no transform when that is the identity), into the target body.
void dvfBodyMergeInto(dvfShape* target, dvfBody* targetBody, const dvfBody* source,
                      const double* matrix, dappAppearance* appearance);
// out = a x b for affine 4x4 row-vector matrices; out may be a or b.
void dvfMatrix4fMultiply(float out[16], const float a[16], const float b[16]);

// ---- features ------------------------------------------------------------------

dvfFeature* dvfFeatureCreate();
void dvfFeatureUnlink(dvfFeature* feature, dvfShape* shape);
// Frees the feature with its sub-features (not its siblings).
void dvfFeatureFree(dvfFeature* feature);
void dvfFeatureListFree(dvfFeature* first);
void dvfFeatureAddSubFeature(dvfFeature* parent, dvfFeature* sub);
void dvfFeatureSetId(dvfFeature* feature, const char* id);
void dvfFeatureSetName(dvfFeature* feature, const char* name);
dvfFeature* dvfFeatureCopy(const dvfFeature* feature);
// The geometry dump's "feature" block (dgldump.h): type, id, name,
// attributes, then each sub-feature nested.
void dglFeatureDump(const dvfFeature* feature, int w);

// ---- regions and shells -----------------------------------------------------------

dglRegion* dglRegionCreate();
// Frees the shells and the record (the region must be out of its body).
void dglRegionFree(dglRegion* region);
dglRegion* dglRegionCopy(dotOctree* octree, const dglRegion* region, const double* matrix);
void dglRegionAddShell(dglRegion* region, dglShell* shell);
// The first shell of the region with the key, else a new one with that key
// put first.
dglShell* dglRegionGetCreateShell(dglRegion* region, int32_t key);
// Every shell of the region takes the appearance (dglShellSetAppearance).
void dglRegionSetAppearance(dglRegion* region, dappAppearance* appearance);
dglShell* dglShellCreate();
void dglShellUnlink(dglShell* shell);
// Frees every face, curve list, edge list, markup and datum, then the
// shell.
void dglShellFree(dglShell* shell);
// Put first.
void dglShellAddFace(dglShell* shell, dglFace* face);
void dglShellAddCurveList(dglShell* shell, dglCurveList* list);
// Appended.
void dglShellAddEdgeList(dglShell* shell, dglEdgeList* list);
void dglShellAddMarkup(dglShell* shell, dglMarkup* markup);
void dglShellAddDatumPoint(dglShell* shell, dglDatumPoint* datum);
void dglShellAddDatumAxis(dglShell* shell, dglDatumAxis* datum);
void dglShellAddDatumCsys(dglShell* shell, dglDatumCsys* datum);
// Every face and curve list of the shell takes the appearance, and so do
// the tessellations of the faces and of the curve lists' edges (the
// built-in wireframe appearance stays where groups have it).
void dglShellSetAppearance(dglShell* shell, dappAppearance* appearance);
// Every leader of the markup and every group of its polyform take the
// appearance.
void dglMarkupSetAppearance(dglMarkup* markup, dappAppearance* appearance);
// Takes the face out of its shell.
void dglShellRemoveFace(dglShell* shell, dglFace* face);
// A new shell with the key and copies of the lists: each face's
// tessellation, appearance and attributes, each curve list's and edge
// list's edges with their curves and tessellations, the markups and
// datums, transformed by the matrix. Faces and curve lists end in reverse
// order, the other lists in order.
dglShell* dglShellCopy(dotOctree* octree, const dglShell* shell, const double* matrix);
// Reverses a singly linked list in place (records whose first field is the
// next pointer).
template <class T>
void dglListReverse(T** first) {
  T* prev = nullptr;
  for (T* p = *first; p;) {
    T* next = p->next;
    p->next = prev;
    prev = p;
    p = next;
  }
  *first = prev;
}
