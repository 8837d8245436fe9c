// pbstr.h: BSTR, the strings of the automation interfaces.
//
// A BSTR points at UTF-16 text that carries its length (a u32 byte count
// just before the text) and a terminator after it, so it may hold NULs and
// still be read as a C string. A null BSTR is the empty string: every
// reader here treats it so. A BSTR belongs to whoever the interface says:
// a callee allocates its out strings, the caller frees them with
// COM_FreeString.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using BSTR = char16_t*;

// A new BSTR holding `count` units of text (text may be null: zeroed
// units). Null when the memory cannot be had or the count is absurd.
BSTR COM_AllocStringLen(const char16_t* text, uint32_t count);
// A new BSTR copying the terminated text; null for null.
BSTR COM_AllocString(const char16_t* text);
BSTR COM_AllocString(std::u16string_view text);
// Frees a BSTR; null is ignored.
void COM_FreeString(BSTR text);
// Its length in units (0 for null), NULs inside included.
uint32_t COM_StringLen(const char16_t* text);
// A view of the whole BSTR (empty for null).
std::u16string_view COM_StringView(const char16_t* text);
