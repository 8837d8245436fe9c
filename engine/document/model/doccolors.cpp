// doccolors.cpp: the colour table, conversions, comparisons and names.
#include "engine/document/model/doccolors.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/tablekit.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/strings/ostext.h"

using tablekit::At;
using tablekit::Count;

namespace {

// Stores a document's colours by key, resolves them to RGB or CMYK and merges them into another
// document. An entry holds either its own values or, as a tint, the key of its base in its first
// value; ResolveDocColor follows such chains, and the conversions apply the product of the tints
// to the base. A ColorSpec carries direct values or a table key, and the key goes through the same
// conversions. Merging renumbers the source in two steps, first to negated and then to final keys.
// Further functions compare colours, build their names and sort them into classes.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.0001f; }

// Tint chains come from files; a chain longer than this is taken as a cycle.
constexpr int kMaxTintHops = 32;

// Rounded half away from zero, clamped to 0..255 (a NaN to 0).
uint16_t To255(double v) {
  // 254.5 becomes 255 and -0.3 becomes 0. The negated test on the next line catches a NaN together
  // with the negatives, because comparing a NaN with 0 is false.
  double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
  if (!(r >= 0)) r = 0;
  if (r > 255) r = 255;
  return static_cast<uint16_t>(r);
}

}  // namespace

// ---- table ---------------------------------------------------------------------------

bool AddDocColor(DocTables* t, const DocColorEntry* e) { return t && e && tablekit::Add<ColorTraits>(&t->colors, *e); }
int32_t FindDocColorById(const DocTables* t, int32_t key) {
  return t ? tablekit::FindKey<ColorTraits>(t->colors, key) : -1;
}
int32_t FindDocColorByName(const DocTables* t, const char16_t* name) {
  return t ? tablekit::FindName<ColorTraits>(t->colors, name) : -1;
}
int32_t NewDocColorKey(const DocTables* t) { return tablekit::NewKey<ColorTraits>(t ? t->colors : nullptr); }

// True means only that the table has entries: an absent key yields the first colour. With no table
// or an empty one, *out is all zero.
bool LookupDocColor(const DocTables* t, int32_t key, DocColorEntry* out) {
  std::memset(out, 0, sizeof(*out));
  if (!t || Count<ColorTraits>(t->colors) == 0) return false;
  const int32_t i = tablekit::FindKey<ColorTraits>(t->colors, key);
  *out = *At<ColorTraits>(t->colors, i < 0 ? 0 : i);
  return true;
}

namespace {
bool SameColorValues(const DocColorEntry* a, const DocColorEntry* b) {
  // The fourth value of an RGB entry is ignored. For a tint the first value is its base's key, so
  // tints of different bases count as different.
  const int n = a->kind == kDocColorRGB ? 3 : 4;
  for (int i = 0; i < n; ++i)
    if (!Near(a->values[i], b->values[i])) return false;
  return true;
}
}  // namespace

// Component values may differ by 0.0001, but the tint has to match exactly. The result is -1 for a
// different colour, 1 for the same colour under another key and 0 when the keys match too.
int CompareDocColorEntries(const DocColorEntry* a, const DocColorEntry* b) {
  if (!tablekit::SameName(a->name, b->name) || a->kind != b->kind || !SameColorValues(a, b) || a->tint != b->tint)
    return -1;
  return a->key == b->key ? 0 : 1;
}

// Returns the key of the match, not its index, and does not look at the key in e.
int32_t FindDocColorByValue(const DocTables* t, const DocColorEntry* e) {
  const int32_t n = t ? Count<ColorTraits>(t->colors) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const DocColorEntry* c = At<ColorTraits>(t->colors, i);
    if (c->kind == e->kind && tablekit::SameName(c->name, e->name) && SameColorValues(c, e) && Near(c->tint, e->tint))
      return c->key;
  }
  return -1;
}

int32_t MergeDocColorEntry(DocColorEntry* e, DocTables* destination) {
  return tablekit::MergeEntry<ColorTraits>(
      e, &destination->colors,
      [](const DocColorEntry& a, const DocColorEntry& b) { return CompareDocColorEntries(&a, &b); },
      [](DocColorEntry&, int32_t) {}, tablekit::LongNameRule::kIncrementSuffix);
}

namespace {

// The base's key is stored as a float, so it is rounded back to an integer before it is used as a
// key.
int32_t TintBase(const DocColorEntry& e) { return static_cast<int32_t>(std::lround(e.values[0])); }

// 0, or kErrMemory when a text kept the old key (the tables still change).
int RenumberColor(DocTables* source, GrObjectHandle objects, int32_t from, int32_t to) {
  const int status = ReplaceColorKeyInTree(objects, from, to);
  for (int32_t i = 0; i < Count<PenTraits>(source->pens); ++i) {
    ColorSpec& c = At<PenTraits>(source->pens, i)->color;
    if (c.reference == from) c.reference = to;
  }
  for (int32_t i = 0; i < Count<ShadowTraits>(source->shadows); ++i) {
    ColorSpec& c = At<ShadowTraits>(source->shadows, i)->color;
    if (c.reference == from) c.reference = to;
  }
  for (int32_t i = 0; i < Count<NamedEntryTraits>(source->namedEntries); ++i) {
    ColorSpec& c = At<NamedEntryTraits>(source->namedEntries, i)->color;
    if (c.reference == from) c.reference = to;
  }
  for (int32_t i = 0; i < Count<ColorTraits>(source->colors); ++i) {
    DocColorEntry& c = *At<ColorTraits>(source->colors, i);
    // A tint names its base by key, so it must follow the renumbering as well; destinationKeyOf
    // relies on this to recognise a renumbered base by its negative sign. The colour's own key is
    // left for the caller to change.
    if (c.kind == kDocColorTint && TintBase(c) == from) c.values[0] = static_cast<float>(to);
  }
  return status;
}

}  // namespace

// Colours are merged base colours first, then tints in the order their
// bases become known, each tint compared and added with its base's key as
// the destination knows it. So a merged tint never names a base key of the
// source, whatever order the source table has.
int MergeDocColors(DocTables* source, DocTables* destination, GrObjectHandle objects) {
  if (!source || !destination) return kErrBadHandle;
  ClearTableCountCache();
  const int32_t n = Count<ColorTraits>(source->colors);
  // Progress is marked by position, because the keys change while the merge runs.
  std::vector<bool> done(n, false);
  int status = 0;  // the first renumbering that left a text on its old key
  auto renumber = [&](int32_t from, int32_t to) {
    if (const int st = RenumberColor(source, objects, from, to); st != 0 && status == 0) status = st;
  };
  // The destination key of a base as a source tint names it: fixed keys
  // stay, a renumbered base holds its negated destination key, a merged
  // base that kept its key keeps it; false while the base is still to come
  // (or is not in the table).
  auto destinationKeyOf = [&](int32_t key, int32_t* out) -> bool {
    // If base 20 is key 23 in the destination, its tints in the source now read -23, and this
    // yields 23.
    if (key < 0 || (key >= 1 && key <= kFixedColors)) {
      *out = key < 0 ? -key : key;
      return true;
    }
    const int32_t i = tablekit::FindKey<ColorTraits>(source->colors, key);
    if (i < 0 || !done[i]) return false;
    *out = key;
    return true;
  };
  auto mergeOne = [&](int32_t i) {
    // The merge works on a copy: the destination must receive its own key for the base, while the
    // source's entry keeps the negated one until the last pass.
    DocColorEntry local = *At<ColorTraits>(source->colors, i);
    const int32_t oldKey = local.key;
    if (local.kind == kDocColorTint) {
      int32_t base = 0;
      if (destinationKeyOf(TintBase(local), &base)) local.values[0] = static_cast<float>(base);
    }
    const int32_t newKey = MergeDocColorEntry(&local, destination);
    // Merging can change the name to keep it unique in the destination, and the source's entry
    // takes over the result.
    std::memcpy(At<ColorTraits>(source->colors, i)->name, local.name, sizeof(local.name));
    done[i] = true;
    if (newKey > 0 && newKey != oldKey) {
      // Suppose 20 becomes 23 while the source has its own 23, which becomes 24. Writing 23 at
      // once would let the second step carry the former users of 20 on to 24. As -23 they stay
      // apart from the source's keys.
      renumber(oldKey, -newKey);
      At<ColorTraits>(source->colors, i)->key = -newKey;
    }
  };
  // The merging loops skip the first kFixedColors positions; destinationKeyOf takes the fixed keys
  // as valid in the destination without a merge.
  for (int32_t i = kFixedColors; i < n; ++i)
    if (At<ColorTraits>(source->colors, i)->kind != kDocColorTint) mergeOne(i);
  // If tint A stands before its base B, itself a tint of a merged colour, the first round merges B
  // and the second merges A. Each further round needs one merged tint in the round before, so the
  // loop ends.
  for (bool progress = true; progress;) {
    progress = false;
    for (int32_t i = kFixedColors; i < n; ++i) {
      if (done[i]) continue;
      int32_t base = 0;
      if (destinationKeyOf(TintBase(*At<ColorTraits>(source->colors, i)), &base)) {
        mergeOne(i);
        progress = true;
      }
    }
  }
  // Tints that form a cycle end up here too, since each waits for another and none was merged in
  // the loop above.
  for (int32_t i = kFixedColors; i < n; ++i)
    if (!done[i]) mergeOne(i);  // bases that are not in the table
  for (int32_t i = 0; i < n; ++i) {
    const int32_t key = At<ColorTraits>(source->colors, i)->key;
    if (key >= 0) continue;
    // The source's keys have been dealt with by now, so the sign can go: references and entry both
    // change from -23 to 23.
    renumber(key, -key);
    At<ColorTraits>(source->colors, i)->key = -key;
  }
  return status;
}

// Follows a tint down to a colour with values of its own and multiplies the tints on the way: a
// 0.5 tint of a 0.25 tint gives the base with 0.125.
bool ResolveDocColor(const DocTables* t, int32_t key, DocColorEntry* base, float* tint) {
  *tint = 1.0f;
  if (!LookupDocColor(t, key, base)) return false;
  for (int hop = 0; base->kind == kDocColorTint; ++hop) {
    // Up to 32 tints are followed. If yet another comes, the result is the table's first entry at
    // full strength, and the copy's kind is changed if that is a tint too, so callers do not
    // receive a tint as base.
    if (hop == kMaxTintHops) {
      *tint = 1.0f;
      *base = *At<ColorTraits>(t->colors, 0);
      if (base->kind == kDocColorTint) base->kind = kDocColorProcess;
      return true;
    }
    *tint *= base->tint;
    // The base's key is worked out before the call, which matters because LookupDocColor clears
    // *base at once. A base that is not in the table turns into the first entry.
    LookupDocColor(t, TintBase(*base), base);
  }
  return true;
}

int32_t GetColorModel(int32_t reference, const DocTables* t) {
  if (reference == kColorRefNone) return kColorRefNone;
  // References from -1 to -4 are returned as their own model. A table key gives the kind of the
  // base at the end of the chain, not that of the tint.
  if (reference < 0 && reference >= -4) return reference;
  DocColorEntry base;
  float tint;
  if (!ResolveDocColor(t, reference, &base, &tint)) return kColorRefNone;
  return base.kind;
}

bool PensUseColor(Handle pens, int32_t key) {
  for (int32_t i = 0; i < Count<PenTraits>(pens); ++i)
    if (At<PenTraits>(pens, i)->color.reference == key) return true;
  return false;
}
bool ShadowsUseColor(Handle shadows, int32_t key) {
  for (int32_t i = 0; i < Count<ShadowTraits>(shadows); ++i)
    if (At<ShadowTraits>(shadows, i)->color.reference == key) return true;
  return false;
}

namespace {
bool CalloutStylesUseColor(Handle styles, int32_t key) {
  for (int32_t i = 0; i < CountCalloutStyles(styles); ++i) {
    const CalloutStyle* s = static_cast<const CalloutStyle*>(SL_HandleData(styles)) + i;
    // A matching reference in a fill that is not solid does not count as a use.
    if (s->shapeFill.kind == kFillSolid && s->shapeFill.color.reference == key) return true;
  }
  return false;
}
bool NamedEntriesUseColor(Handle entries, int32_t key) {
  for (int32_t i = 0; i < Count<NamedEntryTraits>(entries); ++i)
    if (At<NamedEntryTraits>(entries, i)->color.reference == key) return true;
  return false;
}
bool TintsUseColor(Handle colors, int32_t key) {
  for (int32_t i = 0; i < Count<ColorTraits>(colors); ++i) {
    const DocColorEntry& c = *At<ColorTraits>(colors, i);
    if (c.kind == kDocColorTint && TintBase(c) == key) return true;
  }
  return false;
}
}  // namespace

Ptr ListColorsUsedByObjects(const DocTables* t, GrObjectHandle objects) {
  if (!t) return nullptr;
  // A pen, shadow, callout style, named entry or tint keeps its colour in the list by itself,
  // whether or not an object uses that entry.
  return tablekit::ListUsed<ColorTraits>(t->colors, [&](const DocColorEntry& e) {
    return ObjectTreeUsesColor(objects, e.key) || PensUseColor(t->pens, e.key) ||
           ShadowsUseColor(t->shadows, e.key) || CalloutStylesUseColor(t->calloutStyles, e.key) ||
           NamedEntriesUseColor(t->namedEntries, e.key) || TintsUseColor(t->colors, e.key);
  });
}

void RenameFixedColors(const DocTables* document, DocTables* read) {
  if (document && read) tablekit::RenameFixed<ColorTraits>(document->colors, read->colors);
}

// ---- conversions ------------------------------------------------------------------------

void CMYKToRGB255(const float cmyk[4], uint16_t rgb[3]) {
  for (int i = 0; i < 3; ++i) {
    // Black is added to each ink: 0.25 with black 0.25 leaves 0.5, which is 127.5 and rounds to
    // 128. With 0.75 and black 0.5 the sum passes 1 and the component is 0.
    const double sum = static_cast<double>(cmyk[i]) + cmyk[3];
    rgb[i] = sum > 1.0 ? 0 : To255(255.0 * (1.0 - sum));
  }
}
void RGBToRGB255(const float rgb[3], uint16_t out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = To255(255.0 * rgb[i]);
}
void RGB255ToRGB(const uint16_t rgb[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(rgb[i] / 255.0);
}
void RGB255ToCMYK(const uint16_t rgb[3], float out[4]) {
  // Each ink is the complement of its component and black stays unused, so RGB 0, 0, 0 becomes 1,
  // 1, 1, 0 and not 0, 0, 0, 1.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((255.0 - rgb[i]) / 255.0);
  out[3] = 0;
}
void ScaleCMYKByTint(float cmyk[4], float tint) {
  for (int i = 0; i < 4; ++i) cmyk[i] *= tint;
}
void ApplyTintToRGB(float rgb[3], float tint) {
  // Moves the component towards white: 0.2 at tint 0.5 becomes 0.6, 1 stays 1, and tint 0 gives
  // white.
  for (int i = 0; i < 3; ++i) rgb[i] = 1.0f - (1.0f - rgb[i]) * tint;
}

namespace {
// The values of a colour-table key: the resolved base's RGB or CMYK and the
// tint product along the chain. Absent keys and an empty table give the
// first entry / white.
void BaseOf(const DocTables* t, int32_t key, DocColorEntry* base, float* tint) {
  if (!ResolveDocColor(t, key, base, tint)) {
    std::memset(base, 0, sizeof(*base));
    *tint = 1.0f;
  }
}
}  // namespace

void DocColorToRGB(const DocTables* t, int32_t key, float out[3]) {
  DocColorEntry base;
  float tint;
  BaseOf(t, key, &base, &tint);
  if (base.kind == kDocColorRGB) {
    for (int i = 0; i < 3; ++i) out[i] = base.values[i];
  } else {
    // A base in CMYK passes through whole steps of 0 to 255, so it is rounded to a multiple of
    // 1/255 before the tint is applied.
    uint16_t rgb[3];
    CMYKToRGB255(base.values, rgb);
    RGB255ToRGB(rgb, out);
  }
  if (tint != 1.0f) ApplyTintToRGB(out, tint);
}
void DocColorToCMYK(const DocTables* t, int32_t key, float out[4]) {
  DocColorEntry base;
  float tint;
  BaseOf(t, key, &base, &tint);
  if (base.kind == kDocColorRGB) {
    uint16_t rgb[3];
    RGBToRGB255(base.values, rgb);
    RGB255ToCMYK(rgb, out);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = base.values[i];
  }
  if (tint != 1.0f) ScaleCMYKByTint(out, tint);
}
void ColorSpecToRGB(const DocTables* t, const ColorSpec* c, float out[3]) {
  // Direct values are returned without applying c->tint. For a table key that tint comes on top of
  // the table's own: a 0.5 tint of black, used at 0.5, gives 0.75.
  if (c->reference == kColorRefRGB) {
    for (int i = 0; i < 3; ++i) out[i] = c->values[i];
    return;
  }
  if (c->reference == kColorRefCMYK) {
    uint16_t rgb[3];
    CMYKToRGB255(c->values, rgb);
    RGB255ToRGB(rgb, out);
    return;
  }
  DocColorToRGB(t, c->reference, out);
  if (c->tint != 1.0f) ApplyTintToRGB(out, c->tint);
}
void ColorSpecToCMYK(const DocTables* t, const ColorSpec* c, float out[4]) {
  if (c->reference == kColorRefCMYK) {
    for (int i = 0; i < 4; ++i) out[i] = c->values[i];
    return;
  }
  if (c->reference == kColorRefRGB) {
    uint16_t rgb[3];
    RGBToRGB255(c->values, rgb);
    RGB255ToCMYK(rgb, out);
    return;
  }
  DocColorToCMYK(t, c->reference, out);
  if (c->tint != 1.0f) ScaleCMYKByTint(out, c->tint);
}
void ColorSpecToRGB255(const DocTables* t, const ColorSpec* c, uint16_t out[3]) {
  float rgb[3];
  ColorSpecToRGB(t, c, rgb);
  RGBToRGB255(rgb, out);
}
void SetForeColorFromColorSpec(const DocTables* t, const ColorSpec* c) {
  const int32_t model = GetColorModel(c->reference, t);
  uint16_t rgb[3];
  // The tint is applied in the colour's own model, because the order matters. Ink 0.75 with black
  // 0.5 at tint 0.5 scales to 0.375 and 0.25, which gives 96; converting first would give 0 and,
  // after the tint, 128.
  if (model == kDocColorRGB || model == kColorRefRGB) {
    ColorSpecToRGB255(t, c, rgb);
  } else {
    float cmyk[4];
    ColorSpecToCMYK(t, c, cmyk);
    CMYKToRGB255(cmyk, rgb);
  }
  const PortRGB port = {static_cast<int16_t>(rgb[0]), static_cast<int16_t>(rgb[1]), static_cast<int16_t>(rgb[2])};
  OSG_RGBForeColor(&port);
}
void RGB16To8(uint16_t rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint16_t>(rgb[i] >> 8);
}
void RGB8To16(uint16_t rgb[3]) {
  // The factor 257 repeats the byte in both halves, so 255 becomes 65535, and 128 becomes 32896,
  // which RGB16To8 turns back into 128.
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint16_t>(rgb[i] * 257);
}
ColorSpec BlackTintColorSpec(int32_t percent) {
  // This one value means no colour and has to be caught before the division. Other values are
  // taken as percentages without clamping, so 40 gives a tint of 0.4.
  if (percent == 0xFF00) return kNoColorSpec;
  ColorSpec c = kBlackColorSpec;
  c.tint = static_cast<float>(percent / 100.0);
  return c;
}

// ---- comparisons ---------------------------------------------------------------------------

bool EqualColorSpecs(const ColorSpec* a, const ColorSpec* b) {
  if (a->reference != b->reference) return false;
  // The stored values count only for direct RGB or CMYK. With a table key they may differ and the
  // specs are still equal, provided the tints agree.
  if (a->reference == kColorRefRGB && !EqualRGB(a->values, b->values)) return false;
  if (a->reference == kColorRefCMYK && !EqualCMYK(a->values, b->values)) return false;
  return Near(a->tint, b->tint);
}
bool EqualCMYK(const float a[4], const float b[4]) {
  for (int i = 0; i < 4; ++i)
    if (!Near(a[i], b[i])) return false;
  return true;
}
bool EqualRGB(const float a[3], const float b[3]) {
  for (int i = 0; i < 3; ++i)
    if (!Near(a[i], b[i])) return false;
  return true;
}
bool EqualCMYKWithin(double tolerance, const float a[4], const float b[4]) {
  // The difference must be below the tolerance, so a tolerance of 0 matches nothing, not even
  // equal values. The negated test makes a NaN fail as well.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(static_cast<double>(a[i]) - b[i]) < tolerance)) return false;
  return true;
}
bool EqualRGBWithin(double tolerance, const float a[3], const float b[3]) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(static_cast<double>(a[i]) - b[i]) < tolerance)) return false;
  return true;
}
bool EqualPortRGB(const uint16_t a[3], const uint16_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// ---- names ------------------------------------------------------------------------------------

namespace {
// Appends "  <tint x 100>%" when the tint is not 1.
void AppendTintSuffix(char16_t* out, float tint) {
  if (std::fabs(tint - 1.0f) <= 0.0001f) return;
  // The length is measured here and again after the number, whose length varies. The caller's
  // buffer must hold 256 units, with room left for the suffix.
  int32_t n = tablekit::NameLength(out, 256);
  out[n++] = u' ';
  out[n++] = u' ';
  out[n] = 0;
  STR_AppendRealW(out + n, false, 1, tint * 100.0);
  n = tablekit::NameLength(out, 256);
  out[n++] = u'%';
  out[n] = 0;
}
// Copies a built name into a 32-unit field.
void Finish(char16_t* out, const char16_t* built) { tablekit::SetName(out, built); }
}  // namespace

void FormatCMYKColorName(char16_t* out, const float cmyk[4], float tint) {
  char16_t text[256] = {};
  for (int i = 0; i < 4; ++i) {
    int32_t n = tablekit::NameLength(text, 256);
    // No terminator is written after the dash: the buffer starts out zero-filled, so the next
    // append still finds a terminated string.
    if (i) text[n++] = u'-';
    STR_AppendRealW(text + n, false, 1, cmyk[i] * 100.0);
  }
  AppendTintSuffix(text, tint);
  Finish(out, text);
}
void FormatRGBColorName(char16_t* out, const float rgb[3], float tint) {
  char16_t text[256] = {};
  uint16_t v[3];
  RGBToRGB255(rgb, v);
  // The components appear as whole numbers from 0 to 255: 1, 0.5, 0 gives 255-128-0.
  for (int i = 0; i < 3; ++i) {
    int32_t n = tablekit::NameLength(text, 256);
    if (i) text[n++] = u'-';
    STR_AppendIntW(text + n, v[i], false);
  }
  AppendTintSuffix(text, tint);
  Finish(out, text);
}
void FormatTintColorName(char16_t* out, int32_t percent, const char16_t* name) {
  char16_t text[256] = {};
  STR_AppendIntW(text, percent, false);
  int32_t n = tablekit::NameLength(text, 256);
  text[n++] = u'%';
  text[n++] = u' ';
  // A null name leaves just the percentage, and the limit of 255 keeps one unit free for the
  // terminator.
  for (int32_t i = 0; name && name[i] && n < 255; ++i) text[n++] = name[i];
  text[n] = 0;
  Finish(out, text);
}

// ---- classes ------------------------------------------------------------------------------------

int32_t ClassifyCMYK(const float cmyk[4]) {
  // Ink in one of the first three values makes it class 3, even when they are equal: CMYK 0.2,
  // 0.2, 0.2, 0 is 3, while RGB 0.2, 0.2, 0.2 is 2. Black alone is 1 at either end and 2 in
  // between.
  if (cmyk[0] > 0 || cmyk[1] > 0 || cmyk[2] > 0) return 3;
  if (cmyk[3] < 0.0001f || cmyk[3] > 0.9999f) return 1;
  return 2;
}
int32_t ClassifyRGB(const float rgb[3]) {
  if ((rgb[0] <= 0 && rgb[1] <= 0 && rgb[2] <= 0) || (rgb[0] >= 0.9999f && rgb[1] >= 0.9999f && rgb[2] >= 0.9999f))
    return 1;
  // Near does not carry over from pair to pair, so the outer pair is tested too: 0.5, 0.50008 and
  // 0.50016 pass as neighbours, but the ends are too far apart and the class is 3.
  if (Near(rgb[0], rgb[1]) && Near(rgb[1], rgb[2]) && Near(rgb[0], rgb[2])) return 2;
  return 3;
}

int32_t UsedColorMode(const UsedColors* r) {
  // The highest class wins: a single colour use gives 3 however many greys there are. Without
  // colour or grey the result is 1, also when nothing was counted.
  if (r->colorUses > 0 || r->rasters[2] > 0 || r->rasters[3] > 0 || r->rasters[4] > 0) return 3;
  if (r->greyUses > 0 || r->rasters[1] > 0) return 2;
  return 1;
}
