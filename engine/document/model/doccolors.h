// doccolors.h: the document colour table, conversions between CMYK, RGB and
// port colours, comparisons, generated colour names, and the survey of the
// colours a document uses that the exporters read.
//
// The table follows the keyed-table rules (doctables.h): fixed keys 1 White
// and 2 Black, new keys from 3 below 32767. A tint entry (kind 3) names its
// base by key in values[0]; lookups follow the chain to a colour of kind 0, 1
// or 2 and multiply the tints on the way. A chain that does not end (a cycle
// from a damaged file) or a key that is absent resolves to the first entry.
#pragma once

#include <cstdint>

#include "engine/document/records/colorspec.h"
#include "engine/document/model/doctables.h"
#include "qor_common/osshell/osevents.h"

struct PortRGB;
struct DocumentRecord;

// ---- the table -------------------------------------------------------------------

int32_t CountDocColors(const DocTables* t);
bool AddDocColor(DocTables* t, const DocColorEntry* e);
int32_t FindDocColorById(const DocTables* t, int32_t key);
int32_t FindDocColorByName(const DocTables* t, const char16_t* name);
// The entry of the key, or the first entry; false without a table (out zeroed).
bool LookupDocColor(const DocTables* t, int32_t key, DocColorEntry* out);
int32_t NewDocColorKey(const DocTables* t);
int CompareDocColorEntries(const DocColorEntry* a, const DocColorEntry* b);
int32_t FindDocColorByValue(const DocTables* t, const DocColorEntry* e);
int32_t MergeDocColorEntry(DocColorEntry* e, DocTables* destination);
// Renumbers the objects and the source's pens, shadows, named entries and
// tint bases. Tints merged before their base moved are brought to the
// base's final key afterwards. 0; kErrBadHandle without tables; kErrMemory
// when a text could not take its colour's new key (the rest is merged).
int MergeDocColors(DocTables* source, DocTables* destination, GrObjectHandle objects);
Ptr ListColorsUsedByObjects(const DocTables* t, GrObjectHandle objects);
void RenameFixedColors(const DocTables* document, DocTables* read);
// The base entry (kind 0, 1 or 2) of a key and the product of the tints on
// the way; false without a table.
bool ResolveDocColor(const DocTables* t, int32_t key, DocColorEntry* base, float* tint);
// -256 none; -1..-4 the reference itself; else the kind of the resolved base.
int32_t GetColorModel(int32_t reference, const DocTables* t);
bool PensUseColor(Handle pens, int32_t key);
bool ShadowsUseColor(Handle shadows, int32_t key);

// ---- conversions (values in 0..1 unless 0..255) ---------------------------------------

void CMYKToRGB255(const float cmyk[4], uint16_t rgb[3]);
void RGBToRGB255(const float rgb[3], uint16_t out[3]);
void RGB255ToRGB(const uint16_t rgb[3], float out[3]);
void RGB255ToCMYK(const uint16_t rgb[3], float out[4]);
void ScaleCMYKByTint(float cmyk[4], float tint);
void ApplyTintToRGB(float rgb[3], float tint);
void DocColorToRGB(const DocTables* t, int32_t key, float out[3]);
void DocColorToCMYK(const DocTables* t, int32_t key, float out[4]);
void ColorSpecToRGB(const DocTables* t, const ColorSpec* c, float out[3]);
void ColorSpecToCMYK(const DocTables* t, const ColorSpec* c, float out[4]);
void ColorSpecToRGB255(const DocTables* t, const ColorSpec* c, uint16_t out[3]);
// Makes the colour the current port's fore colour.
void SetForeColorFromColorSpec(const DocTables* t, const ColorSpec* c);
void RGB16To8(uint16_t rgb[3]);
void RGB8To16(uint16_t rgb[3]);
// Black at percent / 100; 0xFF00 (old files) gives no colour.
ColorSpec BlackTintColorSpec(int32_t percent);

// ---- comparisons -------------------------------------------------------------------

bool EqualColorSpecs(const ColorSpec* a, const ColorSpec* b);
bool EqualCMYK(const float a[4], const float b[4]);
bool EqualRGB(const float a[3], const float b[3]);
bool EqualCMYKWithin(double tolerance, const float a[4], const float b[4]);
bool EqualRGBWithin(double tolerance, const float a[3], const float b[3]);
bool EqualPortRGB(const uint16_t a[3], const uint16_t b[3]);

// ---- names (out holds 32 units) ---------------------------------------------------------

// "0-45-60-0", and for a tint other than 1 two blanks and "50%"; the current
// decimal separator.
void FormatCMYKColorName(char16_t* out, const float cmyk[4], float tint);
void FormatRGBColorName(char16_t* out, const float rgb[3], float tint);
// "25% Gray".
void FormatTintColorName(char16_t* out, int32_t percent, const char16_t* name);

// ---- used colours -------------------------------------------------------------------------

struct UsedColorTint {
  float tint;
  int32_t used;
};
struct UsedColorEntry {
  char16_t name[32];
  int32_t key;
  int32_t usedByPenOrShadow;
  int32_t tintCount;
  int32_t colorClass;  // 1 black or white, 2 grey, 3 chromatic
  Handle tints;        // UsedColorTint, ascending
};
struct DirectColorEntry {
  int32_t zero;
  int32_t used;
  char16_t name[32];
  ColorSpec color;
};
struct UsedColorList {
  Handle entries;
  int32_t count;
};
struct UsedColors {
  UsedColorList process, rgb, spot, direct;  // direct holds DirectColorEntry
  int32_t rasters[5];  // pixel types 1, 8, 24, 36, 50
  int32_t blackWhiteUses;
  int32_t greyUses;
  int32_t colorUses;
  uint8_t defaultColorUsed;
};

// The survey of a document; on failure the record is disposed and the status
// returned (kErrBadHandle without a document).
int CollectUsedColors(UsedColors* out, const DocumentRecord* doc);
// The same for tables and an object tree (CollectUsedColors calls it).
int CollectUsedColorsOf(UsedColors* out, const DocTables* t, GrObjectHandle objects);
// The same with the keys the objects use already gathered (a writer that
// needs them for other tables too gathers them once); null gathers them.
int CollectUsedColorsWithUsage(UsedColors* out, const DocTables* t, GrObjectHandle objects,
                               const struct TreeKeyUsage* usage);
void DisposeUsedColors(UsedColors* record);
// 1 black and white, 2 grey, 3 colour.
int32_t UsedColorMode(const UsedColors* record);
int32_t ClassifyCMYK(const float cmyk[4]);
int32_t ClassifyRGB(const float rgb[3]);
