// colortable.h: colour tables (palettes), their six entry layouts, the
// colour exchange form, nearest-colour search, the default 256-colour table,
// grey ramps, and the L*a*b* to RGB conversion tables.
//
// A ColorTable is a Handle whose data is a 4-byte header (u16 layout, u16
// count, native byte order) followed by count packed entries of the layout's
// size. Single colours travel between tables, pixel maps and their callers in
// the exchange form: 4 bytes blue, green, red, alpha (ColorQuad).
//
// Ownership: whoever holds the Handle owns the table. A table given to a
// pixel map (PM_SetColorTable, PM_NewPixMap) belongs to the map from then on.
#pragma once

#include <cstdint>

#include "qor_common/memory/osmemhandles.h"
#include "base/qortypes.h"

using ColorTable = Handle;

// A colour in the exchange form. Layout 4 entries have exactly this shape.
struct ColorQuad {
  uint8_t blue, green, red, alpha;
};
static_assert(sizeof(ColorQuad) == 4);

inline bool CT_SameRGB(ColorQuad a, ColorQuad b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Colour of a drawing port: three components 0..255 held in i16.
struct PortRGB {
  int16_t red, green, blue;
};
static_assert(sizeof(PortRGB) == 6);

// Entry layouts of a ColorTable (memory order of one entry).
enum ColorEntryLayout : int {
  kCTLayoutRGB16 = 1,         // 6 bytes: u16 red, green, blue (native order, 0..65535)
  kCTLayoutBGR = 2,           // 3 bytes: blue, green, red
  kCTLayoutRGBA = 3,          // 4 bytes: red, green, blue, alpha
  kCTLayoutBGRA = 4,          // 4 bytes: blue, green, red, alpha (palette quad)
  kCTLayoutRGB = 5,           // 3 bytes: red, green, blue
  kCTLayoutIndexedRGB16 = 6,  // 8 bytes: u16 value (the entry's index), u16 red, green, blue
};

constexpr int32_t kCTHeaderBytes = 4;   // u16 layout + u16 count in front of the entries
constexpr int32_t kCTMaxCount = 65535;  // the count is a u16

// ---- making and disposing ---------------------------------------------------

// Disposes a table already in *out, then makes a zero-filled table of count
// entries in the given layout (an unknown layout has 0-byte entries). Returns
// 0; kErrBadHandle for a null out; kErrBadArg for a count outside 0..65535; or
// the memory status (kErrMemory), and then *out is 0.
int CT_NewColorTable(int32_t count, ColorTable* out, int layout);

// Disposes the table and clears the variable. Null variable or table ignored.
void CT_DisposeColorTable(ColorTable* table);

// Disposes *out, then makes a copy of source (same layout, count and bytes). A
// null source returns 0 and leaves *out alone. Memory failure: kErrMemory, *out
// 0.
int CT_DuplicateColorTable(ColorTable source, ColorTable* out);

// Disposes *out, then makes a table of source's count in the given layout,
// each entry converted. kErrBadHandle for a null out or a null or empty source.
int CT_ConvertColorTable(ColorTable* out, ColorTable source, int layout);

// Disposes *out, then makes the default 256-colour table in layout 4:
// 0-214 the 6x6x6 cube of the levels FF, CC, 99, 66, 33, 00 (red slowest,
// blue fastest, from white, black left out), 215-224 reds, 225-234 greens,
// 235-244 blues, 245-254 greys at the levels EE, DD, BB, AA, 88, 77, 55, 44,
// 22, 11, and 255 black. Alpha 0 throughout.
int CT_NewDefaultColorTable(ColorTable* out);

// Writes the default set into 256 layout-4 entries (1024 bytes) at dest.
// A null dest does nothing.
void CT_FillDefaultColors(void* dest);

// Disposes *out, then makes a layout-4 grey ramp of count entries: with
// step = 255 / (count - 1) (integer division), entry k is grey
// (count - 1 - k) * step, so entry 0 is the lightest and the last is black.
// count 0 makes an empty table. count 1 (no step) and counts outside
// 0..65535 are refused with kErrBadArg; kErrBadHandle for a null out.
int CT_NewGrayRamp(int32_t count, ColorTable* out);

// ---- reading the table ----------------------------------------------------

// First entry (null for a null table or one without data). Valid until the
// table is resized or disposed.
uint8_t* CT_GetEntries(ColorTable table);
// Count, layout and entry size of the table; 0 for a null table.
int32_t CT_GetCount(ColorTable table);
int CT_GetLayout(ColorTable table);
int32_t CT_GetEntrySize(ColorTable table);
// Bytes per entry of a layout (6, 3, 4, 4, 3, 8), 0 for an unknown layout.
int32_t CT_EntrySize(int layout);
// True when every entry has red = green = blue (false for null or empty).
bool CT_IsGrayTable(ColorTable table);

// ---- single entries ----------------------------------------------------------

// Reads one entry into the exchange form. 16-bit components give their high
// byte; layouts without alpha (1, 2, 5, 6) give alpha 0; an unknown layout
// gives all zero bytes.
void CT_UnpackEntry(const void* entry, int layout, ColorQuad* out);

// Writes one entry from the exchange form. 16-bit components store c * 257
// (0xFF becomes 0xFFFF); alpha is dropped by layouts without it; layout 6
// stores index in its value field. An unknown layout writes nothing.
void CT_PackEntry(void* entry, ColorQuad color, int layout, int32_t index);

// Colour of entry index. Returns 0, or kErrBadHandle for a null or empty table
// or an index outside 0..count-1 (*out is then left alone).
int CT_GetEntryColor(ColorTable table, int32_t index, ColorQuad* out);

// Writes entry index (layout 6 also gets the index). Same failures.
int CT_SetEntryColor(ColorTable table, int32_t index, ColorQuad color);

// ---- searching -----------------------------------------------------------------

// Index of the entry nearest to color by 3*dR^2 + 4*dG^2 + 2*dB^2 (alpha
// ignored); the first of equal distances wins and an exact match stops the
// search. 0 for an empty list or null entries.
int32_t CT_FindNearestEntry(ColorQuad color, const void* entries, int layout,
                            int32_t entrySize, int32_t count);

// Index of the first entry equal to color in red, green and blue, or -1.
int32_t CT_FindExactEntry(ColorQuad color, const void* entries, int layout,
                          int32_t entrySize, int32_t count);

// The two searches over a table: CT_FindColor gives -1 and CT_NearestColor 0
// for a null or empty table.
int32_t CT_FindColor(ColorTable table, ColorQuad color);
int32_t CT_NearestColor(ColorTable table, ColorQuad color);

// Converts count entries between layouts. Equal layouts copy bytes; else every
// entry is unpacked and packed with its position as index. kErrBadHandle for
// null pointers or a count of 0 or less. The ranges must not overlap.
int CT_ConvertEntries(const void* source, int sourceLayout, void* dest, int destLayout,
                      int32_t count);

// ---- single colours --------------------------------------------------------------

// Exchange form of a port colour: the low byte of each component, alpha 0.
// Nothing for null pointers.
void CT_PortRGBToQuad(ColorQuad* out, const PortRGB* rgb);

// The 32-bit pixel word of a 32-bit pixel map for three 16-bit components
// (red, green, blue at rgb[0..2]): in memory the bytes 0, high byte of red,
// of green, of blue. 0 for a null pointer.
uint32_t CT_RGB16ToPixel(const uint16_t* rgb);

// ---- L*a*b* -----------------------------------------------------------------------

constexpr int32_t kCTLabTablesBytes = 6144;
constexpr int kCTLabModeSigned = 3;  // a* and b* are signed bytes
constexpr int kCTLabModeOffset = 1;  // a* and b* are offset by 128

// Makes the 6144-byte conversion block (an OSM Ptr; free it with
// OSM_DisposePtr) for mode 3 or 1. Offsets: 0 T (256 u8, the f(Y) index of an
// L* code, held at 255 for the lightest codes), 256 A and 768 B (256 i16 each,
// a* and b* terms), 1280 the cube table (256 u8), 1536 + 512 j the nine matrix
// tables Mj (256 i16 each). i16 values are in native order. Returns 0,
// kErrBadArg for another mode, kErrBadHandle for a null out, or kErrMemory.
int CT_NewLabTables(Ptr* out, int mode);

// Converts rows of 3-byte L*a*b* samples to 4-byte pixels: bytes 1, 2, 3 of
// each destination pixel get the three output components; byte 0 is not
// written. The caller provides width * 3 source bytes and width * 4
// destination bytes per row. Null pointers or non-positive sizes do nothing.
void CT_ConvertLabRows(const void* tables, const uint8_t* source, uint8_t* dest,
                       int32_t sourceRowBytes, int32_t destRowBytes, int32_t width, int32_t rows);
