// doctables.cpp: pens, line styles, shadows, hatchings, patterns and named
// entries: counts, lookups, merges with renumbering, used lists, subsets,
// deep copies, and the DocTables block as a whole.
#include "engine/document/model/doctables.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "qor_common/strings/ostext.h"

using tablekit::Count;
using tablekit::At;

// ---- count cache --------------------------------------------------------------------

namespace {
// These counts belong to no particular table: while one is nonzero, the matching Count function
// returns it whatever tables it is asked about. Zero means nothing is cached.
int32_t gCachedPens = 0, gCachedLineStyles = 0, gCachedShadows = 0, gCachedColors = 0;
}  // namespace

// Takes a snapshot of four counts. Entries added later do not show in the Count functions until
// the cache is cleared or taken again, which is why the pen, line style and shadow merges and the
// disposal of a block clear it first. Hatchings, patterns and named entries are counted afresh
// each time.
void CacheTableCounts(const DocTables* t) {
  if (!t) return ClearTableCountCache();
  gCachedPens = Count<PenTraits>(t->pens);
  gCachedLineStyles = Count<LineStyleTraits>(t->lineStyles);
  gCachedShadows = Count<ShadowTraits>(t->shadows);
  gCachedColors = Count<ColorTraits>(t->colors);
}
void ClearTableCountCache() { gCachedPens = gCachedLineStyles = gCachedShadows = gCachedColors = 0; }

// ---- key index -----------------------------------------------------------------------------

// The first index of each key of one table, as it was when indexed.
struct TableKeyIndex {
  // Compared by identity only: a different handle means a different table, and the index is then
  // built from the start.
  Handle table = nullptr;
  int32_t entrySize = 0;
  // Both the number of entries already indexed and the position at which the next Sync goes on.
  int32_t count = 0;
  std::unordered_map<int32_t, int32_t> first;

  // Brings the index up to the table: entries appended since are added
  // (the first of a key stays first); another table, or one that shrank,
  // is indexed anew, as is every table when `anew`.
  template <class T>
  void Sync(Handle h, bool anew) {
    // A smaller count means entries were removed, so stored positions may be stale. With the same
    // handle and at least as many entries, the stored part is kept.
    if (anew || h != table || Count<T>(h) < count) {
      table = h;
      entrySize = static_cast<int32_t>(sizeof(typename T::Entry));
      count = 0;
      first.clear();
    }
    const int32_t n = Count<T>(h);
    // Only the tail is read: with 10 entries indexed and 12 in the table, just positions 10 and 11
    // are added. try_emplace leaves a known key alone, so a duplicate key keeps its lowest
    // position.
    for (; count < n; ++count) first.try_emplace(T::Key(*At<T>(h, count)), count);
  }
  // The byte size must match exactly, which shows up a table that grew or shrank without a Sync.
  // With 5 entries of 40 bytes indexed, a handle of 240 bytes is refused because 200 is expected.
  bool Indexes(Handle h) const {
    return h && h == table && SL_GetHandleSize(h) == count * entrySize;
  }
};

namespace {
// Entries added and removed through the table operations.
uint64_t gTableAdds = 0, gTableRemovals = 0;
}  // namespace

// The index of one scope's tables, brought up to them when entries were
// added or removed since.
struct TableKeyCache {
  const DocTables* tables = nullptr;
  // Additions and removals are kept apart because they cost differently: an addition needs only
  // the tail indexed, a removal may have moved entries. One combined number could not tell the two
  // cases apart, and a removal followed by an addition leaves the entry count unchanged.
  uint64_t adds = 0, removals = 0;
  TableKeyIndex pens, lineStyles, shadows, colors;

  // The counters are shared by all tables, so a change to a table outside this scope also makes
  // the cache out of date. That costs an extra Sync but does not give a wrong answer.
  bool Current() const { return adds == gTableAdds && removals == gTableRemovals; }
  void Sync() {
    // After a removal an entry may have moved: everything is indexed anew.
    const bool anew = removals != gTableRemovals;
    // The counters are taken over after the removal test above; the other way round, the test
    // would compare equal values and a removal would go unnoticed.
    adds = gTableAdds;
    removals = gTableRemovals;
    pens.Sync<PenTraits>(tables->pens, anew);
    lineStyles.Sync<LineStyleTraits>(tables->lineStyles, anew);
    shadows.Sync<ShadowTraits>(tables->shadows, anew);
    colors.Sync<ColorTraits>(tables->colors, anew);
  }
};

namespace {
// The index of the innermost scope in force, or null outside any scope. Lookups consult this one
// alone, not those of the enclosing scopes.
std::shared_ptr<TableKeyCache> gKeyCache;
}  // namespace

// Remembers the index in force and puts one for these tables in its place. A null argument leaves
// the current index active. The tables block must outlive the scope, since the cache keeps a
// pointer to it and reads its handles again at each Sync.
TableKeyScope::TableKeyScope(const DocTables* t) : saved_(gKeyCache) {
  if (!t) return;
  // A nested scope over the same tables keeps the index it finds.
  if (saved_ && saved_->tables == t) return;
  auto cache = std::make_shared<TableKeyCache>();
  cache->tables = t;
  // One more than the present counter can never equal it, so the Sync below takes the path that
  // indexes everything.
  cache->removals = gTableRemovals + 1;  // indexed anew at once
  cache->Sync();
  gKeyCache = std::move(cache);
}

// Puts back what the constructor found, so scopes must end in the reverse order of their creation,
// as local variables do. Ending an outer one first would bring back an index that no longer
// belongs to the scope in force.
TableKeyScope::~TableKeyScope() { gKeyCache = std::move(saved_); }

// Returning true means the question is settled, with the position or with -1 for a key the table
// lacks. Returning false means the index cannot answer and the caller has to search the table
// itself; the index argument is then left unset.
bool CachedKeyIndex(Handle h, int32_t key, int32_t* index) {
  TableKeyCache* c = gKeyCache.get();
  if (!c || !h) return false;
  const DocTables* t = c->tables;
  // Only the scope's own tables (a hatching drawn with its own tables
  // inside a render scans them).
  if (h != t->pens && h != t->lineStyles && h != t->shadows && h != t->colors) return false;
  // Updating is put off until a lookup needs it, so a run of additions without lookups costs only
  // the counter steps.
  if (!c->Current()) c->Sync();
  // The handle was matched against the block above, but here it must also match what was indexed,
  // both in identity and in size.
  const TableKeyIndex* x = c->pens.Indexes(h)         ? &c->pens
                           : c->lineStyles.Indexes(h) ? &c->lineStyles
                           : c->shadows.Indexes(h)    ? &c->shadows
                           : c->colors.Indexes(h)     ? &c->colors
                                                      : nullptr;
  if (!x) return false;  // changed behind the table operations: scan
  auto at = x->first.find(key);
  if (at == x->first.end()) {
    *index = -1;
    return true;
  }
  // Every entry begins with its key.
  int32_t found;
  // The offset is computed in 64 bits so that position times entry size cannot overflow 32 bits.
  // Copying the bytes avoids reading through a pointer of the wrong type, as the entry type is not
  // known here.
  std::memcpy(&found, static_cast<const uint8_t*>(SL_HandleData(h)) + int64_t{at->second} * x->entrySize,
              sizeof found);
  if (found != key) return false;  // changed in place: scan
  *index = at->second;
  return true;
}

// Raising a counter is all that happens here; the index catches up at the next lookup. Code that
// changes a table's entries without these two calls relies on the size and key checks in
// CachedKeyIndex.
void NoteTableEntryAdded() { ++gTableAdds; }
void NoteTableEntryRemoved() { ++gTableRemovals; }

// A cached count wins even over a null argument. An empty table caches as 0, which reads as not
// cached, so it is simply counted again with the same result.
int32_t CountPens(const DocTables* t) {
  if (gCachedPens) return gCachedPens;
  return t ? Count<PenTraits>(t->pens) : 0;
}
int32_t CountLineStyles(const DocTables* t) {
  if (gCachedLineStyles) return gCachedLineStyles;
  return t ? Count<LineStyleTraits>(t->lineStyles) : 0;
}
int32_t CountShadows(const DocTables* t) {
  if (gCachedShadows) return gCachedShadows;
  return t ? Count<ShadowTraits>(t->shadows) : 0;
}
int32_t CountDocColors(const DocTables* t) {
  if (gCachedColors) return gCachedColors;
  return t ? Count<ColorTraits>(t->colors) : 0;
}
int32_t CountHatchings(const DocTables* t) { return t ? Count<HatchingTraits>(t->hatchings) : 0; }
int32_t CountPatterns(const DocTables* t) { return t ? Count<PatternTraits>(t->patterns) : 0; }
int32_t CountNamedEntries(const DocTables* t) { return t ? Count<NamedEntryTraits>(t->namedEntries) : 0; }

// ---- shared helpers ---------------------------------------------------------------------

namespace {

// Falls back to the first entry when the key is missing, so that callers always have something to
// draw with if the table has entries at all. True therefore means the output is filled, not that
// the key was found; only the index, -1 on a fallback, tells them apart. An empty table gives
// false and a zeroed entry.
template <class T>
bool GetByKey(Handle h, int32_t key, typename T::Entry* out, int32_t* index) {
  std::memset(out, 0, sizeof(*out));
  *index = -1;
  if (Count<T>(h) == 0) return false;
  const int32_t i = tablekit::FindKey<T>(h, key);
  *out = *At<T>(h, i < 0 ? 0 : i);
  *index = i;
  return true;
}

// The bound is absolute and inclusive, not relative to the size of the values. A NaN on either
// side is near nothing, since the comparison is then false.
bool Near(float a, float b, float tolerance = 0.0001f) { return std::fabs(a - b) <= tolerance; }

// Partner of a pen that is added under a new key by a merge.
void FixPenPartner(PenEntry& copy, int32_t oldKey) {
  // A pen that is its own partner stays so: key 20 with partner 20, added as 31, gets partner 31.
  // The copy must already hold its new key here. Any other partner above kFixedPens is a key of
  // the source table and could name a different pen in the destination, so it is replaced by 3.
  if (copy.partner == oldKey)
    copy.partner = copy.key;
  else if (copy.partner > kFixedPens)
    copy.partner = 3;
}

}  // namespace

// ---- pens ------------------------------------------------------------------------------

bool AddPenEntry(DocTables* t, const PenEntry* e) { return t && e && tablekit::Add<PenTraits>(&t->pens, *e); }
int32_t FindPenByKey(const DocTables* t, int32_t key) { return t ? tablekit::FindKey<PenTraits>(t->pens, key) : -1; }
int32_t FindPenByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<PenTraits>(t->pens, name) : -1;
}
int32_t NewPenKey(const DocTables* t) { return tablekit::NewKey<PenTraits>(t ? t->pens : nullptr); }

// The position is dropped, so a caller cannot tell a pen that was found from the first pen given
// in its place. FindPenByKey answers that question.
bool GetPenEntry(const DocTables* t, int32_t key, PenEntry* out) {
  int32_t index;
  return GetByKey<PenTraits>(t ? t->pens : nullptr, key, out, &index);
}

// Uses the same fallback as GetPenEntry: an unknown key gives the width of the first pen. Only
// kNoKey, null tables and a table without pens give 0.
float GetPenWidth(const DocTables* t, int32_t key) {
  if (!t || key == kNoKey || Count<PenTraits>(t->pens) == 0) return 0;
  const int32_t i = tablekit::FindKey<PenTraits>(t->pens, key);
  return At<PenTraits>(t->pens, i < 0 ? 0 : i)->width;
}

// Has three results: -1 when the pens differ, 0 when name, values and key agree, 1 when only the
// key differs. The last case lets a merge reuse the existing pen and renumber its users. The
// partner is not compared, so pens that differ in that alone count as equal.
int ComparePenEntries(const PenEntry* a, const PenEntry* b) {
  if (!tablekit::SameName(a->name, b->name) || !EqualColorSpecs(&a->color, &b->color) ||
      !Near(a->width, b->width) || a->lineStyle != b->lineStyle || a->shadow != b->shadow)
    return -1;
  return a->key == b->key ? 0 : 1;
}

// The pen's lineStyle and shadow are compared as plain keys, so they must already be in the
// destination's numbering when this is called.
int32_t MergePenEntry(PenEntry* e, DocTables* destination) {
  return tablekit::MergeEntry<PenTraits>(
      e, &destination->pens, [](const PenEntry& a, const PenEntry& b) { return ComparePenEntries(&a, &b); },
      FixPenPartner, tablekit::LongNameRule::kIncrementSuffix);
}

// Looks for a pen of like appearance and returns its key, not its position. Name, line style,
// shadow and partner are ignored, and the first four positions are never considered, even if one
// of them matches.
int32_t FindPenByValue(const DocTables* t, const PenEntry* pen) {
  const int32_t n = t ? Count<PenTraits>(t->pens) : 0;
  for (int32_t i = 4; i < n; ++i) {
    const PenEntry& p = *At<PenTraits>(t->pens, i);
    if (!Near(p.width, pen->width) || p.color.reference != pen->color.reference ||
        !Near(p.color.tint, pen->color.tint))
      continue;
    const int32_t ref = p.color.reference;
    // Only these two references carry their colour in the values themselves, three for RGB and
    // four for CMYK. For other references the equal reference and tint already settle the match,
    // and the values are not looked at.
    if (ref == kColorRefRGB || ref == kColorRefCMYK) {
      const int m = ref == kColorRefRGB ? 3 : 4;
      bool same = true;
      // Colour components get a wider margin than width and tint: 0.500 and 0.508 still match,
      // 0.500 and 0.520 do not.
      for (int k = 0; k < m; ++k) same = same && Near(p.color.values[k], pen->color.values[k], 0.01f);
      if (!same) continue;
    }
    return p.key;
  }
  return -1;
}

// Stricter than FindPenByValue on width, which must be exactly equal, and wider in reach, since
// the search starts at the first entry. The first match gives the key.
int32_t FindPenByWidthAndColor(const DocTables* t, const PenEntry* pen) {
  const int32_t n = t ? Count<PenTraits>(t->pens) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const PenEntry& p = *At<PenTraits>(t->pens, i);
    if (p.width == pen->width && EqualColorSpecs(&p.color, &pen->color)) return p.key;
  }
  return -1;
}

// Changes the pens in place. The pens' own keys stay the same, so positions and indexes of the pen
// table remain valid.
void RemapPenLineStyleKey(Handle pens, int32_t oldKey, int32_t newKey) {
  for (int32_t i = 0; i < Count<PenTraits>(pens); ++i)
    if (At<PenTraits>(pens, i)->lineStyle == oldKey) At<PenTraits>(pens, i)->lineStyle = newKey;
}
void RemapPenShadowKey(Handle pens, int32_t oldKey, int32_t newKey) {
  for (int32_t i = 0; i < Count<PenTraits>(pens); ++i)
    if (At<PenTraits>(pens, i)->shadow == oldKey) At<PenTraits>(pens, i)->shadow = newKey;
}
bool PensUseLineStyle(Handle pens, int32_t key) {
  for (int32_t i = 0; i < Count<PenTraits>(pens); ++i)
    if (At<PenTraits>(pens, i)->lineStyle == key) return true;
  return false;
}
bool PensUseShadow(Handle pens, int32_t key) {
  for (int32_t i = 0; i < Count<PenTraits>(pens); ++i)
    if (At<PenTraits>(pens, i)->shadow == key) return true;
  return false;
}

// ---- line styles ---------------------------------------------------------------------------

bool AddLineStyleEntry(DocTables* t, const LineStyleEntry* e) {
  return t && e && tablekit::Add<LineStyleTraits>(&t->lineStyles, *e);
}
int32_t FindLineStyleByKey(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<LineStyleTraits>(t->lineStyles, key) : -1;
}
int32_t FindLineStyleByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<LineStyleTraits>(t->lineStyles, name) : -1;
}
int32_t NewLineStyleKey(const DocTables* t) { return tablekit::NewKey<LineStyleTraits>(t ? t->lineStyles : nullptr); }
bool GetLineStyleEntry(const DocTables* t, int32_t key, LineStyleEntry* out) {
  int32_t index;
  return GetByKey<LineStyleTraits>(t ? t->lineStyles : nullptr, key, out, &index);
}

namespace {
// Compares exactly, without a tolerance, and takes in all six dash slots, so styles that differ in
// a single slot are different. Name and key are left to the callers.
bool SameLineStyleValues(const LineStyleEntry* a, const LineStyleEntry* b) {
  if (a->startEnd != b->startEnd || a->endEnd != b->endEnd || a->scale != b->scale || a->kind != b->kind)
    return false;
  for (int i = 0; i < 6; ++i)
    if (a->dashes[i] != b->dashes[i]) return false;
  return true;
}
}  // namespace

// Gives -1, 0 or 1 with the same meaning as ComparePenEntries.
int CompareLineStyleEntries(const LineStyleEntry* a, const LineStyleEntry* b) {
  if (!tablekit::SameName(a->name, b->name) || !SameLineStyleValues(a, b)) return -1;
  return a->key == b->key ? 0 : 1;
}
int32_t MergeLineStyleEntry(LineStyleEntry* e, DocTables* destination) {
  return tablekit::MergeEntry<LineStyleTraits>(
      e, &destination->lineStyles,
      [](const LineStyleEntry& a, const LineStyleEntry& b) { return CompareLineStyleEntries(&a, &b); },
      [](LineStyleEntry&, int32_t) {}, tablekit::LongNameRule::kIncrementSuffix);
}
// Ignores names, so a style of the same shape under another name is found. The first match wins
// and its key is returned, or -1.
int32_t FindLineStyleByValue(const DocTables* t, const LineStyleEntry* style) {
  const int32_t n = t ? Count<LineStyleTraits>(t->lineStyles) : 0;
  for (int32_t i = 0; i < n; ++i)
    if (SameLineStyleValues(At<LineStyleTraits>(t->lineStyles, i), style))
      return At<LineStyleTraits>(t->lineStyles, i)->key;
  return -1;
}

// The match is exact and case-sensitive: CGM_Dot gives 4, cgm_dot gives 0. Zero stands for both a
// null and an unknown name, which works because no name in the list maps to 0. The keys do not
// follow the order of the list; CGM_Center_Line, for one, is 3.
int32_t CgmLineStyleNameToKey(const char16_t* name) {
  static const struct {
    const char16_t* name;
    int32_t key;
  } kNames[] = {
      {u"CGM_Solid", 1},         {u"CGM_Dash", 2},          {u"CGM_Dot", 4},
      {u"CGM_Dash_Dot", 5},      {u"CGM_Dash_Dot_Dot", 6},  {u"CGM_Single_Arrow", 8},
      {u"CGM_Single_Dot", 9},    {u"CGM_Double_Arrow", 10}, {u"CGM_Stitch_Line", 11},
      {u"CGM_Chain_Line", 12},   {u"CGM_Center_Line", 3},   {u"CGM_Hidden_Line", 13},
      {u"CGM_Phantom_Line", 14}, {u"CGM_Break_Line1", 15},  {u"CGM_Break_Line2", 16},
  };
  if (!name) return 0;
  for (const auto& n : kNames)
    if (std::u16string_view(n.name) == std::u16string_view(name)) return n.key;
  return 0;
}

// The handle holds pairs of 32-bit keys, old then new, 8 bytes a pair. Objects and pens are
// renumbered in two passes so that pairs may swap or chain keys. For 2 to 4 and 4 to 2, a single
// pass would turn 2 into 4 and then every 4 into 2, merging both styles.
int RemapLineStyleKeys(Handle pairs, GrObjectHandle objects, DocTables* t) {
  const int32_t n = SL_GetHandleSize(pairs) / 8;
  const int32_t* p = static_cast<const int32_t*>(SL_HandleData(pairs));
  Handle pens = t ? t->pens : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t oldKey = p[2 * i], newKey = p[2 * i + 1];
    if (oldKey == newKey || newKey <= 0) continue;
    // The negative of the new key is a parking value that no later pair mistakes for an old key,
    // given that old keys are positive. In the swap of 2 and 4, users of 2 now hold -4 and users
    // of 4 hold -2.
    ReplaceLineStyleKeyInTree(objects, oldKey, -newKey);
    RemapPenLineStyleKey(pens, oldKey, -newKey);
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t oldKey = p[2 * i], newKey = p[2 * i + 1];
    // The same pairs must be skipped as in the first pass; otherwise this pass would look for
    // parking values that were never set.
    if (oldKey == newKey || newKey <= 0) continue;
    ReplaceLineStyleKeyInTree(objects, -newKey, newKey);
    RemapPenLineStyleKey(pens, -newKey, newKey);
  }
  return 0;
}

// ---- shadows -------------------------------------------------------------------------------

bool AddShadowEntry(DocTables* t, const ShadowEntry* e) { return t && e && tablekit::Add<ShadowTraits>(&t->shadows, *e); }
int32_t FindShadowByKey(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<ShadowTraits>(t->shadows, key) : -1;
}
int32_t FindShadowByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<ShadowTraits>(t->shadows, name) : -1;
}
int32_t NewShadowKey(const DocTables* t) { return tablekit::NewKey<ShadowTraits>(t ? t->shadows : nullptr); }
// Returns the position where GetPenEntry returns a bool. With -1 the output still holds the first
// shadow if the table has any, and is zeroed if it has none.
int32_t GetShadowEntry(const DocTables* t, int32_t key, ShadowEntry* out) {
  int32_t index;
  GetByKey<ShadowTraits>(t ? t->shadows : nullptr, key, out, &index);
  return index;
}
int CompareShadowEntries(const ShadowEntry* a, const ShadowEntry* b) {
  if (!tablekit::SameName(a->name, b->name) || !EqualColorSpecs(&a->color, &b->color) || a->width != b->width ||
      a->startClass != b->startClass || a->endClass != b->endClass)
    return -1;
  return a->key == b->key ? 0 : 1;
}
int32_t MergeShadowEntry(ShadowEntry* e, DocTables* destination) {
  return tablekit::MergeEntry<ShadowTraits>(
      e, &destination->shadows,
      [](const ShadowEntry& a, const ShadowEntry& b) { return CompareShadowEntries(&a, &b); },
      [](ShadowEntry&, int32_t) {}, tablekit::LongNameRule::kIncrementSuffix);
}

// ---- named entries ----------------------------------------------------------------------------

bool AddNamedEntry(DocTables* t, const NamedEntry* e) {
  return t && e && tablekit::Add<NamedEntryTraits>(&t->namedEntries, *e);
}
int32_t FindNamedEntryByKey(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<NamedEntryTraits>(t->namedEntries, key) : -1;
}
int32_t FindNamedEntryByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<NamedEntryTraits>(t->namedEntries, name) : -1;
}
int32_t NewNamedEntryKey(const DocTables* t) {
  return tablekit::NewKey<NamedEntryTraits>(t ? t->namedEntries : nullptr);
}
int CompareNamedEntries(const NamedEntry* a, const NamedEntry* b) {
  // The lowest flag bit is masked out on both sides, so entries with flags 4 and 5 are the same,
  // while 4 and 6 differ.
  if (!tablekit::SameName(a->name, b->name) || (a->flags & ~1) != (b->flags & ~1) ||
      !EqualColorSpecs(&a->color, &b->color))
    return -1;
  return a->key == b->key ? 0 : 1;
}
int32_t MergeNamedEntry(NamedEntry* e, DocTables* destination) {
  return tablekit::MergeEntry<NamedEntryTraits>(
      e, &destination->namedEntries,
      [](const NamedEntry& a, const NamedEntry& b) { return CompareNamedEntries(&a, &b); },
      [](NamedEntry&, int32_t) {}, tablekit::LongNameRule::kNextCode, false);
}

namespace {
struct NamedKeyWalk {
  int32_t oldKey, newKey;
  bool found;
};
bool TestNamedKey(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<NamedKeyWalk*>(context);
  const int32_t key = DOC_GetObjectEntryKey(obj);
  // Key 0 marks an object without an entry and never counts as a use. A wanted key of 0 asks
  // instead whether any object has an entry at all.
  if (key != 0 && (w->oldKey == 0 || key == w->oldKey)) {
    w->found = true;
    return false;
  }
  return true;
}
bool ReplaceNamedKey(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<NamedKeyWalk*>(context);
  if (DOC_GetObjectEntryKey(obj) == w->oldKey) DOC_SetObjectEntryKey(obj, w->newKey);
  return true;
}
constexpr int32_t kTreeWalk = kWalkEverything | kWalkSubObjects | kWalkChildrenFirst;
}  // namespace

// The new key in the walk data plays no part in a test, hence the 0. Without objects the answer is
// false.
bool ObjectTreeUsesNamedEntry(GrObjectHandle objects, int32_t key) {
  NamedKeyWalk w{key, 0, false};
  if (objects) WalkObjects(objects, TestNamedKey, kTreeWalk, &w);
  return w.found;
}
void ReplaceNamedEntryKeyInTree(GrObjectHandle objects, int32_t oldKey, int32_t newKey) {
  NamedKeyWalk w{oldKey, newKey, false};
  if (objects) WalkObjects(objects, ReplaceNamedKey, kTreeWalk, &w);
}

// ---- hatchings and patterns -----------------------------------------------------------------

bool AddHatchingEntry(DocTables* t, const HatchingEntry* e) {
  return t && e && tablekit::Add<HatchingTraits>(&t->hatchings, *e);
}
int32_t FindHatchingByKey(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<HatchingTraits>(t->hatchings, key) : -1;
}
int32_t FindHatchingByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<HatchingTraits>(t->hatchings, name) : -1;
}
int32_t NewHatchingKey(const DocTables* t) { return tablekit::NewKey<HatchingTraits>(t ? t->hatchings : nullptr); }
int32_t GetHatchingEntry(const DocTables* t, int32_t key, HatchingEntry* out) {
  int32_t index;
  GetByKey<HatchingTraits>(t ? t->hatchings : nullptr, key, out, &index);
  return index;
}

bool AddPatternEntry(DocTables* t, const PatternEntry* e) {
  return t && e && tablekit::Add<PatternTraits>(&t->patterns, *e);
}
int32_t FindPatternByKey(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<PatternTraits>(t->patterns, key) : -1;
}
int32_t FindPatternByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<PatternTraits>(t->patterns, name) : -1;
}
int32_t NewPatternKey(const DocTables* t) { return tablekit::NewKey<PatternTraits>(t ? t->patterns : nullptr); }
int32_t GetPatternEntry(const DocTables* t, int32_t key, PatternEntry* out) {
  int32_t index;
  GetByKey<PatternTraits>(t ? t->patterns : nullptr, key, out, &index);
  return index;
}

void FreeHatchingEntry(HatchingEntry* e) {
  if (!e) return;
  // The hook identifies the tile by its object list, so it has to run while that list still
  // exists.
  if (e->objects) {
    // The renderer's placed copies of the tile go with it, not at some
    // later frame that may never come.
    OBJ_GetHooks()->releaseHatchTile(e->objects);
    OBJ_DisposeList(&e->objects);
  }
  SL_DisposeHandle(e->pens);
  SL_DisposeHandle(e->lineStyles);
  SL_DisposeHandle(e->shadows);
  SL_DisposeHandle(e->colors);
  // The entry may stay in its table for a while after this, so no handle may keep pointing at
  // freed memory. Key and name are left as they were.
  e->objects = e->pens = e->lineStyles = e->shadows = e->colors = nullptr;
}
void FreePatternEntry(PatternEntry* e) {
  if (e && e->objects) OBJ_DisposeList(&e->objects);
}

HatchingEntry CopyHatchingEntry(const HatchingEntry* e) {
  HatchingEntry copy = *e;
  // The struct copy has just duplicated the source's handles. They are cleared first so that a
  // failure halfway frees only what was copied here and never the source's own objects and tables.
  copy.objects = copy.pens = copy.lineStyles = copy.shadows = copy.colors = nullptr;
  bool ok = DOC_CopyObjectList(e->objects, &copy.objects) == 0;
  ok = ok && SL_DuplicateHandle(e->pens, &copy.pens) == 0;
  ok = ok && SL_DuplicateHandle(e->lineStyles, &copy.lineStyles) == 0;
  ok = ok && SL_DuplicateHandle(e->shadows, &copy.shadows) == 0;
  ok = ok && SL_DuplicateHandle(e->colors, &copy.colors) == 0;
  if (!ok) {
    FreeHatchingEntry(&copy);
    // An all-zero entry is how a failure is reported; CopyFailed recognises it by the key.
    std::memset(&copy, 0, sizeof(copy));
  }
  return copy;
}
PatternEntry CopyPatternEntry(const PatternEntry* e) {
  PatternEntry copy = *e;
  copy.objects = nullptr;
  if (DOC_CopyObjectList(e->objects, &copy.objects) != 0) std::memset(&copy, 0, sizeof(copy));
  return copy;
}

namespace {
// A failed deep copy is all zero; an entry without objects copies to zero
// objects, which is not a failure.
bool CopyFailed(const HatchingEntry& source, const HatchingEntry& copy) {
  // A good copy keeps the source's key, so a zero key that the source did not have can only come
  // from the zeroing on failure. The test works only while the copy has not been given a new key.
  return copy.key == 0 && source.key != 0;
}
bool CopyFailed(const PatternEntry& source, const PatternEntry& copy) { return copy.key == 0 && source.key != 0; }

// Gives all entries or none: when one fails, the entry at hand, the copies made so far and the new
// table are freed in that order. A table without entries also gives null.
template <class T, class CopyFn, class FreeFn>
Handle DuplicateDeep(Handle table, CopyFn copyEntry, FreeFn freeEntry) {
  Handle out = nullptr;
  const int32_t n = Count<T>(table);
  for (int32_t i = 0; i < n; ++i) {
    typename T::Entry source = *At<T>(table, i);
    typename T::Entry copy = copyEntry(&source);
    if (CopyFailed(source, copy) || !tablekit::Add<T>(&out, copy)) {
      freeEntry(&copy);
      for (int32_t k = 0; k < Count<T>(out); ++k) freeEntry(At<T>(out, k));
      SL_DisposeHandle(out);
      return nullptr;
    }
  }
  return out;
}
}  // namespace

Handle DuplicateHatchingTable(Handle table) {
  return DuplicateDeep<HatchingTraits>(table, CopyHatchingEntry, FreeHatchingEntry);
}
Handle DuplicatePatternTable(Handle table) {
  return DuplicateDeep<PatternTraits>(table, CopyPatternEntry, FreePatternEntry);
}
void DisposeHatchingTable(Handle table) {
  // A table still waiting for the hatch library has nothing to free, and
  // counting it would read the library.
  DOC_DropWaitingTable(table);
  for (int32_t i = 0; i < Count<HatchingTraits>(table); ++i) FreeHatchingEntry(At<HatchingTraits>(table, i));
  SL_DisposeHandle(table);
}
void DisposePatternTable(Handle table) {
  for (int32_t i = 0; i < Count<PatternTraits>(table); ++i) FreePatternEntry(At<PatternTraits>(table, i));
  SL_DisposeHandle(table);
}
void RemoveHatchingEntry(DocTables* t, int32_t key) {
  if (!t || key <= 0) return;
  const int32_t i = tablekit::FindKey<HatchingTraits>(t->hatchings, key);
  if (i < 0) return;
  // The entry's objects and tables are reachable only through its slot in the table, so they are
  // freed before the slot goes.
  FreeHatchingEntry(At<HatchingTraits>(t->hatchings, i));
  tablekit::RemoveAt<HatchingTraits>(t->hatchings, i);
}
void RemovePatternEntry(DocTables* t, int32_t key) {
  if (!t || key <= 0) return;
  const int32_t i = tablekit::FindKey<PatternTraits>(t->patterns, key);
  if (i < 0) return;
  FreePatternEntry(At<PatternTraits>(t->patterns, i));
  tablekit::RemoveAt<PatternTraits>(t->patterns, i);
}

// Compares the index as text with the info id of the hatching's objects, so entries without
// objects can never match. The result is the key, not the position, and -1 if none matches.
int32_t FindHatchingByCgmIndex(const DocTables* t, int32_t index) {
  const int32_t n = t ? Count<HatchingTraits>(t->hatchings) : 0;
  char16_t want[16] = {};
  STR_AppendIntW(want, index, false);
  for (int32_t i = 0; i < n; ++i) {
    const HatchingEntry& e = *At<HatchingTraits>(t->hatchings, i);
    char16_t id[64] = {};
    if (e.objects && DOC_GetObjectInfoId(e.objects, id, 64) && std::u16string_view(id) == want) return e.key;
  }
  return -1;
}

// ---- merges of whole tables -------------------------------------------------------------------

int MergePens(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  ClearTableCountCache();
  tablekit::MergeTable<PenTraits>(
      source->pens, 0, [&](PenEntry& e) { return MergePenEntry(&e, destination); },
      [&](int32_t o, int32_t n) { ReplacePenKeyInTree(objects, o, n); });
  return 0;
}

int MergeLineStyles(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  ClearTableCountCache();
  tablekit::MergeTable<LineStyleTraits>(
      source->lineStyles, 0,
      [&](LineStyleEntry& e) { return MergeLineStyleEntry(&e, destination); },
      [&](int32_t o, int32_t n) {
        ReplaceLineStyleKeyInTree(objects, o, n);
        // Besides the objects, the source's own pens refer to line styles, and they take the new
        // key here before MergePens compares and copies them.
        RemapPenLineStyleKey(source->pens, o, n);
      });
  return 0;
}

int MergeShadows(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  ClearTableCountCache();
  tablekit::MergeTable<ShadowTraits>(
      source->shadows, 0, [&](ShadowEntry& e) { return MergeShadowEntry(&e, destination); },
      [&](int32_t o, int32_t n) {
        ReplaceShadowKeyInTree(objects, o, n);
        RemapPenShadowKey(source->pens, o, n);
      });
  return 0;
}

// The count cache is left alone because named entries are not among the counts it holds.
int MergeNamedEntries(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  tablekit::MergeTable<NamedEntryTraits>(
      source->namedEntries, 0, [&](NamedEntry& e) { return MergeNamedEntry(&e, destination); },
      [&](int32_t o, int32_t n) { ReplaceNamedEntryKeyInTree(objects, o, n); });
  return 0;
}

namespace {
// Hatchings and patterns match by name only: an existing name gives the
// destination's key; a new name is deep-copied under a new key. Patterns
// take the destination key like hatchings, so that objects that used a
// pattern of an existing name keep drawing that pattern.
template <class T, class CopyFn, class FreeFn>
int MergeByName(Handle source, Handle* destination, CopyFn copyEntry, FreeFn freeEntry,
                void (*replace)(GrObjectHandle, int32_t, int32_t), GrObjectHandle objects) {
  int status = 0;
  tablekit::MergeTable<T>(
      source, 0,
      [&](typename T::Entry& e) -> int32_t {
        const int32_t index = tablekit::FindName<T>(*destination, e.name);
        if (index >= 0) {
          const int32_t key = At<T>(*destination, index)->key;
          // When a table is merged into itself, an entry that finds itself needs no change, which
          // -1 reports. If entries 3 and 8 share a name and the search for 8 finds 3, then 3 is
          // returned and users of 8 move to it.
          return key == e.key && source == *destination ? -1 : key;
        }
        const int32_t key = tablekit::NewKey<T>(*destination);
        if (key <= 0) return -1;
        typename T::Entry copy = copyEntry(&e);
        if (CopyFailed(e, copy)) {
          // The -1 alone cannot tell a failure from an entry that needs no change, so the error
          // travels in a variable outside the callback.
          status = kErrMemory;
          return -1;
        }
        // The new key is set only after the failure test, which reads the copy's key; set earlier,
        // it would hide a failed copy.
        copy.key = key;
        if (!tablekit::Add<T>(destination, copy)) {
          freeEntry(&copy);
          status = kErrMemory;
          return -1;
        }
        return key;
      },
      [&](int32_t o, int32_t n) { replace(objects, o, n); });
  return status;
}
}  // namespace

// A hatching brings its own pens, line styles, shadows and colours, so its copy needs no keys
// translated to the destination's tables.
int MergeHatchings(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  return MergeByName<HatchingTraits>(source->hatchings, &destination->hatchings, CopyHatchingEntry,
                                     FreeHatchingEntry, ReplaceHatchingKeyInTree, objects);
}
int MergePatterns(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  return MergeByName<PatternTraits>(source->patterns, &destination->patterns, CopyPatternEntry,
                                    FreePatternEntry, ReplacePatternKeyInTree, objects);
}

// Steps the last character that can be stepped, running through 0 to 9, A to Z, then a to z: Pen1
// becomes Pen2, Pen9 becomes PenA and PenZ becomes Pena. A final z and characters outside these
// ranges are passed over unchanged, so Az becomes Bz. The length never grows; false means nothing
// could be stepped and the name is unchanged.
bool IncrementNameSuffix(int32_t length, char16_t* name) {
  for (int32_t i = length - 1; i >= 0; --i) {
    char16_t& c = name[i];
    if ((c >= u'0' && c <= u'8') || (c >= u'A' && c <= u'Y') || (c >= u'a' && c <= u'y')) {
      ++c;
      return true;
    }
    if (c == u'9') {
      c = u'A';
      return true;
    }
    if (c == u'Z') {
      c = u'a';
      return true;
    }
  }
  return false;
}

// ---- used entries and subsets ----------------------------------------------------------------------

Ptr ListPensUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  const DocModelDisplayDefaults* d = DOC_ModelDisplayDefaults();
  return tablekit::ListUsed<PenTraits>(t->pens, [&](const PenEntry& e) {
    return ObjectTreeUsesPen(objects, e.key) || CalloutStylesUsePen(t->calloutStyles, e.key) ||
           e.key == d->pens[0] || e.key == d->pens[1];
  });
}
Ptr ListLineStylesUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  return tablekit::ListUsed<LineStyleTraits>(t->lineStyles, [&](const LineStyleEntry& e) {
    // Any pen in the table counts here, whether or not an object uses that pen. A list made after
    // unused pens were dropped can therefore be shorter.
    return ObjectTreeUsesLineStyle(objects, e.key) || PensUseLineStyle(t->pens, e.key) ||
           CalloutStylesUseLineStyle(t->calloutStyles, e.key);
  });
}
Ptr ListShadowsUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  return tablekit::ListUsed<ShadowTraits>(t->shadows, [&](const ShadowEntry& e) {
    return ObjectTreeUsesShadow(objects, e.key) || PensUseShadow(t->pens, e.key) ||
           CalloutStylesUseShadow(t->calloutStyles, e.key);
  });
}
Ptr ListHatchingsUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  return tablekit::ListUsed<HatchingTraits>(
      t->hatchings, [&](const HatchingEntry& e) { return ObjectTreeUsesHatching(objects, e.key); });
}
Ptr ListPatternsUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  return tablekit::ListUsed<PatternTraits>(
      t->patterns, [&](const PatternEntry& e) { return ObjectTreeUsesPattern(objects, e.key); });
}
Ptr ListNamedEntriesUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  return tablekit::ListUsed<NamedEntryTraits>(
      t->namedEntries, [&](const NamedEntry& e) { return ObjectTreeUsesNamedEntry(objects, e.key); });
}

Handle CopyPensByIndex(const DocTables* t, Ptr indices) {
  return t ? tablekit::CopySubset<PenTraits>(t->pens, indices) : nullptr;
}
Handle CopyLineStylesByIndex(const DocTables* t, Ptr indices) {
  return t ? tablekit::CopySubset<LineStyleTraits>(t->lineStyles, indices) : nullptr;
}
Handle CopyShadowsByIndex(const DocTables* t, Ptr indices) {
  return t ? tablekit::CopySubset<ShadowTraits>(t->shadows, indices) : nullptr;
}

namespace {
// Positions outside the table and entries with a key of 0 or less are skipped without an error:
// from a table of 3, the indices 0, 3 and -1 copy the first entry at most. A failed copy undoes
// the whole result. Null also means that nothing was selected.
template <class T, class CopyFn, class FreeFn>
Handle CopyDeepByIndex(Handle table, Ptr indices, CopyFn copyEntry, FreeFn freeEntry) {
  Handle out = nullptr;
  for (int32_t index : tablekit::Indices(indices)) {
    if (index < 0 || index >= Count<T>(table)) continue;
    typename T::Entry source = *At<T>(table, index);
    if (source.key <= 0) continue;
    typename T::Entry copy = copyEntry(&source);
    if (CopyFailed(source, copy) || !tablekit::Add<T>(&out, copy)) {
      freeEntry(&copy);
      for (int32_t k = 0; k < Count<T>(out); ++k) freeEntry(At<T>(out, k));
      SL_DisposeHandle(out);
      return nullptr;
    }
  }
  return out;
}
}  // namespace

Handle CopyHatchingsByIndex(const DocTables* t, Ptr indices) {
  return t ? CopyDeepByIndex<HatchingTraits>(t->hatchings, indices, CopyHatchingEntry, FreeHatchingEntry)
           : nullptr;
}
Handle CopyPatternsByIndex(const DocTables* t, Ptr indices) {
  return t ? CopyDeepByIndex<PatternTraits>(t->patterns, indices, CopyPatternEntry, FreePatternEntry) : nullptr;
}

void RenameFixedPens(const DocTables* document, DocTables* read) {
  if (document && read) tablekit::RenameFixed<PenTraits>(document->pens, read->pens);
}
void RenameFixedLineStyles(const DocTables* document, DocTables* read) {
  if (document && read) tablekit::RenameFixed<LineStyleTraits>(document->lineStyles, read->lineStyles);
}
void RenameFixedShadows(const DocTables* document, DocTables* read) {
  if (document && read) tablekit::RenameFixed<ShadowTraits>(document->shadows, read->shadows);
}

// ---- the block as a whole -----------------------------------------------------------------------

void DisposeDocumentTables(DocTables* t) {
  if (!t) return;
  ClearTableCountCache();
  SL_DisposeHandle(t->pens);
  SL_DisposeHandle(t->lineStyles);
  SL_DisposeHandle(t->shadows);
  SL_DisposeHandle(t->colors);
  DisposeHatchingTable(t->hatchings);
  DisposePatternTable(t->patterns);
  DisposeCalloutStyleTable(t->calloutStyles);
  SL_DisposeHandle(t->namedEntries);
  ClearFillSpec(&t->currentFill);
  // With the handles cleared, the block can be filled again and holds no pointer to freed tables.
  t->pens = t->lineStyles = t->shadows = t->colors = nullptr;
  t->hatchings = t->patterns = t->calloutStyles = t->namedEntries = nullptr;
}

bool DuplicateDocumentTables(const DocTables* source, DocTables* destination) {
  if (!source || !destination) return false;
  DocTables copy = *source;
  // The struct copy carries the plain fields over but also the source's handles. They are cleared
  // so that each table here gets a handle of its own.
  copy.pens = copy.lineStyles = copy.shadows = copy.colors = nullptr;
  copy.hatchings = copy.patterns = copy.calloutStyles = copy.namedEntries = nullptr;
  bool ok = SL_DuplicateHandle(source->pens, &copy.pens) == 0;
  ok = ok && SL_DuplicateHandle(source->lineStyles, &copy.lineStyles) == 0;
  ok = ok && SL_DuplicateHandle(source->shadows, &copy.shadows) == 0;
  ok = ok && SL_DuplicateHandle(source->colors, &copy.colors) == 0;
  ok = ok && SL_DuplicateHandle(source->namedEntries, &copy.namedEntries) == 0;
  if (ok && source->hatchings) ok = (copy.hatchings = DuplicateHatchingTable(source->hatchings)) != nullptr;
  if (ok && source->patterns) ok = (copy.patterns = DuplicatePatternTable(source->patterns)) != nullptr;
  if (ok && source->calloutStyles)
    ok = (copy.calloutStyles = DuplicateCalloutStyleTable(source->calloutStyles)) != nullptr;
  // The current fill travels with the block; it gets its own definition.
  FillSpec fill;
  InitFillSpec(&fill);
  if (ok) ok = CopyFillSpec(&source->currentFill, &fill) == 0;
  if (!ok) {
    DisposeDocumentTables(&copy);
    return false;
  }
  // The destination's old tables go only after all copies have succeeded, so until then the
  // destination is as it was.
  DisposeDocumentTables(destination);
  // Must come before the assignment, or both blocks would share the definition of one current
  // fill.
  copy.currentFill = fill;
  *destination = copy;
  return true;
}
