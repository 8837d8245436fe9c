// cgmattrs.h: the reader's attribute state (class 5 and the colour settings).
//
// The interpreter stores what the attribute elements say here, in the file's
// own terms (colour indexes, direct colours scaled to 0..1, sizes per
// specification mode). Primitives then ask for keys of the document's
// resource tables (pens, line styles, shadows, colours) through the getters
// of cgmstyle.h, which find a matching entry or add one with a generated
// name, so a thousand primitives of one look add one pen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cgm/cgmparams.h"
#include "engine/document/records/colorspec.h"

// Attribute kinds of the colour and width records.
constexpr int kCgmKindLine = 1;
constexpr int kCgmKindEdge = 2;
constexpr int kCgmKindMarker = 3;
constexpr int kCgmKindText = 4;
constexpr int kCgmKindFill = 5;

// Aspect source flag positions, in the file's order.
enum CgmAspect : int {
  kAsfLineType, kAsfLineWidth, kAsfLineColour, kAsfMarkerType, kAsfMarkerSize,
  kAsfMarkerColour, kAsfTextFont, kAsfTextPrecision, kAsfCharExpansion,
  kAsfCharSpacing, kAsfTextColour, kAsfInteriorStyle, kAsfFillColour,
  kAsfHatchIndex, kAsfPatternIndex, kAsfEdgeType, kAsfEdgeWidth, kAsfEdgeColour,
  kAsfCount
};

// A colour attribute: defaults (set inside METAFILE DEFAULTS REPLACEMENT) and
// current values. Direct selection uses the colours, indexed the indexes.
struct CgmColourRecord {
  CgmColour defaultColour = {-1, 1, {0, 0, 0, 1}};
  CgmColour currentColour = {-1, 1, {0, 0, 0, 1}};
  int32_t defaultIndex = 1;
  int32_t currentIndex = 1;
};

// A width attribute of line, edge or marker: sizes per specification mode
// (negative: not set), the type, and the cached pen of the last primitive.
struct CgmWidthRecord {
  double defaultSize[4] = {-1, -1, -1, -1};
  double currentSize[4] = {-1, -1, -1, -1};
  int32_t defaultType = 1;
  int32_t currentType = 1;
  int32_t penKey = 0;           // 0: empty cache
  double penWidth = 0;
  ColorSpec penColour = {};     // the colour the pen was made for
};

// One reader colour table entry.
struct CgmColourTableEntry {
  CgmColour current;
  CgmColour defaults;
  int32_t key = -1;             // matched document colour, -1 not yet
  int32_t defaultKey = -1;
};

// A line type definition waiting for the next primitive.
struct CgmLineTypeDefinition {
  int32_t lineType = 0;
  int32_t dashKind = 0;         // 0 solid, 1 dashed, 2 dotted
  double lengths[6] = {0, 0, 0, 0, 0, 0};
  int32_t count = 0;
};

// One PATTERN TABLE entry as the file gave it: its cells (row by row from
// the pattern's top) as colours and as document colour keys. A table of two
// distinct colours is two-colour: its cells are foreground or background,
// and a fill may paint them in colours of its own.
struct CgmPatternRecord {
  int32_t index = 0;
  int32_t nx = 0, ny = 0;
  bool twoColour = false;
  int32_t foreground = 0, background = 0;  // document colour keys (two-colour)
  std::vector<ColorSpec> cells;
  std::vector<int32_t> keys;
};

// A pattern entry made for a record: patterns of one index at another
// PATTERN SIZE, or white-transparent, are entries of their own.
struct CgmPatternCacheEntry {
  int32_t key = 0;
  int32_t index = 0;
  double size[4] = {0, 0, 0, 0};
  bool whiteTransparent = false;
};

struct CgmAttributeState {
  int16_t asf[kAsfCount] = {};  // 0 individual, else bundle
  int16_t lineBundle = 1, edgeBundle = 1, fillBundle = 1, markerBundle = 1, textBundle = 1;
  CgmColourRecord colours[5];   // by kind - 1: line, edge, marker, text, fill
  CgmWidthRecord widths[3];     // by kind - 1: line, edge, marker
  int16_t interiorStyle = 0;
  int16_t hatchIndex = 1;
  int16_t patternIndex = 1;
  int16_t edgeVisibility = 0;
  int16_t lineCap = 1, edgeCap = 1, lineJoin = 0, edgeJoin = 0;
  // LINE CAP's and EDGE CAP's second index: the ends of the dashes inside
  // a dashed line (1 unspecified, 2 butt, 3 as the line's own ends).
  int16_t lineDashCap = 1, edgeDashCap = 1;
  int16_t lineContinuation = 0, edgeContinuation = 0;
  double lineInitialOffset = 0, edgeInitialOffset = 0;
  FloatPoint fillReference = {0, 0};
  double patternSize[4] = {0, 1, 1, 0};  // height vector x, y, width vector x, y
  CgmColour auxiliary = {0, 0, {1, 1, 1, 0}};
  int32_t transparency = 1;
  int32_t colourNameCounter = 0;

  // Text (kept for the text part).
  int32_t textFontIndex = 1;
  int16_t textPrecision = 0;
  double charExpansion = 1.0;
  double charSpacing = 0.0;
  double charHeight = 0.0;      // 0: not set
  float charOrientation[4] = {0, 1, 1, 0};  // up x, y, base x, y
  int16_t textPath = 0;
  int16_t textAlignH = 0, textAlignV = 0;
  double textAlignContH = 0, textAlignContV = 0;
  int16_t restrictedTextType = 1;

  // Clipping.
  double clipRect[4] = {0, 0, 0, 0};  // min x, min y, max x, max y (document units)
  bool hasClipRect = false;
  int16_t clipIndicator = 1;
  int16_t lineClipMode = 0, markerClipMode = 0, edgeClipMode = 0;
  int16_t textPathMode = 0;

  // Symbols: kept, not used.
  int16_t symbolLibrary = 0;
  CgmColour symbolColour = {1, 0, {0, 0, 0, 1}};
  int16_t symbolScale = 0;
  double symbolSize[2] = {0, 0};
  double symbolOrientation[4] = {0, 1, 1, 0};

  // Reader colour table.
  std::vector<CgmColourTableEntry> colourTable;
  int32_t colourTableDefined = 2;

  // PATTERN TABLE entries (the last of an index counts) and the pattern
  // entries made from them.
  std::vector<CgmPatternRecord> patterns;
  std::vector<CgmPatternCacheEntry> patternCache;
  // The negative hatch indexes this metafile defined (HATCH STYLE
  // DEFINITION); only those name hatchings.
  std::vector<int32_t> definedHatches;

  // Line types: waiting definitions and {line-style key, CGM line type} pairs.
  std::vector<CgmLineTypeDefinition> pendingLineTypes;
  std::vector<std::pair<int32_t, int32_t>> definedLineTypes;
};

struct CgmReaderRecord;

// The standard colour of an index (white, black, red, green, blue, yellow,
// magenta, cyan, black, white, then indexes 2-9 repeating).
CgmColour DefaultCgmColour(int32_t index);

// Makes the colour table of a new reader: 256 entries.
void InitCgmColourTable(CgmAttributeState* attrs);

// Setters used by the interpreter.
void SetCgmAttributeType(CgmReaderRecord* rec, int kind, int32_t value);
void SetCgmAttributeWidth(double value, CgmReaderRecord* rec, int kind);
void SetCgmAttributeColour(int kind, int32_t index, CgmReaderRecord* rec,
                           const CgmColour& direct);
void ResetCgmPenCache(int kind, CgmReaderRecord* rec);

// The width of a kind in millimetres by its specification mode.
double GetCgmAttributeWidth(const CgmReaderRecord* rec, int kind);

// The colour an indexed entry or the standard colour of the index.
CgmColour CgmColourIndexToColour(const CgmReaderRecord* rec, int32_t index);

// The fixed line-style key of a standard CGM line type (1-15), 0 otherwise.
int32_t StandardCgmLineStyleKey(int32_t cgmLineType);
// The line-style key of any CGM line type: standard, defined, else 1.
int32_t CgmLineStyleKey(const CgmReaderRecord* rec, int32_t cgmLineType);

// Dash arithmetic of LINE AND EDGE TYPE DEFINITION: the element count made
// even and the lengths and dash kind of a cycle (see cgmattrs.cpp).
int32_t EvenCgmDashCount(int32_t count, double elements[6], double* cycle);
void CgmDashLengths(CgmLineTypeDefinition* def, double cycle, const double elements[6],
                    int32_t count, int32_t givenCount);
int ReadCgmLineTypeDefinition(CgmReaderRecord* rec);
// Turns the waiting definitions into line styles of the document (before the
// next primitive); without a document they map to key 1.
int FlushCgmLineTypeDefinitions(CgmReaderRecord* rec);
