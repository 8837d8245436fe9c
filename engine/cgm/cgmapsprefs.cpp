// cgmapsprefs.cpp: preference structures into the document's preferences.

#include "engine/cgm/cgmapsprefs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/cgm/cgmapstables.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/document.h"
#include "engine/document/model/textformats.h"

namespace {

// In the order the reader tries them: the first that contains the name wins.
constexpr std::u16string_view kWords[] = {
    u"color",      u"grid",          u"pen",           u"style",
    u"shadow",     u"textformat",    u"callout",       u"gridprefs",
    u"windowprefs", u"shadowprefs",  u"threadprefs",   u"backgroundprefs",
    u"lineprefs",  u"restprefs",     u"thickthinprefs",
};

// Colour components travel as 16-bit values shifted left by 8.
uint16_t Unshift(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) >> 8); }

// The four members are one real, two 32-bit integers, nine 32-bit integers and four 16-bit
// integers. All are fetched into locals first, so a value of another shape fails before g is
// written. A last integer of 10 (binary 1010) sets the flags to 1, 0, 1, 0.
bool ReadGrid(const SdrRecord& s, GridPrefs* g) {
  float spacing;
  int32_t two[2], colours[9];
  int16_t rest[4];
  if (s.members.size() != 4 || !SdrGetReals(s.members[0], 1, &spacing) ||
      !SdrGetInt32s(s.members[1], 2, two) || !SdrGetInt32s(s.members[2], 9, colours) ||
      !SdrGetInt16s(s.members[3], 4, rest))
    return false;
  g->spacing = spacing;
  g->pointTolerance = static_cast<int16_t>(two[0]);
  g->reserved3 = two[1];
  for (int i = 0; i < 3; ++i) {
    // The nine integers are three consecutive triples, one for each colour. A stored 65280 shifts
    // down to 255.
    g->color1[i] = Unshift(colours[i]);
    g->color2[i] = Unshift(colours[3 + i]);
    g->color3[i] = Unshift(colours[6 + i]);
  }
  g->flagA = static_cast<uint8_t>(rest[0]);
  g->flagB = static_cast<uint8_t>(rest[1]);
  g->lastValue = rest[2];
  // Bits 3, 2, 1, 0 are the four flag bytes in order.
  for (int i = 0; i < 4; ++i) g->flags[i] = (rest[3] >> (3 - i)) & 1;
  return true;
}

bool ReadWindow(const SdrRecord& s, WindowPrefs* w) {
  float r[8];
  int16_t v[4];
  if (s.members.size() != 2 || !SdrGetReals(s.members[0], 8, r) || !SdrGetInt16s(s.members[1], 4, v))
    return false;
  float* dst[8] = {&w->scrollX, &w->scrollY, &w->extentX, &w->extentY,
                   &w->value5,  &w->value6,  &w->zoom,    &w->scale};
  for (int i = 0; i < 8; ++i) *dst[i] = r[i];
  // Two byte-sized settings share the first integer: 258 (0x0102) gives hotspotDisplay 1 and
  // secondByte 2.
  const uint16_t packed = static_cast<uint16_t>(v[0]);
  w->hotspotDisplay = static_cast<uint8_t>(packed >> 8);
  w->secondByte = static_cast<uint8_t>(packed & 0xff);
  w->unitCode = v[1];
  w->viewMode3D = static_cast<uint16_t>(v[2]);
  w->reserved = static_cast<uint16_t>(v[3]);
  return true;
}

bool ReadShadow(const SdrRecord& s, ShadowPrefs* p) {
  float r[2];
  if (s.members.size() != 1 || !SdrGetReals(s.members[0], 2, r)) return false;
  p->minimumWidth = r[0];
  p->penFactor = r[1];
  return true;
}

bool ReadThread(const SdrRecord& s, ThreadPrefs* p) {
  // The reals go straight into the destination instead of through locals, so it is the copy in
  // ReadInto that keeps a failed read out of the caller's preferences.
  return s.members.size() == 1 && SdrGetReals(s.members[0], 10, p->values);
}

bool ReadBackground(const SdrRecord& s, BackgroundPrefs* b) {
  float value;
  int32_t v[5];
  if (s.members.size() != 2 || !SdrGetReals(s.members[0], 1, &value) || !SdrGetInt32s(s.members[1], 5, v))
    return false;
  b->value = value;
  b->kind = static_cast<int16_t>(v[0]);
  for (int i = 0; i < 3; ++i) b->color[i] = Unshift(v[1 + i]);
  b->lastValue = static_cast<uint16_t>(v[4]);  // not shifted
  return true;
}

bool ReadLine(const SdrRecord& s, LinePrefs* l) {
  int16_t v[4];
  if (s.members.size() != 1 || !SdrGetInt16s(s.members[0], 4, v)) return false;
  l->cap = static_cast<uint16_t>(v[0]);
  l->join = static_cast<uint16_t>(v[1]);
  l->miterLimit = static_cast<uint16_t>(v[2]);
  l->overprint = static_cast<uint16_t>(v[3]);
  return true;
}

bool ReadRest(const SdrRecord& s, RestPrefs* p) {
  int16_t v[3];
  if (s.members.size() != 1 || !SdrGetInt16s(s.members[0], 3, v)) return false;
  for (int i = 0; i < 3; ++i) p->values[i] = static_cast<uint8_t>(v[i] & 0xff);
  return true;
}

bool ReadThickThin(const SdrRecord& s, ThickThinPrefs* t) {
  int32_t v[10];
  float r[2];
  if (s.members.size() != 2 || !SdrGetInt32s(s.members[0], 10, v) || !SdrGetReals(s.members[1], 2, r))
    return false;
  // The first eight integers are matched to these fields by position, thick before thin in each
  // pair, so the order here must follow the file and not the layout of ThickThinPrefs.
  int32_t* keys[8] = {&t->thickPen,    &t->thinPen,    &t->smallThick, &t->smallThin,
                      &t->mediumThick, &t->mediumThin, &t->largeThick, &t->largeThin};
  for (int i = 0; i < 8; ++i) *keys[i] = v[i];
  t->enabled = static_cast<uint16_t>(v[8]);
  t->bySize = static_cast<uint16_t>(v[9]);
  t->threshold1 = r[0];
  t->threshold2 = r[1];
  return true;
}

// Reads into a copy so that a half-read attribute leaves nothing behind.
bool ReadInto(std::u16string_view word, const SdrRecord& value, DocPrefs* prefs) {
  DocPrefs copy = *prefs;
  // Stays false for a word outside this chain, such as "pen" or an empty view, so callers may pass
  // table words and they simply count as not taken.
  bool ok = false;
  if (word == u"gridprefs") ok = ReadGrid(value, &copy.grid);
  else if (word == u"windowprefs") ok = ReadWindow(value, &copy.window);
  else if (word == u"shadowprefs") ok = ReadShadow(value, &copy.shadow);
  else if (word == u"threadprefs") ok = ReadThread(value, &copy.thread);
  else if (word == u"backgroundprefs") ok = ReadBackground(value, &copy.background);
  else if (word == u"lineprefs") ok = ReadLine(value, &copy.line);
  else if (word == u"restprefs") ok = ReadRest(value, &copy.rest);
  else if (word == u"thickthinprefs") ok = ReadThickThin(value, &copy.thickThin);
  if (ok) *prefs = copy;
  return ok;
}

}  // namespace

std::u16string_view ApsPreferenceWord(std::u16string_view name) {
  // A search for an empty name succeeds at the start of every word, so without this test an
  // unnamed attribute would be taken for "color".
  if (name.empty()) return {};
  // The name is sought inside the word, not the reverse: "line" gives "lineprefs", while
  // "gridprefs2" gives nothing. "grid" occurs in both "grid" and "gridprefs", and only the order
  // of kWords makes it a table entry, so the plain words must stay ahead of their longer forms.
  for (std::u16string_view w : kWords)
    if (w.find(name) != std::u16string_view::npos) return w;
  return {};
}

bool ReadApsPreference(std::u16string_view word, const SdrRecord& value, DocPrefs* prefs) {
  return ReadInto(word, value, prefs);
}

int ReadApsPreferences(const std::vector<ApsAttribute>& attributes, DocPrefs* prefs) {
  int taken = 0;
  for (const ApsAttribute& a : attributes) {
    if (a.name.empty() || a.value.members.empty()) continue;
    if (ReadInto(ApsPreferenceWord(a.name), a.value, prefs)) ++taken;
  }
  return taken;
}

bool ReadOldApsPreferences(const std::vector<ApsAttribute>& attributes, DocPrefs* prefs) {
  // The older writer named the blocks loosely; each name need only contain
  // its word. The thread block was "gw".
  struct Slot { std::u16string_view part, word; };
  // Slots pair with attributes by index. The word is given outright because ApsPreferenceWord
  // would find nothing for "gw" and would take "grid" for the table word. No slot names the
  // thick/thin block, so it keeps its values.
  constexpr Slot kSlots[7] = {
      {u"grid", u"gridprefs"},   {u"window", u"windowprefs"},         {u"shadow", u"shadowprefs"},
      {u"gw", u"threadprefs"},   {u"background", u"backgroundprefs"}, {u"line", u"lineprefs"},
      {u"rest", u"restprefs"},
  };
  if (attributes.size() != 7) return false;
  DocPrefs copy = *prefs;
  for (int i = 0; i < 7; ++i) {
    // Here the attribute's name must contain the part, the opposite direction to
    // ApsPreferenceWord, so "mygrid" passes for "grid".
    if (attributes[i].name.find(kSlots[i].part) == std::u16string::npos) return false;
    if (!ReadInto(kSlots[i].word, attributes[i].value, &copy)) return false;
  }
  *prefs = copy;
  return true;
}

namespace {

// The lengths of the document's tables, text formats and preferences, once
// the structure has given them in the file's units.
void ScaleDocument(CgmReaderRecord* rec, double factor) {
  DocTables tables;
  if (CgmGetTables(rec, &tables)) {
    ScaleDocumentTables(factor, &tables);
    CgmSetTables(rec, &tables);
  }
  TextFormatList formats;
  if (CgmGetTextFormats(rec, &formats)) ScaleTextFormats(formats.formats, factor);
  if (DocumentRecord* doc = CgmDocument(rec)) ScaleDocPrefs(&doc->prefs, factor);
}

}  // namespace

void ScaleDocPrefs(DocPrefs* prefs, double factor) {
  // The factor multiplies what is already there, so calls compound: two with 0.5 leave a quarter
  // of each length.
  const auto f = static_cast<float>(factor);
  prefs->shadow.minimumWidth *= f;
  for (float& v : prefs->thread.values) v *= f;
  prefs->thickThin.threshold1 *= f;
  prefs->thickThin.threshold2 *= f;
}

int EndPreferenceAps(CgmReaderRecord* rec) {
  // The attributes outlive the structure; anything it collected goes with it.
  std::vector<ApsAttribute> attributes = std::move(TopApsEntry(rec)->attributes);
  PopApsEntry(rec, true);
  // Tested after the pop, so the structure leaves the stack even when there is no window to store
  // into.
  if (!rec->window) return kNoErr;
  ApsTableMaps maps;
  // Sizes the maps by counting the table attributes up front. It skips unnamed and empty
  // attributes by the same test as the loop below; the two must agree, or file positions would
  // lead to the wrong keys.
  InitApsTableMaps(attributes, &maps);
  int status = kNoErr;
  const CgmPrefStyleReaders readers = rec->styleReaders ? *rec->styleReaders : CgmPrefStyleReaders{};
  for (const ApsAttribute& a : attributes) {
    if (a.name.empty() || a.value.members.empty()) continue;
    const std::u16string_view word = ApsPreferenceWord(a.name);
    if (word.empty()) continue;
    if (word == u"textformat") {
      if (readers.readTextFormat) status = readers.readTextFormat(rec, a.value);
    } else if (word == u"callout") {
      int32_t key = -1;
      if (readers.readCalloutStyle) status = readers.readCalloutStyle(rec, a.value, &key);
      if (status == kNoErr && key > 0) maps.touchedCallouts.push_back(key);
    } else if (word.ends_with(u"prefs")) {
      // Read into a copy: a preference of the wrong shape changes nothing.
      if (DocumentRecord* doc = CgmDocument(rec)) {
        DocPrefs prefs = doc->prefs;
        if (ReadApsPreference(word, a.value, &prefs)) doc->prefs = prefs;
      }
    } else {
      // What remains here is "color", "grid", "pen", "style" or "shadow".
      status = ReadApsTableAttribute(rec, word, a.value, &maps);
    }
    if (status != kNoErr) return status;
  }
  // Waits for the end of the loop because an entry may point forward: the first pen can name the
  // third as its partner, whose key enters the map only when it is read. It must also precede the
  // next statement, which moves the maps away.
  RemapApsTableReferences(rec, maps);
  rec->prefTableMaps = std::make_shared<const ApsTableMaps>(std::move(maps));
  // A factor from a damaged picture description (infinite, zero or
  // negative) would wipe out or turn over every width of the tables.
  const double k = rec->docScale;
  // A factor within 0.0001 of 1 counts as 1, so 1.00005 leaves the lengths as they are while 0.5
  // halves them.
  if (std::isfinite(k) && k > 0 && std::fabs(k - 1.0) >= 0.0001) ScaleDocument(rec, k);
  return kNoErr;
}

int EndOldPreferencesAps(CgmReaderRecord* rec) {
  // The attributes outlive the structure; anything it collected goes with it.
  std::vector<ApsAttribute> attributes = std::move(TopApsEntry(rec)->attributes);
  PopApsEntry(rec, true);
  if (DocumentRecord* doc = CgmDocument(rec)) {
    DocPrefs prefs = doc->prefs;
    // One unreadable attribute rejects the whole block; the document then keeps the preferences it
    // had and the answer is still kNoErr. Unlike EndPreferenceAps, nothing is scaled by docScale
    // here.
    if (ReadOldApsPreferences(attributes, &prefs)) doc->prefs = prefs;
  }
  return kNoErr;
}
