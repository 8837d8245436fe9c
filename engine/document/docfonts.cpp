// docfonts.cpp: font-id maps of documents and the old stored font records.
#include "engine/document/docfonts.h"

#include <cstring>

#include "engine/document/calloutstyle.h"
#include "engine/document/document.h"
#include "engine/document/grwalk.h"
#include "engine/document/oldrecords.h"
#include "engine/document/textformats.h"
#include "engine/document/textobject.h"

namespace {

// Translates the font ids stored in a document into ids of the application's font list.
// ReadOldFontTable turns old byte records into a temporary list and passes it to MapDocumentFonts,
// which matches faces by name, adds the missing ones and leaves pairs of 16-bit ids (stored,
// current) in doc->fontList. RemapDocumentFontIds applies those pairs to the objects and styles,
// so the map has to be built first. Variant name handles have one owner at a time and move along
// with the entry that carries them.
constexpr int32_t kNameBytes = 64;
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
  // The counter is wider than the 16-bit id so that the loop can end even at the top of the id
  // range. With ids 1, 2 and 4 taken the result is 3.
  for (uint32_t id = 1; id <= kFontIdMax; ++id) {
    bool used = false;
    for (int32_t i = 0; i < n && !used; ++i) used = FNT_GetFontEntry(list, i)->fontId == id;
    if (!used) return static_cast<uint16_t>(id);
  }
  return 0;
}

}  // namespace

bool ConvertOldFontEntry(FontEntry* out, const uint8_t* r, int32_t size) {
  if (!out) return false;
  // Cleared before any check, so the variant handles are null on the early failures and a caller
  // has nothing to free.
  std::memset(out, 0, sizeof(*out));
  if (!r || size < kOldFontRecordSize) return false;
  if (OldTextToUnicode(r + kFaceAt, kNameBytes, out->faceName, kFontNameLength) != 0 ||
      OldTextToUnicode(r + kPostScriptAt, kNameBytes, out->postScriptName, kFontNameLength) != 0)
    return false;
  // The id is stored high byte first: bytes 0x01 0x02 give 0x0102, which is 258.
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
    // A variant can be marked present without a name; its handle then stays null.
    if (!r[v.at]) continue;
    char16_t name[kFontNameLength];
    OldTextToUnicode(r + v.at, kNameBytes, name, kFontNameLength);
    int32_t n = 0;
    while (name[n]) ++n;
    // The size counts the terminator and two bytes per character, so a name of 10 characters takes
    // 22 bytes.
    if (SL_NewHandleFromBytes((n + 1) * 2, v.name, name) != 0) {
      *v.name = nullptr;
      // Names made by earlier turns of the loop are released too, so a failed conversion leaves no
      // handles behind.
      FreeVariantNames(out);
      return false;
    }
  }
  return true;
}

int ReadOldFontTable(Handle table, DocumentRecord* doc, Handle appList) {
  // The division drops an incomplete record at the end of the table.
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
      // The list did not take the entry, so its names are still owned here.
      FreeVariantNames(&e);
      st = kErrGlyph;
    }
  }
  if (st == 0) MapDocumentFonts(stored, doc, appList);
  FNT_DisposeFontList(stored);
  return st;
}

bool MapDocumentFonts(Handle storedFonts, DocumentRecord* doc, Handle appList, Handle* mapOut) {
  const int32_t n = FNT_CountFonts(storedFonts);
  Handle map = doc ? doc->fontList : nullptr;
  const int32_t bytes = n * 4;
  // A document that already has a map keeps the same handle, resized and overwritten.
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
      // An unknown face is added under a free id, not its stored one, which another font may hold.
      // If stored id 7 is missing and 3 is the lowest free id, the pair becomes (7, 3).
      FontEntry add = *s;
      add.kind = 0;
      add.fontId = LowestFreeId(appList);
      if (add.fontId == 0 || FNT_AddFont(appList, &add) != 0) {
        ok = false;
        break;
      }
      now = add.fontId;
      // The names belong to the application list now.
      s = FNT_GetFontEntry(storedFonts, i);
      // Cleared so that disposing the stored list cannot free handles the application list now
      // holds.
      s->boldName = s->italicName = s->boldItalicName = nullptr;
    }
    auto* pairs = static_cast<uint16_t*>(SL_HandleData(map));
    pairs[2 * i] = FNT_GetFontEntry(storedFonts, i)->fontId;
    pairs[2 * i + 1] = now;
  }
  if (doc) doc->fontList = map;
  // Without a document or a receiver nobody would own the map, so it is freed; the fonts added to
  // appList remain.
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
      // Only the first live text child of a callout is updated.
      for (GrObjectHandle c = OBJ_Header(o)->firstChild; c; c = OBJ_Header(c)->next)
        if (OBJ_Type(c) == GROBJ_TEXT && OBJ_IsLive(c)) {
          UpdateTextObject(c);
          break;
        }
    } else {
      UpdateTextObjects(OBJ_Header(o)->firstChild);
    }
  }
}

void RemapDocumentFontIds(DocumentRecord* doc, GrObjectHandle objects) {
  if (!doc || !doc->fontList) return;
  Handle pairs = doc->fontList;
  // Each pair takes 4 bytes, so a 12-byte map holds 3 pairs.
  const int32_t n = SL_GetHandleSize(pairs) / 4;
  if (n <= 0) return;
  RemapFontsInTree(objects, pairs, n);
  bool changed = TE_MapFontInStyle(pairs, &doc->textFormats.current.styleInfo.style, n);
  const int32_t formats = CountTextFormats(doc->textFormats.formats);
  for (int32_t i = 0; i < formats; ++i) {
    auto* e = static_cast<TextFormatEntry*>(SL_HandleData(doc->textFormats.formats)) + i;
    changed |= TE_MapFontInStyle(pairs, &e->style, n);
  }
  const int32_t styles = CountCalloutStyles(doc->tables.calloutStyles);
  for (int32_t i = 0; i < styles; ++i) {
    auto* s = static_cast<CalloutStyle*>(SL_HandleData(doc->tables.calloutStyles)) + i;
    changed |= TE_MapFontInStyle(pairs, &s->text.styleInfo.style, n);
  }
  if (changed) UpdateTextObjects(objects);
}

// Builds the width table of a known font that has none yet, and returns 0 on every path.
int CountFontUse(uint16_t fontId) {
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), fontId);
  if (!e || e->kind == kFontKindUnknown) return 0;
  if (!e->widthTable) FNT_BuildWidthTable(e);
  return 0;
}
