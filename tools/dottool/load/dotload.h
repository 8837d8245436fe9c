// dotload.h: OFF and OBJ meshes into and out of an octree, for dottool and
// its tests.
//
// The reader takes the bytes of a file (OFF when it starts with an OFF
// header, else OBJ), checks every count and index against what the file
// holds, and builds one polyform per OBJ object or group (one for OFF) with
// a level of near distance 0 and one group without appearance. Faces of more
// than three vertices are triangulated; faces that cannot be (repeated or
// collinear corners) are skipped and counted. Bad input gives an error text
// and leaves the octree as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

struct dotLoadResult {
  int vertices = 0;       // positions read
  int faces = 0;          // faces read
  int skippedFaces = 0;   // faces that made no triangle
  int polyforms = 0;
};

// 0, or -1 with *error set.
int dotLoadMesh(const char* data, size_t size, dotOctree* octree, dotLoadResult* result,
                std::string* error);
int dotLoadFile(const char* path, dotOctree* octree, dotLoadResult* result, std::string* error);
// Writes the triangles of the matching levels as OFF (points numbered in
// the order first met); returns 0 or -1 when the stream failed.
int dotWriteOff(FILE* out, dotOctree* octree, float distance);
// Writes OFF to the path through a temporary file in its folder renamed
// into place: 0, or -1 with *error set.
int dotWriteOffFile(const char* path, dotOctree* octree, float distance, std::string* error);
