// dhngwrite.h: the HNG shape writers, binary and ascii.
//
// Writes the finest levels (near distance 0) of a node's shape as one HNG
// file (what is taken of the shape: dhngmodel.h): the appearances its
// groups use, the layers of bodies and faces, one quantised vertex pool of
// every position, one vertex list per vertex kind that carries normals or
// colours (plain vertices are the pool's first positions), and per body a
// mesh group per run of groups of one list, appearance and layer. Each
// polyform group is a mesh of its own record: a triangle mesh, a line mesh,
// a mixed one, or the face mesh of a face with a surface, which names the
// edge lines of its edges (written where first met, each edge's polyline
// joined into one chain). A group's fans, strips and polylines stay runs,
// its other triangles and lines lists. Groups of the wireframe appearance
// become wireframe groups (only when the output asks for wireframes). The
// file goes to a temporary name and is renamed into place once complete,
// so a failed write never leaves a half file under the name.
//
// Vertices are numbered per kind in the order the groups' runs use them,
// positions across kinds with the plain vertices first, so that a plain
// vertex's number is its position's. A mesh whose numbers span less than
// its list takes a narrower local width, with a base where the numbers
// themselves would not fit it. Indices go through the container's one
// running index codec (dhntag.h); indices of vertices and of edge lines
// count from 0 (the first of the list, the first edge line written).
#pragma once

#include <cstdint>
#include <string>

#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"

struct dvfFile;
struct dvfAssembly;

// The file bytes for the node's shape; false (error 11205) when the node has
// no shape.
bool dhngwShapeBytes(const dvfFile* conversion, const dvfAssembly* node, dhnBytes* out);
// The ascii form of the same shape: one vertex pool numbered from 1 across
// the vertex kinds (a plain vertex takes the number of a vertex at its
// position), vertices referenced as `vertex` elements with index number - 1,
// each run its own element (a run of one triangle a triangle list), face
// meshes naming their edge lines from 1, and each shell's edge lists as
// line meshes after its faces. No layers. Nothing reads it back: it is for
// looking at and for tools that read text.
bool dhngwShapeText(const dvfFile* conversion, const dvfAssembly* node, std::string* out);
// Writes the node's shape to `path`, binary or ascii: 1 written, 0 failed
// (error 11163 when the file cannot be written, 11205 without a shape).
int dhngwShapeWrite(const dvfFile* conversion, const dvfAssembly* node, const char* path, bool ascii = false);

// The two 16-bit words of a unit normal, as dhngNormalDecode reads them
// back: the six axes as their codes, else the spherical angles.
void dhngwNormalPack(const float normal[3], uint16_t* a, uint16_t* b);
