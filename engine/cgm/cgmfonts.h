// cgmfonts.h: CGM font names to the system's fonts.
//
// A CGM metafile names its fonts in FONT LIST; text elements then refer to
// them by position. The reader maps each name to a face of the font list and
// a style (bit 0 bold, bit 1 italic). Names are compared in a normal form
// (case, '-', '_' and blanks ignored: "Times-Roman", "TIMES_ROMAN" and
// gnuplot's "Times Roman" are one name):
//   1. the substitution table (the Hershey stroke fonts of older writers,
//      and whatever settings add);
//   2. the standard PostScript names of the 35 base fonts with their style
//      words ("Helvetica-BoldOblique", "Times-Italic", "Courier-Bold",
//      "NewCenturySchlbk-Roman"), to the faces standing for them (the URW
//      base-35 families);
//   3. a face of the font list of exactly that name, also with trailing
//      style words ("Bold", "Italic", "Oblique", ...) cut off into the style;
//   4. the face the system's font configuration substitutes for the name,
//      asked in that style;
//   5. the table's wildcard entry, and last the default face.
// FONT PROPERTIES refine the entries they describe: their posture and weight
// set the style, and their family replaces a name that only steps 4 and 5
// could answer.
//
// The substitution table of the import is its own: export profiles that
// change their own table do not change what an import sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cgm/cgmparams.h"

struct CgmReaderRecord;
struct CgmFontEntry;

// Fills the substitution table with its defaults once per process.
void InitCgmFontMap();

// A font name without the style words it ends in ("Times-Roman" is
// "Times", "Helvetica-BoldOblique" "Helvetica" in style 3), and their style.
std::u16string CgmFontFamilyName(const std::u16string& name, int16_t* style);

// The normal form of a font name: upper case, every run of '-', '_' and
// blanks one '_', none at either end.
std::u16string NormalCgmFontName(const std::u16string& name);

// Looks a CGM font name up in the substitution table (in normal form);
// false when it is not there. "*" is the wildcard entry.
bool MapCgmFontName(const std::u16string& cgmName, std::u16string* face, int16_t* style);

// Adds or replaces an entry (for settings and tests).
void SetCgmFontMapEntry(const std::u16string& cgmName, const std::u16string& face, int16_t style);

// The font id of a face, falling back to the default face; 0xFFFF none.
int16_t FindCgmTextFont(const std::u16string& face);

// Line metrics of a font at size 96; the fixed fallback when it cannot be
// measured.
void MeasureCgmFont(CgmFontEntry* entry);

// Entry 1 of the reader's font table (and every other entry there is): the
// default face, style 0, looked up at its first use (SettleCgmFontEntry).
int InitCgmFontTable(CgmReaderRecord* rec);
// Looks up the default face of an entry that waits for it (its id and
// metrics); nothing for any other entry.
void SettleCgmFontEntry(CgmFontEntry* entry);

// Resolves one FONT LIST name into a font table entry (name as changed by
// the lookup kept in the entry).
void ResolveCgmFontName(const std::u16string& name, CgmFontEntry* entry);

// ---- FONT PROPERTIES -------------------------------------------------------------
//
// Read: a metafile's font properties are checked (an indicator outside 1..14
// gives kErrCgmParamsExhausted; a repeated one replaces the earlier). Those
// that name a font index of FONT LIST refine its entry: posture (oblique and
// italic kinds) and weight (semibold and above) give the style, and the family
// replaces the face when the name itself found none of its own.
// Written: for every font of the writer's list that is not a standard
// PostScript name, the seven properties that describe it (index, family,
// posture, weight, proportionate width, design group, structure).

// One property record: indicator 1..14, priority, and its value as a
// structured data record of one member.
struct CgmFontProperty {
  int32_t indicator = 0;
  int32_t priority = 0;
  CgmSdr value;
};

// The FONT PROPERTIES handler.
int ReadCgmFontProperties(CgmReaderRecord* rec, int cls, int id);

// A font of the writer's list: its name and style (bit 1 bold, bit 2 italic).
struct CgmWriterFont {
  std::u16string name;
  int16_t style = 0;
};

// What the CGM writer hands to WriteCgmFontProperties.
struct CgmFontPropertyWriter {
  int16_t version = 4;
  int16_t profile = 1;
  std::vector<CgmWriterFont> fonts;  // entry i is font index i + 1
  // Emits one FONT PROPERTIES element (class 1, id 21); 0 or a status.
  int (*emitElement)(void* context, const std::vector<CgmFontProperty>& properties) = nullptr;
  void* context = nullptr;
};

// True when the profile takes the name as one of its standard PostScript
// fonts (Times, Helvetica, Courier and Symbol, and OCRB for profiles 3 to 8,
// 16 and 19; case ignored). Profiles other than 2 to 8 and 16 to 21 take
// every name.
bool IsStandardPostScriptFont(int16_t profile, const std::u16string& name);
// Writes FONT PROPERTIES for every font the profile does not know; nothing
// for version 2 or lower or profiles outside 2 to 8 and 16 to 21. 0 or the
// emitter's first failure.
int WriteCgmFontProperties(CgmFontPropertyWriter* writer);
