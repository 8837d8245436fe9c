// cgmstyle.cpp: colours, pens, shadows and line styles of the document from
// the reader's attribute state.
#include "engine/cgm/cgmstyle.h"

#include "engine/cgm/cgmplace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/qorassert.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/tables/tableindex.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// The document's tables, written back when the scope ends (adding to an
// empty table makes its Handle).
struct Tables {
  CgmReaderRecord* rec;
  DocTables t{};
  bool ok;
  // ok is false when the tables cannot be had; callers test it before they touch t and return
  // their fallback.
  explicit Tables(CgmReaderRecord* r) : rec(r), ok(CgmGetTables(r, &t)) {}
  ~Tables() {
    // Runs on every return path, early ones included, after the return value has been worked out.
    // Scopes that nest would each hold their own DocTables, with the outer one written back last.
    if (ok) CgmSetTables(rec, &t);
  }
  DocTables* operator->() { return &t; }
  DocTables* get() { return &t; }
};

// A number with a fixed count of decimals, always with '.'.
std::string Fixed(double v, int decimals) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
  return std::string(b, r.ptr);
}

void SetName(char16_t* out, const std::string& name) {
  // One place is kept for the closing zero, so a longer name is cut rather than run past the
  // entry's array.
  size_t n = std::min<size_t>(name.size(), kEntryNameChars - 1);
  for (size_t k = 0; k < n; k++) out[k] = static_cast<char16_t>(name[k]);
  out[n] = 0;
}

bool SameReference(const ColorSpec& a, const ColorSpec& b) {
  return a.reference == b.reference && std::fabs(a.tint - b.tint) < 0.0001f;
}

// Compares all four values even for RGB, so whoever builds an RGB spec must leave the unused
// fourth value at a fixed number; CgmColourToSpec leaves it 0.
bool EqualSpecs(const ColorSpec& a, const ColorSpec& b) {
  if (a.reference != b.reference) return false;
  for (int k = 0; k < 4; k++)
    if (std::fabs(a.values[k] - b.values[k]) > 1e-6f) return false;
  return std::fabs(a.tint - b.tint) < 1e-6f;
}

double Round(double v, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// The pens or shadows appended during an import, by value: the keys and
// names of the table (TableIndex) and the first entry of each value. A hit
// is checked against the entry itself, so an entry changed in place is never
// returned wrongly (at worst a duplicate is added).
struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    // The constant is too large for a signed 64-bit number, so it is unsigned and the product
    // wraps instead of overflowing. Multiplying the width key first keeps it from simply
    // cancelling against the colour key in the exclusive or.
    return std::hash<int64_t>()(p.first * 0x9E3779B97F4A7C15ll ^ p.second);
  }
};
using ValueMap = std::unordered_map<std::pair<int64_t, int64_t>, int32_t, PairHash>;

// The maps hold positions in the table, not keys or pointers: the block can move when an entry is
// added, so users fetch the data afresh and index into it.
struct ValueIndex {
  TableIndex table;
  ValueMap byValue;      // first matching entry per value
  ValueMap byReference;  // first matching entry per width and colour reference

  template <class Entry, class IndexOne>
  void Sync(Handle h, int32_t n, IndexOne&& index) {
    // Both maps are emptied together with the table's own record, since positions from an earlier
    // state would point at the wrong entries.
    table.Sync<Entry>(
        h, n,
        [&] {
          byValue.clear();
          byReference.clear();
        },
        index);
  }
  int32_t NewKey(int32_t firstFree) { return table.NewKey(firstFree); }
  // Sets name to stem + n with the least n from 1 not in use.
  void UniqueName(char16_t* name, const std::string& stem, void (*set)(char16_t*, const std::string&)) {
    table.FirstFreeSuffix(stem, [&](const std::string& candidate) {
      set(name, candidate);
      // Tests the name as it was stored, after SetName may have cut it, not the candidate: two
      // long candidates that differ only past the cut count as the same name.
      return table.names.count(name) != 0;
    });
  }
};

// Value keys: the values on a grid finer than the match tolerance, mixed
// into one number (wrapping: a key only picks a candidate, which is then
// compared itself). Values outside any sane range share one key.
uint64_t GridValue(double v, double scale) {
  v *= scale;
  // The range test comes before llround, whose result is unspecified for NaN and for numbers too
  // large for its type. A negative number wraps to a large unsigned one, which is fine for a key.
  return std::isfinite(v) && std::fabs(v) < 1e15 ? static_cast<uint64_t>(std::llround(v)) : 0;
}
// Rounding to the grid lets a width held as float meet the same width held as double: 0.35f is
// about 0.34999999, and both give 3500.
int64_t WidthKey(double width) { return static_cast<int64_t>(GridValue(width, 10000)); }
int64_t RgbKey(const float rgb[3]) {
  // Components from 0 to 1 become 0 to 1000, which fit in 11 bits, so the three do not overlap.
  // (0.5, 0, 1) gives 500 << 22 with 1000 in the low bits, or 2097153000. Components outside that
  // range may share a key, which the later comparison sorts out.
  return static_cast<int64_t>((GridValue(rgb[0], 1000) << 22) ^ (GridValue(rgb[1], 1000) << 11) ^
                              GridValue(rgb[2], 1000));
}
int64_t SpecKey(const ColorSpec& c) {
  // The cast to 32 bits keeps a negative reference from filling the upper half with sign bits.
  // Each step multiplies before adding, so the same numbers in another order give another key.
  uint64_t k = static_cast<uint32_t>(c.reference);
  for (float v : c.values) k = k * 1000003u + GridValue(v, 1e6);
  return static_cast<int64_t>(k * 1000003u + GridValue(c.tint, 1e6));
}

// The walk of RemapDirectFillColours: every object, sub-objects included.
constexpr int32_t kRemapWalk = kWalkEverything | kWalkAll | kWalkChildrenFirst;

// Walk context of RemapDirectFillColours.
struct RemapContext {
  // Null makes the walk count direct fills without changing them.
  const DocTables* tables;
  int64_t found = 0;  // direct solid fills met
};

bool IsDirect(int32_t reference) {
  return reference == kColorRefRGB || reference == kColorRefCMYK;
}

bool RemapOne(GrObjectHandle obj, uint32_t, void* context) {
  auto* c = static_cast<RemapContext*>(context);
  if (!OBJ_HasDrawHeader(OBJ_Type(obj))) return true;
  if (OBJ_Fill(obj)->kind != kFillSolid) return true;
  if (!IsDirect(OBJ_Fill(obj)->color.reference)) return true;
  // Counted before the tables are looked at, so the counting walk and the mapping walk count by
  // the same rule.
  c->found++;
  if (!c->tables) return true;
  // Only the reference is replaced on a match; the values and tint stay as they were. A colour
  // without a match gives -1 and the fill stays direct.
  int32_t key = FindDocColorForSpec(c->tables, OBJ_Fill(obj)->color);
  // A solid fill has its block: writing to it needs no memory.
  if (key > 0) OBJ_FillForWrite(obj)->color.reference = key;
  return true;
}

}  // namespace

// Held by the reader record through a shared pointer, so the indexes last from one call to the
// next and need not be built again for each primitive. It stands outside the unnamed namespace
// because the record's type names it.
struct CgmStyleIndex {
  ValueIndex pens, shadows;
};

namespace {

CgmStyleIndex& StyleIndex(CgmReaderRecord* rec) {
  if (!rec->styleIndex) rec->styleIndex = std::make_shared<CgmStyleIndex>();
  return *rec->styleIndex;
}

bool PlainPen(const PenEntry& p, double width) {
  return p.shadow == -256 && p.lineStyle == 1 && std::fabs(p.width - width) < 0.0001;
}

// Compares what both colours come to in RGB, so a pen whose colour is a document key or CMYK can
// serve a direct RGB colour that looks the same.
bool SameRgb(const DocTables* t, const ColorSpec& a, const float want[3]) {
  float have[3];
  ColorSpecToRGB(t, &a, have);
  return std::fabs(have[0] - want[0]) < 0.001 && std::fabs(have[1] - want[1]) < 0.001 &&
         std::fabs(have[2] - want[2]) < 0.001;
}

// The pen index brought up to the table.
ValueIndex& PenIndex(CgmReaderRecord* rec, const DocTables* t) {
  ValueIndex& x = StyleIndex(rec).pens;
  x.Sync<PenEntry>(t->pens, t->pens ? CountPens(t) : 0, [&](const PenEntry& p, int32_t i) {
    // Pens with a shadow or a line style other than 1 are left out, so they cannot take the place
    // of a plain pen with the same width and colour.
    if (p.shadow != -256 || p.lineStyle != 1) return;
    int64_t w = WidthKey(p.width);
    // Negative references are skipped: the one for direct RGB is shared by every such colour, so
    // it would tie a width to whichever came first. try_emplace leaves an existing value alone,
    // which keeps the first entry.
    if (p.color.reference >= 0) x.byReference.try_emplace({w, p.color.reference}, i);
    float rgb[3];
    ColorSpecToRGB(t, &p.color, rgb);
    x.byValue.try_emplace({w, RgbKey(rgb)}, i);
  });
  return x;
}

// Unlike pens, shadows are matched on the spec itself: a direct colour and a document colour that
// look alike get separate entries.
bool ShadowMatches(const ShadowEntry& s, float w, const ColorSpec& colour) {
  return std::fabs(s.width - w) < 0.0001 && SameReference(s.color, colour) &&
         EqualSpecs(s.color, colour) && s.startClass == 2 && s.endClass == 2;
}

ValueIndex& ShadowIndex(CgmReaderRecord* rec, const DocTables* t) {
  ValueIndex& x = StyleIndex(rec).shadows;
  x.Sync<ShadowEntry>(t->shadows, t->shadows ? CountShadows(t) : 0,
                      [&](const ShadowEntry& s, int32_t i) {
                        if (s.startClass != 2 || s.endClass != 2) return;
                        x.byValue.try_emplace({WidthKey(s.width), SpecKey(s.color)}, i);
                      });
  return x;
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------

ColorSpec CgmColourToSpec(const CgmReaderRecord* rec, const CgmColour& colour) {
  // An index is resolved first, so the model tested below is that of the table colour and not of
  // the index's carrier.
  CgmColour c = colour.index >= 0 ? CgmColourIndexToColour(rec, colour.index) : colour;
  ColorSpec s{};
  s.tint = 1.0f;
  if (c.model == 4) {
    s.reference = kColorRefCMYK;
    for (int k = 0; k < 4; k++) s.values[k] = c.c[k];
  } else {
    s.reference = kColorRefRGB;
    for (int k = 0; k < 3; k++) s.values[k] = c.c[k];
  }
  return s;
}

int32_t FindDocColorForSpec(const DocTables* tables, const ColorSpec& spec) {
  if (!tables) return -1;
  int32_t n = CountDocColors(tables);
  if (n <= 0 || !tables->colors) return -1;
  const auto* entries = static_cast<const DocColorEntry*>(SL_HandleData(tables->colors));
  // The strict pass covers the whole table before the loose one starts, so a closer colour wins
  // over a later, rougher one. For red 0.5, with 0.5005 early in the table and 0.502 last, the
  // first pass rejects 0.502 and returns the early entry. Without that entry the second pass takes
  // 0.502, since 0.002 is below 0.0029296875.
  for (double tolerance : {0.001, 0.0029296875}) {
    for (int32_t k = n - 1; k >= 0; k--) {
      int32_t key = entries[k].key;
      bool match = true;
      if (spec.reference == kColorRefRGB) {
        float rgb[3];
        DocColorToRGB(tables, key, rgb);
        for (int q = 0; q < 3 && match; q++) match = std::fabs(rgb[q] - spec.values[q]) < tolerance;
      } else if (spec.reference == kColorRefCMYK) {
        float cmyk[4];
        DocColorToCMYK(tables, key, cmyk);
        for (int q = 0; q < 4 && match; q++) match = std::fabs(cmyk[q] - spec.values[q]) < tolerance;
      } else {
        // A spec that already refers to a document colour, or to none, is not searched for; only
        // direct RGB and CMYK are.
        return -1;
      }
      if (match) return key;
    }
  }
  return -1;
}

int32_t GetDocColorForSpec(const ColorSpec& given, CgmReaderRecord* rec) {
  Tables tables(rec);
  if (!tables.ok) return kColorKeyBlack;
  ColorSpec spec = given;
  // fmin returns the other operand when one is NaN, so a NaN component becomes 1 as well.
  for (float& v : spec.values) v = std::fmin(v, 1.0f);
  int32_t key = FindDocColorForSpec(tables.get(), spec);
  if (key > 0) return key;
  DocColorEntry e{};
  std::memcpy(e.values, spec.values, sizeof e.values);
  e.tint = 1.0f;
  e.kind = spec.reference == kColorRefRGB ? kDocColorRGB : kDocColorProcess;
  e.key = NewDocColorKey(tables.get());
  if (e.key <= 0) return kColorKeyBlack;
  // The counter lives in the attribute state, so the next new colour goes on from the last number
  // instead of from 1. If the document already holds "CGM_Color 1", a counter of 0 moves to 1,
  // finds it taken and settles on 2. The limit ends the search in a document full of such names.
  do {
    rec->attrs.colourNameCounter++;
    SetName(e.name, "CGM_Color " + std::to_string(rec->attrs.colourNameCounter));
  } while (FindDocColorByName(tables.get(), e.name) >= 0 && rec->attrs.colourNameCounter < 1000000);
  return AddDocColor(tables.get(), &e) ? e.key : kColorKeyBlack;
}

int32_t CgmColourIndexToKey(CgmReaderRecord* rec, int32_t index) {
  CgmAttributeState& a = rec->attrs;
  if (index >= 0 && index < a.colourTableDefined && index < static_cast<int32_t>(a.colourTable.size())) {
    CgmColourTableEntry& e = a.colourTable[index];
    // A negative key means the entry has not been matched yet. Without a window the answer is only
    // the fallback, so it is returned but not kept in the table.
    if (e.key < 0 || !rec->window) {
      int32_t key = GetDocColorForSpec(CgmColourToSpec(rec, e.current), rec);
      if (!rec->window) return key;
      e.key = key;
    }
    return e.key;
  }
  // An index the file has not defined takes the default colour, and is matched again on each call
  // because there is no entry to keep the key in.
  return GetDocColorForSpec(CgmColourToSpec(rec, DefaultCgmColour(index)), rec);
}

// Despite the name, the argument is a document colour key and not an index into the metafile's
// colour table.
ColorSpec CgmColourIndexToSpec(CgmReaderRecord* rec, int32_t key) {
  DocTables t;
  DocColorEntry e;
  if (!rec->window || !CgmGetTables(rec, &t) || !LookupDocColor(&t, key, &e))
    return ColorSpec{{0, 0, 0, 0}, kColorRefNone, 1.0f};
  ColorSpec s;
  std::memcpy(s.values, e.values, sizeof s.values);
  s.reference = key;
  s.tint = e.tint;
  return s;
}

ColorSpec GetCgmAttributeColour(CgmReaderRecord* rec, int kind) {
  if (kind < 1 || kind > 5) return kBlackColorSpec;
  const CgmColourRecord& c = rec->attrs.colours[kind - 1];
  if (rec->current.colourSelection == 1) return CgmColourToSpec(rec, c.currentColour);
  // A fill gets the colour's values rather than a document key, so it stays direct until
  // RemapDirectFillColours points it at a matching document colour after the read.
  if (kind == kCgmKindFill) return CgmColourToSpec(rec, CgmColourIndexToColour(rec, c.currentIndex));
  return ColorSpec{{0, 0, 0, 1}, CgmColourIndexToKey(rec, c.currentIndex), 1.0f};
}

ColorSpec GetCgmAspectColour(CgmReaderRecord* rec, int asf, int kind, bool defaultToBlack) {
  // A flag number outside the table counts as individual, so the attribute's own colour is used.
  bool bundle = asf >= 0 && asf < kAsfCount && rec->attrs.asf[asf] != 0;
  if (!bundle) return GetCgmAttributeColour(rec, kind);
  // The bundled colour is an index, 1, which has no meaning while colours are selected directly;
  // the caller chooses between black and no colour for that case.
  if (rec->current.colourSelection == 1)
    return defaultToBlack ? kBlackColorSpec : ColorSpec{{0, 0, 0, 0}, kColorRefNone, 1.0f};
  if (kind == kCgmKindFill) return CgmColourToSpec(rec, CgmColourIndexToColour(rec, 1));
  return ColorSpec{{0, 0, 0, 1}, CgmColourIndexToKey(rec, 1), 1.0f};
}

// ---- pens and shadows ----------------------------------------------------------------------

int32_t AddCgmPen(CgmReaderRecord* rec, double width, const ColorSpec& colour) {
  Tables t(rec);
  if (!t.ok) return 3;
  // The first plain pen of the width (solid, no shadow) with the colour's
  // reference, else the first with its colour.
  ValueIndex& x = PenIndex(rec, t.get());
  const auto* pens = t->pens ? static_cast<const PenEntry*>(SL_HandleData(t->pens)) : nullptr;
  const int64_t w = WidthKey(width);
  if (colour.reference >= 0) {
    // A hit is only a candidate: width, line style, shadow and reference are checked on the entry
    // itself. When the check fails, the search goes on by RGB value and then to a new pen.
    auto hit = x.byReference.find({w, colour.reference});
    if (hit != x.byReference.end() && PlainPen(pens[hit->second], width) &&
        pens[hit->second].color.reference == colour.reference)
      return pens[hit->second].key;
  }
  float want[3];
  ColorSpecToRGB(t.get(), &colour, want);
  auto hit = x.byValue.find({w, RgbKey(want)});
  if (hit != x.byValue.end() && PlainPen(pens[hit->second], width) &&
      SameRgb(t.get(), pens[hit->second].color, want))
    return pens[hit->second].key;
  PenEntry p{};
  // Numbering starts above the fixed pens, so a generated pen cannot take one of their keys.
  p.key = x.NewKey(kFixedPens + 1);
  if (p.key <= 0) return 3;
  p.partner = p.key;
  p.width = static_cast<float>(width);
  p.color = colour;
  p.lineStyle = 1;
  p.shadow = -256;
  p.display[0] = 128, p.display[1] = 128, p.display[2] = 255;
  // A width of 0.35 gives the stem "0.350-", so the first such pen is "0.350-1" and the next, in
  // another colour, "0.350-2".
  x.UniqueName(p.name, Fixed(width, 3) + "-", SetName);
  return AddPenEntry(t.get(), &p) ? p.key : 3;
}

int32_t GetCgmPenForKind(int kind, double width, CgmReaderRecord* rec, const ColorSpec& colour) {
  // A width too thin to draw, zero included, becomes 0.02 instead of no pen. Others are cut to
  // four decimals, 0.35278 to 0.3528, so that tiny differences between lines do not each add a
  // pen.
  double w = width < 0.0001 ? 0.02 : Round(width, 4);
  if (kind < 1 || kind > 3) return AddCgmPen(rec, w, colour);
  CgmWidthRecord& cache = rec->attrs.widths[kind - 1];
  // One pen is remembered per kind, and a penKey of 0 means none yet. A colour with a document key
  // is compared by key alone, since its values are only fillers; a direct colour is compared in
  // full.
  if (cache.penKey != 0 && std::fabs(cache.penWidth - w) < 0.0001) {
    bool same = colour.reference >= 0 ? colour.reference == cache.penColour.reference
                                       : EqualSpecs(colour, cache.penColour);
    if (same) return cache.penKey;
  }
  cache.penWidth = w;
  cache.penColour = colour;
  // No colour gives -256, which is kept like a real key because it is not 0.
  cache.penKey = colour.reference == kColorRefNone ? -256 : AddCgmPen(rec, w, colour);
  return cache.penKey;
}

int32_t GetCgmPenForWidth(CgmReaderRecord* rec, const ColorSpec& colour, double width) {
  // Here a missing width means no pen, while GetCgmPenForKind would make it 0.02; the width is
  // also passed on unrounded.
  if (width < 0.0001 || colour.reference == kColorRefNone) return -256;
  return AddCgmPen(rec, width, colour);
}

int32_t GetCgmShadow(const ColorSpec& colour, CgmReaderRecord* rec, double width) {
  if (width < 0.0001 || colour.reference == kColorRefNone) return -256;
  Tables t(rec);
  if (!t.ok) return -256;
  // Rounded before the lookup, so the key, the stored width and the name agree: 0.357 and 0.362
  // both become 0.36 and can share one shadow.
  float w = static_cast<float>(Round(width, 2));
  ValueIndex& x = ShadowIndex(rec, t.get());
  auto hit = x.byValue.find({WidthKey(w), SpecKey(colour)});
  if (hit != x.byValue.end()) {
    const auto& s = static_cast<const ShadowEntry*>(SL_HandleData(t->shadows))[hit->second];
    if (ShadowMatches(s, w, colour)) return s.key;
  }
  ShadowEntry s{};
  s.key = x.NewKey(kFixedShadows + 1);
  if (s.key <= 0) return -256;
  s.width = w;
  s.color = colour;
  s.startClass = s.endClass = 2;
  x.UniqueName(s.name, Fixed(w, 2) + "-", SetName);
  return AddShadowEntry(t.get(), &s) ? s.key : -256;
}

// ---- line styles ------------------------------------------------------------------------------

namespace {

bool LineStyleMatchesDefinition(const LineStyleEntry& s, const CgmLineTypeDefinition& d) {
  if (s.kind != d.dashKind || s.startEnd != 1 || s.endEnd != 1) return false;
  // What is compared depends on the kind: all six lengths for kind 1, the first alone for kind 2,
  // and no lengths for others, which match on kind and ends.
  if (d.dashKind == 1) {
    for (int k = 0; k < 6; k++)
      if (std::fabs(s.dashes[k] - d.lengths[k]) > 0.01) return false;
    return true;
  }
  // For kind 2, an entry whose first dash is stored as -256 also matches a definition of length 1.
  if (d.dashKind == 2)
    return std::fabs(s.dashes[0] - d.lengths[0]) <= 0.01 ||
           (std::fabs(s.dashes[0] + 256) < 0.01 && std::fabs(d.lengths[0] - 1) < 0.01);
  return true;
}

std::string MakeCgmLineStyleName(const CgmLineTypeDefinition& d) {
  // Widened before abs, because the lowest 32-bit number has no positive counterpart. Type -5 with
  // lengths 2 and 1 gives "5-2.0-1.0"; lengths of 0.0001 or less are left out.
  std::string name = std::to_string(std::abs(static_cast<int64_t>(d.lineType)));
  if (std::fabs(d.lengths[0] + 256) < 0.01) return name + "-0.0";
  for (double len : d.lengths)
    if (len > 0.0001) name += "-" + Fixed(len, 1);
  return name;
}

}  // namespace

int16_t CgmStrokeCap(CgmReaderRecord* rec, int32_t lineStyle, bool edge) {
  const int16_t cap = edge ? rec->attrs.edgeCap : rec->attrs.lineCap;
  // Round or square ends on every dash lengthen each dash by the pen's
  // width and close gaps narrower than it: a wide dash-dot line would read
  // as solid. The dash ends are flat unless the metafile asks for them to
  // match the line's.
  if (cap == 0 || (edge ? rec->attrs.edgeDashCap : rec->attrs.lineDashCap) == 3) return cap;
  Tables t(rec);
  LineStyleEntry ls{};
  // A style that cannot be found keeps the cap asked for.
  if (!t.ok || !GetLineStyleEntry(t.get(), lineStyle, &ls)) return cap;
  return (ls.kind & 3) == 1 ? 0 : cap;  // 1: dashed
}

int32_t AddLineStyleForDefinition(CgmReaderRecord* rec, const CgmLineTypeDefinition& given) {
  Tables t(rec);
  if (!t.ok) return 1;
  CgmLineTypeDefinition d = given;
  // A definition without a usable first dash, or without a first gap for kind 1, becomes kind 0
  // with zero lengths. It then matches an existing style of kind 0 instead of adding a broken dash
  // pattern.
  if (d.count < 2 || d.lengths[0] < 0.01 || (d.dashKind == 1 && d.lengths[1] < 0.01)) {
    d.dashKind = 0;
    std::fill(d.lengths, d.lengths + 6, 0.0);
  }
  int32_t n = CountLineStyles(t.get());
  const auto* styles = n > 0 && t->lineStyles
                           ? static_cast<const LineStyleEntry*>(SL_HandleData(t->lineStyles))
                           : nullptr;
  int32_t magnitude = static_cast<int32_t>(std::abs(static_cast<int64_t>(d.lineType)));
  // The style whose key equals the line type's number is tried first, so type -5 keeps style 5
  // when that looks right. Only then does the first match in table order serve.
  for (int32_t k = 0; styles && k < n; k++)
    if (styles[k].key == magnitude && LineStyleMatchesDefinition(styles[k], d)) return styles[k].key;
  for (int32_t k = 0; styles && k < n; k++)
    if (LineStyleMatchesDefinition(styles[k], d)) return styles[k].key;
  LineStyleEntry s{};
  s.key = NewLineStyleKey(t.get());
  if (s.key <= 0) return 1;
  s.startEnd = s.endEnd = 1;
  s.kind = d.dashKind;
  for (int k = 0; k < 6; k++) s.dashes[k] = static_cast<float>(d.lengths[k]);
  SetName(s.name, MakeCgmLineStyleName(d));
  return AddLineStyleEntry(t.get(), &s) ? s.key : 1;
}

namespace {

int FlushWithDocument(CgmReaderRecord* rec) {
  // Each definition is paired with the style key it received, so later lookups can go by line
  // type. A definition that cannot be added is paired with style 1, and the function still reports
  // success. Clearing the list keeps a second call from resolving the same definitions again.
  for (const CgmLineTypeDefinition& def : rec->attrs.pendingLineTypes)
    rec->attrs.definedLineTypes.emplace_back(AddLineStyleForDefinition(rec, def), def.lineType);
  rec->attrs.pendingLineTypes.clear();
  return kNoErr;
}

void SetVersion(CgmReaderRecord* rec, int16_t version) {
  if (DocumentRecord* doc = CgmDocument(rec))
    doc->metafileVersion = version;
}

void SetDescription(CgmReaderRecord* rec, const std::u16string& text) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return;
  Handle copy = nullptr;
  // The copy is made before the old text is disposed of, so a lack of memory leaves the former
  // description in place.
  if (STR_NewTextHandle(&copy, text.c_str()) != kNoErr) return;
  if (doc->metafileDescription) SL_DisposeHandle(doc->metafileDescription);
  doc->metafileDescription = copy;
}

bool DrawingArea(CgmReaderRecord* rec, double* width, double* height) {
  const DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return false;
  *width = doc->prefs.window.extentX;
  *height = doc->prefs.window.extentY;
  return true;
}

void SwapDrawingArea(CgmReaderRecord* rec) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return;
  // The swap is made on a copy and handed over whole through SetDocWindowPrefs; the view globals
  // are loaded afterwards so that they follow the new extents.
  WindowPrefs prefs = doc->prefs.window;
  std::swap(prefs.extentX, prefs.extentY);
  SetDocWindowPrefs(doc, &prefs);
  LoadDocViewGlobals(GetDocumentRecord(rec->window));
}

}  // namespace

const CgmDocumentSeam* CgmImportDocumentSeam() {
  // The functions are matched to the seam's members by position, so this order must follow the
  // struct's declaration.
  static constexpr CgmDocumentSeam kSeam = {SetVersion, SetDescription, DrawingArea,
                                            SwapDrawingArea, FlushWithDocument};
  return &kSeam;
}

// ---- styles of primitives ------------------------------------------------------------------------

void GetCgmClosedStyle(CgmReaderRecord* rec, CgmClosedStyle* out) {
  const CgmAttributeState& a = rec->attrs;
  auto bundle = [&](int asf) { return a.asf[asf] != 0; };
  out->interiorStyle = bundle(kAsfInteriorStyle) ? 3 : a.interiorStyle;
  out->hatchIndex = bundle(kAsfHatchIndex) ? a.fillBundle : a.hatchIndex;
  out->patternIndex = bundle(kAsfPatternIndex) ? 1 : a.patternIndex;
  out->lineStyle = CgmLineStyleKey(rec, bundle(kAsfEdgeType) ? a.edgeBundle
                                                             : a.widths[kCgmKindEdge - 1].currentType);
  double width = bundle(kAsfEdgeWidth) ? rec->docScale : GetCgmAttributeWidth(rec, kCgmKindEdge);
  out->pen = -256;
  // A visible edge with a negative width gets no pen, even on a hollow area, since the branch
  // below needs the edge to be invisible. With ownWriter set, widths under 0.015 also mean no pen:
  // 0.01 gives -256 there, but a 0.01 pen otherwise.
  if (a.edgeVisibility == 1 && width >= 0) {
    if (!(width < 0.015 && rec->ownWriter))
      out->pen = GetCgmPenForKind(kCgmKindEdge, width, rec,
                                  GetCgmAspectColour(rec, kAsfEdgeColour, kCgmKindEdge, true));
  } else if (a.edgeVisibility != 1 && out->interiorStyle == 0) {
    // A hollow area without edges still shows its boundary.
    out->pen = GetCgmPenForKind(kCgmKindEdge, 0.02, rec,
                                GetCgmAspectColour(rec, kAsfFillColour, kCgmKindFill, true));
  }
  // Interior styles other than 1 and 3 get no fill colour here; callers tell them apart by
  // interiorStyle and the two indexes.
  if (out->interiorStyle == 1 || out->interiorStyle == 3)
    out->fill = GetCgmAspectColour(rec, kAsfFillColour, kCgmKindFill, false);
  else
    out->fill = ColorSpec{{0, 0, 0, 0}, kColorRefNone, 1.0f};
}

void GetCgmLineStyleRecord(CgmReaderRecord* rec, SegmentStyle* out) {
  const CgmAttributeState& a = rec->attrs;
  bool typeBundle = a.asf[kAsfLineType] != 0;
  out->lineStyle = CgmLineStyleKey(rec, typeBundle ? a.lineBundle : a.widths[0].currentType);
  double width = a.asf[kAsfLineWidth] ? rec->docScale : GetCgmAttributeWidth(rec, kCgmKindLine);
  // The same thin-line rule as for edges: under 0.015 counts as no line only when ownWriter is
  // set.
  if (width < 0 || (width < 0.015 && rec->ownWriter))
    out->pen = -256;
  else
    out->pen = GetCgmPenForKind(kCgmKindLine, width, rec,
                                GetCgmAspectColour(rec, kAsfLineColour, kCgmKindLine, true));
  out->shadow = -256;
}

int32_t GetCgmMarkerStyle(CgmReaderRecord* rec, ColorSpec* colour, double* size, int32_t* type) {
  const CgmAttributeState& a = rec->attrs;
  *type = a.asf[kAsfMarkerType] ? a.markerBundle : a.widths[kCgmKindMarker - 1].currentType;
  *size = a.asf[kAsfMarkerSize] ? rec->docScale : GetCgmAttributeWidth(rec, kCgmKindMarker);
  *colour = GetCgmAspectColour(rec, kAsfMarkerColour, kCgmKindMarker, true);
  // A dot follows the marker size like the other markers (POLYMARKER makes
  // it a disc of half that size): a dot kept to a tenth of a millimetre
  // vanished in any drawing seen whole.
  if (*type == 1) return -256;
  // The stroke is a twentieth of the marker's size, so size 4 gives a 0.2 pen. Sizes under 0.002
  // fall below the thinnest width and get the 0.02 pen.
  return GetCgmPenForKind(kCgmKindMarker, *size / 20, rec, *colour);
}

void CgmNoteSolidFill(CgmReaderRecord* rec, const ColorSpec& colour) {
  if (IsDirect(colour.reference)) rec->directSolidFills++;
}

void CgmNoteDirectFillsBefore(CgmReaderRecord* rec) {
  if constexpr (QOR_ASSERTS_ON) {
    // Null tables make this a counting walk, so the document is not changed before the read.
    RemapContext count{nullptr};
    if (rec->window)
      WalkObjects(GetDocFirstObject(CgmDocument(rec)), RemapOne, kRemapWalk, &count);
    rec->directSolidFillsBefore = count.found;
  }
}

void RemapDirectFillColours(CgmReaderRecord* rec, GrObjectHandle first) {
  DocTables t;
  if (!rec->window || !CgmGetTables(rec, &t) || !first) return;
  // This relies on each direct solid fill being reported to CgmNoteSolidFill; one given without it
  // would be left unmapped when no other was noted.
  if (!rec->directSolidFills) {
    // Nothing to map: the walk is skipped. Where invariants are checked it
    // runs without mapping and must meet only the direct fills the document
    // held before, or a way of giving fills does not note them.
    if constexpr (QOR_ASSERTS_ON) {
      RemapContext check{nullptr};
      WalkObjects(first, RemapOne, kRemapWalk, &check);
      QOR_ASSERT(check.found == rec->directSolidFillsBefore);
    }
    return;
  }
  // The walk reads the local copy of the tables, which must outlive it. No colours are added, so
  // nothing is written back.
  RemapContext c{&t};
  WalkObjects(first, RemapOne, kRemapWalk, &c);
}
