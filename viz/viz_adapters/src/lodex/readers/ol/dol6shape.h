// dol6shape.h: reading an OL shape file of versions 6, 7 and 8 into a node.
//
// Section 0 carries what is not B-rep topology: the symbol table later
// symbol references index, materials, textures and appearances (numbered
// in file order, shared through the conversion's appearance file so equal
// records become one), and the bodies with their placement and their
// tessellated polyforms. A shape made only of meshes is read completely
// from it.
#pragma once

struct dol6Reader;
struct dvfFile;
struct dvfAssembly;

// Reads the records of section 0 after dol6BeginSection(r, 0), up to the
// section's end record. 0 or -1.
int dol6ReadShapeSection(dol6Reader* r);

// Reads the OL file of `version` (6, 7 or 8; either encoding) into the
// node's new shape. 0 or -1 with a numbered error.
int dol6ShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path, int version);
// Reads shape `index` of a package file. 0 or -1.
int dol6PackageShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path, int index);

// Registers the readers of OL v6-v8 files and of packages with the scene
// model's type dispatch.
void dol6RegisterReaders();
