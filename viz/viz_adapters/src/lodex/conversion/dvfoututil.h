// dvfoututil.h: small helpers of the writers and the output naming.
#pragma once

struct dvfFile;

// The output form of a file name: with "encodeFileNames" set and a byte of
// 128 or more in the name, every character is fixed by the conversion's
// fix table and encoded so that the name is plain ASCII ("@@" for '@',
// "@" and two letters 'H'+nibble for codes 128-255, "@" and four
// upper-case hex digits above); the adapter decodes it back
// (dvconDecodeText). Otherwise the fix table's pairs replace characters in
// table order (and '@' is doubled when encoding is on); without a table
// the name is unchanged. A new text.
char* dvfFileFixName(const dvfFile* conversion, const char* name);
// `target` relative to the folder of the file `base`: "../" for every
// folder of the base after their common folders, then the rest of the
// target; a copy of the target when they share no folder. A new text.
// (Writers name one output from another this way: a library from the
// assembly that uses it.)
char* dvfPathMakeRelative(const char* base, const char* target);
// Copies `source` into `destination` (room for its length + 1) with every
// '/' and '\\' turned into '_'.
void dvfNameCopyFlat(char* destination, const char* source);
// 1 when all three components are 0.0 (a NaN component gives 0).
int dvfVectorIsZero(float x, float y, float z);
