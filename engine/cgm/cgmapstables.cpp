// cgmapstables.cpp: resource table entries of our own writer's structures.
#include "engine/cgm/cgmapstables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgm/cgmmatch.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

std::u16string_view NameOf(const char16_t* field) {
  return std::u16string_view(field, static_cast<size_t>(std::find(field, field + kEntryNameChars, u'\0') - field));
}

// Colour components travel as 16-bit values shifted left by 8.
uint16_t Unshift(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) >> 8); }

// The name member (SF×1) into a 32-unit field, cut to 31 characters.
bool ReadName(const SdrRecord& v, char16_t* field) {
  std::u16string name;
  if (v.members.empty() || !SdrGetString(v.members[0], &name)) return false;
  std::memset(field, 0, kEntryNameChars * sizeof(char16_t));
  std::copy_n(name.begin(), std::min<size_t>(name.size(), kEntryNameChars - 1), field);
  return true;
}

bool Shape3(const SdrRecord& v, int32_t reals, int32_t ints) {
  return v.members.size() == 3 && SdrMemberIs(v, 1, kSdrR, reals) && SdrMemberIs(v, 2, kSdrIF32, ints);
}

template <class Entry>
int32_t CountOf(Handle table) {
  DOC_FillIfWaiting(table);  // a new document's table may wait for its first reader
  return table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)) : 0;
}

// The key a new entry of a table receives: the count + 1 the writer's
// positions expect, unless an entry already has it (a table with gaps):
// then one above the largest key, so that keys stay unique. 0 when none is
// left below the limit (the entry is then passed over).
template <class Entry>
int32_t AppendKey(Handle table) {
  const int32_t n = CountOf<Entry>(table);
  int32_t largest = 0;
  bool taken = false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t key = (static_cast<const Entry*>(SL_HandleData(table)) + i)->key;
    largest = std::max(largest, key);
    taken = taken || key == n + 1;
  }
  const int32_t key = taken ? largest + 1 : n + 1;
  return key < kKeyLimit ? key : 0;
}

// Appends to one table of the import's document; the tables are taken
// afresh and stored back, since an append may make a table's Handle.
template <class Entry, class AddFn>
int32_t AppendToDocument(CgmReaderRecord* rec, Handle DocTables::*table, Entry entry, AddFn add) {
  DocTables t;
  if (!CgmGetTables(rec, &t)) return -1;
  entry.key = AppendKey<Entry>(t.*table);
  if (entry.key == 0) return -1;
  if (!add(&t, &entry)) return kErrMemory;
  CgmSetTables(rec, &t);
  return entry.key;
}

int32_t AppendView(CgmReaderRecord* rec, ViewEntry view) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return -1;
  Handle table = doc->viewTable;
  view.key = AppendKey<ViewEntry>(table);
  if (view.key == 0) return -1;
  UpdateProjection(&view, GetProjectionTrueLength() ? 1 : 0);
  if (!AddProjectionView(&table, &view)) return kErrMemory;
  doc->viewTable = table;
  return view.key;
}

int32_t AppendPen(CgmReaderRecord* rec, const PenEntry& e) {
  return AppendToDocument(rec, &DocTables::pens, e, AddPenEntry);
}
int32_t AppendLineStyle(CgmReaderRecord* rec, const LineStyleEntry& e) {
  return AppendToDocument(rec, &DocTables::lineStyles, e, AddLineStyleEntry);
}
int32_t AppendShadow(CgmReaderRecord* rec, const ShadowEntry& e) {
  return AppendToDocument(rec, &DocTables::shadows, e, AddShadowEntry);
}
int32_t AppendColor(CgmReaderRecord* rec, const DocColorEntry& e) {
  return AppendToDocument(rec, &DocTables::colors, e, AddDocColor);
}

// Stores the key of the n-th attribute of a table (never beyond the map)
// and advances the position.
void Record(std::vector<int32_t>& map, size_t& pos, int32_t key) {
  if (pos < map.size() && key > 0) map[pos] = key;
  ++pos;
}

// One table attribute of the current form: a read entry is matched in the
// document's table or appended to it, and its key is noted among the touched
// entries (whose references are remapped at the end). Read or not, the
// attribute takes its place in the map, so later ones keep their numbers.
// kErrMemory when the append fails; otherwise kNoErr.
template <typename Entry>
int PlaceEntry(CgmReaderRecord* rec, bool read, const Entry& e,
               int32_t (*match)(CgmReaderRecord*, const Entry*),
               int32_t (*append)(CgmReaderRecord*, const Entry&), std::vector<int32_t>& map,
               size_t& pos, std::vector<int32_t>& touched) {
  int32_t key = -1;
  if (read) {
    key = match(rec, &e);
    if (key < 0) key = append(rec, e);
    if (key == kErrMemory) return key;
    if (key > 0) touched.push_back(key);
  }
  Record(map, pos, key);
  return kNoErr;
}

// The attributes of the top entry, taken before it is popped.
std::vector<ApsAttribute> TakeAttributes(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  std::vector<ApsAttribute> attributes;
  if (top) attributes = std::move(top->attributes);
  PopApsEntry(rec, true);
  return attributes;
}

// The first attribute whose name contains the word (with case).
const ApsAttribute* AttributeWith(const std::vector<ApsAttribute>& attributes, std::u16string_view word) {
  for (const ApsAttribute& a : attributes)
    if (a.name.find(word) != std::u16string::npos) return &a;
  return nullptr;
}

// ---- translation of file positions -------------------------------------------------------

// The touched keys once each: an entry named twice in a file holds file
// positions once and must be translated once.
std::vector<int32_t> Unique(std::vector<int32_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

template <class Entry, class Fn>
void ForTouched(Handle table, const std::vector<int32_t>& touched, Fn fn) {
  const std::vector<int32_t> keys = Unique(touched);
  const int32_t n = CountOf<Entry>(table);
  for (int32_t i = 0; i < n; ++i) {
    Entry* e = static_cast<Entry*>(SL_HandleData(table)) + i;
    if (std::binary_search(keys.begin(), keys.end(), e->key)) fn(e);
  }
}

}  // namespace

// ---- entries ------------------------------------------------------------------------------

bool ReadApsColorEntry(const SdrRecord& v, DocColorEntry* out) {
  // The writer's codes: 0 process, 1 spot, 2 tint, 3 RGB.
  constexpr int32_t kKinds[4] = {kDocColorProcess, kDocColorSpot, kDocColorTint, kDocColorRGB};
  DocColorEntry e{};
  if (!Shape3(v, 5, 1) || !ReadName(v, e.name)) return false;
  const std::vector<float>& r = v.members[1].reals;
  const int32_t code = v.members[2].ints[0];
  if (code < 0 || code > 3) return false;
  e.tint = r[0];
  std::copy(r.begin() + 1, r.begin() + 5, e.values);
  e.kind = kKinds[code];
  *out = e;
  return true;
}

bool ReadApsViewEntry(const SdrRecord& v, ViewEntry* out) {
  ViewEntry e{};
  if (v.members.size() != 3 || !SdrMemberIs(v, 1, kSdrIF32, 1) || !SdrMemberIs(v, 2, kSdrR, 3) ||
      !ReadName(v, e.name))
    return false;
  e.xAngle = v.members[2].reals[0];
  e.zAngle = v.members[2].reals[1];
  e.yAngle = v.members[2].reals[2];
  *out = e;
  return true;
}

namespace {
// Pens and shadows begin alike: the width and the colour's four values and
// tint in the reals, the colour's reference first in the integers.
void ReadWidthAndColor(const std::vector<float>& r, const std::vector<int32_t>& n, float* width,
                       ColorSpec* color) {
  *width = r[0];
  std::copy(r.begin() + 1, r.begin() + 5, color->values);
  color->tint = r[5];
  color->reference = n[0];
}
}  // namespace

bool ReadApsPenEntry(const SdrRecord& v, bool oldForm, PenEntry* out) {
  PenEntry e{};
  if (!Shape3(v, 6, 5) || !ReadName(v, e.name)) return false;
  const std::vector<float>& r = v.members[1].reals;
  const std::vector<int32_t>& n = v.members[2].ints;
  ReadWidthAndColor(r, n, &e.width, &e.color);
  e.partner = n[1];
  for (int i = 0; i < 3; ++i)
    e.display[i] = oldForm ? static_cast<uint16_t>(n[2 + i] & 0xffff) : Unshift(n[2 + i]);
  e.lineStyle = 1;
  e.shadow = kColorRefNone;
  *out = e;
  return true;
}

bool ReadApsLineStyleEntry(const SdrRecord& v, LineStyleEntry* out) {
  LineStyleEntry e{};
  if (!Shape3(v, 7, 3) || !ReadName(v, e.name)) return false;
  const std::vector<float>& r = v.members[1].reals;
  const std::vector<int32_t>& n = v.members[2].ints;
  e.scale = r[0];
  std::copy(r.begin() + 1, r.end(), e.dashes);
  e.startEnd = n[0];
  e.endEnd = n[1];
  e.kind = n[2];
  *out = e;
  return true;
}

bool ReadOldApsLineStyleEntry(const SdrRecord& v, LineStyleEntry* out) {
  LineStyleEntry e{};
  if (v.members.size() != 2 || !SdrMemberIs(v, 1, kSdrR, 7) || !ReadName(v, e.name)) return false;
  const std::vector<float>& r = v.members[1].reals;
  e.scale = r[0];
  std::copy(r.begin() + 1, r.end(), e.dashes);
  e.startEnd = e.endEnd = 1;
  // The older writer kept no dash kind: a first dash of -256 marks dots,
  // and otherwise a dash followed by a gap is dashed and a dash without one
  // dotted.
  const float first = e.dashes[0], second = e.dashes[1];
  if (std::fabs(first + 256) <= 0.01f) e.kind = 2;
  else if (first > 0.01f) e.kind = second >= 0.01f ? 1 : 2;
  else e.kind = 0;
  *out = e;
  return true;
}

bool ReadApsShadowEntry(const SdrRecord& v, ShadowEntry* out) {
  ShadowEntry e{};
  if (!Shape3(v, 6, 3) || !ReadName(v, e.name)) return false;
  const std::vector<float>& r = v.members[1].reals;
  const std::vector<int32_t>& n = v.members[2].ints;
  ReadWidthAndColor(r, n, &e.width, &e.color);
  e.startClass = n[1];
  e.endClass = n[2];
  *out = e;
  return true;
}

// ---- the current form ---------------------------------------------------------------------

void InitApsTableMaps(const std::vector<ApsAttribute>& attributes, ApsTableMaps* maps) {
  *maps = ApsTableMaps{};
  size_t colors = 0, pens = 0, styles = 0, shadows = 0;
  for (const ApsAttribute& a : attributes) {
    if (a.name.empty() || a.value.members.empty()) continue;
    const std::u16string_view word = ApsPreferenceWord(a.name);
    if (word == u"color") ++colors;
    else if (word == u"pen") ++pens;
    else if (word == u"style") ++styles;
    else if (word == u"shadow") ++shadows;
  }
  maps->colors.assign(colors, kColorKeyBlack);
  maps->pens.assign(pens, 1);
  maps->styles.assign(styles, 1);
  maps->shadows.assign(shadows, kColorRefNone);
}

int ReadApsTableAttribute(CgmReaderRecord* rec, std::u16string_view word, const SdrRecord& value,
                          ApsTableMaps* maps) {
  if (!rec->window) return kNoErr;
  if (word == u"color") {
    DocColorEntry e;
    const bool read = ReadApsColorEntry(value, &e);
    return PlaceEntry(rec, read, e, MatchColor, AppendColor, maps->colors, maps->colorPos,
                      maps->touchedColors);
  } else if (word == u"pen") {
    PenEntry e;
    const bool read = ReadApsPenEntry(value, false, &e);
    return PlaceEntry(rec, read, e, MatchPen, AppendPen, maps->pens, maps->penPos,
                      maps->touchedPens);
  } else if (word == u"style") {
    LineStyleEntry e;
    const bool read = ReadApsLineStyleEntry(value, &e);
    return PlaceEntry(rec, read, e, MatchLineStyle, AppendLineStyle, maps->styles,
                      maps->stylePos, maps->touchedStyles);
  } else if (word == u"shadow") {
    ShadowEntry e;
    const bool read = ReadApsShadowEntry(value, &e);
    return PlaceEntry(rec, read, e, MatchShadow, AppendShadow, maps->shadows, maps->shadowPos,
                      maps->touchedShadows);
  } else if (word == u"grid") {
    ViewEntry e;
    if (ReadApsViewEntry(value, &e) && MatchView(rec, &e) < 0 && AppendView(rec, e) == kErrMemory)
      return kErrMemory;
  }
  return kNoErr;
}

int32_t ApsColorKeyAt(const ApsTableMaps& m, int32_t ref) {
  if (ref <= 0) return ref;
  return static_cast<size_t>(ref) > m.colors.size() ? kColorKeyBlack : m.colors[static_cast<size_t>(ref) - 1];
}
int32_t ApsLineStyleKeyAt(const ApsTableMaps& m, int32_t pos) {
  if (pos < 1 || static_cast<size_t>(pos) > m.styles.size()) return 1;
  return m.styles[static_cast<size_t>(pos) - 1];
}
int32_t ApsShadowKeyAt(const ApsTableMaps& m, int32_t pos) {
  if (pos == kColorRefNone) return pos;
  if (pos < 1 || static_cast<size_t>(pos) > m.shadows.size()) return kColorRefNone;
  return m.shadows[static_cast<size_t>(pos) - 1];
}
int32_t ApsPenKeyAt(const ApsTableMaps& m, int32_t pos) {
  if (pos == kColorRefNone) return pos;
  if (pos < 1 || static_cast<size_t>(pos) > m.pens.size()) return 1;
  return m.pens[static_cast<size_t>(pos) - 1];
}

void RemapApsTableReferences(CgmReaderRecord* rec, const ApsTableMaps& m) {
  DocTables t;
  if (!rec->window || !CgmGetTables(rec, &t)) return;
  ForTouched<PenEntry>(t.pens, m.touchedPens, [&](PenEntry* e) {
    e->color.reference = ApsColorKeyAt(m, e->color.reference);
    e->lineStyle = ApsLineStyleKeyAt(m, e->lineStyle);
    e->shadow = ApsShadowKeyAt(m, e->shadow);
    e->partner = ApsPenKeyAt(m, e->partner);
  });
  ForTouched<ShadowEntry>(t.shadows, m.touchedShadows,
                          [&](ShadowEntry* e) { e->color.reference = ApsColorKeyAt(m, e->color.reference); });
  ForTouched<DocColorEntry>(t.colors, m.touchedColors, [&](DocColorEntry* e) {
    if (e->kind != kDocColorTint) return;
    // The base travels as a float position; rounded half away from zero.
    e->values[0] = static_cast<float>(ApsColorKeyAt(m, static_cast<int32_t>(std::lround(e->values[0]))));
  });
  ForTouched<CalloutStyle>(t.calloutStyles, m.touchedCallouts, [&](CalloutStyle* e) {
    e->shapeFill.color.reference = ApsColorKeyAt(m, e->shapeFill.color.reference);
    e->text.second.reference = ApsColorKeyAt(m, e->text.second.reference);
    e->text.text.reference = ApsColorKeyAt(m, e->text.text.reference);
    e->leaderLineStyle = ApsLineStyleKeyAt(m, e->leaderLineStyle);
    e->shapeLineStyle = ApsLineStyleKeyAt(m, e->shapeLineStyle);
    e->leaderShadow = ApsShadowKeyAt(m, e->leaderShadow);
    e->shapeShadow = ApsShadowKeyAt(m, e->shapeShadow);
    e->leaderPen = ApsPenKeyAt(m, e->leaderPen);
    e->shapePen = ApsPenKeyAt(m, e->shapePen);
  });
  CgmSetTables(rec, &t);
}

// ---- the older structures ---------------------------------------------------------------

int EndOldGridAps(CgmReaderRecord* rec) {
  const std::vector<ApsAttribute> attributes = TakeAttributes(rec);
  const ApsAttribute* a = AttributeWith(attributes, u"grid");
  if (!rec->window || !a || a->value.members.size() != 2) return kNoErr;
  ViewEntry e{};
  if (!ReadName(a->value, e.name)) return kNoErr;
  // A second member of another shape leaves the angles 0.
  if (SdrMemberIs(a->value, 1, kSdrR, 3)) {
    e.xAngle = a->value.members[1].reals[0];
    e.zAngle = a->value.members[1].reals[1];
    e.yAngle = a->value.members[1].reals[2];
  }
  const DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return kNoErr;
  const Handle table = doc->viewTable;
  const int32_t index = FindProjectionView(table, e.name);
  if (index >= 0) {
    ViewEntry have{};
    const int32_t key = (static_cast<const ViewEntry*>(SL_HandleData(table)) + index)->key;
    if (CopyProjectionView(table, &have, key) && std::fabs(have.xAngle - e.xAngle) <= 0.0001f &&
        std::fabs(have.zAngle - e.zAngle) <= 0.0001f && std::fabs(have.yAngle - e.yAngle) <= 0.0001f)
      return kNoErr;
  }
  // Also under a name that exists: the older writer kept both views.
  return AppendView(rec, e) == kErrMemory ? kErrMemory : kNoErr;
}

int EndOldPenAps(CgmReaderRecord* rec) {
  const std::vector<ApsAttribute> attributes = TakeAttributes(rec);
  const ApsAttribute* a = AttributeWith(attributes, u"pen");
  PenEntry e;
  if (!rec->window || !a || !ReadApsPenEntry(a->value, true, &e)) return kNoErr;
  // The older writer wrote keys, not positions: nothing to translate.
  if (MatchPen(rec, &e) >= 0) return kNoErr;
  return AppendPen(rec, e) == kErrMemory ? kErrMemory : kNoErr;
}

int EndOldLineStyleAps(CgmReaderRecord* rec) {
  const std::vector<ApsAttribute> attributes = TakeAttributes(rec);
  const ApsAttribute* a = AttributeWith(attributes, u"style");
  LineStyleEntry e;
  if (!rec->window || !a || !ReadOldApsLineStyleEntry(a->value, &e)) return kNoErr;
  if (MatchLineStyle(rec, &e) >= 0) return kNoErr;
  return AppendLineStyle(rec, e) == kErrMemory ? kErrMemory : kNoErr;
}

int EndOldShadowAps(CgmReaderRecord* rec) {
  const std::vector<ApsAttribute> attributes = TakeAttributes(rec);
  const ApsAttribute* a = AttributeWith(attributes, u"shadow");
  if (!rec->window || !a || a->value.members.size() != 3) return kNoErr;
  ShadowEntry e{};
  if (!ReadApsShadowEntry(a->value, &e)) {
    // Only the name when the values have another shape.
    e = ShadowEntry{};
    if (!ReadName(a->value, e.name)) return kNoErr;
  }
  DocTables t;
  if (!CgmGetTables(rec, &t)) return kNoErr;
  const int32_t n = CountOf<ShadowEntry>(t.shadows);
  for (int32_t i = 0; i < n; ++i) {
    const ShadowEntry* s = static_cast<const ShadowEntry*>(SL_HandleData(t.shadows)) + i;
    if (NameOf(s->name) == NameOf(e.name) && s->color.reference == e.color.reference &&
        EqualColorSpecs(&s->color, &e.color) && s->width == e.width && s->startClass == e.startClass &&
        s->endClass == e.endClass)
      return kNoErr;
  }
  return AppendShadow(rec, e) == kErrMemory ? kErrMemory : kNoErr;
}

int EndOldColorAps(CgmReaderRecord* rec) {
  const std::vector<ApsAttribute> attributes = TakeAttributes(rec);
  DocColorEntry e;
  if (!rec->window || attributes.size() != 1 || attributes[0].name.find(u"color") == std::u16string::npos ||
      !ReadApsColorEntry(attributes[0].value, &e))
    return kNoErr;
  DocTables t;
  if (!CgmGetTables(rec, &t)) return kNoErr;
  const int32_t n = CountOf<DocColorEntry>(t.colors);
  for (int32_t i = 0; i < n; ++i) {
    const DocColorEntry* c = static_cast<const DocColorEntry*>(SL_HandleData(t.colors)) + i;
    if (c->kind == e.kind && NameOf(c->name) == NameOf(e.name) &&
        std::fabs(c->tint - e.tint) <= 0.0001f && std::equal(std::begin(c->values), std::end(c->values), e.values))
      return kNoErr;
  }
  return AppendColor(rec, e) == kErrMemory ? kErrMemory : kNoErr;
}
