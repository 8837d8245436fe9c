// dhngwrite.h: the binary HNG shape writer.
//
// Writes the finest level of detail (near distance 0) of a node's shape as
// one HNG file: the appearances its groups use, the bodies' layers, one
// quantised vertex pool of every position, one vertex list per vertex kind
// that carries normals or colours (plain vertices are the pool's first
// positions), and per body a mesh group per run of groups of one list,
// appearance and layer, each face or body-polyform group a mesh of triangle
// and line lists. Groups of the wireframe appearance become wireframe
// groups. The file goes to a temporary name and is renamed into place once
// complete, so a failed write never leaves a half file under the name.
//
// Vertices are numbered per kind in the order the groups use them, positions
// across kinds with the plain vertices first, so that a plain vertex's
// number is its position's. Indices go through the container's one running
// index codec (dhntag.h).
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
// each mesh's triangles and lines as lists. No layers. Nothing reads it
// back: it is for looking at and for tools that read text.
bool dhngwShapeText(const dvfFile* conversion, const dvfAssembly* node, std::string* out);
// Writes the node's shape to `path`, binary or ascii: 1 written, 0 failed
// (error 11163 when the file cannot be written, 11205 without a shape).
int dhngwShapeWrite(const dvfFile* conversion, const dvfAssembly* node, const char* path, bool ascii = false);

// The two 16-bit words of a unit normal, as dhngNormalDecode reads them
// back: the six axes as their codes, else the spherical angles.
void dhngwNormalPack(const float normal[3], uint16_t* a, uint16_t* b);
