// cgmwriter.h: the CGM writer: a document written as a CGM metafile, binary
// or clear text, through the export walk (engine/render/export).
//
// The export driver makes an OutputDriverRecord of kind 2 whose writer area
// holds one pointer to a CgmDriverContext: the writer's settings (copied at
// set-up, so a change of the global settings does not reach a running
// export), the output stream, the attribute cache and the element being
// built. The walk calls the writer's slots; each slot fills the element
// parameter block (cgmwparams.h) and calls CGM_EmitElement, the one step
// through which every element reaches the file: it leaves out primitives
// that would draw nothing at the VDC precision and hands the element to the
// encoder of the settings' encoding.
//
// The metafile: BEGIN METAFILE named after the name-source file, the
// metafile descriptor, one picture (or one per layer) with its descriptor
// and body preamble, the drawing, END PICTURE, END METAFILE. Coordinates are
// document units times the export scale; with integer VDC the scale is
// chosen so that the largest coordinate just fits the integer precision, and
// SCALING MODE carries the factor that undoes it.
//
// What the writer draws: polylines, rectangles, polygons, Beziers and
// ellipses (circles and arcs, with the attribute elements written only when
// their value changes), shadows and the pieces of dashed and arrowed
// strokes cut by the walk, solid fills as area elements whose edge carries
// the outline when one pen draws it all, objects that clip their children
// (clip rectangles, or protection regions), and rasters as cell arrays
// (versions 1 and 2) or tile arrays in every compression the reader takes.
// Colours are written direct (RGB). The user's document is never changed.
//
// Everything runs on the engine's UI thread; exports are never nested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cgm/cgmapswrite.h"
#include "engine/cgm/cgmprofile.h"
#include "engine/cgmwriter/cgmwparams.h"
#include "engine/document/model/doccolors.h"
#include "engine/render/export/outputdriver.h"

// ---- settings ------------------------------------------------------------------------

// Extent modes.
constexpr int16_t kCgmExtentAll = 0;      // the drawing grown by one unit
constexpr int16_t kCgmExtentMinimal = 1;  // the drawing's bounds
constexpr int16_t kCgmExtentPage = 2;     // the page (taken as "minimal": no page size is kept)

// Tile and cell compressions of the settings, 1-bit rasters: 1 none, 2 RLE,
// 3 T.4, 4 T.6, 5 PNG; colour rasters: 1 none, 2 RLE, 3 JPEG, 4 PNG.
constexpr int16_t kCgmBWNone = 1, kCgmBWRunLength = 2, kCgmBWT4 = 3, kCgmBWT6 = 4, kCgmBWPng = 5;
constexpr int16_t kCgmColourNone = 1, kCgmColourRunLength = 2, kCgmColourJpeg = 3, kCgmColourPng = 4;

// How line styles become line types: standard types only (styles without
// one are split into solid pieces or defined), always split, defined for
// dashed and dotted styles, defined for every style.
constexpr int16_t kCgmLineTypesMapToV1 = 1, kCgmLineTypesSplit = 2, kCgmLineTypesForNonSolid = 3,
                  kCgmLineTypesDefined = 4;

// The CGM writer's settings. The values here are the plain ones tests start
// from; the engine starts from InitCGMExportOptions.
struct CgmWriterOptions {
  int16_t profile = 1;
  int16_t version = 4;            // metafile version 1 to 4
  int16_t encoding = kCgmWriteBinary;
  int16_t vdcType = kCgmVdcReal;
  int16_t extentMode = kCgmExtentAll;
  int16_t scalingMode = 0;        // 0 abstract, 1 metric
  int16_t compressionBW = kCgmBWNone;
  int16_t compressionColour = kCgmColourNone;
  int16_t jpegQuality = 0;        // 0: the raster's own quality
  int16_t ellipsesAsPolylines = 0;
  int16_t picturePerLayer = 0;
  int16_t hiddenContent = 0;      // unstroked runs and hidden layers are written too
  int16_t zipped = 0;             // the metafile is written gzip-compressed
  int32_t maxTileWidth = 0;       // cells; 0 or less: the profile's limit, which a larger value cannot pass
  int32_t maxTileHeight = 0;
  int16_t lineStyleMode = kCgmLineTypesForNonSolid;
  int16_t useAps = 0;             // non-zero: no structures for profiles 3-7 and 16
  int16_t useAecmaS1000D = 0;     // AECMA/S1000D object information for ATA profiles 3-5, 16, 19
  int16_t replaceNativeInLinks = 1;  // native-file extensions in link targets become ".cgm"
  // The version and profile the last normalisation left.
  int16_t lastVersion = 0, lastProfile = 0;
  // Text: 0 TEXT; 1 basic, 2 boxed-cap, 3 boxed-all, 4 isotropic-cap,
  // 5 isotropic-all, 6 justified RESTRICTED TEXT (version 3 and up).
  int16_t textType = 0;
  // Below version 3 the restricted text kind: 1 basic, 2 boxed-cap, 3 isotropic-cap.
  int16_t textKind = 2;
  int16_t maxTextLength = 60;     // characters per text element, 60 to 16,000
};
// The settings the next export copies, normalised by the export first (the
// normalised values stay).
CgmWriterOptions* CGM_WriterOptions();
// The start-up settings: profile WebCGM 2.0, version 4, binary, real VDC,
// PNG and T.6 tiles, boxed-cap restricted text, metric scaling.
void InitCGMExportOptions(CgmWriterOptions* o);
// Brings the settings within what their profile allows: the highest
// version, the raster compressions, the encoding, the VDC type, the text
// type and kind, pictures per layer and the line-type mode; records the
// result as the last version and profile.
void CGM_NormalizeWriterOptions(CgmWriterOptions* o);
// The export profile file "OptCGMExp.prf" of the program folder: the
// lines of the section of the settings' profile go into the global
// settings, and its font table (when it has one) becomes the substitution
// table until DisposeCGMProfileTables (without one the current table
// serves). 0, or the status of a file that
// cannot be read (the settings then stay as they are). Kinds other than
// the CGM driver's read nothing.
int LoadCGMExportProfile(int16_t kind);
// Parses the text of an export profile file into the settings for their
// profile; a font table's rows go to *fonts (*hasFontTable set). 0 or
// kErrMemory.
int CGM_ParseExportProfile(const std::string& text, CgmWriterOptions* o, std::vector<FontSubstEntry>* fonts,
                           bool* hasFontTable);
// Drops the tables a profile file gave: the substitution table in force
// before it comes back.
int DisposeCGMProfileTables();
// The ATA family (3-8, 10, 16, 19).
bool CGM_IsAtaProfile(int16_t profile);
// True when the settings switch application structures off (only the ATA
// profiles 3-7 and 16 can).
bool CGM_ApsSwitchedOff(const CgmWriterOptions& o);
// Profiles whose metafiles are binary by definition: the ATA family and
// CALS take binary whatever the settings say, WebCGM is defined only in the
// binary encoding.
bool CGM_ProfileIsBinaryOnly(int16_t profile);
// The id (1-21) of a profile name, compared without regard to case; 1 for
// a null or unknown name (profile files fall back to the default profile).
int16_t CGM_GetProfileId(const char16_t* name);
// The same, but 0 for a null or unknown name, for callers that refuse it.
int16_t CGM_FindProfileId(const char16_t* name);
// The name of profile id (1-21), or null.
const char16_t* CGM_ProfileName(int16_t id);

// ---- the context -----------------------------------------------------------------------

// The attribute cache: the last value written of each attribute element.
struct CgmAttributeCache {
  ColorSpec lineColour, edgeColour, fillColour, auxColour;
  double lineWidth, edgeWidth;
  int32_t lineType, edgeType;
  int32_t lineCap, lineJoin, edgeCap, edgeJoin;
  int32_t interiorStyle, edgeVisibility, transparency, transparentCellColour;
  // Text: colour, font index, character height, expansion, orientation
  // (up x, up y, base x, base y) and alignment (two enumerations, two
  // continuous values).
  ColorSpec textColour;
  int32_t fontIndex;
  double charHeight, expansion;
  double orientation[4];
  int32_t alignH, alignV;
  double alignCont[2];
};

// A pattern table entry: the name key of a pattern in one colouring and
// its PATTERN TABLE index (from 1).
struct CgmPatternName {
  std::u16string key;
  int32_t index = 0;
};
// One hatch map pair: a hatching key and the hatch index written for it.
struct CgmHatchMapEntry {
  int32_t key = 0;
  int32_t index = 0;
};

// One entry of the font table: the name FONT LIST gives it (its position
// from 1 is its CGM font index), the platform's font id and style, and its
// line metrics at size 96 (measured on first use).
struct CgmWFontEntry {
  std::u16string name;
  int16_t fontId = 0;
  int16_t style = 0;  // 0 plain, 1 bold, 2 oblique, 3 bold oblique
  bool measured = false;
  float metrics[8] = {};
};

// A line style as the metafile draws it: its CGM line type (negative: one
// the picture defines) and whether the walk cuts it into solid pieces.
struct CgmLineTypeEntry {
  int32_t key;
  int32_t type;
  bool split;
};

// An application structure being built: identifier, type and its
// attributes (name and value) in order.
struct CgmWAps {
  std::u16string id, type;
  std::vector<std::pair<std::u16string, CgmWSdr>> attributes;
};

struct CgmDriverContext {
  OutputDriverRecord* head = nullptr;  // the export's record (null in encoder tests)
  CgmWriterOptions settings;
  // Where the bytes go: the gzip stream when open, else the test sink when
  // set, else the head's output file.
  void* gz = nullptr;
  std::vector<uint8_t>* sink = nullptr;

  // The element being written.
  CgmWParams params;
  int16_t elementClass = 0, elementId = 0;
  // Binary: the element's bytes; clear text: only `column` counts.
  std::vector<uint8_t> assembly;
  int32_t column = 0;
  int16_t depth = 0;          // nesting depth: the clear-text indentation

  int16_t colourMode = 1;     // 0 indexed, 1 direct
  // COLOUR INDEX PRECISION: 8 bits, or 16 for a table of more than 127
  // colours (readers take an 8-bit index as signed).
  int16_t colourIndexBits = 8;
  bool monochrome = false;
  bool utf16 = false;         // strings in UTF-16
  bool version3 = true;       // POLYBEZIER, figures and tiles may be used
  int16_t bytesPerCoordinate = 4, bytesPerPoint = 8;
  // Indexed colour: the table written by COLOUR TABLE (at most 254
  // entries), and the survey of used colours it was built from.
  std::vector<uint8_t> colourList;  // red, green, blue per entry
  UsedColors survey{};
  bool surveyed = false;

  double scale = 1.0;         // document units to VDC
  double metricFactor = 1.0;  // SCALING MODE's factor
  double thinnestWidth = 0;   // LINE and EDGE WIDTH never below it (VDC units)
  FloatBounds extent{};       // the exported drawing, document units

  CgmAttributeCache cache{};
  ColorSpec colourOverride{};
  bool overrideActive = false;
  int32_t clipNesting = 0;
  bool protectionMode = false;  // clipping objects become protection regions
  int32_t nextProtectionRegion = 1;
  int32_t highestLineType = 5;  // the profile's highest standard line type
  // Line styles: the map built at the document's start, whether the picture
  // may define line types, and the type of the run being written (1 for the
  // pieces the walk cuts).
  std::vector<CgmLineTypeEntry> lineTypes;
  bool lineTypeDefinitions = true;
  int32_t runLineType = 1;
  // Application structures: the identifier counters, the id of the object
  // whose information was written last, whether each open group got a
  // structure, and whether the current layer has one.
  int32_t apsObjectCounter = 0, apsTextCounter = 0, apsTextBoxCounter = 0, apsLayerCounter = 0;
  int32_t apsCalloutCounter = 1;  // the next "QorCo" number tried
  bool textBoxOpen = false;  // a text written in several runs is bracketed
  int32_t lastDescribedObject = 0;
  std::vector<bool> groupStructures, clipGroupStructures;
  bool layerStructureOpen = false;
  int32_t layerNumber = 0;
  double pendingArcStart = 0;
  // The ellipse whose arcs the stroke slots are writing (document units).
  double arcCentreX = 0, arcCentreY = 0, arcRadius1 = 0, arcRadius2 = 0, arcRotation = 0;
  bool arcIsCircle = false;
  GrObjectHandle arcObject = nullptr;
  // Point lists collected by the stroke pieces.
  std::vector<CgmWPoint> pieceList;
  // The font table written by FONT LIST.
  std::vector<CgmWFontEntry> fonts;
  // Pattern fills: the table entries written at the picture's start, the
  // last PATTERN INDEX and PATTERN SIZE written (document units, -1 none),
  // and the cells of the PATTERN TABLE being written.
  std::vector<CgmPatternName> patternNames;
  int32_t lastPatternIndex = 0;
  double patternWidth = -1, patternHeight = -1;
  std::vector<ColorSpec> patternCells;
  // Hatch fills: the hatch map (hatching key to the hatch index the driver
  // defined for it) and the last HATCH INDEX written.
  std::vector<CgmHatchMapEntry> hatchMap;
  int32_t lastHatchIndex = 0;
};

// The context of an export's record.
CgmDriverContext* CGM_Context(OutputDriverRecord* d);

// ---- the driver ----------------------------------------------------------------------

// The CGM writer: the export driver's writer of kind 2.
const OutputWriterProcs* CGM_WriterProcs();
// Makes the named profile the one the next export writes (case ignored);
// no name, an empty one or one no profile has selects profile 1 (the last
// logged as an error with the name). Always 0.
int CGM_SelectProfile(const char16_t* name);
// Takes the export settings a CGM import profile file sets.
void CGM_TakeImportProfileFields(const CgmImportProfileWriterFields& fields);

// Writes the element whose class and id are given from the context's
// parameter block: degenerate primitives are left out (0), then the encoder
// of the settings' encoding runs. Its status.
int CGM_EmitElement(int cls, int id, CgmDriverContext* c);

// Raw bytes to the metafile's stream.
int CGM_StreamWrite(CgmDriverContext* c, const void* data, size_t count);

// Every attribute of the cache back to "unknown", so the next setter
// writes its element again.
void CGM_ResetAttributeCache(CgmDriverContext* c);

// The set-up of a context for an export record (also used by tests that
// drive a context without the walk): copies the settings and prepares the
// encoder's state. 0 or kErrMemory.
int CGM_InitContext(CgmDriverContext* c, OutputDriverRecord* head, const CgmWriterOptions& settings);

// The profile's tile size limits and highest line type, and whether
// clipping objects become protection regions (version 3 and up, not for
// profiles 2, 9, 10 and 17).
void CGM_SetProfileLimits(CgmDriverContext* c);
void CGM_SetProtectionMode(CgmDriverContext* c);
// The METAFILE DESCRIPTION: the product and filter for profile 1; with the
// MIL-D-28003A class for profile 9; otherwise the quoted fields ProfileId,
// ProfileEd, Source, Date (the local date) and ColourClass.
std::u16string CGM_BuildMetafileDescription(const CgmDriverContext* c);

// METAFILE DEFAULTS REPLACEMENT holding the one element of the parameter
// block (a VDC precision, which the picture descriptor's extent already
// needs).
int CGM_WriteMetafileDefaults(CgmDriverContext* c, int cls, int id);

// Delimiters that nest: BEGIN FIGURE / END FIGURE (version 2 and up).
int CGM_BeginFigure(CgmDriverContext* c);
int CGM_EndFigure(CgmDriverContext* c);

// ---- attribute setters (cgmwattrs.cpp) ------------------------------------------------
// Each writes its element only when the value differs from the cache.

int CGM_SetLineColor(CgmDriverContext* c, const ColorSpec& v);
int CGM_SetEdgeColor(CgmDriverContext* c, const ColorSpec& v);
int CGM_SetFillColor(CgmDriverContext* c, const ColorSpec& v);
// AUXILIARY COLOUR: the colour of a hatch's gaps while transparency is off.
int CGM_SetAuxColor(CgmDriverContext* c, const ColorSpec& v);
int CGM_SetLineWidth(CgmDriverContext* c, double width);
int CGM_SetEdgeWidth(CgmDriverContext* c, double width);
int CGM_SetLineType(CgmDriverContext* c, int32_t type);
int CGM_SetEdgeType(CgmDriverContext* c, int32_t type);
int CGM_SetInteriorStyle(CgmDriverContext* c, int32_t style);
int CGM_SetEdgeVisibility(CgmDriverContext* c, int32_t on);
int CGM_SetTransparency(CgmDriverContext* c, int32_t on);
int CGM_SetTransparentCellColour(CgmDriverContext* c, int32_t on);
// Caps, joins, colour, width and type of lines (or edges) in one; the type
// is the context's run line type.
int CGM_SetLineAttributes(CgmDriverContext* c, const ColorSpec& colour, double width);
int CGM_SetEdgeAttributes(CgmDriverContext* c, const ColorSpec& colour, double width);
// EDGE VISIBILITY off, INTERIOR STYLE solid, FILL COLOUR.
int CGM_SetSolidFill(CgmDriverContext* c, const ColorSpec& v);

// ---- colours (cgmwcolours.cpp) ------------------------------------------------------------

// Surveys the document's colours and chooses the colour selection mode:
// indexed, with the export colour table built, unless a pattern or hatching
// fill, a raster, a 3D group, profile 11 or a table of more
// than 253 colours asks for direct colour. Sets the monochrome flag (black
// and white only). 0 or the survey's status.
int CGM_ChooseColorMode(CgmDriverContext* c);
// The export colour table: white and black first (indexes 0 and 1), then,
// unless monochrome, every used process, RGB and spot colour at every tint
// in use and every used direct colour; repeated triples and entries past
// the 254th are left out. 0 or kErrMemory.
int CGM_BuildColourTable(CgmDriverContext* c);
// The index a colour is written as in indexed colour: the first table
// entry equal to its RGB (1, black, when none is); in monochrome 0 or 1 by
// its lightness.
int32_t CGM_ColourIndex(const CgmDriverContext* c, const ColorSpec& v);
// ---- pattern fills (cgmwpattern.cpp) ---------------------------------------------------

// The name key of a pattern in the colouring of a fill: the pattern's name,
// then " B: " and the background, " F: " and the foreground, each only when
// it is a direct colour (by its colour name at full tint).
std::u16string CGM_PatternNameKey(const PatternEntry* pattern, const FillSpec& fill);
// Writes one PATTERN TABLE per distinct name key that the document's live
// objects use, numbered from 1, and resets the last pattern attributes.
// A 1-bit tile's black cells take the fill's foreground (black without
// one), the others its background (white without one); deeper tiles keep
// their pixels' colours. 0, kErrMemory or the emit's status.
int CGM_WritePatternTables(CgmDriverContext* c);
// Sets INTERIOR STYLE pattern, PATTERN INDEX and PATTERN SIZE (the tile's
// size in VDC) for a pattern fill. *written is false, with nothing written,
// when the fill's pattern has no table entry; the caller then leaves the
// interior out.
int CGM_SelectPatternFill(CgmDriverContext* c, const FillSpec& fill, bool* written);

// True when a live object of the tree (groups entered) has a pattern or
// hatching fill.
bool CGM_DocumentUsesPatternsOrHatches(GrObjectHandle first);
// Frees the colour survey.
void CGM_DisposeColourSurvey(CgmDriverContext* c);

// ---- line types (cgmwlinetypes.cpp) ------------------------------------------------------

// Maps every style of the export's line-style table by the settings' mode:
// standard types (a style without one, or above the profile's highest, is
// defined when definitions are allowed, else cut), always cut, defined for
// dashed and dotted styles, or defined for every style. Styles with line
// ends are always cut. 0 or kErrMemory.
int CGM_BuildLineTypeMap(CgmDriverContext* c);
// The CGM line type of a style; 1 for a style the map does not hold.
int32_t CGM_LineTypeOfStyle(const CgmDriverContext* c, int32_t key);
// True when the walk cuts the style's dashes and line ends into solid pieces.
bool CGM_StyleNeedsSplitDashes(const CgmDriverContext* c, int32_t key);
// LINE AND EDGE TYPE DEFINITION for each defined type that a live object
// uses: its dashes as elements of a cycle scaled to 10,000 at the longest,
// and the cycle's length in VDC.
int CGM_WriteLineTypeDefinitions(CgmDriverContext* c);

// ---- hatchings (cgmwhatch.cpp) -------------------------------------------------------------

// The private tables of every hatching the document uses into the export's
// table copy, the hatchings' objects rewritten to the new keys. 0 or
// kErrMemory.
int CGM_MergeHatchingTables(CgmDriverContext* c);
// True when a hatching that the drawing from first uses draws with the line
// style: its line type then needs its definition although no object of the
// drawing names the style.
// `used`: the keys the drawing uses when already gathered (null: the
// drawing is searched for each hatching).
bool CGM_IsHatchLineStyle(const LineStyleEntry& style, GrObjectHandle first, const DocTables* tables,
                          const TreeKeyUsage* used = nullptr);
// Selects a hatching fill as a hatch interior: FILL COLOUR, INTERIOR STYLE
// hatch and HATCH INDEX. The index is the integer information id of the
// hatching's first object when the profile allows it, else the hatch map's
// entry for the hatching. *written false (status 0): the metafile cannot
// name this fill (no index, a transformed fill, no foreground colour, or a
// background colour) and it is to be drawn by its objects.
int CGM_SelectHatchFill(CgmDriverContext* c, const FillSpec& fill, bool* written);
// HATCH STYLE DEFINITION for every hatching the drawing uses that carries a
// metafile definition the version and profile accept; fills the hatch map.
// 0 or the first failure.
int CGM_WriteHatchStyleDefinitions(CgmDriverContext* c);
// Draws a hatching fill of the object by objects: the hatching's tiles
// clipped to the object (and its background area), in the fill's
// foreground colour when it has one. 0 or a status.
int CGM_WriteFillObjects(OutputDriverRecord* d, GrObjectHandle obj, const FillSpec& fill);

// ---- application structures (cgmwaps.cpp) ----------------------------------------------

// BEGIN APPLICATION STRUCTURE, an APPLICATION STRUCTURE ATTRIBUTE per named
// attribute, BEGIN APPLICATION STRUCTURE BODY; nothing for a structure
// without identifier or type. The caller writes the contents and ends it.
int CGM_WriteApsHeader(CgmDriverContext* c, const CgmWAps& aps);
// Nesting depth -1 and END APPLICATION STRUCTURE.
int CGM_EndAps(CgmDriverContext* c);
// The structures the reader's modules build (sequences, callouts) as the
// writer writes them: members of the reader's record in the writer's form
// (strings split at their zeros), and an emitter whose structures go
// through CGM_WriteApsHeader in the settings' encoding (raising the
// nesting depth) and CGM_EndAps.
CgmWSdr CGM_SdrFromRecord(const SdrRecord& record);
CgmWAps CGM_ApsFromEntry(const ApsEntry& entry);
CgmApsEmitter CGM_StructureEmitter(CgmDriverContext* c);
// The animation sequences structure of the object, nested where it is
// called (inside the object's own structure): only for profile 1 and an
// object with sequences. 0, kErrMemory, 700 for an atom without a layout,
// or the emit's status.
int WriteSequenceAps(GrObjectHandle obj, CgmDriverContext* c);
// The prefix and the raised counter in decimal, raised further while an
// object of the document already carries that identifier.
std::u16string CGM_MakeUniqueApsId(CgmDriverContext* c, const char16_t* prefix, int32_t* counter);
// The structure of a layer at version 4 (unless the settings switch
// structures off): "layer" with "layername" (and "layerdesc") for the
// WebCGM and newer ATA profiles, else "grobject" with "name" (and for
// profiles 1, 7, 9 and 11-15 "info": colour and state flags). Its end.
int CGM_BeginLayerStructure(CgmDriverContext* c, GrObjectHandle layer);
int CGM_EndLayerStructure(CgmDriverContext* c);
// A structure per named view of the document at version 4 (not for
// profiles 6 and 7): its name, view rectangle and, where the profile takes
// them, its layer states; profile 8 writes the rectangle as a RECTANGLE.
int CGM_WriteViewStructures(CgmDriverContext* c);
// The object slots (objects with information), the group slots (groups
// without information, threads) and the object body slots (objects that
// clip their children without information of their own: "QorG").
void CGM_InstallStructureSlots(OutputWriterSlots* s);

// ---- the document's own resources (cgmwprefs.cpp) ----------------------------------

// The position (from 1) of a key in the export's colour, pen, line-style or
// shadow table: how references travel in the preferences and callout
// structures. A negative key, or one the table does not hold, comes back
// as it is.
int32_t CGM_ColorNumber(int32_t key, const DocTables* t);
int32_t CGM_PenNumber(int32_t key, const DocTables* t);
int32_t CGM_LineStyleNumber(int32_t key, const DocTables* t);
int32_t CGM_ShadowNumber(int32_t key, const DocTables* t);
// The four components and the tint of a colour for those structures:
// direct CMYK as it is, direct RGB as it is (fourth component 0) except for
// profile 8, every other colour as process colour.
void CGM_GetColorValues(const DocTables* t, float out[5], const CgmDriverContext* c, const ColorSpec& colour);
// Profiles 1 and 8 at version 4, structures not switched off.
bool CGM_WritesPreferencesStructure(const CgmDriverContext* c);
// The structure "QorStructure": the document's preferences, projection
// views, colours, pens, line styles, shadows, text formats and callout
// styles, lengths in VDC units; nothing when the profile does not take it.
int CGM_WritePreferencesStructure(CgmDriverContext* c);
// Callouts as "QorCo" structures around their children (version 4,
// structures not switched off; for profile 1 with the callout's own
// settings and sequences), else their children alone.
void CGM_InstallCalloutSlot(OutputWriterSlots* s);

// ---- text (cgmwfonts.cpp, cgmwtextout.cpp) ----------------------------------------

// True for the profiles whose font names go through the substitution table
// (all but the Unicode-capable ones).
bool CGM_MapsFontNames(int16_t profile);
// The engine-wide substitution table (empty until loaded or defaulted).
std::vector<FontSubstEntry>* CGM_FontSubstitutions();
// Installs the default table when none is loaded.
void CGM_EnsureFontSubstitutions();
// Looks the name and style up in the substitution table: the entry of equal
// name and style, else the last entry of equal name with the style given;
// true when found. Not found: "Helvetica" (flags bit 2) or "HELVETICA".
bool MapFontName(int32_t flags, const std::u16string& name, int32_t style, std::u16string* outName,
                 int32_t* outStyle);
// Builds the font table from the export's font list and writes FONT LIST,
// then FONT PROPERTIES.
int CGM_WriteFontList(CgmDriverContext* c);
// FONT PROPERTIES for each entry of the font table whose name the profile
// does not know as a standard PostScript font (version 3 and up, profiles
// 2-8 and 16-21): family, posture and weight, so a reader can find a face
// the name alone would not give.
int CGM_WriteFontProperties(CgmDriverContext* c);
// CHARACTER SET LIST: the 94- and 96-character sets, and for the Unicode
// profiles the two complete codes.
int CGM_WriteCharacterSetList(CgmDriverContext* c);
// The name a run of the face (platform font id) in the style is written
// with, and its CGM font index (1 when the table does not hold it).
int32_t CGM_FontIndexFor(CgmDriverContext* c, uint16_t fontId, int32_t style);
// The entry's line metrics at size 96 (measured once, defaults when the
// font cannot be measured): [1] the cap height, [3] the descent.
const float* CGM_GetFontMetrics(CgmDriverContext* c, int32_t index);
// Installs the text slots (text objects, runs, frames).
void CGM_InstallTextSlots(OutputWriterSlots* s);

// ---- writers of primitives (cgmwprims.cpp) -------------------------------------------

// POLYLINE, POLYGON and POLYBEZIER of VDC points; an empty list writes nothing.
int CGM_WritePolylineElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points);
int CGM_WritePolygonElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points);
int CGM_WritePolybezierElement(CgmDriverContext* c, const std::vector<CgmWPoint>& points);
// ELLIPSE of a centre and the ends of two conjugate half-diameters (VDC),
// written with the more horizontal diameter first, toward +x, and the
// other on its left.
int CGM_WriteEllipseElement(CgmDriverContext* c, CgmWPoint centre, CgmWPoint first, CgmWPoint second);

// A document point in VDC.
inline CgmWPoint CGM_ToVdc(const CgmDriverContext* c, double x, double y) {
  return {x * c->scale, y * c->scale};
}
