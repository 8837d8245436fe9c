// redlinestore.h: the redlining store: each drawing's mark-up kept from one
// run of the engine to the next.
//
// The store is a folder ("Redlining" in the user's data folder,
// $XDG_DATA_HOME/KORVATH/QorDraw/Redlining, default ~/.local/share/...)
// holding one native drawing per drawing with only its "__Redlining__"
// layer, and the index "qorredlining.db" that maps the drawing's URL or
// path to that file. The index is UTF-16 text with a byte-order mark, one
// CR LF-ended line per entry, fields separated by TAB:
//   URL (normalised, at most 511 units) TAB file name (at most 255) TAB
//   description (at most 255; written empty) TAB year TAB month TAB day TAB
//   hour TAB minute TAB second TAB day of week (1 = Sunday) TAB milliseconds
// Both byte orders are read; it is always written little-endian.
//
// Nothing the user stored is lost to a crash or a full disk: the index and
// every store file are written as a new file beside the old one, flushed,
// and renamed over it; a failed write leaves the previous file as it was.
//
// Lifecycle: the index is read at engine start (LoadRedliningIndex) and
// freed at exit. Additions rewrite the index file at once; deletions change
// the memory copy only, and the file follows at the next addition (a line
// whose store file is gone is dropped again when it is next loaded).
//
// Everything runs on the engine's UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osutils/osdatetime.h"

constexpr char16_t kRedliningIndexName[] = u"qorredlining.db";
constexpr int32_t kRedliningUrlChars = 511;
constexpr int32_t kRedliningNameChars = 255;

struct RedlineIndexEntry {
  std::u16string url;          // normalised
  std::u16string fileName;     // in the store folder
  std::u16string description;  // empty when none
  DateTimeRecord made;
};

// The pen and text style the redlining layer's objects take from the
// viewer's preferences.
struct RedliningStyle {
  double lineWidth;       // mm
  uint8_t red, green, blue;
  char16_t fontName[32];  // empty: the text font is left alone
  int32_t fontSize;       // points; 0 or less: left alone
};

// The store folder; null or empty goes back to the default. The index read
// from the previous folder is kept until LoadRedliningIndex.
void RED_SetStoreFolder(const char16_t* folder);
// The store folder with a trailing '/', made (mode 0700) when missing. 0 or
// the status.
int RED_GetStoreFolder(std::u16string* out);
// The style the redlining pen and texts follow (copied; null: the defaults,
// 0.25 mm red, fonts left alone).
void RED_SetStyle(const RedliningStyle* style);

// Reads the index file into the index: empty when it is missing, unreadable
// or without a byte-order mark; the entries before the first malformed line
// when one is. 0.
int LoadRedliningIndex();
void DisposeRedliningIndex();
int32_t RED_EntryCount();
const RedlineIndexEntry* RED_Entry(int32_t index);

// Lower-case letters, '/' for '\', and the first ":///" made "://".
std::u16string NormalizeRedliningUrl(const char16_t* url);
// 0 when the URLs are the same up to case and the kind of slash; else the
// sign of the first difference.
int CompareRedliningUrls(const char16_t* a, const char16_t* b);

// The index of the entry for the URL (a copy into *copy when given), or -1.
int32_t FindRedliningEntry(const char16_t* url, RedlineIndexEntry* copy);
// Appends an entry; with save, the index file is rewritten (its status is
// the result, and a failed rewrite takes the entry back out). kErrRefused
// when the
// URL or file name is empty or longer than the format holds.
int AddRedliningEntry(const char16_t* fileName, const char16_t* url, const char16_t* description,
                      const DateTimeRecord* made, bool save);
// Writes the index file through a new file renamed into place. 0 or the
// first failing step's status; the old file stays on failure.
int SaveRedliningIndex();
// Deletes the entry's store file and removes the entry (the index file is
// not rewritten). 0 also when there is none; else the deletion's status.
int DeleteRedliningEntry(const char16_t* url);

// The document's "__Redlining__" layer, made when missing and create is
// set; its exportable flag is cleared and the redlining pen set up in the
// document's pen table. Null when it has none (also for a null document).
GrObjectHandle GetRedliningLayer(DocumentRecord* doc, bool create);
// The redlining font and size given to every text directly in the layer.
void ApplyRedliningTextStyle(DocumentRecord* doc);

// Merges the redlining stored for the URL into the document. 0 when there
// is none; a store file that cannot be merged (other than out of memory)
// loses its entry and file, and its status is returned.
int LoadDocumentRedlining(DocumentRecord* doc, const char16_t* url);
// Writes the document's redlining layer to its store file (a new, unique
// name for a new entry) and, for a new entry, adds it to the index. A
// failed write leaves the previous store file and the index as they were.
int SaveDocumentRedlining(DocumentRecord* doc, const char16_t* url);
// On closing the document: a redlining layer with objects is saved under
// the document's location; an empty one forgets the entry and its file.
// Nothing without a document, a location or a layer. 0 or the status.
int StoreDocumentRedlining(DocumentRecord* doc);
// The path of the document's store file when the document has a redlining
// layer, an entry and the file exists.
bool GetStoredRedliningFile(DocumentRecord* doc, std::u16string* path);
// Deletes every open document's redlining layer, every entry with its file
// and the index file; the index is then empty. 0 or the first failure.
int ClearRedliningStore();
// Deletes the entries (with their files) made before the limit; the first
// failing deletion stops. 0 or its status.
int PruneRedliningStore(const DateTimeRecord* limit);
