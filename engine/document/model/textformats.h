// textformats.h: a document's text formats (paragraph styles) and the
// attributes that new text takes. Paragraphs of styled text name their
// format by its key; the text engine looks formats up through the hook
// TextFormatLookupProc, installed at start-up. Key 1 "Normal" is the
// default format and is never merged; new keys are the smallest unused from
// 2 upward.
//
// Ownership: every entry owns its tab stops, and the list's current
// attributes own theirs; copies of a list copy them all.
#pragma once

#include <cstdint>

#include "engine/document/model/doctables.h"
#include "engine/document/records/textattrs.h"
#include "qor_common/gdi/text/textengine.h"

struct TextFormatList {
  Handle formats;             // TextFormatEntry, packed
  TextAttributes current;     // paragraph style id = current format key (-1 disposed)
};

// The text engine's paragraph-style hook: the entry of that key in the list
// of the document a TextFormatScope names, else of the current document
// (false without one, without out, unknown id).
bool TextFormatLookupProc(int32_t paraStyleId, TextFormatEntry* out);

// The change count of what TextFormatLookupProc answers from (the text
// engine's format count hook): it moves with every change made through this
// module's functions, every NoteTextFormatsChanged, and whenever the document
// looked in is another one (a scope, or another current document). Never 0.
uint64_t TextFormatChangeCount();
// Code that writes a format list's entries in place, or stores a list in a
// document record, calls this after: kept resolved styles are let go.
void NoteTextFormatsChanged();

// While it lives, TextFormatLookupProc answers from document instead of
// the current document: an import that lays out thousands of texts for one
// document names it once. Scopes nest; the document must outlive its scope.
struct DocumentRecord;
class TextFormatScope {
 public:
  explicit TextFormatScope(DocumentRecord* document);
  ~TextFormatScope();
  TextFormatScope(const TextFormatScope&) = delete;
  TextFormatScope& operator=(const TextFormatScope&) = delete;

 private:
  DocumentRecord* previous_;
  DocumentRecord* document_;
};

int32_t CountTextFormats(Handle formats);
int32_t FindTextFormatByKey(Handle formats, int32_t key);
int32_t NewTextFormatKey(Handle formats);
// Appends a copy with its own tab stops; false when out of memory.
bool AddTextFormatEntry(Handle* formats, const TextFormatEntry* entry);
// Overwrites the entry of the same key; false when absent or its tab stops
// cannot be copied (then stored without tab stops).
bool ReplaceTextFormatEntry(Handle formats, const TextFormatEntry* entry);
// First character exactly, the rest ignoring case; the key or -1.
int32_t FindTextFormatKeyByName(Handle formats, const char16_t* name);
bool GetTextFormatName(Handle formats, int32_t key, char16_t* out);
int CompareTextFormats(const TextFormatEntry* a, const TextFormatEntry* b);
// The key entry takes in *destination: a new key when it was added (its
// name made unique first), the key of an equal entry of the same name, -1
// when it is kept as it is (the default format, the same entry, a name that
// cannot be made unique), kErrMemory when it could not be added.
int32_t MergeTextFormat(Handle* destination, TextFormatEntry* entry);
// Merges source's formats into destination's and gives the paragraphs of
// objects the keys their formats took: 0, kErrBadHandle, or kErrMemory when
// a format could not be added or a text's paragraphs could not be renumbered
// (the merge goes on as far as it can; the objects are not fit to keep).
int MergeTextFormats(TextFormatList* source, TextFormatList* destination, GrObjectHandle objects);
int CollectUsedTextFormats(const DocTables* t, Handle source, GrObjectHandle objects,
                           TextFormatList* out);
void RenameDefaultTextFormat(Handle read, Handle document);
// Null out Handle when the copy fails.
void CopyTextFormatEntries(Handle source, Handle* out);
int DuplicateTextFormatList(const TextFormatList* source, TextFormatList* out);
void DisposeTextFormatEntries(Handle formats);
void DisposeTextFormatList(TextFormatList* list);
// Every paragraph of oldKey in the tree's texts (those of callouts too)
// takes newKey: 0, or kErrMemory when a text's runs could not be updated
// (the other texts still are).
int ReplaceParagraphStyleInTree(GrObjectHandle objects, int32_t oldKey, int32_t newKey);
bool ObjectTreeUsesParagraphStyle(GrObjectHandle objects, int32_t key);
void ScaleTextFormats(Handle formats, double factor);
