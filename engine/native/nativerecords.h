// nativerecords.h: the object records of the native object stream, beyond
// the stream's own (nativestream.h): drawn paths, meshes, text blocks,
// raster images and callouts, and the pending blocks of object information
// and model view state, with the group and layer hooks that go with them.
//
// Each kind is one reader (by tag) and one writer (by object type); the
// stream's tables take them all. The animation block (0xFB00) is the
// animation module's (NativeStreamHooks): without it such a block reads as
// unrecognised (kErrUnknownRecord) and the sequences of an object are not
// written.
//
// Readers follow the stream's rules: counts from the file are checked
// against the bytes that remain before anything is allocated for them, a
// damaged record (a run that overruns its object, a vertex index past the
// points, a form byte outside the forms) ends the read with its status
// (kErrBadFile, or kErrUnknownRecord for an unknown Bezier form), and the object half read is
// freed.
#pragma once

#include <cstdint>
#include <span>

#include "engine/document/records/grobject.h"
#include "engine/native/nativestream.h"

// The readers by tag and the writers by object type of this file's modules.
struct NativeRecordKind {
  uint16_t tag;
  NativeRecordReader reader;
};
struct NativeObjectKind {
  int16_t type;
  NativeObjectWriter writer;
};
std::span<const NativeRecordKind> NAT_ObjectRecordReaders();
std::span<const NativeObjectKind> NAT_ObjectRecordWriters();

// ---- object information (nativeinfo.cpp) ---------------------------------------------

// Reads a 0xFA00 block (its tag read) and leaves the ObjectInfo pending in
// the state, freeing one that no object took.
int ReadObjectInfoBlock(NativeStreamState* s);
// The block of the object's information (nothing without one).
int WriteObjectInfoBlock(NativeStreamState* s, GrObjectHandle obj);

// Link attributes of older files brought into today's form: `normalize`
// puts a link of a file whose writer version is 1280 into its canonical
// text; `convertLegacy` re-encodes an object link of a file before version
// 1792 with its behaviour word converted. Each works on the attribute's
// text Handle in place and returns 0 or its failure (which ends the read);
// an entry left null keeps the text as stored. The defaults are the links
// module's canonical form and behaviour conversion.
struct NativeLinkConversion {
  int (*normalize)(Handle* link);
  int (*convertLegacy)(Handle* link);
};
// Installs a copy (null restores the defaults).
void NAT_SetLinkConversion(const NativeLinkConversion* procs);

// ---- model view state (nativemodel.cpp) -----------------------------------------------

// Reads a 0xFC00 block (its tag read) and leaves the ModelViewState
// pending in the state, freeing one that no object took.
int ReadModelStateBlock(NativeStreamState* s);
// The block of the object's model view state: nothing when it has none, or
// when its referenced file is gone from the document (the state is then
// dropped, with container flag 2). Saving resets the state's colour to the
// defaults in the document too.
int WriteModelStateBlock(NativeStreamState* s, GrObjectHandle obj);

// The stream's group and layer hooks. A group just made takes the model
// number and mesh smoothing of its model state (3D groups always, plain
// groups when the number is above 0) and drops a state whose referenced
// file the document lacks. A group read whole gets, in files before 2594,
// its state's colour as a named entry of the document; in files up to
// 1792, its node names "_XPR" / "_XAS" as "PRT" / "ASM"; then its meshes
// merged and prepared and their strips built. A layer read whole gets its
// meshes' strips.
int NAT_ModelGroupOpened(NativeStreamState* s, GrObjectHandle group, bool is3D);
int NAT_ModelGroupRead(NativeStreamState* s, GrObjectHandle group, bool is3D);
int NAT_ModelLayerRead(NativeStreamState* s, GrObjectHandle layer);

// ---- paths (nativepaths.cpp) -------------------------------------------------------

int ReadPolylineRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadPolylineRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadRectangleRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadRectangleRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadPolygonRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadPolygonRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadEllipseRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadEllipseRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
// 0xF90C a thread, 0xF90D a half thread.
int ReadThreadRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadBezierRecord2D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int ReadBezierRecord3D(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);

// The writers pick the 2D or 3D form by the state's 3D depth.
int WritePolylineRecord(NativeStreamState* s, GrObjectHandle obj);  // types 1 and 4
int WriteRectangleRecord(NativeStreamState* s, GrObjectHandle obj);
int WritePolygonRecord(NativeStreamState* s, GrObjectHandle obj);
int WriteEllipseRecord(NativeStreamState* s, GrObjectHandle obj);
int WriteThreadRecord(NativeStreamState* s, GrObjectHandle obj);  // types 6 and 7
int WriteBezierRecord(NativeStreamState* s, GrObjectHandle obj);

// ---- meshes (nativemesh.cpp) --------------------------------------------------------

// Either encoding, by the file version.
int ReadMeshRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
// The little-endian encoding, only inside 3D groups, and only for a mesh
// with points and triangles (nothing at all is written otherwise).
int WriteMeshRecord(NativeStreamState* s, GrObjectHandle obj);

// ---- text blocks, raster images, callouts (nativetextrecord.cpp, ...) ----------------

// Information nodes (0xF917: id, text, then their children) and placed
// files (0xF918: id, cached box as six f32).
int ReadInfoNodeRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int WriteInfoNodeRecord(NativeStreamState* s, GrObjectHandle obj);
int ReadPlacedFileRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int WritePlacedFileRecord(NativeStreamState* s, GrObjectHandle obj);
int ReadTextRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int WriteTextRecord(NativeStreamState* s, GrObjectHandle obj);
// Images are written with PNG-coded pixels (lossless for every pixel map:
// tables, per-pixel transparency and the pixel type are kept) and their
// pixel size; their size in the drawing is stored through the resolutions.
int ReadRasterRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int WriteRasterRecord(NativeStreamState* s, GrObjectHandle obj);
int ReadCalloutRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle* list);
int WriteCalloutRecord(NativeStreamState* s, GrObjectHandle obj);
