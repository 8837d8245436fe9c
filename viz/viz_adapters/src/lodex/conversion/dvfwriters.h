// dvfwriters.h: the registry of writers and a conversion's writer registers.
//
// The output selection (dvfselect.h) names writers by kind: "ED version 3a
// assembly files", "OL version 8 shape files". The writers live above this
// library, each in its own module, so they cannot be called by name from
// here; instead each registers its function for its kind at start-up
// (dvfwRegisterAll in writers/ registers every writer built), and the
// selection looks the kind up. A selected kind whose writer is not
// registered is reported once per conversion and left out, so a recipe
// that asks for a format this build cannot write still converts to the
// others.
//
// A conversion keeps the writers selected for it in two registers: up to
// four assembly writers and up to five shape writers, called by the writing
// stage (dvfwrite.h) in registration order.
#pragma once

#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"

// Writer kinds, named after the files they write.
enum dvfWriterKind {
  // Assembly writers.
  DVF_WRITER_ED_V1 = 0,
  DVF_WRITER_ED_V1A,
  DVF_WRITER_ED_V2,   // ".hns" files, as the three below
  DVF_WRITER_ED_V2A,
  DVF_WRITER_ED_V3,
  DVF_WRITER_ED_V3A,
  DVF_WRITER_VDI_V3,
  DVF_WRITER_VDI_V4,
  DVF_WRITER_PS,      // the "_ps" structure file of the connection output
  // Shape writers.
  DVF_WRITER_HNG_V1,
  DVF_WRITER_OL_V4,
  DVF_WRITER_OL_V6,
  DVF_WRITER_OL_V7,
  DVF_WRITER_OL_V7A,
  DVF_WRITER_OL_V7B,
  DVF_WRITER_OL_V8,
  DVF_WRITER_BGF,
  DVF_WRITER_GBF,
  DVF_WRITER_HPGL_DRAWING,  // names its own ".plt" files
  DVF_WRITER_KINDS
};

// True for the kinds that write assembly files.
bool dvfWriterIsAssembly(int kind);
// The kind's name as the selection traces it ("ed v3a", "ol v8", "_ps",
// "hpgl shapeDrawing"); null outside the table.
const char* dvfWriterName(int kind);

// Registers (or, with null, removes) the writer of a kind. An assembly
// kind takes an assembly writer, a shape kind a shape writer; the other
// call for a kind is refused (false).
bool dvfWriterRegisterAssembly(int kind, dvfAssemblyWriter writer);
bool dvfWriterRegisterShape(int kind, dvfShapeWriter writer);
// The registered writer of a kind, or null.
dvfAssemblyWriter dvfWriterAssembly(int kind);
dvfShapeWriter dvfWriterShape(int kind);
// The kind a registered writer was registered for, or -1.
int dvfWriterKindOfShape(dvfShapeWriter writer);
int dvfWriterKindOfAssembly(dvfAssemblyWriter writer);
// Forgets every registration (tests).
void dvfWriterRegistryClear();

// --- a conversion's registers -------------------------------------------------
void dvfFileClearAssemblyWriters(dvfFile* conversion);
// Appends the writer; a null writer, one already registered or one beyond
// the register's size is ignored (the last with error 11233).
void dvfFileAddAssemblyWriter(dvfFile* conversion, dvfAssemblyWriter writer);
void dvfFileClearShapeWriters(dvfFile* conversion);
void dvfFileAddShapeWriter(dvfFile* conversion, dvfShapeWriter writer);
