// calloutstyle.cpp: the callout-style table: lookups, insertion,
// comparison, merging between documents, the styles objects use, and the
// check that keeps the BOM style at key 2.
#include "engine/document/model/calloutstyle.h"

#include <cstring>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "qor_common/log/oslog.h"
#include "qor_common/resource/osresource.h"

namespace {

// Keeps a document's callout styles in a handle-based array and carries them between documents.
// Lookups go by key or name through the shared table templates, which take the key, the name and
// the key range from the traits here. A style is deep-copied on its way into a table, so that the
// entry owns its fill definition and tab stops until the table is disposed. Merging compares a
// source style with its namesake in the target, reuses that or adds a renamed copy, and lets the
// callouts follow the new key. The BOM check works in place, swapping keys or inserting a default.
struct StyleTraits {
  using Entry = CalloutStyle;
  static int32_t& Key(Entry& e) { return e.key; }
  static char16_t* Name(Entry& e) { return e.name; }
  static constexpr int32_t kFirstFree = 3, kLimit = kKeyLimit;
  [[maybe_unused]] static constexpr int32_t kFixed = 2;  // the table's interface
  static constexpr bool kMayWait = true;
};
using tablekit::At;
using tablekit::Count;

constexpr int32_t kBomNameId = 15546;

// Neither null nor the marker from TE_MixedHandle() belongs to a style: the marker is passed on by
// value and must not be duplicated or disposed.
bool OwnedTabs(Handle tabs) { return tabs && tabs != TE_MixedHandle(); }

// A copy of a style that owns its own fill definition and tab stops.
bool CopyStyle(const CalloutStyle& source, CalloutStyle* out) {
  *out = source;
  // After the plain assignment out still names the source's fill definition. Blanking it before
  // the copy cuts that tie, so nothing of the source's can be released through out.
  InitFillSpec(&out->shapeFill);
  // An owned handle stays null until its duplicate exists; null and the mixed marker carry over
  // unchanged.
  out->text.styleInfo.tabStops = OwnedTabs(source.text.styleInfo.tabStops) ? nullptr : source.text.styleInfo.tabStops;
  if (CopyFillSpec(&source.shapeFill, &out->shapeFill) != 0) return false;
  if (OwnedTabs(source.text.styleInfo.tabStops) &&
      SL_DuplicateHandle(source.text.styleInfo.tabStops, &out->text.styleInfo.tabStops) != 0) {
    // The fill has been duplicated by now and must be released here, because the callers do not
    // call FreeStyle when this function returns false.
    ClearFillSpec(&out->shapeFill);
    return false;
  }
  return true;
}
// Releases what the style owns but not the record itself, so it serves both entries inside a table
// and local copies that were not stored.
void FreeStyle(CalloutStyle* s) {
  ClearFillSpec(&s->shapeFill);
  if (OwnedTabs(s->text.styleInfo.tabStops)) SL_DisposeHandle(s->text.styleInfo.tabStops);
  s->text.styleInfo.tabStops = nullptr;
}

// The default style and the BOM check both take the name from here, so the check recognises a
// style that InitBomCalloutStyle has named.
void BomName(char16_t* out) {
  char16_t text[kStringResourceChars];
  OS_LoadStringResource(text, kBomNameId);
  tablekit::SetName(out, text);
}

bool SameStyle(const TextStyle& a, const TextStyle& b) {
  return a.fontId == b.fontId && a.face == b.face && a.size == b.size && a.lineSpacing == b.lineSpacing &&
         a.baselineShift == b.baselineShift && a.charSpacing == b.charSpacing && a.clientValue == b.clientValue;
}
// The mixed marker is replaced by null before the tab stops are compared, so it counts as having
// none and is not read as a real handle.
bool SameText(const TextAttributes& a, const TextAttributes& b) {
  return a.styleInfo.paraStyleId == b.styleInfo.paraStyleId && SameStyle(a.styleInfo.style, b.styleInfo.style) &&
         TE_EqualTabStops(OwnedTabs(a.styleInfo.tabStops) ? a.styleInfo.tabStops : nullptr,
                          OwnedTabs(b.styleInfo.tabStops) ? b.styleInfo.tabStops : nullptr) &&
         a.styleInfo.alignment == b.styleInfo.alignment && a.hAlign == b.hAlign && a.vAlign == b.vAlign &&
         a.textValue == b.textValue && a.frameLineWidth == b.frameLineWidth &&
         EqualColorSpecs(&a.second, &b.second) && EqualColorSpecs(&a.text, &b.text) &&
         EqualColorSpecs(&a.frameOutline, &b.frameOutline) && EqualColorSpecs(&a.frameFill, &b.frameFill) &&
         a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight && a.frameKind == b.frameKind &&
         a.frameFollowsBox == b.frameFollowsBox;
}
// Units after the terminator are ignored, and a field that fills all 64 units without a terminator
// is still compared within its bounds.
bool SameAffix(const char16_t* a, const char16_t* b) {
  for (int i = 0; i < 64; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// Gives every callout of the tree that uses `from` the key `to`, and the
// style that holds `from` the key `to`.
void MoveStyleKey(Handle table, GrObjectHandle objects, int32_t from, int32_t to) {
  // Without an object tree only the table's entry changes its key.
  if (objects) ReplaceCalloutStyleKeyInTree(objects, from, to);
  const int32_t i = tablekit::FindKey<StyleTraits>(table, from);
  if (i >= 0) At<StyleTraits>(table, i)->key = to;
}

}  // namespace

int32_t CountCalloutStyles(Handle table) { return Count<StyleTraits>(table); }
int32_t FindCalloutStyleIndex(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<StyleTraits>(t->calloutStyles, key) : -1;
}
int32_t FindCalloutStyleByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<StyleTraits>(t->calloutStyles, name) : -1;
}
bool GetCalloutStyle(const DocTables* t, CalloutStyle* out, int32_t key) {
  // When this returns false, *out has not been touched.
  if (!t || Count<StyleTraits>(t->calloutStyles) == 0) return false;
  const int32_t i = tablekit::FindKey<StyleTraits>(t->calloutStyles, key);
  *out = *At<StyleTraits>(t->calloutStyles, i < 0 ? 0 : i);
  return true;
}

bool AppendCalloutStyle(DocTables* t, const CalloutStyle* style) {
  if (!t || !style) return false;
  CalloutStyle copy;
  if (!CopyStyle(*style, &copy)) return false;
  // On success the table's entry takes over the duplicated fill and tab stops, so the local copy
  // must not be freed. When Add fails they still belong to the copy.
  if (!tablekit::Add<StyleTraits>(&t->calloutStyles, copy)) {
    FreeStyle(&copy);
    return false;
  }
  return true;
}

int InsertCalloutStyle(Handle* table, const CalloutStyle* style) {
  if (!table || Count<StyleTraits>(*table) == 0) {
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"InsertCalloutStyle: Impossible to insert callout style at pos %ld\r\n", int32_t{1});
    return kErrBadHandle;
  }
  CalloutStyle copy;
  if (!CopyStyle(*style, &copy)) return kErrMemory;
  // The offset of one record puts the new style at index 1, behind the first entry, which is why
  // an empty table was refused above.
  const int status = SL_InsertHandleBytes(*table, &copy, sizeof(copy), sizeof(CalloutStyle));
  if (status != 0) FreeStyle(&copy);
  return status;
}

void InitBomCalloutStyle(CalloutStyle* out) {
  // The zeroes stay as the shape's width and height and as empty prefix and suffix. The fill and
  // text initialisers have to run after this, or it would wipe out what they set.
  std::memset(out, 0, sizeof(*out));
  out->key = kCalloutStyleBom;
  BomName(out->name);
  out->leaderPen = 3;
  out->leaderLineStyle = 1;
  out->leaderShadow = 1;
  out->shapeKind = kCalloutShapeFitted;
  out->shapePen = kNoKey;
  out->shapeLineStyle = 1;
  out->shapeShadow = kNoKey;
  InitFillSpec(&out->shapeFill);
  InitTextAttributes(&out->text);
  out->numbering = kCalloutNumberNone;
  out->extraSetting = 1;
  out->placement = 0;
  out->labelFlags = 1;
  out->start = 1;
  out->margin = 2.0f;
}

// Gives -1 when name or look differ, 1 when only the keys differ and 0 when the keys match too.
// MergeCalloutStyle acts differently on each of the three.
int CompareCalloutStyles(const CalloutStyle* a, const CalloutStyle* b) {
  const bool same =
      tablekit::SameName(a->name, b->name) && a->leaderPen == b->leaderPen &&
      a->leaderLineStyle == b->leaderLineStyle && a->leaderShadow == b->leaderShadow &&
      a->shapeKind == b->shapeKind && a->shapePen == b->shapePen && a->shapeLineStyle == b->shapeLineStyle &&
      a->shapeShadow == b->shapeShadow && EqualFillSpecs(&a->shapeFill, &b->shapeFill) &&
      a->shapeWidth == b->shapeWidth && a->shapeHeight == b->shapeHeight && SameText(a->text, b->text) &&
      a->numbering == b->numbering && a->extraSetting == b->extraSetting && a->placement == b->placement &&
      a->labelFlags == b->labelFlags && a->start == b->start && a->margin == b->margin &&
      SameAffix(a->prefix, b->prefix) && SameAffix(a->suffix, b->suffix);
  if (!same) return -1;
  return a->key == b->key ? 0 : 1;
}

int32_t MergeCalloutStyle(CalloutStyle* style, DocTables* target, bool first) {
  if (!style || !target) return -1;
  if ((style->key == kCalloutStyleNormal || style->key == kCalloutStyleBom) && !first) return -1;
  // Each round settles on the namesake or renames the style and searches again, since the new name
  // may be taken as well. The rename is made in the caller's record and remains there even if no
  // key is free afterwards.
  for (;;) {
    const int32_t index = tablekit::FindName<StyleTraits>(target->calloutStyles, style->name);
    if (index < 0) break;
    const CalloutStyle existing = *At<StyleTraits>(target->calloutStyles, index);
    const int c = CompareCalloutStyles(style, &existing);
    // Same look and same key: -1 tells the caller that no reference has to change. If the style
    // has key 5 here and 8 in the target, the next line returns 8 and the callouts move from 5 to
    // 8.
    if (c == 0) return -1;
    if (c == 1) return existing.key;
    if (!tablekit::MakeNameUnique(style->name, tablekit::LongNameRule::kIncrementSuffix)) return -1;
  }
  // A table with every key up to the limit in use takes nothing (a style
  // under key 0 would be unreachable).
  const int32_t key = tablekit::NewKey<StyleTraits>(target->calloutStyles);
  if (key <= 0) return -1;
  // The new key goes into a copy only; the caller's style keeps its old key.
  CalloutStyle copy = *style;
  copy.key = key;
  return AppendCalloutStyle(target, &copy) ? key : -1;
}

// Both fixed styles are merged like any other: a source "Normal" or "BOM"
// that differs from the target's arrives under a new name and key, and its
// callouts follow it, so that no callout changes its look. Identical fixed
// styles with the same key stay as they are.
int MergeCalloutStyles(DocTables* source, DocTables* target, GrObjectHandle objects) {
  if (!source || !target || !objects) return 0;
  tablekit::MergeTable<StyleTraits>(
      source->calloutStyles, 0,
      [&](CalloutStyle& s) { return MergeCalloutStyle(&s, target, s.key <= kCalloutStyleBom); },
      [&](int32_t o, int32_t n) { ReplaceCalloutStyleKeyInTree(objects, o, n); });
  return 0;
}

int CheckBOMCalloutStyle(DocTables* t, GrObjectHandle objects) {
  if (!t) return kErrBadHandle;
  char16_t bom[kEntryNameChars];
  BomName(bom);
  Handle& table = t->calloutStyles;
  int32_t bomIndex = tablekit::FindName<StyleTraits>(table, bom);
  const int32_t key2Index = tablekit::FindKey<StyleTraits>(table, kCalloutStyleBom);
  if (bomIndex < 0) {
    if (key2Index >= 0) {
      // A differently named style on key 2 has to make room. The search starts at count + 1: with
      // keys 1, 2, 3 and 5 it tries 5, finds it used and takes 6.
      int32_t key = Count<StyleTraits>(table) + 1;
      while (tablekit::FindKey<StyleTraits>(table, key) >= 0) ++key;
      MoveStyleKey(table, objects, kCalloutStyleBom, key);
    }
    CalloutStyle style;
    InitBomCalloutStyle(&style);
    // An empty table is refused by the insertion, and that error is the result of the check.
    return InsertCalloutStyle(&table, &style);
  }
  const int32_t oldKey = At<StyleTraits>(table, bomIndex)->key;
  if (oldKey != kCalloutStyleBom) {
    if (key2Index >= 0) {
      // References to key 2 step aside first, so the two sets never mix.
      constexpr int32_t kAside = -kCalloutStyleBom;
      // With BOM on key 5 and another style on key 2, the other goes to -2, BOM goes to 2, and the
      // other then goes from -2 to 5.
      MoveStyleKey(table, objects, kCalloutStyleBom, kAside);
      MoveStyleKey(table, objects, oldKey, kCalloutStyleBom);
      MoveStyleKey(table, objects, kAside, oldKey);
    } else {
      MoveStyleKey(table, objects, oldKey, kCalloutStyleBom);
    }
  }
  bomIndex = tablekit::FindName<StyleTraits>(table, bom);
  CalloutStyle* s = At<StyleTraits>(table, bomIndex);
  // A style that was found by name may bring a numbering scheme with it. Only that setting is
  // reset; the rest of its look stays.
  if (s->numbering != kCalloutNumberNone) {
    s->numbering = kCalloutNumberNone;
    OS_WriteLog(__FILE__, __LINE__, false, 2, 0, 0, 0,
                u"CheckBOMCalloutStyle: Forced 'no scheme' on existing BOM callout style!\r\n");
  }
  return 0;
}

Ptr ListUsedCalloutStyles(Handle table, GrObjectHandle objects) {
  return tablekit::ListUsed<StyleTraits>(
      table, [&](const CalloutStyle& s) { return ObjectTreeUsesCalloutStyle(objects, s.key); });
}

Handle CopyUsedCalloutStyles(Handle table, Ptr indices) {
  // No index list means that the whole table is copied, not that nothing is used.
  if (!indices) return DuplicateCalloutStyleTable(table);
  DocTables out{};
  const int32_t n = Count<StyleTraits>(table);
  bool ok = true;
  // The first two entries are copied whether or not they are listed; the key test in the next loop
  // passes over listed styles with key 1 or 2.
  for (int32_t i = 0; i < n && i < 2 && ok; ++i) ok = AppendCalloutStyle(&out, At<StyleTraits>(table, i));
  for (int32_t index : tablekit::Indices(indices)) {
    if (!ok) break;
    if (index >= 0 && index < n && At<StyleTraits>(table, index)->key > kCalloutStyleBom)
      ok = AppendCalloutStyle(&out, At<StyleTraits>(table, index));
  }
  if (!ok) {
    // Releases the styles copied so far, with their fills and tab stops, so a failure leaves no
    // partial table behind.
    DisposeCalloutStyleTable(out.calloutStyles);
    return nullptr;
  }
  return out.calloutStyles;
}

void CopyDefaultStyleNames(const DocTables* source, Handle target, bool includingBom) {
  if (!source) return;
  // A document's waiting styles are the defaults' two: their keys and names
  // are known without making them (which would read the system's fonts).
  const bool waits = DOC_TableWaits(source->calloutStyles);
  const int32_t n = std::min({waits ? 2 : Count<StyleTraits>(source->calloutStyles), Count<StyleTraits>(target), 2});
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = 0;
    char16_t name[kEntryNameChars] = {};
    if (!waits) {
      const CalloutStyle& s = *At<StyleTraits>(source->calloutStyles, i);
      key = s.key;
      std::memcpy(name, s.name, sizeof(name));
    } else if (!DOC_DefaultFixedEntry(kDocWaitCalloutStyles, i, &key, name)) {
      break;
    }
    CalloutStyle& d = *At<StyleTraits>(target, i);
    if (d.key == kCalloutStyleBom && !includingBom) continue;
    // Names are taken over only where both tables hold the same key at the same position, so one
    // style cannot receive the name of another.
    if (key == d.key && !tablekit::SameName(name, d.name)) std::memcpy(d.name, name, sizeof(d.name));
  }
}

bool CalloutStylesUsePen(Handle table, int32_t key) {
  for (int32_t i = 0; i < Count<StyleTraits>(table); ++i) {
    const CalloutStyle& s = *At<StyleTraits>(table, i);
    if (s.leaderPen == key || s.shapePen == key) return true;
  }
  return false;
}
bool CalloutStylesUseLineStyle(Handle table, int32_t key) {
  for (int32_t i = 0; i < Count<StyleTraits>(table); ++i) {
    const CalloutStyle& s = *At<StyleTraits>(table, i);
    if (s.leaderLineStyle == key || s.shapeLineStyle == key) return true;
  }
  return false;
}
bool CalloutStylesUseShadow(Handle table, int32_t key) {
  for (int32_t i = 0; i < Count<StyleTraits>(table); ++i) {
    const CalloutStyle& s = *At<StyleTraits>(table, i);
    if (s.leaderShadow == key || s.shapeShadow == key) return true;
  }
  return false;
}

// AppendCalloutStyle needs a DocTables, so a temporary one collects the copies and only its handle
// is handed out. An empty source also gives null, just as a failure does.
Handle DuplicateCalloutStyleTable(Handle table) {
  DocTables out{};
  for (int32_t i = 0; i < Count<StyleTraits>(table); ++i) {
    if (!AppendCalloutStyle(&out, At<StyleTraits>(table, i))) {
      DisposeCalloutStyleTable(out.calloutStyles);
      return nullptr;
    }
  }
  return out.calloutStyles;
}

void DisposeCalloutStyleTable(Handle table) {
  // A table still waiting holds nothing of its own: filling it only to free
  // it would read the system's fonts.
  if (DOC_DropWaitingTable(table)) {
    SL_DisposeHandle(table);
    return;
  }
  // The fills and tab stops go first, while the records that refer to them still exist.
  for (int32_t i = 0; i < Count<StyleTraits>(table); ++i) FreeStyle(At<StyleTraits>(table, i));
  SL_DisposeHandle(table);
}
