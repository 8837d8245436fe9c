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

// The stream's tokens. Several come in pairs (the older and the newer
// writers' values for the same record); tokens of records the viewer has no
// use for are named after their layout, which is all the reader needs.
enum dol5Tag {
  DOL5_TAG_END = 0,
  DOL5_TAG_SOLID_BODY_BLOCK = 1, // a block, then the solid body is current
  DOL5_TAG_FACET = 2,
  DOL5_TAG_END_FACET = 3,
  DOL5_TAG_NORMAL = 7,
  DOL5_TAG_SKIPPED_BLOCK = 9,
  DOL5_TAG_COLOUR = 10,
  DOL5_TAG_LINE_EDGE = 11,
  DOL5_TAG_CIRCLE_EDGE = 12,
  DOL5_TAG_ELLIPSE_EDGE = 13,
  DOL5_TAG_UNIT = 19,
  DOL5_TAG_BEGIN_TESSELLATION = 20,
  DOL5_TAG_VERTICES = 21,
  DOL5_TAG_NORMALS = 22,
  DOL5_TAG_TRIANGLES = 23, // each triangle wound the other way
  DOL5_TAG_END_TESSELLATION = 24,
  DOL5_TAG_SERVER_ERROR = 25,
  DOL5_TAG_NURBS_EDGE = 26,
  DOL5_TAG_NURBS_EDGE_ECHO = 27,
  DOL5_TAG_BEGIN_FACE = 28,
  DOL5_TAG_END_FACE = 29,
  DOL5_TAG_NURBS_SURFACE = 30,
  DOL5_TAG_NURBS_SURFACE_ECHO = 31,
  DOL5_TAG_BEGIN_LOOP = 32,
  DOL5_TAG_END_LOOP = 33,
  DOL5_TAG_PLANE = 34,
  DOL5_TAG_CYLINDER = 35,
  DOL5_TAG_CONE = 36,
  DOL5_TAG_SPHERE = 37,
  DOL5_TAG_TORUS = 38,
  DOL5_TAG_PS_NURBS = 39,
  DOL5_TAG_PS_NURBS_ECHO = 40,
  DOL5_TAG_PS_POLYLINE = 41,
  DOL5_TAG_PS_POLYLINE_ECHO = 42,
  DOL5_TAG_LINE_EDGE_ECHO = 45,
  DOL5_TAG_CIRCLE_EDGE_ECHO = 46,
  DOL5_TAG_ELLIPSE_EDGE_ECHO = 47,
  DOL5_TAG_PLANE_ECHO = 48,
  DOL5_TAG_CYLINDER_ECHO = 49,
  DOL5_TAG_CONE_ECHO = 50,
  DOL5_TAG_SPHERE_ECHO = 51,
  DOL5_TAG_TORUS_ECHO = 52,
  DOL5_TAG_SURFACE_BODY_BLOCK = 53,
  DOL5_TAG_SOLID_BODY_BLOCK_2 = 54,
  DOL5_TAG_BEGIN_OUTER_LOOP = 57,
  DOL5_TAG_SKIPPED_BLOCK_2 = 60,
  DOL5_TAG_SKIPPED_WORD = 61,
  DOL5_TAG_DATUM_BODY = 62,
  DOL5_TAG_SKIPPED_WORD_2 = 63,
  DOL5_TAG_SKIPPED_RECORD = 65, // 28 bytes
  DOL5_TAG_SOLID_BODY = 68,
  DOL5_TAG_POINT_LIST = 71, // 12 bytes, a count, that many points
  DOL5_TAG_POINT_LIST_2 = 72,
  DOL5_TAG_FRAMED_BLOCK = 77, // 24 bytes, a block, 40 bytes
  DOL5_TAG_END_MARKUP = 81,
  DOL5_TAG_VERSION = 90, // in a stream, a block skipped
  DOL5_TAG_SKIPPED_WORD_3 = 93,
  DOL5_TAG_DIRECTORY = 96,
  DOL5_TAG_BODY_TYPE = 97,
  DOL5_TAG_IGNORED = 98,
  DOL5_TAG_BODY_TYPE_2 = 99,
  DOL5_TAG_IGNORED_2 = 100,
  DOL5_TAG_TRIANGLE_FAN = 101,
  DOL5_TAG_TRIANGLE_STRIP = 102,
  DOL5_TAG_TRIANGLE_LIST = 103, // triangles in file order
  DOL5_TAG_TRAILED_BLOCK = 105, // a block, 12 bytes
  DOL5_TAG_DATUM_POINT = 110,
  DOL5_TAG_FRAMED_BLOCK_2 = 151,
  DOL5_TAG_POINT_LIST_3 = 153,
  DOL5_TAG_END_MARKUP_2 = 201,
  DOL5_TAG_DATUM_BODY_2 = 210,
  DOL5_TAG_SOLID_BODY_2 = 211,
};

struct dvfFile;
struct dvfAssembly;

// The plain token stream after the byte-order byte. 0 or -1.
int dol5ShapeFileRead(dvfFile* conversion, dvfAssembly* node, const char* path);
// The version tag, the directory and its compressed sections. 0 or -1.
int dol5ShapeFileReadSections(dvfFile* conversion, dvfAssembly* node, const char* path);
// Registers both with the scene model's type dispatch.
void dol5RegisterReaders();
