// cgmapsprefs.h: the preferences our own writer stores as application
// structures, read back into a document's preferences block.
//
// The current form is one structure (QorStructure) whose attributes carry the
// preference sub-records and the resource tables; the older form used one
// structure per block. Each preference attribute is read into a copy of the
// block and counts only when it has exactly the shape the writer gives it, so
// a damaged attribute changes nothing.
#pragma once

#include <string_view>
#include <vector>

#include "engine/cgm/cgmaps.h"
#include "engine/document/records/docprefs.h"

// The word an attribute of the current structure is taken for: the first of
// the writer's words that contains the whole name (so "prefs" is taken for
// "gridprefs"), or an empty view when none does (names compare with case).
std::u16string_view ApsPreferenceWord(std::u16string_view name);

// Reads one preference attribute (word as ApsPreferenceWord gives it) into
// prefs. Answers false and leaves prefs alone when the word names no
// preference sub-record or the value has another shape.
bool ReadApsPreference(std::u16string_view word, const SdrRecord& value, DocPrefs* prefs);

// Every preference attribute of the current structure into prefs, each on its
// own; table, text format and callout attributes are passed over. Answers the
// number of attributes taken.
int ReadApsPreferences(const std::vector<ApsAttribute>& attributes, DocPrefs* prefs);

// The older block: exactly seven attributes containing "grid", "window",
// "shadow", "gw", "background", "line" and "rest" in that order. Answers
// false and leaves prefs alone unless all seven read.
bool ReadOldApsPreferences(const std::vector<ApsAttribute>& attributes, DocPrefs* prefs);

// Multiplies the lengths among the preferences: the minimum shadow width,
// the ten thread values and the two thick/thin thresholds.
void ScaleDocPrefs(DocPrefs* prefs, double factor);

// The "textformat" and "callout" attributes of the current structure belong
// to the callout module, whose readers an import hands to its record
// (rec->styleReaders); without them those attributes are passed over. The callout style reader matches or appends
// the style itself and answers its key through *key (-1 when it skipped the
// attribute); the style's pens, line styles, shadows and colours are still
// the file's positions then, and are translated with the other tables'.
// Each answers 0, or a status that ends the structure's reading (kErrMemory).
struct CgmPrefStyleReaders {
  int (*readTextFormat)(CgmReaderRecord* rec, const SdrRecord& value) = nullptr;
  int (*readCalloutStyle)(CgmReaderRecord* rec, const SdrRecord& value, int32_t* key) = nullptr;
};

// Structure ends: store what was read in the document of the import and pop
// the structure (its objects stay). The current structure reads its
// attributes in order: preferences, then the table entries (cgmapstables.h);
// the first non-zero status ends the reading and is answered. Only when
// every attribute was read are the tables' file positions translated and,
// when the reader's scale factor is not 1 (and is finite and positive), the
// tables, text formats and preferences scaled by it.
int EndPreferenceAps(CgmReaderRecord* rec);
int EndOldPreferencesAps(CgmReaderRecord* rec);
