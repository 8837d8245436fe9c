// dvfwrite.h: the writing stage of a conversion.
//
// When a conversion's model has been read, its shapes go to the shape
// writers it selected, one shape file per node that has a shape, each
// written once and then freed (unless a writer keeps it); then the
// assembly writers write the structure. Readers may write shapes as they
// go (dvfAssemblyWriteShapeAfterRead) so that a large model never holds all
// its shapes at once; a node whose shape was written carries a flag and is
// skipped later. The stage ends with the ticket file of a repository.
#pragma once

#include <cstdint>

struct dvfFile;
struct dvfAssembly;

// Assembly flag: the node's shape has been written or dropped.
constexpr uint32_t kDvfAsmShapeWritten = 0x400;
// Second output flags word: shapes go out as they were read, unprepared.
constexpr uint32_t kDvfOutNoPreparation = 0x1;

// Writes the node's shape with every registered shape writer, then frees
// it unless a writer keeps it, and marks the node: 0, or -1 when a writer
// failed (the other writers still ran; the failure is also counted on the
// conversion, which fails its file at the writing stage). A node without a shape file name
// gets one ("<name>.???", the writer gives the extension) unless the only
// writer is the drawing writer, which names its own files. Before the
// writers the shape is prepared for output (dvfprepare.h) unless the
// conversion's second output flags say not to.
int dvfAssemblyWriteShape(dvfFile* conversion, dvfAssembly* node);
// As dvfAssemblyWriteShape, but nothing for a node without a shape or in
// single-shape output: the readers' call right after a shape is read.
int dvfAssemblyWriteShapeAfterRead(dvfFile* conversion, dvfAssembly* node);
// The assembly readers' shape hook: the node's shape file read
// (dvfAssemblyReadShape with the readers' flags) and, with
// kDvfReadShapeWrite, written and freed at once
// (dvfAssemblyWriteShapeAfterRead). The result of the read.
int dvfAssemblyReadShapeThenWrite(dvfFile* conversion, dvfAssembly* node, uint32_t flags);
// Every node of a sibling list and, depth first, of their children.
int dvfAssemblyListWriteShapes(dvfFile* conversion, dvfAssembly* first);
// The shapes of the top-level assemblies, then of the root's tree.
int dvfFileWriteShapes(dvfFile* conversion);
// Unique instance names among siblings from an attribute's value: the
// first node with value v is named v, the next v_0, v_1, ...; nodes without
// the attribute (nor in their property sets or instanced assembly) keep
// their names. 1, or 0 when no table could be made.
int dvfAssemblyListNameByAttribute(dvfAssembly* first, const char* attribute);
// The writing stage: the libraries ordered (dvforder.h), names from
// "compIdParam", the shapes, the assembly
// writers in order, the ticket file of a repository. 1 success, 0 when an
// assembly writer failed, -1 when one failed fatally (the stage stops).
// A shape that could not be written, in the stage or at any time before,
// fails the file: error 11237, no assembly writer runs, no ticket, 0; so do
// libraries whose cycle could not be broken (errors 11100, 11102). What the
// writers make is noted on the conversion (dvfOutputNoteWrites).
int dvfFileWriteOutputs(dvfFile* conversion);
// The ticket file of a repository conversion: <folder>/<subfolder>.ini.
// 0, or -1 when it cannot be written (nothing is reported).
int dvfFileWriteTicket(dvfFile* conversion);
