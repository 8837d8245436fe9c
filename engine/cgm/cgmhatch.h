// cgmhatch.h: hatch styles that a metafile defines (HATCH STYLE DEFINITION).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/document/grobject.h"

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

// 0, or 601 for a definition that cannot make a finite tile: duty cycle of 0
// or less, no gaps, gaps of both signs or all zero, a direction of length 0.
int ValidateCgmHatchDefinition(const CgmHatchDefinition& def);
// The repeating tile from (0, 0), at least 10 mm on each side.
FloatBounds HatchTileBounds(const CgmHatchDefinition& def);
// The line objects of one tile, pushed onto *lines (which the caller owns,
// also on failure). 601 for a refused definition or too many lines, -50.
int BuildCgmHatchLines(CgmReaderRecord* rec, const CgmHatchDefinition& def, GrObjectHandle* lines);
// The element handler: the hatching "CGM_Hatching_<n>" added to the
// document's table, or the entry of that name replaced under its key.
int ReadCgmHatchStyleDefinition(CgmReaderRecord* rec);

void CgmInstallHatchHandlers();
