// tefontbind.cpp: the text engine's binding to the font layer. Layout
// measures in the font layer's measuring font (advances from the font list's
// width tables, line metrics of the font itself) and needs no port; drawing
// selects that font into the current port for the text it draws. Layout
// sizes in points are handed over as port units.
#include <algorithm>
#include <vector>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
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

uint64_t TE_BuiltInFontStamp() { return FNT_MeasuringStamp(); }

bool TE_BuiltInFontMetrics(float* ascent, float* descent) {
  FloatPoint3D m{};
  const bool known = FNT_GetMeasuringFontMetrics(&m);
  *ascent = m.x;
  *descent = m.y;
  return known;
}
