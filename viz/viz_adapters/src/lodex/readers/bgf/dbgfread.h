// dbgfread.h: the BGF shape reader and the BMF material reader.
//
// Both kinds share one little-endian block format after the file id
// "ZEK-BIZ2": each block is a tag word (tag number in bits 0-7, bit 13 for
// the second tag table, the width of the length field in bits 14-15), a
// length of one, two or four bytes, and that many bytes of data, which for
// a container are its child blocks. The header block says which kind the
// file is.
//
// A BMF file fills the process-wide material library: textures keyed by
// their name in the file, and materials, each one named appearance. A BGF
// file adds its objects to the node's shape: each geogroup's polygons,
// strips, meshes, lines and points go into the body polyform's level of
// detail (by the LOD's distances) and the group of the geogroup's
// appearance. An appearance named in a BGF file ("file:name", looked up by
// the part after the last colon) is taken from the conversion's appearance
// file, else copied from the library, else made with only its name.
//
// Every length is checked against its container and the bytes left before
// anything is read, and every mesh index against the mesh's vertex list:
// a file that points outside fails the read with a numbered error. What
// was added before a failure stays in the shape.
#pragma once

#include <cstddef>
#include <cstdint>

struct dvfFile;
struct dvfAssembly;
struct dappFile;

// Reads the BGF or BMF file into the node (whose shape must not exist yet:
// error 11062): 0 on success, else non-zero with a numbered error.
int dbgfShapeRead(dvfFile* conversion, dvfAssembly* node, const char* path);
// The same over file bytes in memory (`path` names them in messages).
int dbgfShapeReadBytes(dvfFile* conversion, dvfAssembly* node, const uint8_t* bytes, size_t size,
                       const char* path);

// The material library that BMF files fill; made at the first call and
// kept for the process.
dappFile* dbgfMaterialLibrary();
// Empties the library (tests and fuzzing read many files in one process).
void dbgfMaterialLibraryClear();

// Registers the reader with the scene model's type dispatch.
void dbgfRegisterReader();
