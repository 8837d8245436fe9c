// fontlist.cpp: the font list, its ids and entries, the enumeration of the
// installed families, the default font, PostScript names and the encoding
// probe of Type 1 files.
#include "qor_common/gdi/font/fontlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

Handle gFontList = nullptr;
// A build asked for at start-up and not made yet (FNT_BuildFontListOnFirstUse),
// and whether it waits for working system fonts.
bool gListWanted = false, gListNeedsSystemFonts = false;
uint16_t gDefaultFontId = kFontIdNone;
uint64_t gListStamp = 1;  // FNT_FontListStamp

FontEntry* Entries(Handle list) { return static_cast<FontEntry*>(SL_HandleData(list)); }

// The global list was made, disposed or added to: what was learnt of its ids
// no longer holds, and the fonts measuring keeps by id are let go.
void GlobalListChanged(Handle list) {
  if (!list || list != gFontList) return;
  ++gListStamp;
  FNT_ForgetMeasuringFonts();
}

// A name folded as the case-blind comparison of names folds it, so that two
// names compare equal exactly when their folded forms are the same.
std::u16string FoldedName(const char16_t* name) {
  std::u16string out;
  for (; *name; ++name) out.push_back(STR_LowerCharW(*name));
  return out;
}

// Where the global list holds each id and each name: every text laid out asks
// for its font's name and kind, and a linear search of a machine's hundreds of
// faces would cost more than the layout. Built on first need after the list
// changed: every change of the global list changes its stamp, so an index of
// the current stamp holds the list's positions.
struct ListIndex {
  uint64_t stamp = 0;
  std::vector<int32_t> byId;  // position of the first entry of each id; -1 none
  std::unordered_map<std::u16string, int32_t> byName;  // folded name: first position
};
ListIndex gIndex;

// Builds the index of the global list as it is now.
void BuildIndex() {
  const int32_t n = FNT_CountFonts(gFontList);
  uint16_t top = 0;
  for (int32_t i = 0; i < n; ++i)
    if (Entries(gFontList)[i].fontId <= kFontIdMax)
      top = std::max(top, Entries(gFontList)[i].fontId);
  gIndex.byId.assign(size_t{top} + 1, -1);
  gIndex.byName.clear();
  for (int32_t i = 0; i < n; ++i) {
    const FontEntry& e = Entries(gFontList)[i];
    if (e.fontId <= kFontIdMax && gIndex.byId[e.fontId] < 0) gIndex.byId[e.fontId] = i;
    gIndex.byName.emplace(FoldedName(e.faceName), i);
  }
  gIndex.stamp = gListStamp;
}

// The index of the global list, brought up to date.
inline const ListIndex& GlobalIndex() {
  if (gIndex.stamp != gListStamp) BuildIndex();
  return gIndex;
}

FontEntry* FindLinear(Handle list, uint16_t fontId) {
  for (int32_t i = 0, n = FNT_CountFonts(list); i < n; ++i)
    if (Entries(list)[i].fontId == fontId) return &Entries(list)[i];
  return nullptr;
}

FontEntry* FindByNameLinear(Handle list, const char16_t* name) {
  for (int32_t i = 0, n = FNT_CountFonts(list); i < n; ++i)
    if (STR_CompareNoCaseW(Entries(list)[i].faceName, name) == 0) return &Entries(list)[i];
  return nullptr;
}

// Exact UTF-16 order, code unit by code unit.
int CompareExact(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

void CopyName(char16_t* dst, const char16_t* src) {
  int i = 0;
  for (; src && src[i] && i < kFontNameLength - 1; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void Utf8ToName(char16_t* dst, const char* utf8) {
  dst[0] = 0;
  STR_Utf8ToWide(dst, 0, utf8, true, kFontNameLength * 2);
}

std::string NameToUtf8(const char16_t* name) {
  char out[4 * kFontNameLength + 1];
  STR_WideToUtf8(name, out, 4 * kFontNameLength);
  return out;
}

void DisposeEntryHandles(FontEntry* e) {
  SL_DisposeHandle(e->boldName);
  SL_DisposeHandle(e->italicName);
  SL_DisposeHandle(e->boldItalicName);
  SL_DisposeHandle(e->widthTable);
  e->boldName = e->italicName = e->boldItalicName = e->widthTable = nullptr;
}

Handle* VariantSlot(FontEntry* e, int32_t style) {
  switch (style) {
    case 1: return &e->boldName;
    case 2: return &e->italicName;
    case 3: return &e->boldItalicName;
    default: return nullptr;
  }
}

struct EnumState {
  Handle list;
  int status;
  // Folded names already in the list: the list changes with every family
  // added, so its own index would be rebuilt for every one.
  std::unordered_set<std::u16string> names;
};

bool EnumProc(const PF_FamilyInfo* info, void* context) {
  auto* st = static_cast<EnumState*>(context);
  FontEntry e{};
  Utf8ToName(e.faceName, info->faceName);
  if (!e.faceName[0] || st->names.count(FoldedName(e.faceName))) return true;
  e.fontId = kFontIdNone;
  if (info->fontType & PF_TRUETYPE_FONTTYPE) {
    e.kind = kFontKindTrueType;
    e.variants = kFontHasBold | kFontHasItalic | kFontHasBoldItalic;
    FNT_FetchPostScriptName(&e, 0);
  } else if (info->fontType & PF_DEVICE_FONTTYPE) {
    // A family of one slanted face (the chancery script) has no plain face
    // and is listed all the same: its texts draw in the face it has.
    const bool plain = FNT_ServiceHasFace(info->faceName, 0);
    bool any = plain;
    for (int32_t style = 1; style <= 3 && !any; ++style) any = FNT_ServiceHasFace(info->faceName, style);
    if (!any) return true;
    e.kind = kFontKindType1;
    e.encodingFlag = FNT_ProbeType1Encoding(e.faceName);
    if (plain) FNT_FetchPostScriptName(&e, 0);
    static constexpr uint16_t kBits[4] = {0, kFontHasBold, kFontHasItalic, kFontHasBoldItalic};
    for (int32_t style = 1; style <= 3; ++style)
      if (FNT_ServiceHasFace(info->faceName, style) && FNT_FetchPostScriptName(&e, style))
        e.variants |= kBits[style];
  } else {
    return true;  // raster faces
  }
  st->status = FNT_AddFont(st->list, &e);
  if (st->status != kNoErr) DisposeEntryHandles(&e);
  else st->names.insert(FoldedName(e.faceName));
  return st->status == kNoErr;
}

// The PostScript name of a face in a style: the catalogue's, else read from
// its 'name' table on a private context (the entry need not be in any list
// yet).
bool NameTablePostScriptName(const char16_t* face, int32_t style, char* out) {
  // Listing the families at start-up asks for every family's name: the
  // catalogue has it from fontconfig's cache, so no face file need be opened.
  std::string utf8 = NameToUtf8(face);
  if (PF_GetMemberPostScriptName(utf8.c_str(), (style & 1) ? 700 : 400, (style & 2) != 0, out,
                                 256))
    return true;
  PF_LogFont lf{};
  lf.height = -12;
  lf.weight = (style & 1) ? 700 : 400;
  lf.italic = (style & 2) ? 1 : 0;
  lf.charSet = PF_DEFAULT_CHARSET;
  lf.outPrecision = PF_OUT_TT_PRECIS;
  STR_WideToUtf8(face, lf.faceName, sizeof lf.faceName - 1);
  PF_Font* font = PF_CreateFont(&lf);
  if (!font) return false;
  bool ok = false;
  if (PG_DC* dc = PG_CreateMemoryDC(nullptr)) {
    PG_SelectObject(dc, PG_Obj(font));
    ok = FNT_GetTrueTypePostScriptName(out, dc) > 0;
    PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
    PG_DeleteDC(dc);
  }
  PG_DeleteObject(PG_Obj(font));
  return ok;
}

}  // namespace

// ---- lists ------------------------------------------------------------------------------

int FNT_NewFontList(Handle* out) { return SL_NewHandle(0, out, true); }

void FNT_DisposeFontList(Handle list) {
  if (!list) return;
  GlobalListChanged(list);
  for (int32_t i = FNT_CountFonts(list) - 1; i >= 0; --i) DisposeEntryHandles(&Entries(list)[i]);
  SL_DisposeHandle(list);
}

int32_t FNT_CountFonts(Handle list) {
  return list ? SL_GetHandleSize(list) / static_cast<int32_t>(sizeof(FontEntry)) : 0;
}

FontEntry* FNT_GetFontEntry(Handle list, int32_t index) {
  if (index < 0 || index >= FNT_CountFonts(list)) return nullptr;
  return &Entries(list)[index];
}

int FNT_AddFont(Handle list, const FontEntry* entry) {
  if (!list || !entry) return kErrGlyph;
  FontEntry e = *entry;
  e.usedVariants = 0;
  int32_t n = FNT_CountFonts(list);
  if (e.fontId == kFontIdNone) {
    std::vector<bool> used(kFontIdMax + 1, false);
    for (int32_t i = 0; i < n; ++i)
      if (Entries(list)[i].fontId <= kFontIdMax) used[Entries(list)[i].fontId] = true;
    e.fontId = 0;  // all ids taken
    for (uint16_t id = 1; id <= kFontIdMax; ++id)
      if (!used[id]) {
        e.fontId = id;
        break;
      }
  }
  int32_t at = n;
  for (int32_t i = 0; i < n; ++i)
    if (CompareExact(Entries(list)[i].faceName, e.faceName) > 0) {
      at = i;
      break;
    }
  GlobalListChanged(list);
  return SL_InsertHandleBytes(list, &e, sizeof e, at * static_cast<int32_t>(sizeof e));
}

FontEntry* FNT_FindFont(Handle list, uint16_t fontId) {
  if (!list || list != gFontList) return FindLinear(list, fontId);
  // Ids above the range are not indexed (an entry added with one keeps it).
  if (fontId > kFontIdMax) return FindLinear(list, fontId);
  const ListIndex& index = GlobalIndex();
  const int32_t at = fontId < index.byId.size() ? index.byId[fontId] : -1;
  if (at < 0) return nullptr;
  FontEntry* e = &Entries(list)[at];
  QOR_ASSERT(e->fontId == fontId);
  return e;
}

FontEntry* FNT_FindFontByName(Handle list, const char16_t* name) {
  if (!list || !name || !name[0]) return nullptr;
  if (list != gFontList) return FindByNameLinear(list, name);
  const ListIndex& index = GlobalIndex();
  const auto it = index.byName.find(FoldedName(name));
  if (it == index.byName.end()) return nullptr;
  FontEntry* e = &Entries(list)[it->second];
  QOR_ASSERT(STR_CompareNoCaseW(e->faceName, name) == 0);
  return e;
}

// ---- the global list --------------------------------------------------------------------

int FNT_EnumFonts(Handle list) {
  if (!list) return kErrGlyph;
  EnumState st{list, kNoErr, {}};
  for (int32_t i = 0, n = FNT_CountFonts(list); i < n; ++i)
    st.names.insert(FoldedName(Entries(list)[i].faceName));
  bool complete = PF_EnumFontFamilies(EnumProc, &st);
  if (st.status != kNoErr) return st.status;
  return complete ? kNoErr : kErrGlyph;
}

namespace {

// The global list, built first when a build waits.
Handle ListNow() {
  if (gListWanted) {
    gListWanted = false;
    // Without working system fonts text falls back on the stock system
    // font, and the list stays unbuilt.
    if (!gListNeedsSystemFonts || OSG_GetSystemFont(0)) FNT_BuildFontList();
  }
  return gFontList;
}

}  // namespace

void FNT_BuildFontListOnFirstUse(bool onlyWithSystemFonts) {
  FNT_DisposeGlobalFontList();
  gListWanted = true;
  gListNeedsSystemFonts = onlyWithSystemFonts;
}

int FNT_BuildFontList() {
  gListWanted = false;
  FNT_DisposeGlobalFontList();
  Handle list = nullptr;
  int status = FNT_NewFontList(&list);
  if (status != kNoErr) return status;
  // Disposing the old list and adding each face change the stamp.
  gFontList = list;
  status = FNT_EnumFonts(list);
  if (status != kNoErr) {
    FNT_DisposeFontList(list);
    gFontList = nullptr;
  }
  return status;
}

void FNT_DisposeGlobalFontList() {
  gListWanted = false;
  FNT_DisposeFontList(gFontList);
  gFontList = nullptr;
  // A new list may give the default face another id.
  gDefaultFontId = kFontIdNone;
}

Handle FNT_GetFontList() { return ListNow(); }
Handle FNT_FontListIfBuilt() { return gFontList; }

uint64_t FNT_FontListStamp() { return gListStamp; }

int32_t FNT_GetFontID(const char16_t* name) {
  FontEntry* e = FNT_FindFontByName(ListNow(), name);
  return e ? e->fontId : -1;
}

int32_t FNT_MatchFontID(const char16_t* name, int32_t style) {
  if (!name || !*name) return -1;
  char family[256];
  if (!PF_MatchFamily(STR_U16ToUtf8(name).c_str(), (style & 1) ? 700 : 400, (style & 2) != 0, family,
                      sizeof family))
    return -1;
  return FNT_GetFontID(STR_Utf8ToU16(family).c_str());
}

bool FNT_GetFontName(char16_t* out, uint16_t fontId) {
  FontEntry* e = FNT_FindFont(ListNow(), fontId);
  if (out) out[0] = 0;
  if (!e) return false;
  if (out) CopyName(out, e->faceName);
  return true;
}

int FNT_GetFontKind(uint16_t fontId) {
  FontEntry* e = FNT_FindFont(ListNow(), fontId);
  return e ? e->kind : 0;
}

int FNT_GetFontStyles(uint16_t* variants, uint16_t fontId) {
  FontEntry* e = FNT_FindFont(ListNow(), fontId);
  if (variants) *variants = e ? e->variants : 0;
  return e ? e->kind : 0;
}

uint16_t FNT_DefaultFontID() {
  ListNow();
  if (gDefaultFontId != kFontIdNone) return gDefaultFontId;
  // Where neither face is listed (or no list is built) every text laid out
  // asks again: the answer stands until the list is built again or grows (a
  // Handle is never handed out twice, so a rebuilt list is a different one).
  static bool missed = false;
  static Handle missList = nullptr;
  static int32_t missCount = 0;
  if (missed && missList == gFontList && missCount == FNT_CountFonts(gFontList))
    return kFontIdNone;
  PF_LogFont lf;
  char16_t name[kFontNameLength] = {};
  if (OSG_GetDefaultGUILogFont(&lf) == kNoErr) Utf8ToName(name, lf.faceName);
  if (!name[0]) CopyName(name, u"Arial");
  int32_t id = FNT_GetFontID(name);
  if (id < 0) id = FNT_GetFontID(u"Arial");
  gDefaultFontId = id < 0 ? kFontIdNone : static_cast<uint16_t>(id);
  missed = gDefaultFontId == kFontIdNone;
  missList = gFontList;
  missCount = FNT_CountFonts(gFontList);
  return gDefaultFontId;
}

bool FNT_SetInStockFace(uint16_t fontId) {
  if (fontId == 0 || FNT_FindFont(ListNow(), fontId)) return false;
  const uint16_t standIn = FNT_DefaultFontID();
  return standIn == kFontIdNone || !FNT_FindFont(gFontList, standIn);
}

// ---- PostScript names --------------------------------------------------------------------

bool FNT_FetchPostScriptName(FontEntry* entry, int32_t style) {
  if (!entry || style < 0 || style > 3) return false;
  std::string face = NameToUtf8(entry->faceName);
  char name[256] = {};
  bool found = FNT_ServiceHasFace(face.c_str(), style)
                   ? FNT_ServicePostScriptName(face.c_str(), style, name)
                   : NameTablePostScriptName(entry->faceName, style, name);
  if (!found || !name[0]) return false;
  if (style == 0) {
    Utf8ToName(entry->postScriptName, name);
    return true;
  }
  std::u16string wide = STR_Utf8ToU16(name);
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(static_cast<int32_t>((wide.size() + 1) * sizeof(char16_t)), &h,
                            wide.c_str()) != kNoErr)
    return false;
  Handle* slot = VariantSlot(entry, style);
  SL_DisposeHandle(*slot);
  *slot = h;
  return true;
}

bool FNT_GetPostScriptName(Handle list, uint16_t fontId, char16_t* out, int32_t style) {
  FontEntry* e = FNT_FindFont(list, fontId);
  if (!out) return false;
  if (!e) {
    CopyName(out, u"Courier");
    return false;
  }
  int32_t index = style == 3 ? 3 : (style & 1) + (style & 2);
  static constexpr uint16_t kBits[4] = {0, kFontHasBold, kFontHasItalic, kFontHasBoldItalic};
  if (index >= 1 && index <= 3 && (e->variants & kBits[index])) {
    Handle* slot = VariantSlot(e, index);
    bool ok = *slot != nullptr;
    if (!ok) {
      ok = FNT_FetchPostScriptName(e, index);
      e = FNT_FindFont(list, fontId);  // fetching may not move the list, but stay safe
      slot = VariantSlot(e, index);
    }
    if (ok && *slot) {
      CopyName(out, static_cast<const char16_t*>(SL_HandleData(*slot)));
      return true;
    }
  } else if (index == 0) {
    bool fetched = true;
    if (!e->postScriptName[0]) fetched = FNT_FetchPostScriptName(e, 0);
    CopyName(out, e->postScriptName);
    if (fetched && out[0]) return true;
  }
  bool fetched = false;
  if (!e->postScriptName[0] && !e->boldName && !e->italicName && !e->boldItalicName)
    fetched = FNT_FetchPostScriptName(e, 0);
  CopyName(out, e->postScriptName);
  return fetched;
}

// ---- Type 1 encoding probe ---------------------------------------------------------------

uint8_t FNT_ProbeType1FileEncoding(const char* path) {
  if (!path || !path[0]) return 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return 0;
  // The clear-text part of the font: PFB's first (ASCII) segment, or a PFA
  // file up to its encrypted part. Bounded so that a hostile length cannot
  // make us read or allocate without limit.
  constexpr size_t kMaxClearText = 1 << 20;
  unsigned char head[6];
  if (std::fread(head, 1, 2, file.get()) != 2) return 0;
  std::string text;
  if (head[0] == 0x80 && head[1] == 0x01) {
    if (std::fread(head + 2, 1, 4, file.get()) != 4) return 0;
    size_t length = head[2] | (head[3] << 8) | (head[4] << 16) | (static_cast<size_t>(head[5]) << 24);
    if (length > kMaxClearText) length = kMaxClearText;
    text.resize(length);
    if (std::fread(text.data(), 1, length, file.get()) != length) return 0;
  } else if (head[0] == '%' && head[1] == '!') {
    text.resize(kMaxClearText);
    size_t n = std::fread(text.data(), 1, kMaxClearText, file.get());
    text.resize(n);
    size_t eexec = text.find("eexec");
    if (eexec != std::string::npos) text.resize(eexec);
  } else {
    return 0;
  }
  auto lower = [](std::string s) {
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::string low = lower(text);
  size_t at = low.find("/encoding ");
  if (at == std::string::npos) return 0;
  at += 10;
  if (at + 16 > low.size()) return 0;
  return low.compare(at, 16, "standardencoding") == 0 ? 0 : 1;
}

uint8_t FNT_ProbeType1Encoding(const char16_t* faceName) {
  if (!faceName) return 0;
  std::string face = NameToUtf8(faceName);
  char path[1024];
  if (!FNT_ServiceFontInfo(face.c_str(), path, nullptr, 0)) return 0;
  return FNT_ProbeType1FileEncoding(path);
}

int FNT_GetFontCharset(uint16_t fontId) {
  if (!OSG_GetCurrentPort()) return 256;
  PF_Font* font = OSG_MakeFont(static_cast<int16_t>(fontId), 12, 0);
  if (!font) return 256;
  int cs = PF_GetTextCharset(font);
  PG_DeleteObject(PG_Obj(font));
  switch (cs) {
    case 129: return 1792;
    case 134: return 2048;
    case 128: return 2304;
    case 136: return 2560;
    case 161: return 768;
    case 204: return 1024;
    case 177: return 1280;
    case 178: return 1536;
    case 238: return 512;
    case 2: return 0;
    default: return 256;
  }
}
