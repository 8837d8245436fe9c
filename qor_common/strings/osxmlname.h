// osxmlname.h: making attribute names and values valid XML 1.0, before
// object information is written as XML.
//
// The character classes are those of XML 1.0 (Appendix B: BaseChar,
// Ideographic, Digit, CombiningChar, Extender), which is stricter than the
// name rules of later editions, so the names we write are accepted by every
// XML 1.0 reader.
#pragma once

// True for an XML 1.0 Letter: a BaseChar or an Ideographic.
bool XML_IsLetter(char16_t ch);

// True for a character allowed after the first in an XML 1.0 Name: a
// Letter, a Digit, '-', '.', ':', '_', a CombiningChar or an Extender.
bool XML_IsNameChar(char16_t ch);

// Makes the zero-terminated `text` an XML 1.0 Name in place: a first unit
// that is no Letter, '_' or ':' becomes '_', and so does every later unit
// that is no name character. True when the text already was a Name; false
// when something was replaced or the text is empty (or null).
bool XML_RepairName(char16_t* text);

// Replaces, in place, every unit of the zero-terminated `text` that is not
// part of an XML 1.0 Char (tab, line feed, carriage return, U+0020-U+D7FF,
// U+E000-U+FFFD, and U+10000-U+10FFFF as a surrogate pair) with '_'; lone
// surrogates are replaced. True when nothing was replaced; false for an
// empty (or null) text or after a replacement.
bool XML_RepairChars(char16_t* text);
