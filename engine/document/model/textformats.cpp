// textformats.cpp: the text-format list of a document, the paragraph-style
// hook of the text engine, and merging formats between documents.
#include "engine/document/model/textformats.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "qor_common/strings/ostext.h"

namespace {

// Stores a document's text formats as packed records in a Handle, answers the text engine's
// lookups by key, and merges, copies, scales and disposes such lists. In a merge, each source
// entry goes through MergeTextFormat into the destination, and ReplaceParagraphStyleInTree then
// moves the paragraphs to the key it took. Lookups depend on two pieces of shared state: the
// document named by the innermost TextFormatScope and a change count, which the functions that
// write entries advance. A plain assignment of an entry shares its tab stops handle, so code that
// keeps an entry must give it a duplicate through CopyEntry.
struct FormatTraits {
  using Entry = TextFormatEntry;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  // With kLimit 0 NewKey never runs out of keys, so the merge below does not test for a zero key.
  static constexpr int32_t kFirstFree = 2, kFixed = 1, kLimit = 0;
  static constexpr bool kMayWait = true;
};
using tablekit::At;
using tablekit::Count;

// The tolerance is absolute: 12 and 12.00005 count as equal, 12 and 12.001 do not.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.0001f; }

// A copy of an entry with its own tab stops; false when they cannot be copied.
bool CopyEntry(const TextFormatEntry& source, TextFormatEntry* out) {
  *out = source;
  // Cleared first so that out does not start with the source's handle, which would then have two
  // owners.
  out->tabStops = nullptr;
  return SL_DuplicateHandle(source.tabStops, &out->tabStops) == 0;
}

// The document a TextFormatScope names, null for the current document.
DocumentRecord* gFormatDocument = nullptr;

// The change count, and the document it was last reported for.
uint64_t gFormatChanges = 1;
// Only compared, never dereferenced, so it may outlive the document it points to.
const DocumentRecord* gCountedDocument = nullptr;

}  // namespace

void NoteTextFormatsChanged() { ++gFormatChanges; }

// A change of document is noticed here, when the count is asked for, and not when a scope opens or
// closes. With the count at 5 for one document, asking inside a scope on another gives 6, and
// asking again after the scope gives 7. A scope in which nobody asks leaves the count as it was.
uint64_t TextFormatChangeCount() {
  const DocumentRecord* document = gFormatDocument ? gFormatDocument : DOC_CurrentDocument();
  if (document != gCountedDocument) {
    gCountedDocument = document;
    ++gFormatChanges;
  }
  return gFormatChanges;
}

TextFormatScope::TextFormatScope(DocumentRecord* document) : previous_(gFormatDocument), document_(document) {
  gFormatDocument = document;
}

TextFormatScope::~TextFormatScope() {
  // Scopes must end in the reverse order of their creation, or the restored document would be the
  // wrong one.
  QOR_ASSERT(gFormatDocument == document_);
  gFormatDocument = previous_;
}

// The entry is copied as it stands, so its tab stops still belong to the list: the caller must not
// dispose them, nor use them after the list has changed.
bool TextFormatLookupProc(int32_t paraStyleId, TextFormatEntry* out) {
  if (!out) return false;
  const DocumentRecord* doc = gFormatDocument ? gFormatDocument : DOC_CurrentDocument();
  if (!doc) return false;
  const int32_t i = tablekit::FindKey<FormatTraits>(doc->textFormats.formats, paraStyleId);
  if (i < 0) return false;
  *out = *At<FormatTraits>(doc->textFormats.formats, i);
  return true;
}

int32_t CountTextFormats(Handle formats) { return Count<FormatTraits>(formats); }
int32_t FindTextFormatByKey(Handle formats, int32_t key) { return tablekit::FindKey<FormatTraits>(formats, key); }
// The smallest gap is taken: keys 1, 2 and 4 give 3, and an empty list gives 2.
int32_t NewTextFormatKey(Handle formats) { return tablekit::NewKey<FormatTraits>(formats); }

bool AddTextFormatEntry(Handle* formats, const TextFormatEntry* entry) {
  DOC_FillIfWaiting(*formats);
  NoteTextFormatsChanged();
  TextFormatEntry copy;
  if (!CopyEntry(*entry, &copy)) return false;
  const int32_t size = sizeof(copy);
  const bool ok = *formats ? SL_AppendToHandle(*formats, &copy, size) == 0
                           : SL_NewHandleFromBytes(size, formats, &copy) == 0;
  // The table becomes the owner of the copied tab stops only once the append has succeeded.
  if (!ok) SL_DisposeHandle(copy.tabStops);
  return ok;
}

bool ReplaceTextFormatEntry(Handle formats, const TextFormatEntry* entry) {
  NoteTextFormatsChanged();
  const int32_t i = tablekit::FindKey<FormatTraits>(formats, entry->key);
  if (i < 0) return false;
  TextFormatEntry copy;
  // Copied before the old tab stops are disposed, because entry may have been read from this same
  // list and carry the very handle that is about to go.
  const bool ok = CopyEntry(*entry, &copy);
  if (!ok) copy.tabStops = nullptr;
  SL_DisposeHandle(At<FormatTraits>(formats, i)->tabStops);
  *At<FormatTraits>(formats, i) = copy;
  return ok;
}

int32_t FindTextFormatKeyByName(Handle formats, const char16_t* name) {
  if (!name) return -1;
  const int32_t n = Count<FormatTraits>(formats);
  for (int32_t i = 0; i < n; ++i) {
    const TextFormatEntry& e = *At<FormatTraits>(formats, i);
    // "Body" therefore finds "BODY" but not "body".
    if (e.name[0] != name[0]) continue;
    bool same = true;
    for (int k = 0; k < kEntryNameChars && same; ++k) {
      same = STR_LowerCharW(e.name[k]) == STR_LowerCharW(name[k]);
      // The test comes after the comparison, so a name that ends early still differs: "Body" and
      // "Body 2" part at index 4. A name that fills the whole field has no terminator and ends at
      // the loop's bound.
      if (!e.name[k] || !name[k]) break;
    }
    if (same) return e.key;
  }
  return -1;
}

// out must have room for the whole name field, and is left untouched when the key is absent.
bool GetTextFormatName(Handle formats, int32_t key, char16_t* out) {
  const int32_t i = tablekit::FindKey<FormatTraits>(formats, key);
  if (i < 0) return false;
  std::memcpy(out, At<FormatTraits>(formats, i)->name, sizeof(char16_t) * kEntryNameChars);
  return true;
}

// Gives -1 when name or values differ, 1 when they are equal under another key, and 0 when the key
// is equal too. Names are compared with case here, unlike in FindTextFormatKeyByName.
int CompareTextFormats(const TextFormatEntry* a, const TextFormatEntry* b) {
  const TextStyle& x = a->style;
  const TextStyle& y = b->style;
  if (!tablekit::SameName(a->name, b->name) || x.fontId != y.fontId || x.face != y.face || !Near(x.size, y.size) ||
      !Near(x.lineSpacing, y.lineSpacing) || !Near(x.baselineShift, y.baselineShift) ||
      !Near(x.charSpacing, y.charSpacing) || x.clientValue != y.clientValue ||
      !TE_EqualTabStops(a->tabStops, b->tabStops))
    return -1;
  return a->key == b->key ? 0 : 1;
}

// Each round either settles the entry or changes its name and searches again. Merging "BODY" into
// a list that has "Body" finds that entry, since the search ignores case, but the comparison says
// they differ, so the name becomes "BODY-1" and is tried next. The name changes in the caller's
// entry, from where MergeTable writes it back to the source.
int32_t MergeTextFormat(Handle* destination, TextFormatEntry* entry) {
  if (entry->key < 2) return -1;
  for (;;) {
    const int32_t key = FindTextFormatKeyByName(*destination, entry->name);
    if (key < 0) {
      // This copy only borrows the entry's tab stops; AddTextFormatEntry duplicates them, so
      // nothing is disposed here.
      TextFormatEntry copy = *entry;
      copy.key = NewTextFormatKey(*destination);
      if (!AddTextFormatEntry(destination, &copy)) return kErrMemory;
      return copy.key;
    }
    const TextFormatEntry existing = *At<FormatTraits>(*destination, FindTextFormatByKey(*destination, key));
    switch (CompareTextFormats(entry, &existing)) {
      case 0:
        return -1;
      case 1:
        return existing.key;
      default:
        if (!tablekit::MakeNameUnique(entry->name, tablekit::LongNameRule::kNextCode)) return -1;
    }
  }
}

int MergeTextFormats(TextFormatList* source, TextFormatList* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  // Every entry and every renumbering is still tried after a failure, so
  // that no paragraph is left with the temporary key of the merge's first
  // pass; the first failure is what the merge returns.
  int status = 0;
  // Starts at index 1, so the default format takes no part. Suppose source key 2 becomes 3 and
  // source key 3 becomes 4: the first pass moves their paragraphs to -3 and -4, the second to 3
  // and 4. Without the negative step, paragraphs just moved from 2 to 3 would move on to 4 with
  // the others.
  tablekit::MergeTable<FormatTraits>(
      source->formats, 1,
      [&](TextFormatEntry& e) {
        const int32_t key = MergeTextFormat(&destination->formats, &e);
        if (key == kErrMemory && status == 0) status = kErrMemory;
        return key;
      },
      [&](int32_t o, int32_t n) {
        const int st = ReplaceParagraphStyleInTree(objects, o, n);
        if (st != 0 && status == 0) status = st;
      });
  return status;
}

namespace {
// The formats a callout style's label text names.
bool CalloutStylesUseFormat(Handle styles, int32_t key) {
  // The loop below reads the table's data directly, without the fill that tablekit's accessors do.
  DOC_FillIfWaiting(styles);
  for (int32_t i = 0; i < CountCalloutStyles(styles); ++i)
    if ((static_cast<const CalloutStyle*>(SL_HandleData(styles)) + i)->text.styleInfo.paraStyleId == key)
      return true;
  return false;
}
}  // namespace

// Entries keep their keys, so paragraphs that name them stay valid with the new list. The first
// entry is taken whether used or not. A null t leaves callout styles out of the test. After a
// failure out holds the entries copied so far, which are the caller's to dispose.
int CollectUsedTextFormats(const DocTables* t, Handle source, GrObjectHandle objects, TextFormatList* out) {
  std::memset(out, 0, sizeof(*out));
  const int32_t n = Count<FormatTraits>(source);
  for (int32_t i = 0; i < n; ++i) {
    const TextFormatEntry e = *At<FormatTraits>(source, i);
    if (i > 0 && !ObjectTreeUsesParagraphStyle(objects, e.key) &&
        !(t && CalloutStylesUseFormat(t->calloutStyles, e.key)))
      continue;
    if (!AddTextFormatEntry(&out->formats, &e)) return kErrMemory;
  }
  return 0;
}

void RenameDefaultTextFormat(Handle read, Handle document) {
  NoteTextFormatsChanged();
  // A document's waiting formats are the defaults' one entry: its name is
  // known without making them (which would read the system's fonts).
  TextFormatEntry d{};
  int32_t nd = 0;
  if (DOC_TableWaits(document)) {
    nd = DOC_DefaultFixedEntry(kDocWaitTextFormats, 0, &d.key, d.name) ? 1 : 0;
  } else {
    nd = Count<FormatTraits>(document);
    // The tab stops in d are still the document's; only key and name are used.
    if (nd > 0) d = *At<FormatTraits>(document, 0);
  }
  const int32_t nr = Count<FormatTraits>(read);
  // A waiting document counts as one entry, so a read list that is not empty passes; otherwise
  // read must hold at least as many entries as the document.
  if (nr == 0 || nr < nd || nd == 0) return;
  TextFormatEntry& r = *At<FormatTraits>(read, 0);
  if (r.key == d.key && !tablekit::SameName(r.name, d.name)) std::memcpy(r.name, d.name, sizeof(r.name));
}

// An empty source also gives a null Handle, so a caller that must tell this from a failure has to
// count first.
void CopyTextFormatEntries(Handle source, Handle* out) {
  *out = nullptr;
  const int32_t n = Count<FormatTraits>(source);
  for (int32_t i = 0; i < n; ++i) {
    const TextFormatEntry e = *At<FormatTraits>(source, i);
    if (!AddTextFormatEntry(out, &e)) {
      DisposeTextFormatEntries(*out);
      *out = nullptr;
      return;
    }
  }
}

int DuplicateTextFormatList(const TextFormatList* source, TextFormatList* out) {
  std::memset(out, 0, sizeof(*out));
  DOC_FillIfWaiting(source->formats);  // a waiting list's current attributes come with it
  out->current = source->current;
  // Cleared so that the disposal on failure below cannot free the source's tab stops.
  out->current.styleInfo.tabStops = nullptr;
  // An empty list is refused. Nothing has been allocated for out at this point, so there is
  // nothing to release.
  if (Count<FormatTraits>(source->formats) == 0) return kErrMemory;
  CopyTextFormatEntries(source->formats, &out->formats);
  if (!out->formats ||
      SL_DuplicateHandle(source->current.styleInfo.tabStops, &out->current.styleInfo.tabStops) != 0) {
    DisposeTextFormatList(out);
    return kErrMemory;
  }
  return 0;
}

void DisposeTextFormatEntries(Handle formats) {
  NoteTextFormatsChanged();
  // A table still waiting holds nothing of its own (see the callout styles').
  if (DOC_DropWaitingTable(formats)) {
    SL_DisposeHandle(formats);
    return;
  }
  // The tab stops go first, as their handles are stored in the table itself. Count would fill a
  // waiting table, which is why that case has already returned.
  for (int32_t i = 0; i < Count<FormatTraits>(formats); ++i) SL_DisposeHandle(At<FormatTraits>(formats, i)->tabStops);
  SL_DisposeHandle(formats);
}

void DisposeTextFormatList(TextFormatList* list) {
  if (!list) return;
  DisposeTextFormatEntries(list->formats);
  list->formats = nullptr;
  // The mixed handle is a shared marker that the list does not own.
  if (list->current.styleInfo.tabStops != TE_MixedHandle()) SL_DisposeHandle(list->current.styleInfo.tabStops);
  list->current.styleInfo.tabStops = nullptr;
  list->current.styleInfo.paraStyleId = -1;
}

namespace {
// The one context passed through a tree walk, for replacing as well as for testing; a test uses
// only oldKey and found.
struct StyleSwap {
  int32_t oldKey, newKey;
  bool found;
  int status;  // the first failed update of a text's runs
};
bool SwapRunStyle(TEHandle, int32_t message, void* element, void* data) {
  // Checked before the cast, since element is read as a run only for these two messages.
  if (message != kTEMsgUpdateRun && message != kTEMsgVisitRun) return true;
  auto* info = static_cast<TERunInfo*>(element);
  auto* swap = static_cast<StyleSwap*>(data);
  if (info->paraStyleId == swap->oldKey) info->paraStyleId = swap->newKey;
  return true;
}
bool ReplaceInText(GrObjectHandle obj, uint32_t, void* context) {
  TEHandle text = OBJ_Rec<GrTextObject>(obj)->text;
  if (!text) return true;
  // The text's own element procedure is set aside for the update and put back whatever the result,
  // so that SwapRunStyle does not stay installed.
  const TEElementProc saved = TE_GetElementProc(text);
  TE_SetElementProc(text, SwapRunStyle);
  const int st = TE_UpdateRuns(text, context);
  TE_SetElementProc(text, saved);
  // The other texts are still swapped: a merge that fails half way leaves
  // as few paragraphs as it can on a key that is about to mean another
  // format.
  auto* swap = static_cast<StyleSwap*>(context);
  if (st != 1 && swap->status == 0) swap->status = st;
  return true;
}
bool TestText(GrObjectHandle obj, uint32_t, void* context) {
  auto* swap = static_cast<StyleSwap*>(context);
  TEHandle text = OBJ_Rec<GrTextObject>(obj)->text;
  if (text && TE_UsesParagraphStyle(text, swap->oldKey)) {
    swap->found = true;
    // One text is enough for the answer, so the walk need not go on.
    return false;
  }
  return true;
}
// Every live text object of the tree, those of callouts included.
constexpr int32_t kTextWalk = kWalkEverything | kWalkSubObjects | kWalkChildrenFirst;
}  // namespace

int ReplaceParagraphStyleInTree(GrObjectHandle objects, int32_t oldKey, int32_t newKey) {
  if (!objects) return 0;
  StyleSwap swap{oldKey, newKey, false, 0};
  // The caller may pass a layer or an ordinary object, and each has its own walk.
  if (OBJ_Type(objects) == GROBJ_LAYER)
    WalkLayerList(objects, ReplaceInText, kTextWalk, OBJ_TypeBit(GROBJ_TEXT), &swap);
  else
    WalkObjectList(nullptr, objects, ReplaceInText, kTextWalk, OBJ_TypeBit(GROBJ_TEXT), &swap);
  return swap.status;
}

bool ObjectTreeUsesParagraphStyle(GrObjectHandle objects, int32_t key) {
  if (!objects) return false;
  StyleSwap swap{key, key, false, 0};
  if (OBJ_Type(objects) == GROBJ_LAYER)
    WalkLayerList(objects, TestText, kTextWalk, OBJ_TypeBit(GROBJ_TEXT), &swap);
  else
    WalkObjectList(nullptr, objects, TestText, kTextWalk, OBJ_TypeBit(GROBJ_TEXT), &swap);
  return swap.found;
}

// Works in place on the entries alone; the list's current attributes are out of reach here and
// need scaling by the caller.
void ScaleTextFormats(Handle formats, double factor) {
  NoteTextFormatsChanged();
  for (int32_t i = 0; i < Count<FormatTraits>(formats); ++i) {
    TextFormatEntry& e = *At<FormatTraits>(formats, i);
    e.style.size = static_cast<float>(e.style.size * factor);
    e.style.baselineShift = static_cast<float>(e.style.baselineShift * factor);
    e.style.charSpacing = static_cast<float>(e.style.charSpacing * factor);
    // A line spacing of zero or below is kept. With a factor of 0.5, size 12 becomes 6 and line
    // spacing 14 becomes 7, while -1 stays -1.
    if (e.style.lineSpacing > 0) e.style.lineSpacing = static_cast<float>(e.style.lineSpacing * factor);
    auto* stops = static_cast<TabStop*>(SL_HandleData(e.tabStops));
    const int32_t n = SL_GetHandleSize(e.tabStops) / static_cast<int32_t>(sizeof(TabStop));
    for (int32_t k = 0; k < n; ++k) stops[k].position = static_cast<float>(stops[k].position * factor);
  }
}
