// nativeio.h: the values every part of a native drawing file is made of,
// read and written one at a time.
//
// Native files are big-endian. Texts are short strings (a u8 count, then
// the characters) or long texts (an i32 count, then the characters); the
// characters are UTF-16 big-endian units when the header's wide-text flag
// is set, else code page 1252 bytes. A reader with room for n characters
// (terminator included) keeps the first n - 1 and skips the rest; a writer
// refuses a short string of 256 characters or more with kErrRefused.
//
// Every reader here is a reader of outside bytes: reals are refused when
// they are not finite or lie outside +-kNativeRealLimit (kErrBadFile), so
// that no damaged value reaches arithmetic or an integer conversion, and
// every count taken from the file is checked against the bytes that remain
// (NAT_CheckCount) before anything is allocated for it.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osutils/osdatetime.h"

// The largest magnitude a stored real may have. Coordinates, sizes and
// colour values stay far below it; the empty-box marker 1e31 fits.
constexpr float kNativeRealLimit = 1e32f;

// ---- numbers --------------------------------------------------------------------

// A big-endian f32 that must be finite and within the limit: 0,
// kErrBadFile, or the read's status.
int NAT_ReadReal(FileRecord* file, float* out);
// `count` of them.
int NAT_ReadReals(FileRecord* file, float* out, int32_t count);
int NAT_ReadByte(FileRecord* file, uint8_t* out);

// 0 when `count` records of at least `minBytes` bytes each can still follow
// in the file; kErrBadFile for a negative count or one that the remaining
// bytes cannot hold; the platform's status when the size cannot be had.
int NAT_CheckCount(FileRecord* file, int64_t count, int64_t minBytes);

// ---- texts ------------------------------------------------------------------------

// A short string into `buffer` of `capacity` characters (terminator
// included); the rest of a longer text is skipped.
int ReadNativeShortString(bool wide, FileRecord* file, char16_t* buffer, int32_t capacity);
// Writes a short string; a null text writes the count 0.
int WriteNativeShortString(FileRecord* file, const char16_t* text, bool wide);
// A long text into a new UTF-16 Handle (terminated), owned by the caller;
// *out is null on failure.
int ReadNativeString(bool wide, FileRecord* file, Handle* out);
// Writes a long text from a terminated UTF-16 text (null: count 0).
int WriteNativeString(FileRecord* file, const char16_t* text, bool wide);

// True when the text would not survive the narrow form (a character that
// code page 1252 lacks), so the file must store its texts as UTF-16.
bool NAT_NeedsWideText(const char16_t* text, int32_t capacity);

// ---- records of several parts -------------------------------------------------------------

// ColorSpec on file (24 bytes): four f32 values, i32 reference, f32 tint.
int ReadColorSpec(FileRecord* file, ColorSpec* out);
int WriteColorSpec(FileRecord* file, const ColorSpec* color);
// A direct RGB colour (reference -4) is written as the direct CMYK colour
// of its 8-bit RGB values; every other colour as it is.
int WriteColorSpecAsCmyk(FileRecord* file, const ColorSpec* color);

// DateTimeRecord on file (10 bytes): u16 year, u8 month, day, hour, minute,
// second, day of week, u16 milliseconds.
int ReadDateTime(FileRecord* file, DateTimeRecord* out);
int WriteDateTime(FileRecord* file, const DateTimeRecord* value);

// ---- text flags of the document block's readers -------------------------------------------

// The header's wide-text flag, and the compatibility bits the oldest bands
// add (the writer version below 1282; the header word not 0).
constexpr int32_t kNativeWideText = 0x1;
constexpr int32_t kNativeOldWriter = 0x100;
constexpr int32_t kNativeHeaderWordSet = 0x200;
inline bool NAT_Wide(int32_t textFlags) { return (textFlags & kNativeWideText) != 0; }
