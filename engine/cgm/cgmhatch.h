// cgmhatch.h: hatch styles that a metafile defines (HATCH STYLE DEFINITION).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"

// One definition as the element gives it: a negative index, parallel (0) or
// crossing (1) lines, two directions, the duty cycle (mm) and per line its
// gap width (in parts of the duty cycle) and line type.
struct CgmHatchDefinition {
  int16_t index = 0;
  int16_t style = 0;
  double direction[4] = {0, 0, 0, 0};
  double dutyCycle = 0;
  std::vector<int32_t> gaps;
  std::vector<int32_t> lineTypes;
};

// 0, or kErrCgmParamsExhausted for a definition that cannot make a finite tile:
// duty cycle of 0 or less, no gaps, gaps of both signs or all zero, a direction
// of length 0.
int ValidateCgmHatchDefinition(const CgmHatchDefinition& def);
// The repeating tile from (0, 0), at least 10 mm on each side.
FloatBounds HatchTileBounds(const CgmHatchDefinition& def);
// The line objects of one tile, pushed onto *lines (which the caller owns,
// also on failure). kErrCgmParamsExhausted for a refused definition or too many
// lines, kErrMemory.
int BuildCgmHatchLines(CgmReaderRecord* rec, const CgmHatchDefinition& def, GrObjectHandle* lines);
// The element handler: the hatching "CGM_Hatching_<n>" added to the
// document's table, or the entry of that name replaced under its key.
int ReadCgmHatchStyleDefinition(CgmReaderRecord* rec);

// ---- the stored definition ----------------------------------------------------
//
// A hatching made from a definition carries the definition itself, so that a
// later export writes it back unchanged: its group's object information has
// the hatching's name and one data attribute "CGM_HatchingDefinition" whose
// bytes are, little-endian and packed: i16 index, i16 style, four f64
// directions, f64 duty cycle, i32 line count n, then n pairs of i32 (gap
// width, line type): 48 + 8n bytes.
constexpr int32_t kCgmHatchBlobHead = 48;
constexpr const char16_t* kCgmHatchAttrName = u"CGM_HatchingDefinition";

std::vector<uint8_t> EncodeCgmHatchDefinition(const CgmHatchDefinition& def);
// False unless the bytes are exactly 48 + 8n long for their own n.
bool DecodeCgmHatchDefinition(const uint8_t* bytes, size_t count, CgmHatchDefinition* out);
// Gives the group an object information named `name` (with an automatic id
// from the group's object id) carrying the definition. 0 or kErrMemory.
int AttachHatchDefinition(GrObjectHandle group, const char16_t* name, const CgmHatchDefinition& def);

// ---- the thirteen built-in definitions -------------------------------------------
//
// The hatch indexes -1 to -13 that restricted profiles accept: 45 and 135
// degree lines (directions (10, 10) and (-10, 10)), duty cycles of 28, 49,
// 70 and 98 thousandths of an inch, line type 1.

// False for an index outside -13..-1.
bool StandardCgmHatchDefinition(int32_t index, CgmHatchDefinition* out);
// True when the definition equals the built-in one of its index: same style,
// directions within 0.01 degree, duty cycle within 0.01, same gaps and types.
bool IsStandardCgmHatchDefinition(const CgmHatchDefinition& def);

// ---- the writer side ---------------------------------------------------------------

// What the CGM writer hands to WriteCgmHatchStyleDefinitions: the version and
// profile it writes, the document's tables and drawing, and its element
// emitter, which takes the element's parameters in the stored layout above.
struct CgmHatchWriter {
  int16_t version = 4;
  int16_t profile = 1;
  const DocTables* tables = nullptr;
  GrObjectHandle drawing = nullptr;  // first object of the document's tree
  // The keys the drawing uses when already gathered (null: the drawing is
  // searched for each hatching).
  const struct TreeKeyUsage* usage = nullptr;
  int (*emitElement)(void* context, int cls, int id, const uint8_t* data, int32_t length) = nullptr;
  void* context = nullptr;
  // Filled: one {hatching key, CGM hatch index} per hatching of the table,
  // {0, 0} for a hatching not written.
  std::vector<std::pair<int32_t, int32_t>> hatchMap;
};

// The definition a hatching carries, ready for writing (45-degree
// directions as (+-1, +-1), others normalised); false when the hatching has
// none that can be used (no information, a name without "CGM_Hatching_" and
// a number other than 0, a first attribute of another name or kind, bytes of
// the wrong length).
bool GetHatchingCgmDefinition(const HatchingEntry& hatching, CgmHatchDefinition* out);
// Writes HATCH STYLE DEFINITION (class 2, id 18) for every hatching the
// drawing uses whose definition the profile accepts: profiles 1, 2, 11, 17,
// 18, 20 and 21 any, 3 to 8, 10, 16 and 19 only the built-ins, others none;
// at most 8 lines unless profile 1, at most 32 definitions unless profile 1.
// Nothing for version 2 or lower. 0, or the emitter's first failure.
int WriteCgmHatchStyleDefinitions(CgmHatchWriter* writer);

void CgmInstallHatchHandlers();

// ---- the hatch pattern library ----------------------------------------------------

// Reads the library drawing at `path` (UTF-16) into the document: 0, kErrBadArg when it is no CGM, or the import's status. The
// engine's assembly makes it the hatch library's reader (HL_SetLibraryReader),
// so the first reader of the hatchings (InitPatterns) finds the standard
// hatchings through it; that may be inside another import, of which this
// read is no part (ImportAside, ImportCgmResourceFile).
int ReadCgmHatchLibrary(const char16_t* path, DocumentRecord* doc);
