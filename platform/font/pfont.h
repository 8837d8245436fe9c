// pfont.h: fonts of the drawing layer: font objects made from a face name, a
// height, a weight and an italic flag (the classic logical font), the
// catalogue of installed families with the metric-compatible aliases of the
// Windows face names, the font's own tables, glyph metrics and outlines,
// text metrics, and text drawn into and measured on device contexts.
//
// Faces come from fontconfig's list of installed files (plus files added with
// PF_AddFontFile) and are read with FreeType. Matching is our own and
// deterministic: the requested face name (after the alias table) picks a
// family ignoring case; within it the member closest in weight with the right
// slant wins, sfnt files (TrueType, then CFF) before Type 1 files. A face name
// that names no family falls back to the default GUI face. Missing bold or
// italic members are synthesised (emboldened or slanted outlines).
//
// Face names are UTF-8 (the legacy family names, name id 1, as the classic
// enumeration shows them).
//
// Geometry: glyph outlines and metrics are exact scalings of the font units
// (no hinting), so that values at the em size equal the font's own numbers.
// Glyph boxes round outwards to whole pixels. Text is rasterised without
// antialiasing: a glyph covers the pixels whose centres lie inside its
// outline (non-zero winding), small text with its thin strokes kept (see
// PF_TextRaster), through the device context's path and region calls, so every
// surface depth, the clip and sink contexts all work alike.
//
// Ownership: PF_CreateFont objects belong to the caller and are freed with
// PG_DeleteObject (which refuses while one is selected). The default GUI font
// and the stock system font are never deleted.
// Threads: the catalogue is built once under a lock; font objects and device
// contexts belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "base/qortypes.h"

// Text is rasterised by its size (the em in pixels, PF_TextRaster): below
// PF_kTinyTextEm every stroke of a glyph is thinner than a pixel, so it takes
// the pixels it covers by half, and those it covers by a quarter where no
// neighbour in the row or column is covered more (PG_RasterArea). Below
// PF_kSmallTextEm the stems are a pixel wide but the hairlines of serif and
// typewriter faces are not (centres lose them up to an em of about 32
// pixels, a cap height of about 21): a glyph takes the pixels whose centres
// it covers, and where a stroke holds no centre across its width the pixel
// it covers most (PG_RasterStrokes), so that it is no heavier than its
// outline and its gaps stay open. Larger text takes the centres.
constexpr double PF_kTinyTextEm = 12;
constexpr double PF_kSmallTextEm = 36;
inline int PF_TextRaster(double em) {
  return em < PF_kTinyTextEm ? PG_RasterArea : em < PF_kSmallTextEm ? PG_RasterStrokes : PG_RasterCentres;
}

// ---- logical fonts ------------------------------------------------------------------

// What a font is made from (the classic LOGFONT).
struct PF_LogFont {
  int32_t height;       // < 0: em height in pixels; > 0: cell height (ascent + descent);
                        // 0: the default of 12 pixels
  int32_t width;        // kept, not used (0)
  int32_t escapement;   // kept, not used (0)
  int32_t orientation;  // kept, not used (0)
  int32_t weight;       // 400 normal, 700 bold; 600 and above count as bold; 0 normal
  uint8_t italic;
  uint8_t underline;    // kept, not drawn
  uint8_t strikeOut;    // kept, not drawn
  uint8_t charSet;      // 1 DEFAULT_CHARSET
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char faceName[32];    // UTF-8, zero-terminated
};

constexpr uint8_t PF_DEFAULT_CHARSET = 1;
constexpr uint8_t PF_OUT_TT_PRECIS = 4;

struct PF_Font;

// Makes a font object. Null for a null record or when no face at all is
// installed (nothing to fall back on) or on no memory.
PF_Font* PF_CreateFont(const PF_LogFont* logFont);

// The font object behind a selected object: null for null, for objects that
// are not fonts of this layer; the stock system font (a bare font object)
// gives PF_GetSystemFont().
PF_Font* PF_FontOfObject(PG_Object* object);
inline PG_Object* PG_Obj(PF_Font* f) { return reinterpret_cast<PG_Object*>(f); }

// The record the font was made from (the face name as asked for).
bool PF_GetLogFont(const PF_Font* font, PF_LogFont* out);

// Two words the code that made a font may attach to it, to know it again
// without comparing its whole record (the font layer above notes the font
// list entry and size it made the font for). This layer gives them no
// meaning; a new font has both zero. Ignored for a null font.
struct PF_FontTag {
  uint64_t key;
  uint64_t stamp;
  bool operator==(const PF_FontTag&) const = default;
};
void PF_SetFontTag(PF_Font* font, PF_FontTag tag);
// The tag set last; zero for a null font or one never tagged.
PF_FontTag PF_GetFontTag(const PF_Font* font);

// The stock default GUI font ("Arial", 11 pixels, normal) and the stock system
// font's face (the default GUI face at 16 pixels, bold). Both are stock
// objects made on first use; null only when no face is installed.
PF_Font* PF_GetDefaultGUIFont();
// The default GUI font when it was made already, else null (without making
// it: making it reads the system's font configuration).
PF_Font* PF_DefaultGUIFontIfMade();
PF_Font* PF_GetSystemFont();

// The font selected into the context (the system font for the stock system
// font or when none of this layer is selected).
PF_Font* PF_DCFont(PG_DC* dc);

// ---- the catalogue ---------------------------------------------------------------------

// Font types of the enumeration (the classic bit values).
constexpr int PF_RASTER_FONTTYPE = 1, PF_DEVICE_FONTTYPE = 2, PF_TRUETYPE_FONTTYPE = 4;

struct PF_FamilyInfo {
  const char* faceName;   // UTF-8; valid during the callback
  int fontType;           // PF_TRUETYPE_FONTTYPE for sfnt families,
                          // PF_DEVICE_FONTTYPE for families of Type 1 files
  int charSet;            // classic character-set number (0 ANSI, 2 symbol, 128
                          // Shift-JIS, 129 Hangul, 134 GB2312, 136 Big5, 161 Greek,
                          // 162 Turkish, 177 Hebrew, 178 Arabic, 186 Baltic,
                          // 204 Cyrillic, 238 Central European)
  bool alias;             // a Windows face name standing for an installed family
};

// Calls proc for every family once per character set it covers, families in
// name order (byte order of the UTF-8 names), aliases among them. Stops when
// proc returns false; returns false then, true when all were reported.
using PF_FamilyProc = bool (*)(const PF_FamilyInfo* info, void* context);
bool PF_EnumFontFamilies(PF_FamilyProc proc, void* context);

// Adds the faces of a font file to the catalogue (tests and private fonts).
// False when FreeType cannot open it.
bool PF_AddFontFile(const char* path);

// The installed family a face name stands for: the alias target (for
// "Arial", "Times New Roman", "Courier New", "Helvetica", "Times", "Courier",
// "Symbol") when that family is installed, else the name itself. out gets
// UTF-8; false when no family of that name exists.
bool PF_ResolveFamily(const char* faceName, char* out, size_t outSize);

// The PostScript name of the face a font of that face name, weight and slant
// would use (UTF-8), as the catalogue holds it from fontconfig's cache: no
// file is opened. False when the name names no family (no fallback), the
// face has no PostScript name or it does not fit.
bool PF_GetMemberPostScriptName(const char* faceName, int32_t weight, bool italic, char* out,
                                size_t outSize);

// The installed family that fontconfig's rules substitute for a face name
// that names none (a family of another system, a generic name such as
// "sans-serif"), asked with the weight (400 normal, 700 bold) and slant: the
// family of fontconfig's best match, when it is in the catalogue. out gets
// UTF-8; false when fontconfig answers nothing installed here.
bool PF_MatchFamily(const char* faceName, int32_t weight, bool italic, char* out, size_t outSize);

// ---- what a font object tells -----------------------------------------------------------

// The matched file, face index within it, and whether bold or italic are
// synthesised. path may be null.
struct PF_FaceInfo {
  const char* path;        // valid as long as the font
  int32_t faceIndex;
  const char* familyName;  // the family as enumerated
  const char* format;      // "TrueType", "CFF", "Type 1", ...
  bool syntheticBold;
  bool syntheticItalic;
  double emPixels;         // the em height in pixels the font draws at
  int32_t unitsPerEm;
};
bool PF_GetFaceInfo(const PF_Font* font, PF_FaceInfo* out);

// Text metrics in pixels at the font's size (rounded): ascent and descent
// from the OS/2 Windows metrics (else the face's bounding box), height =
// ascent + descent, internal leading = height - em height.
struct PF_TextMetrics {
  int32_t height, ascent, descent, internalLeading, externalLeading;
  int32_t aveCharWidth, maxCharWidth;
  int32_t weight;
  uint8_t italic;
  uint8_t charSet;
};
bool PF_GetTextMetrics(const PF_Font* font, PF_TextMetrics* out);

// The em square in font units (otmEMSquare); 0 for null.
int32_t PF_GetEmSquare(const PF_Font* font);

// The classic character set of the face (see PF_FamilyInfo): from the OS/2
// code-page bits, the first of symbol, Shift-JIS, GB2312, Hangul, Big5 that
// is set, else ANSI (0). Type 1 faces: symbol for a non-standard encoding.
int PF_GetTextCharset(const PF_Font* font);

// Reads bytes of a table of the font's file (tag as four ASCII characters
// big-endian in an u32, 0 = the whole file) from offset: buffer null or size
// 0 gives the table's length from offset; otherwise copies up to size bytes
// and returns the count copied (fewer at the end of the table). -1 when the
// table (or the file) is missing or offset is past its end.
int64_t PF_GetFontData(const PF_Font* font, uint32_t tag, uint32_t offset, void* buffer,
                       uint32_t size);

// The PostScript name of the face (UTF-8) into out; its length, 0 when none.
int32_t PF_GetPostScriptName(const PF_Font* font, char* out, size_t outSize);

// The glyph index of a character in the face's Unicode map (symbol faces:
// also tried at 0xF000 + the character); 0 when unmapped.
uint32_t PF_GetCharIndex(const PF_Font* font, uint32_t ch);

// ---- glyphs -------------------------------------------------------------------------------

// GLYPHMETRICS: black box (at least 1 x 1, even for empty glyphs), origin of
// the box's top-left relative to the pen (y up), advance.
struct PF_GlyphMetrics {
  uint32_t blackBoxX;
  uint32_t blackBoxY;
  Point glyphOrigin;
  int16_t cellIncX;
  int16_t cellIncY;
};

// Glyph outline formats.
constexpr int PF_GGO_METRICS = 0, PF_GGO_NATIVE = 2;

// Outline records (the classic TTPOLYGONHEADER and TTPOLYCURVE), packed in
// host byte order: header 16 bytes (byte size of the polygon with its curves,
// type PF_TT_POLYGON_TYPE, start point), then curve records of 4 bytes (type,
// point count) plus 8 bytes a point. Points are 16.16 fixed, y up. Line
// records (1) list end points; quadratic records (2) list B-spline points in
// which all but the last are control points and the on-curve points between
// two controls are their midpoints. Cubic outlines are approximated by
// quadratics within 1/32 pixel.
constexpr uint32_t PF_TT_POLYGON_TYPE = 24;
constexpr uint16_t PF_TT_PRIM_LINE = 1, PF_TT_PRIM_QSPLINE = 2;
struct PF_PointFX {
  int32_t x, y;  // 16.16
};
struct PF_PolygonHeader {
  uint32_t cb;
  uint32_t type;
  PF_PointFX start;
};
struct PF_PolyCurveHead {
  uint16_t type;
  uint16_t count;
};
static_assert(sizeof(PF_PointFX) == 8 && sizeof(PF_PolygonHeader) == 16);
static_assert(sizeof(PF_PolyCurveHead) == 4);

// A 2 x 2 transform of the glyph (the classic MAT2): x' = eM11 x + eM21 y,
// y' = eM12 x + eM22 y (y up).
struct PF_Mat2 {
  double eM11, eM12, eM21, eM22;
};

// GetGlyphOutline of a UTF-16 code unit (or any code point). PF_GGO_METRICS
// fills metrics and returns 0 (1 for an empty glyph is not used: 0 too);
// PF_GGO_NATIVE fills metrics and, with a buffer of at least the outline's
// size, the outline; it returns the outline's byte size (0 for a glyph
// without contours). -1 for a null font, an unknown format, a glyph that
// cannot be loaded, or a buffer too small (non-zero size). mat null: identity.
int64_t PF_GetGlyphOutline(const PF_Font* font, uint32_t ch, int format,
                           PF_GlyphMetrics* metrics, uint32_t bufferSize, void* buffer,
                           const PF_Mat2* mat);

// Advance of a character in pixels (unrounded), also of a glyph that cannot
// be loaded (from the font's metrics, else the missing glyph's); 0 when the
// font has neither.
double PF_GetCharAdvance(const PF_Font* font, uint32_t ch);

// ---- text on device contexts ----------------------------------------------------------------

// GetTextExtentPoint32: cx = sum of the rounded advances, cy = the font's
// height. False for a null context or a negative count.
bool PF_GetTextExtent(PG_DC* dc, const char16_t* text, int32_t count, int32_t* cx,
                      int32_t* cy);

// TextOutW with the context's selected font, text colour, back mode and
// colour and text alignment: y is the baseline with PG_TA_BASELINE, the cell
// top otherwise; with PG_TA_UPDATECP the text starts at the current position
// (x, y ignored) and the position advances by the text's advance. When the
// context records a path, the glyph outlines are added to it instead of
// painted. Characters are code units; surrogate pairs draw one glyph.
// A glyph the font engine cannot load (a damaged outline) is left out, but
// the pen moves on by its advance (from the font's metrics, else the
// missing glyph's), as PF_GetTextExtent counts it, so that the glyphs after
// it land where they belong; *unloaded (when given) gets the number of
// glyphs left out, 0 when the whole text was drawn. False (nothing drawn)
// for a null context, a negative count or a context without a font.
bool PF_TextOut(PG_DC* dc, int32_t x, int32_t y, const char16_t* text, int32_t count,
                int32_t* unloaded = nullptr);

// ---- the Type 1 service ---------------------------------------------------------------------

// A stand-in for the Type 1 font service over the installed Type 1 files
// (.pfb or .pfa). Present when at least one Type 1 file is installed.
bool PF_T1ServicePresent();
// Whether the face (a family or alias name, UTF-8) has a Type 1 file of the
// style (weight 600 or more: bold).
bool PF_T1FontAvailable(const char* faceName, int32_t weight, bool italic);
// The PostScript name of that file (UTF-8); false when not available.
bool PF_T1GetPostScriptName(const char* faceName, int32_t weight, bool italic, char* out,
                            size_t outSize);
// The path of that file; false when not available or the path does not fit.
bool PF_T1GetFontPath(const char* faceName, int32_t weight, bool italic, char* out,
                      size_t outSize);
