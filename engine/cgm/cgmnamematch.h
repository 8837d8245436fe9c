// cgmnamematch.h: the standard resources' names in the five editions of the
// authoring product, for matching what a metafile names.
//
// A new document starts with standard resources (two layers, four pens,
// sixteen line styles, four shadows, White and Black, two views, a "Normal"
// callout style and text format), each named in the language of the edition
// that made it. A metafile written by one edition must update those entries
// of a document opened in another instead of duplicating them, so a name
// read from a file matches an entry when it equals the entry's own name or,
// for an entry whose key selects a row of the tables, any of that row's five
// names. Names compare exactly, with case.
//
// The Japanese names are held as a Japanese edition's text arrives when its
// Shift-JIS bytes are read through the Western code page: every byte becomes
// the Windows-1252 character of that value, and the five bytes Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become those code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/document/records/grobject.h"

enum class StdNameTable { kLayer, kPen, kLineStyle, kShadow, kColor, kView, kCalloutStyle, kTextFormat };

// The name of row `key` of a table in language `lang` (0 German, 1 English,
// 2 French, 3 Italian, 4 Japanese); empty when the table has no such row.
// Layers are keyed by LayerKind (1 standard, 2 background); colours by id.
std::u16string StandardName(StdNameTable table, int32_t key, int lang);

// The Windows-1252 reading of 8-bit text (see above).
std::u16string Cp1252Reading(std::string_view bytes);

// True when `name` equals the entry's own name, or the entry's key selects a
// row of the table and `name` equals one of its five names.
bool IsStandardEntryName(StdNameTable table, int32_t key, std::u16string_view entryName,
                         std::u16string_view name);
inline bool IsStandardPenName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kPen, key, entryName, name);
}
inline bool IsStandardLineStyleName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kLineStyle, key, entryName, name);
}
inline bool IsStandardShadowName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kShadow, key, entryName, name);
}
inline bool IsStandardColorName(int32_t id, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kColor, id, entryName, name);
}
inline bool IsStandardViewName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kView, key, entryName, name);
}
inline bool IsStandardCalloutStyleName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kCalloutStyle, key, entryName, name);
}
inline bool IsStandardTextFormatName(int32_t key, std::u16string_view entryName, std::u16string_view name) {
  return IsStandardEntryName(StdNameTable::kTextFormat, key, entryName, name);
}

// The first live layer of a chain that matches the name by its own name or
// by its kind (standard or background); null when none.
GrObjectHandle IsStandardLayerName(GrObjectHandle chain, std::u16string_view name);
