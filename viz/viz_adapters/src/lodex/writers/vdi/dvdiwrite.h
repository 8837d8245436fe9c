// dvdiwrite.h: the VDI assembly file of a conversion (scene language
// versions 3 and 4).
//
// One text file holds the component tree as nested Assembly blocks: a
// header of comments (source, recipe, time, dependencies), the use of the
// materials library (the mock-up material file, written at the same time,
// writers/pmk/dpmkwrite.h), the default ambient and directional lights, and
// per component its transform (position, Z-X-Y Euler angles in degrees,
// scale), user data, the Visual block naming its mock-up geometry file
// (without extension) and its front and back material, the optional
// Collision and Constraints blocks, and its children. Version 4 gives
// every component an id, the path of names from the root ("/a/b"), made
// unique with "_1", "_2", ... .
//
// Template libraries (top-level templates) are written first: one with
// children as a DefineLibrary block holding them, one without as a
// UseLibrary line naming its file. A component that instances a template
// then refers to it ("lib_<file>/<name>" for a library, "<library>/<name>"
// for one of its children); a component with children of its own takes the
// template's in place, and one that is also named keeps a "_stub" assembly
// that refers to the template. With outputLibrary off, templates are
// written in place at every instance and only key-framed children of
// libraries are defined; outputTopLibrary still defines the library that
// holds the source's own top component. Components with key frames are
// written as their KeyFrames block alone; lights, cameras, annotations,
// the load flag, the background colour and the source's model unit are
// written as the scene model holds them, and the default lights unless the
// scene brings its own.
//
#pragma once

#include <cstdint>
#include <string>

struct dvfFile;

struct dvdiwOptions {
  int version = 4;           // 3 or 4
  int collide = 0;           // "collide": a Collision block after every Visual block
  int constrain = 0;         // "constrain": a Constraints block in every component
  int rot = 1;               // "rot": 1 turns the root from Z up to Y up while it is written
  int outputLibrary = 1;     // "outputLibrary": templates defined once and referred to
  int outputTopLibrary = 1;  // "outputTopLibrary": the source's own library defined even so
  int serverDetails = 0;     // "outputServerDetails": source comments name the locators
  std::string time;          // the time stamp comment; empty: none
  std::string mainInsert;    // "vdiMainIns": after the default lights
  std::string assemblyInsert;  // "vdiAssIns": after each Assembly header line without template
  std::string templateInsert;  // "vdiTassIns": after each Assembly header line with one
  std::string libraryInsert;   // "vdiLibIns": after each DefineLibrary header line
};

// The options of the conversion's recipe (adapter node): the integer keys,
// the insert files read whole (a CR before LF and a final Ctrl-Z dropped;
// an unreadable or empty file: warning "Failed to load vdi insert file
// [%s]" and no insert) and the local time.
dvdiwOptions dvdiwOptionsFromConversion(const dvfFile* conversion, int version);

// The file's text: true, or false after error 11158 (or an instancing
// budget exceeded). Component names have their '/' and '\' turned into '_'
// for good; the root's matrix is restored after the write.
bool dvdiwFileText(dvfFile* conversion, const dvdiwOptions& options, std::string* out);

// The writer of the writing stage: "<output folder>[/vdifiles]/<output
// name>.vdi", and the material file when the appearance file has
// materials. 1 written, 0 not.
int dvdiwWrite(dvfFile* conversion, int version);
int dvdiwWriteV3(dvfFile* conversion);
int dvdiwWriteV4(dvfFile* conversion);

// Metres per unit of a model length unit code; 0 for code 0 and codes
// beyond the table (nothing is written for them).
double dvdiwModelUnitFactor(int code);

// The bucket of a text in the id table: h = 5h + c over its bytes taken as
// signed values, from 0, with 32-bit wrap-around; unsigned h modulo
// `buckets`.
uint32_t dvdiwNameHash(const char* text, uint32_t buckets);

// Registers the two versions with the registry of writers.
void dvdiwRegisterWriters();
