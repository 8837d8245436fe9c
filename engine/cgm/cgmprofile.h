// cgmprofile.h: the CGM profile files: the text rules the export file
// ("OptCGMExp.prf", read by the writer) and the import file ("OptCGM.prf",
// read here) share, the font substitution rows both carry, and the import
// file itself.
//
// A profile file is text: one "key: value" per line (at most 2,048 bytes);
// blank lines and lines whose first character after blanks and tabs is '#'
// are skipped. Keys and values match by containment, ignoring case, so
// "CGM_Version: 4" and "  cgm_version:: v4" say the same.
//
// The import file has no sections: every line applies. Its keywords set the
// reader's settings (CGM_ReaderSettings) and stay there; the few that set
// export settings go to the writer through a sink it installs. Between
// "Font Table Import" and "End Font Table" stand font lines
// "CGMNAME[,bix];FACE[,bix];" (style letters: b bold, i italic, x a third
// style), which map the metafile's font names to faces for this import;
// between "Linetype Table" and "End Linetype Table" line-type lines
// "n,d1,d2,d3,d4,d5,d6;options" define what the standard line types 1-15
// draw. A malformed table line is refused, with a line in the platform log
// naming it, and the rest of the file still applies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/document/model/doctables.h"

// One row of a font substitution table: a name and style (bits: 1 bold, 2
// italic, 4 the third letter) mapped to another name and style.
struct FontSubstEntry {
  std::u16string source, target;
  uint16_t sourceStyle = 0, targetStyle = 0;
};

// Containment ignoring ASCII case.
bool CGM_ProfileContains(const std::string& text, const char* word);
// Hands every line that is not blank or a comment to `line` with its
// leading blanks and tabs removed, its key (up to the first ':') and its
// value (after the blanks, tabs and colons that follow); `line` answers
// false to stop. A status it returns other than 0 stops too and is
// answered.
int CGM_ForEachProfileLine(const std::string& text,
                           const std::function<int(const std::string& line, const std::string& key,
                                                   const std::string& value, bool* stop)>& line);

// The whole text of a profile file of the program folder. 0, kErrExists
// when it cannot be opened (missing included), kErrEndOfData when it cannot
// be read, or the folder's status.
int CGM_ReadProfileFile(const char* name, std::string* text);

// One font line "SOURCE[,bix];TARGET[,bix];" appended to the table (names
// at most 64 characters, blanks inside and at the end kept). A comment adds
// nothing; a line without both ';' adds nothing and sets *refused when
// given. 0 or kErrMemory.
int ParseFontMapLine(const std::string& line, std::vector<FontSubstEntry>* table, bool* refused = nullptr);

// One line-type line "n,d1,...,d6;options" into the 15 slots (slot n-1 for
// n from 1 to 15, the first line of a number winning): dotted when d1 is
// below -0.0001 (d1 -256, the rest 0), solid when every length is below
// 0.01 (all 0), else dashed; options naming "Arrow" or "Dot" choose the end
// drawn by a following "Start" or "End" option, and line ends add 4 to the
// kind. False (nothing stored) when a number is missing.
bool ParseLineTypeLine(const std::string& line, std::vector<LineStyleEntry>* slots);

// Export settings the import file may set too: -1 where it says nothing.
struct CgmImportProfileWriterFields {
  int16_t scalingMode = -1;
  int16_t maxTextLength = -1;
  int16_t useAps = -1;
  int16_t jpegQuality = -1;
};
// The writer's sink for those (copied); null removes it.
void CGM_SetImportProfileWriterSink(void (*sink)(const CgmImportProfileWriterFields& fields));

// What one import file gives.
struct CgmImportProfile {
  CgmImportProfileWriterFields writer;
  std::vector<FontSubstEntry> fonts;
  bool hasFontTable = false;
  std::vector<LineStyleEntry> lineTypes;  // 15 slots, key 0 empty
  int32_t refusedLines = 0;
};
// Parses the text of an import file into the reader's settings and *out.
// 0 or kErrMemory.
int CGM_ParseImportProfile(const std::string& text, CgmReaderOptions* o, CgmImportProfile* out);

// Reads "OptCGM.prf" of the program folder before a CGM import (file type
// 2; other types read nothing): the reader's settings take its keywords,
// the writer's sink its export fields, and its font and line-type tables
// serve the imports until DisposeCGMImportProfileTables. 0, or the status
// of a file that cannot be read (the settings then stay as they are and no
// tables are in force).
int LoadCGMImportProfile(int16_t fileType);
// Drops the import file's tables.
void DisposeCGMImportProfileTables();

// The font table of the import file in force (empty without one): the
// metafile's font names are looked up here before the reader's own map.
// The entry of equal name (ignoring case, and blanks, '-' and '_' as one)
// and style 0, else the last of equal name; false when none is.
bool CGM_ProfileFontFor(const std::u16string& cgmName, std::u16string* face, int16_t* style);
// The line-type table in force: each defined standard type gives the
// document's line style of that type its line ends, kind and dashes.
void ApplyProfileLineTypes(CgmReaderRecord* rec);
