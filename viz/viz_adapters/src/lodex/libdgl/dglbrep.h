// dglbrep.h: the boundary records below the shell: faces bounded by loops
// of coedges, the shared edges the coedges use, and a shell's two kinds of
// edge containers (curve lists of free wires, edge lists of face edges).
//
// Faces, loops, coedges and the lists have exactly one owner and are
// linked singly through `next`, each member pointing back at its owner;
// unlinking searches the owner's list from its head. Edges, curves and
// surfaces are shared under the use-count rules of dglgeom.h: every
// pointer marked "counted" below holds one count. An edge also records the
// at most two coedges that use it (not counted), so that a coedge can find
// its partner across the edge.
//
// Records come zero-filled from the block pools. A face's loop list is
// empty while its boundary is the surface's own parameter range
// (`defaultLoop` set); a loop without coedges stands for that range too,
// and a face takes at most one such loop.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

struct dglShell;  // the scene model's shell: owns faces and lists
struct dglLoop;
struct dglCoedge;

struct dglFace {
  dglFace* next;
  dglShell* shell;              // null while unlinked
  dappAppearance* appearance;   // shared, not counted
  dglSurface* surface;          // counted
  dglSurface* secondarySurface; // counted; another form being tried
  dglLoop* loops;
  dotPolyform* polyform;        // owned tessellation
  dvfAttributeList attributes;  // the face's metadata ("Layer", ...)
  uint8_t defaultLoop;          // 1 while no loop has coedges
  uint8_t collectEdges;         // boundary processing lists the edges once
  uint8_t readerFlag;           // the readers' own; survives copies
  uint8_t datumKind;            // 0 a face of the part; 1 a datum plane, 2 a cosmetic datum face
};

// Loop types.
enum : uint8_t { DGL_LOOP_UNKNOWN = 0, DGL_LOOP_OUTER = 1, DGL_LOOP_INNER = 2 };

struct dglLoop {
  dglLoop* next;
  dglFace* face;
  dglCoedge* coedges;  // in boundary order
  uint8_t type;
  uint8_t ofRange;     // made from the surface's range: the face is bounded by it
};

// Which representation of a coedge is the source.
enum : uint8_t {
  DGL_PREFER_NONE = 0,
  DGL_PREFER_PSCURVE = 1,  // the edge was made from the parameter-space curve
  DGL_PREFER_EDGE = 2,     // the parameter-space curve was made from the edge
};

struct dglEdge;

struct dglCoedge {
  dglCoedge* next;
  dglLoop* loop;
  dglEdge* edge;                // counted; may be null
  dglCurve* primaryPSCurve;     // counted; in the surface's parameter space
  dglCurve* secondaryPSCurve;   // counted; in the secondary surface's
  uint8_t edgeSense;            // 1 along the edge's curve, 0 against
  uint8_t prefer;
};

// Edge flags.
constexpr uint8_t kDglEdgeReversed = 0x01;
constexpr uint8_t kDglEdgeListed = 0x02;  // sits in an edge list

struct dglEdge {
  dglCoedge* coedge1;  // users, not counted
  dglCoedge* coedge2;
  dglCurve* curve;     // counted; may be null
  dotPolyform* polyform;
  uint8_t flags;
  int32_t useCount;    // coedges, edge lists and curve lists holding it
  dvfAttributeList attributes;  // "!hnId" and "!hnSId" among them
};

struct dglCurveList {
  dglCurveList* next;
  dglShell* shell;
  dappAppearance* appearance;  // shared
  dglEdge** edges;             // counted holders
  int32_t count;
  dvfAttributeList attributes;
};

struct dglEdgeList {
  dglEdgeList* next;
  dglShell* shell;
  dglEdge** edges;  // counted holders
  int32_t count;
};

// Faces.
// An empty face with defaultLoop = 1.
dglFace* dglFaceCreate();
// Frees the loops, releases both surfaces, frees the polyform and the
// record. The face must be out of its shell. Null is ignored.
void dglFaceFree(dglFace* face);
// Appends the loop (taken from any previous face). Refused with -1 and a
// numbered error: a second loop without coedges (9026), or a loop without
// coedges on a plane whose frame is still to come from the boundary
// (9027). Otherwise 0; a loop with coedges clears defaultLoop.
int dglFaceAddLoop(dglFace* face, dglLoop* loop);
// Release the previous surface, store and count the new one (null allowed).
void dglFaceSetSurface(dglFace* face, dglSurface* surface);
dglSurface* dglFaceSetSecondarySurface(dglFace* face, dglSurface* surface);
// Ends a trial of another form: releases the secondary surface and every
// coedge's secondary parameter-space curve. Null is ignored.
void dglFaceDropSecondarySurface(dglFace* face);
// Makes the secondary form the face's own: swaps the parameter-space
// curves of every coedge and the two surfaces. -1 without a secondary
// surface, or when a coedge has a primary but no secondary curve; the face
// is then left as it was.
int dglFaceSwapSurfaces(dglFace* face);
// Frees the previous polyform and stores the new one.
void dglFaceSetPolyform(dglFace* face, dotPolyform* polyform);

// Loops.
dglLoop* dglLoopCreate();
// Takes the loop out of its face and returns it. A face left without loops
// gets defaultLoop = 1 again. The boundary changed either way, so the
// surface's ranges are to be computed again.
dglLoop* dglLoopUnlink(dglLoop* loop);
// Unlinks, frees the coedges and the record. Null is ignored.
void dglLoopFree(dglLoop* loop);
// Appends the coedge, taking it from any previous loop.
void dglLoopAddCoedge(dglLoop* loop, dglCoedge* coedge);
// Runs the loop the other way: the coedge order is reversed, the sense of
// every coedge with an edge flipped and its parameter-space curves
// reversed (with a warning when a primary curve is shared).
void dglLoopReverse(dglLoop* loop);
void dglLoopDropSecondaryPSCurves(dglLoop* loop);
// Swaps each coedge's curves; on the first refusal swaps back the ones
// before it and returns -1.
int dglLoopSwapPSCurves(dglLoop* loop);

// Coedges.
// A zeroed coedge with edgeSense = 1.
dglCoedge* dglCoedgeCreate();
// A coedge holding the edge (when given, with that sense) and the
// parameter-space curve (when given) as its primary one.
dglCoedge* dglCoedgeCreateOnEdge(dglEdge* edge, uint8_t sense, dglCurve* psCurve);
// Replaces the coedge's edge: the old edge forgets this coedge (its other
// user moves into coedge1) and is released; the new one is counted and
// records this coedge in its first free slot.
void dglCoedgeSetEdge(dglCoedge* coedge, dglEdge* edge);
void dglCoedgeUnlink(dglCoedge* coedge);
// Unlinks, releases the edge and both curves, frees the record.
void dglCoedgeFree(dglCoedge* coedge);
void dglCoedgeDropSecondaryPSCurve(dglCoedge* coedge);
// Swaps primary and secondary curves. Without a secondary curve nothing
// changes and the result is -1 when a primary exists, else 0.
int dglCoedgeSwapPSCurves(dglCoedge* coedge);

// Edges.
// A zeroed edge holding the curve when one is given.
dglEdge* dglEdgeCreate(dglCurve* curve);
void dglEdgeSetCurve(dglEdge* edge, dglCurve* curve);
void dglEdgeSetPolyform(dglEdge* edge, dotPolyform* polyform);
// Releases one holder; at 0 or below releases the curve, frees the
// polyform, the attributes and the record. Null is ignored.
void dglEdgeFree(dglEdge* edge);

// Curve lists.
dglCurveList* dglCurveListCreate();
// Appends a counted holder (no duplicate check). Null is ignored.
void dglCurveListAddEdge(dglCurveList* list, dglEdge* edge);
// Removes and releases every entry equal to the edge.
void dglCurveListRemoveEdge(dglCurveList* list, dglEdge* edge);
// Releases the edges last to first and frees the array and the record.
// The list must be out of its shell.
void dglCurveListFree(dglCurveList* list);

// Edge lists.
dglEdgeList* dglEdgeListCreate();
// Appends and counts the edge unless it is null or already listed; sets
// its listed flag.
void dglEdgeListAddEdge(dglEdgeList* list, dglEdge* edge);
// Adds the edge of every coedge of the face in boundary order under the
// same rule, skipping edges with nothing to draw: no polyform, and no
// curve or a degenerate one.
void dglEdgeListAddFaceEdges(dglEdgeList* list, dglFace* face);
void dglEdgeListRemoveEdge(dglEdgeList* list, dglEdge* edge);
void dglEdgeListFree(dglEdgeList* list);

// Copies. Each takes the octree that receives copies of the polyforms
// (null: polyforms are not copied) and a row-vector transform (null: none)
// applied to 3D geometry; parameter-space curves are copied untransformed,
// since they live in the surface's parameters. Copies come without owner
// and with use count 0: the caller's holder counts them.
struct dotOctree;
// The curve copied under the transform, the reversed flag and the
// attributes kept.
dglEdge* dglEdgeCopy(dotOctree* target, const dglEdge* edge, const double* transform);
// A coedge holding a copy of the edge, with the sense and preference and
// copies of both parameter-space curves.
dglCoedge* dglCoedgeCopy(dotOctree* target, const dglCoedge* coedge, const double* transform);
// A loop of the same type with copies of the coedges in order.
dglLoop* dglLoopCopy(dotOctree* target, const dglLoop* loop, const double* transform);
// A face with the appearance shared, both surfaces, the loops and the
// polyform copied. An edge used twice within the face (a seam) stays one
// edge used twice in the copy.
dglFace* dglFaceCopy(dotOctree* target, const dglFace* face, const double* transform);
// Lists of exactly `count` entries (curve lists; edge lists are rounded up
// to their growth step) holding edge copies.
dglCurveList* dglCurveListCopy(dotOctree* target, const dglCurveList* list,
                               const double* transform);
dglEdgeList* dglEdgeListCopy(dotOctree* target, const dglEdgeList* list, const double* transform);
