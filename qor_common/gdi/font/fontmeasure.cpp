// fontmeasure.cpp: width tables measured once at the em size, glyph boxes at
// any size, advances and string bounds, line metrics of the measuring font
// and of a port's font, and the measuring brackets.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Direct measurement without a table: the font at its em size in the style.
// A few such fonts are kept (a drawing's texts move among a few fonts), each
// with the metrics of the first 256 characters as it measured them: loading
// a glyph is nearly all of measuring a character, and a drawing measures the
// same few characters thousands of times. A kept answer is the font's own
// for that glyph, so it is what measuring again would give. Keyed by font
// list id: all are let go when the list changes.
constexpr int kEmFontsKept = 4;
constexpr int kEmGlyphsKept = 256;
// A slot without a font is empty, whatever its other fields; every field
// starts as zero so that the cache sits in zeroed memory and costs the
// program's start nothing until a font is measured.
struct EmFontCache {
  uint16_t fontId = 0;
  int32_t style = 0;
  PF_Font* font = nullptr;
  int32_t em = 0;
  uint32_t lastUse = 0;
  uint64_t measured[kEmGlyphsKept / 64] = {};  // bit c: glyph c asked for
  uint64_t failed[kEmGlyphsKept / 64] = {};    // bit c: glyph c could not be measured
  PF_GlyphMetrics metrics[kEmGlyphsKept] = {};
};
constinit EmFontCache gEmCache[kEmFontsKept] = {};
uint32_t gEmClock = 0;

EmFontCache* EmFont(uint16_t fontId, int32_t style) {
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

// Line metrics, (ascent without internal leading, descent, 1), are those of
// the plain font of an id and size, whatever the style asked for: the same
// for every font made for that id and pixel height. Kept by the plain font's
// tag (which names the list it was made under) for the fonts met lately, so
// that a text's lines need no font made to measure them.
struct KeptMetrics {
  PF_FontTag tag;
  FloatPoint3D metrics;
};
constexpr size_t kMetricsKept = 32;
KeptMetrics gMetrics[kMetricsKept];
size_t gMetricsCount = 0;
size_t gMetricsNext = 0;  // the slot a new font takes once all are used

bool TextMetricsOf(const PF_Font* font, FloatPoint3D* out) {
  PF_TextMetrics tm;
  if (!PF_GetTextMetrics(font, &tm)) return false;
  *out = {static_cast<float>(tm.ascent - tm.internalLeading), static_cast<float>(tm.descent), 1.0f};
  return true;
}

// The metrics of the plain font of a listed id and size: kept ones, else
// those of `plain` (a font made for that id, size and style 0, when the
// caller holds one) or of a font made for the purpose. False when the font
// cannot be made.
bool PlainMetrics(int16_t fontId, float size, const PF_Font* plain, FloatPoint3D* out) {
  const PF_FontTag tag = OSG_FontTag(fontId, size, 0);
  for (size_t i = 0; i < gMetricsCount; ++i) {
    if (gMetrics[i].tag == tag) {
      *out = gMetrics[i].metrics;
      return true;
    }
  }
  PF_Font* made = plain ? nullptr : OSG_MakeFont(fontId, size, 0);
  const bool ok = TextMetricsOf(plain ? plain : made, out);
  if (made) PG_DeleteObject(PG_Obj(made));
  if (!ok) return false;
  size_t slot = gMetricsCount;
  if (slot < kMetricsKept) {
    ++gMetricsCount;
  } else {
    slot = gMetricsNext;
    gMetricsNext = (gMetricsNext + 1) % kMetricsKept;
  }
  gMetrics[slot] = {tag, *out};
  return true;
}

// The font text layout measures in: a font list id, size and style of its
// own, so that selecting a text's font is a note here and no port changes.
struct MeasuringFont {
  uint16_t fontId = 0;
  float size = 0;
  int32_t style = 0;
};
MeasuringFont gMeasuring;

// The metrics the measuring font gave last, with its id and size (the style
// does not change them): a drawing's texts mostly follow one another in the
// same font. Let go with the kept metrics.
struct LastMetrics {
  bool known = false;
  uint16_t fontId = 0;
  float size = 0;
  FloatPoint3D metrics{};
};
LastMetrics gLastMetrics;

// The advances of the first 256 characters in the measuring fonts met
// lately, learnt as they are asked for: a drawing's texts are set in a few
// fonts and sizes, and measuring a character is then one look-up instead of
// finding the font's entry and scaling its width table's (or its em font's)
// box. A value kept is the one FNT_FillCharAdvances gave, so what measuring
// again would give while the list and the entry's width table stay as they
// are: all are let go when the list changes or a width table is built. An
// advance of 0 is not kept (it may be a font that could not be made).
constexpr size_t kAdvancesKept = 8;
struct KeptAdvances {
  bool used = false;
  uint16_t fontId = 0;
  float size = 0;
  int32_t style = 0;
  uint32_t lastUse = 0;
  uint64_t known[4] = {};  // bit c: advance c learnt
  float advance[256] = {};
};
// All zero, so in zeroed memory that a start does not touch.
constinit KeptAdvances gAdvances[kAdvancesKept] = {};
KeptAdvances* gLastAdvances = nullptr;  // the kept advances used last
uint32_t gAdvanceClock = 0;

void ForgetAdvances() {
  for (KeptAdvances& k : gAdvances) k.used = false;
  gLastAdvances = nullptr;
}

// The kept advances of a font, started afresh in the slot used least lately
// when the font has none.
KeptAdvances* AdvancesOf(uint16_t fontId, float size, int32_t style) {
  KeptAdvances* last = gLastAdvances;
  if (last && last->fontId == fontId && last->size == size && last->style == style) {
    last->lastUse = ++gAdvanceClock;
    return last;
  }
  KeptAdvances* slot = nullptr;  // the first free one, else the one used least lately
  for (KeptAdvances& k : gAdvances) {
    if (k.used && k.fontId == fontId && k.size == size && k.style == style) {
      k.lastUse = ++gAdvanceClock;
      return gLastAdvances = &k;
    }
    if (!slot || (slot->used && (!k.used || k.lastUse < slot->lastUse))) slot = &k;
  }
  slot->used = true;
  slot->fontId = fontId;
  slot->size = size;
  slot->style = style;
  slot->lastUse = ++gAdvanceClock;
  std::fill(std::begin(slot->known), std::end(slot->known), 0);
  return gLastAdvances = slot;
}

// A batch of measurements (an import measuring every text it reads): the
// off-screen port of the brackets is made once and put back to the state of
// a new port at each bracket, instead of made and cleared every time.
//
// The fonts the batch's ports selected are set aside when a port lets go of
// them (at a bracket's end, or when the next font is selected) instead of
// freed: making a font (matching its family and member, reading its face's
// tables) costs more than laying out a short text. A font is kept under the
// tag its maker gave it, so it is handed back only for the very font it is.
constexpr size_t kBatchFontsKept = 8;
struct KeptFont {
  PG_Object* font = nullptr;
  PF_FontTag tag{};
  uint32_t lastUse = 0;
};

struct MeasureBatch {
  int depth = 0;
  GPort port = nullptr;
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

// The font state of a new off-screen port: the stock system font selected,
// no font id, size or style; the font the last bracket made is kept or freed.
void ResetMeasurePort(GPort port) {
  GPortRecord* rec = OSG_PortRecord(port);
  PG_Object* stock = PG_GetStockObject(PG_STOCK_SYSTEM_FONT);
  PG_Object* font = rec->font;
  PG_SelectObject(rec->dc, stock);
  if (font && font != stock && !FNT_KeepFont(font)) OSG_DisposeFont(font);
  rec->font = stock;
  rec->fontId = 0;
  rec->fontSize = 0;
  rec->fontStyle = 0;
}

}  // namespace

namespace {
uint64_t gMeasuringStamp = 1;  // FNT_MeasuringStamp
}  // namespace

uint64_t FNT_MeasuringStamp() { return gMeasuringStamp; }

void FNT_ForgetMeasuringFonts() {
  ++gMeasuringStamp;
  for (EmFontCache& c : gEmCache) {
    if (c.font) PG_DeleteObject(PG_Obj(c.font));
    c = EmFontCache{};
  }
  ForgetBatchFonts();
  ForgetAdvances();
  gMetricsCount = gMetricsNext = 0;
  gLastMetrics.known = false;
}

// ---- the measuring font ------------------------------------------------------------

void FNT_SetMeasuringFont(uint16_t fontId, float size, int32_t style) {
  gMeasuring = {fontId, size, style};
}

void FNT_GetMeasuringFont(uint16_t* fontId, float* size, int32_t* style) {
  if (fontId) *fontId = gMeasuring.fontId;
  if (size) *size = gMeasuring.size;
  if (style) *style = gMeasuring.style;
}

namespace {

// An advance FNT_FillKeptAdvances did not find kept: measured as
// FNT_FillCharAdvances measures it (without spacing) and learnt. Out of the
// way of the kept lookup, which a drawing's texts nearly always take.
__attribute__((noinline)) float LearnAdvance(KeptAdvances* k, char16_t ch, uint16_t fontId,
                                                   float size, int32_t style) {
  float a;
  FNT_FillCharAdvances(&a, 1, &ch, fontId, size, style, 0);
  if (ch < 256 && a != 0) {
    k->advance[ch] = a;
    k->known[ch / 64] |= uint64_t{1} << (ch % 64);
  }
  return a;
}

// The kept advances of a font other than the one used last.
__attribute__((noinline)) KeptAdvances* OtherAdvances(uint16_t fontId, float size, int32_t style) {
  return AdvancesOf(fontId, size, style);
}

// The metrics of a font other than the one asked for last.
__attribute__((noinline)) bool OtherLineMetrics(uint16_t fontId, float size, FloatPoint3D* out) {
  FloatPoint3D m;
  if (!PlainMetrics(static_cast<int16_t>(fontId), size, nullptr, &m) &&
      !TextMetricsOf(PF_GetSystemFont(), &m))
    return false;
  gLastMetrics = {true, fontId, size, m};
  *out = m;
  return true;
}

}  // namespace

void FNT_FillKeptAdvances(float* out, int32_t count, const char16_t* text, uint16_t fontId,
                          float size, int32_t style, float spacing) {
  if (!out || !text) return;
  KeptAdvances* k = gLastAdvances;
  if (k && k->fontId == fontId && k->size == size && k->style == style) [[likely]]
    k->lastUse = ++gAdvanceClock;
  else
    k = OtherAdvances(fontId, size, style);
  for (int32_t i = 0; i < count; ++i) {
    const char16_t ch = text[i];
    float a;
    if (ch < 256 && (k->known[ch / 64] & (uint64_t{1} << (ch % 64)))) [[likely]]
      a = k->advance[ch];
    else
      a = LearnAdvance(k, ch, fontId, size, style);
    out[i] = spacing != 0 ? a + spacing * a : a;
  }
}

void FNT_FillMeasuringAdvances(float* out, int32_t count, const char16_t* text, float spacing) {
  const MeasuringFont& m = gMeasuring;
  FNT_FillKeptAdvances(out, count, text, m.fontId, m.size, m.style, spacing);
}

bool FNT_GetLineMetrics(uint16_t fontId, float size, FloatPoint3D* out) {
  if (!out) return false;
  const LastMetrics& last = gLastMetrics;
  if (last.known && last.fontId == fontId && last.size == size) [[likely]] {
    *out = last.metrics;
    return true;
  }
  return OtherLineMetrics(fontId, size, out);
}

bool FNT_GetMeasuringFontMetrics(FloatPoint3D* out) {
  return FNT_GetLineMetrics(gMeasuring.fontId, gMeasuring.size, out);
}

// ---- brackets and batches ------------------------------------------------------------

GPort FNT_BeginMeasure(FontMeasureState* saved) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (rec) {
    if (saved) {
      saved->fontId = rec->fontId;
      saved->size = rec->fontSize;
      saved->style = rec->fontStyle;
      saved->systemKind = rec->fontId == 0 ? OSG_GetSystemFontKind(rec->font) : 0;
      saved->hadFont = rec->font != nullptr;
      saved->stockFont = rec->fontId == 0 && rec->font == PG_GetStockObject(PG_STOCK_SYSTEM_FONT);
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
  // The stock system font is no system GUI font kind: asked for by kind 0
  // it would come back as the default GUI font.
  if (saved->fontId != 0) OSG_SetFont(saved->fontId, saved->size, saved->style);
  else if (saved->stockFont) OSG_UseStockSystemFont();
  else if (saved->hadFont) OSG_UseSystemFont(saved->systemKind);
}

void FNT_BeginMeasureBatch() { ++gBatch.depth; }

void FNT_EndMeasureBatch() {
  if (gBatch.depth == 0 || --gBatch.depth > 0) return;
  if (gBatch.port) OSG_DisposePort(gBatch.port);
  gBatch.port = nullptr;
  ForgetBatchFonts();
}

bool FNT_KeepFont(PG_Object* font) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (gBatch.depth == 0 || !rec || !font || font->selectCount != 0 || font == rec->savedFont)
    return false;
  // Only a font made for a list id under the list as it is now has a tag of
  // the current stamp (the stock and system fonts have none).
  const PF_FontTag tag = PF_GetFontTag(PF_FontOfObject(font));
  if (tag.stamp != FNT_FontListStamp()) return false;
  KeptFont* slot = &gBatch.fonts[0];
  for (KeptFont& k : gBatch.fonts) {
    if (!k.font) {
      slot = &k;
      break;
    }
    if (k.lastUse < slot->lastUse) slot = &k;
  }
  if (slot->font) PG_DeleteObject(slot->font);
  *slot = {font, tag, ++gBatch.fontClock};
  return true;
}

PG_Object* FNT_TakeKeptFont(const PF_FontTag& tag) {
  if (gBatch.depth == 0) return nullptr;
  for (KeptFont& k : gBatch.fonts) {
    if (k.font && k.tag == tag) {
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
  // The entry had a table while it was being filled: advances learnt from
  // it meanwhile (or from a table that failed) are not its values.
  ForgetAdvances();
  return status;
}

namespace {

// The em font a string's characters beyond the width table are measured
// in, looked up once for the string (at its first such character).
struct EmLookup {
  EmFontCache* font = nullptr;
  bool tried = false;
};

// The box of a character in a listed font (e, its entry), or in the stock
// system font's face for an id set in it (e null): the width table for the
// first 256 characters, else the font measured at its em size (found
// through *em when given). False when there is no answer.
bool CharBox(GlyphBox* out, char16_t ch, const FontEntry* e, uint16_t fontId, float size,
             int32_t style, EmLookup* em = nullptr) {
  if (ch < 256 && e && e->widthTable) {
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
  EmLookup once;
  if (!em) em = &once;
  if (!em->tried) {
    em->tried = true;
    em->font = EmFont(e && e->kind == 0 ? FNT_DefaultFontID() : fontId, style & 3);
  }
  PF_GlyphMetrics gm;
  if (!em->font || !EmGlyphMetrics(em->font, ch, &gm)) return false;
  float k = size / static_cast<float>(em->font->em);
  out->width = static_cast<float>(gm.blackBoxX) * k;
  out->height = static_cast<float>(gm.blackBoxY) * k;
  out->originX = static_cast<float>(gm.glyphOrigin.x) * k;
  out->originY = static_cast<float>(gm.glyphOrigin.y) * k;
  out->advance = static_cast<float>(gm.cellIncX) * k;
  return true;
}

// The advance of a character CharBox has no box for in the em font (a glyph
// the font engine cannot load): the one the platform's text output moves its
// pen by (the font's metrics for the glyph, else the missing glyph's),
// rounded at the em size as a measured cell advance is, so laid-out text
// keeps the glyph's place as drawn text does. 0 without an em font.
float UnloadedAdvance(const EmLookup& em, char16_t ch, float size) {
  if (!em.font) return 0;
  return static_cast<float>(std::lround(PF_GetCharAdvance(em.font->font, ch))) * size /
         static_cast<float>(em.font->em);
}

}  // namespace

bool FNT_GetCharBox(GlyphBox* out, const char16_t* ch, uint16_t fontId, float size,
                    int32_t style) {
  if (out) *out = {};
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), fontId);
  if (!out || !ch || (!e && !FNT_SetInStockFace(fontId))) return false;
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
  const bool measured = e || FNT_SetInStockFace(fontId);
  EmLookup em;
  for (int32_t i = 0; i < count; ++i) {
    GlyphBox b;
    float a = 0;
    if (measured)
      a = CharBox(&b, text[i], e, fontId, size, style, &em) ? b.advance
                                                            : UnloadedAdvance(em, text[i], size);
    out[i] = spacing != 0 ? a + spacing * a : a;
  }
}

bool FNT_MeasureString(FloatBounds* out, const char16_t* text, int32_t count, uint16_t fontId,
                       float size, int32_t style) {
  if (!out) return false;
  *out = {0, 0, 0, 0};
  if (!text || count <= 0) return true;
  float penX = 0, lastPen = 0;
  GlyphBox first{}, last{};
  float maxY = -1e30f, minY = 1e30f;
  bool whole = true;
  for (int32_t i = 0; i < count; ++i) {
    GlyphBox b;
    whole &= FNT_GetCharBox(&b, &text[i], fontId, size, style);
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
  return whole;
}

bool FNT_GetPortFontMetrics(FloatPoint3D* out) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!out || !rec || !rec->dc) return false;
  PF_Font* font = PF_DCFont(rec->dc);
  // Metrics are taken from the plain style of the port's face: for a listed
  // font the kept ones of its id and size, learnt from the port's own font
  // when that is the plain one.
  if (rec->fontId != 0) {
    if (rec->fontStyle != 0) {
      if (PlainMetrics(rec->fontId, rec->fontSize, nullptr, out)) return true;
    } else if (OSG_FontMadeFor(PG_Obj(font), rec->fontId, rec->fontSize, 0)) {
      return PlainMetrics(rec->fontId, rec->fontSize, font, out);
    }
  }
  return TextMetricsOf(font, out);
}
