// dpgoption.h: the command line of a conversion program.
//
// A converter built on the framework is started with options and input
// files. The same parser serves the 3D import glue inside the engine (which
// builds a command line of its own), stand-alone converters and workers.
//
// Options are described by a table of rows {name, argument type, result
// code}, ended by a row of type 0. The caller calls `dpgOptionGet` in a loop;
// each call returns the result code of the next option with its arguments,
// while input files are collected into the file list on the way. Words come
// from a stack of sources: the words of the program's environment variables
// first, then argv, and on top of either any response file named "@file"
// (response files nest). Matching is by prefix in table order, so a longer
// name must come before a name that is its prefix ("vc1" before "vc"); text
// joined to an option that takes no joined argument is parsed as further
// options, so "-vcvt" is "-vc" then "-vt".
//
// Argument types (joined = text after the name in the same word, next = the
// following word of the same source, which is consumed when taken):
//    1 none                           7 joined (required) and next if any
//    2 joined, else next (required)   8 next (required)
//    3 joined, else next if any       9 joined (may be empty) and next (required)
//    4 joined if any                 10 joined and next (both required)
//    5 next if any                   11 next if any; with joined text, joined
//    6 joined (required)                and next if any
//
// The parser state is process-wide: one command line is parsed at a time on
// the caller's thread.
#pragma once

#include <cstddef>

// One row of an option table; a row of type 0 ends the table. A row whose
// name is "?" can never match a real option text starting with another
// character, which is how a program disables rows it cannot serve.
struct dpgOptionRow {
  char name[16];  // up to 15 characters
  int type;       // 1-11, see above; 0 ends the table
  int result;     // what dpgOptionGet returns for it
};

// The next option of the command line: its result code, 0 when every word
// has been read (the sources are freed then), or -1 after an error (numbered
// 1003-1008, level 1; the parse can go on with the next call). The first
// call with a new argv starts parsing: it starts the utility library, takes
// the program name from argv[0] while none is set, starts an empty file list
// and reads the environment words of `envName` (may be null) and of
// "HNVIEW_<PROGRAM>". A call with a null argv ends parsing and frees the
// sources. The arguments of the option come back through `argument` and
// `second` (null when not given); they stay valid until the next call. The
// file list is a null-terminated array of texts from dpgMalloc, which the
// caller owns (dpgOptionFreeWords frees it).
int dpgOptionGet(int argc, char** argv, const char* envName, const dpgOptionRow* table,
                 int* fileCount, char*** files, char** argument, char** second);

// The words of the environment variable `name` (when given) followed by
// those of "HNVIEW_" + the program name in upper case. Word 0 is empty, as
// argv[0] is the program. Returns the count (1 when there are no words).
// Free the words with dpgOptionFreeWords.
int dpgOptionEnvWords(const char* name, char*** words);

// Splits `text` in place into words appended to *words (grown with
// dpgRealloc), returning the new count. White space separates words; a word
// starting with a double quote runs to the next double quote, inside which a
// backslash takes the following character literally. A fresh array (count
// 0) gets an empty word 0 first.
int dpgOptionSplitWords(char* text, int count, char*** words);

// Frees a word array of dpgOptionEnvWords, a file list of dpgOptionGet, or
// null.
void dpgOptionFreeWords(char** words);

// A response file's words (word 0 empty), or null after error 1001 "Failed
// to open [%s] for reading\n" or 1002 "Failed to read [%s]\n". Free them
// with dpgOptionFreeWords. Returns the count through `count`.
char** dpgOptionReadResponseFile(const char* name, int* count);

// Adds the files matching the wild-card `pattern` ('\' taken as '/') to the
// file list, each with the pattern's folder in front, in sorted order; a
// pattern that matches nothing is added as it stands.
void dpgOptionAddFiles(const char* pattern, char*** files, int* count);

// Sleeps for `seconds` (fractions allowed; nothing for 0 or less).
void dpgSleep(double seconds);
