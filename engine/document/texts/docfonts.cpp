// docfonts.cpp: font-id maps of documents, the old stored font records, the
// fonts an export uses and the use counts.
#include "engine/document/texts/docfonts.h"

#include <cstring>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"

namespace {

// Brings stored fonts into the application's font list and collects the fonts that texts and
// styles use. Old records become font entries, and MapDocumentFonts matches them by face name and
// writes a map of stored ids to application ids. RemapDocumentFontIds then applies the document's
// map to its objects, text formats and callout styles. For an export, the collecting functions
// pass fonts through AddFontToList, which takes over just the names that were used. The last part
// keeps font names on the document by font id and style.
constexpr int32_t kNameBytes = 64;
// Byte offsets in an old record. The 64-byte name fields follow one another from 4 on, and the
// last one ends at 324, where the single flag bytes begin.
constexpr int32_t kFaceAt = 4, kPostScriptAt = 68, kBoldAt = 132, kItalicAt = 196, kBoldItalicAt = 260;

void FreeVariantNames(FontEntry* e) {
  SL_DisposeHandle(e->boldName);
  SL_DisposeHandle(e->italicName);
  SL_DisposeHandle(e->boldItalicName);
  e->boldName = e->italicName = e->boldItalicName = nullptr;
}

// The lowest id no entry of the list holds (0 when all are taken).
uint16_t LowestFreeId(Handle list) {
  const int32_t n = FNT_CountFonts(list);
  for (uint32_t id = 1; id <= kFontIdMax; ++id) {
    bool used = false;
    for (int32_t i = 0; i < n && !used; ++i) used = FNT_GetFontEntry(list, i)->fontId == id;
    if (!used) return static_cast<uint16_t>(id);
  }
  return 0;
}

}  // namespace

// Clears the entry first, so it holds no old data even when the record is refused. On success it
// owns up to three name handles, which the caller must hand to a font list or free.
bool ConvertOldFontEntry(FontEntry* out, const uint8_t* r, int32_t size) {
  if (!out) return false;
  std::memset(out, 0, sizeof(*out));
  if (!r || size < kOldFontRecordSize) return false;
  if (OldTextToUnicode(r + kFaceAt, kNameBytes, out->faceName, kFontNameLength) != 0 ||
      OldTextToUnicode(r + kPostScriptAt, kNameBytes, out->postScriptName, kFontNameLength) != 0)
    return false;
  // The id is stored with its high byte first: bytes 1 and 2 give 258.
  out->fontId = static_cast<uint16_t>(r[0] << 8 | r[1]);
  out->encodingFlag = r[324];
  out->kind = 0;
  struct Variant {
    int32_t at;
    uint8_t present;
    uint16_t word;
    Handle* name;
  } variants[] = {{kBoldAt, r[325], kFontHasBold, &out->boldName},
                  {kItalicAt, r[326], kFontHasItalic, &out->italicName},
                  {kBoldItalicAt, r[327], kFontHasBoldItalic, &out->boldItalicName}};
  for (const Variant& v : variants) {
    if (!v.present) continue;
    out->variants = v.word;
    // A variant may be present without a name of its own; its handle then stays null.
    if (!r[v.at]) continue;
    char16_t name[kFontNameLength];
    OldTextToUnicode(r + v.at, kNameBytes, name, kFontNameLength);
    int32_t n = 0;
    while (name[n]) ++n;
    // The size includes the closing zero: a name of four characters takes ten bytes.
    if (SL_NewHandleFromBytes((n + 1) * 2, v.name, name) != 0) {
      *v.name = nullptr;
      // Names made for earlier variants are given back here, because callers do not free an entry
      // that was refused.
      FreeVariantNames(out);
      return false;
    }
  }
  return true;
}

int ReadOldFontTable(Handle table, DocumentRecord* doc, Handle appList) {
  // Bytes after the last whole record are ignored. An empty table is no error and leaves the
  // document's map as it was.
  const int32_t count = SL_GetHandleSize(table) / kOldFontRecordSize;
  if (count <= 0) return 0;
  Handle stored = nullptr;
  if (FNT_NewFontList(&stored) != 0) return kErrGlyph;
  int st = 0;
  for (int32_t i = 0; i < count && st == 0; ++i) {
    FontEntry e;
    const auto* rec = static_cast<const uint8_t*>(SL_HandleData(table)) + i * kOldFontRecordSize;
    if (!ConvertOldFontEntry(&e, rec, kOldFontRecordSize)) {
      st = kErrGlyph;
    } else if (FNT_AddFont(stored, &e) != 0) {
      // An entry the list did not take still belongs to this function, so its names are freed
      // here.
      FreeVariantNames(&e);
      st = kErrGlyph;
    }
  }
  if (st == 0) MapDocumentFonts(stored, doc, appList);
  FNT_DisposeFontList(stored);
  return st;
}

// Writes one pair of 16-bit ids for each stored font, the stored id first and the application's
// second. A stored id 7 whose face name the application has under id 3 gives the pair 7, 3. A face
// the application lacks is added to its list under the lowest free id. A map the document already
// has is resized and overwritten.
bool MapDocumentFonts(Handle storedFonts, DocumentRecord* doc, Handle appList, Handle* mapOut) {
  const int32_t n = FNT_CountFonts(storedFonts);
  Handle map = doc ? doc->fontList : nullptr;
  const int32_t bytes = n * 4;
  if (map) {
    if (SL_SetHandleSize(map, bytes) != 0) return false;
  } else if (SL_NewHandle(bytes, &map, true) != 0) {
    return false;
  }
  bool ok = true;
  for (int32_t i = 0; i < n && ok; ++i) {
    FontEntry* s = FNT_GetFontEntry(storedFonts, i);
    uint16_t now = 0xFFFF;
    if (const FontEntry* found = FNT_FindFontByName(appList, s->faceName)) {
      now = found->fontId;
    } else {
      FontEntry add = *s;
      add.kind = 0;
      add.fontId = LowestFreeId(appList);
      // Id 0 means that no id is free, which ends the mapping just as a failed addition does.
      if (add.fontId == 0 || FNT_AddFont(appList, &add) != 0) {
        ok = false;
        break;
      }
      now = add.fontId;
      // The names belong to the application list now.
      s = FNT_GetFontEntry(storedFonts, i);
      // Without this, disposing the stored list would free names the application list still uses.
      s->boldName = s->italicName = s->boldItalicName = nullptr;
    }
    auto* pairs = static_cast<uint16_t*>(SL_HandleData(map));
    pairs[2 * i] = FNT_GetFontEntry(storedFonts, i)->fontId;
    pairs[2 * i + 1] = now;
  }
  if (doc) doc->fontList = map;
  // With a document, mapOut gets the document's own handle and not a copy, so the caller must not
  // free it. Without a document the caller owns the map, and when nobody asks for it, it is freed
  // here.
  if (mapOut) *mapOut = map;
  else if (!doc) SL_DisposeHandle(map);
  return ok;
}

void UpdateTextObjects(GrObjectHandle objects) {
  for (GrObjectHandle o = objects; o; o = OBJ_Header(o)->next) {
    const int type = OBJ_Type(o);
    if (type == GROBJ_TEXT) {
      UpdateTextObject(o);
    } else if (type == GROBJ_CALLOUT) {
      // In a callout only the first live text child is updated; other objects are searched to
      // their full depth.
      for (GrObjectHandle c = OBJ_FirstChild(o); c; c = OBJ_Header(c)->next)
        if (OBJ_Type(c) == GROBJ_TEXT && OBJ_IsLive(c)) {
          UpdateTextObject(c);
          break;
        }
    } else {
      UpdateTextObjects(OBJ_FirstChild(o));
    }
  }
}

// Ids are replaced in place, so a second call would take the new ids for stored ones and map them
// again.
void RemapDocumentFontIds(DocumentRecord* doc, GrObjectHandle objects) {
  if (!doc || !doc->fontList) return;
  Handle pairs = doc->fontList;
  const int32_t n = SL_GetHandleSize(pairs) / 4;
  if (n <= 0) return;
  RemapFontsInTree(objects, pairs, n);
  DOC_FillIfWaiting(doc->textFormats.formats);  // the current attributes come with the formats
  bool changed = TE_MapFontInStyle(pairs, &doc->textFormats.current.styleInfo.style, n);
  const int32_t formats = CountTextFormats(doc->textFormats.formats);
  for (int32_t i = 0; i < formats; ++i) {
    auto* e = static_cast<TextFormatEntry*>(SL_HandleData(doc->textFormats.formats)) + i;
    changed |= TE_MapFontInStyle(pairs, &e->style, n);
  }
  // Reported whenever there are formats, even if no font id in them changed.
  if (formats > 0) NoteTextFormatsChanged();
  const int32_t styles = CountCalloutStyles(doc->tables.calloutStyles);
  for (int32_t i = 0; i < styles; ++i) {
    auto* s = static_cast<CalloutStyle*>(SL_HandleData(doc->tables.calloutStyles)) + i;
    changed |= TE_MapFontInStyle(pairs, &s->text.styleInfo.style, n);
  }
  if (changed) UpdateTextObjects(objects);
}

// Fonts of unknown kind are not counted. The width table is built at the first use, unless the
// font has one already.
int CountFontUse(uint16_t fontId) {
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), fontId);
  if (!e || e->kind == kFontKindUnknown) return 0;
  if (++e->useCount == 1 && !e->widthTable) FNT_BuildWidthTable(e);
  return 0;
}

// ---- the fonts an export uses ---------------------------------------------------------

namespace {

// The variant-name field of variant 1-3 (bold, italic, bold italic).
Handle* VariantName(FontEntry* e, int32_t variant) {
  // Variant 0 has no field here and would get the bold italic one, so callers must rule it out
  // first.
  switch (variant) {
    case 1: return &e->boldName;
    case 2: return &e->italicName;
    default: return &e->boldItalicName;
  }
}

struct RunFonts {
  Handle* list;
  Handle appList;
  int status;
};

// Message 4 of the run walk: the run's resolved font, its face bits as the
// variant.
bool CollectRunFont(TEHandle, int32_t message, void* element, void* data) {
  if (message != kTEMsgVisitRun) return false;
  auto* run = static_cast<TERunInfo*>(element);
  auto* fonts = static_cast<RunFonts*>(data);
  TextStyle style;
  // After a first failure the remaining runs are passed over, so the status reported is that of
  // the first one that failed.
  if (fonts->status != 0 || !TE_ResolveStyle(run->style, &style, run->paraStyleId)) return true;
  // The low two face bits are the variant, 1 for bold, 2 for italic and 3 for both; other face
  // bits are dropped, so a face of 5 gives 1.
  fonts->status = AddFontToList(style.fontId, style.face & 3, *fonts->list, fonts->appList);
  return true;
}

// Adds a style's font to *list, making the list on the first font that
// will go in.
int AddStyleFont(const TextStyle& style, Handle* list, Handle appList) {
  if (!FNT_FindFont(appList, style.fontId)) return 0;
  if (!*list) {
    const int st = FNT_NewFontList(list);
    if (st != 0) return st;
  }
  return AddFontToList(style.fontId, style.face & 3, *list, appList);
}

}  // namespace

// An id or variant out of range, or a font the application does not know, adds nothing and is no
// error. A font used in several variants has one entry, which gains a name with each new use.
int AddFontToList(int32_t fontId, int32_t variant, Handle list, Handle appList) {
  if (fontId < 0 || fontId > 0xFFFF || variant < 0 || variant > 3) return 0;
  FontEntry* app = FNT_FindFont(appList, static_cast<uint16_t>(fontId));
  if (!app) return 0;
  if (!list) return kErrGlyph;
  if (!FNT_FindFont(list, app->fontId)) {
    // Only the names this use needs; the others are added by their own uses.
    FontEntry copy = *app;
    if (variant == 0) {
      copy.boldName = copy.italicName = copy.boldItalicName = nullptr;
    } else {
      Handle keep = *VariantName(&copy, variant);
      copy.boldName = copy.italicName = copy.boldItalicName = nullptr;
      *VariantName(&copy, variant) = keep;
      // The PostScript name belongs to the plain variant, so it stays empty until a use with
      // variant 0 fills it in below.
      copy.postScriptName[0] = 0;
    }
    const int st = FNT_AddFont(list, &copy);
    if (st != 0) return st;
    // The entry is looked up again because the pointer was taken before the list was added to.
    app = FNT_FindFont(appList, static_cast<uint16_t>(fontId));
  }
  FontEntry* e = FNT_FindFont(list, app->fontId);
  if (variant == 0) {
    std::memcpy(e->postScriptName, app->postScriptName, sizeof e->postScriptName);
  } else {
    // Each variant has its own bit: 1, 2 and 4 for variants 1, 2 and 3. Bold italic therefore does
    // not mark bold and italic as used.
    e->usedVariants |= 1 << (variant - 1);
    *VariantName(e, variant) = *VariantName(app, variant);
  }
  return 0;
}

// Makes the list even if the text has no runs. After a failure the list stays with the caller,
// holding what was added so far.
int CollectTextObjectFonts(TEHandle text, Handle* list, Handle appList) {
  if (!text || !list) return kErrBadHandle;
  if (!*list) {
    const int st = FNT_NewFontList(list);
    if (st != 0) return st;
  }
  RunFonts fonts{list, appList, 0};
  // The walk talks to the text's element procedure; borrow it for the walk.
  const TEElementProc saved = TE_GetElementProc(text);
  TE_SetElementProc(text, CollectRunFont);
  TE_VisitRuns(text, &fonts);
  TE_SetElementProc(text, saved);
  return fonts.status;
}

// Children are collected before their parent, and the first error ends the search. Without live
// text objects a null list stays null.
int CollectObjectFonts(GrObjectHandle first, Handle* list, Handle appList) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    int st = CollectObjectFonts(OBJ_FirstChild(o), list, appList);
    if (st == 0 && OBJ_Type(o) == GROBJ_TEXT && OBJ_IsLive(o))
      st = CollectTextObjectFonts(OBJ_Rec<GrTextObject>(o)->text, list, appList);
    if (st != 0) return st;
  }
  return 0;
}

// Any handle already in out is overwritten, not freed. Success can still leave it null, when the
// application knows none of the fonts; after a failure it is always null.
int CollectStyleFonts(Handle* out, DocumentRecord* doc, Handle appList) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!doc) return kErrBadHandle;
  int st = 0;
  const int32_t formats = CountTextFormats(doc->textFormats.formats);
  for (int32_t i = 0; i < formats && st == 0; ++i) {
    const TextStyle style = (static_cast<TextFormatEntry*>(SL_HandleData(doc->textFormats.formats)) + i)->style;
    st = AddStyleFont(style, out, appList);
  }
  const int32_t styles = CountCalloutStyles(doc->tables.calloutStyles);
  for (int32_t i = 0; i < styles && st == 0; ++i) {
    const TextStyle style =
        (static_cast<CalloutStyle*>(SL_HandleData(doc->tables.calloutStyles)) + i)->text.styleInfo.style;
    st = AddStyleFont(style, out, appList);
  }
  if (st != 0) {
    SL_DisposeHandle(*out);
    *out = nullptr;
  }
  return st;
}

namespace {

int32_t CountFontNames(Handle names) {
  return names ? SL_GetHandleSize(names) / static_cast<int32_t>(sizeof(DocFontName)) : 0;
}

}  // namespace

// The first name noted for a font id and style stays; later ones are ignored without an error, as
// are a missing document and an empty name.
int DOC_NoteFontName(DocumentRecord* doc, uint16_t fontId, int16_t style, const char16_t* name) {
  if (!doc || !name || !name[0]) return kNoErr;
  const auto* have = static_cast<const DocFontName*>(SL_HandleData(doc->fontNames));
  for (int32_t i = 0, n = CountFontNames(doc->fontNames); i < n; ++i)
    if (have[i].fontId == fontId && have[i].style == style) return kNoErr;
  DocFontName e{};
  e.fontId = fontId;
  e.style = style;
  // Stops one short of the field, so the zeroed entry keeps a closing zero even when a long name
  // is cut.
  for (int32_t k = 0; k < kFontNameLength - 1 && name[k]; ++k) e.name[k] = name[k];
  const int st = doc->fontNames ? SL_AppendToHandle(doc->fontNames, &e, sizeof(e))
                                : SL_NewHandleFromBytes(sizeof(e), &doc->fontNames, &e);
  return st == kNoErr ? kNoErr : kErrMemory;
}

// The style goes in as the one wanted and comes back as the one found. When nothing is found,
// style and out are left untouched.
bool DOC_FontName(const DocumentRecord* doc, uint16_t fontId, int16_t* style, char16_t out[kFontNameLength]) {
  if (!doc) return false;
  const auto* have = static_cast<const DocFontName*>(SL_HandleData(doc->fontNames));
  const DocFontName* any = nullptr;
  for (int32_t i = 0, n = CountFontNames(doc->fontNames); i < n; ++i) {
    if (have[i].fontId != fontId) continue;
    // An exact style wins, otherwise the first name with this id is taken. With styles 1 and 2
    // noted, asking for 2 gives 2, and asking for 3 gives 1.
    if (have[i].style == *style) any = &have[i];
    if (!any) any = &have[i];
    if (any->style == *style) break;
  }
  if (!any) return false;
  *style = any->style;
  std::memcpy(out, any->name, sizeof(any->name));
  return true;
}
