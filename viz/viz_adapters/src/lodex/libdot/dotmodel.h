// dotmodel.h: the octree mesh model, the one in-memory form of every mesh
// of the 3D library.
//
// Readers, tessellators and the mesh passes fill and edit it; writers and
// the engine's import read it. A shape owns one dotOctree. All vertex
// positions of the octree live in one spatial index of voxels, so that a
// position is stored once (a dotPoint) and every element touching it can be
// found from it. A point carries one vertex (dotCoord) per distinct set of
// attribute values used there (normal, colour, texture coordinates); each
// vertex keeps the list of the elements that use it (dotUse). Elements
// (triangles, lines, marks and texts) are grouped by appearance and vertex
// kind (dotGroup) within a level of detail (dotLod) of a polyform
// (dotPolyform: the mesh of one face, edge, body or markup).
//
// Invariants the operations keep (dotcheck.h checks them):
//   - two points of one octree never hold bitwise equal x, y, z, so 0.0
//     and -0.0 are two points;
//   - every element is listed once in the use list of each of its distinct
//     vertices; the corners of a triangle lie at three different points and
//     the ends of a line at two;
//   - two registered triangles of levels with one near distance are linked
//     by a pair of dotNeighbour entries exactly when they share two points;
//   - the voxel tree covers all of space: every position maps to one leaf.
//
// Positions are found through the voxel tree: a leaf holds up to ten points
// and splits on the eleventh at the points' centroid, so the tree adapts to
// the data without a preset box. A new position is found at once through
// the octree's index of exact positions and enters the voxel tree with the
// next batch: whoever walks the tree takes its root from dotOctreeRoot,
// which puts the waiting points in first, in the order they came, so the
// tree is the one inserting them one at a time builds. (Positions come in
// order from readers and tessellators, and a tree built from ordered
// positions is deep: one walk per point from the root was most of the
// cost of sharing vertices.) Vertices at one point are found by a walk,
// newest first, matching attribute values within 0.0001.
//
// Every record is an item of the framework's block pools: octrees, voxels, points, vertices,
// polyforms, levels and groups are taken zero-filled, elements, uses and
// neighbour entries with every field set. Degenerate triangles and lines are
// refused (none returned) and counted in the octree. A position with an
// infinite or not-a-number coordinate ends the conversion
// ("Bad vertex point found!").
//
// Nothing here is reentrant: the model is used by the conversion's one
// thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpointindex.h"

struct dappAppearance;  // appearances belong to the scene model; compared by identity
struct dotVoxel;
struct dotPoint;
struct dotCoord;
struct dotUse;
struct dotPolyform;
struct dotLod;
struct dotGroup;
struct dotTriangle;
struct dotLine;
struct dotMark;
struct dotText;
struct dotStrip;
struct dotPolyline;
struct dotNeighbour;

// Attribute bits of a vertex and of a group's vertex kind.
constexpr uint8_t kDotAttrNormal = 0x1;
constexpr uint8_t kDotAttrColour = 0x2;
constexpr uint8_t kDotAttrTexture = 0x4;

// Element kinds in use lists.
constexpr uint8_t kDotUseTriangle = 1;
constexpr uint8_t kDotUseLine = 2;
constexpr uint8_t kDotUseMark = 3;
constexpr uint8_t kDotUseText = 4;

// Flags of a neighbour entry.
constexpr uint8_t kDotNbrInconsistent = 0x1;  // the shared edge runs the same way in both
constexpr uint8_t kDotNbrSeam = 0x2;          // other vertices (attribute seam) on the edge
constexpr uint8_t kDotNbrOtherGroup = 0x4;

// Organisation bits of a group.
constexpr uint8_t kDotOrgTriangles = 0x1;  // every triangle is in a strip, fan or the listed chain
constexpr uint8_t kDotOrgLines = 0x2;      // every line is in a polyline or the listed chain
constexpr uint8_t kDotOrgRaw = 0x4;        // strips and fans kept as raw vertex arrays

// LOD distance arguments: a level's near distance, or these.
constexpr float kDotAllLods = -2.0f;
constexpr float kDotNoLod = -3.0f;

constexpr float kDotFltMax = 3.4028235e38f;

// A new point waiting for the voxel tree, with its position at hand.
struct dotPendingPoint {
  float x, y, z;
  float zero;               // 0, so that the four floats can be compared at once
  dotPoint* point;
};

struct dotOctree {
  dotVoxel* root;           // owned; never absent (read it through dotOctreeRoot)
  dotPolyform* polyforms;   // owned, doubly linked
  float boxMin[3];          // of every point ever inserted
  float boxMax[3];
  int32_t pointCount;
  int32_t vertexCount;
  int32_t refusedLines;     // both ends at one point
  int32_t refusedTriangles; // two corners at one point
  dotPointIndex index;      // the points by exact position (owned)
  dotPendingPoint* pending; // new points not yet in the voxel tree, in order (heap block)
  int32_t pendingCount;
  int32_t pendingCapacity;
};

struct dotVoxel {
  int32_t count;            // points of a leaf; -1 marks an inner voxel
  dotVoxel* child[8];       // inner voxel: owned children, by child index
  dotPoint* points;         // leaf: owned points, singly linked
  float split[3];           // inner voxel: the position that divides it
};

struct dotPoint {
  dotPoint* next;           // next point of the leaf
  dotCoord* vertices;       // owned, newest first; the octree's index keeps
                            // the first too, so only dotoctree.cpp links or
                            // unlinks them (dotPointIndexSlotOf)
  float x, y, z;            // never changes while the point is in the tree
  int32_t mark;             // work word of the passes; 0 at creation
  float bound;              // how far the elements here may lie from the mesh
                            // as first made (dotbound.h); 0 at creation
};

struct dotCoord {
  dotCoord* next;           // next vertex of the point
  dotPoint* point;
  dotUse* uses;             // owned, newest first
  float attr[4];            // normal x, y, z (bit 0) or colour r, g, b, a (bit 1; wins)
  float uv[2];              // texture coordinates (bit 2)
  int32_t work;             // work word of the optimisation passes and writers
  uint8_t attributes;       // kDotAttr* bits
};

inline dotPoint* dotPointSlotPoint(const dotPointSlot* slot) {
  if (slot->ref & kDotSlotPointTag) return reinterpret_cast<dotPoint*>(slot->ref & ~kDotSlotPointTag);
  return reinterpret_cast<const dotCoord*>(slot->ref)->point;
}

struct dotUse {
  dotUse* next;
  void* element;
  uint8_t kind;             // kDotUse*
};

struct dotPolyform {
  dotPolyform* prev;
  dotPolyform* next;
  dotOctree* octree;        // none while detached
  dotLod* levels;           // owned, in insertion order
};

struct dotLod {
  dotLod* next;
  dotPolyform* polyform;
  float nearDist;           // identifies the level; the finest has the smallest
  float farDist;            // -1 when none
  float ref[3];             // valid when hasRef
  dotGroup* groups;         // owned, newest first
  uint8_t kind;             // set by readers, copied with the level
  uint8_t hasRef;
};

struct dotGroup {
  dotGroup* next;
  dotLod* level;
  dappAppearance* appearance;  // may be none
  dotStrip* strips;            // owned tristrip descriptors
  dotStrip* fans;              // owned trifan descriptors
  dotTriangle* listedTriangles;// chain of triangles in no strip or fan
  dotPolyline* polylines;      // owned
  dotLine* listedLines;        // chain of lines in no polyline
  dotTriangle* triangles;      // owned, doubly linked, newest first
  dotLine* lines;
  dotMark* marks;
  dotText* texts;
  int32_t size;                // work field of the shape writers
  int32_t triangleCount;
  uint8_t vertexKind;          // kDotAttr* bits of its vertices
  uint8_t fileByte;            // kept for the shape-file writer
  uint8_t organisation;        // kDotOrg* bits
};

struct dotTriangle {
  dotTriangle* prev;
  dotTriangle* next;
  dotTriangle* chain;          // next of its strip, fan or listed chain
  dotGroup* group;             // none once unlinked
  dotCoord* c[3];              // corners in winding order
  dotNeighbour* neighbours;    // owned
  float normal[3];             // unit face normal; zero when degenerate
  int32_t mark;
};

struct dotNeighbour {
  dotNeighbour* next;
  dotTriangle* tri;
  uint8_t edge;                // edge e joins corner e and corner (e + 1) % 3
  uint8_t flags;               // kDotNbr*
};

struct dotLine {
  dotLine* prev;
  dotLine* next;
  dotLine* chain;
  dotGroup* group;
  dotCoord* c[2];
  int32_t mark;
};

struct dotMark {
  dotMark* prev;
  dotMark* next;
  dotGroup* group;
  dotCoord* c;
  int32_t mark;
};

struct dotText {
  dotText* prev;
  dotText* next;
  dotGroup* group;
  dotCoord* anchor;
  float dir[3];
  float up[3];
  char* markup;                // owned
  int32_t mark;
};

struct dotStrip {
  dotStrip* next;
  dotTriangle* first;          // the chain runs through the triangles' chain fields
  dotCoord** raw;              // owned; raw mode only
  int32_t rawCount;
};

struct dotPolyline {
  dotPolyline* next;
  dotLine* first;
};

// ---- octree and polyforms -----------------------------------------------

// A new octree with an empty leaf as root, an empty box and zero counters.
dotOctree* dotOctreeCreate();
// Frees the polyforms (first each time), then the voxel tree depth first
// (points with whatever still uses them), then the record.
void dotOctreeFree(dotOctree* octree);
// Detaches the polyform from any octree and links it first here.
dotOctree* dotOctreeAddPolyform(dotOctree* octree, dotPolyform* polyform);
dotPolyform* dotPolyformCreate();
void dotPolyformUnlink(dotPolyform* polyform);
// Detaches it, frees its levels in order, frees it.
void dotPolyformFree(dotPolyform* polyform);
// Detaches the level from its polyform and appends it to this one.
void dotPolyformAddLod(dotPolyform* polyform, dotLod* level);
// The first level with equal near and far distances and the same reference
// point (both without, or both with bitwise equal coordinates); else a new
// level appended at the end.
dotLod* dotPolyformGetCreateLod(dotPolyform* polyform, float nearDist, float farDist,
                                const float* ref);

// ---- levels and groups ----------------------------------------------------

dotLod* dotLodAlloc();
void dotLodUnlink(dotLod* level);
void dotLodFree(dotLod* level);
// Detaches the group from its level and links it first in this one.
void dotLodAddGroup(dotLod* level, dotGroup* group);
// The first group with this appearance (identity) and vertex kind; else a
// new empty one linked first.
dotGroup* dotLodGetCreateGroup(dotLod* level, dappAppearance* appearance, uint8_t vertexKind);
dotGroup* dotGroupAlloc();
void dotGroupUnlink(dotGroup* group);
// Frees triangles, lines, marks and texts (in this order), then both
// organisations.
void dotGroupEmpty(dotGroup* group);
void dotGroupFree(dotGroup* group);

// ---- vertices -------------------------------------------------------------

// The shared vertex at the position with these attribute values: a vertex
// of the point with equal attribute bits and every selected value within
// 0.0001 (newest first), else a new one. Arrays the bits do not select may
// be null. An infinite or NaN coordinate ends the conversion.
dotCoord* dotOctreeGetCreateCoord(dotOctree* octree, uint8_t attributes, const float pos[3],
                                  const float* normal, const float* colour, const float* uv);
dotCoord* dotCoordAlloc();
dotPoint* dotPointAlloc();
// Frees every triangle, line and mark using the vertex, its remaining uses,
// unlinks it from its point and frees it (texts must not use it).
void dotCoordFree(dotOctree* octree, dotCoord* vertex);
// Frees every vertex of the point, then the point.
void dotPointFree(dotOctree* octree, dotPoint* point);
// The root of the voxel tree, with every point made so far in it.
dotVoxel* dotOctreeRoot(dotOctree* octree);
// The leaf whose region holds the position.
dotVoxel* dotVoxelFind(dotVoxel* root, const float pos[3]);
// The point of the leaf at the bitwise equal position, or none.
dotPoint* dotVoxelFindPoint(dotVoxel* leaf, const float pos[3]);
// Inserts a new point into the leaf, widening the box and splitting the
// leaf on its eleventh point.
void dotVoxelAddPoint(dotOctree* octree, dotVoxel* leaf, dotPoint* point);
void dotVoxelFree(dotOctree* octree, dotVoxel* voxel);
void dotVoxelClearPointMarks(dotVoxel* voxel);
// The point at the bitwise equal position, or none (no insertion).
dotPoint* dotOctreeFindPoint(dotOctree* octree, const float pos[3]);
// The point at the position, made and inserted when missing.
dotPoint* dotOctreeGetCreatePoint(dotOctree* octree, const float pos[3]);
// Removes a point that has no vertex left from its leaf and frees it.
void dotOctreeRemovePoint(dotOctree* octree, dotPoint* point);
// Calls fn for every point, leaves in child order, points in list order.
// fn may free vertices of the point it is given but not other points.
template <typename Fn>
void dotOctreeForEachPoint(dotVoxel* voxel, Fn&& fn);

// ---- uses -----------------------------------------------------------------

dotUse* dotUseAdd(dotUse** list, uint8_t kind, void* element);
void dotUseRemove(dotUse** list, void* element);
dotUse* dotUseFind(dotUse* first, uint8_t kind);
dotUse* dotUseFindNext(dotUse* entry, uint8_t kind);

// ---- elements -------------------------------------------------------------

// A new registered triangle first in the group's list, or none (counted)
// when two corners lie at one point. It joins no chain.
dotTriangle* dotGroupCreateTriangle(dotOctree* octree, dotGroup* group, dotCoord* c0,
                                    dotCoord* c1, dotCoord* c2);
// As dotGroupCreateTriangle; when the group's triangles are organised or it
// had none, the triangle is put first on the listed chain.
dotTriangle* dotGroupAddTriangle(dotOctree* octree, dotGroup* group, dotCoord* c0,
                                 dotCoord* c1, dotCoord* c2);
// The face direction (b - a) x (c - a) of three points, unnormalised and
// in double.
void dotPointsCross(const dotPoint* a, const dotPoint* b, const dotPoint* c, double n[3]);
// The unit face normal a triangle on these corners is given (zero when it
// is degenerate), from the points or from their x, y, z.
void dotPointsNormal(const dotPoint* a, const dotPoint* b, const dotPoint* c, float normal[3]);
void dotPositionsNormal(const float* a, const float* b, const float* c, float normal[3]);
// Whether two triangles may be neighbours: their levels have one near
// distance (or the first's is for all distances); a group that lies in no
// level yet only meets others without a level.
bool dotSameLodDistance(const dotTriangle* a, const dotTriangle* b);
// Face normal, neighbour entries, one use at each corner.
void dotTriangleRegister(dotTriangle* tri);
// Unlinks its neighbour entries (and their partners) and its uses.
void dotTriangleUnregister(dotTriangle* tri);
// Unlinks it from its group, unregisters and frees it; chains are left as
// they are (whoever frees triangles of an organised group drops it).
void dotTriangleFree(dotTriangle* tri);
// Replaces the old vertex by the new one; a triangle that degenerates is
// freed (the cursor, when it holds the triangle, moves to its successor)
// and 0 returned; else it is registered again and 1 returned.
int dotTriangleReplaceCoord(dotTriangle* tri, dotCoord* oldV, dotCoord* newV,
                            dotTriangle** cursor);
// The corner that is neither a nor b.
dotCoord* dotTriangleGetThirdCoord(dotTriangle* tri, dotCoord* a, dotCoord* b);
dotLine* dotGroupCreateLine(dotOctree* octree, dotGroup* group, dotCoord* a, dotCoord* b);
dotLine* dotGroupAddLine(dotOctree* octree, dotGroup* group, dotCoord* a, dotCoord* b);
void dotLineFree(dotLine* line);
dotCoord* dotLineGetOtherCoord(dotLine* line, dotCoord* vertex);
int dotLineReplaceCoord(dotLine* line, dotCoord* oldV, dotCoord* newV);
dotMark* dotGroupAddPoint(dotOctree* octree, dotGroup* group, dotCoord* vertex);
void dotMarkFree(dotMark* mark);
// Moves the mark from its own vertex to the new one and keeps it; returns 1.
int dotMarkReplaceCoord(dotMark* mark, dotCoord* oldV, dotCoord* newV);
dotText* dotGroupAddText(dotOctree* octree, dotGroup* group, dotCoord* anchor,
                         const float dir[3], const float up[3], const char* markup);
void dotTextFree(dotText* text);
// Moves the text from its own vertex to the new one and keeps it; returns 1.
int dotTextReplaceCoord(dotText* text, dotCoord* oldV, dotCoord* newV);

// The near distance of the level an element's group lies in, and whether a
// level of that distance matches a LOD distance argument.
inline bool dotLodMatches(const dotLod* level, float distance) {
  return level && (distance == kDotAllLods || level->nearDist == distance);
}
inline bool dotGroupMatches(const dotGroup* group, float distance) {
  return group && dotLodMatches(group->level, distance);
}

// The current mesh operation, known to nested passes (joining reads it).
enum dotMeshOperation : int {
  kDotOpNone = 0,
  kDotOpDuplicates = 1,
  kDotOpWelding = 2,
  kDotOpSmallTriangles = 3,
  kDotOpOrientation = 4,
  kDotOpNormals = 5,
  kDotOpDecimation = 6,
  kDotOpBoundingVolumes = 7,
  kDotOpEdgeReduction = 8,
};
extern int dotCurrentOperation;

// The statistics lines of the mesh passes are printed when the
// framework's verbose flags have 4.
inline bool dotStatisticsOn() { return (dpgMessages.verbose & 4) != 0; }

// The built-in wireframe appearance, which operations that set appearances
// leave in place; registered by the scene model (none by default).
extern dappAppearance* dotWireframeAppearance;

// Walks over the voxel tree tick the adapter's progress heartbeat
// (dvconProgressTick) every 1,000 leaves; the long passes tick from their
// own loops too.
extern uint32_t dotLeavesWalked;

template <typename Fn>
void dotOctreeForEachPoint(dotVoxel* voxel, Fn&& fn) {
  if (voxel->count < 0) {
    for (dotVoxel* child : voxel->child) dotOctreeForEachPoint(child, fn);
    return;
  }
  if (++dotLeavesWalked % 1000 == 0) dvconProgressTick();
  for (dotPoint* p = voxel->points; p;) {
    dotPoint* next = p->next;
    fn(p);
    p = next;
  }
}
