// oskeyvalue.h: line-oriented text files of keys and values ("Width: 12"),
// with '#' comments: the viewer preferences file and the CGM profile files.
//
// Names: the splitter is SplitKeyValueLine; ParseKeyValueLine is another
// name some callers use for the same function (an inline alias below).
//
// A line without ':' is handed over whole as the key with an empty value
// (the profile readers rely on this for their section and keyword lines).
#pragma once

#include <cstdint>

struct FileRecord;

// The parse state handed to every callback. Callers keep their own data in
// `user` (or in a struct that starts with this one). `wholeLine` asks the
// splitter, for the file kinds listed below, to pass the whole line as both
// key and value (a profile's font table, whose lines have no key).
struct KeyValueParseState {
  bool wholeLine = false;
  void* user = nullptr;
};

// Called with the key, the value and the state; both texts are terminated
// and live only during the call. Any non-zero status ends the reading.
using KeyValueLineProc = int (*)(const char* key, const char* value, KeyValueParseState* state);

// File kinds for which `wholeLine` applies.
bool KV_IsWholeLineKind(int fileKind);  // 1, 2, 5, 6, 7 and 18

// Splits one line (without its line end):
// 1. leading blanks and tabs are skipped; an empty rest is ignored (0, no
//    callback);
// 2. for a whole-line kind with state->wholeLine set, the rest is both key
//    and value;
// 3. otherwise the key is the text before the first ':' (all of it when
//    there is none) and the value starts after it, past any blanks, tabs and
//    further colons.
// Returns the callback's status (0 for an ignored line; kErrBadArg without a
// callback or line).
int SplitKeyValueLine(KeyValueLineProc callback, KeyValueParseState* state, const char* line,
                      int fileKind);

inline int ParseKeyValueLine(KeyValueLineProc callback, KeyValueParseState* state,
                             const char* line, int fileKind) {
  return SplitKeyValueLine(callback, state, line, fileKind);
}

// Reads the open file `file` line by line (OS_ReadLineMax, lines of up to 2,048
// bytes; a longer line comes in pieces), skips lines whose first character
// after blanks and tabs is '#', and hands every other line to
// SplitKeyValueLine. A last line without a line end is handed over too,
// buffered or not. Returns 0 at the end of the data, the first non-zero status
// of a callback, or kErrOpenAccess on a read error (so that a failed read never
// looks like a complete file). The file stays open; the caller owns it.
int ParseTextFileLines(KeyValueLineProc callback, KeyValueParseState* state, FileRecord* file,
                       int fileKind);

// Writes "key: value" and the current line end (OS_WriteLine). The line
// (without its line end) is at most 256 bytes: a longer one writes nothing
// and gives kErrRefused. Otherwise the status of the write.
int WriteKeyIntLine(FileRecord* file, const char* key, int32_t value);

// As WriteKeyIntLine with a real of 4 decimals, trailing zeros removed,
// written with the current decimal separator.
int WriteKeyRealLine(double value, FileRecord* file, const char* key);
