// fontlist.h: the global font list that gives every installed face a small
// id, its entries, the default font, PostScript names, width tables and the
// measuring functions built on them.
//
// Ids run from 1 to 32766 in the order the faces were enumerated (so they
// differ between runs: files store face names); 0 means the ids ran out,
// 0xFFFF not found or not yet assigned. The list is a Handle of FontEntry
// records sorted by exact UTF-16 face name.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/port/gport.h"
#include "base/qortypes.h"

// Kinds of face.
enum FontKind : uint8_t { kFontKindUnknown = 0, kFontKindType1 = 1, kFontKindTrueType = 2 };

// Style-variant bits of an entry.
constexpr uint16_t kFontHasBold = 0x10, kFontHasItalic = 0x20, kFontHasBoldItalic = 0x40;

constexpr uint16_t kFontIdNone = 0xFFFF;
constexpr uint16_t kFontIdMax = 32766;
constexpr int kFontNameLength = 64;  // characters with the terminator

// Width table: the em size and five arrays (black-box widths, heights,
// origin x, origin y, advances), each of 5 style slots x 256 characters.
struct FontWidthTable {
  float emSize;
  int16_t values[5][5 * 256];
};

struct FontEntry {
  uint16_t fontId;
  uint8_t kind;           // FontKind
  uint8_t encodingFlag;   // Type 1: 1 for an encoding other than StandardEncoding
  char16_t faceName[kFontNameLength];
  char16_t postScriptName[kFontNameLength];
  Handle boldName;        // UTF-16, NUL-terminated, or null
  Handle italicName;
  Handle boldItalicName;
  uint16_t variants;      // kFontHas* bits
  int32_t usedVariants;   // lists of the fonts an export uses: 1 bold, 2 italic, 4 bold
                          // italic used; FNT_AddFont clears it
  Handle widthTable;      // FontWidthTable, or null
  int32_t useCount;       // uses the readers counted (the first builds the width table)
};

// ---- lists ------------------------------------------------------------------------------

// A new empty list; status of SL_NewHandle.
int FNT_NewFontList(Handle* out);
// Frees every entry's Handles (last entry first) and the list; null ignored.
void FNT_DisposeFontList(Handle list);
// Copies the entry into the list: an id of 0xFFFF becomes the lowest free id
// (0 when all are taken); the entry goes before the first entry whose face
// name compares greater (exact UTF-16 order). kErrGlyph for a null list.
int FNT_AddFont(Handle list, const FontEntry* entry);
// Entries in the list and the entry at an index (null when out of range).
// Pointers are valid until the list changes.
int32_t FNT_CountFonts(Handle list);
FontEntry* FNT_GetFontEntry(Handle list, int32_t index);
// The first entry with the id, or null. The global list is searched through
// an index of its ids (and names, below), built again after it changed.
FontEntry* FNT_FindFont(Handle list, uint16_t fontId);
// The first entry whose face name equals the name ignoring case; null for a
// null list, a null or an empty name.
FontEntry* FNT_FindFontByName(Handle list, const char16_t* name);

// ---- the global list --------------------------------------------------------------------

// Builds the global list from the enumeration; on failure the list stays
// null. Called once at start-up; a second call replaces the list.
int FNT_BuildFontList();
// Asks for that build at the list's first use instead (start-up: a start
// that draws no text does not read the system's fonts); with
// onlyWithSystemFonts, only when the system fonts then work.
void FNT_BuildFontListOnFirstUse(bool onlyWithSystemFonts);
// The global list when it is built, else null (without building it).
Handle FNT_FontListIfBuilt();
// Disposes the global list (shutdown).
void FNT_DisposeGlobalFontList();
// Frees the fonts measuring keeps (at the em size, and those a measuring
// batch set aside) and what they measured: a new list may give their ids to
// other faces. Every change of the global list does this.
void FNT_ForgetMeasuringFonts();
// Changes whenever FNT_ForgetMeasuringFonts lets go of what measuring kept
// (every change of the global list does so); never 0. What was learnt of
// the measuring fonts, such as the id a font is set in and its line
// metrics, holds only while the stamp is the same.
uint64_t FNT_MeasuringStamp();
// The global list (null before it is built or after a failure).
Handle FNT_GetFontList();
// Changes whenever the global list's entries change: disposed, or added to
// (building it does both); never 0. What was learnt of its ids, such as the
// face a font was made for, holds only while the stamp is the same.
uint64_t FNT_FontListStamp();
// Fills a list from the enumeration of installed families; 0, or kErrGlyph.
int FNT_EnumFonts(Handle list);

// Id of a face name, or -1.
int32_t FNT_GetFontID(const char16_t* name);
// Id of the listed face that the system's font configuration substitutes
// for a face name the list does not hold, asked in the style (bit 0 bold,
// bit 1 italic); -1 when it names nothing listed.
int32_t FNT_MatchFontID(const char16_t* name, int32_t style);
// The face name into out (64 characters); false and an empty text when the
// id is unknown.
bool FNT_GetFontName(char16_t* out, uint16_t fontId);
// FontKind of the id; 0 when unknown.
int FNT_GetFontKind(uint16_t fontId);
// FontKind, and the style-variant bits (0 when unknown).
int FNT_GetFontStyles(uint16_t* variants, uint16_t fontId);
// Id of the default font (the default GUI face, else "Arial"), cached once
// found; 0xFFFF when neither is listed (looked up again once the global list
// was rebuilt or has grown).
uint16_t FNT_DefaultFontID();
// Whether text in the id is set in the stock system font's face: an id
// other than 0 that the global list lacks while it lists no default font to
// stand in for it either (0xFFFF included). Such text is measured
// (FNT_FillCharAdvances, FNT_GetCharBox, the measuring font's metrics) and
// drawn (OSG_SetFont, OSG_MakeFont) in that face at its own size and style,
// so that its box and its ink agree.
bool FNT_SetInStockFace(uint16_t fontId);
// The PostScript name of a style (bit 0 bold, bit 1 italic) into out (64
// characters). "Courier" and false for an id not in the list.
bool FNT_GetPostScriptName(Handle list, uint16_t fontId, char16_t* out, int32_t style);
// Fetches and stores a PostScript name of an entry (style 0-3); true when one
// was found.
bool FNT_FetchPostScriptName(FontEntry* entry, int32_t style);
// Encoding flag of a Type 1 outline file (PFB or PFA): 1 when "/Encoding "
// names something other than StandardEncoding; 0 otherwise or on any
// failure. path is UTF-8.
uint8_t FNT_ProbeType1FileEncoding(const char* path);
// The same for a face through the font service.
uint8_t FNT_ProbeType1Encoding(const char16_t* faceName);
// Script code of the font's character set (with a current port; 256
// without one): 1792 Hangul, 2048 GB2312, 2304 Shift-JIS, 2560 Big5, 768
// Greek, 1024 Cyrillic, 1280 Hebrew, 1536 Arabic, 512 Central European, 0
// symbol, 256 everything else.
int FNT_GetFontCharset(uint16_t fontId);

// ---- width tables and measuring ------------------------------------------------------------

// Makes the entry's width table unless it has one; on failure none is kept.
int FNT_BuildWidthTable(FontEntry* entry);
// The box of a character at a size; false and a zero box when the id is
// neither in the global list nor set in the stock system font's face.
bool FNT_GetCharBox(GlyphBox* out, const char16_t* ch, uint16_t fontId, float size,
                    int32_t style);
// New Ptr of count advances (each a + spacing x a); null for no text, count
// 0 or no memory. The caller frees it with OSM_DisposePtr.
float* FNT_GetCharAdvances(int32_t count, const char16_t* text, uint16_t fontId, float size,
                           int32_t style, float spacing);
// The same advances into out (room for count), for callers that measure
// often and keep their own buffer. Nothing for no text or count 0. Advances
// are 0 for an id neither listed nor set in the stock system font's face. A
// glyph the font engine cannot load has the advance the platform's text
// output moves its pen by (the font's metrics, else the missing glyph's).
void FNT_FillCharAdvances(float* out, int32_t count, const char16_t* text, uint16_t fontId,
                          float size, int32_t style, float spacing);
// Bounds of the set string (y up, origin on the baseline at the first pen
// position); all zero for no text or count 0. False when a character has no
// box (FNT_GetCharBox): the bounds are then those of the others, as if it
// took no room.
bool FNT_MeasureString(FloatBounds* out, const char16_t* text, int32_t count, uint16_t fontId,
                       float size, int32_t style);
// (ascent without internal leading, descent, 1) of the current port's font
// (measured plain); false without a port or font.
bool FNT_GetPortFontMetrics(FloatPoint3D* out);

// ---- the measuring font ---------------------------------------------------------------

// Text layout measures in a font of its own, not the current port's: no port
// is needed, selecting a text's font costs nothing, and no port's font
// changes under the code that draws or reads it. Values are a font list id,
// a size in pixels and a style as for OSG_SetFont; all 0 at first.
void FNT_SetMeasuringFont(uint16_t fontId, float size, int32_t style);
void FNT_GetMeasuringFont(uint16_t* fontId, float* size, int32_t* style);
// FNT_FillCharAdvances in the measuring font.
void FNT_FillMeasuringAdvances(float* out, int32_t count, const char16_t* text, float spacing);
// FNT_FillCharAdvances, the first 256 characters' advances learnt for the
// fonts measured lately (what FNT_FillMeasuringAdvances gives with the
// measuring font set to the font given): a layout that knows its font
// measures in it without setting the measuring font and setting it back.
void FNT_FillKeptAdvances(float* out, int32_t count, const char16_t* text, uint16_t fontId,
                          float size, int32_t style, float spacing);
// The metrics FNT_GetPortFontMetrics gives for a port holding the measuring
// font (the same font objects measured): those of its plain style at its
// size (an id set in the stock system font's face: that face's), else,
// when that font cannot be made, of the stock system font. False without
// out.
bool FNT_GetMeasuringFontMetrics(FloatPoint3D* out);
// FNT_GetMeasuringFontMetrics for the measuring font set to this id and size
// (the style does not change them), without setting it.
bool FNT_GetLineMetrics(uint16_t fontId, float size, FloatPoint3D* out);

// A measurement bracket: with a current port its text style is saved (and
// the returned port is null); without one a 160 x 160 off-screen port is
// made current and returned. FNT_EndMeasure undoes either.
struct FontMeasureState {
  int16_t fontId;
  float size;
  int32_t style;
  int systemKind;    // the port's system GUI font kind when its id is 0
  bool hadFont;      // the port had a font at all
  bool stockFont;    // that font was the stock system font
};
GPort FNT_BeginMeasure(FontMeasureState* saved);
void FNT_EndMeasure(const FontMeasureState* saved, GPort port);
// Between these (nesting), brackets without a current port share one
// off-screen port, made on first need, returned to a new port's font state
// at every bracket and disposed at the end of the outermost batch; for work
// that measures many texts in a row.
void FNT_BeginMeasureBatch();
void FNT_EndMeasureBatch();
// Within a batch, a font the current port has just let go of (selected
// nowhere) is kept when OSG_MakeFont made it under the list as it is now, to
// be taken back when a port asks for the same font again (by the tag
// OSG_MakeFont gave it); the batch then owns it and frees it at its end.
// False (the caller frees it) outside a batch, without a current port, and
// for the port's saved font and fonts OSG_MakeFont did not make.
bool FNT_KeepFont(PG_Object* font);
// The kept font with that tag (OSG_FontTag), handed over to the caller (a
// port, which then owns it); null when there is none.
PG_Object* FNT_TakeKeptFont(const PF_FontTag& tag);
