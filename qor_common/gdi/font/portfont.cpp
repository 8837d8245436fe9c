// portfont.cpp: system GUI fonts, the port's font, measuring and drawing
// text at the pen.
#include "qor_common/gdi/font/portfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/strings/ostext.h"

namespace {

struct SystemFontSpec {
  SystemFontKind kind;
  int32_t height;
  int32_t weight;
  bool italic;
};
constexpr SystemFontSpec kSystemFonts[8] = {
    {1, -10, 400, false},  {2, -10, 956, false},  {3, -10, 400, true},  {4, -10, 956, true},
    {11, -12, 400, false}, {12, -12, 956, false}, {13, -12, 400, true}, {14, -12, 956, true},
};
PG_Object* gSystemFonts[8] = {};
// Made at their first use (OSG_InitSystemFonts asks for them): making them
// reads the system's font configuration, which a start that draws no text
// need not pay for.
bool gSystemFontsWanted = false;
int64_t gFontsMade = 0;  // by OSG_MakeFont in this run

PG_Object* StockSystemFont() { return PG_GetStockObject(PG_STOCK_SYSTEM_FONT); }
PG_Object* DefaultGUIFont() {
  PF_Font* f = PF_GetDefaultGUIFont();
  return f ? PG_Obj(f) : nullptr;
}

bool IsSystemFont(PG_Object* font) {
  if (!font) return false;
  // Not made yet, it cannot be this font.
  if (PF_Font* gui = PF_DefaultGUIFontIfMade(); gui && font == PG_Obj(gui)) return true;
  for (PG_Object* f : gSystemFonts)
    if (f == font) return true;
  return false;
}

GPortRecord* CurrentRecord() { return OSG_PortRecord(OSG_GetCurrentPort()); }

int32_t Length(const char16_t* text, int16_t length) {
  if (!text) return 0;
  if (length > 0) return length;
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Draws text with the context's baseline/update-position alignment from the
// given point; returns the context's position afterwards (past the whole
// text, a glyph left out included). *drawn (when given): false when the
// context had no font to draw in or a glyph could not be loaded.
Point TextAtPoint(PG_DC* dc, Point at, const char16_t* text, int32_t count,
                  bool* drawn = nullptr) {
  uint32_t align = PG_SetTextAlign(dc, PG_TA_BASELINE | PG_TA_UPDATECP);
  PG_MoveTo(dc, at.x, at.y, nullptr);
  int32_t unloaded = 0;
  const bool ok = PF_TextOut(dc, at.x, at.y, text, count, &unloaded);
  if (drawn) *drawn = ok && unloaded == 0;
  Point p = PG_GetCurrentPosition(dc);
  PG_SetTextAlign(dc, align);
  return p;
}

// The pixel height a font is made at for a size.
int32_t HeightFor(float size) { return size < 0.5f ? -1 : -static_cast<int32_t>(std::lround(size)); }

// The logical font OSG_MakeFont asks for: the listed face, or the stock
// system font's face (its weight at least) for an id set in it; false for
// any other id the list lacks.
bool LogFontFor(int16_t fontId, float size, int32_t style, PF_LogFont* lf) {
  char16_t name[kFontNameLength];
  if (!FNT_GetFontName(name, static_cast<uint16_t>(fontId))) {
    const PF_Font* stock = PF_GetSystemFont();
    if (!FNT_SetInStockFace(static_cast<uint16_t>(fontId)) || !stock || !PF_GetLogFont(stock, lf))
      return false;
    lf->height = HeightFor(size);
    lf->width = 0;
    if (style & 1) lf->weight = std::max<int32_t>(lf->weight, 700);
    lf->italic = (style & 2) ? 1 : 0;
    return true;
  }
  *lf = PF_LogFont{};
  lf->height = HeightFor(size);
  lf->weight = (style & 1) ? 700 : 400;
  lf->italic = (style & 2) ? 1 : 0;
  lf->charSet = PF_DEFAULT_CHARSET;
  lf->outPrecision = PF_OUT_TT_PRECIS;
  STR_WideToUtf8(name, lf->faceName, sizeof lf->faceName - 1);
  return true;
}

// A font a port no longer selects: kept by a measuring batch when it can
// be handed out again, else freed.
void ReleaseFont(PG_Object* font) {
  if (!FNT_KeepFont(font)) OSG_DisposeFont(font);
}

}  // namespace

// ---- system fonts ---------------------------------------------------------------------

int OSG_GetDefaultGUILogFont(PF_LogFont* out) {
  if (!out) return kErrBadHandle;
  std::memset(out, 0, sizeof *out);
  PF_Font* f = PF_GetDefaultGUIFont();
  if (!f) return kErrBadHandle;
  PF_GetLogFont(f, out);
  return kNoErr;
}

namespace {

void MakeSystemFonts() {
  gSystemFontsWanted = false;
  PF_LogFont base;
  bool haveBase = OSG_GetDefaultGUILogFont(&base) == kNoErr;
  for (int i = 0; i < 8; ++i) {
    PF_Font* f = nullptr;
    if (haveBase) {
      PF_LogFont lf = base;
      lf.height = kSystemFonts[i].height;
      lf.weight = kSystemFonts[i].weight;
      lf.italic = kSystemFonts[i].italic;
      lf.width = lf.escapement = lf.orientation = 0;
      lf.underline = lf.strikeOut = 0;
      f = PF_CreateFont(&lf);
    }
    gSystemFonts[i] = f ? PG_Obj(f) : StockSystemFont();
  }
}

}  // namespace

void OSG_InitSystemFonts() {
  gSystemFontsWanted = true;
  // Ports must never delete these when they are disposed.
  OSG_SetSharedFontProc(IsSystemFont);
}

void OSG_DisposeSystemFonts() {
  gSystemFontsWanted = false;
  OSG_SetSharedFontProc(nullptr);
  for (PG_Object*& f : gSystemFonts) {
    if (f && f != StockSystemFont()) PG_DeleteObject(f);
    f = nullptr;
  }
}

PG_Object* OSG_GetSystemFont(SystemFontKind kind) {
  if (gSystemFontsWanted) MakeSystemFonts();
  for (int i = 0; i < 8; ++i)
    if (kSystemFonts[i].kind == kind) return gSystemFonts[i];
  return DefaultGUIFont();
}

SystemFontKind OSG_GetSystemFontKind(PG_Object* font) {
  if (!font) return 0;
  for (int i = 0; i < 8; ++i)
    if (gSystemFonts[i] == font) return kSystemFonts[i].kind;
  return 0;
}

void OSG_DisposeFont(PG_Object* font) {
  GPortRecord* rec = CurrentRecord();
  if (!font || !rec || IsSystemFont(font) || font == rec->savedFont) return;
  if (font == StockSystemFont()) return;
  if (rec->font == font) {
    rec->font = nullptr;
    rec->fontId = 0;
  }
  // A selected object cannot be freed: take it out of the context first.
  if (rec->dc && PG_GetCurrentObject(rec->dc, PG_ObjFont) == font)
    PG_SelectObject(rec->dc, StockSystemFont());
  PG_DeleteObject(font);
}

namespace {

// The current port's font becomes f, a font of no list id.
void UseUnlistedFont(PG_Object* f) {
  GPortRecord* rec = CurrentRecord();
  if (!rec || !rec->dc) return;
  rec->font = f;
  rec->fontId = 0;
  rec->fontSize = 0;
  rec->fontStyle = 0;
  PG_Object* old = PG_SelectObject(rec->dc, f);
  if (old && old != f) ReleaseFont(old);
}

}  // namespace

void OSG_UseSystemFont(SystemFontKind kind) {
  PG_Object* f = OSG_GetSystemFont(kind);
  UseUnlistedFont(f ? f : StockSystemFont());
}

void OSG_UseStockSystemFont() { UseUnlistedFont(StockSystemFont()); }

// ---- the port's font -----------------------------------------------------------------------

// What OSG_MakeFont notes on a font: the font list entry (as of the list's
// stamp) and what the logical font takes of the size and style, so that two
// asks that make the same logical font have the same tag.
PF_FontTag OSG_FontTag(int16_t fontId, float size, int32_t style) {
  const auto height = static_cast<uint32_t>(HeightFor(size));
  const uint64_t key = static_cast<uint16_t>(fontId) | (uint64_t{height} << 16) |
                       (static_cast<uint64_t>(style & 3) << 48);
  return {key, FNT_FontListStamp()};
}

bool OSG_FontMadeFor(PG_Object* font, int16_t fontId, float size, int32_t style) {
  const PF_Font* f = font && font != StockSystemFont() ? PF_FontOfObject(font) : nullptr;
  // The tag of a font made for a list id that has since gone, or under an
  // earlier list, holds another stamp.
  return f && fontId != 0 && PF_GetFontTag(f) == OSG_FontTag(fontId, size, style);
}

PF_Font* OSG_MakeFont(int16_t fontId, float size, int32_t style) {
  PF_LogFont lf;
  PF_Font* f = LogFontFor(fontId, size, style, &lf) ? PF_CreateFont(&lf) : nullptr;
  if (!f) return nullptr;
  PF_SetFontTag(f, OSG_FontTag(fontId, size, style));
  ++gFontsMade;
  return f;
}

int64_t OSG_CountFontsMade() { return gFontsMade; }

void OSG_SetFont(int16_t fontId, float size, int32_t style) {
  GPortRecord* rec = CurrentRecord();
  if (!rec || !rec->dc) return;
  const bool other = fontId != rec->fontId || style != rec->fontStyle ||
                     std::fabs(size - rec->fontSize) > 0.01f;
  // A measuring batch may hold the same font from an earlier text. It keeps
  // only fonts made for a listed id under the list as it is now, so a font it
  // hands back needs no search of the list.
  PG_Object* kept = other ? FNT_TakeKeptFont(OSG_FontTag(fontId, size, style)) : nullptr;
  const auto id = static_cast<uint16_t>(fontId);
  if (kept || (other && (FNT_FindFont(FNT_GetFontList(), id) || FNT_SetInStockFace(id)))) {
    PF_Font* f = kept ? nullptr : OSG_MakeFont(fontId, size, style);
    // A font that cannot be made leaves the port on the stock system font
    // with the new id, size and style recorded.
    rec->font = kept ? kept : f ? PG_Obj(f) : StockSystemFont();
    rec->fontId = fontId;
    rec->fontSize = size;
    rec->fontStyle = style;
  }
  PG_Object* use = rec->font ? rec->font : StockSystemFont();
  PG_Object* old = PG_SelectObject(rec->dc, use);
  if (old && old != use) ReleaseFont(old);
}

int OSG_GetFont(int16_t* style, float* size, int16_t* fontId) {
  GPortRecord* rec = CurrentRecord();
  bool has = rec && rec->font;
  if (style) *style = has ? static_cast<int16_t>(rec->fontStyle) : 0;
  if (size) *size = has ? rec->fontSize : 0;
  if (fontId) *fontId = has ? rec->fontId : 0;
  return has ? 1 : 0;
}

int OSG_SetTextStyle(const TextStyleFont* style) {
  if (!style) return kErrBadArg;
  OSG_SetFont(static_cast<int16_t>(style->fontId), style->size, style->face);
  return kNoErr;
}

int OSG_GetTextStyle(TextStyleFont* out) {
  if (!out) return 0;
  int16_t face = 0, id = 0;
  float size = 0;
  int r = OSG_GetFont(&face, &size, &id);
  out->fontId = static_cast<uint16_t>(id);
  out->face = static_cast<uint16_t>(face);
  out->size = size;
  return r;
}

float OSG_TextSize(float size) {
  GPortRecord* rec = CurrentRecord();
  if (!rec || !rec->font) return 0;
  float previous = rec->fontSize;
  if (rec->fontId != 0) OSG_SetFont(rec->fontId, size, rec->fontStyle);
  else rec->fontSize = size;
  return previous;
}

float OSG_GetTextSize() {
  GPortRecord* rec = CurrentRecord();
  return rec && rec->font ? rec->fontSize : 0;
}

int32_t OSG_TextFace(int16_t style) {
  GPortRecord* rec = CurrentRecord();
  if (!rec || !rec->font) return 0;
  int32_t previous = rec->fontStyle;
  if (rec->fontId != 0) OSG_SetFont(rec->fontId, rec->fontSize, style);
  else rec->fontStyle = style;
  return previous;
}

// ---- measuring -----------------------------------------------------------------------------

int OSG_MeasureText(const char16_t* text, float* height, float* width, int16_t length) {
  if (height) *height = 0;
  if (width) *width = 0;
  GPortRecord* rec = CurrentRecord();
  int32_t count = Length(text, length);
  if (!rec || !rec->dc) return kErrBadHandle;
  if (count == 0) return kNoErr;
  if (rec->font && IsSystemFont(rec->font)) {
    int32_t cx = 0, cy = 0;
    if (!PF_GetTextExtent(rec->dc, text, count, &cx, &cy)) return kErrGlyph;
    if (width) *width = static_cast<float>(cx);
    if (height) *height = static_cast<float>(cy);
    return kNoErr;
  }
  FloatBounds b;
  const bool whole = FNT_MeasureString(&b, text, count, static_cast<uint16_t>(rec->fontId),
                                       rec->fontSize, rec->fontStyle);
  if (width) *width = b.maxX - b.minX;
  if (height) *height = b.maxY - b.minY;
  return whole ? kNoErr : kErrGlyph;
}

int32_t OSG_TextWidth(const char16_t* text) {
  GPortRecord* rec = CurrentRecord();
  int32_t count = Length(text, 0);
  if (!rec || !rec->dc || count == 0) return 0;
  int32_t cx = 0;
  return PF_GetTextExtent(rec->dc, text, count, &cx, nullptr) ? cx : 0;
}

// ---- drawing ---------------------------------------------------------------------------------

namespace {

// The bitmap a not-xor text is drawn into, and the pen's start in it: room
// for all of the text's ink wherever it lies from the pen (a dash wholly
// above the baseline, an underscore wholly below it, a first glyph well
// right of the pen), with a pixel to spare on each side where the measured
// boxes and the drawn glyphs round apart. A system font is measured by its
// cells (its height, its advances), which hold its ink. 0, or the failure
// to measure the text whole (which would cut it off, or give no bitmap).
int NotXorBitmap(GPortRecord* rec, const char16_t* text, int32_t count, Rect* bounds,
                 Point* start) {
  if (rec->font && IsSystemFont(rec->font)) {
    float h = 0, w = 0;
    if (int st = OSG_MeasureText(text, &h, &w, static_cast<int16_t>(count))) return st;
    *bounds = {0, 0, static_cast<int32_t>(2 * h), static_cast<int32_t>(w + 1)};
    *start = {0, static_cast<int32_t>(h + 1)};
    return kNoErr;
  }
  FloatBounds b;
  if (!FNT_MeasureString(&b, text, count, static_cast<uint16_t>(rec->fontId), rec->fontSize,
                         rec->fontStyle))
    return kErrGlyph;
  // y up from the baseline in the measure, down in the bitmap.
  const int32_t left = static_cast<int32_t>(std::floor(std::min(b.minX, 0.0f))) - 1;
  const int32_t right = static_cast<int32_t>(std::ceil(std::max(b.maxX, 0.0f))) + 1;
  const int32_t above = static_cast<int32_t>(std::ceil(std::max(b.maxY, 0.0f))) + 1;
  const int32_t below = static_cast<int32_t>(std::ceil(std::max(-b.minY, 0.0f))) + 1;
  *bounds = {0, 0, above + below, right - left};
  *start = {-left, above};
  return kNoErr;
}

}  // namespace

int OSG_DrawText(const char16_t* text, int16_t length) {
  GPort port = OSG_GetCurrentPort();
  GPortRecord* rec = OSG_PortRecord(port);
  if (!rec || !rec->dc) return kErrBadHandle;
  int32_t count = Length(text, length);
  if (count == 0) return kNoErr;
  OSG_RealizePen();
  PG_SetTextColor(rec->dc, OSG_PortRGBToColor(&rec->foreColor));
  bool drawn = true;
  if (OSG_GetPenMode() != kPenModeNotXor) {
    int bk = PG_SetBkMode(rec->dc, PG_TRANSPARENT);
    rec->penPosition = TextAtPoint(rec->dc, rec->penPosition, text, count, &drawn);
    PG_SetBkMode(rec->dc, bk);
    return drawn ? kNoErr : kErrGlyph;
  }
  // Not-xor: the text goes through a 1-bit bitmap combined with not-xor, so
  // that drawing it twice restores the background.
  int16_t fontId = rec->fontId;
  float size = rec->fontSize;
  int32_t style = rec->fontStyle;
  SystemFontKind kind = fontId == 0 ? OSG_GetSystemFontKind(rec->font) : 0;
  Rect bounds;
  Point start;
  if (int st = NotXorBitmap(rec, text, count, &bounds, &start)) return st;
  if (bounds.bottom <= 0 || bounds.right <= 0) return kNoErr;
  GPort bitmapPort = nullptr;
  int status = OSG_NewOffscreenPort(&bitmapPort, &bounds, 1);
  if (status != kNoErr || !bitmapPort) return status != kNoErr ? status : kErrMemory;
  Point end = start;
  OSG_SetPort(bitmapPort);
  OSG_EraseRect(&bounds);
  if (fontId != 0) OSG_SetFont(fontId, size, style);
  else OSG_UseSystemFont(kind);
  if (GPortRecord* b = OSG_PortRecord(bitmapPort)) {
    PG_SetTextColor(b->dc, PG_RGB(0, 0, 0));
    PG_SetBkMode(b->dc, PG_TRANSPARENT);
    end = TextAtPoint(b->dc, start, text, count, &drawn);
  }
  OSG_RestorePort(bitmapPort);
  Point pen = rec->penPosition;
  Rect dst{bounds.top + pen.y - start.y, bounds.left + pen.x - start.x,
           bounds.bottom + pen.y - start.y, bounds.right + pen.x - start.x};
  // A bitmap the text could not be drawn into is not combined: it would
  // invert the background where the text belongs.
  status = drawn ? OSG_CopyBits(&bounds, port, bitmapPort, &dst, kPenModeNotXor) : kErrGlyph;
  rec->penPosition.x += end.x - start.x;
  PG_MoveTo(rec->dc, rec->penPosition.x, rec->penPosition.y, nullptr);
  OSG_DisposePort(bitmapPort);
  return status;
}

int OSG_DrawChar(char16_t ch) {
  GPortRecord* rec = CurrentRecord();
  if (!rec || !rec->dc) return kErrBadHandle;
  int bk = PG_SetBkMode(rec->dc, PG_TRANSPARENT);
  bool drawn = true;
  TextAtPoint(rec->dc, rec->penPosition, &ch, 1, &drawn);
  PG_SetBkMode(rec->dc, bk);
  return drawn ? kNoErr : kErrGlyph;
}
