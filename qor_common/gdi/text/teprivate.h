// teprivate.h: helpers shared by the text engine's source files; not for
// other modules.
#pragma once

#include <cstdint>

#include "base/qorassert.h"
#include "qor_common/gdi/text/textengine.h"

// What a short text keeps after its record (see TETextRecord): its
// paragraph's style id and leading item's data, its run's shared style,
// and its one line's baseline and width. The line's bottom is the text
// bounds' bottom, its segment spans the line from 0, and the paragraph's
// bounds are the text's: laying a short text out keeps it short only when
// that holds (a finite, non-negative width and height).
struct TEShortText {
  int32_t paraStyleId;
  HandleRef leadData;     // owned, released through message 12
  HandleRef style;        // one count of a shared style, or null
  float baselineOffset;   // line top to baseline, while laid out
  float lineWidth;        // while laid out
};
static_assert(sizeof(TEShortText) == 20);
constexpr int32_t kTEShortHeader = static_cast<int32_t>(sizeof(TETextRecord) + sizeof(TEShortText));
// The most characters a short text holds (what the one-line layout
// measures on the stack).
constexpr int32_t kTEShortMaxChars = 256;

inline TEShortText* TE_ShortOf(TEHandle text) {
  return reinterpret_cast<TEShortText*>(TE_Record(text) + 1);
}
inline int32_t TE_ShortLength(TEHandle text) {
  return (SL_GetHandleSize(text) - kTEShortHeader) / static_cast<int32_t>(sizeof(char16_t));
}
inline const char16_t* TE_ShortChars(TEHandle text) {
  return reinterpret_cast<const char16_t*>(static_cast<const char*>(SL_HandleData(text)) +
                                           kTEShortHeader);
}
// TE_MakeLong for a short text, 0 for any other (null included): the first
// step of every entry point that works on a text's nodes.
inline int TE_NeedLong(TEHandle text) { return TE_IsShort(text) ? TE_MakeLong(text) : 0; }
// The first paragraph of a text the caller made long (asserted: a reader
// that forgot to would take a short text for an empty one).
inline Handle TE_Paragraphs(const TETextRecord* t) {
  QOR_ASSERT(!t || !(t->form & kTEFormShort));
  return t ? Handle{t->firstParagraph} : nullptr;
}
// Whether a text made from these would be short: a frame without a width
// limit (null: the default), no tab stops, and 1 to kTEShortMaxChars
// characters without a tab (or a paragraph break).
bool TE_QualifiesShort(const FloatBounds& frame, Handle tabStops, const char16_t* text,
                       int32_t count);
// TE_NewTextTakingData for a text that is not made short: its paragraph
// made with it (temodel.cpp).
int TE_NewLongText(const FloatBounds* frame, const TEStyleInfo* info, Handle itemData,
                   const char16_t* text, int32_t count, TEHandle* out);
// TE_StyleDelta of a full style, then TE_ShareStyle of the difference when
// there is one (*out null when there is none). 0, or TE_ShareStyle's
// failure (*out null).
int TE_ShareStyleDelta(const TextStyle* full, int32_t paraStyleId, Handle* out);
// Whether a TEShortStyle stands: the formats it was worked out under are
// the formats now.
bool TE_ShortStyleStands(const TEShortStyle& s);
// One more holder of a standing record's difference block for a text's run
// (*out null when the run has no difference). 0, or kErrMemory (*out null).
int TE_HoldShortStyle(const TEShortStyle& s, Handle* out);
// Makes a long text that is not laid out short when it qualifies: one
// paragraph without tab stops holding one run (and its leading item), the
// default frame, no selection record. True when it did; out of memory (the
// text's block could not grow) it stays long and whole.
bool TE_MakeShortIfCan(TEHandle text);
// Frees what a short text owns and its block (TE_Dispose's work).
void TE_DisposeShort(TEHandle text);
// A short copy of a short text (TE_Duplicate's work).
int TE_DuplicateShort(TEHandle src, TEHandle* out);
// Message 12 for a data Handle a text owns (left to the text when the
// callback declines) and frees it.
void TE_FreeData(TEHandle text, Handle data);
// The index of an element procedure in the table a text record names it
// by, registering it on first use (0 for null). Registration fails only
// past 255 procedures, which a program never has: asserted, and 0.
uint8_t TE_ElementProcIndex(TEElementProc proc);
// The procedure at an index (null for 0 or one never given).
TEElementProc TE_ElementProcAt(uint8_t index);
// TE_ElementProcIndex of the default procedure, kept as it is set.
uint8_t TE_DefaultElementProcIndex();
// Sets the frame of a text record: the default frees its block, any other
// goes to the text's block, made on first use. 0, or kErrMemory (the frame
// is left as it was).
int TE_StoreFrame(TEHandle text, const FloatBounds& frame);

// The font services in force (never null; members may be).
const TEFontProcs& TE_Fonts();
// TE_UseStyleFont, then the selected font's line metrics (the fontMetrics
// member, which must be there), remembered for the fonts used
// lately while the font layer's answers stand.
void TE_UseStyleFontMetrics(const TextStyle* style, float* ascent, float* descent);
// Whether a program's own font services are in force (TE_SetFontProcs):
// else the built-in binding's are, and layout may ask the font layer
// straight.
extern bool TE_FontProcsGiven;
// A style's font in the built-in binding: the id TE_UseStyleFont sets its
// font id in and that font's line metrics (zero when the font layer did not
// know them), remembered for the fonts used lately while the font layer's
// answers stand (tefontbind.cpp).
struct TEBoundFont {
  uint16_t selected;
  float ascent;
  float descent;
};
void TE_BuiltInBindFont(const TextStyle& style, TEBoundFont* out);
// What laying out a run of len > 0 characters in a style measures through
// the built-in binding, bit for bit: its characters' advances at the
// style's spacing into adv[0, len) and its font's line metrics, without
// setting the measuring font (and so without setting it back after).
void TE_BuiltInMeasureRun(const TextStyle& style, const char16_t* text, int32_t len, float* adv,
                          float* ascent, float* descent);

// The text format of a paragraph style id through the hook. *out is
// written (cleared first) whenever there is a hook; it holds the format only
// when the answer is true.
bool TE_LookupFormat(int32_t paraStyleId, TextFormatEntry* out);
// The stops that apply to a paragraph: its own, else its text format's
// (not owned by the caller), else null.
Handle TE_EffectiveTabStops(Handle para);
// Number of stops in a tab stop Handle.
int32_t TE_TabStopCount(Handle tabStops);

// First text run of a paragraph, or null.
Handle TE_FirstRun(Handle para);
// Last paragraph of a text, or null.
Handle TE_LastParagraph(TEHandle text);
// The paragraph that contains a node (an element's parent).
inline Handle TE_ParentOf(Handle node) {
  const TENodeHeader* n = TE_Node(node);
  return n ? n->parent : nullptr;
}
inline Handle TE_Next(Handle node) {
  const TENodeHeader* n = TE_Node(node);
  return n ? n->next : nullptr;
}
inline Handle TE_Prev(Handle node) {
  const TENodeHeader* n = TE_Node(node);
  return n ? n->prev : nullptr;
}

// The text's selection record, made on first use with nothing selected and
// the caret where laying the text out puts it (the start of a laid-out
// text). Should that allocation fail, a scratch record stands in: the edit
// goes on at the start of the text and the text stays whole. Never null for
// a text record.
TESelection* TE_Sel(TEHandle text);

// The segments of a line, which must be a record of its paragraph's line
// table (they share its block); null for a line without segments.
inline TESegment* TE_LineSegments(const TELine& line) {
  if (line.segmentCount == 0) return nullptr;
  const char* self = reinterpret_cast<const char*>(&line);
  return reinterpret_cast<TESegment*>(const_cast<char*>(self) + line.segmentOffset);
}

// Whether a segment is a tab: one TAB character of its run (the layout makes
// every tab a segment of its own, and no other segment holds one).
inline bool TE_IsTabSegment(const TESegment& s) {
  const TERun* r = TE_RunNode(s.node);
  return r && s.end - s.start == 1 && s.start >= 0 && s.start < r->textLength &&
         reinterpret_cast<const char16_t*>(r + 1)[s.start] == u'\t';
}

// The characters of a line: its segments' (an item has none and takes none).
inline int32_t TE_LineCharCount(const TELine& line) {
  const TESegment* s = TE_LineSegments(line);
  int32_t n = 0;
  for (int32_t i = 0; i < line.segmentCount; ++i) n += s[i].end - s[i].start;
  return n;
}

// The lines of a paragraph's line table, *count of them; null (0) while it
// is not laid out. They live in the paragraph's block: laying it out again
// moves them.
inline TELine* TE_Lines(Handle para, int32_t* count) {
  TELine* first = TE_LineTable(para);
  *count = TE_LineCount(first);
  return first;
}

// Bytes of a line table of `lines` lines holding `segments` segments in all.
inline int64_t TE_LineTableBytes(int64_t lines, int64_t segments) {
  return lines * int64_t{sizeof(TELine)} + segments * int64_t{sizeof(TESegment)};
}

// Bytes of a paragraph's line table (0 while it is not laid out), from its
// lines' segment counts.
inline int32_t TE_LineTableSize(Handle para) {
  int32_t count = 0;
  const TELine* lines = TE_Lines(para, &count);
  int64_t segments = 0;
  for (int32_t i = 0; i < count; ++i) segments += lines[i].segmentCount;
  return static_cast<int32_t>(TE_LineTableBytes(count, segments));
}

// The marked part of a segment of a laid-out paragraph, in offsets of its
// run [*from, *to), given sel (the text's selection record, or null) and
// `at`, the characters of the paragraph's segments before it, line after
// line. False when nothing of it is marked.
bool TE_SegmentMark(const TESelection* sel, Handle para, const TESegment& seg, int32_t at,
                    int32_t* from, int32_t* to);

// Marks a paragraph's line table gone; its block keeps its size.
void TE_FreeLineTable(Handle para);
// Lays out one paragraph at its place below the paragraphs before it.
int TE_LayoutParagraph(TEHandle text, Handle para);
// Puts every paragraph right below the one before it (keeping its height),
// recomputes the text bounds and aligns paragraphs of a text without a width
// limit.
void TE_RestackParagraphs(TEHandle text);

// Character index of a node offset in its paragraph, counted over the runs
// (independent of the layout). -1 for a node that is not an element.
int32_t TE_NodeOffsetToIndex(Handle node, int32_t offset);
// Index of a paragraph in its text (0-based) and the paragraph at an index.
int32_t TE_ParagraphIndex(TEHandle text, Handle para);
Handle TE_ParagraphAt(TEHandle text, int32_t index);

// Width of count characters of a run (from start) in its effective style.
int TE_MeasureRunChars(Handle run, int32_t start, int32_t count, float* width);

// The data of an item state: an item's (null for kind 0) or, for a
// paragraph, its leading item's. Null for anything else.
inline Handle TE_ItemData(Handle item) {
  const TENodeHeader* n = TE_Node(item);
  if (!n) return nullptr;
  if (n->type == kTENodeParagraph) return TE_Para(item)->leadData;
  const TEItem* it = TE_ItemNode(item);
  return n->type == kTENodeItem && it->kind == 1 ? Handle{it->data} : nullptr;
}
// Stores data (null: kind 0) in an item or a paragraph's leading item; what
// it held before is the caller's (release it first).
void TE_StoreItemData(Handle item, Handle data);
// Sends message 12 for the data of an item or of a paragraph's leading item
// and clears it.
void TE_ReleaseItemData(TEHandle text, Handle item);
// Frees a run or item node's own Handles and the node (no unlinking).
void TE_FreeElement(TEHandle text, Handle node);
