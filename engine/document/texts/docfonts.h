// docfonts.h: the font ids of a document.
//
// Texts, text formats and callout styles name fonts by the id of the
// application's font list, and those ids differ between runs. A stored
// document carries its own font table; reading it gives the document a map
// of (id in the file, id now) pairs (DocumentRecord::fontList, a Handle of
// uint16_t pairs) which is then applied to everything that names a font.
// Faces that are not installed join the application list under new ids, so
// a second document with the same face finds them.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/font/fontlist.h"

struct DocumentRecord;

// The stored font record of older native files: 328 bytes, big-endian.
constexpr int32_t kOldFontRecordSize = 328;

// Converts a stored record (at least 328 bytes) into *out: face and
// PostScript names through the old files' text conversion, the id, the
// encoding flag, kind 0, and for each variant present (bold, italic, bold
// italic) the variant word 0x10, 0x20 or 0x40 (the last one present stays)
// with its name in a new Handle when it is not empty. False, and nothing
// allocated, when a name cannot be converted or memory runs out.
bool ConvertOldFontEntry(FontEntry* out, const uint8_t* record, int32_t size);

// Reads a stored table of 328-byte records (a trailing part record is
// ignored) and maps it into the document (MapDocumentFonts) against the
// application list. 0 for an empty table; kErrGlyph when a record cannot be
// converted or added (no map is made then).
int ReadOldFontTable(Handle table, DocumentRecord* doc, Handle appList = FNT_GetFontList());

// Gives every stored font (a font list) its id in the application list,
// found by face name ignoring case, or added there under the first free id.
// The map (the document's own when it has one) holds one pair per stored
// font in stored order and becomes the document's (doc may be null). The
// variant-name Handles of an added font move to the application list and
// are cleared in the stored list. False at the first failure; the pairs
// made so far stay.
bool MapDocumentFonts(Handle storedFonts, DocumentRecord* doc, Handle appList, Handle* map = nullptr);

// Applies the document's map to the texts and callouts of the tree, the
// current text attributes, every text format and every callout style; lays
// every text out again when a format or style changed.
void RemapDocumentFontIds(DocumentRecord* doc, GrObjectHandle objects);

// Lays out again every text object of the list and the text of every
// callout, descending into the children of other objects.
void UpdateTextObjects(GrObjectHandle objects);

// Notes a use of a font of the application list: fonts of a known kind
// count the use, and the first one builds the font's width table. Always 0.
int CountFontUse(uint16_t fontId);

// ---- the fonts an export uses ---------------------------------------------------------
//
// A collected font list is an ordinary font list whose entries share their
// variant-name Handles (and width tables) with the application list's
// entries: free it with SL_DisposeHandle, never with FNT_DisposeFontList.
// Each entry's usedVariants holds the variants used (1 bold, 2 italic, 4
// bold italic); a plain use leaves the entry's PostScript name set.

// Adds one use of a font (variant 0 plain, 1 bold, 2 italic, 3 bold italic)
// to the list: a negative id or one the application list lacks adds nothing
// (0). A font new to the list joins as a copy of the application entry
// holding only the names the variant needs. The status of FNT_AddFont.
int AddFontToList(int32_t fontId, int32_t variant, Handle list, Handle appList = FNT_GetFontList());

// Adds the font of every run of the text (its resolved style, the face bits
// as the variant) to *list, creating it (FNT_NewFontList) when null.
int CollectTextObjectFonts(TEHandle text, Handle* list, Handle appList = FNT_GetFontList());

// CollectTextObjectFonts for every live text object of the tree from first,
// children first.
int CollectObjectFonts(GrObjectHandle first, Handle* list, Handle appList = FNT_GetFontList());

// The fonts of the document's text formats and then of its callout styles
// into a new list (*out stays null while no font was added). 0 or the first
// failure's status (*out freed and null then).
int CollectStyleFonts(Handle* out, DocumentRecord* doc, Handle appList = FNT_GetFontList());

// ---- the names a document's file gave its fonts ------------------------------------
//
// A reader maps each font its file names onto a face of the application
// list, often a substitute ("Times-Roman" drawn in the face that stands for
// Times). Writers name the document's own fonts, not the substitutes: the
// reader notes each (font id, style) with the file's name, and a writer
// asks for it.

struct DocFontName {
  uint16_t fontId;
  int16_t style;  // 0 plain, 1 bold, 2 italic, 3 bold italic
  char16_t name[kFontNameLength];
};

// Notes the name of the font id in the style unless one is noted already
// (the first name the file gives a face stands for it). 0, or kErrMemory.
int DOC_NoteFontName(DocumentRecord* doc, uint16_t fontId, int16_t style, const char16_t* name);
// The name noted for the font id: for the style when one is, else for any
// style (*style then says which); false when none is noted.
bool DOC_FontName(const DocumentRecord* doc, uint16_t fontId, int16_t* style, char16_t out[kFontNameLength]);
