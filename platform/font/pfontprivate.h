// pfontprivate.h: the catalogue records and the font object behind pfont.h,
// shared by the font layer's source files.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdiprivate.h"

// One face of one installed file.
struct pf_Member {
  std::string path;
  int32_t index;
  std::string format;      // FreeType's font format name
  bool bold, italic;
  int32_t weight;          // 100..900
  std::string psName;
  uint32_t codePages1;     // OS/2 ulCodePageRange1 (0 when missing)
  bool sfnt;
  bool type1;
  bool customEncoding;     // Type 1 file with an encoding other than StandardEncoding
  // codePages1 and customEncoding are read (opening the face) on first need
  // by pf_MemberDetails; the catalogue is built without opening any file.
  bool detailed = false;
};

struct pf_Family {
  std::string name;        // legacy family name (UTF-8)
  std::string key;         // lower-case ASCII key
  std::vector<pf_Member> members;
};

// The catalogue; built on first use. Families never move once added (a deque).
struct pf_Catalog {
  std::mutex lock;
  bool built = false;
  std::deque<pf_Family> families;
};

// Builds the catalogue if needed and returns it (never null).
pf_Catalog* pf_GetCatalog();
// The family of a face name (aliases resolved); null when none. The
// catalogue must be built.
const pf_Family* pf_FindFamily(const char* faceName);
// The best member of a family for weight and italic.
const pf_Member* pf_ChooseMember(const pf_Family* family, int32_t weight, bool italic);
// Reads the members' code pages and Type 1 encoding if not yet read (opens
// the face once; takes the catalogue lock). A face that cannot be opened
// keeps no code pages.
void pf_MemberDetails(const pf_Member* m);
// The OS/2 code pages (ulCodePageRange1) of face index of an sfnt file or
// collection, read from the file without a face reader. False when the file
// is no sfnt this reader knows, has no OS/2 table or one too short for its
// version: the caller then opens the face (*codePages1 is 0).
bool pf_ReadSfntCodePages(const char* path, int32_t index, uint32_t* codePages1);
// The OS/2 code pages and the Type 1 custom-encoding flag of an open face.
void pf_FaceDetails(FT_Face face, uint32_t* codePages1, bool* customEncoding);
// The shared FreeType library (created once).
FT_Library pf_Library();
// Lower-case ASCII copy.
std::string pf_Lower(const char* s);

// The open face of a file's face index, shared by every caller that holds it
// (pfacecache.cpp): opened on first acquire, counted, and after the last
// release kept on a least-recently-used list of idle faces, closed when more
// than the idle limit wait there. Null when FreeType cannot open it. Callers
// must not change the face's state beyond loading a glyph (the character map
// is chosen the same way by every font of the face).
FT_Face pf_AcquireFace(const std::string& path, int32_t index);
void pf_ReleaseFace(FT_Face face);
// How many idle faces stay open (16 at start); closes the surplus now.
void pf_SetIdleFaceLimit(size_t limit);
struct pf_FaceCacheStats {
  uint64_t opens = 0;  // faces opened since the process started
  size_t open = 0;     // faces open now (in use or idle)
  size_t idle = 0;     // of those, the idle ones
};
pf_FaceCacheStats pf_GetFaceCacheStats();

struct PF_Font {
  PG_Object header;
  PF_LogFont log;
  std::string path;
  int32_t faceIndex;
  std::string family;
  std::string format;
  bool sfnt;
  bool type1;
  bool customEncoding;
  bool synBold, synItalic;
  FT_Face face;
  int32_t unitsPerEm;
  double em;               // pixels per em
  double scale;            // pixels per font unit
  int32_t ascentUnits, descentUnits;  // Windows ascent and descent (font units, descent > 0)
  int32_t averageUnits;    // the OS/2 table's average width (font units); 0 without one
  uint32_t codePages1;
  bool symbolMap;          // the face maps characters through the symbol area
  PF_FontTag tag;          // what its maker made it for (PF_SetFontTag); zero at first
  PF_TextMetrics metrics;  // worked out when made; the average width only when
                           // the face gives one (else measured when asked)
  mutable uint32_t glyphFace = 0;  // the glyph cache's number for the face (0: not yet asked)
};

// Loads a glyph (by character) in font units with the synthetic styles
// applied. False when it cannot be loaded. advanceUnits receives the advance.
bool pf_LoadGlyph(const PF_Font* font, uint32_t ch, double* advanceUnits);
// The advance (font units, with the synthetic bold's widening) of a glyph,
// also of one that cannot be loaded: from the font's metrics, else the
// missing glyph's. False when the font has neither.
bool pf_GlyphAdvance(const PF_Font* font, uint32_t ch, double* advanceUnits);

// ---- the glyph cache (pfglyphcache.cpp) ----

// One glyph of one face at one size and transform, as PF_GetGlyphOutline
// gives it: loaded or not, its metrics and outline records.
struct pf_Glyph {
  bool loaded = false;
  PF_GlyphMetrics metrics{};
  std::vector<uint8_t> records;
};
// The glyph, made by make(font, ch, mat, out) on first use and kept:
// make answers false when the glyph could not be made for a passing reason
// (memory), and such a glyph is not kept. Null when it could not be made.
using pf_MakeGlyph = bool (*)(const PF_Font* font, uint32_t ch, const PF_Mat2* mat, pf_Glyph* out);
std::shared_ptr<const pf_Glyph> pf_CachedGlyph(const PF_Font* font, uint32_t ch, const PF_Mat2* mat,
                                               pf_MakeGlyph make);
// The advance of a character in font units as PF_GetCharAdvance takes it
// (the loaded glyph's, else the font's metrics'), false when it has none;
// worked out by get(font, ch, &units) on first use and kept.
using pf_GetAdvance = bool (*)(const PF_Font* font, uint32_t ch, double* units);
bool pf_CachedAdvance(const PF_Font* font, uint32_t ch, double* units, pf_GetAdvance get);
// The glyph of the font through the cache (PF_GetGlyphOutline's answer);
// null for a null font or when memory ran out.
std::shared_ptr<const pf_Glyph> pf_GlyphOf(const PF_Font* font, uint32_t ch, const PF_Mat2* mat);
// What the cache holds, for tests: glyphs and their records' bytes; and a
// smaller bound on those bytes (0 restores the default), which empties it.
struct pf_GlyphCacheStats {
  size_t glyphs = 0;
  size_t bytes = 0;
  uint64_t made = 0;  // glyphs made since the process started
};
pf_GlyphCacheStats pf_GetGlyphCacheStats();
void pf_SetGlyphCacheLimit(size_t bytes);

// pg_ScanFiguresCovered of the figures of tiny text in the winding rule,
// through a cache of earlier scans of the same relative points
// (pfcoverage.cpp): the same spans appended to out.
void pf_ScanTinyText(const PG_FixedPoint* points, size_t count, const Rect& limit, std::vector<PG_Span>* out);

// A glyph's figures and pixels relative to its origin (a whole device
// pixel), kept after first use (pfglyphraster.cpp) for one way of
// rasterising text (PF_TextRaster). points are 1/256 pixel, y down; their
// box (min, max) and its pixels (left, top, w, h) when there are any. When
// kept (the box small enough): centres, the spans of the pixel centres the
// figures hold in the winding rule (not for PG_RasterArea), and samples,
// w * PG_kSamplesPerPixel by h * PG_kSamplesPerPixel flags of the samples
// they hold (not for PG_RasterCentres).
struct pf_GlyphRaster {
  std::shared_ptr<const pf_Glyph> glyph;  // kept alive: the cache's key is its address
  std::vector<PG_FixedPoint> points;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int64_t left = 0, top = 0, w = 0, h = 0;
  bool kept = false;
  std::vector<PG_Span> centres;
  std::vector<uint8_t> samples;
  // PG_RasterStrokes only, w by h each: the covered samples of each pixel,
  // whether its centre is inside, and whether the rule takes it when the
  // glyph stands alone (its own grid, its box).
  std::vector<uint8_t> counts, inside, taken;
};
// Fills out with the glyph's figures relative to its origin.
using pf_GlyphPoints = void (*)(const pf_Glyph& glyph, std::vector<PG_FixedPoint>* out);
std::shared_ptr<const pf_GlyphRaster> pf_KeptGlyphRaster(const std::shared_ptr<const pf_Glyph>& glyph,
                                                         int raster, pf_GlyphPoints pointsOf);
// What this thread's cache holds, for tests; and a smaller bound on its
// bytes (0 restores the default), which empties it.
struct pf_GlyphRasterStats {
  size_t glyphs = 0;
  size_t bytes = 0;
};
pf_GlyphRasterStats pf_GetGlyphRasterStats();
void pf_SetGlyphRasterLimit(size_t bytes);

// Builds the outline records of the loaded glyph through the transform
// (font units to 16.16 output): x' = t[0] x + t[2] y, y' = t[1] x + t[3] y.
void pf_OutlineRecords(const FT_Outline* outline, const double t[4], std::vector<uint8_t>* out);
