// dol5read.h: OL version 5 shape files, the oldest shape files the 3D
// library reads.
//
// A version 5 file is one byte-coded token stream: each token a byte, its
// data fixed fields of 32-bit integers and floats in the byte order the
// file's first byte names (255 little-endian, 254 big-endian). Tokens open
// and close bodies, faces and loops, give a face its analytic or NURBS
// surfaces, a loop its parameter-space curves, lay down edges and
// wireframe curves, and carry triangle tessellations with their colour.
// A file whose second byte is 90 starts with a version tag and a section
// directory instead: each entry names zlib-compressed sections of the
// same stream (the exact geometry in section A, the tessellation in B).
//
// Everything lands in the node's shape through the scene model: bodies by
// kind (solid 1, surface 0, datum 2), their first region and shell, and the
// kernel's faces, loops, coedges, edges, curve and edge lists. Lengths are
// scaled by the unit the stream names (inch, mm, cm or m; directions,
// angles, knots, weights and parameters are not).
//
// Every count and index read is checked before use; a short read, an
// unknown token or a record that cannot be built fails the read with a
// numbered error (11108-11121) and the node keeps what was read until then.
#pragma once

struct dvfFile;
struct dvfAssembly;

// The plain token stream after the byte-order byte. 0 or -1.
int dol5ShapeFileRead(dvfFile* conversion, dvfAssembly* node, const char* path);
// The version tag, the directory and its compressed sections. 0 or -1.
int dol5ShapeFileReadSections(dvfFile* conversion, dvfAssembly* node, const char* path);
// Registers both with the scene model's type dispatch.
void dol5RegisterReaders();
