// tefontbind.cpp: the text engine's binding to the font layer. Layout
// measures with the font layer's width tables and line metrics and needs no
// port: through the measuring font, or, for a short text laid out straight,
// in the font it names, which leaves the measuring font as it is. Drawing
// selects the font into the current port for the text it draws. Layout
// sizes in points are handed over as port units.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "base/qorassert.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

// The measuring fonts of the layouts under way, restored as each ends (a
// layout started inside another leaves the outer one's font in place).
struct Selected {
  uint16_t fontId;
  float size;
  int32_t style;
};
std::vector<Selected> gMeasures;

int32_t StyleBits(uint16_t face) { return face == kTEMixedU16 ? 0 : (face & 3); }
float SizeOf(float size) { return size > 0 ? size : 12.0f; }

void SetFont(uint16_t fontId, float size, uint16_t face) {
  FNT_SetMeasuringFont(fontId, SizeOf(size), StyleBits(face));
}

void GetFont(uint16_t* fontId, float* size, uint16_t* face) {
  int32_t style = 0;
  FNT_GetMeasuringFont(fontId, size, &style);
  *face = static_cast<uint16_t>(style);
}

int Advances(const char16_t* text, int32_t count, float spacing, float* out) {
  if (!text || count <= 0) return kErrGlyph;
  FNT_FillMeasuringAdvances(out, count, text, spacing);
  return 0;
}

void Metrics(float* ascent, float* descent) {
  FloatPoint3D m{};
  FNT_GetMeasuringFontMetrics(&m);
  *ascent = m.x;
  *descent = m.y;
}

int Kind(uint16_t fontId) { return FNT_GetFontKind(fontId); }

uint16_t DefaultId() { return FNT_DefaultFontID(); }

int32_t Styles(uint16_t fontId) {
  uint16_t variants = 0;
  FNT_GetFontStyles(&variants, fontId);
  return ((variants & kFontHasBold) ? 1 : 0) | ((variants & kFontHasItalic) ? 2 : 0);
}

void BeginMeasure() {
  Selected s{};
  FNT_GetMeasuringFont(&s.fontId, &s.size, &s.style);
  gMeasures.push_back(s);
}

void EndMeasure() {
  if (gMeasures.empty()) return;
  const Selected s = gMeasures.back();
  gMeasures.pop_back();
  FNT_SetMeasuringFont(s.fontId, s.size, s.style);
}

// The text in the measuring font at the current port's pen; the port's font
// is its own again afterwards. The first piece's failure is answered, once
// the rest are drawn.
int Draw(const char16_t* text, int32_t count) {
  if (!OSG_GetCurrentPort()) return kErrBadHandle;
  Selected s{};
  FNT_GetMeasuringFont(&s.fontId, &s.size, &s.style);
  FontMeasureState saved{};
  const GPort lent = FNT_BeginMeasure(&saved);  // null: the current port's font saved
  OSG_SetFont(static_cast<int16_t>(s.fontId), s.size, s.style);
  // The port draws at most 32767 characters at a time.
  int status = 0;
  while (count > 0) {
    const int16_t n = static_cast<int16_t>(std::min<int32_t>(count, 32767));
    const int err = OSG_DrawText(text, n);
    if (status == 0) status = err;
    text += n;
    count -= n;
  }
  FNT_EndMeasure(&saved, lent);
  return status;
}

const TEFontProcs kProcs = {SetFont, GetFont, Advances, Metrics, Kind,
                            DefaultId, Styles, BeginMeasure, EndMeasure, Draw};

}  // namespace

const TEFontProcs* TE_BuiltInFontProcs() { return &kProcs; }

namespace {

// The fonts layout used lately with the id each is set in and its line
// metrics: a drawing's texts move among a few styles, and finding the id
// and the metrics costs more than laying out a short text's line. An entry
// counts only under the font layer's stamp it was made with; metrics the
// layer could not give are not kept.
struct BoundFont {
  uint64_t stamp = 0;  // 0: empty
  uint16_t fontId = 0;
  uint16_t face = 0;
  float size = 0;
  TEBoundFont bound{};
};
constexpr int kBoundFonts = 8;
BoundFont gBound[kBoundFonts];
int gBoundLast = 0;  // the entry found or made last
int gBoundNext = 0;  // the entry the next new font takes

bool SameFont(const BoundFont& b, const TextStyle& s, uint64_t stamp) {
  // Sizes compared by their bits, as the measuring font's keys are.
  return b.stamp == stamp && b.fontId == s.fontId && b.face == s.face &&
         std::memcmp(&b.size, &s.size, sizeof(float)) == 0;
}

// The id the binding sets a style's font id in: its own when the list knows
// the font, else the default font's.
uint16_t SelectedId(uint16_t fontId) {
  return Kind(fontId) == 0 ? DefaultId() : fontId;
}

// TE_BuiltInBindFont for a font other than the one bound last: found among
// the kept ones, else worked out and kept.
__attribute__((noinline)) void BindOther(const TextStyle& style, uint64_t stamp, TEBoundFont* out) {
  for (int i = 0; i < kBoundFonts; ++i) {
    if (SameFont(gBound[i], style, stamp)) {
      gBoundLast = i;
      *out = gBound[i].bound;
      return;
    }
  }
  out->selected = SelectedId(style.fontId);
  FloatPoint3D m{};
  const bool known = FNT_GetLineMetrics(out->selected, SizeOf(style.size), &m);
  out->ascent = m.x;
  out->descent = m.y;
  if (!known) return;
  gBound[gBoundNext] = {stamp, style.fontId, style.face, style.size, *out};
  gBoundLast = gBoundNext;
  gBoundNext = (gBoundNext + 1) % kBoundFonts;
}

}  // namespace

void TE_BuiltInBindFont(const TextStyle& style, TEBoundFont* out) {
  const uint64_t stamp = FNT_MeasuringStamp();
  const BoundFont& last = gBound[gBoundLast];
  if (SameFont(last, style, stamp)) [[likely]] {
    *out = last.bound;
  } else {
    BindOther(style, stamp, out);
  }
#if QOR_ASSERTS_ON
  // A kept answer is what asking afresh gives, to the bit.
  FloatPoint3D m{};
  FNT_GetLineMetrics(out->selected, SizeOf(style.size), &m);
  QOR_ASSERT(SelectedId(style.fontId) == out->selected);
  QOR_ASSERT(std::memcmp(&m.x, &out->ascent, sizeof(float)) == 0 &&
             std::memcmp(&m.y, &out->descent, sizeof(float)) == 0);
#endif
}

void TE_BuiltInMeasureRun(const TextStyle& style, const char16_t* text, int32_t len, float* adv,
                          float* ascent, float* descent) {
  QOR_ASSERT(text && len > 0);
  TEBoundFont b;
  TE_BuiltInBindFont(style, &b);
  *ascent = b.ascent;
  *descent = b.descent;
  const float size = SizeOf(style.size);
  const int32_t bits = StyleBits(style.face);
  const float spacing = style.charSpacing == kTEMixedF32 ? 0 : style.charSpacing;
  FNT_FillKeptAdvances(adv, len, text, b.selected, size, bits, spacing);
  // A negative spacing does not pull the last character in (nor does one
  // that is no number): it keeps its full advance.
  if (!(spacing >= 0)) [[unlikely]]
    FNT_FillKeptAdvances(adv + len - 1, 1, text + len - 1, b.selected, size, bits, 0);
}
