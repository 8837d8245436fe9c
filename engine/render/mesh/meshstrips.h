// meshstrips.h: a prepared mesh turned into triangle strips with one vertex
// list of positions and normals, optionally joined into one long strip.
//
// A strip grows from a seed face across the alternating edges of a
// triangle strip while the next face is there, not yet taken, of the same
// kind and its normal turns by less than the smoothing crease angle (60
// degrees) from the current face's. Of the three strips a seed can start
// (one per rotation of its vertices) the longest is kept. Strip vertices
// are 6 floats: position, then the normal (the face's, or with smoothed
// normals the mean of the faces at the vertex that lie within the crease
// angle of the face).
#pragma once

#include <cstdint>

#include "engine/render/mesh/meshdata.h"

constexpr int32_t kNormalsSmoothed = 3;  // normal mode: vertex normals across faces
constexpr int32_t kStripStride = 6;      // floats per strip vertex

// The smoothing crease angle in degrees (60).
extern int16_t MeshSmoothingAngle;

// Builds the strips of a mesh with faces and vertices; 1 when strips were
// built. Afterwards only faces that edges need are kept (edge-only faces
// and their neighbours); without edge-only faces the faces and vertices
// are dropped.
int MSH_SmoothMesh(MeshData* mesh, int32_t normalMode);

// Running totals of strip joining over the meshes processed.
struct StripJoinTotals {
  int64_t vertices = 0;
  int64_t added = 0;
};
// Joins the strips into one with repeated vertices when the added share of
// the running totals stays below 0.5; true when joined.
bool MSH_JoinStrips(MeshData* mesh, StripJoinTotals* totals);
// The totals over every model this process has stripped for buffer objects.
extern StripJoinTotals MeshStripJoinTotals;

// Each component x 32500, rounded half away from zero.
void MSH_PackNormal(const float in[3], int16_t out[3]);

// The triangles a strip list stands for, in drawing order, each with the
// winding OpenGL gives it (odd triangles of a strip reversed); degenerate
// joining triangles left out. For tests and picking without OpenGL.
void MSH_StripTriangles(const MeshData& mesh, std::vector<FloatPoint3D>* triangles);
