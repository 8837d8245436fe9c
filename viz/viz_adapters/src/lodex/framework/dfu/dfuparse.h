// dfuparse.h: the text parser of the framework's ascii formats.
//
// The ascii 3D formats are read as a stream of tokens from an open dfuFile:
// keywords of the caller's table, words, quoted strings, numbers and single
// punctuation characters, with configurable white space, word characters,
// delimiters and comment delimiters, and a line counter for messages (every
// newline read counts, in any context). The whole state lives in the file
// record; dfuFileClose frees it.
//
// Numbers are read in the "C" locale whatever the process's locale is.
// Read failures surface as PARSER_EOF (before a token) or PARSER_ERROR
// (inside one); escape errors in strings are numbered errors 2005-2010 of
// level 2 that do not stop the string; misuse of the set-up calls is fatal.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"

enum {
  PARSER_ERROR = -1,   // a read failed inside a token (an unterminated string)
  PARSER_EOF = -2,     // the end of the file before a token
  PARSER_STRING = -3,  // a quoted string, or a word that is no keyword
  PARSER_NUMBER = -4,  // a number: numberDouble and numberInt of the file
};

// An entry of the caller's keyword table; the table ends with an entry
// whose text is empty (or null). The parser fills in the lengths.
struct dfuParseKeyword {
  int id;
  int length;
  const char* text;
};

// A comment delimiter pair of one or two characters each; an empty end
// means the end of the line.
struct dfuParseComment {
  char start[3];
  char end[3];
};

// Sets up the parser: the file's flags gain `flags` (0x400 keywords ignore
// case, 0x800 strings with escapes, 0x1000 adjacent strings joined, 0x20 the
// "C" numeric locale) with 0x1 and 0x4. Null character sets take the
// defaults: white space " \t\n\r", Ctrl-Z and form feed; word starts "/\\"
// and the letters; delimiters ",{}()=" and the white space. -1 for a null
// file, a file open for writing, or no keyword table.
int dfuFileParseInit(dfuFile* file, uint32_t flags, const char* whiteSpace, const char* wordStarts,
                     const char* delimiters, dfuParseKeyword* keywords);
// Adds a comment pair (tried last added first). An empty start does
// nothing; starts or ends longer than two characters are fatal.
void dfuFileParseAddComment(dfuFile* file, const char* start, const char* end);
// The next token id (also kept in file->token; its text in file->tokenText).
int dfuFileParseToken(dfuFile* file);
// Makes the next dfuFileParseToken return the current token again: 0, or
// -1 when a token is already pushed back.
int dfuFileParsePushBack(dfuFile* file);
// "PARSER_EOF", "PARSER_ERROR", or the token text (for messages).
const char* dfuFileParseTokenText(dfuFile* file);
// Reads everything up to `end` (dropped) into the token text, a carriage
// return (and a newline after it) stored as one newline: 0, or -1 when the
// file ends first.
int dfuFileParseReadTo(dfuFile* file, int end);
int dfuFileParseReadLine(dfuFile* file);
// Reads `count` numbers into `out`: 0, or -1 at the first token that is no
// number (or, for ints, not an integral value), which stays current.
int dfuFileParseInts(dfuFile* file, int count, int32_t* out);
int dfuFileParseFloats(dfuFile* file, int count, float* out);
int dfuFileParseDoubles(dfuFile* file, int count, double* out);

// Frees the parser's state of a file (dfuFileClose calls it).
void dfuParseFree(dfuFile* file);
