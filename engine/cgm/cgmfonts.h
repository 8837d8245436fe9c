// cgmfonts.h: CGM font names to the system's fonts.
//
// A CGM metafile names its fonts in FONT LIST; text elements then refer to
// them by position. The reader maps each name to a face of the font list:
// first through its substitution table (the 39 standard CGM and Hershey
// names to Arial, Times New Roman, Courier New and Symbol with a style),
// then by a system font of exactly that name (also with " BoldOblique",
// " Oblique" or " Bold" cut off, which gives the style), then through the
// table's wildcard entry, and last the default face.
//
// The substitution table of the import is its own: export profiles that
// change their own table do not change what an import sees.
#pragma once

#include <cstdint>
#include <string>

struct CgmReaderRecord;
struct CgmFontEntry;

// Fills the substitution table with its defaults once per process.
void InitCgmFontMap();

// Looks a CGM font name up in the substitution table (case-insensitive);
// false when it is not there. "*" is the wildcard entry.
bool MapCgmFontName(const std::u16string& cgmName, std::u16string* face, int16_t* style);

// Adds or replaces an entry (for settings and tests).
void SetCgmFontMapEntry(const std::u16string& cgmName, const std::u16string& face, int16_t style);

// The font id of a face, falling back to the default face; 0xFFFF none.
int16_t FindCgmTextFont(const std::u16string& face);

// Line metrics of a font at size 96; the fixed fallback when it cannot be
// measured.
void MeasureCgmFont(CgmFontEntry* entry);

// Entry 1 of the reader's font table: the default face, style 0.
int InitCgmFontTable(CgmReaderRecord* rec);

// Resolves one FONT LIST name into a font table entry (name as changed by
// the lookup kept in the entry).
void ResolveCgmFontName(const std::u16string& name, CgmFontEntry* entry);
