// dgbfwrite.h: the connection output's group files (gbf).
//
// A gbf file holds the triangles of one shape's finest level of detail as
// coloured groups, every number big-endian: a header (0xFE, 3, 1, 6, 9),
// then per group its name "G<n>" (n from 1 in the file), the diffuse colour
// of its appearance (white without one), its distinct positions and its
// triangles as position numbers. Positions are numbered per group in the
// order first met, scanning the triangles in list order and each one's
// corners 2, 1, 0; two vertices at one position (different normals) share a
// number, and normals, colours and texture coordinates are not written.
//
// Groups come from each body of the shape in list order: first the body's
// polyform, then the polyform of every face of every shell of every region;
// of each polyform only its finest levels (near distance 0), and of those
// only the groups that have triangles.
#pragma once

#include <string>

struct dvfFile;
struct dvfAssembly;
struct dvfShape;

// The file's bytes for a shape: false when it has no group to write.
bool dgbfwShapeBytes(const dvfShape* shape, std::string* out);
// The number of groups the shape's file would hold.
int dgbfwCountGroups(const dvfShape* shape);

// Writes the component's shape to `folder` under its shape file name, with
// a final ".???" (or any other extension) replaced by ".gbf", confined to
// the conversion's output folder (or `folder` when it has none): 0 written
// or nothing to write (no triangle groups: no file), -1 when the component
// has no shape or the file was not written (11221).
int dgbfwShapeWrite(const dvfFile* conversion, const dvfAssembly* component, const char* folder);
