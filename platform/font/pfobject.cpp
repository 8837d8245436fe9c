// pfobject.cpp: font objects: matching a logical font to a face, the
// stock fonts, text metrics, table data and character lookup.
#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/font/pfontprivate.h"

namespace {

void DestroyFont(PG_Object* self) {
  auto* font = reinterpret_cast<PF_Font*>(self);
  pf_ReleaseFace(font->face);
  delete font;
}

// The face the fallback uses when the requested name names no family.
constexpr const char* kDefaultGUIFace = "Arial";

// A metric in pixels. A logical font may ask for any i32 height, so the
// metrics of the largest fonts saturate, at a bound under which a sum or
// difference of two of them still fits in an i32.
int32_t Metric(double pixels) {
  constexpr double kMost = 1 << 30;
  return static_cast<int32_t>(std::clamp(std::round(pixels), -kMost, kMost));
}

void SetSize(PF_Font* f, int32_t height) {
  if (height < 0) {
    f->em = -static_cast<double>(height);
  } else if (height > 0) {
    int32_t cell = f->ascentUnits + f->descentUnits;
    f->em = cell > 0 ? static_cast<double>(height) * f->unitsPerEm / cell : height;
  } else {
    f->em = 12;
  }
  f->scale = f->em / f->unitsPerEm;
}

// The text metrics that depend on nothing but the font, worked out once when
// it is made: text layout asks for them for every line it sets.
void FixMetrics(PF_Font* font) {
  PF_TextMetrics& out = font->metrics;
  out = {};
  out.ascent = Metric(font->ascentUnits * font->scale);
  out.descent = Metric(font->descentUnits * font->scale);
  out.height = Metric(static_cast<double>(out.ascent) + out.descent);
  out.internalLeading = std::max(0, Metric(out.height - font->em));
  if (font->averageUnits > 0) out.aveCharWidth = Metric(font->averageUnits * font->scale);
  out.maxCharWidth = Metric(font->face->max_advance_width * font->scale);
  out.weight = font->log.weight <= 0 ? 400 : font->log.weight;
  out.italic = font->log.italic;
  out.charSet = static_cast<uint8_t>(PF_GetTextCharset(font));
}

PF_Font* MakeFont(const PF_LogFont* log, bool stock) {
  pf_GetCatalog();
  const pf_Family* family = pf_FindFamily(log->faceName);
  if (!family) family = pf_FindFamily(kDefaultGUIFace);
  if (!family) family = pf_FindFamily("DejaVu Sans");
  if (!family) {
    pf_Catalog* cat = pf_GetCatalog();
    if (cat->families.empty()) return nullptr;
    family = &cat->families.front();
  }
  int32_t weight = log->weight <= 0 ? 400 : log->weight;
  const pf_Member* m = pf_ChooseMember(family, weight, log->italic != 0);
  if (!m) return nullptr;
  FT_Face face = pf_AcquireFace(m->path, m->index);
  if (!face) return nullptr;
  auto* f = new (std::nothrow) PF_Font{};
  if (!f) {
    pf_ReleaseFace(face);
    return nullptr;
  }
  f->header.kind = PG_ObjFont;
  f->header.stock = stock;
  f->header.destroy = DestroyFont;
  f->log = *log;
  f->log.faceName[sizeof f->log.faceName - 1] = 0;
  f->path = m->path;
  f->faceIndex = m->index;
  f->family = family->name;
  f->format = m->format;
  f->sfnt = m->sfnt;
  f->type1 = m->type1;
  pf_FaceDetails(face, &f->codePages1, &f->customEncoding);
  f->synBold = weight >= 600 && !m->bold;
  f->synItalic = log->italic && !m->italic;
  f->face = face;
  f->unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  f->ascentUnits = face->bbox.yMax;
  f->descentUnits = -face->bbox.yMin;
  f->averageUnits = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
      f->ascentUnits = os2->usWinAscent;
      f->descentUnits = os2->usWinDescent;
    }
    // Read once here: text layout asks for the metrics of every line.
    if (os2->version != 0xFFFF) f->averageUnits = os2->xAvgCharWidth;
  }
  // Pick the Unicode map; symbol-only faces keep their own and are reached
  // through the 0xF000 area as Windows does.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) f->symbolMap = true;
    else if (face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
  } else {
    for (int i = 0; i < face->num_charmaps; ++i)
      if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) f->symbolMap = true;
  }
  SetSize(f, log->height);
  FixMetrics(f);
  return f;
}

PF_Font* gDefaultGUIFont = nullptr;
PF_Font* gSystemFont = nullptr;

}  // namespace

PF_Font* PF_CreateFont(const PF_LogFont* logFont) {
  return logFont ? MakeFont(logFont, false) : nullptr;
}

PF_Font* PF_GetDefaultGUIFont() {
  if (!gDefaultGUIFont) {
    PF_LogFont lf{};
    lf.height = -11;
    lf.weight = 400;
    lf.charSet = PF_DEFAULT_CHARSET;
    std::strcpy(lf.faceName, kDefaultGUIFace);
    gDefaultGUIFont = MakeFont(&lf, true);
  }
  return gDefaultGUIFont;
}

PF_Font* PF_DefaultGUIFontIfMade() { return gDefaultGUIFont; }

PF_Font* PF_GetSystemFont() {
  if (!gSystemFont) {
    PF_LogFont lf{};
    lf.height = -16;
    lf.weight = 700;
    lf.charSet = PF_DEFAULT_CHARSET;
    std::strcpy(lf.faceName, kDefaultGUIFace);
    gSystemFont = MakeFont(&lf, true);
  }
  return gSystemFont;
}

PF_Font* PF_FontOfObject(PG_Object* object) {
  if (!object || object->kind != PG_ObjFont) return nullptr;
  if (object->destroy == DestroyFont) return reinterpret_cast<PF_Font*>(object);
  if (object == PG_GetStockObject(PG_STOCK_SYSTEM_FONT)) return PF_GetSystemFont();
  return nullptr;
}

PF_Font* PF_DCFont(PG_DC* dc) {
  if (!dc) return nullptr;
  PF_Font* f = PF_FontOfObject(PG_GetCurrentObject(dc, PG_ObjFont));
  return f ? f : PF_GetSystemFont();
}

bool PF_GetLogFont(const PF_Font* font, PF_LogFont* out) {
  if (!font || !out) return false;
  *out = font->log;
  return true;
}

void PF_SetFontTag(PF_Font* font, PF_FontTag tag) {
  if (font) font->tag = tag;
}

PF_FontTag PF_GetFontTag(const PF_Font* font) { return font ? font->tag : PF_FontTag{}; }

bool PF_GetFaceInfo(const PF_Font* font, PF_FaceInfo* out) {
  if (!font || !out) return false;
  out->path = font->path.c_str();
  out->faceIndex = font->faceIndex;
  out->familyName = font->family.c_str();
  out->format = font->format.c_str();
  out->syntheticBold = font->synBold;
  out->syntheticItalic = font->synItalic;
  out->emPixels = font->em;
  out->unitsPerEm = font->unitsPerEm;
  return true;
}

int32_t PF_GetEmSquare(const PF_Font* font) { return font ? font->unitsPerEm : 0; }

bool PF_GetTextMetrics(const PF_Font* font, PF_TextMetrics* out) {
  if (!font || !out) return false;
  *out = font->metrics;
  // A face without an average width is measured by its 'x' when asked (not
  // at every font made).
  if (font->averageUnits <= 0)
    out->aveCharWidth = Metric(PF_GetCharAdvance(font, 'x'));
  return true;
}

int PF_GetTextCharset(const PF_Font* font) {
  if (!font) return 0;
  uint32_t b = font->codePages1;
  if (b & (1u << 31)) return 2;
  if (b & (1u << 17)) return 128;
  if (b & (1u << 18)) return 134;
  if (b & (1u << 19)) return 129;
  if (b & (1u << 20)) return 136;
  if (font->type1 && font->customEncoding) return 2;
  if (!b && font->symbolMap) return 2;
  return 0;
}

int64_t PF_GetFontData(const PF_Font* font, uint32_t tag, uint32_t offset, void* buffer,
                       uint32_t size) {
  if (!font || !font->sfnt) return -1;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(font->face, tag, 0, nullptr, &length) != 0) return -1;
  if (offset > length) return -1;
  FT_ULong available = length - offset;
  if (!buffer || size == 0) return static_cast<int64_t>(available);
  FT_ULong count = std::min<FT_ULong>(available, size);
  if (count == 0) return 0;
  if (FT_Load_Sfnt_Table(font->face, tag, offset, static_cast<FT_Byte*>(buffer), &count) != 0)
    return -1;
  return static_cast<int64_t>(count);
}

int32_t PF_GetPostScriptName(const PF_Font* font, char* out, size_t outSize) {
  if (!font) return 0;
  const char* ps = FT_Get_Postscript_Name(font->face);
  if (!ps) return 0;
  size_t n = std::strlen(ps);
  if (out && outSize) {
    size_t k = std::min(n, outSize - 1);
    std::memcpy(out, ps, k);
    out[k] = 0;
  }
  return static_cast<int32_t>(n);
}

uint32_t PF_GetCharIndex(const PF_Font* font, uint32_t ch) {
  if (!font) return 0;
  uint32_t g = FT_Get_Char_Index(font->face, ch);
  if (!g && font->symbolMap && ch < 0x100) g = FT_Get_Char_Index(font->face, 0xF000 + ch);
  return g;
}
