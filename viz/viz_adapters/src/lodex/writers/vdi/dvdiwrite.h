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
// A component that instances a template is written with the template in
// place: it takes the template's geometry, appearance, hidden flag, user
// data, transform (when its own is the identity) and children. The scene
// model keeps no library files, key frames or lights of components, so
// those blocks are not written.
//
// Texts are written escaped: control bytes and bytes above 0x7E as
// "\0x%02x" (after conversion to the output character set), '"' and '\'
// behind a backslash, and in names each ':' as "_|_".
//
// The file is written through a temporary file renamed into place, so a
// failed write (a nameless component without template: error 11158, or an
// unwritable file: 11159) leaves no file and the result is 0.
#pragma once

#include <cstdint>
#include <string>

struct dvfFile;

struct dvdiwOptions {
  int version = 4;           // 3 or 4
  int collide = 0;           // "collide": a Collision block after every Visual block
  int constrain = 0;         // "constrain": a Constraints block in every component
  int rot = 1;               // "rot": 1 turns the root from Z up to Y up while it is written
  std::string time;          // the time stamp comment; empty: none
  std::string mainInsert;    // "vdiMainIns": after the default lights
  std::string assemblyInsert;  // "vdiAssIns": after each Assembly header line
};

// The options of the conversion's recipe (adapter node): the integer keys,
// the insert files read whole (a CR before LF and a final Ctrl-Z dropped;
// an unreadable or empty file: warning "Failed to load vdi insert file
// [%s]" and no insert) and the local time.
dvdiwOptions dvdiwOptionsFromConversion(const dvfFile* conversion, int version);

// The file's text: true, or false after error 11158. Component names have
// their '/' and '\' turned into '_' for good; the root's matrix is restored
// after the write.
bool dvdiwFileText(dvfFile* conversion, const dvdiwOptions& options, std::string* out);

// The writer of the writing stage: "<output folder>[/vdifiles]/<output
// name>.vdi", and the material file when the appearance file has
// materials. 1 written, 0 not.
int dvdiwWrite(dvfFile* conversion, int version);
int dvdiwWriteV3(dvfFile* conversion);
int dvdiwWriteV4(dvfFile* conversion);

// The bucket of a text in the id table: h = 5h + c over its bytes taken as
// signed values, from 0, with 32-bit wrap-around; unsigned h modulo
// `buckets`.
uint32_t dvdiwNameHash(const char* text, uint32_t buckets);

// Registers the two versions with the registry of writers.
void dvdiwRegisterWriters();
