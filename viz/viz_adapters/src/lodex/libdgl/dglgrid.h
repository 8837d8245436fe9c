// dglgrid.h: the tessellation grid of a face in its surface's parameter
// plane.
//
// The grid starts as a lattice of parameter lines chosen per surface kind
// so that every cell is already close to flat on the surface (circles are
// cut where their chords meet the chord height, a cone gets a line at its
// apex, a revolve's cells on the far side of the axis are turned over),
// and is then refined cell by cell: at NURBS knot lines, by a flatness
// test on NURBS surfaces, and by the edge length limit. Trimming against
// the face's loops comes after.
//
// Cells share their sides: splitting one adds a vertex to the side it
// shares with its neighbour, so a side may be a chain of edges and the mesh
// never cracks. Every parameter is snapped to the context's quanta, so
// that equal parameters found by different paths are bitwise equal. The
// lattice reaches 100000 quanta beyond the ranges, so that loops on the
// range lie strictly inside it.
//
// All records come from the block pools and belong to the context.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

struct dglGridEdge;
struct dglGridCrossing;
struct dglFaceBoundary;
struct dotOctree;
struct dotGroup;
struct dotLod;
struct dappAppearance;
struct dglTessParams;

// Grid vertex status for the trimming.
enum : int32_t { DGL_GRID_UNKNOWN = 0, DGL_GRID_IN = 1, DGL_GRID_OUT = 2 };

struct dglGridVertex {
  dglGridVertex* next;
  dglGridEdge* edges[4];  // towards +u, +v, -u, -v; k and k ^ 2 are opposite
  dotCoord* coord;        // the mesh vertex, once made
  double u, v;
  double point[3];        // the surface at (u, v)
  int32_t status;
};

struct dglGridEdge {
  dglGridEdge* next;
  dglGridVertex* from;  // the lower u (a +u edge) or v (a +v edge)
  dglGridVertex* to;
  dglGridCrossing* crossings;
  int32_t crossingCount;  // -1 until computed
};

// Corners c0 (uMin, vMin), c1 (uMax, vMin), c2 (uMax, vMax), c3 (uMin,
// vMax); side k runs from corner k along edges[k] (sides 2 and 3 against).
struct dglGridSquare {
  dglGridSquare* next;
  dglGridVertex* corners[4];
  uint8_t uSplits, vSplits;
  uint8_t orientation;  // 1 the face's, 0 turned over
  uint8_t done;         // not to be emitted
};

// The grid's part of a face's tessellation context.
struct dglFaceTess {
  dglFace* face;
  dglSurface* surface;
  double qu, qv;  // parameter quanta
  dglGridVertex* vertices;
  dglGridEdge* edges;
  dglGridSquare* squares;
  dglGridSquare* lastSquare;
  // What the trimming reads and fills (dgltrim.h).
  dglFaceBoundary* boundary;  // the face's (u, v) polygons
  dotOctree* octree;          // holds the mesh vertices
  dotGroup* group;            // receives the triangles
  dotLod* lod;                // the level the face tessellation fills
  dappAppearance* appearance; // the face's appearance, for its groups
  uint8_t forward;            // 1 when the surface is not reversed
  int32_t dropped;            // squares the trimming could not emit
  dglTessParams* params;      // the (u, v) of each mesh point made (dglfacetess.h)
};

// x snapped to its quantum q: floor(x / q + 0.5) * q.
double dglGridSnap(double x, double q);

// The surface point of the mesh vertex at (u, v), -1 when the surface
// cannot be evaluated there. Angles are taken into their first period and
// a pole or apex is evaluated at u = 0, so that the sides of a seam, the
// corners on a pole and neighbouring faces on one surface give the very
// same position, which the octree then shares.
int dglGridSurfacePoint(const dglFaceTess* ctx, double u, double v, double p[3]);
// A new vertex at the snapped (u, v); null when the surface cannot be
// evaluated there.
dglGridVertex* dglGridVertexCreate(dglFaceTess* ctx, double u, double v);
dglGridEdge* dglGridEdgeCreate(int k, dglGridVertex* from, dglGridVertex* to, dglFaceTess* ctx);
// Unlinked; the caller links it into the context's list.
dglGridSquare* dglGridSquareCreate(dglGridVertex* c0, dglGridVertex* c1, dglGridVertex* c2,
                                   dglGridVertex* c3);
// Splits the edge at fraction x: the edge ends at the new vertex and a new
// edge continues to its old end. Null when the vertex cannot be made.
dglGridVertex* dglGridEdgeSplit(dglFaceTess* ctx, double x, int k, dglGridEdge* edge);
// The vertex at fraction x from `near` to `far` along direction k (reused
// when one sits exactly there, else made by splitting the edge holding
// it); null at an end, or for a side that cannot be split.
dglGridVertex* dglGridSideVertex(dglFaceTess* ctx, double x, dglGridVertex* far,
                                 dglGridVertex* near, int k);
// Splits the square across u (direction 0) or v (1) at fraction x; the new
// part follows it in the list. 0, or -1 when no vertex could be placed.
int dglGridSquareSubDivide(dglFaceTess* ctx, dglGridSquare* square, int direction, double x);
// The lattice of the values (the first and last moved out by the margin),
// squares turned over where the per-u or per-v flags (may be null) say.
int dglGridCreateLattice(dglFaceTess* ctx, int nu, const double* u, const uint8_t* uFlags, int nv,
                         const double* v, const uint8_t* vFlags);
// The lattice of the context's surface by kind (NURBS refined); 0 or -1.
int dglGridCreateSurfaceLattice(dglFaceTess* ctx);
int dglGridCreatePlaneLattice(dglFaceTess* ctx);
int dglGridCreateConeLattice(dglFaceTess* ctx);
int dglGridCreateCylinderLattice(dglFaceTess* ctx);
int dglGridCreateExtrudeLattice(dglFaceTess* ctx);
int dglGridCreateRevolveLattice(dglFaceTess* ctx);
int dglGridCreateRuledLattice(dglFaceTess* ctx);
int dglGridCreateSphereLattice(dglFaceTess* ctx);
int dglGridCreateTorusLattice(dglFaceTess* ctx);
int dglGridCreateNurbsLattice(dglFaceTess* ctx);
// Splits the lattice of a NURBS surface at its sample parameters, then
// where the flatness test asks (to the depth dglSURFACE_MAX).
int dglGridRefineNurbs(dglFaceTess* ctx);
// 0 flat, 1 split across u, 2 across v, 3 both.
int dglGridSquareFlatness(dglFaceTess* ctx, const dglGridSquare* square);
// Splits the square into equal parts until no side is longer than the
// edge length (when one is set).
void dglGridRefineEdgeLength(dglGridSquare* square, dglFaceTess* ctx);
// The curve tessellated over the surface's u (which 0) or v (1) range:
// the number of points (fewer than 2 on failure) and new arrays of their
// parameters and 3D points (either may be null).
int dglGridCurveParameters(dglFaceTess* ctx, dglCurve* curve, int which, double** params,
                           double** points);
// Frees every vertex, edge and square of the context, and the (u, v)
// the trimming recorded for its mesh points.
void dglGridFree(dglFaceTess* ctx);
