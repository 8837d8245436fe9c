// fonttables.cpp: 'cmap' and 'name' readers, glyph access, glyph metrics,
// width tables, line metrics and the Type 1 service questions.
#include "qor_common/gdi/font/fonttables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"

namespace {

// Turns a face's big-endian 'cmap' and 'name' tables into glyph indices and PostScript names, and
// the platform's glyph metrics into boxes, width tables and line metrics. Table reads go through
// ReadExact to the font selected in a device context, so the caller chooses the face by selecting
// it first. A glyph lookup finds the encoding record, loads and swaps its subtable, then searches
// it in host order. The measuring calls work on the current port instead. The Type 1 questions
// share two flags: starting the service arms them, and the first question fetches the platform's
// answer.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened before its shift: a top byte of 0x80 or more would otherwise be shifted
// into the sign bit of an int.
uint32_t U32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Reads exactly size bytes of a table of the context's font; false on any
// shortfall.
bool ReadExact(PG_DC* dc, uint32_t tag, uint32_t offset, void* out, uint32_t size) {
  PF_Font* font = PF_DCFont(dc);
  if (!font || size == 0) return false;
  // Compared as signed 64-bit, so a negative failure result cannot pass for a large size.
  return PF_GetFontData(font, tag, offset, out, size) == static_cast<int64_t>(size);
}

// The platform's last answer, valid once ServicePresent has asked; false before that and after a
// stop.
bool gServicePresent = false;

// A memory context with a font of the list selected (for the questions that
// need a face but no port).
struct FontDC {
  PG_DC* dc = nullptr;
  PF_Font* font = nullptr;
  FontDC(uint16_t fontId, float size, int32_t style) {
    // On failure both members stay null, so users test dc alone: it is set only when the font was
    // made too.
    font = OSG_MakeFont(static_cast<int16_t>(fontId), size, style);
    if (!font) return;
    dc = PG_CreateMemoryDC(nullptr);
    if (dc) PG_SelectObject(dc, PG_Obj(font));
  }
  ~FontDC() {
    if (dc) {
      // The font must leave the context before it is deleted, so a stock font takes its place
      // first; the font itself goes last.
      PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
      PG_DeleteDC(dc);
    }
    if (font) PG_DeleteObject(PG_Obj(font));
  }
};

}  // namespace

// ---- 'cmap' ---------------------------------------------------------------------------

bool FNT_ReadCmapEncoding(int32_t index, CmapEncodingRecord* out, PG_DC* dc) {
  if (index < 0 || !out) return false;
  uint8_t b[8];
  // Records of 8 bytes follow a 4-byte table header: index 2 is read at offset 20.
  if (!ReadExact(dc, kTagCmap, 4 + 8 * static_cast<uint32_t>(index), b, 8)) return false;
  out->platformId = U16(b);
  out->encodingId = U16(b + 2);
  out->offset = U32(b + 4);
  return true;
}

bool FNT_ReadCmapHeader(CmapHeader* out, uint32_t offset, PG_DC* dc) {
  uint8_t b[14];
  if (!out || !ReadExact(dc, kTagCmap, offset, b, 14)) return false;
  uint16_t* f = &out->format;
  for (int i = 0; i < 7; ++i) f[i] = U16(b + 2 * i);
  return true;
}

// Works in place and keeps no mark of it: a second call on the same block would swap the values
// back and misread segCount. The count is taken big-endian, before the loop overwrites it.
bool FNT_SwapCmapSubtable(void* subtable, uint32_t length) {
  if (!subtable || length < 14) return false;
  auto* b = static_cast<uint8_t*>(subtable);
  uint32_t segCount = U16(b + 6) / 2;
  // Header, four arrays and the pad must lie inside the subtable.
  if (16 + 8 * segCount > length) return false;
  uint32_t words = length / 2;
  for (uint32_t i = 0; i < words; ++i) {
    // The seven header words and the endCode array come first, so with 3 segments the pad is word
    // 10. It stays unswapped, and the lookup steps over it.
    if (i == 7 + segCount) continue;  // the reserved pad between endCode and startCode
    uint16_t v = U16(b + 2 * i);
    std::memcpy(b + 2 * i, &v, 2);
  }
  return true;
}

bool FNT_ReadCmapSubtable(uint32_t offset, void* subtable, uint32_t capacity, PG_DC* dc) {
  CmapHeader h;
  if (!subtable || !FNT_ReadCmapHeader(&h, offset, dc)) return false;
  // 16 bytes are the 14 of the header and the pad, the least a subtable can have even with no
  // segments. The capacity test must precede the read, which writes h.length bytes.
  if (h.length < 16 || h.length > capacity) return false;
  if (!ReadExact(dc, kTagCmap, offset, subtable, h.length)) return false;
  return FNT_SwapCmapSubtable(subtable, h.length);
}

// Walks the encoding records, then reads the header of the chosen subtable. An unreadable record
// fails the whole search, even if a usable one came before it.
bool FNT_LoadCmapFormat4(void* buffer, uint32_t* length, PG_DC* dc, uint32_t bufferSize) {
  if (length) *length = 0;
  uint8_t nb[2];
  if (!ReadExact(dc, kTagCmap, 2, nb, 2)) return false;
  uint16_t numTables = U16(nb);
  bool found = false;
  CmapEncodingRecord chosen{};
  for (uint16_t i = 0; i < numTables; ++i) {
    CmapEncodingRecord r;
    if (!FNT_ReadCmapEncoding(i, &r, dc)) return false;
    if (r.platformId == 3 && (r.encodingId == 1 || r.encodingId == 0)) {
      chosen = r;  // the last such record wins
      found = true;
    }
  }
  if (!found) return false;
  CmapHeader h;
  if (!FNT_ReadCmapHeader(&h, chosen.offset, dc) || h.format != 4) return false;
  // Set before the buffer is tested, so that a first call without a buffer can learn the size to
  // allocate.
  if (length) *length = h.length;
  if (!buffer || h.length > bufferSize) return false;
  return FNT_ReadCmapSubtable(chosen.offset, buffer, bufferSize, dc);
}

// Scans for the first segment whose endCode reaches ch, which relies on the segments being in
// ascending order. The block must already be in host order, as FNT_SwapCmapSubtable leaves it.
uint16_t FNT_LookupCmapFormat4(const void* subtable, uint32_t length, char16_t ch) {
  if (!subtable || length < 16) return 0;
  const auto* w = static_cast<const uint16_t*>(subtable);  // host order after swapping
  uint32_t words = length / 2;
  uint32_t segCount = w[3] / 2;
  // In words: 7 header, 1 pad and four arrays of segCount. Two segments need 16 words, or 32
  // bytes.
  if (segCount < 1 || 8 + 4 * segCount > words) return 0;
  const uint16_t* endCode = w + 7;
  const uint16_t* startCode = endCode + segCount + 1;
  const uint16_t* idDelta = startCode + segCount;
  const uint16_t* idRangeOffset = idDelta + segCount;
  uint32_t seg = 0;
  while (seg < segCount && endCode[seg] < ch) ++seg;
  // Past the last segment, or in the gap before the one found: the character is unmapped.
  if (seg == segCount || ch < startCode[seg]) return 0;
  // The sum wraps at 16 bits, which is how negative deltas work: 0x41 with delta 0xFFE3 gives
  // 0x10024, cut to glyph 0x24.
  if (idRangeOffset[seg] == 0) return static_cast<uint16_t>(ch + idDelta[seg]);
  // The glyph id sits idRangeOffset bytes past the offset entry itself.
  uint64_t word = static_cast<uint64_t>(&idRangeOffset[seg] - w) + idRangeOffset[seg] / 2 +
                  (ch - startCode[seg]);
  // With 2 segments, idRangeOffset[0] is word 14; an offset of 4 bytes and the segment's second
  // character give 14 + 2 + 1 = word 17. The offset comes from the font, so the result is checked
  // before use.
  if (word >= words) return 0;
  uint16_t g = w[word];
  // A stored 0 means no glyph and must not have the delta added, or it would turn into a real
  // index.
  return g == 0 ? 0 : static_cast<uint16_t>(g + idDelta[seg]);
}

// Loads in two passes, the first for the length alone. Nothing is cached, so each call reads the
// subtable again.
uint16_t FNT_GetGlyphIndex(PG_DC* dc, char16_t ch) {
  uint32_t length = 0;
  FNT_LoadCmapFormat4(nullptr, &length, dc, 0);
  if (length < 16) return 0;
  std::vector<uint8_t> block(length);
  if (!FNT_LoadCmapFormat4(block.data(), &length, dc, length)) return 0;
  return FNT_LookupCmapFormat4(block.data(), length, ch);
}

// ---- 'name' ----------------------------------------------------------------------------

int32_t FNT_PostScriptNameFromTable(const uint8_t* table, uint32_t size, char* out) {
  if (out) out[0] = 0;
  // Exactly n bytes at offset, or nothing: a damaged table never reads outside itself.
  auto at = [&](uint32_t offset, uint32_t n) -> const uint8_t* {
    // Subtracting after offset <= size is known avoids the wrap that offset + n could have. With
    // size 100, offset 96 and n 12, 12 <= 4 fails and the result is null.
    return table && offset <= size && n <= size - offset ? table + offset : nullptr;
  };
  const uint8_t* h = at(0, 6);
  if (!h) return 0;
  uint16_t count = U16(h + 2), stringOffset = U16(h + 4);
  // The whole record array must fit, even if an early record would have matched.
  const uint8_t* records = at(6, 12u * count);
  if (count == 0 || !records) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = records + 12 * i;
    uint16_t platform = U16(r), encoding = U16(r + 2), nameId = U16(r + 6), length = U16(r + 8),
             offset = U16(r + 10);
    if (nameId != 6 || length == 0) continue;
    bool mac = platform == 1 && encoding == 0;
    bool uni = platform == 3 && encoding == 1;
    bool sym = platform == 3 && encoding == 0;
    if (!mac && !uni && !sym) continue;
    uint8_t bytes[256] = {};
    // The cap leaves two zero bytes in the buffer as a terminator, and being even it does not
    // split a UTF-16 unit.
    uint32_t n = length > 254 ? 254 : length;
    // A string that runs past the table counts as missing, not as garbage.
    const uint8_t* text = at(static_cast<uint32_t>(stringOffset) + offset, n);
    // Ends the search: later records are not tried.
    if (!text) return 0;
    std::memcpy(bytes, text, n);
    // A symbol record may hold single bytes or UTF-16. The first byte decides: 41 starts narrow
    // text, while 00 41 is a big-endian 'A' and goes through the wide path.
    if (mac || (sym && bytes[0] != 0)) {
      uint32_t k = 0;
      while (k < n && bytes[k]) ++k;
      if (out) {
        std::memcpy(out, bytes, k);
        out[k] = 0;
      }
      return static_cast<int32_t>(k);
    }
    char16_t wide[128] = {};
    uint32_t chars = 0;
    for (; chars < n / 2 && chars < 127; ++chars) {
      char16_t c = static_cast<char16_t>(U16(bytes + 2 * chars));
      if (!c) break;
      wide[chars] = c;
    }
    char narrow[256] = {};
    // 127 UTF-16 units can need up to 381 bytes in UTF-8, more than narrow holds, hence the limit.
    STR_WideToUtf8(wide, narrow, 255);
    if (out) std::strcpy(out, narrow);
    return static_cast<int32_t>(std::strlen(narrow));  // bytes, as for the other records
  }
  return 0;
}

int32_t FNT_GetTrueTypePostScriptName(char* out, PG_DC* dc) {
  if (out) out[0] = 0;
  PF_Font* font = PF_DCFont(dc);
  if (!font) return 0;
  // Offsets and lengths of the table are 16-bit: it never needs more.
  constexpr int64_t kMostUseful = 6 + 12 * 65535 + 2 * 65536;
  int64_t length = PF_GetFontData(font, kTagName, 0, nullptr, 0);
  if (length <= 0) return 0;
  std::vector<uint8_t> table(static_cast<size_t>(std::min(length, kMostUseful)));
  int64_t got = PF_GetFontData(font, kTagName, 0, table.data(), static_cast<uint32_t>(table.size()));
  if (got <= 0) return 0;
  // The size passed on is what was actually read, so a short read tightens the bounds checks.
  return FNT_PostScriptNameFromTable(table.data(), static_cast<uint32_t>(got), out);
}

// ---- glyphs --------------------------------------------------------------------------------

bool FNT_HasGlyph(char16_t ch, uint16_t fontId) {
  char16_t name[kFontNameLength];
  // The name itself is not used; the call only rejects ids without one before a font is made.
  if (!FNT_GetFontName(name, fontId)) return false;
  FontDC fdc(fontId, 12, 0);
  return fdc.dc && FNT_GetGlyphIndex(fdc.dc, ch) != 0;
}

// The id is ignored: the font measured is the one selected into dc. An unsupported format gives 0
// before the font is looked at, so 0 does not prove that a font is there.
int64_t FNT_GetGlyphOutline(uint16_t, PG_DC* dc, char16_t ch, int format,
                            PF_GlyphMetrics* metrics, uint32_t bufferSize, void* buffer,
                            const PF_Mat2* mat) {
  int f = format == 1 ? PF_GGO_METRICS : format == 2 ? PF_GGO_NATIVE : -1;
  if (f < 0) return 0;
  PF_Font* font = PF_DCFont(dc);
  if (!font) return -1;
  return PF_GetGlyphOutline(font, ch, f, metrics, bufferSize, buffer, mat);
}

int32_t FNT_GetEmSquare() {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!rec || !rec->dc) return 1000;
  int32_t em = PF_GetEmSquare(PF_DCFont(rec->dc));
  // The result must stay positive: the outline text code divides by it.
  return em > 0 ? em : 1000;
}

// Clears the box first, so a failure leaves zeros. The port's selected font is what gets measured,
// so the caller sets font, size and style beforehand.
int FNT_MeasureGlyph(GlyphBox* out, char16_t ch, uint16_t fontId) {
  if (out) *out = {};
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!rec || !rec->dc || !out) return kErrGlyph;
  PF_GlyphMetrics gm;
  if (FNT_GetGlyphOutline(fontId, rec->dc, ch, 1, &gm, 0, nullptr, nullptr) < 0) return kErrGlyph;
  out->width = static_cast<float>(gm.blackBoxX);
  out->height = static_cast<float>(gm.blackBoxY);
  out->originX = static_cast<float>(gm.glyphOrigin.x);
  out->originY = static_cast<float>(gm.glyphOrigin.y);
  out->advance = static_cast<float>(gm.cellIncX);
  return kNoErr;
}

bool FNT_GetGlyphBox(GlyphBox* out, char16_t ch, uint16_t fontId) {
  if (FNT_GetFontKind(fontId) == 0) fontId = FNT_DefaultFontID();
  return FNT_MeasureGlyph(out, ch, fontId) == kNoErr;
}

// Sets the port's font for each slot and does not restore it: a caller that needs its own font
// must save it.
int FNT_FillWidthTable(FontEntry* entry, float size) {
  if (!entry || !entry->widthTable) return kErrGlyph;
  uint16_t id = entry->kind == 0 ? FNT_DefaultFontID() : entry->fontId;
  int status = kNoErr;
  for (int slot = 0; slot < 5; ++slot) {
    OSG_SetFont(static_cast<int16_t>(id), size, slot);
    for (int c = 0; c < 256; ++c) {
      GlyphBox box;
      int s = FNT_MeasureGlyph(&box, static_cast<char16_t>(c), id);
      if (s != kNoErr) {
        status = s;  // any failing slot is reported
        // The rest of this slot keeps whatever values the table held before.
        break;
      }
      // The handle's data is fetched again after each measurement, so no pointer into it is held
      // across those calls.
      auto* t = static_cast<FontWidthTable*>(SL_HandleData(entry->widthTable));
      // Slots lie one after another, 256 characters each: 'A' (65) in slot 2 is entry 577.
      int i = c + 256 * slot;
      t->values[0][i] = static_cast<int16_t>(box.width);
      t->values[1][i] = static_cast<int16_t>(box.height);
      t->values[2][i] = static_cast<int16_t>(box.originX);
      t->values[3][i] = static_cast<int16_t>(box.originY);
      t->values[4][i] = static_cast<int16_t>(box.advance);
    }
  }
  return status;
}

bool FNT_GetGlyphMetrics(FontLineMetrics* out, char16_t ch, uint16_t fontId) {
  if (!out) return false;
  GlyphBox b;
  if (!FNT_GetGlyphBox(&b, ch, fontId)) return false;
  FloatPoint3D pm;
  out->v[0] = FNT_GetPortFontMetrics(&pm) ? pm.x : b.originY;
  out->v[1] = b.originY;
  out->v[2] = b.originY / 2;
  // Negative below the baseline: a top of 7 and a height of 10 give -3.
  out->v[3] = b.originY - b.height;
  out->v[4] = b.originX;
  out->v[5] = b.width;
  // What remains of the advance after left bearing and box: 9 - 1 - 7 = 1. It is negative when the
  // box reaches past the advance.
  out->v[6] = b.advance - b.originX - b.width;
  out->v[7] = b.advance / 2;
  return true;
}

bool FNT_GetLineMetrics(FontLineMetrics* out, uint16_t fontId) {
  if (!out) return false;
  FontLineMetrics h, g;
  if (!FNT_GetGlyphMetrics(&h, u'H', fontId) || !FNT_GetGlyphMetrics(&g, u'g', fontId))
    return false;
  // A face without a 'g' would measure its missing-glyph box instead.
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (rec && rec->dc) {
    PF_Font* font = PF_DCFont(rec->dc);
    if (font && PF_GetCharIndex(font, u'g') == 0) return false;
  }
  *out = h;
  // 'H' supplies the rest, but normally stands on the baseline; 'g' brings in the descender. The
  // caller's struct is written only once both glyphs have passed.
  out->v[3] = g.v[3];
  return true;
}

void FNT_ScaleLineMetrics(FontLineMetrics* m, float factor) {
  if (!m) return;
  for (float& v : m->v) v *= factor;
}

// ---- the Type 1 font service -------------------------------------------------------------

namespace {

// Whether the service is there is asked of the font catalogue, which reads
// the system's font configuration: at the first question, not at start-up,
// so that a start that draws no text does not pay for it.
bool gServiceStarted = false;

// gServiceStarted means that a start is still waiting for its question. The first call clears it
// and asks the platform; later calls return the stored answer until the next start.
bool ServicePresent() {
  if (gServiceStarted) {
    gServiceStarted = false;
    gServicePresent = PF_T1ServicePresent();
  }
  return gServicePresent;
}

}  // namespace

void FNT_StartFontService() {
  gServiceStarted = true;
  gServicePresent = false;
}
// With both flags down, later questions answer false without asking the platform.
void FNT_StopFontService() { gServiceStarted = gServicePresent = false; }
bool FNT_FontServicePresent() { return ServicePresent(); }

// Style bits become a weight and an italic flag: style 3 asks for 700 italic, style 0 for 400
// upright; other bits are ignored.
bool FNT_ServiceHasFace(const char* face, int32_t style) {
  return ServicePresent() && face &&
         PF_T1FontAvailable(face, (style & 1) ? 700 : 400, (style & 2) != 0);
}

bool FNT_ServicePostScriptName(const char* face, int32_t style, char* out) {
  // Emptied before the checks, so with the service absent or a null face the caller still gets an
  // empty string.
  if (out) out[0] = 0;
  return ServicePresent() && face && out &&
         PF_T1GetPostScriptName(face, (style & 1) ? 700 : 400, (style & 2) != 0, out, 256);
}

bool FNT_ServiceFontInfo(const char* face, char* out, void*, int32_t style) {
  if (out) out[0] = 0;
  return ServicePresent() && face && out &&
         PF_T1GetFontPath(face, (style & 1) ? 700 : 400, (style & 2) != 0, out, 1024);
}
