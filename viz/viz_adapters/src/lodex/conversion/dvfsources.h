// dvfsources.h: the files a conversion reads or refers to.
//
// A conversion keeps one source record per file: its own source, the files
// it converts as libraries, the files it links to, and the dependencies it
// neither converts nor links. Each record is asked for by path, locator,
// part and form, and gets the name its output is written under once, when
// it is made. The first record made becomes the conversion's own source,
// and making it settles the conversion's output folder, subfolder and name
// (dvfnames.h).
#pragma once

struct dvfAssembly;
struct dvfFile;
struct dvfSource;

// Source kinds.
enum {
  DVF_SOURCE_ASKED = 1,       // a reference whose treatment is decided when made (3 or 4)
  DVF_SOURCE_CONVERTED = 3,   // converted by this conversion
  DVF_SOURCE_LINKED = 4,      // written by reference, not converted here
  DVF_SOURCE_DEPENDENCY = 5,  // neither converted nor linked, or not found
  DVF_SOURCE_AS_GIVEN = 6,    // its output name is its path (a URL)
  DVF_SOURCE_EXTERNAL = 16,   // identified by path and output name only
};

// The record of that path, locator, part and form (and output name, when
// given; its extension ".hns", ".ed" or ".vdi" is ignored) whose kind
// matches; with `create`, a record of kind 4 or 5 asked as 3 or 4 takes
// the asked kind, one of kind 4 or 5 serves a kind 5, one of kind 3 any
// kind, and a new record is made when none matches. Other kinds draw a
// warning ("incompatible types") and the search goes on.
dvfSource* dvfFileFindSource(dvfFile* conversion, int kind, const char* path, const char* locator,
                             const char* part, const char* form, const char* outputName, bool create);
// Finds or makes the record (locating the file through the recipe's search
// rules first) and gives it its output file name. Never null.
dvfSource* dvfFileGetCreateSource(dvfFile* conversion, int kind, const char* path, const char* locator,
                                  const char* part, const char* form, const char* outputName);
// The kind-16 record of that path and output name, made when missing.
dvfSource* dvfFileAddExternalReference(dvfFile* conversion, const char* path, const char* outputName);

// Makes `node` instance the file the source texts name: the record is
// found or made (dvfFileGetCreateSource) and the conversion's library for
// it, a top-level assembly named "lib_" and the output file name, is found
// or made; for a file converted here (kind 3) the library gets a child
// named after the file, which is what the node instances. For a linked
// file the library stays an empty placeholder until the file's model is
// merged in (dvfflatten.h). The instanced assembly, or none when the
// instance would close a cycle (error 11001).
dvfAssembly* dvfAssemblyInstanceSource(dvfFile* conversion, dvfAssembly* node, int kind, const char* path,
                                       const char* locator, const char* part, const char* form,
                                       const char* outputName);

// The record of the file a template library stands for: the conversion's
// record of the library's file (kind, path, part and form as the library
// has them; its output name with it), else the library's own, or none for a
// library that names no file.
const dvfSource* dvfAssemblyLibraryRecord(const dvfFile* conversion, const dvfAssembly* library);
// The template library holding the conversion's own source file, or none;
// its first child is the component the source file stands for. Without
// one, the root is that component.
dvfAssembly* dvfFileTopLibrary(const dvfFile* conversion);
dvfAssembly* dvfFileTopComponent(const dvfFile* conversion);
