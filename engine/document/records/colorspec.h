// colorspec.h: the colour value that objects, pens, shadows, fills and text
// carry, and the entry of a document's colour table.
//
// A ColorSpec either holds its colour (CMYK or RGB values in 0..1) or refers
// by key to an entry of the document's colour table, at a tint. Tints
// lighten: a CMYK value c becomes c x t, an RGB value c becomes
// 1 - (1 - c) x t. The conversions, names and the table live in doccolors.h.
#pragma once

#include <cstdint>

// ColorSpec references that are not table keys.
constexpr int32_t kColorRefCMYK = -1;         // values are C, M, Y, K
constexpr int32_t kColorRefFillDefault = -2;  // the hatching's own colour (fill definitions)
constexpr int32_t kColorRefRGB = -4;          // values are R, G, B (the fourth unused)
constexpr int32_t kColorRefNone = -256;       // no colour
// Mixed value of a gathered attribute set (text attributes).
constexpr int32_t kColorRefMixed = -512;

// The fixed entries of every colour table.
constexpr int32_t kColorKeyWhite = 1;
constexpr int32_t kColorKeyBlack = 2;

struct ColorSpec {
  float values[4];    // CMYK (reference -1) or RGB (reference -4); unused otherwise
  int32_t reference;  // kColorRef* or a positive colour-table key
  float tint;         // 1.0 = full strength
};
static_assert(sizeof(ColorSpec) == 24);

// Kinds of colour-table entries.
enum DocColorKind : int32_t {
  kDocColorProcess = 0,  // CMYK values
  kDocColorRGB = 1,      // RGB values
  kDocColorSpot = 2,     // CMYK values, a named ink
  kDocColorTint = 3,     // values[0] holds the key of its base entry, as a float
};

// An entry of a document's colour table. Its first six words read as a
// ColorSpec whose reference is the entry's own key.
struct DocColorEntry {
  float values[4];
  int32_t key;
  float tint;    // kind 3: the tint applied to the base; 1.0 otherwise
  int32_t kind;  // DocColorKind
  char16_t name[32];
};
static_assert(sizeof(DocColorEntry) == 92);

// The plain black that defaults use: table Black at full strength.
constexpr ColorSpec kBlackColorSpec = {{0, 0, 0, 1.0f}, kColorKeyBlack, 1.0f};
// No colour.
constexpr ColorSpec kNoColorSpec = {{0, 0, 0, 0}, kColorRefNone, 1.0f};
