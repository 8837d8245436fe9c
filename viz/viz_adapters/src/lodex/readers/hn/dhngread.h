// dhngread.h: the HNG shape reader (binary; the ascii form is refused).
//
// An HNG file holds the tessellation of one shape in one tagged section
// (dhntag.h): appearances, layers, a quantised vertex pool, vertex lists
// with normals and colours, and per body its meshes, wireframes and edge
// lines. The reader fills the node's shape: a body per body tag; with
// sub-tags a region and a shell, each mesh a face of that shell with its
// own polyform, each edge line an edge of the shell's edge list, and the
// wireframe groups the body's polyform. All vertices go into the shape's
// octree, shared where equal.
//
// Every count is checked against the bytes left before anything is made
// for it, and every index against the table it addresses (pool, vertex
// list, appearance, layer, layer group, edge table): a file that points
// outside a table fails the read with error 11180. Objects made before a
// failure stay in the shape.
#pragma once

#include <cstddef>
#include <cstdint>

struct dvfFile;
struct dvfAssembly;

// Reads the binary HNG file into the node's shape (made when the node has
// none): 0 on success, -1 on failure with a numbered error.
int dhngShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path);
// The same over file bytes in memory (`path` names them in messages).
int dhngShapeReadBytes(dvfFile* conversion, dvfAssembly* node, const uint8_t* bytes, size_t size,
                       const char* path);
// The ascii form is not read: error 1 "Support of ASCII HNG not yet
// implemented" and -1.
int dhngAsciiShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path);

// The decoded normal of an accumulated pair (a, b): a != 0 gives the
// spherical angles theta = a pi / 65536, phi = b pi / 32768; a = 0 gives
// one of the six axes by b (0 +z, 1 +y, 2 +x, 3 -x, 4 -y, 5 -z, else +z).
void dhngNormalDecode(uint16_t a, uint16_t b, float out[3]);

// Registers the HNG readers with the scene model's type dispatch.
void dhngRegisterReaders();
