// fontmeasure.cpp: width tables measured once at the em size, glyph boxes at
// any size, advances and string bounds, port font metrics and the measuring
// bracket.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Direct measurement without a table: the font at its em size in the style.
// A few such fonts are kept (font ids do not change within a run, and a
// drawing's texts move among a few fonts), each with the metrics of the
// first 256 characters as it measured them: loading a glyph is nearly all
// of measuring a character, and a drawing measures the same few characters
// thousands of times. A kept answer is the font's own for that glyph, so it
// is what measuring again would give.
constexpr int kEmFontsKept = 4;
constexpr int kEmGlyphsKept = 256;
struct EmFontCache {
  uint16_t fontId = kFontIdNone;
  int32_t style = -1;
  PF_Font* font = nullptr;
  int32_t em = 0;
  uint32_t lastUse = 0;
  uint64_t measured[kEmGlyphsKept / 64] = {};  // bit c: glyph c asked for
  uint64_t failed[kEmGlyphsKept / 64] = {};    // bit c: glyph c could not be measured
  PF_GlyphMetrics metrics[kEmGlyphsKept];
};
EmFontCache gEmCache[kEmFontsKept];
uint32_t gEmClock = 0;

void ForgetListFonts();

EmFontCache* EmFont(uint16_t fontId, int32_t style) {
  ForgetListFonts();
  for (EmFontCache& c : gEmCache) {
    if (c.font && c.fontId == fontId && c.style == style) {
      c.lastUse = ++gEmClock;
      return &c;
    }
  }
  // An empty slot, else the one used least recently.
  EmFontCache* slot = &gEmCache[0];
  for (EmFontCache& c : gEmCache) {
    if (!c.font) {
      slot = &c;
      break;
    }
    if (c.lastUse < slot->lastUse) slot = &c;
  }
  PF_Font* probe = OSG_MakeFont(static_cast<int16_t>(fontId), 1000, 0);
  if (!probe) return nullptr;
  int32_t e = PF_GetEmSquare(probe);
  PG_DeleteObject(PG_Obj(probe));
  if (e <= 0) e = 1000;
  PF_Font* font = OSG_MakeFont(static_cast<int16_t>(fontId), static_cast<float>(e), style);
  if (!font) return nullptr;
  if (slot->font) PG_DeleteObject(PG_Obj(slot->font));
  slot->fontId = fontId;
  slot->style = style;
  slot->font = font;
  slot->em = e;
  slot->lastUse = ++gEmClock;
  std::fill(std::begin(slot->measured), std::end(slot->measured), 0);
  std::fill(std::begin(slot->failed), std::end(slot->failed), 0);
  return slot;
}

// The metrics of a character in a kept em font; false when the font has no
// answer for it.
bool EmGlyphMetrics(EmFontCache* c, char16_t ch, PF_GlyphMetrics* out) {
  if (ch >= kEmGlyphsKept)
    return PF_GetGlyphOutline(c->font, ch, PF_GGO_METRICS, out, 0, nullptr, nullptr) >= 0;
  const uint64_t bit = uint64_t{1} << (ch % 64);
  uint64_t& measured = c->measured[ch / 64];
  uint64_t& failed = c->failed[ch / 64];
  if (!(measured & bit)) {
    if (PF_GetGlyphOutline(c->font, ch, PF_GGO_METRICS, &c->metrics[ch], 0, nullptr, nullptr) < 0)
      failed |= bit;
    measured |= bit;
  }
  if (failed & bit) return false;
  *out = c->metrics[ch];
  return true;
}

}  // namespace

namespace {

// A batch of measurements (an import measuring every text it reads): the
// off-screen port of the brackets is made once and put back to the state of
// a new port at each bracket, instead of made and cleared every time.
// The shared port's metrics depend only on the font it selects, so the
// batch keeps them for the fonts it met: a text-metrics call (and, for a
// bold or italic font, a plain font made and freed) for every text it
// measures would cost more than its layout.
struct BatchMetrics {
  int16_t fontId;
  float size;
  FontStyleBits style;
  FloatPoint3D metrics;
};
constexpr size_t kBatchMetricsKept = 32;

// The fonts a batch's texts selected, set aside when a port lets go of them
// (at a bracket's end, or when the next text selects another) instead of
// freed: a drawing's texts move among a few fonts, and making a font
// (matching its family and member, reading its face's tables) costs more
// than laying out a short text. Ports still start every bracket as before;
// OSG_SetFont takes a kept font of the same id, size and style back rather
// than making one.
struct KeptFont {
  PG_Object* font = nullptr;
  int16_t fontId = 0;
  float size = 0;
  int32_t style = 0;
  uint32_t lastUse = 0;
};
constexpr size_t kBatchFontsKept = 8;

struct MeasureBatch {
  int depth = 0;
  GPort port = nullptr;
  BatchMetrics metrics[kBatchMetricsKept];
  size_t metricsCount = 0;
  size_t metricsNext = 0;  // the slot a new font takes once all are used
  KeptFont fonts[kBatchFontsKept];
  uint32_t fontClock = 0;
};
MeasureBatch gBatch;

void ForgetBatchFonts() {
  for (KeptFont& k : gBatch.fonts) {
    if (k.font) PG_DeleteObject(k.font);
    k = KeptFont{};
  }
}

// The font list stamp the kept fonts and metrics were learnt under.
uint64_t gKeptStamp = 0;

// Everything kept here is keyed by font list ids: once the list changed (built
// again, disposed, added to) an id may name another face, so nothing kept
// under the old list is handed out.
void ForgetListFonts() {
  const uint64_t stamp = FNT_FontListStamp();
  if (stamp == gKeptStamp) return;
  gKeptStamp = stamp;
  FNT_ForgetMeasuringFonts();
}

// Whether the batch keeps metrics for the port's font: the port is the
// batch's and its font is one of the list (a system font has no key).
bool BatchKeepsMetrics(GPort port, const GPortRecord* rec) {
  return gBatch.depth > 0 && gBatch.port && port == gBatch.port && rec->fontId != 0;
}

// The batch's slot for the port's font; null when it has none.
BatchMetrics* KeptMetrics(GPort port, const GPortRecord* rec) {
  ForgetListFonts();
  if (!BatchKeepsMetrics(port, rec)) return nullptr;
  for (size_t i = 0; i < gBatch.metricsCount; ++i) {
    BatchMetrics& k = gBatch.metrics[i];
    if (k.fontId == rec->fontId && k.size == rec->fontSize && k.style == rec->fontStyle) return &k;
  }
  return nullptr;
}

void KeepMetrics(GPort port, const GPortRecord* rec, const FloatPoint3D& m) {
  ForgetListFonts();
  if (!BatchKeepsMetrics(port, rec)) return;
  size_t slot = gBatch.metricsCount;
  if (slot < kBatchMetricsKept) {
    ++gBatch.metricsCount;
  } else {
    slot = gBatch.metricsNext;
    gBatch.metricsNext = (gBatch.metricsNext + 1) % kBatchMetricsKept;
  }
  gBatch.metrics[slot] = {rec->fontId, rec->fontSize, rec->fontStyle, m};
}

// The font state of a new off-screen port: the stock system font selected,
// no font id, size or style; the font the last bracket made is freed.
void ResetMeasurePort(GPort port) {
  GPortRecord* rec = OSG_PortRecord(port);
  PG_Object* stock = PG_GetStockObject(PG_STOCK_SYSTEM_FONT);
  PG_Object* font = rec->font;
  PG_SelectObject(rec->dc, stock);
  if (font && font != stock && !FNT_KeepFont(font, rec->fontId, rec->fontSize, rec->fontStyle))
    OSG_DisposeFont(font);
  rec->font = stock;
  rec->fontId = 0;
  rec->fontSize = 0;
  rec->fontStyle = 0;
}

}  // namespace

void FNT_ForgetMeasuringFonts() {
  for (EmFontCache& c : gEmCache) {
    if (c.font) PG_DeleteObject(PG_Obj(c.font));
    c = EmFontCache{};
  }
  ForgetBatchFonts();
  gBatch.metricsCount = gBatch.metricsNext = 0;
}

GPort FNT_BeginMeasure(FontMeasureState* saved) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (rec) {
    if (saved) {
      saved->fontId = rec->fontId;
      saved->size = rec->fontSize;
      saved->style = rec->fontStyle;
      saved->systemKind = rec->fontId == 0 ? OSG_GetSystemFontKind(rec->font) : 0;
      saved->hadFont = rec->font != nullptr;
    }
    return nullptr;
  }
  if (gBatch.depth > 0 && gBatch.port) {
    OSG_SetPort(gBatch.port);
    ResetMeasurePort(gBatch.port);
    return gBatch.port;
  }
  Rect bounds{0, 0, 160, 160};
  GPort port = nullptr;
  if (OSG_NewOffscreenPort(&port, &bounds, 0) != kNoErr || !port) return nullptr;
  OSG_SetPort(port);
  if (gBatch.depth > 0) gBatch.port = port;
  return port;
}

void FNT_EndMeasure(const FontMeasureState* saved, GPort port) {
  if (port) {
    OSG_RestorePort(port);
    if (port != gBatch.port) OSG_DisposePort(port);
    return;
  }
  if (!saved || !OSG_GetCurrentPort()) return;
  if (saved->fontId != 0) OSG_SetFont(saved->fontId, saved->size, saved->style);
  else if (saved->hadFont) OSG_UseSystemFont(saved->systemKind);
}

void FNT_BeginMeasureBatch() { ++gBatch.depth; }

void FNT_EndMeasureBatch() {
  if (gBatch.depth == 0 || --gBatch.depth > 0) return;
  if (gBatch.port) OSG_DisposePort(gBatch.port);
  gBatch.port = nullptr;
  gBatch.metricsCount = gBatch.metricsNext = 0;
  ForgetBatchFonts();
}

bool FNT_KeepFont(PG_Object* font, int16_t fontId, float size, int32_t style) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (gBatch.depth == 0 || !font || fontId == 0 || !rec) return false;
  ForgetListFonts();
  if (font->kind != PG_ObjFont || font->stock || font->selectCount != 0) return false;
  if (font == rec->savedFont || OSG_GetSystemFontKind(font) != 0) return false;
  if (font == PG_Obj(PF_GetDefaultGUIFont())) return false;
  // Handed back as the font of that key, it must be the one made for it.
  if (!OSG_FontMadeFor(font, fontId, size, style)) return false;
  KeptFont* slot = &gBatch.fonts[0];
  for (KeptFont& k : gBatch.fonts) {
    if (!k.font) {
      slot = &k;
      break;
    }
    if (k.lastUse < slot->lastUse) slot = &k;
  }
  if (slot->font) PG_DeleteObject(slot->font);
  *slot = {font, fontId, size, style, ++gBatch.fontClock};
  return true;
}

PG_Object* FNT_TakeKeptFont(int16_t fontId, float size, int32_t style) {
  if (gBatch.depth == 0) return nullptr;
  ForgetListFonts();
  for (KeptFont& k : gBatch.fonts) {
    if (k.font && k.fontId == fontId && k.size == size && k.style == style) {
      PG_Object* font = k.font;
      k = KeptFont{};
      return font;
    }
  }
  return nullptr;
}

int FNT_BuildWidthTable(FontEntry* entry) {
  if (!entry) return kErrGlyph;
  if (entry->widthTable) return kNoErr;
  Handle table = nullptr;
  int status = SL_NewHandle(sizeof(FontWidthTable), &table, true);
  if (status != kNoErr) return status;
  entry->widthTable = table;
  FontMeasureState saved{};
  GPort port = FNT_BeginMeasure(&saved);
  if (!OSG_GetCurrentPort()) {
    status = kErrBadHandle;
  } else {
    uint16_t id = entry->kind == 0 ? FNT_DefaultFontID() : entry->fontId;
    OSG_SetFont(static_cast<int16_t>(id), 1000, 0);
    float em = static_cast<float>(FNT_GetEmSquare());
    static_cast<FontWidthTable*>(SL_HandleData(table))->emSize = em;
    status = FNT_FillWidthTable(entry, em);
  }
  FNT_EndMeasure(&saved, port);
  if (status != kNoErr) {
    SL_DisposeHandle(entry->widthTable);
    entry->widthTable = nullptr;
  }
  return status;
}

namespace {

// The box of a character in a listed font: the width table for the first
// 256 characters, else the font measured at its em size.
bool CharBox(GlyphBox* out, char16_t ch, const FontEntry* e, uint16_t fontId, float size,
             int32_t style) {
  if (ch < 256 && e->widthTable) {
    const auto* t = static_cast<const FontWidthTable*>(SL_HandleData(e->widthTable));
    int slot = (style >= 1 && style <= 4) ? style : 0;
    int i = ch + 256 * slot;
    float k = t->emSize > 0 ? size / t->emSize : 0;
    out->width = t->values[0][i] * k;
    out->height = t->values[1][i] * k;
    out->originX = t->values[2][i] * k;
    out->originY = t->values[3][i] * k;
    out->advance = t->values[4][i] * k;
    return true;
  }
  uint16_t id = e->kind == 0 ? FNT_DefaultFontID() : fontId;
  EmFontCache* font = EmFont(id, style & 3);
  if (!font) return false;
  PF_GlyphMetrics gm;
  if (!EmGlyphMetrics(font, ch, &gm)) return false;
  float k = size / static_cast<float>(font->em);
  out->width = static_cast<float>(gm.blackBoxX) * k;
  out->height = static_cast<float>(gm.blackBoxY) * k;
  out->originX = static_cast<float>(gm.glyphOrigin.x) * k;
  out->originY = static_cast<float>(gm.glyphOrigin.y) * k;
  out->advance = static_cast<float>(gm.cellIncX) * k;
  return true;
}

// The advance CharBox gives a character, for measuring a string: the em
// font is looked up for the first character not in the width table and kept
// in *em for the others (tried once: *tried).
float CharAdvance(char16_t ch, const FontEntry* e, uint16_t fontId, float size, int32_t style,
                  EmFontCache** em, bool* tried) {
  if (ch < 256 && e->widthTable) {
    const auto* t = static_cast<const FontWidthTable*>(SL_HandleData(e->widthTable));
    int slot = (style >= 1 && style <= 4) ? style : 0;
    float k = t->emSize > 0 ? size / t->emSize : 0;
    return t->values[4][ch + 256 * slot] * k;
  }
  if (!*tried) {
    *tried = true;
    *em = EmFont(e->kind == 0 ? FNT_DefaultFontID() : fontId, style & 3);
  }
  PF_GlyphMetrics gm;
  if (!*em || !EmGlyphMetrics(*em, ch, &gm)) return 0;
  float k = size / static_cast<float>((*em)->em);
  return static_cast<float>(gm.cellIncX) * k;
}

}  // namespace

bool FNT_GetCharBox(GlyphBox* out, const char16_t* ch, uint16_t fontId, float size,
                    int32_t style) {
  if (out) *out = {};
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), fontId);
  if (!out || !ch || !e) return false;
  return CharBox(out, *ch, e, fontId, size, style);
}

float* FNT_GetCharAdvances(int32_t count, const char16_t* text, uint16_t fontId, float size,
                           int32_t style, float spacing) {
  if (!text || count <= 0) return nullptr;
  Ptr p = nullptr;
  if (OSM_NewPtr(count * static_cast<int32_t>(sizeof(float)), &p) != kNoErr || !p) return nullptr;
  auto* adv = static_cast<float*>(p);
  FNT_FillCharAdvances(adv, count, text, fontId, size, style, spacing);
  return adv;
}

void FNT_FillCharAdvances(float* out, int32_t count, const char16_t* text, uint16_t fontId,
                          float size, int32_t style, float spacing) {
  if (!out || !text) return;
  // The font is looked up once for the string, not for each character.
  const FontEntry* e = FNT_FindFont(FNT_GetFontList(), fontId);
  EmFontCache* em = nullptr;
  bool tried = false;
  for (int32_t i = 0; i < count; ++i) {
    const float a = e ? CharAdvance(text[i], e, fontId, size, style, &em, &tried) : 0;
    out[i] = spacing != 0 ? a + spacing * a : a;
  }
}

void FNT_MeasureString(FloatBounds* out, const char16_t* text, int32_t count, uint16_t fontId,
                       float size, int32_t style) {
  if (!out) return;
  *out = {0, 0, 0, 0};
  if (!text || count <= 0) return;
  float penX = 0, lastPen = 0;
  GlyphBox first{}, last{};
  float maxY = -1e30f, minY = 1e30f;
  for (int32_t i = 0; i < count; ++i) {
    GlyphBox b;
    FNT_GetCharBox(&b, &text[i], fontId, size, style);
    if (i == 0) first = b;
    last = b;
    lastPen = penX;
    maxY = std::max(maxY, b.originY);
    minY = std::min(minY, b.originY - b.height);
    penX += b.advance;
  }
  out->minX = first.originX;
  out->maxX = lastPen + last.originX + last.width;
  out->maxY = maxY;
  out->minY = minY;
}

bool FNT_GetPortFontMetrics(FloatPoint3D* out) {
  const GPort port = OSG_GetCurrentPort();
  GPortRecord* rec = OSG_PortRecord(port);
  if (!out || !rec || !rec->dc) return false;
  if (const BatchMetrics* kept = KeptMetrics(port, rec)) {
    *out = kept->metrics;
    return true;
  }
  PF_Font* plain = nullptr;
  PF_Font* font = PF_DCFont(rec->dc);
  // Metrics are taken from the plain style of the port's face.
  if (rec->fontId != 0 && rec->fontStyle != 0) {
    PG_Object* kept = FNT_TakeKeptFont(rec->fontId, rec->fontSize, 0);
    plain = kept ? PF_FontOfObject(kept) : OSG_MakeFont(rec->fontId, rec->fontSize, 0);
    if (plain) font = plain;
  }
  PF_TextMetrics tm;
  bool ok = PF_GetTextMetrics(font, &tm);
  if (ok) {
    *out = {static_cast<float>(tm.ascent - tm.internalLeading), static_cast<float>(tm.descent), 1.0f};
    KeepMetrics(port, rec, *out);
  }
  if (plain && !FNT_KeepFont(PG_Obj(plain), rec->fontId, rec->fontSize, 0))
    PG_DeleteObject(PG_Obj(plain));
  return ok;
}
