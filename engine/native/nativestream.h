// nativestream.h: the object stream of native drawing files.
//
// The objects of a native file (versions 1280 and later), and the object
// lists of hatching and pattern table entries, are one stream of records,
// each opened by a u16 big-endian tag. The stream is no list of self-
// contained objects: it carries a current attribute state (edit lock, line
// cap, join, miter limit, overprint, segment keys, fill) that the writer
// changes only when the next object needs another value, and pending
// blocks (object information 0xFA00, animation 0xFB00, model view state
// 0xFC00) that the writer puts right before the object that takes them.
// Containers (layers, groups, 3D groups, callouts) and objects with sub-
// objects hold a nested stream that ends with 0xFF0F. Both sides keep the
// same state in the same order, which is what lets the writer leave out
// every unchanged value: the attribute state is reset at each layer record,
// and otherwise carries over from object to object, into and out of nested
// lists.
//
// List order: the writer writes the members of every list from the last
// to the first; the reader pushes each object to the front, so a list
// reads back in the order it was written from.
//
// Record kinds come from tables: the reader of each tag and the writer of
// each object type. This file provides the stream's own records (state
// records 0xFE00-0xFE03 and 0xFF00-0xFF12, the fill records 0xFD00-0xFD02
// and 0xFE04-0xFE07, the layer 0xF900, the group 0xF901 and 3D group
// 0xF916, the empty record 0xF915, the reserved record 0xF913) and the
// writers of layers, groups and 3D groups; the drawn objects' records
// (paths, meshes, texts, images, callouts) and the pending blocks of
// information and model view state come from nativerecords.h, the animation
// block from the animation module (NativeStreamHooks). A tag without a
// reader reads as unrecognised (kErrUnknownRecord) and an object of a type
// without a writer cannot be written (kErrUnknownRecord): a save never
// drops an object silently. Placed files and information nodes are never written (the
// stream has no record for them).
//
// Statuses: 0; kErrEndOfData the list ended (0xFF0F or the end of the data: a
// file that stops at a record boundary loads what it holds); kErrUnknownRecord
// an unrecognised record; kErrBadHandle the reserved record; kErrMemory out of
// memory; the platform's status; kErrRefused a short string of 256 characters
// or more (writer).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/osshell/osevents.h"

// ---- tags ---------------------------------------------------------------------------

enum NativeTag : uint16_t {
  kTagLayer = 0xF900,
  kTagGroup = 0xF901,
  kTagPolyline2D = 0xF902,
  kTagPolyline3D = 0xF903,
  kTagLine2D = 0xF904,
  kTagLine3D = 0xF905,
  kTagRectangle2D = 0xF906,
  kTagRectangle3D = 0xF907,
  kTagPolygon2D = 0xF908,
  kTagPolygon3D = 0xF909,
  kTagEllipse2D = 0xF90A,
  kTagEllipse3D = 0xF90B,
  kTagThread = 0xF90C,
  kTagHalfThread = 0xF90D,
  kTagBezier2D = 0xF90E,
  kTagBezier3D = 0xF90F,
  kTagMesh = 0xF910,
  kTagText = 0xF911,
  kTagRaster = 0xF912,
  kTagReserved = 0xF913,
  kTagCallout = 0xF914,
  kTagEmpty = 0xF915,
  kTag3DGroup = 0xF916,
  // Records of this engine beyond the release's set: an information node (a
  // text node of a companion file's tree) and a placed file. A drawing that
  // has neither never holds them, so other readers of the format still read
  // every drawing they could read before.
  kTagInfoNode = 0xF917,
  kTagPlacedFile = 0xF918,
  kTagInfoBlock = 0xFA00,
  kTagAnimationBlock = 0xFB00,
  kTagModelStateBlock = 0xFC00,
  kTagHatchingDef = 0xFD00,
  kTagPatternDef = 0xFD01,
  kTagKeyed4Def = 0xFD02,
  kTagMiterLimit = 0xFE00,
  kTagSegmentPen = 0xFE01,
  kTagSegmentLineStyle = 0xFE02,
  kTagSegmentShadow = 0xFE03,
  kTagFillSolid = 0xFE04,
  kTagFillHatching = 0xFE05,
  kTagFillPattern = 0xFE06,
  kTagFillKeyed4 = 0xFE07,
  kTagEditLock0 = 0xFF00,   // 0xFF00-0xFF02: edit lock 0, 1, 2
  kTagCapFlat = 0xFF03,     // 0xFF03-0xFF05: cap 0, 1, 2
  kTagJoinMiter = 0xFF06,   // 0xFF06-0xFF08: join 0, 1, 2
  kTagOverprint0 = 0xFF09,  // 0xFF09-0xFF0C: overprint bits 0-3
  kTagUniform = 0xFF0D,
  kTagRuns = 0xFF0E,
  kTagEndOfList = 0xFF0F,
  kTagFillNone = 0xFF10,
  kTagSubObjects = 0xFF11,
  kTagEditLock4 = 0xFF12,
};

// ---- the state --------------------------------------------------------------------------

// The one record of a read or a write (NativeReadState, NativeWriteState).
struct NativeStreamState {
  DocumentRecord* doc;     // the document; null for table object lists
  FileRecord* file;
  uint32_t version;        // the file's version (reader); 2594 (writer)
  uint32_t writerVersion;  // the header's writer version (reader)
  Handle layerTable;       // writer: LayerTableEntry of the layers to write
  int32_t recordCounter;
  int16_t editLock;        // 0
  uint8_t lineCap;         // 1 round
  uint8_t lineJoin;        // 0 miter
  uint8_t miterLimit;      // 4
  uint8_t overprint;       // 0
  uint8_t runs;            // 0 uniform segment keys, 1 keys in runs
  uint8_t hasSubObjects;   // set by 0xFF11, cleared by the object that takes it
  int16_t document3D;      // reader: a 3D document
  int16_t depth3D;         // writer: enclosing 3D groups
  int16_t nesting;         // reader: nested lists open
  uint16_t wide;           // texts as UTF-16
  int32_t modelNumber;     // reader
  int32_t smoothing;       // reader: 2 at start
  GrObjectHandle first3DGroup;  // reader
  int32_t penKey;          // 1
  int32_t lineStyleKey;    // 1
  int32_t shadowKey;       // -256
  FillSpec fill;           // none; owned
  Handle pendingInfo;      // ObjectInfo read by 0xFA00, not yet taken; owned
  Handle pendingSequences; // animation sequences read by 0xFB00; owned
  Handle pendingModelState;// ModelViewState read by 0xFC00; owned
};
using NativeReadState = NativeStreamState;
using NativeWriteState = NativeStreamState;

// Zeroes the record and applies the full reset.
void InitStreamState(NativeStreamState* state);
// The state's document, or null (table object lists have none).
DocumentRecord* NAT_StreamDocument(NativeStreamState* state);
// The attribute state back to its defaults (edit lock, cap, join, miter,
// overprint, runs, sub-objects, segment keys, fill).
void ResetStreamAttributes(NativeStreamState* state);
// Frees what the state owns (the fill and untaken pending blocks).
void DisposeStreamState(NativeStreamState* state);

// ---- reading ----------------------------------------------------------------------------

// Reads records into the list (objects pushed at its front) until the list
// ends; kErrEndOfData when it ended normally.
int ReadObjectStream(NativeStreamState* state, GrObjectHandle* list);
// Reads a nested list into the object's children (their parent set); 0
// when it ended normally.
int ReadChildObjects(GrObjectHandle obj, NativeStreamState* state);

// What a reader of a drawn object uses: copies the current values its kind
// takes into the new object (the edit lock always; cap, join, miter and
// overprint, the fill and the uniform segment keys as the flags say).
constexpr uint32_t kTakeLineAttributes = 0x1;
constexpr uint32_t kTakeFill = 0x2;
void NAT_TakeCurrentState(NativeStreamState* state, GrObjectHandle obj, uint32_t what);
// Gives the object the pending information and sequences (and with
// modelState the pending model view state), clearing them in the state.
void NAT_TakePendingBlocks(NativeStreamState* state, GrObjectHandle obj, bool modelState);
// Pushes the object and, when the sub-object flag is set and the kind
// takes sub-objects, reads them. The status of the nested read.
int NAT_FinishObject(NativeStreamState* state, GrObjectHandle obj, GrObjectHandle* list,
                     bool takesSubObjects);

// The reader of one record: the tag was read; it reads the payload and
// pushes its object (or sets the state).
using NativeRecordReader = int (*)(NativeStreamState* state, uint16_t tag, GrObjectHandle* list);

// ---- writing ------------------------------------------------------------------------------

// Writes the object with everything it needs (state records, pending
// blocks, payload, sub-objects). Deleted objects are the caller's to skip.
int WriteObjectRecord(NativeStreamState* state, GrObjectHandle obj);
// The state records and pending blocks before an object's tag.
int WriteObjectPrelude(NativeStreamState* state, GrObjectHandle obj);
// The object's live children, last to first, then 0xFF0F.
int WriteChildObjects(GrObjectHandle obj, NativeStreamState* state);
// The live members of a list from first, last to first, then 0xFF0F.
int WriteObjectList(NativeStreamState* state, GrObjectHandle first);
// The fill record when the object's fill differs from the current one.
int WriteFillRecord(NativeStreamState* state, GrObjectHandle obj);
// The segment-attribute records of an object whose segments all share one
// style (uniform) or not (runs: the keys travel in run headers).
int WriteSegmentMode(NativeStreamState* state, bool uniform, const SegmentStyle* style);
int WriteStreamTag(NativeStreamState* state, uint16_t tag);

// The writer of one object type: writes the object's tag and payload
// (after WriteObjectPrelude, which it calls).
using NativeObjectWriter = int (*)(NativeStreamState* state, GrObjectHandle obj);

// What the stream asks of the animation module, which sits above it: its
// block (0xFB00) read and written, and the sequences it leaves pending
// freed or handed to their object. The program's assembly hands the table
// over; without it an animation block reads as unrecognised
// (kErrUnknownRecord) and an object with sequences cannot be written
// (kErrUnknownRecord).
struct NativeStreamHooks {
  // Reads the block (its tag read) and leaves the sequences pending.
  NativeRecordReader readSequences;
  // The block of the object's sequences, written in its prelude.
  int (*writeSequences)(NativeStreamState* state, GrObjectHandle obj);
  // Frees an untaken animation block (null: the Handle is disposed).
  void (*disposeSequences)(Handle sequences);
  // Hands the pending animation block to the object that takes it, which
  // links every sequence to it; a non-zero status (an object that cannot be
  // animated, or one that has sequences already) leaves the list with the
  // caller, who frees it. Null: the list becomes the object's as it stands.
  int (*takeSequences)(Handle sequences, GrObjectHandle obj);
};
const NativeStreamHooks* NAT_StreamHooks();
// Installs a copy (null restores the empty table).
void NAT_SetStreamHooks(const NativeStreamHooks* hooks);

// ---- the stream's own records ---------------------------------------------------------------

int ReadLayerRecord(GrObjectHandle* list, NativeStreamState* state);
int ReadGroupRecord(GrObjectHandle* list, NativeStreamState* state, bool is3D);
int WriteLayerRecord(GrObjectHandle layer, NativeStreamState* state);
int WriteGroupRecord(GrObjectHandle group, NativeStreamState* state);
// A fill record's payload into the current fill (the tag was read).
int ReadFillRecord(NativeStreamState* state, uint16_t tag);
// Writes a fill as one fill record.
int WriteFillSpecRecord(FileRecord* file, const FillSpec* fill);
// Reads one fill record (its tag and payload) into *out, as callout styles
// store their shape fill. `doc` (may be null) repairs a hatching or
// pattern key 0.
int ReadFillSpecRecord(FileRecord* file, DocumentRecord* doc, FillSpec* out);
