// testyle.cpp: style records, their resolution over text formats, the hooks
// and the element callback dispatch of the text engine.
#include <cmath>
#include <cstring>

#include "base/qorassert.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/text/teprivate.h"
#include "qor_common/memory/osmemshare.h"

TEParagraphStyleProc TE_ParagraphStyleSlot = nullptr;

void TE_SetParagraphStyleProc(TEParagraphStyleProc lookup, TEFormatCountProc count) {
  TE_ParagraphStyleSlot = lookup;
  TE_SetFormatCountHook(lookup, count);
}
bool TE_FontProcsGiven = false;

namespace {
// The lookup the format count speaks for, and the count.
TEParagraphStyleProc gCountedLookup = nullptr;
TEFormatCountProc gFormatCount = nullptr;

TEElementProc gDefaultElementProc = nullptr;
uint8_t gDefaultProcIndex = 0;
// The element procedures texts were given, by the index their records
// keep; 0 is none. Only ever appended to: the procedures are functions of
// the program, a few dozen at most.
constexpr int kElementProcSlots = 256;
TEElementProc gElementProcs[kElementProcSlots] = {};
int gElementProcCount = 1;
TEFontProcs gFontProcs = {};

bool IsMixed(uint16_t v) { return v == kTEMixedU16; }
bool IsMixed(float v) { return v == kTEMixedF32; }
bool IsMixed(int32_t v) { return v == kTEMixedI32; }

// Fields compared one by one so that the comparison never depends on padding.
template <typename F>
void ForEachField(F&& f, const TextStyle& a, const TextStyle& b) {
  f(a.fontId, b.fontId);
  f(a.face, b.face);
  f(a.size, b.size);
  f(a.lineSpacing, b.lineSpacing);
  f(a.baselineShift, b.baselineShift);
  f(a.charSpacing, b.charSpacing);
  f(a.clientValue, b.clientValue);
}

// The default of message 3: text fragments go to the current port at their
// origin (layout points taken as device units: owners that need a mapping
// draw through their own callback). A fragment not drawn leaves its status in
// info->status: kErrBadHandle for a style that cannot be resolved, else the
// font procs' answer.
void DrawFragmentDefault(TERunInfo* info) {
  if (!info || info->kind != kTEFragText || !info->text || info->count <= 0) return;
  TextStyle style;
  const bool resolved = info->style ? TE_ResolveStyle(info->style, &style, info->paraStyleId)
                                    : TE_GetBaseStyle(info->paraStyleId, &style);
  if (!resolved) {
    info->status = kErrBadHandle;
    return;
  }
  TE_UseStyleFont(&style);
  if (info->origin.x != kTENoOrigin) {
    Point pt = {static_cast<int32_t>(std::lround(info->origin.x)),
                static_cast<int32_t>(std::lround(info->origin.y))};
    OSG_MoveTo(&pt);
  }
  const int oldMode = OSG_GetPenMode();
  if (info->selected) OSG_PenMode(kPenModeNotXor);
  if (TE_Fonts().drawText) info->status = TE_Fonts().drawText(info->text, info->count);
  if (info->selected) OSG_PenMode(oldMode);
}

// The shared run styles: each distinct style once, with the count of runs
// holding it, keyed by the style's bytes (a TextStyle has no padding).
static_assert(sizeof(TextStyle) == 2 * 2 + 4 * 4 + 4, "a style's bytes are its fields");
SL_BlockShare* Styles() {
  static SL_BlockShare* table = SL_NewBlockShare();
  return table;
}

}  // namespace

// ---- shared styles -----------------------------------------------------------

namespace {
// The style shared last and its block: a drawing's runs come in long
// stretches of one style, and one more holder of the same block then costs
// a compare instead of the table's search.
TextStyle gLastShared;
Handle gLastSharedBlock = nullptr;
}  // namespace

int TE_ShareStyle(const TextStyle* style, Handle* out) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  if (!style) return 0;
  // The table still knows the block as the one it shared last (a block let
  // go or unshared since is not), so it holds these bytes.
  if (gLastSharedBlock && std::memcmp(style, &gLastShared, sizeof(TextStyle)) == 0 &&
      SL_ShareLastBlockAgain(Styles(), gLastSharedBlock)) {
    *out = gLastSharedBlock;
    return 0;
  }
  const int err = SL_ShareBlock(Styles(), style, sizeof(TextStyle), out);
  if (err) return err;
  gLastShared = *style;
  gLastSharedBlock = *out;
  return 0;
}

void TE_ReleaseStyle(Handle style) {
  if (!style) return;
  // Every run style comes from the table. One it does not know is someone
  // else's block (or one freed already): freeing it here would free it
  // under its owner, so it is left alone.
  const bool known = SL_ReleaseSharedBlock(Styles(), style);
  QOR_ASSERT(known);
  (void)known;
}

int TE_SetRunStyle(Handle run, const TextStyle* style) {
  TERun* r = TE_RunNode(run);
  if (!r || r->header.type != kTENodeRun) return kErrBadHandle;
  Handle shared = nullptr;
  if (const int err = TE_ShareStyle(style, &shared)) return err;
  r = TE_RunNode(run);
  TE_ReleaseStyle(r->style);
  r->style = shared;
  return 0;
}

int32_t TE_SharedStyleCount() { return SL_SharedBlockCount(Styles()); }

// ---- hooks -----------------------------------------------------------------

uint8_t TE_ElementProcIndex(TEElementProc proc) {
  if (!proc) return 0;
  for (int i = 1; i < gElementProcCount; ++i)
    if (gElementProcs[i] == proc) return static_cast<uint8_t>(i);
  // A program has far fewer procedures than slots: running out is a fault.
  QOR_ASSERT(gElementProcCount < kElementProcSlots);
  if (gElementProcCount >= kElementProcSlots) return 0;
  gElementProcs[gElementProcCount] = proc;
  return static_cast<uint8_t>(gElementProcCount++);
}

TEElementProc TE_ElementProcAt(uint8_t index) {
  return index < gElementProcCount ? gElementProcs[index] : nullptr;
}

uint8_t TE_DefaultElementProcIndex() { return gDefaultProcIndex; }

TEElementProc TE_SetDefaultElementProc(TEElementProc proc) {
  TEElementProc old = gDefaultElementProc;
  gDefaultElementProc = proc;
  gDefaultProcIndex = TE_ElementProcIndex(proc);
  return old;
}

TEElementProc TE_GetDefaultElementProc() { return gDefaultElementProc; }

void TE_SetFontProcs(const TEFontProcs* procs) {
  if (procs) {
    gFontProcs = *procs;
    TE_FontProcsGiven = true;
  } else {
    gFontProcs = {};
    TE_FontProcsGiven = false;
  }
}

// The font layer's binding, when this build has one; see tefontbind.cpp.
const TEFontProcs* TE_BuiltInFontProcs();

const TEFontProcs* TE_GetFontProcs() { return &TE_Fonts(); }

const TEFontProcs& TE_Fonts() {
  if (TE_FontProcsGiven) return gFontProcs;
  const TEFontProcs* builtIn = TE_BuiltInFontProcs();
  return builtIn ? *builtIn : gFontProcs;
}

bool TE_DefaultElementProc(TEHandle text, int32_t message, void* element, void* data) {
  TEElementProc proc = TE_GetElementProc(text);
  if (proc && proc(text, message, element, data)) return true;
  switch (message) {
    case kTEMsgDraw:
      DrawFragmentDefault(static_cast<TERunInfo*>(element));
      return true;
    case kTEMsgItemState:
      if (element) return false;
      OSG_SetForeColor(0, 0, 0);
      return true;
    case kTEMsgFreeData: {
      // Without an owner the data is a plain Handle: free it so nothing leaks.
      Handle* h = static_cast<Handle*>(element);
      if (!h) return false;
      SL_DisposeHandle(*h);
      *h = nullptr;
      return true;
    }
    default:
      return false;
  }
}

// ---- styles ----------------------------------------------------------------

void TE_SetMixedStyle(TextStyle* style) {
  if (!style) return;
  style->fontId = kTEMixedU16;
  style->face = kTEMixedU16;
  style->size = kTEMixedF32;
  style->lineSpacing = kTEMixedF32;
  style->baselineShift = kTEMixedF32;
  style->charSpacing = kTEMixedF32;
  style->clientValue = kTEMixedI32;
}

bool TE_CompareStyles(const TextStyle* a, const TextStyle* b, bool tolerant) {
  if (!a || !b) return false;
  bool equal = true;
  ForEachField(
      [&](auto x, auto y) {
        if (x == y) return;
        if (tolerant && (IsMixed(x) || IsMixed(y))) return;
        equal = false;
      },
      *a, *b);
  return equal;
}

bool TE_MergeStyle(const TextStyle* base, const TextStyle* run, TextStyle* out) {
  if (!out) return false;
  if (!base && !run) return false;
  if (!base) {
    *out = *run;
    return true;
  }
  TextStyle r = *base;
  if (run) {
    if (!IsMixed(run->fontId)) r.fontId = run->fontId;
    if (!IsMixed(run->face)) r.face = run->face;
    if (!IsMixed(run->size)) r.size = run->size;
    if (!IsMixed(run->lineSpacing)) r.lineSpacing = run->lineSpacing;
    if (!IsMixed(run->baselineShift)) r.baselineShift = run->baselineShift;
    if (!IsMixed(run->charSpacing)) r.charSpacing = run->charSpacing;
    if (!IsMixed(run->clientValue)) r.clientValue = run->clientValue;
  }
  *out = r;
  return true;
}

bool TE_LookupFormat(int32_t paraStyleId, TextFormatEntry* out) {
  if (!TE_ParagraphStyleSlot) return false;
  // The slot writes straight into the caller's record: asked of every run a
  // text makes or lays out, the entry is not copied on its way out.
  *out = TextFormatEntry{};
  return TE_ParagraphStyleSlot(paraStyleId, out);
}

void TE_SetFormatCountHook(TEParagraphStyleProc lookup, TEFormatCountProc count) {
  gCountedLookup = count ? lookup : nullptr;
  gFormatCount = lookup ? count : nullptr;
}

namespace {

bool LookupBaseStyle(int32_t paraStyleId, TextStyle* out) {
  TextFormatEntry entry;
  if (!TE_LookupFormat(paraStyleId, &entry)) return false;
  *out = entry.style;
  return true;
}

// The base style looked up last, by (format count, paragraph style id): a
// drawing's texts make their runs under one paragraph style, and the lookup
// through the hook copies a whole format entry. It counts only while the
// count it was looked up under is current. With it, the run style whose
// difference from it was taken last (TE_StyleDelta): a drawing's runs come
// in long stretches of one style.
struct KeptBase {
  uint64_t count;  // 0: none (counts start above 0)
  TEParagraphStyleProc lookup;
  int32_t paraStyleId;
  bool found;
  TextStyle style;  // when found
  bool hasDelta;    // full, delta and differs hold a difference from style
  bool differs;
  TextStyle full;
  TextStyle delta;
};
KeptBase gBase;

bool SameBytes(const TextStyle& a, const TextStyle& b) {
  return std::memcmp(&a, &b, sizeof(TextStyle)) == 0;
}

// The kept base of paraStyleId, looked up again when the count moved (or
// the id or the lookup changed); null while the formats have no count.
KeptBase* CountedBase(int32_t paraStyleId) {
  if (!gFormatCount || gCountedLookup != TE_ParagraphStyleSlot) return nullptr;
  const uint64_t count = gFormatCount();
  QOR_ASSERT(count != 0);
  if (gBase.count != count || gBase.lookup != TE_ParagraphStyleSlot ||
      gBase.paraStyleId != paraStyleId) {
    gBase.found = LookupBaseStyle(paraStyleId, &gBase.style);
    gBase.count = count;
    gBase.lookup = TE_ParagraphStyleSlot;
    gBase.paraStyleId = paraStyleId;
    gBase.hasDelta = false;
  }
#if QOR_ASSERTS_ON
  // A kept base is what the lookup gives, to the bit: a format change that
  // did not move the count shows here.
  TextStyle fresh;
  QOR_ASSERT(LookupBaseStyle(paraStyleId, &fresh) == gBase.found);
  QOR_ASSERT(!gBase.found || SameBytes(fresh, gBase.style));
#endif
  return &gBase;
}

// TE_StyleDelta's work with the base in hand.
bool DeltaFrom(const TextStyle& base, const TextStyle& full, TextStyle* out) {
  TE_SetMixedStyle(out);
  bool differs = false;
  auto keep = [&](auto value, auto baseValue, auto& slot) {
    if (value != baseValue) {
      slot = value;
      differs = true;
    }
  };
  keep(full.fontId, base.fontId, out->fontId);
  keep(full.face, base.face, out->face);
  keep(full.size, base.size, out->size);
  keep(full.lineSpacing, base.lineSpacing, out->lineSpacing);
  keep(full.baselineShift, base.baselineShift, out->baselineShift);
  keep(full.charSpacing, base.charSpacing, out->charSpacing);
  keep(full.clientValue, base.clientValue, out->clientValue);
  return differs;
}

}  // namespace

bool TE_GetBaseStyle(int32_t paraStyleId, TextStyle* out) {
  const KeptBase* kept = CountedBase(paraStyleId);
  if (!kept) return LookupBaseStyle(paraStyleId, out);
  if (kept->found) *out = kept->style;
  return kept->found;
}

namespace {

bool ResolveAfresh(const TextStyle* run, TextStyle* out, int32_t paraStyleId) {
  TextStyle base;
  const bool hasBase = TE_GetBaseStyle(paraStyleId, &base);
  return TE_MergeStyle(hasBase ? &base : nullptr, run, out);
}

// The last styles resolved, by (format count, paragraph style id, run style
// bytes): a drawing's texts share a handful of run styles, and the base
// lookup through the hook costs more than the merge. An entry counts only
// while the format count it was made under is current, so a change of the
// formats lets every entry go at once. Direct-mapped on a hash of the key.
struct ResolvedStyle {
  uint64_t count;        // 0: empty (counts start above 0)
  int32_t paraStyleId;
  bool hasRun;
  bool resolved;         // what resolving returned
  TextStyle run;         // the run style's bytes, when hasRun
  TextStyle style;       // the result, when resolved
};
constexpr int kResolvedSlots = 16;
ResolvedStyle gResolved[kResolvedSlots];
ResolvedStyle* gLastResolved = &gResolved[0];

int ResolvedSlot(const TextStyle* run, int32_t paraStyleId) {
  uint64_t h = static_cast<uint32_t>(paraStyleId);
  if (run) {
    uint64_t w[3];
    std::memcpy(w, run, sizeof(w));
    h ^= w[0] ^ (w[1] * 31) ^ (w[2] * 131);
  }
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<int>(h >> 60) & (kResolvedSlots - 1);
}

}  // namespace

namespace {

// TE_ResolveStyle past the style resolved last.
__attribute__((noinline)) bool ResolveOther(const TextStyle* run, TextStyle* out,
                                            int32_t paraStyleId) {
  if (!gFormatCount || gCountedLookup != TE_ParagraphStyleSlot || !out) return ResolveAfresh(run, out, paraStyleId);
  const uint64_t count = gFormatCount();
  QOR_ASSERT(count != 0);
  auto kept = [&](const ResolvedStyle& e) {
    return e.count == count && e.paraStyleId == paraStyleId && e.hasRun == (run != nullptr) &&
           (!run || SameBytes(e.run, *run));
  };
  const bool lastKept = kept(*gLastResolved);
  ResolvedStyle& e = lastKept ? *gLastResolved : gResolved[ResolvedSlot(run, paraStyleId)];
  gLastResolved = &e;
  if (lastKept || kept(e)) {
    if (e.resolved) *out = e.style;
#if QOR_ASSERTS_ON
    // A kept style is what resolving afresh gives, to the bit: a format
    // change that did not move the count shows here.
    TextStyle fresh = e.style;
    QOR_ASSERT(ResolveAfresh(run, &fresh, paraStyleId) == e.resolved);
    QOR_ASSERT(!e.resolved || SameBytes(fresh, e.style));
#endif
    return e.resolved;
  }
  const bool resolved = ResolveAfresh(run, out, paraStyleId);
  e.count = count;
  e.paraStyleId = paraStyleId;
  e.hasRun = run != nullptr;
  if (run) e.run = *run;
  e.resolved = resolved;
  if (resolved) e.style = *out;
  return resolved;
}

}  // namespace

bool TE_ResolveStyle(Handle runStyle, TextStyle* out, int32_t paraStyleId) {
  const TextStyle* run = static_cast<const TextStyle*>(SL_HandleData(runStyle));
  if (SL_GetHandleSize(runStyle) < static_cast<int32_t>(sizeof(TextStyle))) run = nullptr;
  // The style resolved last, tried first: a drawing's texts come in
  // stretches of one style.
  if (gFormatCount && gCountedLookup == TE_ParagraphStyleSlot && out) [[likely]] {
    const ResolvedStyle& e = *gLastResolved;
    if (e.count == gFormatCount() && e.paraStyleId == paraStyleId && e.resolved &&
        e.hasRun == (run != nullptr) && (!run || SameBytes(e.run, *run))) [[likely]] {
      *out = e.style;
#if QOR_ASSERTS_ON
      TextStyle fresh = e.style;
      QOR_ASSERT(ResolveAfresh(run, &fresh, paraStyleId) && SameBytes(fresh, e.style));
#endif
      return true;
    }
  }
  return ResolveOther(run, out, paraStyleId);
}

bool TE_StyleDelta(const TextStyle* full, TextStyle* out, int32_t paraStyleId) {
  if (!out) return false;
  KeptBase* kept = CountedBase(paraStyleId);
  if (kept && kept->found && full) {
    if (!kept->hasDelta || !SameBytes(*full, kept->full)) {
      kept->differs = DeltaFrom(kept->style, *full, &kept->delta);
      kept->full = *full;
      kept->hasDelta = true;
    }
#if QOR_ASSERTS_ON
    TextStyle fresh;
    QOR_ASSERT(DeltaFrom(kept->style, *full, &fresh) == kept->differs);
    QOR_ASSERT(SameBytes(fresh, kept->delta));
#endif
    *out = kept->delta;
    return kept->differs;
  }
  TextStyle base;
  if (kept ? !kept->found : !LookupBaseStyle(paraStyleId, &base)) {
    if (!full) return false;
    *out = *full;
    return true;
  }
  TE_SetMixedStyle(out);
  if (!full) return false;
  return DeltaFrom(kept ? kept->style : base, *full, out);
}

namespace {

// TE_ShareStyleDelta past the style whose difference was shared last.
__attribute__((noinline)) int ShareOtherDelta(const TextStyle* full, int32_t paraStyleId,
                                              Handle* out) {
  TextStyle delta;
  if (!TE_StyleDelta(full, &delta, paraStyleId)) return 0;
  return TE_ShareStyle(&delta, out);
}

}  // namespace

int TE_ShareStyleDelta(const TextStyle* full, int32_t paraStyleId, Handle* out) {
  *out = nullptr;
  // The difference taken last, of the style shared last: a drawing's runs
  // come in long stretches of one style. One more holder of its block is
  // then a few compares, as TE_StyleDelta and TE_ShareStyle would find.
  const KeptBase& b = gBase;
  if (gFormatCount && gCountedLookup == TE_ParagraphStyleSlot && b.lookup == TE_ParagraphStyleSlot &&
      b.paraStyleId == paraStyleId && b.found && b.hasDelta && b.count == gFormatCount() &&
      SameBytes(*full, b.full)) [[likely]] {
    if (!b.differs) return 0;
    if (gLastSharedBlock && SameBytes(b.delta, gLastShared) &&
        SL_ShareLastBlockAgain(Styles(), gLastSharedBlock)) [[likely]] {
#if QOR_ASSERTS_ON
      TextStyle fresh;
      QOR_ASSERT(TE_StyleDelta(full, &fresh, paraStyleId) && SameBytes(fresh, b.delta));
#endif
      *out = gLastSharedBlock;
      return 0;
    }
  }
  return ShareOtherDelta(full, paraStyleId, out);
}

// ---- a style worked out for many short texts ------------------------------------

int TE_PrepareShortStyle(const TEStyleInfo* info, TEShortStyle* out) {
  *out = TEShortStyle{};
  out->info = *info;
  if (out->info.tabStops == TE_MixedHandle()) out->info.tabStops = nullptr;
  // A text with tab stops of its own is made long: the record never stands.
  if (out->info.tabStops) return 0;
  const int32_t id = out->info.paraStyleId;
  // As TE_NewTextTakingData shares the run's difference and the layout
  // resolves the run's block.
  if (const int err = TE_ShareStyleDelta(&out->info.style, id, &out->held)) return err;
  if (out->held) out->delta = *static_cast<const TextStyle*>(SL_HandleData(out->held));
  out->resolved = TE_ResolveStyle(out->held, &out->full, id);
  // Without counted formats nothing tells when the formats change.
  if (gFormatCount && gCountedLookup == TE_ParagraphStyleSlot) {
    out->formats = gFormatCount();
    out->lookup = gCountedLookup;
  }
  return 0;
}

void TE_ReleaseShortStyle(TEShortStyle* s) {
  TE_ReleaseStyle(s->held);
  s->held = nullptr;
  s->formats = 0;
}

bool TE_ShortStyleStands(const TEShortStyle& s) {
  return s.formats != 0 && gFormatCount && gCountedLookup == TE_ParagraphStyleSlot &&
         s.lookup == gCountedLookup && gFormatCount() == s.formats;
}

int TE_HoldShortStyle(const TEShortStyle& s, Handle* out) {
  *out = nullptr;
  if (!s.held) return 0;
  // The record holds its block, so the table hands out this very block for
  // its bytes: the search is needed only when another was shared since.
  if (SL_ShareLastBlockAgain(Styles(), s.held)) [[likely]] {
    *out = s.held;
    return 0;
  }
  const int err = TE_ShareStyle(&s.delta, out);
  QOR_ASSERT(err || *out == s.held);
  return err;
}

namespace {

// The font id TE_UseStyleFont selects for a style's id.
uint16_t SelectedFontId(const TEFontProcs& f, uint16_t id) {
  if (!f.fontKind || f.fontKind(id) == 0) id = f.defaultFontId ? f.defaultFontId() : id;
  return id;
}

}  // namespace

void TE_UseStyleFont(const TextStyle* style) {
  const TEFontProcs& f = TE_Fonts();
  if (!style || !f.setFont) return;
  f.setFont(SelectedFontId(f, style->fontId), style->size, style->face);
}

void TE_UseStyleFontMetrics(const TextStyle* style, float* ascent, float* descent) {
  const TEFontProcs& f = TE_Fonts();
  QOR_ASSERT(style && f.fontMetrics);
  if (TE_FontProcsGiven || !f.setFont) {
    TE_UseStyleFont(style);
    f.fontMetrics(ascent, descent);
    return;
  }
  TEBoundFont b;
  TE_BuiltInBindFont(*style, &b);
#if QOR_ASSERTS_ON
  QOR_ASSERT(SelectedFontId(f, style->fontId) == b.selected);
#endif
  f.setFont(b.selected, style->size, style->face);
  *ascent = b.ascent;
  *descent = b.descent;
}

bool TE_EqualTabStops(Handle a, Handle b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  if (a == TE_MixedHandle() || b == TE_MixedHandle()) return a == b;
  const int32_t n = TE_TabStopCount(a);
  if (n != TE_TabStopCount(b)) return false;
  const TabStop* x = static_cast<const TabStop*>(SL_HandleData(a));
  const TabStop* y = static_cast<const TabStop*>(SL_HandleData(b));
  for (int32_t i = 0; i < n; ++i)
    if (x[i].position != y[i].position || x[i].kind != y[i].kind) return false;
  return true;
}

bool TE_EqualStyleInfo(const TEStyleInfo* a, const TEStyleInfo* b) {
  if (!a || !b) return false;
  return a->paraStyleId == b->paraStyleId && a->alignment == b->alignment &&
         TE_CompareStyles(&a->style, &b->style, false);
}

int32_t TE_TabStopCount(Handle tabStops) {
  if (!tabStops || tabStops == TE_MixedHandle()) return 0;
  return SL_GetHandleSize(tabStops) / static_cast<int32_t>(sizeof(TabStop));
}

bool TE_MapFontInStyle(Handle pairs, TextStyle* style, int32_t pairCount) {
  if (!pairs || !style || pairCount <= 0) return false;
  const int32_t available = SL_GetHandleSize(pairs) / 4;
  if (pairCount > available) pairCount = available;
  const uint16_t* p = static_cast<const uint16_t*>(SL_HandleData(pairs));
  for (int32_t i = 0; i < pairCount; ++i) {
    const uint16_t from = p[2 * i], to = p[2 * i + 1];
    if (from == style->fontId && from != to) {
      style->fontId = to;
      return true;
    }
  }
  return false;
}
