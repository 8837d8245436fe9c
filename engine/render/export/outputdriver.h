// outputdriver.h: the record that every export of a drawing runs through,
// its 46 writer slots, the feature word that tells a writer what the
// document uses, and the export entry ExportDocument.
//
// A writer (the CGM writer, the EPS writer, the test's recording writer)
// is a set of procedures; the program's assembly gives the driver the writer
// of each kind (OUT_SetWriters). NewOutputDriver makes a zero-filled record followed by
// the writer's own area, copies the document's tables into it, computes the
// feature word and lets the writer's set-up fill the slots it supports; the
// export walk (exportwalk.h) then takes the document through the slots, and
// the stroke cutter (exportstroke.h) hands dashed, arrowed and haloed runs
// to the part slots. An empty slot is skipped as if it had answered 0.
//
// Numbers in every export are written with '.' whatever the user's
// separator: ExportDocument sets the library's own separator (ostext.h) from
// the record and puts the user's separator and line-end mode back on every
// way out. The C library's locale is never touched.
//
// Objects a writer cannot represent (a slot answering kErrBadHandle) are left
// in the document: the walk skips them, counts them in leftOut and the export
// reports kErrBadHandle once everything else is written. The user's drawing is
// never changed by an export.
//
// Everything runs on the user-interface thread; exports are never nested.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/osevents.h"

// ---- kinds, statuses, features -------------------------------------------------

// DriverKind: the format of one export.
constexpr int16_t kDriverEps = 1;          // illustration / EPS file
constexpr int16_t kDriverCgm = 2;          // CGM file
constexpr int16_t kDriverEmbeddedEps = 98; // EPS inside a print job

// A writer cannot represent the object (or the kind is unknown).
constexpr int kErrCannotExport = -127;

// DrawingFeatureFlags: what the document uses.
constexpr uint32_t kFeatureNonRomanText = 0x1;
constexpr uint32_t kFeaturePatternFill = 0x2;
constexpr uint32_t kFeatureHatchingFill = 0x4;
constexpr uint32_t kFeatureFileReference = 0x8;
constexpr uint32_t kFeatureRaster = 0x10;
constexpr uint32_t kFeatureObjectInfo = 0x20;
constexpr uint32_t kFeatureInfoOutsideDtd = 0x80;
constexpr uint32_t kFeatureWebProfileDtd = 0x100;
constexpr uint32_t kFeatureAirProfileDtd = 0x200;
constexpr uint32_t kFeatureCallout = 0x400;
constexpr uint32_t kFeatureRgbColor = 0x800;
constexpr uint32_t kFeatureDocProfileDtd = 0x1000;
constexpr uint32_t kFeatureAnimation = 0x8000;
constexpr uint32_t kFeatureAnimationMode1 = 0x10000;
constexpr uint32_t kFeature3DGroup = 0x20000;
constexpr uint32_t kFeatureInfoTable = 0x400000;

// Part flags of the part slots: the part starts a pen-down stretch (1), it
// ends the stretch or lies in the run's last segment (2); 3 a whole piece.
constexpr int32_t kPartStarts = 1;
constexpr int32_t kPartEnds = 2;

// ---- the records handed to the slots ------------------------------------------------

// An outline path: a Handle of OutlineItems appended one at a time.
using OutlinePath = Handle;
struct OutlineItem {
  float x, y;
  uint16_t kind;  // 1 point, 2 operator
  uint16_t code;  // points 0x8000; operators 'm', 'l' or 0
};
static_assert(sizeof(OutlineItem) == 12);
constexpr uint16_t kOutlinePoint = 1;
constexpr uint16_t kOutlineOperator = 2;
constexpr uint16_t kOutlinePointCode = 0x8000;

struct OutputDriverRecord;

// The state of one stroked run (exportstroke.h), readable by the part slots:
// pen, line style and shadow are copies from the driver's tables.
struct StrokeRun {
  PenEntry pen;
  LineStyleEntry lineStyle;  // lineStyle.scale: the solid end length
  ShadowEntry shadow;
  FloatPoint current;        // the point reached
  double runLength;          // the whole run, less the end's trim
  double travelled;          // consumed so far
  double segmentLength;
  double segmentPosition;    // consumed inside the current segment
  int32_t firstSegment, segmentCount, currentSegment;
  // Straight segments: the unit direction.
  double dirX, dirY;
  // Arc segments: the current angle (radians), the radii, the ellipse's
  // rotation (radians) and the angle turned per unit of length.
  double angle, radius1, radius2, rotation, anglePerLength;
  FloatPoint centre;
  // Bezier segments: what is left of the current curve and its length.
  FloatPoint curve[4];
  double curveLength;
  // The driver's own: the object, its type, the width the run is drawn with
  // (the pen's, or the halo's for a shadow run).
  GrObjectHandle object;
  int16_t type;
  double width;
};

// ---- the slots ----------------------------------------------------------------------

using OutPlainSlot = int (*)(OutputDriverRecord* d);
using OutObjectSlot = int (*)(OutputDriverRecord* d, GrObjectHandle obj);
using OutRunSlot = int (*)(OutputDriverRecord* d, StrokeRun* run);

// Order is binding: writers are built against this table.
struct OutputWriterSlots {
  OutPlainSlot beginDocument;                                                  // 1
  OutPlainSlot endDocument;                                                    // 2
  OutPlainSlot beginPass;                                                      // 3
  OutPlainSlot beginGroup;                                                     // 4
  OutPlainSlot endGroup;                                                       // 5
  OutPlainSlot beginLayer;                                                     // 6
  OutPlainSlot endLayer;                                                       // 7
  OutObjectSlot beginObject;                                                   // 8
  OutObjectSlot endObject;                                                     // 9
  OutObjectSlot prepareObject;                                                 // 10
  int (*fillObject)(OutputDriverRecord* d, GrObjectHandle obj, int16_t* drawStroke);  // 11
  int (*buildPolyOutline)(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path);     // 12
  int (*buildEllipseOutline)(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path);  // 13
  int (*buildBezierOutline)(OutputDriverRecord* d, GrObjectHandle obj, OutlinePath path);   // 14
  int (*fillOutlinePath)(OutputDriverRecord* d, OutlinePath path, GrObjectHandle obj);      // 15
  OutObjectSlot objectPrologue;                                                // 16
  OutObjectSlot objectEpilogue;                                                // 17
  OutObjectSlot drawPolyline;                                                  // 18
  OutObjectSlot drawRectangle;                                                 // 19
  OutObjectSlot drawPolygon;                                                   // 20
  OutObjectSlot drawEllipse;                                                   // 21
  OutObjectSlot drawBezier;                                                    // 22
  OutObjectSlot drawMesh;                                                      // 23
  OutObjectSlot drawText;                                                      // 24
  int (*drawTextRun)(OutputDriverRecord* d, GrObjectHandle text, int32_t partFlags);  // 25
  int (*drawTextFrameRect)(OutputDriverRecord* d, OutlinePath path, FloatPoint bottomLeft,
                           FloatPoint bottomRight, FloatPoint topRight, FloatPoint topLeft);  // 26
  int (*drawTextFrameEllipse)(OutputDriverRecord* d, OutlinePath path, FloatPoint origin,
                              FloatPoint centre, double radius, const Matrix3* m);  // 27
  OutObjectSlot drawFileReference;                                             // 28
  OutObjectSlot drawRaster;                                                    // 29
  OutObjectSlot drawCallout;                                                   // 30
  OutObjectSlot drawInfoNode;                                                  // 31
  OutObjectSlot drawShadowPolyline;                                            // 32
  OutObjectSlot drawShadowRectangle;                                           // 33
  OutObjectSlot drawShadowPolygon;                                             // 34
  OutObjectSlot drawShadowEllipse;                                             // 35
  OutObjectSlot drawShadowBezier;                                              // 36
  int (*drawWidthJoin)(OutputDriverRecord* d, const FloatPoint band[8], const ColorSpec* color);  // 37
  int (*drawThreadArc)(OutputDriverRecord* d, StrokeRun* pen, double startAngle, double endAngle,
                       int32_t flags);                                         // 38
  OutRunSlot drawDashedPolyRun;                                                // 39
  OutRunSlot drawDashedEllipseRun;                                             // 40
  OutRunSlot drawDashedBezierRun;                                              // 41
  int (*drawLinePart)(OutputDriverRecord* d, StrokeRun* run, FloatPoint start, FloatPoint end,
                      int32_t partFlags);                                      // 42
  int (*drawArcPart)(OutputDriverRecord* d, StrokeRun* run, double startAngle, double endAngle,
                     int32_t partFlags);                                       // 43
  int (*drawBezierPart)(OutputDriverRecord* d, StrokeRun* run, FloatPoint p0, FloatPoint c1,
                        FloatPoint c2, FloatPoint p3, int32_t partFlags);      // 44
  int (*drawArrowHead)(OutputDriverRecord* d, FloatPoint tip, FloatPoint left, FloatPoint right,
                       const ColorSpec* color);                                // 45
  int (*drawDotHead)(OutputDriverRecord* d, FloatPoint centre, double radius,
                     const ColorSpec* color);                                  // 46
};
constexpr int kWriterSlotCount = 46;
static_assert(sizeof(OutputWriterSlots) == kWriterSlotCount * sizeof(void*));

// ---- the record -----------------------------------------------------------------------

struct OutputDriverRecord {
  FileRecord* outputFile;     // written to; null when the writer writes elsewhere
  FileRecord* nameFile;       // the caller's second file (the document's title)
  WindowRef window;           // the exported document's window
  Handle document;            // its DocumentRecord Handle
  DocTables tables;           // deep copy; writers resolve keys against it
  GrObjectHandle currentObject;
  GrObjectHandle currentLayer;
  Handle fontList;            // uint16_t font ids the exported texts use; null none
  int32_t setupPending;       // cleared when set-up succeeded
  double scale;
  int16_t decimalSeparator;   // numbers are written with it during the export
  uint8_t nonRomanText;       // feature bit 0x1 as computed
  Handle writerHandle;        // owned by the writer, freed at disposal
  int16_t driverDashes;       // 1: the writer draws whole dashed runs itself
  int16_t kind;               // DriverKind
  int16_t passCount;
  int16_t currentPass;        // 1-based
  int16_t shadowInProgress;
  int16_t writerFills;        // 1: fills go to fillObject; 0: built-in outline fill
  int16_t writerLayers;       // 1: layers use the layer slots; 0: the group slots
  int16_t writerWord;         // the writer's own small setting
  uint32_t features;          // DrawingFeatureFlags left to the writer
  uint32_t endObjectWanted;   // a writer clears it in beginObject to skip endObject
  uint32_t descend;           // a writer clears it in beginGroup to skip the children
  // 1: a member hidden now (its "visibility" attribute off) is left out with
  // its children, for a writer whose file is a picture of what the view
  // shows; 0: written, for a writer whose format keeps the attribute.
  int16_t skipHidden;
  OutputWriterSlots slots;
  // Bookkeeping of the walk: objects left out because a writer could not
  // represent them.
  int32_t leftOut;
  int32_t writerAreaSize;     // bytes of the writer's area that follows the record
  // What writers ask of the whole drawing, gathered once (OUT_KeyUsage,
  // OUT_InfoIdInUse); owned, freed with the record.
  struct OutputSurvey* survey;
};

// The writer's own area that follows the record (null when it has none).
void* OUT_WriterArea(OutputDriverRecord* d);

// The keys the live objects of the exported drawing use (grwalk.h),
// gathered by the first call of an export and kept to its end: writers ask
// of every entry of their tables whether the drawing uses it, and a walk of
// the drawing per entry made an export of a drawing with many pens take
// minutes. An export does not change the keys of its drawing's objects.
// Null without a document.
const struct TreeKeyUsage* OUT_KeyUsage(OutputDriverRecord* d);
// The record of the exported document's window, resolved once when the
// driver was made; null for a driver without a window.
struct DocumentRecord* OUT_WindowDocument(const OutputDriverRecord* d);
// Whether an object of the exported drawing has the information id, as
// FindNextObjectByInfoId finds one; the ids are gathered by the first call
// of an export (writers make up ids for objects without one until they find
// a free one, and a search of the drawing per id tried made that quadratic).
bool OUT_InfoIdInUse(OutputDriverRecord* d, const char16_t* id);

// ---- writers ------------------------------------------------------------------------

// What a writer registers for the kinds it serves. Every member but setup
// may be null.
struct OutputWriterProcs {
  int32_t areaSize;  // bytes of its own area after the record
  // Fills the common part it controls (separator, dashes, passes, fills,
  // layers, features it clears) and the slots it supports; a non-zero
  // status fails the export with it.
  int (*setup)(OutputDriverRecord* d, int16_t kind);
  // Frees what it keeps in its area (the writer Handle is freed by the driver).
  void (*dispose)(OutputDriverRecord* d);
  // Before the driver is made (profile tables, option fallbacks) and after
  // it is gone.
  int (*beginExport)(int16_t kind, DocumentRecord* doc);
  void (*endExport)(int16_t kind);
  // The layer mode of the export when the writer has its own (-1: the
  // kind's default: 2 printable for kind 98, else 1 exportable).
  int32_t (*layerMode)(int16_t kind);
  // True when the text formats' and callout styles' fonts join the font list.
  bool (*wantsStyleFonts)(OutputDriverRecord* d);
  // Feature bits that depend on the writer's profile (0x80, 0x100, 0x200,
  // 0x1000), given the bits computed so far.
  uint32_t (*profileFeatures)(DocumentRecord* doc, uint32_t features);
};
// The writers of the kinds, each null when no writer serves it (a writer
// without set-up serves nothing).
struct OutputWriters {
  const OutputWriterProcs* eps;          // kind 1
  const OutputWriterProcs* cgm;          // kind 2
  const OutputWriterProcs* embeddedEps;  // kind 98
};
// Installs the writers (copied; null removes them all).
void OUT_SetWriters(const OutputWriters* writers);
const OutputWriterProcs* OUT_GetWriter(int16_t kind);

// ---- the driver ---------------------------------------------------------------------

// Makes the record for an export of the document (its window kept for the
// writers that name it; null: nothing to export). kErrBadHandle for an
// unknown kind (nothing allocated), kErrUnavailable when no writer serves the
// kind, kErrMemory without memory (a record whose tables could not be copied is
// returned in *out for the caller to dispose), or the writer's set-up status
// (the record is returned for disposal too).
int NewOutputDriver(int16_t kind, DocumentRecord* doc, double scale, OutputDriverRecord** out);
// Lets the writer free its area, frees the table copy, the writer Handle,
// the font list and the record. Null is ignored.
void DisposeOutputDriver(int16_t kind, OutputDriverRecord* d);

// The feature word of the document for the kind; the keys its drawing uses
// are gathered when not given.
uint32_t ComputeDrawingFeatures(DocumentRecord* doc, int16_t kind,
                                const struct TreeKeyUsage* usage = nullptr);

// Exports the document through the writer of the kind. The output
// file gets a 409,600-byte write buffer for the export and is flushed after
// endDocument (not while printing). Returns the first non-zero status met,
// kErrBadHandle when objects were left out, else 0. A document without layers
// exports nothing and gives 0.
int ExportDocument(FileRecord* outputFile, FileRecord* nameFile, DocumentRecord* doc, int16_t kind,
                   double scale);
