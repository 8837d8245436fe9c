// calloutstyle.h: the look of callouts: the callout-style record, its shape
// and numbering codes, the default BOM style and the operations of the
// callout-style table (table 7 of DocTables). Key 1 "Normal" and key 2 "BOM"
// are the fixed styles; new keys count from 3 and stay below 32767. Callouts
// of a BOM use the style with key 2.
//
// A style owns its shape fill's definition and its text's tab stops: the
// table operations here copy and free them with the style, so that two
// tables never share them.
#pragma once

#include <cstdint>

#include "engine/document/model/doctables.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/textattrs.h"

enum CalloutShapeKind : int32_t {
  kCalloutShapeFitted = 0,     // frame fitted around the label, no outline, white fill
  kCalloutShapeCircle = 1,
  kCalloutShapeTriangle90 = 2,
  kCalloutShapeTriangle270 = 3,
  kCalloutShapeRectangle = 4,  // of the style's width and height
  kCalloutShapePentagon = 5,
  kCalloutShapeHexagon = 6,    // any other value: no shape
};

enum CalloutNumbering : int32_t {
  kCalloutNumberNone = 0,
  kCalloutNumberDecimal = 1,
  kCalloutNumberCapitals = 2,
  kCalloutNumberSmall = 3,
  kCalloutNumberFives = 4,
};

constexpr int32_t kCalloutStyleNormal = 1;
constexpr int32_t kCalloutStyleBom = 2;

struct CalloutStyle {
  int32_t key;
  char16_t name[kEntryNameChars];
  int32_t leaderPen;        // -256 none
  int32_t leaderLineStyle;
  int32_t leaderShadow;     // -256 none
  int32_t shapeKind;        // CalloutShapeKind
  int32_t shapePen;
  int32_t shapeLineStyle;
  int32_t shapeShadow;
  FillSpec shapeFill;       // owned
  float shapeWidth;         // mm
  float shapeHeight;        // mm
  TextAttributes text;      // its tab stops owned
  int32_t numbering;        // CalloutNumbering
  int32_t extraSetting;     // carried with the style
  int32_t placement;        // non-zero: aligned by the leader's direction
  int32_t labelFlags;       // bit 0: the label is the text's information name and a hotspot
  int32_t start;            // first number
  float margin;             // mm between label and fitted frame
  char16_t prefix[64];
  char16_t suffix[64];
};

int32_t CountCalloutStyles(Handle table);
int32_t FindCalloutStyleIndex(const DocTables* t, int32_t key);
int32_t FindCalloutStyleByName(const DocTables* t, const char16_t* name);
// A copy of the style with the key, or of the first style when the key is
// absent (the copy shares the table's fill definition and tab stops: read
// it, do not free it). False without a table.
bool GetCalloutStyle(const DocTables* t, CalloutStyle* out, int32_t key);
// Appends a deep copy (the table is made on first use); true on success.
bool AppendCalloutStyle(DocTables* t, const CalloutStyle* style);
// Inserts a deep copy at position 1; an empty table logs and refuses
// (kErrBadHandle).
int InsertCalloutStyle(Handle* table, const CalloutStyle* style);
void InitBomCalloutStyle(CalloutStyle* out);
// Keeps the BOM style at key 2 after a read or a merge; see the .cpp.
int CheckBOMCalloutStyle(DocTables* t, GrObjectHandle objects);
int CompareCalloutStyles(const CalloutStyle* a, const CalloutStyle* b);
// The key under which the style is found in the target, or -1. Styles 1 and 2
// merge only with `first` set.
int32_t MergeCalloutStyle(CalloutStyle* style, DocTables* target, bool first);
int MergeCalloutStyles(DocTables* source, DocTables* target, GrObjectHandle objects);
Ptr ListUsedCalloutStyles(Handle table, GrObjectHandle objects);
Handle CopyUsedCalloutStyles(Handle table, Ptr indices);
void CopyDefaultStyleNames(const DocTables* source, Handle target, bool includingBom);
// True when a style uses the pen as its leader or shape pen.
bool CalloutStylesUsePen(Handle table, int32_t key);
bool CalloutStylesUseLineStyle(Handle table, int32_t key);
bool CalloutStylesUseShadow(Handle table, int32_t key);

// Deep copy and free of a whole table (fill definitions, tab stops).
Handle DuplicateCalloutStyleTable(Handle table);
void DisposeCalloutStyleTable(Handle table);
