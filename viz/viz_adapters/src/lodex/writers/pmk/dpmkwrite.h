// dpmkwrite.h: the mock-up output's geometry files (".bgf") and material
// file (".bmf").
//
// Both are files of the binary block format the BGF reader reads
// (readers/bgf/dbgfread.h): the id "ZEK-BIZ2", then records of a 16-bit tag
// id, a payload length of one, two or four bytes (the tag's bits 14-15 say
// which: below 256, up to 65535, above) and the payload; a container's
// payload is its child records. The end record (tag 5, no payload) closes
// the file.
//
// A container's length comes before its children, so every file is written
// in two passes over the same code: the sizing pass writes nothing and
// records each container's payload size where the writing pass finds it
// again (the writer's header, boundary and object sizes, each level's table
// entry, the group's size word, the mark of the first triangle, line or
// point of each mesh, polyline, line or point list, a side table for the
// textures and materials); the writing pass then writes exact lengths
// without seeking back.
//
// The text forms (".vgf", ".vmf", id "ZEK-VIZ2") carry the same records as
// keywords and blocks.
//
// A geometry file holds one shape: a header (format version 2.08), the
// bounding box and sphere of its octree, and one object of its levels of
// detail, each level a list of groups with the appearance reference
// "<material file>:<appearance>", the back-face rule, the vertex format and
// the group's mesh (vertex pool, strips, connection lists), polylines,
// lines and points. Vertices are numbered per group through their work
// fields. Levels whose polyforms disagree about the reference point are
// written without one; a shape with only the level (0, -1) has its groups
// directly in the object.
//
// The material file holds the conversion's appearance file: its textures
// (named "<material file>_texture_<n>" in the order first needed) and its
// materials with only the values that differ from the defaults.
//
// Files are written through a temporary file renamed into place, confined
// to the conversion's output folder (conversion/dvfoutfile.h): a failed
// write leaves no file.
#pragma once

#include <string>

struct dvfFile;
struct dvfAssembly;
struct dappFile;

// The material file name the geometry files reference and the material
// file is named after: the conversion's name ("unnamed" without one).
std::string pmkMaterialFileName(const dvfFile* conversion);

// The geometry file's bytes for the node's shape, binary or (with `text`)
// the text form: false without a shape.
bool pmkGeometryBytes(dvfFile* conversion, dvfAssembly* node, std::string* out, bool text = false);
// Writes the node's shape to "<output folder>[/geometry][/<subfolder>]/
// <shape file name>", its ".???" ending replaced by ".bgf", or by ".vgf" in
// text form when the conversion's output asks for ascii files: 0, or -1
// when the node has no shape or the file cannot be written (error 11065
// binary, 11066 text).
int pmkGeometryWrite(dvfFile* conversion, dvfAssembly* node);

// The material file's bytes for the appearance file, binary or text: false
// without one.
bool pmkMaterialBytes(dvfFile* conversion, dappFile* appearances, std::string* out, bool text = false);
// Writes "<output folder>[/material][/<subfolder>]/<material file>.bmf"
// (".vmf" in text form): 0, or -1 when the appearance file is missing or
// the file cannot be written (error 11069 binary, 11072 text).
int pmkMaterialWrite(dvfFile* conversion, dappFile* appearances);

// Registers pmkGeometryWrite with the registry of writers.
void pmkRegisterWriters();
