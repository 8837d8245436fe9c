// cgmapswrite.h: the writer side of application structures: an ApsEntry
// built with SdrAddMember turned into binary CGM elements.
//
// The CGM writer owns the file, its precisions and its element framing; it
// hands an emitter whose `element` procedure receives each element's class,
// id and parameter bytes. This module only encodes: BEGIN APPLICATION
// STRUCTURE, one APPLICATION STRUCTURE ATTRIBUTE per attribute with a name,
// BEGIN APPLICATION STRUCTURE BODY, and END APPLICATION STRUCTURE.
//
// Encoding of a record: the byte count of the members (as a CGM string
// length), then per member its data type (index), its count (integer) and
// the values at the writer's precisions below.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmaps.h"

// The precisions the writer declared in its metafile descriptor.
struct CgmWriterPrecisions {
  int32_t indexBits = 16;    // 16 or 32
  int32_t integerBits = 16;  // 16 or 32
  bool realFloat = false;    // false: 32-bit fixed point 16.16; true: IEEE 32-bit
  bool vdcReal = false;      // false: integer VDC at vdcIntegerBits; true: IEEE 32-bit
  int32_t vdcIntegerBits = 16;
};

struct CgmApsEmitter {
  void* context = nullptr;
  // One element; a non-zero status ends the emission and is returned.
  int (*element)(void* context, int cls, int id, const std::vector<uint8_t>& params) = nullptr;
  CgmWriterPrecisions precisions;
  // A writer that encodes structures itself (in clear text as well as in
  // binary) takes each structure's beginning and end whole; `element` then
  // sees none of their elements.
  int (*beginStructure)(void* context, const ApsEntry& entry) = nullptr;
  int (*endStructure)(void* context) = nullptr;
};

// The parameter bytes of one record. kErrCgmParamsExhausted for a member of a
// type the writer does not write or a value that does not fit its precision.
int EncodeSdr(const SdrRecord& sdr, const CgmWriterPrecisions& p, std::vector<uint8_t>* out);

// BEGIN APPLICATION STRUCTURE, the attributes with a name, BEGIN BODY.
int EmitApsBegin(const CgmApsEmitter& emitter, const ApsEntry& entry);
// END APPLICATION STRUCTURE.
int EmitApsEnd(const CgmApsEmitter& emitter);

// Empties an entry for building: no identifier, type, attributes or
// objects, inheritance 0.
void ClearApsEntry(ApsEntry* entry);
// Appends an empty attribute of a name and returns its record for
// SdrAddMember.
SdrRecord* AddWriterApsAttribute(ApsEntry* entry, std::u16string_view name);
