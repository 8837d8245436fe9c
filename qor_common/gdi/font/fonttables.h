// fonttables.h: what the engine reads from a face's own file: the glyph
// index of a character from the format-4 'cmap' subtable, the PostScript
// name from the 'name' table, glyph metrics and outlines, the em square,
// per-font width tables, line metrics from the glyphs 'H' and 'g', and the
// three questions put to the Type 1 font service.
//
// Table access reads the font selected into a device context (the current
// port's or a measuring port's). Table data is big-endian; every read is
// checked against what the font actually returned and against the table's
// own lengths, so a damaged table gives "not found" and never a read outside
// the data.
//
// Face names crossing into the platform layer are UTF-8 (narrow text here
// means UTF-8, so that every face name survives the round trip).
#pragma once

#include <cstdint>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "base/qortypes.h"

struct FontEntry;

// Metrics of one glyph in pixels at the selected size: black-box width and
// height, glyph origin x, glyph origin y (top of the box above the baseline),
// advance x.
struct GlyphBox {
  float width, height, originX, originY, advance;
};

// Eight values of one glyph (or of a font's line, see FNT_GetLineMetrics):
// 0 ascent of the port font, 1 glyph top, 2 half the glyph top, 3 glyph
// bottom (origin y - black-box height), 4 left bearing, 5 black-box width,
// 6 right bearing, 7 half the advance.
struct FontLineMetrics {
  float v[8];
};

// One encoding record of 'cmap'.
struct CmapEncodingRecord {
  uint16_t platformId, encodingId;
  uint32_t offset;
};

// The seven header fields of a format-4 subtable, in host order.
struct CmapHeader {
  uint16_t format, length, language, segCountX2, searchRange, entrySelector, rangeShift;
};

// Table tags.
constexpr uint32_t kTagCmap = 0x636D6170;  // 'cmap'
constexpr uint32_t kTagName = 0x6E616D65;  // 'name'

// ---- 'cmap' ---------------------------------------------------------------------------

// Glyph index of the character in the face's format-4 subtable (the last
// (3, 1) or (3, 0) record in table order); 0 when the face has none, the
// character is not mapped or the subtable is damaged.
uint16_t FNT_GetGlyphIndex(PG_DC* dc, char16_t ch);

// Loads the chosen format-4 subtable into buffer, swapped to host order.
// *length receives the subtable's length whenever a format-4 subtable was
// found (0 otherwise). With no buffer, or bufferSize below the length
// (0 included), only the length is reported and the result is false.
bool FNT_LoadCmapFormat4(void* buffer, uint32_t* length, PG_DC* dc, uint32_t bufferSize);

// The 8-byte encoding record of the given index; true when it was read.
bool FNT_ReadCmapEncoding(int32_t index, CmapEncodingRecord* out, PG_DC* dc);

// The header of the subtable at offset within 'cmap'; true when all seven
// fields were read.
bool FNT_ReadCmapHeader(CmapHeader* out, uint32_t offset, PG_DC* dc);

// Reads the whole subtable at offset (header then length - 14 bytes) into
// subtable, which must hold header.length bytes, and swaps it. False when it
// could not be read or its segment arrays do not fit its length.
bool FNT_ReadCmapSubtable(uint32_t offset, void* subtable, uint32_t capacity, PG_DC* dc);

// Swaps the arrays of a format-4 subtable (big-endian bytes in, host order
// out): header, endCode, startCode, idDelta, idRangeOffset and the glyph id
// array up to its length. False when the segment arrays overrun length.
bool FNT_SwapCmapSubtable(void* subtable, uint32_t length);

// Glyph lookup in a loaded (host-order) format-4 subtable of length bytes;
// 0 when unmapped or when an idRangeOffset points outside the subtable.
uint16_t FNT_LookupCmapFormat4(const void* subtable, uint32_t length, char16_t ch);

// ---- 'name' ----------------------------------------------------------------------------

// The PostScript name (name id 6) of the selected face into out (256 bytes,
// may be null), from the first record of Macintosh Roman (1, 0; bytes as
// they are), Windows Unicode (3, 1; UTF-16 to UTF-8) or Windows symbol
// (3, 0). Returns its length in bytes, 0 when none.
int32_t FNT_GetTrueTypePostScriptName(char* out, PG_DC* dc);

// The same from the bytes of a whole 'name' table (size bytes, read from
// outside: every offset and length is checked against size).
int32_t FNT_PostScriptNameFromTable(const uint8_t* table, uint32_t size, char* out);

// ---- glyphs and metrics ------------------------------------------------------------------

// Whether the font (an id of the font list) has a glyph for the character
// in its format-4 'cmap' subtable (measured at size 12, plain).
bool FNT_HasGlyph(char16_t ch, uint16_t fontId);

// GetGlyphOutline of the font selected into dc: format 1 metrics, 2 the
// outline records (pfont.h); mat null: identity. Bytes, 0 for other formats,
// -1 on failure.
int64_t FNT_GetGlyphOutline(uint16_t fontId, PG_DC* dc, char16_t ch, int format,
                            PF_GlyphMetrics* metrics, uint32_t bufferSize, void* buffer,
                            const PF_Mat2* mat);

// The em square of the current port's font; 1000 when it cannot be read.
int32_t FNT_GetEmSquare();

// Glyph box of a character in the current port's font; 0, or kErrGlyph.
int FNT_MeasureGlyph(GlyphBox* out, char16_t ch, uint16_t fontId);
// FNT_MeasureGlyph with an unknown id replaced by the default font; true on
// success.
bool FNT_GetGlyphBox(GlyphBox* out, char16_t ch, uint16_t fontId);

// Fills the entry's width table at the size: for each style slot 0..4 the
// font is set and characters 0..255 measured. A failing glyph ends its slot
// (the following slots are still filled) and the result is then kErrGlyph: any
// failure is reported, not only one in the last slot.
int FNT_FillWidthTable(FontEntry* entry, float size);

// Metrics of one glyph; false when it cannot be measured.
bool FNT_GetGlyphMetrics(FontLineMetrics* out, char16_t ch, uint16_t fontId);
// 'H' with value 3 from 'g'; false when either cannot be measured (a face
// without a 'g' glyph included).
bool FNT_GetLineMetrics(FontLineMetrics* out, uint16_t fontId);
// Multiplies all eight values.
void FNT_ScaleLineMetrics(FontLineMetrics* m, float factor);

// ---- the Type 1 font service ------------------------------------------------------------

// Starts and stops the service (the shell does at start and exit). Its
// presence is the platform's answer: some Type 1 face is installed.
void FNT_StartFontService();
void FNT_StopFontService();
bool FNT_FontServicePresent();

// Whether the service knows the face (UTF-8) in the style (bit 0 bold, bit 1
// italic).
bool FNT_ServiceHasFace(const char* face, int32_t style);
// The service's PostScript name of the face in the style (out: 256 bytes).
bool FNT_ServicePostScriptName(const char* face, int32_t style, char* out);
// The path of the face's outline file in the style (out: 1024 bytes);
// context is unused and kept for the callers' signature.
bool FNT_ServiceFontInfo(const char* face, char* out, void* context, int32_t style);
