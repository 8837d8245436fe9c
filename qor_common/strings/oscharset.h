// oscharset.h: scripts, code pages and character conversions.
//
// Text inside the system is UTF-16 (char16_t). This module converts at the
// edges: to and from the "ANSI" code page of a text's script, code page 1252
// ("Western"), Shift-JIS (932), UTF-8 and Mac Roman. It also keeps the table
// of ten scripts with their Windows, Mac and OEM code pages, finds the script
// a text needs, composes double-byte characters typed on the keyboard and
// finds line-break positions.
//
// Code pages: 1252 and Mac Roman (10000, in its older form with 0xDB the
// currency sign U+00A4) use our own tables, because Windows maps the five
// bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to U+0081,
// U+008D, U+008F, U+0090 and U+009D and the Mac Roman chain relies on that.
// The other single-byte pages are tables built once from glibc iconv, byte by
// byte (so no library composes characters behind our back); the double-byte
// pages (932, 936, 949, 950) go through glibc iconv. A character a code page
// lacks becomes '?', with no "best fit"; an undefined or malformed byte
// sequence becomes U+003F '?' as well.
//
// OS-facing text (paths for the C library, gzip, libxml2, libcurl) is UTF-8:
// use OS_PathToUtf8 / OS_PathFromUtf8 wherever a caller would narrow a path
// "to ANSI"; STR_WideToAnsi stays for text that really is meant to be in the
// ANSI code page (legacy narrow text, font face names).
//
// UTF-8: the decoder never reads past its input (the given length or the
// first zero byte), joins 4-byte sequences into surrogate pairs and turns
// every malformed sequence (truncated, overlong, encoded surrogates, beyond
// U+10FFFF, stray continuation bytes, 5- and 6-byte forms) into one '?'.
// The encoder writes standard UTF-8: a surrogate pair becomes one 4-byte
// sequence, a lone surrogate becomes '?'.
//
// State: the script table (code pages can be disabled for the rest of the
// run), the ANSI code page setting and the keyboard script are process-wide
// and belong to the user-interface thread, like the rest of the platform.
// The iconv conversions and the tables built from them are guarded, so
// worker threads may convert too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- scripts and code pages -----------------------------------------------

// Script ids of the script table (searched in this order: 256, 512, 768,
// 1024, 1280, 1536, 1792, 2048, 2560, 2304).
constexpr int kScriptLatin1 = 256;          // Basic Latin and Latin-1
constexpr int kScriptLatinExtended = 512;   // Latin extended, IPA, combining marks
constexpr int kScriptGreek = 768;
constexpr int kScriptCyrillic = 1024;
constexpr int kScriptHebrew = 1280;
constexpr int kScriptArabic = 1536;
constexpr int kScriptKorean = 1792;
constexpr int kScriptSimplifiedChinese = 2048;
constexpr int kScriptJapanese = 2304;
constexpr int kScriptTraditionalChinese = 2560;

// A code-page slot of the script table that holds no code page.
constexpr int kCodePageNone = 0xFF00;

// Code-page kinds (flags) of the script table.
constexpr int kCodePageKindMac = 0x10;
constexpr int kCodePageKindWindows = 0x20;
constexpr int kCodePageKindOEM = 0x40;

// Flags of STR_CodePageOfScript besides the kinds.
constexpr int kCodePageOfKeyboard = 0x01;  // use the keyboard script
constexpr int kCodePageOfLatin1 = 0x02;    // use script 256

// Code pages with a meaning of their own.
constexpr int kCodePageWestern = 1252;
constexpr int kCodePageShiftJis = 932;
constexpr int kCodePageMacRoman = 10000;
constexpr int kCodePageUtf8 = 65001;

// The code page of `script` of the given kind (kCodePageKindMac,
// kCodePageKindOEM, anything else: Windows); kCodePageNone when the slot is
// empty or disabled; 0 for a script not in the table.
int STR_ScriptCodePage(int script, int kind);

// Flag kCodePageOfLatin1 takes script 256 and flag kCodePageOfKeyboard the
// keyboard script; both then give the Windows code page. Otherwise the kind
// is taken from the flags as in STR_ScriptCodePage. A script not in the table
// gives 1252.
int STR_CodePageOfScript(int script, int flags);

// The first script whose code page of the given kind (0x10 Mac, 0x20
// Windows, 0x40 OEM) equals `codePage`; 0 when none. Kind 0: script 256.
int STR_ScriptOfCodePage(int codePage, int kind);

// Sets the code page of `script` of the given kind (16 Mac, 32 Windows,
// 64 OEM) to kCodePageNone for the rest of the run.
void STR_DisableCodePage(int script, int kind);

// Restores the script table as it was at start-up (for tests).
void STR_ResetScriptTable();

// The highest script id among the first `count` units of `text` (count 0:
// up to the terminating zero); 0 when no character has a script.
int STR_ScriptOfText(const char16_t* text, int32_t count);

// The script of one UTF-16 unit; 0 when it has none.
int STR_ScriptOfChar(char16_t ch);

// "The system ANSI code page": a setting, 1252 unless changed.
void STR_SetAnsiCodePage(int codePage);
int STR_GetAnsiCodePage();

// The keyboard script (a script id, 0 for none): kept current by the OS
// utilities layer when the keyboard layout changes; 256 at start-up.
void STR_SetKeyboardScript(int script);
int STR_GetKeyboardScript();

// Whether this build can convert `codePage` at all (our tables, UTF-8, or
// an iconv converter).
bool STR_IsCodePageAvailable(int codePage);

// ---- conversions -----------------------------------------------------------
//
// Common rules. An input length of 0 means "up to the terminating zero".
// Output sizes are in bytes. The result is the number of bytes produced, not
// counting the terminator; with a null output or an output size of 0 it is
// the number of bytes needed (again without the terminator). The output is
// always terminated when it has room for at least the terminator; a result
// that does not fit is cut after the last whole character that leaves room
// for the terminator (a surrogate pair or double-byte character is never
// split). Failures (a code page this system cannot convert) give an empty
// output and 0.

// Any code page to UTF-16.
int32_t STR_MultiByteToWide(int32_t length, char16_t* out, const char* text,
                            int32_t outSize, int codePage);

// UTF-16 to any code page; `count` units, 0 for up to the terminator.
int32_t STR_WideToMultiByte(int32_t count, char* out, const char16_t* text,
                            int32_t outSize, int codePage);

// Text in the ANSI code page to UTF-16. The setting is looked up as a Windows
// code page of the script table (1252 when it is not there) and that
// script's Windows code page is used; a code page this system lacks is
// disabled and nothing is converted.
int32_t STR_AnsiToWide(char16_t* out, const char* text, int32_t length,
                       int32_t outSize);

// UTF-16 to the Windows code page of the text's script (1252 when it has
// none). A script whose code page is none converts nothing (result 0, empty
// output); a code page this system lacks is disabled.
int32_t STR_WideToAnsi(const char16_t* text, char* out, int32_t outSize);

// STR_WideToAnsi for the first `count` units (0: all); the script is taken
// from those units only.
int32_t STR_WideToScriptCodePage(int32_t count, const char16_t* text, char* out,
                                 int32_t outSize);

// Code page 1252.
int32_t STR_WesternToWide(char16_t* out, const char* text, int32_t length,
                          int32_t outSize);
int32_t STR_WideToWestern(const char16_t* text, char* out, int32_t outSize);

// Code page 932.
int32_t STR_ShiftJisToWide(char16_t* out, const char* text, int32_t length,
                           int32_t outSize);
int32_t STR_WideToShiftJis(const char16_t* text, char* out, int32_t outSize);

// ---- Mac Roman -------------------------------------------------------------
//
// Mac Roman bytes 0x80-0xFF map to 1252 bytes by a 128-entry bijection, so a
// round trip loses nothing. Four Mac characters are spelled out first:
// 0xAA (trade mark) "(tm)", 0xC9 (ellipsis) "...", 0xD2 and 0xD3 '"'.

// Mac Roman to UTF-16 (specials spelled out, every other byte its own
// character, also those that 1252 lacks). Without
// an output (or with size 0) the result is the exact size needed, which is
// 2 x the text length plus 2 x STR_MacRomanExtraBytes.
int32_t STR_MacRomanToWide(int32_t length, const char* text, char16_t* out,
                           int32_t outSize);

// Byte conversions by the table; they stop after `count` bytes or at a zero
// byte and terminate the output. STR_MacRomanToWestern also spells out the
// specials. `outSize` bytes are written at most (terminator included): the
// first needs count + STR_MacRomanExtraBytes + 1, the second count + 1.
// Both return the number of bytes written without the terminator.
int32_t STR_MacRomanToWestern(const char* text, char* out, int32_t count,
                              int32_t outSize);
int32_t STR_WesternToMacRoman(const char* text, char* out, int32_t count,
                              int32_t outSize);

// The extra bytes the specials need: 2 per ellipsis, 3 per trade mark.
int32_t STR_MacRomanExtraBytes(const char* text, int32_t count);

// UTF-16 to Mac Roman: 1252 first (at most 1,024 bytes), then the table for
// at most outSize - 1 bytes. Without an output, the length needed.
int32_t STR_WideToMacRoman(char* out, const char16_t* text, int32_t outSize);

// The 128-entry tables (index: byte - 0x80), for tests and callers that
// convert byte by byte.
unsigned char STR_MacRomanByteToWestern(unsigned char macByte);
unsigned char STR_WesternByteToMacRoman(unsigned char westernByte);

// ---- UTF-8 -----------------------------------------------------------------

// UTF-8 to UTF-16. Reads at most `length` bytes (0: up to the first zero
// byte) and writes at most `outSize` bytes including the terminator (which
// is always written when outSize >= 2). Measures only when `out` is null or
// `write` is false. Returns 2 x the number of input bytes consumed, an upper
// bound of the UTF-16 size in bytes (without the terminator). When the
// output fills up, conversion stops before the character that does not fit
// and the result counts the bytes consumed so far.
int32_t STR_Utf8ToWide(char16_t* out, int32_t length, const char* text,
                       bool write, int32_t outSize);

// UTF-16 (up to its terminator) to UTF-8. `out` must hold capacity + 1
// bytes: conversion stops after the last whole character that keeps the
// total within `capacity`, and a terminator follows. Without an output the
// whole text is measured. Returns the bytes of the characters converted.
int32_t STR_WideToUtf8(const char16_t* text, char* out, int32_t capacity);

// The UTF-8 bytes of one Unicode scalar value (not a surrogate, at most
// U+10FFFF: callers replace others by their own rule first) into out;
// returns the byte count, 1 to 4.
int STR_EncodeUtf8(char32_t cp, char out[4]);

// Convenience forms on strings, with the same rules.
std::u16string STR_Utf8ToU16(std::string_view utf8);
std::string STR_U16ToUtf8(std::u16string_view utf16);

// Strict decoding, for formats that require well-formed UTF-8 and refuse
// the whole text otherwise (JSON, our dialog templates): one sequence at
// text[*at] appended to out as UTF-16 and *at moved past it; false, with
// nothing appended and *at unchanged, for a malformed or truncated one.
bool STR_DecodeUtf8Strict(std::string_view text, size_t* at, std::u16string* out);
// All of utf8 (zero bytes included) into out; false when any sequence is
// malformed.
bool STR_Utf8ToU16Strict(std::string_view utf8, std::u16string* out);

// The OS edge: a UTF-16 path (up to its terminator; null gives "") to the
// UTF-8 form handed to the OS, and back.
std::string OS_PathToUtf8(const char16_t* path);
std::u16string OS_PathFromUtf8(const char* path);

// ---- keyboard composition --------------------------------------------------

// Whether the bytes collected so far (`bytes[0..lastIndex]`) end inside a
// double-byte character of the keyboard script's code page, i.e. whether
// the last byte is a lead byte that starts a new character.
bool STR_DoubleByteState(int32_t lastIndex, const unsigned char* bytes);

// Converts `count` collected bytes with the keyboard script's code page.
// Returns the UTF-16 unit (also stored in *out) when exactly one results,
// else 0.
char16_t STR_BytesToChar(char16_t* out, const unsigned char* bytes, int32_t count);

// Whether `byte` is a lead byte of a double-byte code page (932, 936, 949,
// 950); false for every other code page.
bool STR_IsLeadByte(int codePage, unsigned char byte);

// ---- line breaking ---------------------------------------------------------

// True for blank and tab; false for the opening brackets and currency signs
// after which no line may break; otherwise true for characters of scripts
// 0, 1792, 2048, 2304 and 2560 and false for the others.
bool STR_IsBreakAfterW(char16_t ch);

// The break position next to `position` in `text` (`length` units, 0: up to
// the terminator), scanning forward or backward.
int32_t STR_FindBreakW(int32_t position, const char16_t* text, int32_t length,
                       bool forward);

// STR_IsBreakAfterW's answers for the characters below 128, for a loop over
// a text's characters that looks them up instead of calling it for each.
const bool* STR_AsciiBreaksAfter();

// The end of the word that starts at `position` (0 <= position < length):
// the break STR_FindBreakW(position, text, length, true) finds, worked out
// in the caller's loop (a text's layout splits every run into words).
// `ascii` is STR_AsciiBreaksAfter()'s table.
inline int32_t STR_WordEndW(const bool* ascii, const char16_t* text, int32_t position,
                            int32_t length) {
  auto breaksAfter = [ascii](char16_t ch) { return ch < 128 ? ascii[ch] : STR_IsBreakAfterW(ch); };
  // A character a line may break after is a word of its own; the others
  // run up to the next such character.
  if (breaksAfter(text[position])) return position + 1;
  int32_t end = position + 1;
  while (end < length && !breaksAfter(text[end])) ++end;
  return end;
}
