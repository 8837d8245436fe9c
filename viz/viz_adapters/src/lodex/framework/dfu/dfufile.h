// dfufile.h: framework files, the one stream record of every 3D reader and
// writer.
//
// A dfuFile wraps a C stream and adds what the 3D formats need on top:
// - gzip-compressed files, found by their magic when reading (so a
//   compressed file opened without any flag reads transparently) and asked
//   for by flag 0x40 when writing;
// - zlib-compressed sections inside an otherwise plain file
//   (dfuFileReadReopen with the section flag), read forward in 8 KB blocks;
// - byte swapping of 2-, 4- and 8-byte items for files of the other byte
//   order (flag 0x100 at open; dfuFileSetByteOrder later), done on a copy
//   when writing so the caller's data stay as they were;
// - one byte of push-back and, for the text parser (dfuparse.h), one token;
// - the "C" numeric locale while the file is open (flag 0x20), switched for
//   the calling thread only (uselocale), never for the process, and put back
//   at close;
// - reopening at an offset: a read file switches between plain and
//   compressed, a written file comes back to rewrite a header.
//
// Failures are numbered errors of level 1 and a -1 or null result; the
// record stays valid after a failed read or seek and must still be closed.
// Error numbers: 2000-2004 decompression set-up and inflate, 2011-2013 read
// reopen and inflate, 2014-2018 write reopen.
//
// The text parser (dfuparse.h) and the XML-like tokenizer (dxmltoken.h)
// keep their state in this record too.
#pragma once

#include <locale.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

// Flags of a dfuFile.
enum : uint32_t {
  DFU_READ = 0x1,            // opened for reading
  DFU_WRITE = 0x2,           // opened for writing
  DFU_PARSER = 0x4,          // the text parser is set up
  DFU_TEXT = 0x10,           // text mode ("r"/"w" streams)
  DFU_C_NUMERIC = 0x20,      // numbers in the "C" locale while open
  DFU_COMPRESSED = 0x40,     // gzip stream or compressed section in use
  DFU_LITTLE_ENDIAN = 0x80,  // the data are little-endian (stored only)
  DFU_BIG_ENDIAN = 0x100,    // the data are big-endian: items are swapped
  DFU_OWNS_BLOCK = 0x200,    // `block` is freed at close
  DFU_PARSE_NOCASE = 0x400,  // parser: keywords ignore case
  DFU_PARSE_ESCAPES = 0x800, // parser: strings use backslash escapes
  DFU_PARSE_JOIN = 0x1000,   // parser: adjacent quoted strings are joined
  DFU_GIVEN_STREAM = 0x10000,  // the caller's stream: never closed here
  DFU_SWAP = 0x20000,        // swap 2-, 4- and 8-byte items
  DFU_BYTE_PUSHED = 0x40000, // a pushed-back byte waits (compressed input)
  DFU_TOKEN_PUSHED = 0x80000 // a token is pushed back (parser)
};

struct dfuParseComment;
struct dfuParseKeyword;
struct dxmlToken;

struct dfuFile {
  char* path;            // owned copy; "<pipe>" for a stream given without a name
  uint32_t flags;
  uint32_t startOffset;  // where reading started (given stream, reopened section)
  int uncompressedEnd;   // total uncompressed length once known, else -1
  char* savedLocaleName; // owned name of the numeric locale before the switch
  locale_t savedLocale;  // the thread's locale before the switch
  locale_t cLocale;      // the locale in force while open (owned)
  bool localeSwitched;   // dfuFileSetNumericLocale ran (once per file)
  FILE* stream;
  gzFile gz;             // whole-file compression
  z_stream* inflate;     // a compressed section
  long bufferStart;      // uncompressed offset of the output buffer's first byte
  int bufferPos;         // next byte within the output buffer
  int bufferFill;        // valid bytes in the output buffer; written bytes for output
  long sectionLength;    // compressed length of the section (<= 0: to the end)
  long sectionRead;      // compressed bytes of the section fed so far
  unsigned char* outBuffer;  // 8,192 bytes, compressed input only
  unsigned char* inBuffer;   // 8,192 bytes, compressed sections only
  char* formatBuffer;        // 8,192 bytes of dfuFilePrintf
  void* block;               // attached block, freed at close with DFU_OWNS_BLOCK
  int pushedByte;
  bool atEnd;                // compressed input: no more data

  // The text parser (dfuparse.h).
  int lineNumber;
  unsigned char* classes;     // 256 character classes
  dfuParseComment* comments;  // comment pairs
  int commentCount, commentCapacity;
  int token;                  // current token id
  char* tokenText;            // owned; NUL-terminated
  int tokenLength, tokenCapacity;
  double numberDouble;
  int numberInt;
  dfuParseKeyword* keywords;  // the caller's table

  // The XML-like tokenizer (dxmltoken.h).
  int xmlKind;
  int xmlId;
  int xmlOpen;          // id of the start tag whose attributes are read
  bool xmlInTag;        // attributes of a start tag are being read
  dxmlToken* xmlTable;  // the caller's table
};

// Opens `path` or wraps the open `stream` (flags 0x10000 is added; without
// a path the name is "<pipe>"); no stream and no path gives null. With
// DFU_WRITE, missing folders are made and flag 0x40 writes through gzip;
// with DFU_READ, gzip is detected by its magic at the start offset.
dfuFile* dfuFileOpen(const char* path, FILE* stream, uint32_t flags);
dfuFile* dfuFileReadOpen(const char* path, FILE* stream, uint32_t flags);
dfuFile* dfuFileWriteOpen(const char* path, uint32_t flags);
// Ends the gzip and inflate streams, closes a stream of its own, restores
// the numeric locale and frees the record. 0, or the close's result; -1 for
// a null file.
int dfuFileClose(dfuFile* file);
// A read-only file starts again at `offset`: a compressed section of
// `sectionLength` compressed bytes (to the end when <= 0) with
// `section` set, else plain or gzip as the magic there says. 0 or -1.
int dfuFileReadReopen(dfuFile* file, bool section, long offset, long sectionLength);
// A write-only file is closed and opened again at `offset` (at its end when
// negative): through a new gzip member with 0x40 in `flags`, else for
// update. `size` (when given) receives the length the file had. 0 or -1.
int dfuFileWriteReopen(dfuFile* file, uint32_t flags, long offset, long* size);
// Switches the calling thread's numeric locale to "C" until the file
// closes (once per file; nothing when it is "C" already).
void dfuFileSetNumericLocale(dfuFile* file);
// Sets (big-endian data) or clears item swapping.
void dfuFileSetByteOrder(dfuFile* file, bool bigEndian);

// Reads count x size bytes into `buffer` (items swapped when swapping is
// on): 0, or -1 when fewer could be delivered (a file that ended first is
// noted as cut short, dfuFileNoteEnd). count x size <= 0 reads nothing and
// gives 0.
int dfuFileRead(dfuFile* file, long count, long size, void* buffer);
// A reader ran into the end of the file: when a plain file's stream is at
// its end, the file is noted as cut short at its length (dpgNoteCutShort),
// which a failed read then says. Compressed data notes where it ran out
// itself (a gzip stream, or a section the file ends in), since its
// uncompressed length is no place in the file.
void dfuFileNoteEnd(dfuFile* file);
// Whether a compressed input stopped on damaged or cut-off data rather than
// at its end: a reader that ends where no more bytes come can tell a sound
// end from a failed one.
bool dfuFileDataFailed(const dfuFile* file);
// The next byte (0-255) or -1.
int dfuFileGetc(dfuFile* file);
// As dfuFileGetc and dfuFileUngetc, keeping file->lineNumber: every newline
// read counts, and one put back is taken away again (the lexers' reads).
int dfuFileGetcLine(dfuFile* file);
void dfuFileUngetcLine(dfuFile* file, int byte);
// Pushes one byte back: 0, or -1 (a compressed file holds one byte, and only
// after something was read).
int dfuFileUngetc(dfuFile* file, int byte);
// Positions a compressed file (origin 0 start, 1 current, 2 end); a plain
// file's stream is positioned directly. 0, or -1 past the end.
int dfuFileSeek(dfuFile* file, long offset, int origin);
// Skips `count` bytes forward: 0 or -1.
int dfuFileSkip(dfuFile* file, long count);
// The uncompressed position of the next byte read.
long dfuFileTell(dfuFile* file);

// Writes count x size bytes (through gzip with 0x40; items swapped on a copy
// when swapping is on): 0, or -1 on a short write or a negative size.
int dfuFileWrite(dfuFile* file, long count, long size, const void* data);
int dfuFilePuts(dfuFile* file, const char* text);
// Formats into the file's 8,192-byte buffer and writes; -1 when the text
// does not fit.
int dfuFilePrintf(dfuFile* file, const char* format, ...) DPG_PRINTF(2, 3);
int dfuFileWriteByte(dfuFile* file, int value);
int dfuFileWriteShort(dfuFile* file, int value);  // swapped when swapping
int dfuFileWriteInt(dfuFile* file, int value);    // swapped when swapping
