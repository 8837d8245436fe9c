// cgmdocument.h: what the reader core asks of the target document.
//
// The decoder, the loop and the descriptor handlers work without a document
// (the dump tool reads files that way). The few places where they reach into
// the document go through this table; its defaults answer as if there were
// no document (nothing stored, no drawing area, line types mapped to the
// solid style). The document-facing part of the reader (cgmimport.cpp)
// hands the real operations to each record it makes (rec->documentSeam).
#pragma once

#include <cstdint>
#include <string>

struct CgmReaderRecord;

struct CgmDocumentSeam {
  // Stores the metafile version and description as the document's own.
  void (*setMetafileVersion)(CgmReaderRecord* rec, int16_t version);
  void (*setMetafileDescription)(CgmReaderRecord* rec, const std::u16string& text);
  // The width and height of the document's drawing area in millimetres;
  // false without a document.
  bool (*drawingArea)(CgmReaderRecord* rec, double* width, double* height);
  // Swaps the drawing area's width and height and reloads the document's
  // view globals.
  void (*swapDrawingArea)(CgmReaderRecord* rec);
  // Turns the waiting line type definitions into line styles of the
  // document and records {key, type} pairs.
  int (*flushLineTypes)(CgmReaderRecord* rec);
};

// The table a record reads with: its own, else the defaults (never null).
const CgmDocumentSeam* CGM_DocumentSeam(const CgmReaderRecord* rec);

// Shorthands the core calls.
void CgmDocSetMetafileVersion(CgmReaderRecord* rec, int16_t version);
void CgmDocSetMetafileDescription(CgmReaderRecord* rec, const std::u16string& text);
bool CgmDocDrawingArea(CgmReaderRecord* rec, double* width, double* height);
void CgmDocSwapDrawingArea(CgmReaderRecord* rec);
