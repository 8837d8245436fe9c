// dotoptimise.h: organising a group's triangles into fans, strips and a
// chain of left-overs, and its lines into polylines and single lines.
//
// The organisation is what the writers emit and the engine draws; it does
// not change the mesh. Triangles join a fan or strip only across clean
// neighbour edges (same winding, same vertices, same group), so seams,
// winding faults and group borders are never crossed. Big fans go first,
// then the longest strips (searched both ways and with both parities from
// every neighbour of their start, cut near the strip size so that the
// consumers' vertex buffers stay small), then small fans; what is left is
// listed singly. Polylines are grown greedily, preferring to continue
// through vertices that would otherwise keep an odd number of lines.
//
// Work values while a group is organised: a triangle's mark holds the
// number of its unused clean neighbours in the low 24 bits and 0xA5 in the
// top byte while a search visits it (-1: used); a vertex's work field
// counts its unused triangles (or lines) of the group; a line's mark is
// 0x5AFE5AFE until used, then 0xDEADDEAD.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Organises every group of the selected levels whose organisation is not
// already complete.
void dotGroupOptimise(dotOctree* octree, float distance);
// Fans, strips, polylines on or off, strip size in vertices (also the
// polyline length bound), fewest triangles of a fan in the first round.
void dotGroupOptimiseSetParameters(uint8_t fans, uint8_t strips, uint8_t polylines,
                                   int32_t stripSize, int32_t fanSize);
void dotGroupOptimiseCount(dotGroup* group);
void dotTriangleTake(dotTriangle* tri);
// The fan of unused triangles round the vertex through the seed, or none
// when it would have fewer than `fewest` triangles.
dotStrip* dotCoordBuildFan(dotCoord* vertex, dotTriangle* seed, int32_t fewest);
void dotGroupBuildFans(dotGroup* group, int32_t fewest);

// A strip candidate: triangles in strip order, the parity of its first
// turn and the number of triangles it would leave with one unused clean
// neighbour.
struct dotStripCandidate {
  dotTriangle** triangles;
  int32_t count;
  int32_t capacity;
  int32_t parity;
  int32_t sides;
};
dotTriangle* dotTriangleStripNext(dotTriangle* current, dotTriangle* previous, int turn,
                                  dotNeighbour** entry);
void dotStripCandidateExtend(dotNeighbour* entry, dotStripCandidate* candidate);
void dotStripCandidateReverse(dotStripCandidate* candidate);
void dotStripCandidateBuild(dotStripCandidate* candidate, int32_t parity, dotTriangle* start,
                            dotNeighbour* entry);
// The best strip through the triangle, cut into segments (a list, all
// taken); none when no candidate has two triangles.
dotStrip* dotTriangleBuildBestStrip(dotTriangle* tri);
void dotGroupBuildStrips(dotGroup* group);
void dotGroupListRemainingTriangles(dotGroup* group);

void dotGroupOptimiseLines(dotGroup* group);
void dotGroupPolylineCountLines(dotGroup* group);
dotLine* dotCoordNextPolylineLine(uint32_t step, dotCoord* vertex, dotGroup* group,
                                  uint32_t linesLeft);
dotLine* dotCoordChoosePolylineLine(dotCoord* vertex, dotGroup* group);
dotLine* dotCoordChoosePolylineEnd(dotCoord* vertex, dotGroup* group);
dotLine* dotGroupBuildPolyline(uint32_t* linesLeft, dotLine* start, dotGroup* group);
