// filesettings.h: the settings value stored with each referenced file of a
// native drawing (the table of referenced files, nativeblock.h).
//
// A referenced file remembers the settings with which it was brought in:
// a small record whose layout depends on the file's FileFormatCode. The
// fields are carried, not interpreted: the importer of each format owns
// their meaning, so they are named by letter in memory order (a, b, c ...)
// and the file stores them in the order the table of each code gives.
// Numbers are big-endian, names short strings in the document's wide-text
// form (the reader keeps 63 characters of the 64-unit names, 255 of code
// 21's, 31 of code 5's entry and sub-entry names).
//
// In memory a value is one OSM Ptr (FileReferenceEntry::settings) holding
// the code's record (the FileSettings records of importsettings.h); code 5's lists follow its fixed part in the same
// block (entries, each followed by its i32 values and its sub-entries), so
// that every value copies and frees as one block.
//
// Differences by file version on reading: codes 6 and 7 store d, i, j, k
// and l only after 1793 and only m before 1793 (n becomes 0); code 28
// stores f from 2565 (older files take 0). Codes 6 and 7 keep j before k on
// file, as the writer puts them.
//
// Statuses: 0, kErrMemory out of memory, the read's or write's status; a count
// that the remaining bytes cannot hold gives kErrBadFile.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/import/importsettings.h"
#include "qor_common/files/osfile.h"

// The size of a code's fixed record (0: the code stores nothing).
int32_t FileSettingsSize(int16_t code);

// Writes the value in its code's layout (nothing for codes without one; a
// null value as the record of zeros, which is what the reader takes).
int WriteFileSettingsValue(int16_t code, FileRecord* file, Ptr value, bool wide);
// Reads a value of the code into a new Ptr (null and 0 for codes without one).
int ReadFileSettingsValue(Ptr* out, FileRecord* file, int16_t code, uint32_t version, bool wide);
