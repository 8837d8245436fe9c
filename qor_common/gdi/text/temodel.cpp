// temodel.cpp: the node tree of a styled text: making, linking, splitting,
// normalising, copying and freeing paragraphs, runs and items, and the walks
// over them.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "base/qorassert.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

constexpr int32_t kChar = static_cast<int32_t>(sizeof(char16_t));

// Run text is NUL-terminated: what a caller hands in ends at its first NUL,
// so that a paragraph's count matches what its runs hold.
int32_t UpToNul(const char16_t* text, int32_t count) {
  if (!text || count <= 0) return 0;
  return static_cast<int32_t>(std::find(text, text + count, u'\0') - text);
}

// A node's record, cleared and typed, at the start of the block h. The
// bytes after the record are not cleared: their callers write what they
// hold (a run its characters and their NUL, a paragraph its line table when
// it is laid out), and a drawing makes its texts' nodes by the thousand.
template <typename Record>
Record* InitNode(Handle h, int32_t type) {
  static_assert(offsetof(Record, header) == 0);
  QOR_ASSERT(SL_GetHandleSize(h) >= static_cast<int32_t>(sizeof(Record)));
  Record* r = new (SL_HandleData(h)) Record{};
  r->header.type = type;
  return r;
}

// A node block of `size` bytes (at least the record's) whose record is
// cleared and typed.
template <typename Record>
int NewNode(int32_t size, int32_t type, Handle* out) {
  Handle h = nullptr;
  const int err = SL_NewHandle(size, &h, false);
  if (err) return err;
  InitNode<Record>(h, type);
  *out = h;
  return 0;
}

int CopyTabStops(Handle src, Handle* out) {
  *out = nullptr;
  if (!src || src == TE_MixedHandle()) return 0;
  return SL_DuplicateHandle(src, out);
}

// Unlinks a node from its siblings and parent (counts fixed), without
// freeing it.
void Unlink(TEHandle text, Handle node) {
  TENodeHeader* n = TE_Node(node);
  if (!n) return;
  if (n->prev) TE_Node(n->prev)->next = n->next;
  if (n->next) TE_Node(n->next)->prev = n->prev;
  if (n->type == kTENodeParagraph) {
    TETextRecord* t = TE_Record(n->parent ? Handle{n->parent} : text);
    if (t && TE_Paragraphs(t) == node) t->firstParagraph = n->next;
  } else if (TEParagraph* p = TE_Para(n->parent)) {
    if (p->firstElement == node) p->firstElement = n->next;
  }
  n->next = n->prev = n->parent = nullptr;
}

void FreeParagraph(TEHandle text, Handle para) {
  TEParagraph* p = TE_Para(para);
  if (!p) return;
  // Elements last first, as the owner may expect data freed in that order.
  Handle last = p->firstElement;
  while (TE_Next(last)) last = TE_Next(last);
  while (last) {
    Handle prev = TE_Prev(last);
    TE_FreeElement(text, last);
    last = prev;
  }
  TE_Para(para)->firstElement = nullptr;
  // Its leading item comes first, so its data goes last.
  TE_ReleaseItemData(text, para);
  SL_DisposeHandle(TE_Para(para)->tabStops);
  SL_DisposeHandle(para);
}

}  // namespace

// ---- runs and items ----------------------------------------------------------

int32_t TE_ParagraphLength(Handle para) {
  const TEParagraph* p = TE_Para(para);
  int32_t n = 0;
  for (Handle e = p ? p->firstElement : nullptr; e; e = TE_Next(e)) n += TE_RunLength(e);
  return n;
}

int32_t TE_RunLength(Handle run) {
  const TERun* r = TE_RunNode(run);
  return r && r->header.type == kTENodeRun ? r->textLength : 0;
}

const char16_t* TE_RunText(Handle run) {
  const TERun* r = TE_RunNode(run);
  if (!r || r->header.type != kTENodeRun || r->textLength <= 0) return nullptr;
  return reinterpret_cast<const char16_t*>(r + 1);
}

int TE_SetRunText(Handle run, const char16_t* text, int32_t count) {
  if (TE_NodeType(run) != kTENodeRun) return kErrBadHandle;
  if (count < 0 || (count > 0 && !text)) return kErrBadArg;
  count = UpToNul(text, count);
  const int32_t old = TE_RunLength(run);
  // The characters may come from this very run: keep them while the block
  // is resized (it may move).
  std::u16string own;
  const char16_t* here = TE_RunText(run);
  if (here && text >= here && text < here + old) {
    own.assign(text, static_cast<size_t>(count));
    text = own.data();
  }
  const int32_t size = static_cast<int32_t>(sizeof(TERun)) + (count > 0 ? (count + 1) * kChar : 0);
  if (const int err = SL_SetHandleSize(run, size)) return err;
  TERun* r = TE_RunNode(run);
  if (count > 0) {
    char16_t* d = reinterpret_cast<char16_t*>(r + 1);
    std::memcpy(d, text, static_cast<size_t>(count) * kChar);
    d[count] = 0;
  }
  r->textLength = count;
  return 0;
}

int TE_NewRun(const char16_t* text, int32_t count, const TextStyle* style, Handle* out) {
  Handle run = nullptr;
  count = UpToNul(text, count);
  // One block for the record and its characters.
  const int32_t size = static_cast<int32_t>(sizeof(TERun)) + (count > 0 ? (count + 1) * kChar : 0);
  int err = NewNode<TERun>(size, kTENodeRun, &run);
  if (err) return err;
  if (count > 0) {
    TERun* r = TE_RunNode(run);
    char16_t* d = reinterpret_cast<char16_t*>(r + 1);
    std::memcpy(d, text, static_cast<size_t>(count) * kChar);
    d[count] = 0;
    r->textLength = count;
  }
  if (!err && style) {
    Handle shared = nullptr;
    err = TE_ShareStyle(style, &shared);
    if (!err) TE_RunNode(run)->style = shared;
  }
  if (err) {
    TE_FreeElement(nullptr, run);
    return err;
  }
  *out = run;
  return 0;
}

int TE_NewItem(Handle data, Handle* out) {
  Handle item = nullptr;
  int err = NewNode<TEItem>(sizeof(TEItem), kTENodeItem, &item);
  if (err) return err;
  if (data) {
    Handle copy = nullptr;
    err = SL_DuplicateHandle(data, &copy);
    if (err) {
      SL_DisposeHandle(item);
      return err;
    }
    TE_ItemNode(item)->kind = 1;
    TE_ItemNode(item)->data = copy;
  }
  *out = item;
  return 0;
}

void TE_ReleaseItemData(TEHandle text, Handle item) {
  const int32_t type = TE_NodeType(item);
  if (type != kTENodeItem && type != kTENodeParagraph) return;
  Handle data = TE_ItemData(item);
  TE_StoreItemData(item, nullptr);
  if (data) {
    TE_DefaultElementProc(text, kTEMsgFreeData, &data, nullptr);
    // An owner that declined leaves the Handle: it is still ours to free.
    if (data) SL_DisposeHandle(data);
  }
}

void TE_StoreItemData(Handle item, Handle data) {
  const int32_t type = TE_NodeType(item);
  if (type == kTENodeParagraph) {
    TE_Para(item)->leadData = data;
  } else if (type == kTENodeItem) {
    TE_ItemNode(item)->kind = data ? 1 : 0;
    TE_ItemNode(item)->data = data;
  }
}

void TE_FreeElement(TEHandle text, Handle node) {
  const int32_t type = TE_NodeType(node);
  if (type == kTENodeRun) {
    TE_ReleaseStyle(TE_RunNode(node)->style);
  } else if (type == kTENodeItem) {
    TE_ReleaseItemData(text, node);
  }
  SL_DisposeHandle(node);
}

bool TE_EqualItems(TEHandle text, Handle itemA, Handle itemB) {
  auto isState = [](Handle h) {
    const int32_t type = TE_NodeType(h);
    return type == kTENodeItem || type == kTENodeParagraph;
  };
  if (!isState(itemA) || !isState(itemB)) return false;
  const Handle a = TE_ItemData(itemA), b = TE_ItemData(itemB);
  if ((a != nullptr) != (b != nullptr)) return false;
  if (!a) return true;
  bool equal = false;
  Handle pair[2] = {a, b};
  if (!TE_DefaultElementProc(text, kTEMsgCompareData, &equal, pair)) return false;
  return equal;
}

// ---- linking -----------------------------------------------------------------

Handle TE_LastParagraph(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  Handle p = TE_Paragraphs(t);
  while (TE_Next(p)) p = TE_Next(p);
  return p;
}

Handle TE_FirstRun(Handle para) {
  const TEParagraph* p = TE_Para(para);
  for (Handle e = p ? p->firstElement : nullptr; e; e = TE_Next(e))
    if (TE_NodeType(e) == kTENodeRun) return e;
  return nullptr;
}

void TE_AppendParagraph(TEHandle text, Handle para) {
  TETextRecord* t = TE_Record(text);
  TEParagraph* p = TE_Para(para);
  if (!t || !p || TE_NeedLong(text) != 0) return;
  Handle last = TE_LastParagraph(text);
  p->header.parent = text;
  p->header.prev = last;
  p->header.next = nullptr;
  if (last)
    TE_Para(last)->header.next = para;
  else
    TE_Record(text)->firstParagraph = para;
}

void TE_InsertElementAfter(Handle para, Handle after, Handle node) {
  TEParagraph* p = TE_Para(para);
  TENodeHeader* n = TE_Node(node);
  if (!p || !n) return;
  n->parent = para;
  if (after) {
    TENodeHeader* a = TE_Node(after);
    n->prev = after;
    n->next = a->next;
    if (a->next) TE_Node(a->next)->prev = node;
    a->next = node;
  } else {
    n->prev = nullptr;
    n->next = p->firstElement;
    if (p->firstElement) TE_Node(p->firstElement)->prev = node;
    p->firstElement = node;
  }
}

void TE_AppendElement(Handle para, Handle node) {
  const TEParagraph* p = TE_Para(para);
  if (!p) return;
  Handle last = p->firstElement;
  while (TE_Next(last)) last = TE_Next(last);
  TE_InsertElementAfter(para, last, node);
}

int TE_SplitRun(Handle run, int32_t index, Handle* newRun) {
  if (newRun) *newRun = nullptr;
  if (TE_NodeType(run) != kTENodeRun) return kErrBadHandle;
  const int32_t len = TE_RunLength(run);
  if (index <= 0 || index >= len) return 0;
  const TERun* r = TE_RunNode(run);
  Handle second = nullptr;
  int err = TE_NewRun(TE_RunText(run) + index, len - index,
                      static_cast<const TextStyle*>(SL_HandleData(r->style)), &second);
  if (err) return err;
  // Cut the first run's text before linking so that the counts stay right.
  std::u16string head(TE_RunText(run), static_cast<size_t>(index));
  err = TE_SetRunText(run, head.data(), index);
  if (err) {
    TE_FreeElement(nullptr, second);
    return err;
  }
  TE_InsertElementAfter(TE_RunNode(run)->header.parent, run, second);
  if (newRun) *newRun = second;
  return 0;
}

void TE_DisposeNode(TEHandle text, Handle node) {
  if (!node) return;
  if (TE_NodeType(node) == kTENodeParagraph) {
    Unlink(text, node);
    FreeParagraph(text, node);
    return;
  }
  Unlink(text, node);
  TE_FreeElement(text, node);
}

bool TE_NormaliseParagraph(TEHandle text, Handle para) {
  TEParagraph* p = TE_Para(para);
  if (!p) return false;
  bool changed = false;
  Handle lastItem = para;  // its leading item
  Handle e = p->firstElement;
  while (e) {
    Handle next = TE_Next(e);
    const int32_t type = TE_NodeType(e);
    if (type == kTENodeRun) {
      Handle prev = TE_Prev(e);
      if (TE_NodeType(prev) == kTENodeRun) {
        // Equal shared styles are one Handle; the comparison still serves
        // a run whose style a caller set itself.
        const Handle sa = TE_RunNode(prev)->style, sb = TE_RunNode(e)->style;
        const bool same = sa == sb ||
                          (sa && sb && TE_CompareStyles(static_cast<TextStyle*>(SL_HandleData(sa)),
                                                        static_cast<TextStyle*>(SL_HandleData(sb)),
                                                        false));
        if (same) {
          std::u16string joined;
          if (const char16_t* a = TE_RunText(prev)) joined.append(a, TE_RunLength(prev));
          if (const char16_t* b = TE_RunText(e)) joined.append(b, TE_RunLength(e));
          if (TE_SetRunText(prev, joined.data(), static_cast<int32_t>(joined.size())) == 0) {
            TE_SetRunText(e, nullptr, 0);
            TE_DisposeNode(text, e);
            changed = true;
          }
        }
      }
    } else if (type == kTENodeItem) {
      if (TE_EqualItems(text, lastItem, e)) {
        TE_DisposeNode(text, e);
        changed = true;
      } else {
        lastItem = e;
      }
    }
    e = next;
  }
  return changed;
}

// ---- creating and freeing ----------------------------------------------------

namespace {

// Bit for bit: a frame holding -0.0 is not the default, and must come back so.
bool SameFrame(const FloatBounds& a, const FloatBounds& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The frame a text made with `frame` has: null, or one without width (left
// == right), is no width limit.
FloatBounds MadeFrame(const FloatBounds* frame) {
  return frame && TE_Left(*frame) != TE_Right(*frame) ? *frame : kTEDefaultFrame;
}

// A new text's record in the block h; frameBlock, made for a frame other
// than the default (else null), gets the frame.
TETextRecord* InitTextRecord(Handle h, const FloatBounds& frame, Handle frameBlock) {
  TETextRecord* t = new (SL_HandleData(h)) TETextRecord{};
  if (frameBlock) {
    *static_cast<FloatBounds*>(SL_HandleData(frameBlock)) = frame;
    t->frame = frameBlock;
  }
  t->procIndex = TE_DefaultElementProcIndex();
  return t;
}

}  // namespace

int TE_StoreFrame(TEHandle text, const FloatBounds& frame) {
  TETextRecord* t = TE_Record(text);
  if (!t) return kErrBadHandle;
  if (SameFrame(frame, kTEDefaultFrame)) {
    // A short text has the default frame and no block for it.
    SL_DisposeHandle(t->frame);
    t->frame = nullptr;
    return 0;
  }
  // A short text is one without a width limit.
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text)->frame) {
    Handle h = nullptr;
    if (SL_NewHandle(sizeof(FloatBounds), &h, false) != 0) return kErrMemory;
    TE_Record(text)->frame = h;
  }
  *static_cast<FloatBounds*>(SL_HandleData(TE_Record(text)->frame)) = frame;
  return 0;
}

int TE_NewEmpty(const FloatBounds* frame, TEHandle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  const FloatBounds made = MadeFrame(frame);
  const bool own = !SameFrame(made, kTEDefaultFrame);
  const int32_t sizes[2] = {sizeof(TETextRecord), sizeof(FloatBounds)};
  Handle h[2] = {};
  const int err = SL_NewHandles(own ? 2 : 1, sizes, h);
  if (err) return err;
  InitTextRecord(h[0], made, h[1]);
  *out = h[0];
  return 0;
}

namespace {

// A paragraph led by an item (holding itemData, taken when takeData is set,
// else a copy) and a run of the first count characters of text (up to a
// NUL), with no paragraph break among them. With textOut, the text record
// holding it too (the record given frame). Its nodes' blocks are made in one
// call of the memory module: a drawing makes its texts by the thousand. On
// failure nothing is made and itemData stays the caller's.
int NewParagraph(const TEStyleInfo* info, Handle itemData, bool takeData, const char16_t* text,
                 int32_t count, Handle* out, const FloatBounds* frame = nullptr,
                 TEHandle* textOut = nullptr) {
  *out = nullptr;
  // Up to the first NUL, which no paragraph break may come before: one pass.
  int32_t n = 0;
  for (; text && n < count && text[n] != u'\0'; ++n)
    if (text[n] == u'\r') return kErrBadArg;
  count = n;
  Handle tabs = nullptr;
  int err = info ? CopyTabStops(info->tabStops, &tabs) : 0;
  if (err) return err;
  Handle data = itemData;
  if (!takeData && itemData) err = SL_DuplicateHandle(itemData, &data);
  // The run's style: what the info's differs in from the paragraph's base.
  TextStyle delta;
  Handle style = nullptr;
  if (!err && info && TE_StyleDelta(&info->style, &delta, info->paraStyleId))
    err = TE_ShareStyle(&delta, &style);
  // With the text, its frame's block when it has a frame of its own.
  const FloatBounds madeFrame = MadeFrame(frame);
  // A text of one run on one line is made short before it comes here.
  QOR_ASSERT(!textOut || !TE_QualifiesShort(madeFrame, tabs, text, count));
  // A paragraph of text is laid out next, into one line of one segment
  // (the run's; the leading item has none) unless it wraps or has tabs:
  // its block is made at that size, so laying it out does not move it. A
  // run's characters follow its record, NUL-terminated.
  const int64_t table = count > 0 ? TE_LineTableBytes(1, 1) : 0;
  const bool ownFrame = textOut && !SameFrame(madeFrame, kTEDefaultFrame);
  const int32_t sizes[4] = {static_cast<int32_t>(sizeof(TEParagraph) + table),
                            static_cast<int32_t>(sizeof(TERun)) + (count > 0 ? (count + 1) * kChar : 0),
                            sizeof(TETextRecord), sizeof(FloatBounds)};
  Handle made[4] = {};
  if (!err) err = SL_NewHandles(textOut ? (ownFrame ? 4 : 3) : 2, sizes, made);
  if (err) {
    TE_ReleaseStyle(style);
    if (data != itemData) SL_DisposeHandle(data);
    SL_DisposeHandle(tabs);
    return err;
  }
  const Handle para = made[0], run = made[1];
  TEParagraph* p = InitNode<TEParagraph>(para, kTENodeParagraph);
  p->paraStyleId = info ? info->paraStyleId : kTEMixedI32;
  p->tabStops = tabs;
  // Left, right or centred as the info says (else left); inserted text
  // takes any alignment the info gives but mixed or none.
  const uint16_t align = info ? info->alignment : kTEAlignLeft;
  const bool given = count > 0 && info && align != kTEMixedU16 && align != 0;
  p->header.alignment = given || align == kTEAlignRight || align == kTEAlignCentre ? align : kTEAlignLeft;
  // The item leads (in the record), the run follows it.
  p->leadData = data;
  p->firstElement = run;
  TERun* r = InitNode<TERun>(run, kTENodeRun);
  r->header.parent = para;
  r->style = style;
  if (count > 0) {
    char16_t* d = reinterpret_cast<char16_t*>(r + 1);
    std::memcpy(d, text, static_cast<size_t>(count) * kChar);
    d[count] = 0;
    r->textLength = count;
  }
  if (textOut) {
    // The text's one paragraph.
    InitTextRecord(made[2], madeFrame, made[3])->firstParagraph = para;
    p->header.parent = made[2];
    *textOut = made[2];
  }
  *out = para;
  return 0;
}

}  // namespace

int TE_NewParagraphWithContent(const TEStyleInfo* info, Handle itemData, Handle* out) {
  return TE_NewParagraphWithText(info, itemData, nullptr, 0, out);
}

int TE_NewParagraphWithText(const TEStyleInfo* info, Handle itemData, const char16_t* text,
                            int32_t count, Handle* out) {
  return NewParagraph(info, itemData, false, text, count, out);
}

int TE_NewParagraphTakingData(const TEStyleInfo* info, Handle itemData, const char16_t* text,
                              int32_t count, Handle* out) {
  return NewParagraph(info, itemData, true, text, count, out);
}

int TE_NewLongText(const FloatBounds* frame, const TEStyleInfo* info, Handle itemData,
                   const char16_t* text, int32_t count, TEHandle* out) {
  Handle para = nullptr;
  return NewParagraph(info, itemData, true, text, count, &para, frame, out);
}

int TE_New(const FloatBounds* frame, TEHandle* out, const TEStyleInfo* info, Handle itemData) {
  if (!out) return kErrBadHandle;
  TEHandle text = nullptr;
  int err = TE_NewEmpty(frame, &text);
  if (err) return err;
  Handle para = nullptr;
  err = TE_NewParagraphWithContent(info, itemData, &para);
  if (!err) {
    TE_AppendParagraph(text, para);
    err = TE_LayoutParagraph(text, para);
  }
  if (!err) {
    TE_RestackParagraphs(text);
    FloatPoint origin = {0, 0};
    TEPosition pos{};
    err = TE_HitTest(&origin, &pos, text);
    if (!err) {
      // A new text is made to be typed into: its caret is placed now.
      TESelection* sel = TE_Sel(text);
      sel->selStart = sel->selEnd = pos;
    }
  }
  if (err) {
    TE_Dispose(&text);
    *out = nullptr;
    return err;
  }
  *out = text;
  return 0;
}

void TE_Dispose(TEHandle* text) {
  if (!text || !*text) return;
  TEHandle t = *text;
  if (TE_IsShort(t)) {
    TE_DisposeShort(t);
    *text = nullptr;
    return;
  }
  Handle last = TE_LastParagraph(t);
  while (last) {
    Handle prev = TE_Prev(last);
    FreeParagraph(t, last);
    last = prev;
  }
  SL_DisposeHandle(TE_Record(t)->selection);
  SL_DisposeHandle(TE_Record(t)->frame);
  SL_DisposeHandle(t);
  *text = nullptr;
}

void TE_FreeLineTable(Handle para) {
  // The block keeps its size (laying the paragraph out sets it again), so
  // a record read before stays where it is.
  if (TEParagraph* p = TE_Para(para)) {
    p->header.paraFlags = 0;
  }
}

int TE_Duplicate(TEHandle src, TEHandle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  const TETextRecord* s = TE_Record(src);
  if (!s) return kErrBadHandle;
  if (TE_IsShort(src)) return TE_DuplicateShort(src, out);
  TEHandle copy = nullptr;
  int err = SL_NewClearHandle(sizeof(TETextRecord), &copy);
  if (err) return err;
  {
    TETextRecord* c = TE_Record(copy);
    c->textBounds = s->textBounds;
    c->procIndex = s->procIndex;
  }
  err = TE_StoreFrame(copy, TE_FrameOf(TE_Record(src)));
  if (err) {
    SL_DisposeHandle(copy);
    return err;
  }
  std::unordered_map<Handle, Handle> map;  // source node -> copied node
  try {
    for (Handle sp = TE_Paragraphs(s); sp && !err; sp = TE_Next(sp)) {
      const TEParagraph* p = TE_Para(sp);
      Handle np = nullptr;
      err = NewNode<TEParagraph>(sizeof(TEParagraph), kTENodeParagraph, &np);
      if (err) break;
      TEParagraph* q = TE_Para(np);
      q->paraStyleId = p->paraStyleId;
      q->header.alignment = p->header.alignment;
      q->bounds = p->bounds;
      q->header.paraFlags = p->header.paraFlags & kTEParaMarked;
      TE_AppendParagraph(copy, np);
      map[sp] = np;
      Handle stops = nullptr;
      err = CopyTabStops(p->tabStops, &stops);
      TE_Para(np)->tabStops = stops;
      // Its leading item's data, copied byte for byte as an item's.
      Handle lead = nullptr;
      if (!err && p->leadData) err = SL_DuplicateHandle(p->leadData, &lead);
      TE_Para(np)->leadData = lead;
      for (Handle e = p->firstElement; e && !err; e = TE_Next(e)) {
        Handle ne = nullptr;
        if (TE_NodeType(e) == kTENodeRun) {
          err = TE_NewRun(TE_RunText(e), TE_RunLength(e),
                          static_cast<const TextStyle*>(SL_HandleData(TE_RunNode(e)->style)), &ne);
        } else {
          err = TE_NewItem(TE_ItemNode(e)->kind == 1 ? TE_ItemNode(e)->data : nullptr, &ne);
        }
        if (err) break;
        TE_AppendElement(np, ne);
        map[e] = ne;
      }
      // The line table with its segments pointing at the copied nodes.
      if (!err && TE_LineTable(sp)) {
        const int32_t bytes = TE_LineTableSize(sp);
        err = SL_SetHandleSize(np, static_cast<int32_t>(sizeof(TEParagraph)) + bytes);
        if (err) break;
        std::memcpy(TE_Para(np) + 1, TE_LineTable(sp), static_cast<size_t>(bytes));
        TE_Para(np)->header.paraFlags |= kTEParaLaidOut;
        int32_t count = 0;
        TELine* lines = TE_Lines(np, &count);
        for (int32_t i = 0; i < count; ++i) {
          TESegment* sg = TE_LineSegments(lines[i]);
          for (int32_t k = 0; k < lines[i].segmentCount; ++k) sg[k].node = map[sg[k].node];
        }
      }
    }
  } catch (...) {
    err = kErrMemory;
  }
  if (err) {
    TE_Dispose(&copy);
    return err;
  }
  // Positions carried over node for node; a copy has no selection. A
  // source whose caret was never placed gives a copy without one either.
  if (const TESelection* from = TE_GetSelection(src)) {
    const TESelection kept = *from;
    TESelection* c = TE_Sel(copy);
    auto carry = [&](const TEPosition& in, TEPosition& to) {
      to = in;
      auto p = map.find(in.paragraph);
      auto n = map.find(in.node);
      to.paragraph = p != map.end() ? p->second : nullptr;
      to.node = n != map.end() ? n->second : nullptr;
    };
    carry(kept.selStart, c->selStart);
    carry(kept.selEnd, c->selEnd);
    c->selState = 0;
    // What was marked stays marked in the copy's paragraphs.
    auto copied = [&](Handle para) {
      auto found = map.find(para);
      return found != map.end() ? found->second : nullptr;
    };
    c->markFromPara = copied(kept.markFromPara);
    c->markToPara = copied(kept.markToPara);
    c->markFrom = kept.markFrom;
    c->markTo = kept.markTo;
  }
  *out = copy;
  return 0;
}

int TE_GetFrame(TEHandle text, FloatBounds* out) {
  const TETextRecord* t = TE_Record(text);
  if (!t || !out) return kErrBadHandle;
  *out = TE_FrameOf(t);
  return 0;
}

TEElementProc TE_GetElementProc(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  return t ? TE_ElementProcAt(t->procIndex) : nullptr;
}

void TE_SetElementProc(TEHandle text, TEElementProc proc) {
  if (TETextRecord* t = TE_Record(text)) t->procIndex = TE_ElementProcIndex(proc);
}

// ---- indices -------------------------------------------------------------------

int32_t TE_NodeOffsetToIndex(Handle node, int32_t offset) {
  const TENodeHeader* n = TE_Node(node);
  if (!n || n->type == kTENodeParagraph) return -1;
  int32_t index = 0;
  for (Handle e = TE_Para(n->parent) ? TE_Para(n->parent)->firstElement : nullptr; e;
       e = TE_Next(e)) {
    if (e == node) {
      if (n->type != kTENodeRun) return index;
      const int32_t len = TE_RunLength(e);
      return index + (offset < 0 ? 0 : offset > len ? len : offset);
    }
    index += TE_RunLength(e);
  }
  return -1;
}

int32_t TE_ParagraphIndex(TEHandle text, Handle para) {
  int32_t i = 0;
  const TETextRecord* t = TE_Record(text);
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p), ++i)
    if (p == para) return i;
  return -1;
}

Handle TE_ParagraphAt(TEHandle text, int32_t index) {
  const TETextRecord* t = TE_Record(text);
  Handle p = TE_Paragraphs(t);
  while (p && index-- > 0) p = TE_Next(p);
  return index < 0 ? p : nullptr;
}

// ---- walks ---------------------------------------------------------------------

bool TE_UsesParagraphStyle(TEHandle text, int32_t paraStyleId) {
  const TETextRecord* t = TE_Record(text);
  if (TE_IsShort(text)) return TE_ShortOf(text)->paraStyleId == paraStyleId;
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p))
    if (TE_Para(p)->paraStyleId == paraStyleId) return true;
  return false;
}

namespace {

// Calls visit(paragraph, run, info) for every text run of the text in
// order, info describing the run as the element procedure sees it.
template <typename Visit>
void ForEachRun(TEHandle text, Visit visit) {
  auto runInfo = [](const char16_t* chars, int32_t count, int32_t paraStyleId, Handle style) {
    TERunInfo info{};
    info.text = chars;
    info.count = count;
    info.paraStyleId = paraStyleId;
    info.style = style;
    info.kind = kTEFragText;
    return info;
  };
  const TETextRecord* t = TE_Record(text);
  if (TE_IsShort(text)) {
    const TEShortText* s = TE_ShortOf(text);
    TERunInfo info = runInfo(TE_ShortChars(text), TE_ShortLength(text), s->paraStyleId, s->style);
    visit(nullptr, nullptr, info);
    return;
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
      if (TE_NodeType(e) != kTENodeRun) continue;
      TERunInfo info =
          runInfo(TE_RunText(e), TE_RunLength(e), TE_Para(p)->paraStyleId, TE_RunNode(e)->style);
      visit(p, e, info);
    }
  }
}

}  // namespace

void TE_VisitRuns(TEHandle text, void* data) {
  ForEachRun(text, [&](Handle, Handle, TERunInfo& info) {
    TE_DefaultElementProc(text, kTEMsgVisitRun, &info, data);
  });
}

int TE_UpdateRuns(TEHandle text, void* data) {
  if (!TE_Record(text)) return kErrBadHandle;
  // The callback may replace the run's style and the paragraph's id.
  if (const int err = TE_NeedLong(text)) return err;
  int err = 0;
  ForEachRun(text, [&](Handle p, Handle e, TERunInfo& info) {
    if (err) return;
    // The run's style is shared: the callback works on a copy of its own.
    Handle copy = nullptr;
    if (info.style && (err = SL_DuplicateHandle(info.style, &copy)) != 0) return;
    info.style = copy;
    TE_DefaultElementProc(text, kTEMsgUpdateRun, &info, data);
    const Handle given = info.style;
    if (given != copy) SL_DisposeHandle(copy);
    TextStyle wanted{};
    const bool styled = given && SL_GetHandleSize(given) >= static_cast<int32_t>(sizeof(TextStyle));
    if (styled) std::memcpy(&wanted, SL_HandleData(given), sizeof wanted);
    const TextStyle* now = static_cast<const TextStyle*>(SL_HandleData(TE_RunNode(e)->style));
    const bool same = (!now && !styled) ||
                      (now && styled && std::memcmp(now, &wanted, sizeof wanted) == 0);
    if (!same) err = TE_SetRunStyle(e, styled ? &wanted : nullptr);
    SL_DisposeHandle(given);
    TE_Para(p)->paraStyleId = info.paraStyleId;
  });
  return err ? err : 1;
}

bool TE_VisitItems(TEHandle text, void* data) {
  const TETextRecord* t = TE_Record(text);
  if (TE_IsShort(text)) {
    if (const Handle lead = TE_ShortOf(text)->leadData)
      TE_DefaultElementProc(text, kTEMsgItemState, lead, data);
    return true;
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    if (const Handle lead = TE_Para(p)->leadData) {
      if (!TE_DefaultElementProc(text, kTEMsgItemState, lead, data)) return true;
    }
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
      if (TE_NodeType(e) != kTENodeItem || TE_ItemNode(e)->kind != 1) continue;
      if (!TE_DefaultElementProc(text, kTEMsgItemState, TE_ItemNode(e)->data, data)) return true;
    }
  }
  return true;
}

void TE_VisitItemSlots(TEHandle text, bool (*visit)(Handle* data, void* context), void* context) {
  const TETextRecord* t = TE_Record(text);
  // The slot is a number in the record: the visitor works on a Handle and
  // what it leaves there is stored back.
  auto slot = [&](Handle state) {
    Handle data = TE_ItemData(state);
    const bool more = visit(&data, context);
    TE_StoreItemData(state, data);
    return more;
  };
  if (TE_IsShort(text)) {
    Handle data = TE_ShortOf(text)->leadData;
    if (!data) return;
    visit(&data, context);
    TE_ShortOf(text)->leadData = data;
    return;
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    if (TE_Para(p)->leadData && !slot(p)) return;
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
      if (TE_NodeType(e) != kTENodeItem || TE_ItemNode(e)->kind != 1) continue;
      if (!slot(e)) return;
    }
  }
}

bool TE_RemapFonts(TEHandle text, Handle pairs, int32_t pairCount) {
  const TETextRecord* t = TE_Record(text);
  bool changed = false;
  if (TE_IsShort(text)) {
    // Its run, as below; the text stays short (its layout is the caller's).
    const int32_t id = TE_ShortOf(text)->paraStyleId;
    const Handle style = TE_ShortOf(text)->style;
    TextStyle full, delta;
    if (!style || !TE_ResolveStyle(style, &full, id) || !TE_MapFontInStyle(pairs, &full, pairCount))
      return false;
    TE_StyleDelta(&full, &delta, id);
    Handle shared = nullptr;
    if (TE_ShareStyle(&delta, &shared) != 0) return false;
    TE_ReleaseStyle(TE_ShortOf(text)->style);
    TE_ShortOf(text)->style = shared;
    return true;
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    const int32_t id = TE_Para(p)->paraStyleId;
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
      if (TE_NodeType(e) != kTENodeRun || !TE_RunNode(e)->style) continue;
      TextStyle full, delta;
      if (!TE_ResolveStyle(TE_RunNode(e)->style, &full, id)) continue;
      if (!TE_MapFontInStyle(pairs, &full, pairCount)) continue;
      TE_StyleDelta(&full, &delta, id);
      // Out of memory the run keeps its font: the text stays whole.
      if (TE_SetRunStyle(e, &delta) == 0) changed = true;
    }
  }
  return changed;
}

bool TE_RemoveEmptyParagraphs(TEHandle* text) {
  if (!text || !TE_Record(*text)) return false;
  // One run of characters: nothing to normalise or remove.
  if (TE_IsShort(*text)) return false;
  bool removed = false;
  bool trailing = true;
  Handle p = TE_LastParagraph(*text);
  while (p) {
    Handle prev = TE_Prev(p);
    TE_NormaliseParagraph(*text, p);
    if (trailing && TE_ParagraphLength(p) == 0) {
      TE_DisposeNode(*text, p);
      removed = true;
    } else {
      trailing = false;
    }
    p = prev;
  }
  if (!TE_Paragraphs(TE_Record(*text)))
    TE_Dispose(text);
  else if (removed)
    TE_ResetSelection(*text);  // the positions may have named a freed paragraph
  return removed;
}
