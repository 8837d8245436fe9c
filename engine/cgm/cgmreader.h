// cgmreader.h: the CGM reader's working record, its entry and its element loop.
//
// One import runs like this: the file is opened plainly or as a gzip stream
// (cgmstream.cpp), its encoding is detected from the first bytes, a
// CgmReaderRecord is made (NewCgmReader), and the element loop
// (RunCgmElementLoop) asks the decoder of the encoding for one element at a
// time (class, id and a CgmParameterBlock) and hands it to the interpreter
// (cgminterp.h), which dispatches it through the element handler table.
//
// Statuses of the loop. The loop decides per status whether the byte stream
// can still be followed:
//   - kErrCgmParamsExhausted (a value ran past the element, a NaN or infinite
//     real, a record of the wrong shape) is logged as a faulty element and
//     reading goes on;
//   - any other status of an element handler (the element's bytes were fully
//     read, so the next element starts where it should) is logged as a
//     faulty element and reading goes on too: a handler that cannot build
//     one structure must not drop the rest of the drawing;
//   - statuses that leave the decoder unable to read further (kErrBadFile: a
//     precision, real format, colour model or selection mode that cannot be
//     read; kErrBadHandle: a damaged long form; stream errors kErrBadArg,
//     kErrOpenAccess, kErrEndOfData in the middle of an element) stop reading.
//     The import still succeeds with what was read, but the record's
//     `truncated` flag is set and the log says so, so the caller can tell a
//     complete drawing from a cut one;
//   - kErrMemory (memory), kErrCancelled (cancelled), and kErrImportTooDeep and
//     kErrImportBudget (the import met a limit of its budget,
//     engine/document/import/importlimits.h) fail the import.
// Between elements the loop charges the points an element decoded, checks
// the import's status and reports its progress (the stream's position).
// Every structure that nests (segments, application structures, clip
// groups, active protection regions) checks the nesting limit before it
// opens (CheckCgmNesting).
// A metafile that simply ends without END METAFILE also sets `truncated`.
//
// Hostile input: every count and size read from the file is checked against
// the bytes left in the element (and against fixed caps) before anything is
// allocated; products are computed in 64 bits; NaN and infinite reals are
// refused with kErrCgmParamsExhausted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/qortypes.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmparams.h"
#include "qor_common/osshell/osevents.h"

struct FileRecord;
struct DocumentRecord;
struct CgmImportLog;
struct CgmTileArrayState;
struct CgmInterpolatedInterior;
struct CgmApsState;
struct CgmProtectionState;
struct CgmLayerIndex;
struct ApsTableMaps;
struct CgmTextReady;
struct CgmTextBatch;

// ---- constants --------------------------------------------------------------

constexpr int16_t kCgmEncodingBinary = 1;
constexpr int16_t kCgmEncodingClearText = 2;

// CgmReaderState values.
constexpr int32_t kCgmStateStart = 1;
constexpr int32_t kCgmStateEndPicture = 2;
constexpr int32_t kCgmStateMetafile = 4;
constexpr int32_t kCgmStateDefaults = 8;
constexpr int32_t kCgmStatePicture = 64;
constexpr int32_t kCgmStatePictureBody = 128;
constexpr int32_t kCgmStateFigure = 2048;
constexpr int32_t kCgmStateCompound = 8192;
constexpr int32_t kCgmStateProtection = 16384;

// Pseudo elements of class 1 that bracket METAFILE DEFAULTS REPLACEMENT.
constexpr int kCgmIdBeginDefaults = 101;
constexpr int kCgmIdEndDefaults = 102;

// String codings.
constexpr int32_t kCgmCodingCodePage = 1;
constexpr int32_t kCgmCodingUtf8 = 3;
constexpr int32_t kCgmCodingUtf16 = 4;

// Gzip streams shorter than this are decompressed into memory once.
constexpr int64_t kCgmGzMemoryLimit = 0x6400000;
// The limit in force (tests lower it to reach the on-the-fly path).
extern int64_t gCgmGzMemoryLimit;

// Texts the element loop keeps pending before it makes them back to back
// (cgmtext.h), at most. Measured on a drawing of one text in ten elements:
// 64 leaves a text about 5 more instruction-cache misses and a few more
// mispredicted branches than 256, 1024 saves no more; what waits (a record
// of some 50 bytes and the characters for each text) stays small.
constexpr int32_t kCgmTextBatchSize = 256;
// For tests: sets the batch size of the reads that start after it (1 makes
// every text at once) and returns the one it replaces.
int32_t CGM_SetTextBatchSizeForTests(int32_t size);

// Caps on what one element may make the reader allocate, beyond the check
// against the element's own bytes.
constexpr int64_t kCgmMaxElementBytes = 256LL * 1024 * 1024;  // one long-form element
constexpr int32_t kCgmMaxColourTable = 1 << 20;                // colour table entries
constexpr int32_t kCgmMaxFonts = 4096;                         // FONT LIST names

// ---- settings ---------------------------------------------------------------

// The part of the application's CGM settings the reader uses.
struct CgmReaderOptions {
  uint8_t backgroundMode = 0x10;    // 0 or 2 in the low bits; 0x10: picture clipping off
  uint8_t patternSwitch = 1;        // PATTERN elements are read
  uint8_t hatchSwitch = 1;          // hatch fills are applied
  uint8_t keepAsDocument = 0;       // the document is not marked as imported
  float userScale = 1.0f;           // multiplies every coordinate
  uint32_t elementSwitches = 0xFFFFFFFFu;  // CgmElementOptionBits
  int16_t defaultRestrictedTextType = 1;
  int16_t pictureToImport = 0;      // 0: all pictures
  int16_t defaultCap = 1;
  int16_t defaultJoin = 0;
  float textHeightFactor = 1.0f;    // multiplies the height of every text
};

// ---- stream -----------------------------------------------------------------

// Exactly one source is set.
struct CgmReaderStream {
  FileRecord* file = nullptr;        // a plain file, buffered in chunks
  std::vector<uint8_t> memory;       // a whole decompressed gzip stream
  bool inMemory = false;
  int64_t memoryPos = 0;
  void* gz = nullptr;                // a zlib gzFile read on the fly
  bool ownsFile = false;             // the stream opened the file record itself
};

// ---- precision state --------------------------------------------------------

struct CgmRealPrecision {
  int16_t form = 1;      // 0 floating point, 1 fixed point
  int16_t whole = 16;    // exponent bits (floating) or whole-part bits (fixed)
  int16_t fraction = 16;
};

// The values a metafile sets in its descriptor and METAFILE DEFAULTS
// REPLACEMENT; BEGIN PICTURE copies the defaults back into the current set.
struct CgmPictureDefaults {
  int32_t vdcIntegerPrecision = 16;
  CgmRealPrecision vdcReal;
  int16_t colourSelection = 0;   // 0 indexed, 1 direct
  int16_t lineWidthMode = 1;     // 0 absolute, 1 scaled, 2 fractional, 3 mm
  int16_t markerSizeMode = 1;
  int16_t edgeWidthMode = 1;
  int16_t interiorStyleMode = 0;
  int16_t scalingMode = 0;       // 0 abstract, 1 metric
  double metricFactor = 1.0;
  double vdcExtent[4] = {0, 0, 32767, 32767};  // x1, y1, x2, y2
};

struct CgmFontEntry {
  std::u16string cgmName;
  int16_t fontId = 0;
  int16_t style = 0;
  bool exact = false;  // the face was found by the name, not substituted
  // The default face, not looked up yet: finding its id builds the system's
  // font list, which a metafile without text never needs. Whoever reads
  // the entry calls SettleCgmFontEntry first.
  bool pending = false;
  int32_t metrics[8] = {96, 80, 40, -20, 0, 64, 0, 32};
};

// One run of a text being assembled: the text attributes when it arrived.
struct CgmTextRun {
  ColorSpec colour;
  double height = 0;
  double expansion = 1;
  double spacing = 0;
  int32_t fontIndex = 1;
  std::u16string text;
};

struct CgmCharacterSet {
  int16_t type = 0;
  std::u16string designation;
};

// The outline of the band where an arc object's pen width changes: two
// cubics of four points each (inner edge, then outer edge back).
struct CgmArcJoint {
  double x[8];
  double y[8];
};

// ---- the reader record --------------------------------------------------------

struct CgmReaderRecord {
  CgmReaderOptions options;
  WindowRef window = 0;              // the target document's window; 0 for a scan without one
  // The document of `window` as last looked up (CgmDocument): every object
  // an import adds needs it, and the window system's lookup is not cheap.
  WindowRef docWindow = 0;
  Handle docHandle = nullptr;
  CgmReaderStream stream;
  int64_t streamLength = 0;
  uint32_t savedSwitches = 0xFFFFFFFFu;
  int16_t ownWriter = 0;
  int16_t pictureLayers = 1;
  int32_t converterVersion = -1;

  CgmParameterBlock params;
  double docScale = 1.0;

  std::u16string currentPicture;

  // Raw element buffer: the bytes of the current element (pad byte included
  // in `elementLength`), read position.
  std::vector<uint8_t> raw;
  int32_t elementLength = 0;         // bytes read for the element, pad included
  int32_t dataLength = 0;            // parameter bytes without the pad
  int32_t readPos = 0;
  bool longForm = false;
  int64_t defaultsBytesLeft = 0;

  double nominalLineWidth = 0.1;
  double nominalEdgeWidth = 0.1;
  double nominalMarkerSize = 1.5;

  int16_t encoding = kCgmEncodingBinary;
  std::u16string description;
  int16_t metafileVersion = 1;
  int16_t vdcType = 1;               // 1 integer, 2 real
  int32_t stringCoding = kCgmCodingCodePage;
  int32_t textStringCoding = kCgmCodingCodePage;

  // Precisions (binary).
  int32_t integerPrecision = 16;
  CgmRealPrecision realPrecision;
  int32_t indexPrecision = 16;
  int32_t colourPrecision = 8;
  int32_t colourIndexPrecision = 8;
  int32_t namePrecision = 16;
  int16_t colourModel = 1;
  int32_t maxColourIndex = 255;
  int16_t characterCodingAnnouncer = 0;
  int32_t colourExtentMin[4] = {0, 0, 0, 0};
  int32_t colourExtentMax[4] = {255, 255, 255, 255};
  // Clear-text ranges (kept for the clear-text decoder).
  int32_t integerRange[2] = {-32767, 32767};
  int32_t vdcIntegerRange[2] = {-32767, 32767};

  // Current values of what the metafile defaults set, and the defaults.
  CgmPictureDefaults current;
  CgmPictureDefaults defaults;
  double maxVdcExtent[4] = {0, 0, 0, 0};
  bool hasMaxVdcExtent = false;
  int16_t deviceViewportMode = 0;
  double deviceViewport[4] = {0, 0, 0, 0};
  int16_t pictureCounter = 0;

  int32_t state = kCgmStateStart;
  int32_t savedState = kCgmStateStart;

  uint8_t interCap = 0;
  std::u16string currentLayerName;
  int16_t elementKnown = 1;
  int16_t utf16Swap = 1;

  CgmAttributeState attrs;
  // Open application structures and what they leave for later ones
  // (cgmaps.h); made on first use, freed with the record.
  std::shared_ptr<CgmApsState> aps;
  // The keys the file positions of the last preference structure stand for
  // (cgmapstables.h), for the callouts after it; null before one was read.
  std::shared_ptr<const ApsTableMaps> prefTableMaps;
  Handle collected = nullptr;        // objects completed in a collecting state, newest first
  // Protection regions (cgmprotect.h): defined and active regions; made on
  // first use, freed with the record.
  std::shared_ptr<CgmProtectionState> protection;
  // The ellipse of the last CIRCULAR ARC CENTRE or ELLIPTICAL ARC placed
  // outside figures (already placed, not owned) and the id that made it.
  Handle pendingArc = nullptr;
  int16_t pendingArcId = -1;
  // Where the pen width of the last arc run changes (cgmarcjoint.h).
  std::vector<CgmArcJoint> arcJoints;
  // The rectangles of the open clip groups (cgmclip.h), innermost last.
  std::vector<FloatBounds> clipGroupRects;
  CgmColour background = {-1, 1, {1, 1, 1, 0}};  // the picture's background colour
  bool hasBackground = false;                     // false: the picture has none of its own

  std::vector<CgmFontEntry> fonts;
  // The open text: runs of TEXT or RESTRICTED TEXT and APPEND TEXT until the
  // final one, the text point and the restricted box (0 by 0 for TEXT).
  std::vector<CgmTextRun> textRuns;
  FloatPoint textPoint = {0, 0};
  double restrictedBox[2] = {0, 0};
  // What a text of one run along its line is made with under the text
  // attributes last seen (cgmtext.cpp): kept from one text to the next and
  // made again when they change; made on first use.
  std::shared_ptr<CgmTextReady> textReady;
  // The texts placed but not made yet (cgmtext.h), made on first use; how
  // many, and how many at most: the element loop sets the limit while it
  // runs (1, outside it and while an observer watches: each text made at
  // once).
  std::shared_ptr<CgmTextBatch> textBatch;
  int32_t pendingTexts = 0;
  int32_t textBatchLimit = 1;
  // A text found that its object would go straight into the drawing
  // (CgmPlacesStraightIntoDrawing), and no element ran since that may
  // change it: the element loop clears it before any element that is not
  // known to leave the pending texts alone. Set while texts are pending.
  bool textsGoStraight = false;
  Handle textsLayer = nullptr;  // and the layer that takes them (null: the top-level list)
  // The open tile array (cgmtiles.h) from BEGIN TILE ARRAY to END TILE
  // ARRAY; freed with the record when the metafile ends inside one.
  std::shared_ptr<CgmTileArrayState> tileArray;
  // The gradient of the last INTERPOLATED INTERIOR (cgminterpolated.h).
  std::shared_ptr<CgmInterpolatedInterior> interpolated;
  std::vector<CgmCharacterSet> characterSets;
  int16_t characterSetIndex = 1;
  int16_t alternateCharacterSetIndex = 1;

  // Picture control (cgmpicture.h): the document's layers set aside at
  // BEGIN METAFILE (a chain, owned until put back), the current picture's
  // layer name and whether one was made, the layer to activate at END
  // METAFILE, and the document-space bounds of all pictures' VDC extents.
  Handle setAsideLayers = nullptr;
  // The document's layers by name (cgmpicture.h); made on first use.
  std::shared_ptr<CgmLayerIndex> layerIndex;
  std::u16string pictureLayerName;
  bool madePictureLayer = false;
  // The last of a layer's children: objects go to the front, so it is the
  // first one placed on the layer while it was empty. END PICTURE puts the
  // background behind it without walking the whole drawing; it is a hint,
  // checked before use (CgmLayerTail).
  Handle layerTail = nullptr;
  Handle layerTailOwner = nullptr;
  // A single picture's layer folded into the document's layer (movedTo) at
  // the end of the read while its objects (movedFirst..movedLast, now first
  // in movedTo's list) still name it as parent: the measuring after the read
  // sets their parent, then the layer (out of the document) is deleted
  // (CgmSettleMovedObjects).
  Handle movedFrom = nullptr;
  Handle movedTo = nullptr;
  Handle movedLast = nullptr;
  // Set by the import entry, which measures the whole drawing once the
  // element loop ends: END PICTURE then measures a picture's objects only
  // when it reads their boxes itself.
  bool measuredAfterRead = false;
  // Objects were moved after they were made (a picture placed, the drawing
  // put at the page's origin): moving shifts a box rather than measuring it
  // again, so the measuring after the read measures every object.
  bool boxesShifted = false;
  std::u16string layerToActivate;
  FloatBounds extentBounds = {kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax};

  // Open segments (cgmsegment.h), innermost last: the objects each has
  // collected, newest first (owned).
  std::vector<Handle> segments;

  // The figure path (cgmfigure.h): the open Bezier path of a figure or
  // compound line (owned), the style and flag of CONNECTING EDGE, its start
  // and current end.
  Handle figurePath = nullptr;
  SegmentStyle connectingStyle = {-256, 1, -256};
  int16_t connectingEdge = 0;
  FloatPoint3D figureStart = {0, 0, 0};
  FloatPoint3D figureEnd = {0, 0, 0};
  // The path of the last compound text path (owned), for text set along it;
  // true while a compound text path (not a compound line) collects.
  Handle compoundTextPath = nullptr;
  bool collectingTextPath = false;
  // The segments and application structures open when the current figure,
  // compound line or protection region began: these cannot end inside it
  // (cgmfigure.h).
  size_t figureSegmentsBelow = 0;
  size_t figureApsBelow = 0;

  // Escapes decoded for the picture part: ATA layer and picture-in-picture.
  std::u16string ataLayerName;
  int16_t ataLayerState[4] = {0, 0, 0, 52};
  int16_t transparentCellOn = -1;
  int32_t transparentCellColour = -1;
  int32_t transparentCellRawIndex = -1;
  CgmColour transparentCellDirect = {};

  // Loop bookkeeping.
  int lastClass = -1;
  int lastId = -1;
  int32_t skippedCount = 0;
  int32_t faultyCount = 0;
  // Elements and their bytes read since the import's progress was last told.
  int32_t elementsSinceProgress = 0;
  int64_t bytesSinceProgress = 0;
  bool truncated = false;            // reading stopped before END METAFILE
  int stopStatus = 0;                // the status that stopped reading, 0 when none
  const CgmImportLog* log = nullptr;
  // The document side of the read, handed in as constant tables by whoever
  // made the record: an import (ImportCgmFile) points its record at the
  // import's; a record made without them (the dump tool, the core's tests)
  // reads as if there were no document: the document seam's defaults, the
  // callout and text format attributes passed over, nothing after the loop.
  const struct CgmDocumentSeam* documentSeam = nullptr;
  const struct CgmPrefStyleReaders* styleReaders = nullptr;
  int (*afterLoop)(CgmReaderRecord* rec) = nullptr;
  // Called for every element read (status of the read, before the element
  // is carried out); for tools that list elements.
  void (*observer)(CgmReaderRecord* rec, int cls, int id, int status, void* context) = nullptr;
  void* observerContext = nullptr;
  // Lookups of the document's pen and shadow tables by value, name and key,
  // made on first use (cgmstyle.cpp): a drawing may add thousands of pens.
  std::shared_ptr<struct CgmStyleIndex> styleIndex;
  // Solid fills given in a direct colour (CgmNoteSolidFill): without any,
  // no walk after the read looks for them.
  int64_t directSolidFills = 0;
  // Builds that check invariants only: the direct solid fills the document
  // held before the read (CgmNoteDirectFillsBefore), which the read leaves
  // as they are when it gives none of its own.
  int64_t directSolidFillsBefore = 0;
};

// ---- entry and loop ------------------------------------------------------------

// Opens `path` (UTF-16), reads it into the document and returns the status: 0, kErrBadArg (no CGM, gzip failure), kErrEndOfData (an empty
// file), kErrMemory, kErrCancelled, kErrImportTooDeep or kErrImportBudget (a
// limit of the import's budget), or a platform open error. `options` may be
// null for the application's settings; `truncatedOut` (may be null) tells
// whether reading stopped before the end of the metafile.
int ImportCgmFile(DocumentRecord* doc, const char16_t* path, const CgmReaderOptions* options,
                  bool* truncatedOut);
// As ImportCgmFile for a file of the engine's own (the hatch library): the
// reader's default settings, no import log. It may run inside another
// import, which then keeps its site profile and decimal point.
int ImportCgmResourceFile(DocumentRecord* doc, const char16_t* path);

// The application's CGM reader settings (process-wide, UI thread).
CgmReaderOptions* CGM_ReaderSettings();
// The capture of these settings for the files a document references
// (format code 2, importsettings.h): the background mode, user scale,
// pattern and hatch switches, element switches, restricted-text default,
// picture number, cap and join, as a new FileSettings2 block. 0 or
// kErrMemory.
int CGM_CaptureImportSettings(Ptr* out);

// True when the first bytes of the stream (up to 128, a short read counts)
// begin a CGM of either encoding. A gzip-compressed file is not recognised.
bool IsCgmStream(FileRecord* file);

// 1 binary, 2 clear text, -1 neither, for the first `count` bytes.
int CgmEncodingOfHeader(const uint8_t* bytes, int32_t count);
bool IsClearTextCgmHeader(const uint8_t* bytes, int32_t count);

// Detects the encoding of a file and whether it is gzip-compressed.
// Returns 0 with *encoding 1 or 2, kErrBadArg for neither, or a read error.
int DetectCgmEncoding(const char16_t* path, int16_t* encoding, bool* gzipped);

// Opens the stream of a detected file into the record's stream slots.
int OpenCgmStream(CgmReaderRecord* rec, const char16_t* path, bool gzipped);
// Opens a stream over bytes held in memory (tests, the dump tool's stdin).
void OpenCgmMemoryStream(CgmReaderRecord* rec, const uint8_t* bytes, size_t count);
void CloseCgmStream(CgmReaderRecord* rec);

// Reads exactly `count` bytes. kErrBadArg when a memory or gzip stream has
// fewer left (nothing delivered from memory), kErrEndOfData at the end of a
// plain file.
int CgmStreamRead(CgmReaderRecord* rec, int32_t count, uint8_t* out);
int CgmStreamTell(CgmReaderRecord* rec, int64_t* pos);

// Makes a reader record for an encoding with every start value; kErrMemory.
int NewCgmReader(int16_t encoding, CgmReaderRecord** out);
void DisposeCgmReader(CgmReaderRecord* rec);

// Reads the whole metafile: font set-up, element loop, post-import steps.
int ReadCgmMetafile(CgmReaderRecord* rec);
int RunCgmElementLoop(CgmReaderRecord* rec);
int ReadNextCgmElement(CgmReaderRecord* rec, int* cls, int* id);
int CloseCgmDefaultsIfDone(CgmReaderRecord* rec);

// How deeply the open structures nest, and whether one more may open: 0 or
// kErrImportTooDeep (importlimits.h).
size_t CgmNestingDepth(const CgmReaderRecord* rec);
int CheckCgmNesting(const CgmReaderRecord* rec);

// The clear-text decoder registers its element reader here; until it does,
// a clear-text metafile stops at its first element.
using CgmElementReader = int (*)(CgmReaderRecord* rec, int* cls, int* id);
void CGM_SetClearTextReader(CgmElementReader reader);

