// dvfol4write.h: the OL v4 shape writer, the oldest OL form.
//
// A v4 file is a keyword stream: "Measure_Unit M", the layer names, then
// one solid, quilt or datum object per body holding, in order, its faces
// (colour, analytic or NURBS surface with its parameter-space trimming
// loops, and the face's tessellation as facet sets), the curves of its
// edge lists, its own tessellation and the curves of its wireframes.
// Facet sets carry one vertex array, one normal array when the mesh has
// normals, and triangles numbered from 0 with their corners in the order
// 0, 2, 1. Only the finest level of detail (near distance 0) is written.
//
// Text form: one keyword or one list of numbers per line, numbers as " %f";
// binary form: keywords as their one-byte index, numbers as 32-bit
// little-endian values (doubles narrowed to floats), the whole file one
// gzip stream.
//
// Analytic surfaces (cone, cylinder, plane, sphere) are written in their
// own form only when their axes make a right-handed frame of circular
// sections; otherwise, and for the swept and toroidal kinds, the face's
// NURBS form (its secondary surface) is written. Curves without a form of
// their own are written as NURBS curves. Colour records are written only
// when the colour changes.
//
// The environment variables dvfOL_USE_CURVETONURB and dvfOL_USE_COMPTONURB,
// read once, add the NURBS form after arcs, ellipses, lines and trimmed
// polylines, and after the members of composite curves.
//
// The vertex normals of every level are computed before writing and stay
// in the shape. Failures: 11235/11236 the file cannot be written, 11205 no
// shape.
#pragma once

#include <string>

struct dvfFile;
struct dvfAssembly;

struct dvfOL4Options {
  bool binary = false;      // gzip-compressed binary form
  bool analytical = false;  // "outputAnalytical": an analytic face without loops is complete
};

// The file's bytes (binary: before compression). False, with error 11205,
// without a shape.
bool dvfOL4ShapeBytes(const dvfFile* conversion, dvfAssembly* node, const dvfOL4Options& options,
                      std::string* out);
// Writes the file, confined to the conversion's output folder and renamed
// into place once complete (dvfoutfile.h): 0, or -1 (11235 or 11236 when
// it cannot be written there, 11205 without a shape).
int dvfOL4ShapeWrite(const dvfFile* conversion, dvfAssembly* node, const char* path,
                     const dvfOL4Options& options);
