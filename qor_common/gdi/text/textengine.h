// textengine.h: the styled text engine. A text (TEHandle) is a list of
// paragraphs; a paragraph is a list of elements: text runs (UTF-16 text with
// an optional style) and items (state markers whose client data applies to
// the runs that follow them up to the next item; text objects keep their text
// colours there). The engine lays paragraphs out into lines within the
// text's frame width, draws them through an element callback, edits them
// through a caret and a selection, and reads and writes them in a big-endian
// byte format.
//
// Units: points. Layout space has its origin at the text's top-left corner
// with y growing downward. FloatBounds in this module use their four slots as
// bottom (largest y), left, top (smallest y), right: that is minY, minX,
// maxY, maxX of the struct, read in layout space (see TE_Bottom and friends).
//
// A paragraph's leading item (the state its text starts in) is no node:
// the paragraph record keeps its data (TEParagraph::leadData), and its
// element list holds its runs and the items between them. A drawing keeps
// thousands of one-run texts, each led by its colours, and a block and a
// handle for that item cost more than the record's four bytes. Where an
// item is named by a Handle (TE_EqualItems, TE_ReleaseItemData, the edits'
// item states), the paragraph's Handle names its leading item.
//
// Ownership: a TEHandle is a Handle of a TETextRecord; every node is a Handle
// of its own. Records keep the Handles they link to as HandleRefs (4 bytes,
// read and assigned as Handles): a drawing keeps thousands of texts of a
// run or two, whose records are mostly links. The text owns its paragraphs, a paragraph owns its elements, its
// tab stops, its leading item's data and its line table, a run owns its text and one count of its
// shared style, and an item's data is released through element message 12 of
// the text's callback.
//
// Hooks installed by higher layers (none of them needs linking against them):
//   - TE_SetDefaultElementProc: the callback every new or read text starts
//     with (the text objects' element procedure of the document model).
//   - TE_ParagraphStyleSlot: the lookup of a paragraph style id's text format,
//     and TE_SetFormatCountHook: the change count of what it answers from.
//   - TE_SetFontProcs: font selection, measuring and text drawing in the
//     current port (the font layer; tests install a fixed test font).
//
// Everything here belongs to the user-interface thread and takes no locks.
#pragma once

#include <cstdint>

#include "qor_common/memory/osmemhandles.h"
#include "base/qortypes.h"

struct FileRecord;

using TEHandle = Handle;

// ---- constants -------------------------------------------------------------

// Don't-care / mixed values of style fields.
constexpr uint16_t kTEMixedU16 = 0xFE00;
constexpr int32_t kTEMixedI32 = -512;
constexpr float kTEMixedF32 = -512.0f;
// The Handle value -1: mixed tab stops in a TEStyleInfo, and the "no single
// item state" answer of TE_GetSelectedItemData.
inline Handle TE_MixedHandle() { return reinterpret_cast<Handle>(intptr_t{-1}); }

constexpr float kTEAutoLineSpacing = -1e31f;  // line height taken from the fonts
constexpr float kTENoOrigin = -1e31f;         // TERunInfo origin x: pen not moved
constexpr float kTENoWidthLimit = 1e31f;      // frame right of a text without a width limit
constexpr float kTEDefaultTabGrid = 28.34467f;

enum TENodeType : int32_t {
  kTENodeParagraph = 32,
  kTENodeRun = 128,
  kTENodeItem = 144,
};

// Paragraph alignment.
constexpr uint16_t kTEAlignLeft = 1;
constexpr uint16_t kTEAlignRight = 2;
constexpr uint16_t kTEAlignCentre = 4;

// Tab stop kinds.
enum TabKind : int16_t {
  kTabLeft = 1,
  kTabRight = 2,
  kTabCentre = 4,
  kTabDecimal = 16,
};

// Fragment kinds of a TERunInfo.
enum TEFragmentKind : int32_t {
  kTEFragText = 1,
  kTEFragParagraphMark = 2,
  kTEFragTab = 3,
  kTEFragLineEnd = 4,
};

// Element callback messages.
enum TEElementMessage : int32_t {
  kTEMsgDraw = 3,         // element TERunInfo*, data: TE_Draw's data
  kTEMsgVisitRun = 4,     // element TERunInfo*, data: caller's
  kTEMsgUpdateRun = 5,    // element TERunInfo* (style and style id may be replaced)
  kTEMsgItemState = 10,   // element: the item's data Handle (null for kind 0)
  kTEMsgMakeData = 11,    // element Handle* out, data: source or null (owners only)
  kTEMsgFreeData = 12,    // element Handle* (callback frees and clears it)
  kTEMsgCopyData = 13,    // element Handle source, data Handle* out (owners only)
  kTEMsgCompareData = 14, // element bool*, data Handle[2]
  // element FileRecord*, data Handle* out. The callback reads all of the
  // data's bytes: true and the data; true and null when the bytes were read
  // but no memory held the data; false when they could not be read.
  kTEMsgReadData = 15,
  kTEMsgWriteData = 16,   // element FileRecord*, data Handle
};

// Caret movement codes.
enum TEMoveCode : int32_t {
  kTEMoveBack = 1,
  kTEMoveForward = 2,
  kTEMoveDown = 4,
  kTEMoveUp = 8,
  kTEMoveLineStart = 272,
  kTEMoveLineEnd = 288,
  kTEMoveTextStart = 304,
  kTEMoveTextEnd = 320,
  kTEMoveStartSide = 336,  // TE_CollapseSelection only
  kTEMoveEndSide = 352,    // TE_CollapseSelection only
};

// TE_SetStyle mask bits.
enum TEStyleMask : int32_t {
  kTEMaskFont = 0x01,
  kTEMaskFace = 0x02,
  kTEMaskSize = 0x04,
  kTEMaskLineSpacing = 0x08,
  kTEMaskBaselineShift = 0x10,
  kTEMaskCharSpacing = 0x20,
  kTEMaskClientValue = 0x40,
  kTEMaskParagraphStyle = 0x200,
  kTEMaskTabStops = 0x400,
  kTEMaskAlignment = 0x1000,  // any bit above 0xFFF
};

// ---- records ---------------------------------------------------------------

// Character style of a run. Fields equal to their don't-care value mean "as
// the paragraph's text format" in a stored run style, and "mixed" in a
// reported one.
struct TextStyle {
  uint16_t fontId;      // font list id; 0xFE00 don't care
  uint16_t face;        // FontStyleBits (1 bold, 2 italic); 0xFE00
  float size;           // points; -512
  float lineSpacing;    // fixed line height in points, -1e31 automatic; -512
  float baselineShift;  // points the glyphs are raised; -512
  float charSpacing;    // fraction of each advance added to it; -512
  int32_t clientValue;  // carried, compared and stored only; -512
};
static_assert(sizeof(TextStyle) == 24);

struct TabStop {
  float position;  // points from the paragraph's left edge
  int16_t kind;    // TabKind
};
// A tab stop array is a Handle of consecutive TabStops; its count is the
// Handle's size / sizeof(TabStop).

// Exchange record of TE_New, the insertions, TE_SetStyle and TE_GetStyle.
struct TEStyleInfo {
  int32_t paraStyleId;  // -512 mixed; 0 on input: keep the paragraph's
  TextStyle style;
  Handle tabStops;      // null none; TE_MixedHandle() mixed
  uint16_t alignment;   // 0xFE00 mixed
};

// A text format as the paragraph-style hook reports it. The document model
// keeps its formats in this layout.
struct TextFormatEntry {
  int32_t key;            // the paragraph style id
  char16_t name[32];
  TextStyle style;        // the paragraphs' base style
  Handle tabStops;        // default stops of its paragraphs; null none; owned by the entry
  int32_t alignment;
};

struct TEPosition {
  Handle paragraph;
  FloatBounds caretBox;   // layout space (slots bottom, left, top, right)
  int32_t lineIndex;      // in the paragraph's line table
  int32_t segmentIndex;   // in that line
  Handle node;            // the run at the position
  int32_t offset;         // characters from the start of the node's text
};

// The element of messages 3, 4 and 5.
struct TERunInfo {
  FloatPoint origin;       // layout space; x = -1e31: no origin
  const char16_t* text;    // not terminated
  int32_t count;
  int32_t paraStyleId;
  Handle style;            // the run's TextStyle Handle or null
  int32_t kind;            // TEFragmentKind
  float lineAscent;        // line top to baseline
  float lineDescent;       // baseline to line bottom, negated
  uint8_t selected;
  // Message 3's answer besides "handled": a handler that could not draw the
  // fragment (no memory, no glyph) sets the status here; TE_Draw clears it
  // before each message.
  int32_t status;
};

using TEElementProc = bool (*)(TEHandle text, int32_t message, void* element, void* data);
using TEParagraphStyleProc = bool (*)(int32_t paraStyleId, TextFormatEntry* out);

// Node header shared by paragraphs, runs and items.
struct TENodeHeader {
  uint8_t type;      // TENodeType
  // A paragraph's flags (kTEParaLaidOut, kTEParaMarked) and alignment
  // (kTEAlign*, kept as given), in what the type leaves of its word: in a
  // record of their own they would take a drawing's one-line paragraph
  // across an 8-byte step. 0 in runs and items.
  uint8_t paraFlags;
  uint16_t alignment;
  HandleRef next;
  HandleRef prev;
  HandleRef parent;  // a paragraph's parent is the text; an element's its paragraph
};
static_assert(sizeof(TENodeHeader) == 16);
static_assert(kTENodeItem <= UINT8_MAX, "node types are kept in a byte");

// A paragraph's flags.
// Its line table after the record stands (it is laid out). The table's
// size is not kept: its lines and their segment counts give it
// (TE_LineTableSize).
constexpr uint8_t kTEParaLaidOut = 1;
// The text's marked selection (TE_MarkSelection) lies in it and it was not
// laid out since: its lines are then drawn highlighted where the text's
// selection record says.
constexpr uint8_t kTEParaMarked = 2;

struct TEParagraph {
  TENodeHeader header;
  HandleRef firstElement;  // its characters are its runs' (TE_ParagraphLength)
  int32_t paraStyleId;    // key of its text format; -512 none
  HandleRef tabStops;     // own stops, or null for the text format's
  FloatBounds bounds;     // place in layout space, set by layout
  // The data of its leading item (the state its first run is drawn in),
  // or null: the default state (an item of kind 0).
  HandleRef leadData;
  // Its alignment and flags are in the header (header.alignment,
  // header.paraFlags).
};
static_assert(sizeof(TEParagraph) == 48);

// A run's characters follow the record in its own block, NUL-terminated:
// most runs of a drawing hold a few characters, and a block of their own
// would cost more than the characters. Read them through TE_RunText and
// TE_RunLength; TE_SetRunText resizes the block, so re-read the record
// through the handle after it.
struct TERun {
  TENodeHeader header;
  HandleRef style;     // shared TextStyle (TE_ShareStyle), or null: the text format's style unchanged
  int32_t textLength;  // characters after the record (NUL excluded); 0 none
};
static_assert(sizeof(TERun) == 24);

struct TEItem {
  TENodeHeader header;
  int32_t kind;    // 1 carries data, 0 none
  HandleRef data;  // kind 1 only
};
static_assert(sizeof(TEItem) == 24);

// Segment of a laid-out line: a stretch of one run, or one of its tabs (a
// tab is a segment of its own, and only a tab is a segment of one TAB
// character: TE_IsTabSegment). Items have none: they
// take no room on a line, and drawing sends their state from the
// paragraph's elements between the runs around them (a line of items alone
// has no segment). What of a segment is marked selected is not kept here
// (a selection is rare, and every segment would pay for it): the
// paragraph's flag and the text's selection record say.
struct TESegment {
  HandleRef node;       // the run
  int32_t start, end;   // character offsets in the run's text, end exclusive
  float left, right;    // x relative to the line, after alignment
};
static_assert(sizeof(TESegment) == 20);

// A laid-out line. It starts at the paragraph's left edge (its segments are
// placed after alignment), its characters are those of its segments
// (TE_LineCharCount), and its top is the bottom of the line before it, 0 for
// the first (TE_LineTop): none of them is kept.
struct TELine {
  float baselineOffset;  // line top to baseline
  float bottom;          // relative to the paragraph (y down)
  float width;           // before alignment
  int32_t segmentCount;
  int32_t segmentOffset;  // bytes from this record to its first segment
};
static_assert(sizeof(TELine) == 20);

// A paragraph's line table follows the paragraph record in its block: its
// TELines, then the segments of every line, line after line. Most
// paragraphs of a drawing are one short line, and a block of their own, or
// one per line, would cost more than the lines. The number of lines is not
// stored: the segments start right after the last line, so the first line's
// segmentOffset gives it (TE_LineCount), and a stored count would take a
// one-line paragraph's block across an 8-byte step. Laying the paragraph
// out sizes its block to the table it made (no room is kept for more
// lines), so re-read the paragraph (and its table) through the handle after
// it.
static_assert(sizeof(TELine) % alignof(TESegment) == 0 &&
              sizeof(TEParagraph) % alignof(TESegment) == 0,
              "the table after the paragraph and its segments after the lines stay aligned");

// The first line of a paragraph's line table, or null while it is not laid
// out.
inline TELine* TE_LineTable(Handle para) {
  auto* p = static_cast<TEParagraph*>(SL_HandleData(para));
  if (!p || p->header.type != kTENodeParagraph || !(p->header.paraFlags & kTEParaLaidOut)) return nullptr;
  return reinterpret_cast<TELine*>(p + 1);
}

// The top of line i of a line table (relative to the paragraph): lines are
// stacked from 0 each right below the one before.
inline float TE_LineTop(const TELine* lines, int32_t i) { return i > 0 ? lines[i - 1].bottom : 0.0f; }

// The number of lines of a line table, given its first line (null: 0).
// Every reader of the count goes through here.
inline int32_t TE_LineCount(const TELine* first) {
  // The offset is never negative: read unsigned.
  return first ? static_cast<int32_t>(static_cast<uint32_t>(first->segmentOffset) / sizeof(TELine))
               : 0;
}

// The caret and the selection of a text. Most texts of a drawing are read
// and drawn, never edited, so a text gets this record only when something
// first asks for its caret, places it or selects; until then its caret is
// where laying the text out puts it (the start) and nothing is selected.
struct TESelection {
  TEPosition selStart;
  TEPosition selEnd;        // never before the start
  int16_t selState;         // 0 none, 1 caret is the end, -1 caret is the start
  // What TE_MarkSelection last marked: from character markFrom of
  // paragraph markFromPara to character markTo of markToPara. It is drawn
  // in the paragraphs whose flag `marked` is set.
  Handle markFromPara;
  Handle markToPara;
  int32_t markFrom;
  int32_t markTo;
};

// A drawing keeps its texts by the thousand, nearly all of them without a
// width limit and never selected: the frame and the selection record are
// blocks of their own, made only for a text that has them, and the element
// procedure is kept as its index in a table of the procedures texts were
// given (a program has a few dozen), not as an 8-byte pointer.
//
// The short form. Most texts of a drawing are one run on one line without
// a frame, tab stops or selection of their own, and its paragraph, line
// table and run blocks (three handles) cost several times their characters.
// Such a text is made short: its block holds the record, then what its
// paragraph, line, segment and run hold that cannot be worked out from the
// record (TEShortText, in teprivate.h), then its characters (no NUL: the
// block's size gives their count). It has no paragraph node
// (firstParagraph is null, and form says short: it is not an empty text).
// It is made, laid out, drawn, copied, read, written and freed as it is;
// anything that needs its nodes (editing, positions, the caret, a
// selection, replacing its styles) makes it long first (TE_MakeLong), and
// it stays long.
struct TETextRecord {
  FloatBounds textBounds;   // laid-out text; always includes (0, 0)
  // The paragraphs of a long text (null for a short one). Readers inside
  // the engine go through TE_Paragraphs, which asserts the text is long.
  HandleRef firstParagraph;
  HandleRef selection;      // TESelection, or null until first needed (owned)
  // The frame (a FloatBounds; only its left and right count to layout), or
  // null for kTEDefaultFrame. Owned; read it through TE_FrameOf.
  HandleRef frame;
  uint8_t procIndex;        // TE_GetElementProc: 0 none
  uint8_t form;             // kTEFormShort and kTEFormLaidOut bits; 0 long
  uint16_t shortAlignment;  // a short text's paragraph alignment (0 long)
};
static_assert(sizeof(TETextRecord) == 32);

// TETextRecord::form bits: the text is short, and it is laid out (a long
// text keeps that in its paragraphs).
constexpr uint8_t kTEFormShort = 1;
constexpr uint8_t kTEFormLaidOut = 2;

// The frame of a text made without one: no width limit.
constexpr FloatBounds kTEDefaultFrame = {0, 0, 0, kTENoWidthLimit};

// ---- slot accessors of layout-space bounds ----------------------------------

inline float& TE_Bottom(FloatBounds& b) { return b.minY; }
inline float& TE_Left(FloatBounds& b) { return b.minX; }
inline float& TE_Top(FloatBounds& b) { return b.maxY; }
inline float& TE_Right(FloatBounds& b) { return b.maxX; }
inline float TE_Bottom(const FloatBounds& b) { return b.minY; }
inline float TE_Left(const FloatBounds& b) { return b.minX; }
inline float TE_Top(const FloatBounds& b) { return b.maxY; }
inline float TE_Right(const FloatBounds& b) { return b.maxX; }

// Typed access to node data (null for a null Handle).
inline TETextRecord* TE_Record(TEHandle te) {
  return static_cast<TETextRecord*>(SL_HandleData(te));
}
// The text's selection record, or null while it has none (nothing selected,
// the caret at the start). Valid until the text is next laid out whole
// (TE_CalText drops a record that says no more than that).
inline const TESelection* TE_GetSelection(TEHandle te) {
  const TETextRecord* t = TE_Record(te);
  return t ? static_cast<const TESelection*>(SL_HandleData(t->selection)) : nullptr;
}
// The frame of a text record: its block's, else kTEDefaultFrame.
inline const FloatBounds& TE_FrameOf(const TETextRecord* t) {
  const auto* f = static_cast<const FloatBounds*>(SL_HandleData(t->frame));
  return f ? *f : kTEDefaultFrame;
}
inline TEParagraph* TE_Para(Handle h) { return static_cast<TEParagraph*>(SL_HandleData(h)); }
inline TERun* TE_RunNode(Handle h) { return static_cast<TERun*>(SL_HandleData(h)); }
inline TEItem* TE_ItemNode(Handle h) { return static_cast<TEItem*>(SL_HandleData(h)); }
inline TENodeHeader* TE_Node(Handle h) {
  return static_cast<TENodeHeader*>(SL_HandleData(h));
}
// Node type of h, 0 for null.
inline int32_t TE_NodeType(Handle h) {
  const TENodeHeader* n = TE_Node(h);
  return n ? n->type : 0;
}

// ---- hooks -----------------------------------------------------------------

// The callback that TE_NewEmpty (and so TE_New and TE_ReadText) gives every
// new text. Null until the document model registers its text element
// procedure. Returns the previous one.
TEElementProc TE_SetDefaultElementProc(TEElementProc proc);
TEElementProc TE_GetDefaultElementProc();

// The paragraph-style hook: null until the application stores its text-format
// lookup here at start-up. It returns true and fills the entry when the id is
// a known text format; the engine uses the entry's style as the paragraphs'
// base style and its tab stops as their default stops (not owned by the
// engine: the entry's Handle is only read).
extern TEParagraphStyleProc TE_ParagraphStyleSlot;

// The change count of the formats a paragraph-style lookup answers from: it
// must change whenever any answer of that lookup could (a format added,
// replaced or removed, another document looked in). While lookup is the
// installed TE_ParagraphStyleSlot, TE_ResolveStyle keeps the styles it
// resolved and lets them go when the count changes; without a count (null
// procs, or another lookup installed) every style is resolved afresh.
using TEFormatCountProc = uint64_t (*)();
void TE_SetFormatCountHook(TEParagraphStyleProc lookup, TEFormatCountProc count);
// Stores the application's lookup (null: none) with the change count of its
// formats (TE_SetFormatCountHook), as an assembly hands in its seams.
void TE_SetParagraphStyleProc(TEParagraphStyleProc lookup, TEFormatCountProc count);

// Font services: the engine's current font, measuring in it and drawing with
// it into the current port, in points. The font layer installs its
// own (TE_SetFontProcs with null restores it); tests install a fixed font.
// Any member may be null: measuring then fails with kErrGlyph and drawing draws
// nothing (and answers 0).
struct TEFontProcs {
  // Selects font id, size and face as the engine's current font, the one it
  // measures and draws in (the built-in binding keeps it apart from any
  // port, so measuring needs none).
  void (*setFont)(uint16_t fontId, float size, uint16_t face);
  // The current font (saved and restored around TE_Draw).
  void (*getFont)(uint16_t* fontId, float* size, uint16_t* face);
  // Advances of `count` characters in the current font, each grown by
  // `spacing` times itself. 0, or a negative status.
  int (*charAdvances)(const char16_t* text, int32_t count, float spacing, float* out);
  // Ascent without internal leading and descent (both positive) of the
  // current font.
  void (*fontMetrics)(float* ascent, float* descent);
  // FontKind of an id; 0 for an id the font list does not know.
  int (*fontKind)(uint16_t fontId);
  uint16_t (*defaultFontId)();
  // The variants a font has: bit 1 bold, bit 2 italic.
  int32_t (*fontStyles)(uint16_t fontId);
  // Bracket a layout: the current font is as it was at its end.
  void (*beginMeasure)();
  void (*endMeasure)();
  // Draws `count` characters in the current font at the current pen of the
  // current port. 0, or the negative status of a text not wholly drawn.
  int (*drawText)(const char16_t* text, int32_t count);
};
// Installs procs (copied); null restores the built-in binding to the font
// layer. Returns nothing: callers keep their own copy to restore.
void TE_SetFontProcs(const TEFontProcs* procs);
const TEFontProcs* TE_GetFontProcs();

// ---- element messages ------------------------------------------------------

// Sends a message to the text's callback; when there is none or it returns
// false, the default behaviour applies: message 3 draws text fragments into
// the current port, message 10 with null data sets the fore colour to black,
// message 12 disposes the data Handle and clears it. Returns the callback's
// result, or whether the default handled the message.
bool TE_DefaultElementProc(TEHandle text, int32_t message, void* element, void* data);

// ---- styles ----------------------------------------------------------------

// Run styles are shared: a drawing's thousands of runs use a handful of
// styles, and a block per run cost more than its text. A run's style Handle
// comes from this table and is read-only; runs with equal styles (all seven
// fields bit for bit) hold the same Handle, counted. Change a run's style
// with TE_SetRunStyle, never in place.
//
// The shared Handle for a copy of *style (counted once more), or null for a
// null style. 0 or kErrMemory (*out null).
int TE_ShareStyle(const TextStyle* style, Handle* out);
// Drops one count of a shared style, freeing it with the last. Null is
// ignored; a Handle the table does not know is a fault of the caller's
// (asserted) and is left alone.
void TE_ReleaseStyle(Handle style);
// Replaces a run's style with the shared one of *style (null: no style).
// 0, kErrBadHandle for a node that is not a run, or kErrMemory (the run
// keeps its style).
int TE_SetRunStyle(Handle run, const TextStyle* style);
// Shared styles in the table now (for tests and memory figures).
int32_t TE_SharedStyleCount();

// Fills every field with its don't-care value.
void TE_SetMixedStyle(TextStyle* style);
// Exact comparison of all seven fields; tolerant: a field also counts as
// equal when either side is don't-care. Null records are never equal.
bool TE_CompareStyles(const TextStyle* a, const TextStyle* b, bool tolerant);
// out = base overwritten by every field of run that is not don't-care. No
// base: run copied whole. Neither: false, out untouched.
bool TE_MergeStyle(const TextStyle* base, const TextStyle* run, TextStyle* out);
// The base style of a paragraph style id through the hook (false without one).
bool TE_GetBaseStyle(int32_t paraStyleId, TextStyle* out);
// Effective style of a run style Handle (or null) in a paragraph.
bool TE_ResolveStyle(Handle runStyle, TextStyle* out, int32_t paraStyleId);
// With a base: fields equal to the base become don't-care; true when any
// field differs (a null style gives all don't-care and false). Without a
// base: full copied (true), or false for a null style.
bool TE_StyleDelta(const TextStyle* full, TextStyle* out, int32_t paraStyleId);
// Selects the style's font, size and face into the current port; an id the
// font list does not know becomes the default font.
void TE_UseStyleFont(const TextStyle* style);
// Everything but the tab stops.
bool TE_EqualStyleInfo(const TEStyleInfo* a, const TEStyleInfo* b);
// Equal when both null, or same count and every position and kind equal.
bool TE_EqualTabStops(Handle a, Handle b);
// True when the style's font id matched a (from, to) pair with from != to
// and was replaced; the first match wins. pairs: Handle of uint16_t pairs.
bool TE_MapFontInStyle(Handle pairs, TextStyle* style, int32_t pairCount);

// ---- creating, copying, freeing --------------------------------------------

// Empty record: frame as given (null, or left == right: no width limit),
// bounds zero, the default element callback, no selection, no paragraph.
int TE_NewEmpty(const FloatBounds* frame, TEHandle* out);
// A paragraph made from the style info (or style id -512 and left alignment),
// led by an item holding a copy of itemData (kind 0 without), followed by an
// empty run styled with the info's style as a delta over the paragraph's base.
int TE_NewParagraphWithContent(const TEStyleInfo* info, Handle itemData, Handle* out);
// The same paragraph with count characters in its run, as TE_InsertText
// with the same info would put them there, in one step (a drawing's texts
// are mostly made so). The text must hold no CR (a paragraph break):
// kErrBadArg.
int TE_NewParagraphWithText(const TEStyleInfo* info, Handle itemData, const char16_t* text,
                            int32_t count, Handle* out);
// The same, its item keeping itemData itself instead of a copy: on success
// the handle is the paragraph's, on failure still the caller's.
int TE_NewParagraphTakingData(const TEStyleInfo* info, Handle itemData, const char16_t* text,
                              int32_t count, Handle* out);
// TE_NewEmpty with that paragraph (its item keeping itemData) appended, not
// laid out yet, in one step: its three blocks are made at once. On success
// itemData is the text's; on failure *out is null, nothing stays allocated
// and itemData is still the caller's.
int TE_NewTextTakingData(const FloatBounds* frame, const TEStyleInfo* info, Handle itemData,
                         const char16_t* text, int32_t count, TEHandle* out);
// What texts of one run on one line in one style info are made and laid
// out with, worked out once for all of them (a drawing makes thousands of
// short texts in a few styles, and finding a run's difference from its
// paragraph's style and its resolved style again for each costs more than
// its characters): the info, the difference (its block held once by the
// record) and the resolved style. It stands while the text formats it was
// worked out under do; a text made in a record that does not stand is made
// as TE_NewTextTakingData and TE_CalText make it.
struct TEShortStyle {
  TEStyleInfo info;                      // mixed tab stops made null
  uint64_t formats = 0;                  // the formats' change count; 0: never stands
  TEParagraphStyleProc lookup = nullptr;  // the format lookup it was worked out with
  TextStyle delta{};                     // the run's difference from its paragraph's style
  Handle held = nullptr;                 // delta's shared block, or null: no difference
  bool resolved = false;                 // TE_ResolveStyle's answer for the run
  TextStyle full{};                      // the run's resolved style, when resolved
};
// Works out *out for texts made in `info`. 0, or kErrMemory (*out then
// never stands and holds nothing); for an info with tab stops (texts made
// long) *out never stands either.
int TE_PrepareShortStyle(const TEStyleInfo* info, TEShortStyle* out);
// Gives back what a record holds (its difference's block); it never stands
// after.
void TE_ReleaseShortStyle(TEShortStyle* s);
// Whether a text of these characters made in `s` is made short by
// TE_NewShortTextInStyle: `s` stands and the text is 1 to the short form's
// most characters without a NUL, tab or paragraph break.
bool TE_ShortStyleTakes(const TEShortStyle& s, const char16_t* text, int32_t count);
// What TE_NewTextTakingData(null, &s.info, itemData, text, count, out)
// makes, to the bit, for a text TE_ShortStyleTakes just took (the caller
// asks: asserted).
int TE_NewShortTextInStyle(const TEShortStyle& s, Handle itemData, const char16_t* text,
                           int32_t count, TEHandle* out);
// A laid-out text with one empty paragraph and the caret at its start. On
// failure *out is null and nothing stays allocated.
int TE_New(const FloatBounds* frame, TEHandle* out, const TEStyleInfo* info, Handle itemData);
// Frees everything (item data through message 12) and clears *text.
void TE_Dispose(TEHandle* text);
// Deep copy without selection; item data copied byte for byte. kErrBadHandle
// for null arguments; on failure *out is null.
int TE_Duplicate(TEHandle src, TEHandle* out);

// Whether a text is in its short form (see TETextRecord); false for null.
inline bool TE_IsShort(TEHandle text) {
  const auto* t = static_cast<const TETextRecord*>(SL_HandleData(text));
  return t && (t->form & kTEFormShort);
}
// Makes a short text long: its paragraph, run and line table as the long
// form has them (laid out when it was, with the same values bit for bit).
// 0 (nothing to do for a long text), kErrBadHandle for null, or kErrMemory:
// the text is then left short and whole.
int TE_MakeLong(TEHandle text);
// The first paragraph of a text, for callers that walk its nodes: a short
// text is made long first. Null for an empty or null text, or when a
// short text could not be made long (no memory; it stays short).
Handle TE_FirstParagraph(TEHandle text);
// Whether every paragraph of the text is laid out (a short text: whether it
// is). True for an empty or null text.
bool TE_IsLaidOut(TEHandle text);

// What a text is made of, without its layout: for each paragraph its
// style id, alignment, own tab stops and leading item's data, then each of
// its elements in order (a run's characters and shared style, an item's
// data or null). Works on either form without changing it.
struct TEContentVisitor {
  void (*paragraph)(void* context, int32_t paraStyleId, uint16_t alignment, Handle tabStops,
                    Handle leadData);
  void (*run)(void* context, const char16_t* text, int32_t count, Handle style);
  void (*item)(void* context, Handle data);
};
void TE_VisitContent(TEHandle text, const TEContentVisitor& visitor, void* context);
// Calls visit for every block the text owns (its record, selection, frame,
// paragraphs, tab stops and elements; not item data nor shared styles):
// for memory figures.
void TE_VisitBlocks(TEHandle text, void (*visit)(Handle block, void* context), void* context);

int TE_GetFrame(TEHandle text, FloatBounds* out);
TEElementProc TE_GetElementProc(TEHandle text);
// Replaces the callback (owners swap it for one walk and put it back).
void TE_SetElementProc(TEHandle text, TEElementProc proc);

// ---- walks -----------------------------------------------------------------

bool TE_UsesParagraphStyle(TEHandle text, int32_t paraStyleId);
// Message 4 for every run.
void TE_VisitRuns(TEHandle text, void* data);
// Message 5 for every run; the callback gets a private copy of the run's
// style (or null) that it may change in place or replace with a Handle of
// its own (the engine frees both afterwards; the run takes the shared style
// of what the info holds), and may change the paragraph style id (written
// back to the paragraph). kErrBadHandle for null, kErrMemory when a copy
// could not be made (the runs before keep what the callback did), else 1.
int TE_UpdateRuns(TEHandle text, void* data);
// Message 10 for every item of kind 1 until one returns false. True.
bool TE_VisitItems(TEHandle text, void* data);
// visit with the data slot of every item of kind 1 until it returns false:
// an owner whose items share data blocks replaces an item's block there
// instead of writing into one that other items hold too.
void TE_VisitItemSlots(TEHandle text, bool (*visit)(Handle* data, void* context), void* context);
// Maps the effective font of every styled run; true when anything changed.
bool TE_RemapFonts(TEHandle text, Handle pairs, int32_t pairCount);
// Normalises every paragraph and frees trailing empty paragraphs; disposes
// the text when none is left. True when something was removed.
bool TE_RemoveEmptyParagraphs(TEHandle* text);

// ---- tree primitives (used by layout, editing and reading) ------------------

// The characters of a paragraph: the sum of its runs' lengths (not kept: a
// paragraph is mostly one run, and the record would cross an 8-byte step).
int32_t TE_ParagraphLength(Handle para);
// Plain text of a run and its length (0 and null for a run without text).
// The text lives in the run's block: it is good until the run's text is
// next set.
int32_t TE_RunLength(Handle run);
const char16_t* TE_RunText(Handle run);
// Replaces a run's text with count characters (0: no text). 0 or kErrMemory.
int TE_SetRunText(Handle run, const char16_t* text, int32_t count);
// New run with a copy of count characters and a copy of style (either may be
// null). New item of a kind with a copy of data.
int TE_NewRun(const char16_t* text, int32_t count, const TextStyle* style, Handle* out);
int TE_NewItem(Handle data, Handle* out);
void TE_AppendParagraph(TEHandle text, Handle para);
void TE_AppendElement(Handle para, Handle node);
// Inserts node after `after` (null: at the paragraph's head).
void TE_InsertElementAfter(Handle para, Handle after, Handle node);
// A new run with the characters from index on and a copy of the style goes
// after the run. *newRun may be null (nothing made for an index at either end).
int TE_SplitRun(Handle run, int32_t index, Handle* newRun);
// Unlinks a node, fixing links and the paragraph's count, and frees it (item
// data through the text's callback).
void TE_DisposeNode(TEHandle text, Handle node);
// Merges adjacent runs of equal style and removes items that repeat the
// state of the previous item. True when anything changed.
bool TE_NormaliseParagraph(TEHandle text, Handle para);
// Item data equality through message 14 (same kind required). Either may be
// a paragraph: its leading item.
bool TE_EqualItems(TEHandle text, Handle itemA, Handle itemB);

// ---- layout and drawing ------------------------------------------------------

// Lays out every paragraph again, recomputes the text bounds and restores the
// caret. kErrBadHandle for null or a run whose style cannot be resolved,
// kErrGlyph when measuring fails, kErrMemory.
int TE_CalText(TEHandle text);
// TE_CalText of a text TE_NewShortTextInStyle just made in `s` (which
// stands still: asserted), the same to the bit, without resolving its run's
// style again.
int TE_CalShortTextInStyle(TEHandle text, const TEShortStyle& s);
// Walks every paragraph in drawing order, sending messages 3 and 10 with
// data; keeps the port's font. 0 when every fragment went out; else the
// walk stops at the first failure and answers it: the status a message 3
// handler left in TERunInfo::status, kErrMemory (the paragraph mark's
// style), a selected part's measuring failure, or kErrBadHandle for null.
int TE_Draw(TEHandle text, void* data);
// Appends the plain text (CR between paragraphs, TAB for tabs; leading and
// trailing CRs removed) to *textHandle (made when null), kept NUL-terminated.
// *length: characters already there, -1 for a fresh text; gets the new
// length. 0, kErrBadHandle or kErrMemory.
int TE_GetText(TEHandle text, Handle* textHandle, int32_t* length);
// Baseline y of line `line` (1-based, across paragraphs; beyond the last: the
// last).
float TE_GetLineOffset(TEHandle text, int32_t line);
// Height of the first laid-out line, else the first run's size, else 0.
float TE_GetFirstLineMetric(TEHandle text);

// Lays out one paragraph again and keeps *pos (when it is in the paragraph)
// by its character index. Used after edits.
int TE_RelayoutParagraph(TEHandle text, Handle para, TEPosition* pos);

// ---- positions, selection and editing ---------------------------------------

// Character index of a position in its paragraph (-1 when it points nowhere).
int32_t TE_PositionToIndex(const TEPosition* pos);
// Position of a character index in a laid-out paragraph (caret box
// included); false when the index lies beyond the paragraph.
bool TE_IndexToPosition(TEHandle text, Handle para, int32_t index, TEPosition* out);
void TE_CaretBox(TEHandle text, TEPosition* pos);
int TE_HitTest(const FloatPoint* point, TEPosition* out, TEHandle text);
// Moves a position by count steps of code; false when it could not move.
bool TE_MovePosition(TEHandle text, TEPosition* pos, int32_t code, int32_t count);
void TE_MoveCaret(int32_t count, TEHandle text, int32_t code);
void TE_CollapseSelection(TEHandle text, int32_t code);
void TE_ResetSelection(TEHandle text);
void TE_SetSelectionPositions(TEHandle text, const TEPosition* caret, const TEPosition* anchor);
int TE_MarkSelection(TEHandle text, int flag);
void TE_SelectWord(TEHandle text, const FloatPoint* point);
bool TE_HasSelection(TEHandle text);
// The caret (end when state 1, else start) and the anchor (the other one).
bool TE_GetCaretPosition(TEHandle text, TEPosition* out);
bool TE_GetAnchorPosition(TEHandle text, TEPosition* out);

// Replaces the selection (or inserts at the caret) with count characters;
// CR starts a new paragraph.
int TE_ReplaceSelection(TEHandle text, const char16_t* chars, int32_t count,
                        const TEStyleInfo* info);
// Inserts characters at the caret of the caret paragraph (no layout).
int TE_InsertAtCaret(TEHandle text, const char16_t* chars, int32_t count,
                     const TEStyleInfo* info);
// Appends at the end of the text (never at the caret); no layout.
int TE_InsertText(int32_t count, TEHandle text, const char16_t* chars, const TEStyleInfo* info);
int TE_InsertAndCal(int32_t count, const char16_t* chars, TEHandle text, const TEStyleInfo* info);
int TE_DeleteSelection(TEHandle text);
// mode 2 moves back by count first (backspace); then deletes count characters
// forward (a paragraph break counts as one).
int TE_DeleteChars(TEHandle text, TEPosition* pos, int32_t mode, int32_t count);
// Appends an item state at the end; true when the end now carries the data.
bool TE_InsertItem(TEHandle text, Handle data);
int TE_ReplaceSelectionWithItem(TEHandle text, Handle data);
// True and a copy of the governing data (null for kind 0) when one item state
// governs the whole selection; false and TE_MixedHandle().
bool TE_GetSelectedItemData(TEHandle text, Handle* out);
// Applies the masked attributes to the selection (paragraph attributes alone
// at a caret); true when anything changed. Out of memory the change stops
// where it failed: the text stays whole, what was styled keeps its style and
// the selection stays.
bool TE_SetStyle(TEHandle text, int32_t mask, const TEStyleInfo* info);
bool TE_GetStyle(TEHandle text, TEStyleInfo* out, bool whole);

// ---- persistence -----------------------------------------------------------

// Writes the text; wide: runs as UTF-16 ("U"), else code page 1252 ("A").
int TE_WriteText(FileRecord* file, TEHandle text, bool wide);
// Reads a text (not laid out; the caller runs TE_CalText), short when it
// qualifies. Counts are checked against the bytes left. Item data is read
// by the text's callback (message 15): kErrBadFile when it could not read
// the data, kErrMemory when it found no memory for it, kErrUnavailable for
// data and no callback; kErrBadFile too for an item of a kind other than
// 0 (no data) and 1 (data), which no writer stores. On failure *out is null.
int TE_ReadText(FileRecord* file, TEHandle* out);
int TE_WriteTabStops(Handle tabStops, FileRecord* file);
// *out null for a count of 0 or less.
int TE_ReadTabStops(FileRecord* file, Handle* out);
