// dxmltoken.h: the XML-like tokenizer of the ascii assembly files and the
// framework's job files.
//
// Not a general XML parser: no namespaces, no DTD, a handful of entities,
// and names are known only through the caller's token table. It works on a
// dfuFile (its state lives in the record, the token text shared with the
// text parser) and hands out one token at a time: a start tag, an end tag
// (or the "/>" that closes an open start tag), an attribute with its value,
// or the text between tags with its white space trimmed. Every newline read
// counts a line, inside values and comments too. Syntax errors are numbered
// errors of level 1 (2020-2029) naming the file and the line; the call then
// returns DXML_ERROR.
//
// Bytes pass through unchanged (the files are UTF-8); "&#N;" gives the byte
// of N (its low 8 bits).
#pragma once

#include <cstdint>
#include <cstdio>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"

// An entry of the caller's table of element and attribute names (ids above
// 0); the table ends with an entry without text. dxmlInit fills the lengths.
struct dxmlToken {
  int id;
  const char* text;
  int length;
};

enum {
  DXML_START = 1,      // "<name": id of the name (0 when unknown), text the name
  DXML_END = 2,        // "</name>" or the "/>" closing an open start tag
  DXML_ATTRIBUTE = 3,  // name=value inside a start tag: id of the name, text the value
  DXML_TEXT = 4,       // text between tags, trimmed
  DXML_ERROR = -1,     // a read or syntax error, already reported
  DXML_EOF = -2,       // the end of the file
};

// Opens a file (or wraps an open stream) through dfuFileOpen and attaches the
// tokenizer; null when the table is missing or the open fails.
dfuFile* dxmlOpen(const char* path, FILE* stream, uint32_t flags, dxmlToken* table);
// Attaches the tokenizer to an open file: text reading, the "C" numeric
// locale, line 1. -1 for a null file or table or a file open for writing.
int dxmlInit(dfuFile* file, uint32_t flags, dxmlToken* table);
// The next token kind; the id in file->xmlId, the text in file->tokenText.
// The end of the file, or a token it cut off, notes the file as cut short
// at its length (dfuFileNoteEnd).
int dxmlNext(dfuFile* file);
// The table text of the current token id, or "<UNKNOWN>".
const char* dxmlTokenName(dfuFile* file);
// Reports error 2019: what the current token is, where, and what was
// expected (kind 0: no expectation). Returns -1.
int dxmlReportUnexpected(dfuFile* file, int expectedKind, int expectedId);
