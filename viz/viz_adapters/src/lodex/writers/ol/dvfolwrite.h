// dvfolwrite.h: the OL shape writer of versions 6, 7 and 8.
//
// One call stores the shape of one assembly node as one OL file, in text
// ("ascii") or binary form:
//   magic ("ZEK-OL06", "ZEK-OL07" or "ZEK-OL08"), form marker ("A \n", or
//   "BL" / "BB" for binary little- or big-endian), the header with its
//   section directory, then the sections: 0 always (appearances,
//   attributes, features, mass properties, tolerances, bodies with their
//   polyforms), 1 when the shape has regions (shells, faces, edge lists and
//   their edges), 2 when it has wireframes, and 3, or 4 in double
//   precision, when it has curves or surfaces (surfaces, loops, curves,
//   parameter-space curves).
// A binary section is one gzip member of its own starting at the offset the
// header gives; the header is written with placeholder offsets and filled
// in once the sections are laid out, at the same size.
//
// Five writer ids choose the format's version: 1 v6, 2 v7, 3 v7a, 4 v7b,
// 5 v8. They differ only in a few records: the markup text conversion of
// v6 and v7, mesh points (ids 3-5), the layer rule (ids 4 and 5) and the
// shape tolerances (id 5).
//
// Records refer to each other by numbers handed out from 0 per kind in the
// order a single walk of the shape meets them: regions and wireframes in
// list order, a face's surface when the face is written (shared surfaces
// keep their first number), loops with the outer loop first, an edge when
// an edge list, a wireframe or a coedge first names it, a curve when an
// edge or a surface first names it (members of a composite before it). The
// numbers live in the writer, never in the scene records.
//
// Scene lists kept newest first (bodies, regions, shells, groups of a
// level, triangles, lines, strips) are written oldest first, so that the
// reader, which adds at the front, gives them back in the order they had.
// Faces and curve lists are written in list order (the readers restore the
// file order there).
//
// The writing pass gives every face with a surface a NURBS form of it as
// its secondary surface (kept: later writes find it there). The loops of a
// face whose NURBS surface is not reversed run the other way in the file;
// they are turned for the write and back afterwards, so that writing a
// shape twice, or with other writers after this one, sees the same loops.
//
// Failures are numbered errors: 11235 and 11236 the file cannot be written
// (dvfoutfile.h), 11145 to 11149 curve and surface kinds (the record is
// still written), 11151 to 11154 a section that cannot be compressed, 11205
// a node without a shape.
#pragma once

#include <cstdint>
#include <string>

struct dvfFile;
struct dvfAssembly;
struct dregNode;

// Writer ids.
enum : int { DVF_OL_V6 = 1, DVF_OL_V7 = 2, DVF_OL_V7A = 3, DVF_OL_V7B = 4, DVF_OL_V8 = 5 };

// The writer id of an "outputHNView" value: 600-620 v6, 621-699 v7,
// 700-799 v7a, 800-999 v7b, 1000 and above (but 2000) v8; 0 for values
// that select another writer (1-599 the v4 writer, 2000 HNG) or none.
int dvfOLWriterIdFromVersion(int outputHNView);

struct dvfOLOptions {
  bool ascii = false;            // "outputAsciiOL"
  bool bigEndian = false;        // binary items big-endian ("BB")
  bool doublePrecision = false;  // "outputDoublePrecision" 1: geometry as 64-bit values
  bool analytical = false;       // "outputAnalytical": faces keep their analytic surfaces
  bool massProperties = false;   // "outputMassProps"
  int compactSize = 0;           // "compactOLSize": vertices carry positions only
  int skipSecondary = 0;         // "skipSecondaryRep"
};

// The options from the conversion's output flags (ascii 0x800, analytical
// 0x20, mass properties 0x40000; double precision 0x100 of the second word)
// and the recipe keys "outputDoublePrecision", "compactOLSize" and
// "skipSecondaryRep" (a null recipe gives the defaults).
dvfOLOptions dvfOLOptionsFromRecipe(const dvfFile* conversion, dregNode* recipe);

// The file's bytes for the node's shape. False, with error 11205, when the
// node has no shape. The shape is changed as the header says.
bool dvfOLShapeBytes(const dvfFile* conversion, dvfAssembly* node, int writerId,
                     const dvfOLOptions& options, std::string* out);

// Writes the file to `path`, confined to the conversion's output folder
// and renamed into place once complete (dvfoutfile.h), so a failed write
// leaves no half file: 0 written, -1 failed (11235 or 11236 when the file
// cannot be written there, 11205 without a shape).
int dvfOLShapeWrite(const dvfFile* conversion, dvfAssembly* node, const char* path, int writerId,
                    const dvfOLOptions& options);

// The five versions with their writer ids.
int dvfOLShapeWriteV6(const dvfFile* conversion, dvfAssembly* node, const char* path,
                      const dvfOLOptions& options);
int dvfOLShapeWriteV7(const dvfFile* conversion, dvfAssembly* node, const char* path,
                      const dvfOLOptions& options);
int dvfOLShapeWriteV7a(const dvfFile* conversion, dvfAssembly* node, const char* path,
                       const dvfOLOptions& options);
int dvfOLShapeWriteV7b(const dvfFile* conversion, dvfAssembly* node, const char* path,
                       const dvfOLOptions& options);
int dvfOLShapeWriteV8(const dvfFile* conversion, dvfAssembly* node, const char* path,
                      const dvfOLOptions& options);

// A markup text as the version stores it. Version 6 (writer id 1) spells
// the escapes of super- and subscripts, degree and plus-minus signs and
// the other '%' codes in its own way (errors 11140 to 11143 for script
// modes out of step, the rest of the text still converted); version 7
// (id 2) turns only "%1SD" and "%1SP" into the Latin-1 degree and
// plus-minus bytes; later versions keep the text.
std::string dvfOLMarkupTextConvert(const char* text, int writerId);

// Registers the shape writers of OL v4 and v6-v8 with the writer registry
// (dvfwriters.h). Each writes the node's shape to the conversion's folder
// under the node's shape file name with the extension ".ol"
// (dvfFileShapeOutputPath), with the options of dvfOLOptionsFromRecipe
// (v4: binary unless "outputAsciiOL").
void dvfOLRegisterWriters();
