// tefontbind.cpp: the text engine's binding to the font layer. Measuring
// goes through the font list's width tables and needs no port; metrics and
// drawing use the current port (a measuring port is made for the metrics when
// there is none). Layout sizes in points are handed over as port units.
#include <algorithm>
#include <vector>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

// The font last selected for the engine, for measuring without a port.
struct Current {
  uint16_t id = 0;
  float size = 0;
  int32_t style = 0;
} gCurrent;

std::vector<std::pair<FontMeasureState, GPort>> gMeasures;

int32_t StyleBits(uint16_t face) { return face == kTEMixedU16 ? 0 : (face & 3); }
float SizeOf(float size) { return size > 0 ? size : 12.0f; }

void SetFont(uint16_t fontId, float size, uint16_t face) {
  gCurrent = {fontId, SizeOf(size), StyleBits(face)};
  OSG_SetFont(static_cast<int16_t>(fontId), gCurrent.size, gCurrent.style);
}

void GetFont(uint16_t* fontId, float* size, uint16_t* face) {
  int16_t style = 0, id = 0;
  OSG_GetFont(&style, size, &id);
  *fontId = static_cast<uint16_t>(id);
  *face = static_cast<uint16_t>(style);
}

int Advances(const char16_t* text, int32_t count, float spacing, float* out) {
  if (!text || count <= 0) return kErrGlyph;
  FNT_FillCharAdvances(out, count, text, gCurrent.id, gCurrent.size, gCurrent.style, spacing);
  return 0;
}

void Metrics(float* ascent, float* descent) {
  FloatPoint3D m{};
  if (!FNT_GetPortFontMetrics(&m)) {
    FontMeasureState saved{};
    GPort port = FNT_BeginMeasure(&saved);
    OSG_SetFont(static_cast<int16_t>(gCurrent.id), gCurrent.size, gCurrent.style);
    FNT_GetPortFontMetrics(&m);
    FNT_EndMeasure(&saved, port);
  }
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
  FontMeasureState saved{};
  GPort port = FNT_BeginMeasure(&saved);
  gMeasures.emplace_back(saved, port);
}

void EndMeasure() {
  if (gMeasures.empty()) return;
  auto [saved, port] = gMeasures.back();
  gMeasures.pop_back();
  FNT_EndMeasure(&saved, port);
}

void Draw(const char16_t* text, int32_t count) {
  // The port draws at most 32767 characters at a time.
  while (count > 0) {
    const int16_t n = static_cast<int16_t>(std::min<int32_t>(count, 32767));
    OSG_DrawText(text, n);
    text += n;
    count -= n;
  }
}

const TEFontProcs kProcs = {SetFont, GetFont, Advances, Metrics, Kind,
                            DefaultId, Styles, BeginMeasure, EndMeasure, Draw};

}  // namespace

const TEFontProcs* TE_BuiltInFontProcs() { return &kProcs; }
