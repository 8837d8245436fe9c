// teedit.cpp: changing a text: inserting at the caret and at the end,
// deleting, item states over ranges, and character and paragraph styles over
// the selection. Every structural change works on character indices that are
// noted before the change, so positions never keep a node that was freed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qor_common/gdi/text/teprivate.h"

namespace {

// A place in the text by paragraph number and character index.
struct Place {
  int32_t para = -1;
  int32_t index = -1;
};

Place PlaceOf(TEHandle text, const TEPosition& pos) {
  Place p;
  p.para = TE_ParagraphIndex(text, pos.paragraph);
  p.index = p.para >= 0 ? TE_PositionToIndex(&pos) : -1;
  if (p.index < 0) p.para = -1;
  return p;
}

// Position of a place, or the start of the text when it no longer exists.
TEPosition PositionOf(TEHandle text, Place place) {
  TEPosition pos{};
  if (place.para >= 0 &&
      TE_IndexToPosition(text, TE_ParagraphAt(text, place.para), place.index, &pos))
    return pos;
  pos = TEPosition{};
  TE_IndexToPosition(text, TE_Paragraphs(TE_Record(text)), 0, &pos);
  return pos;
}

void SetCaret(TEHandle text, const TEPosition& pos) {
  TESelection* s = TE_Sel(text);
  s->selStart = s->selEnd = pos;
  s->selState = 0;
}

const TextStyle* StyleOf(Handle run) {
  const TERun* r = TE_RunNode(run);
  return r ? static_cast<const TextStyle*>(SL_HandleData(r->style)) : nullptr;
}

bool SameRunStyle(const TextStyle* a, const TextStyle* b) {
  if (!a || !b) return !a && !b;
  return TE_CompareStyles(a, b, false);
}

int32_t CountRuns(Handle para) {
  int32_t n = 0;
  for (Handle e = TE_Para(para)->firstElement; e; e = TE_Next(e))
    if (TE_NodeType(e) == kTENodeRun) ++n;
  return n;
}

// Splits the run that holds index strictly inside it.
int SplitAt(Handle para, int32_t index) {
  int32_t at = 0;
  for (Handle e = TE_Para(para)->firstElement; e; e = TE_Next(e)) {
    if (TE_NodeType(e) != kTENodeRun) continue;
    const int32_t len = TE_RunLength(e);
    if (index > at && index < at + len) return TE_SplitRun(e, index - at, nullptr);
    at += len;
  }
  return 0;
}

// The elements of a paragraph around the range [lo, hi) once runs are split
// at both ends: the last run with text that ends at or before lo, the first
// run with text that starts at or after hi, and the item state in force for
// the text from hi on (the last item before that run).
struct RangeInfo {
  Handle prefixEnd = nullptr;
  Handle survivor = nullptr;
  Handle stateAtEnd = nullptr;
};

// Calls visit(run, at, length, stateItem) for each run of the paragraph in
// order: at is the index of the run's first character, stateItem the last
// item state element before the run (the paragraph: its leading item). A
// visit answering true stops the walk. Answers the last item state seen.
template <typename Visit>
Handle WalkRuns(Handle para, Visit visit) {
  int32_t at = 0;
  Handle lastItem = para;
  for (Handle e = TE_Para(para)->firstElement; e; e = TE_Next(e)) {
    if (TE_NodeType(e) == kTENodeItem) {
      lastItem = e;
      continue;
    }
    const int32_t len = TE_RunLength(e);
    if (visit(e, at, len, lastItem)) return lastItem;
    at += len;
  }
  return lastItem;
}

RangeInfo FindRange(Handle para, int32_t lo, int32_t hi) {
  RangeInfo r;
  r.stateAtEnd = WalkRuns(para, [&](Handle e, int32_t at, int32_t len, Handle) {
    if (len > 0 && at + len <= lo) r.prefixEnd = e;
    if (len > 0 && at >= hi) {
      r.survivor = e;
      return true;
    }
    return false;
  });
  return r;
}

// The elements strictly between prefixEnd (or the paragraph's head) and the
// survivor (or the end).
std::vector<Handle> Middle(Handle para, const RangeInfo& r) {
  std::vector<Handle> out;
  Handle e = r.prefixEnd ? TE_Next(r.prefixEnd) : Handle{TE_Para(para)->firstElement};
  for (; e && e != r.survivor; e = TE_Next(e)) out.push_back(e);
  return out;
}

// The item state a run is in: the last item before it, else its
// paragraph's leading item (null for no node).
Handle StateBefore(Handle node) {
  Handle e = node;
  while (e && TE_NodeType(e) != kTENodeItem) e = TE_Prev(e);
  return e ? e : TE_ParentOf(node);
}

// A copy of the data of an item or of a paragraph's leading item (null for
// none).
int CopyItemData(Handle item, Handle* out) {
  *out = nullptr;
  const Handle data = TE_ItemData(item);
  return data ? SL_DuplicateHandle(data, out) : 0;
}

// Gives an item (a paragraph: its leading item) a copy of data (kind 0 for
// null), releasing its old data.
int SetItemData(TEHandle text, Handle item, Handle data) {
  Handle copy = nullptr;
  if (data) {
    const int err = SL_DuplicateHandle(data, &copy);
    if (err) return err;
  }
  TE_ReleaseItemData(text, item);
  TE_StoreItemData(item, copy);
  return 0;
}

bool ItemHasData(TEHandle text, Handle item, Handle data) {
  const int32_t type = TE_NodeType(item);
  if (type != kTENodeItem && type != kTENodeParagraph) return false;
  const Handle has = TE_ItemData(item);
  if ((has != nullptr) != (data != nullptr)) return false;
  if (!has) return true;
  bool equal = false;
  Handle pair[2] = {has, data};
  if (!TE_DefaultElementProc(text, kTEMsgCompareData, &equal, pair)) return false;
  return equal;
}

// Makes the item state in force before `before` (null: at the end) equal to
// data: reuses an item right before it (at the paragraph's head its leading
// item), else inserts a new one.
int PutState(TEHandle text, Handle para, Handle before, Handle data) {
  Handle prev = before ? TE_Prev(before) : nullptr;
  if (!before) {
    prev = TE_Para(para)->firstElement;
    while (TE_Next(prev)) prev = TE_Next(prev);
  }
  if (!prev) return SetItemData(text, para, data);
  if (TE_NodeType(prev) == kTENodeItem) return SetItemData(text, prev, data);
  Handle item = nullptr;
  const int err = TE_NewItem(data, &item);
  if (err) return err;
  TE_InsertElementAfter(para, prev, item);
  return 0;
}

// Removes the characters [lo, hi) of a paragraph, keeping the item state of
// the text after hi, the leading item (in the record) and one run.
int DeleteInParagraph(TEHandle text, Handle para, int32_t lo, int32_t hi) {
  if (hi <= lo) return 0;
  int err = SplitAt(para, lo);
  if (!err) err = SplitAt(para, hi);
  if (err) return err;
  const RangeInfo r = FindRange(para, lo, hi);
  Handle state = nullptr;
  err = CopyItemData(r.stateAtEnd, &state);
  if (err) return err;
  Handle keepStyle = nullptr;
  bool styleNoted = false;
  for (Handle e : Middle(para, r)) {
    if (TE_NodeType(e) == kTENodeRun && !styleNoted) {
      styleNoted = true;
      SL_DuplicateHandle(TE_RunNode(e)->style, &keepStyle);
    }
    TE_DisposeNode(text, e);
  }
  if (r.survivor) err = PutState(text, para, r.survivor, state);
  SL_DisposeHandle(state);
  if (!err && CountRuns(para) == 0) {
    // The paragraph keeps one (empty) run with the style of the text removed.
    Handle run = nullptr;
    err = TE_NewRun(nullptr, 0, static_cast<const TextStyle*>(SL_HandleData(keepStyle)), &run);
    if (!err) TE_InsertElementAfter(para, r.prefixEnd, run);
  }
  SL_DisposeHandle(keepStyle);
  return err;
}

// Removes empty runs when the paragraph keeps another run.
void DropEmptyRuns(TEHandle text, Handle para) {
  for (Handle e = TE_Para(para)->firstElement; e;) {
    Handle next = TE_Next(e);
    if (TE_NodeType(e) == kTENodeRun && TE_RunLength(e) == 0 && CountRuns(para) > 1)
      TE_DisposeNode(text, e);
    e = next;
  }
}

// Deletes from (pa, a) to (pb, b), merging the end paragraph into the start
// paragraph. Leaves layout to the caller.
int DeleteBetween(TEHandle text, Place from, Place to) {
  Handle pa = TE_ParagraphAt(text, from.para);
  Handle pb = TE_ParagraphAt(text, to.para);
  if (!pa || !pb) return kErrBadHandle;
  if (pa == pb) {
    int err = DeleteInParagraph(text, pa, from.index, to.index);
    DropEmptyRuns(text, pa);
    TE_NormaliseParagraph(text, pa);
    return err;
  }
  // The end paragraph's leading item (the state of its text) becomes an
  // item of the start paragraph: made first, so that out of memory nothing
  // is deleted.
  Handle lead = nullptr;
  int err = TE_NewItem(nullptr, &lead);
  if (err) return err;
  err = DeleteInParagraph(text, pa, from.index, TE_ParagraphLength(pa));
  if (!err) err = DeleteInParagraph(text, pb, 0, to.index);
  if (err) {
    TE_FreeElement(text, lead);
    return err;
  }
  while (TE_Next(pa) && TE_Next(pa) != pb) TE_DisposeNode(text, TE_Next(pa));
  // The end paragraph's elements, led by that item, move to the end of the
  // start paragraph.
  TE_StoreItemData(lead, TE_ItemData(pb));
  TE_StoreItemData(pb, nullptr);
  TE_AppendElement(pa, lead);
  while (Handle e = TE_Para(pb)->firstElement) {
    TENodeHeader* n = TE_Node(e);
    TE_Para(pb)->firstElement = n->next;
    if (n->next) TE_Node(n->next)->prev = nullptr;
    n->next = n->prev = n->parent = nullptr;
    TE_AppendElement(pa, e);
  }
  TE_DisposeNode(text, pb);
  DropEmptyRuns(text, pa);
  TE_NormaliseParagraph(text, pa);
  return 0;
}

// Moves a place forward by count characters (a break counts as one), stopping
// at the end of the text.
Place Advance(TEHandle text, Place p, int32_t count) {
  Handle para = TE_ParagraphAt(text, p.para);
  while (para && count > 0) {
    const int32_t length = TE_ParagraphLength(para);
    const int32_t left = length - p.index;
    if (left >= count) {
      p.index += count;
      break;
    }
    if (!TE_Next(para)) {
      p.index = length;
      break;
    }
    count -= left + 1;
    para = TE_Next(para);
    ++p.para;
    p.index = 0;
  }
  return p;
}

int RelayoutRange(TEHandle text, int32_t first, int32_t last) {
  int err = 0;
  Handle p = TE_ParagraphAt(text, first);
  for (int32_t k = first; p && k <= last; ++k, p = TE_Next(p)) {
    const int e = TE_LayoutParagraph(text, p);
    if (e && !err) err = e;
  }
  return err;
}

// Inserts a paragraph right after another.
void InsertParagraphAfter(TEHandle text, Handle after, Handle para) {
  TEParagraph* p = TE_Para(para);
  TEParagraph* a = TE_Para(after);
  p->header.parent = text;
  p->header.prev = after;
  p->header.next = a->header.next;
  if (a->header.next) TE_Para(a->header.next)->header.prev = para;
  TE_Para(after)->header.next = para;
}

// Style info made complete for a new paragraph next to `para`: id 0 takes
// the paragraph's id, mixed alignment or tab stops take the paragraph's.
TEStyleInfo InfoFor(const TEStyleInfo* info, Handle para) {
  TEStyleInfo r{};
  const TEParagraph* p = TE_Para(para);
  if (info) r = *info;
  if (!info || r.paraStyleId == 0 || r.paraStyleId == kTEMixedI32) r.paraStyleId = p ? p->paraStyleId : kTEMixedI32;
  if (!info || (r.alignment != kTEAlignLeft && r.alignment != kTEAlignRight &&
                r.alignment != kTEAlignCentre))
    r.alignment = p ? p->header.alignment : kTEAlignLeft;
  if (!info || r.tabStops == TE_MixedHandle()) r.tabStops = p ? p->tabStops : nullptr;
  if (!info) TE_SetMixedStyle(&r.style);
  return r;
}

// Splits the caret paragraph at the caret into a new paragraph (a typed
// carriage return). The caret goes to the start of the new paragraph.
int BreakParagraph(TEHandle text, const TEStyleInfo* info) {
  TETextRecord* t = TE_Record(text);
  Place caret = PlaceOf(text, TE_Sel(text)->selStart);
  Handle para = caret.para >= 0 ? TE_ParagraphAt(text, caret.para) : TE_Paragraphs(t);
  if (!para) return kErrBadHandle;
  if (caret.para < 0) caret = Place{0, 0};
  int err = SplitAt(para, caret.index);
  if (err) return err;
  // The run at the caret and the item state the new paragraph starts with.
  Handle run = nullptr, stateItem = nullptr;
  WalkRuns(para, [&](Handle e, int32_t at, int32_t len, Handle lastItem) {
    if (caret.index < at || caret.index > at + len) return false;
    run = e;
    stateItem = lastItem;
    if (caret.index == at + len && TE_NodeType(TE_Next(e)) == kTENodeItem) stateItem = TE_Next(e);
    return true;
  });
  TEStyleInfo pinfo = InfoFor(info, para);
  Handle state = nullptr;
  err = CopyItemData(stateItem, &state);
  Handle np = nullptr;
  if (!err) {
    TEStyleInfo plain = pinfo;
    TE_SetMixedStyle(&plain.style);
    err = TE_NewParagraphWithContent(&plain, state, &np);
  }
  SL_DisposeHandle(state);
  if (err) return err;
  // The new paragraph's own empty run goes; the moved runs replace it.
  Handle emptyRun = TE_Para(np)->firstElement;
  const TextStyle* runStyle = StyleOf(run);
  // Everything from the caret on moves: the run itself when the caret is at
  // its start, else what follows it.
  Handle from = nullptr;
  if (run) {
    const int32_t start = TE_NodeOffsetToIndex(run, 0);
    from = (caret.index == start && TE_RunLength(run) > 0) ? run : TE_Next(run);
  }
  std::vector<Handle> moving;
  for (Handle e = from; e; e = TE_Next(e)) moving.push_back(e);
  if (!moving.empty()) {
    TE_DisposeNode(text, emptyRun);
    for (Handle e : moving) {
      TENodeHeader* n = TE_Node(e);
      if (n->prev) TE_Node(n->prev)->next = n->next;
      if (n->next) TE_Node(n->next)->prev = n->prev;
      if (TE_Para(para)->firstElement == e) TE_Para(para)->firstElement = n->next;
      n->next = n->prev = n->parent = nullptr;
      TE_AppendElement(np, e);
    }
    if (CountRuns(np) == 0) {
      Handle r = nullptr;
      err = TE_NewRun(nullptr, 0, runStyle, &r);
      if (!err) TE_AppendElement(np, r);
    }
  } else {
    // Nothing follows: the new paragraph's run takes the caret run's style.
    err = TE_SetRunStyle(emptyRun, runStyle);
  }
  if (!err && CountRuns(para) == 0) {
    Handle r = nullptr;
    err = TE_NewRun(nullptr, 0, runStyle, &r);
    if (!err) TE_AppendElement(para, r);
  }
  InsertParagraphAfter(text, para, np);
  TE_NormaliseParagraph(text, np);
  const int e1 = TE_LayoutParagraph(text, para);
  const int e2 = TE_LayoutParagraph(text, np);
  if (!err) err = e1 ? e1 : e2;
  SetCaret(text, PositionOf(text, Place{TE_ParagraphIndex(text, np), 0}));
  return err;
}

// Run text is NUL-terminated, so inserted text ends at its first NUL: a NUL
// inside it would make the paragraph's count disagree with its runs.
int32_t TrimNuls(const char16_t* chars, int32_t count) {
  int32_t n = 0;
  while (n < count && chars[n] != 0) ++n;
  return n;
}

}  // namespace

// ---- inserting -------------------------------------------------------------------

int TE_InsertAtCaret(TEHandle text, const char16_t* chars, int32_t count, const TEStyleInfo* info) {
  if (const int err = TE_NeedLong(text)) return err;
  TETextRecord* t = TE_Record(text);
  if (!t || (!chars && count > 0)) return kErrBadHandle;
  count = chars ? TrimNuls(chars, count) : 0;
  TESelection* sel = TE_Sel(text);
  Handle para = sel->selStart.paragraph ? sel->selStart.paragraph : TE_Paragraphs(t);
  if (!para) {
    int err = TE_NewParagraphWithContent(info, nullptr, &para);
    if (err) return err;
    TE_AppendParagraph(text, para);
    sel->selStart = TEPosition{};
    sel->selStart.paragraph = para;
    sel->selStart.node = TE_FirstRun(para);
    sel->selEnd = sel->selStart;
    sel->selState = 0;
  }
  if (count <= 0) return 0;
  TEStyleInfo local{};
  if (info) {
    local = *info;
    if (local.paraStyleId == 0) local.paraStyleId = TE_Para(para)->paraStyleId;
  }
  TextStyle delta;
  const bool styled = info && TE_StyleDelta(&local.style, &delta, local.paraStyleId);
  const TextStyle* want = styled ? &delta : nullptr;
  Handle run = TE_ParentOf(sel->selStart.node) == para && TE_NodeType(sel->selStart.node) == kTENodeRun
                   ? sel->selStart.node
                   : TE_FirstRun(para);
  int32_t offset = run == sel->selStart.node ? sel->selStart.offset : 0;
  if (!run) {
    Handle r = nullptr;
    const int err = TE_NewRun(chars, count, want, &r);
    if (!err) TE_AppendElement(para, r);
    return err;
  }
  const int32_t len = TE_RunLength(run);
  offset = std::clamp(offset, 0, len);
  if (!SameRunStyle(StyleOf(run), want)) {
    if (len == 0) {
      if (const int err = TE_SetRunStyle(run, want)) return err;
      return TE_SetRunText(run, chars, count);
    }
    Handle r = nullptr;
    int err = TE_NewRun(chars, count, want, &r);
    if (err) return err;
    if (offset == 0) {
      TE_InsertElementAfter(para, TE_Prev(run), r);
    } else {
      if (offset < len) err = TE_SplitRun(run, offset, nullptr);
      if (err) {
        TE_FreeElement(text, r);
        return err;
      }
      TE_InsertElementAfter(para, run, r);
    }
    return 0;
  }
  std::u16string s;
  if (const char16_t* old = TE_RunText(run)) s.assign(old, static_cast<size_t>(len));
  s.insert(static_cast<size_t>(offset), chars, static_cast<size_t>(count));
  return TE_SetRunText(run, s.data(), static_cast<int32_t>(s.size()));
}

int TE_ReplaceSelection(TEHandle text, const char16_t* chars, int32_t count,
                        const TEStyleInfo* info) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text)) return kErrBadHandle;
  count = chars ? TrimNuls(chars, count) : 0;
  int err = 0;
  if (TE_HasSelection(text)) err = TE_DeleteSelection(text);
  if (err) return err;
  int32_t i = 0;
  while (i < count) {
    int32_t j = i;
    while (j < count && chars[j] != u'\r') ++j;
    if (j > i) {
      Place caret = PlaceOf(text, TE_Sel(text)->selStart);
      err = TE_InsertAtCaret(text, chars + i, j - i, info);
      if (err) return err;
      if (caret.para < 0) caret = Place{TE_ParagraphIndex(text, TE_Sel(text)->selStart.paragraph), 0};
      err = TE_LayoutParagraph(text, TE_ParagraphAt(text, caret.para));
      if (err) return err;
      caret.index += j - i;
      SetCaret(text, PositionOf(text, caret));
    }
    if (j < count) {
      err = BreakParagraph(text, info);
      if (err) return err;
      ++j;
    }
    i = j;
  }
  return 0;
}

int TE_InsertText(int32_t count, TEHandle text, const char16_t* chars, const TEStyleInfo* info) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text) || !chars || count < 1) return kErrBadHandle;
  count = TrimNuls(chars, count);
  Handle last = TE_LastParagraph(text);
  int err = 0;
  if (!last) {
    err = TE_NewParagraphWithContent(info, nullptr, &last);
    if (err) return err;
    TE_AppendParagraph(text, last);
  }
  int32_t i = 0;
  while (i < count) {
    int32_t j = i;
    while (j < count && chars[j] != u'\r') ++j;
    if (j > i) {
      TEStyleInfo local{};
      if (info) {
        local = *info;
        if (local.paraStyleId == 0) local.paraStyleId = TE_Para(last)->paraStyleId;
        if (local.alignment != kTEMixedU16 && local.alignment != 0)
          TE_Para(last)->header.alignment = local.alignment;
      }
      TextStyle delta;
      const bool styled = info && TE_StyleDelta(&local.style, &delta, local.paraStyleId);
      const TextStyle* want = styled ? &delta : nullptr;
      Handle tail = TE_Para(last)->firstElement;
      while (TE_Next(tail)) tail = TE_Next(tail);
      if (TE_NodeType(tail) == kTENodeRun &&
          (TE_RunLength(tail) == 0 || SameRunStyle(StyleOf(tail), want))) {
        if (TE_RunLength(tail) == 0 && !SameRunStyle(StyleOf(tail), want)) {
          err = TE_SetRunStyle(tail, want);
          if (err) return err;
        }
        std::u16string s;
        if (const char16_t* old = TE_RunText(tail)) s.assign(old, static_cast<size_t>(TE_RunLength(tail)));
        s.append(chars + i, static_cast<size_t>(j - i));
        err = TE_SetRunText(tail, s.data(), static_cast<int32_t>(s.size()));
      } else {
        Handle r = nullptr;
        err = TE_NewRun(chars + i, j - i, want, &r);
        if (!err) TE_AppendElement(last, r);
      }
      if (err) return err;
    }
    if (j < count) {
      // A new paragraph led by the item state at the end of the last one.
      Handle stateItem = last;
      for (Handle e = TE_Para(last)->firstElement; e; e = TE_Next(e))
        if (TE_NodeType(e) == kTENodeItem) stateItem = e;
      const TEStyleInfo pinfo = InfoFor(info, last);
      Handle np = nullptr;
      err = TE_NewParagraphWithContent(&pinfo, TE_ItemData(stateItem), &np);
      if (err) return err;
      TE_AppendParagraph(text, np);
      last = np;
      ++j;
    }
    i = j;
  }
  return 0;
}

int TE_InsertAndCal(int32_t count, const char16_t* chars, TEHandle text, const TEStyleInfo* info) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text) || !chars || count < 1) return kErrBadHandle;
  int32_t i = 0;
  while (i < count) {
    int32_t j = i;
    while (j < count && chars[j] != u'\r') ++j;
    if (j == i) ++j;  // the carriage return on its own
    int err = TE_InsertText(j - i, text, chars + i, info);
    if (!err) err = TE_CalText(text);
    if (err) return err;
    i = j;
  }
  return 0;
}

// ---- deleting ----------------------------------------------------------------------

int TE_DeleteSelection(TEHandle text) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text)) return kErrBadHandle;
  if (!TE_HasSelection(text)) return 0;
  const TESelection* t = TE_Sel(text);
  const Place a = PlaceOf(text, t->selStart), b = PlaceOf(text, t->selEnd);
  TE_MarkSelection(text, 0);
  if (a.para < 0 || b.para < 0) return kErrBadHandle;
  const int err = DeleteBetween(text, a, b);
  const int lerr = TE_LayoutParagraph(text, TE_ParagraphAt(text, a.para));
  SetCaret(text, PositionOf(text, a));
  return err ? err : lerr;
}

int TE_DeleteChars(TEHandle text, TEPosition* pos, int32_t mode, int32_t count) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text) || !pos) return kErrBadHandle;
  if (count <= 0) return 0;
  if (mode == 2 && !TE_MovePosition(text, pos, kTEMoveBack, count)) return 0;
  const Place a = PlaceOf(text, *pos);
  if (a.para < 0) return kErrBadHandle;
  const Place b = Advance(text, a, count);
  const TESelection* sel = TE_GetSelection(text);
  const bool caretHere = sel && sel->selStart.paragraph != nullptr;
  int err = DeleteBetween(text, a, b);
  const int lerr = TE_LayoutParagraph(text, TE_ParagraphAt(text, a.para));
  *pos = PositionOf(text, a);
  if (caretHere) {
    // The text's own positions may have named freed nodes: put them here.
    TE_MarkSelection(text, 0);
    SetCaret(text, *pos);
  }
  return err ? err : lerr;
}

// ---- items ----------------------------------------------------------------------------

bool TE_InsertItem(TEHandle text, Handle data) {
  if (TE_NeedLong(text) != 0) return false;
  if (!TE_Record(text)) return false;
  Handle last = TE_LastParagraph(text);
  if (!last) {
    if (TE_NewParagraphWithContent(nullptr, nullptr, &last)) return false;
    TE_AppendParagraph(text, last);
  }
  Handle tail = TE_Para(last)->firstElement;
  while (TE_Next(tail)) tail = TE_Next(tail);
  Handle state = tail;
  while (state && TE_NodeType(state) != kTENodeItem) state = TE_Prev(state);
  if (!state) state = last;  // its leading item
  if (ItemHasData(text, state, data)) return true;
  // An empty run at the end takes the state of the item before it (at the
  // head: the leading item), which may change in place.
  Handle target = tail ? tail : last;
  if (TE_NodeType(tail) == kTENodeRun && TE_RunLength(tail) == 0)
    target = TE_Prev(tail) ? TE_Prev(tail) : last;
  if (TE_NodeType(target) == kTENodeItem || target == last)
    return SetItemData(text, target, data) == 0;
  Handle item = nullptr;
  if (TE_NewItem(data, &item)) return false;
  TE_AppendElement(last, item);
  return true;
}

int TE_ReplaceSelectionWithItem(TEHandle text, Handle data) {
  if (const int err = TE_NeedLong(text)) return err;
  if (!TE_Record(text)) return kErrBadHandle;
  if (!TE_HasSelection(text)) return 0;
  TESelection* t = TE_Sel(text);
  const Place a = PlaceOf(text, t->selStart), b = PlaceOf(text, t->selEnd);
  if (a.para < 0 || b.para < 0) return kErrBadHandle;
  TE_MarkSelection(text, 0);
  int err = 0;
  for (int32_t k = a.para; k <= b.para && !err; ++k) {
    Handle p = TE_ParagraphAt(text, k);
    const int32_t lo = k == a.para ? a.index : 0;
    const int32_t hi = k == b.para ? b.index : TE_ParagraphLength(p);
    err = SplitAt(p, lo);
    if (!err) err = SplitAt(p, hi);
    if (err) break;
    const RangeInfo r = FindRange(p, lo, hi);
    Handle state = nullptr;
    if (k == b.para) err = CopyItemData(r.stateAtEnd, &state);
    // Items inside the range go; the leading item of a later paragraph takes
    // the new data instead.
    Handle firstInside = nullptr;
    for (Handle e : Middle(p, r)) {
      if (TE_NodeType(e) == kTENodeRun) {
        if (!firstInside) firstInside = e;
        continue;
      }
      TE_DisposeNode(text, e);
    }
    if (!err && k > a.para) err = SetItemData(text, p, data);
    if (!err && k == a.para && firstInside) err = PutState(text, p, firstInside, data);
    if (!err && k == b.para && r.survivor) err = PutState(text, p, r.survivor, state);
    SL_DisposeHandle(state);
    TE_NormaliseParagraph(text, p);
  }
  const int lerr = RelayoutRange(text, a.para, b.para);
  t->selStart = PositionOf(text, a);
  t->selEnd = PositionOf(text, b);
  TE_MarkSelection(text, 1);
  return err ? err : lerr;
}

bool TE_GetSelectedItemData(TEHandle text, Handle* out) {
  if (!out) return false;
  *out = TE_MixedHandle();
  if (!TE_Record(text)) return false;
  if (TE_IsShort(text)) {
    // Nothing selected, the caret at the start: its run's state, the
    // leading item's, once the caret has a run (the text is laid out).
    if (!(TE_Record(text)->form & kTEFormLaidOut)) return false;
    Handle copy = nullptr;
    if (const Handle lead = TE_ShortOf(text)->leadData) {
      if (SL_DuplicateHandle(lead, &copy) != 0) return false;
    }
    *out = copy;
    return true;
  }
  const TESelection* t = TE_Sel(text);
  Handle governing = nullptr;
  bool mixed = false;
  if (t->selState == 0) {
    governing = StateBefore(t->selStart.node);
  } else {
    const Place a = PlaceOf(text, t->selStart), b = PlaceOf(text, t->selEnd);
    if (a.para < 0 || b.para < 0) return false;
    // The item state of every selected character must be the same.
    for (int32_t k = a.para; k <= b.para && !mixed; ++k) {
      Handle p = TE_ParagraphAt(text, k);
      const int32_t lo = k == a.para ? a.index : 0;
      const int32_t hi = k == b.para ? b.index : TE_ParagraphLength(p);
      WalkRuns(p, [&](Handle, int32_t at, int32_t len, Handle item) {
        if (len > 0 && at < hi && at + len > lo) {
          if (!governing)
            governing = item;
          else if (!TE_EqualItems(text, governing, item))
            mixed = true;
        }
        return false;
      });
    }
    if (!governing && !mixed) {
      // Only a paragraph break is selected: the state at the start.
      governing = StateBefore(t->selStart.node);
    }
  }
  if (mixed || !governing) return false;
  Handle copy = nullptr;
  if (CopyItemData(governing, &copy)) return false;
  *out = copy;
  return true;
}

// ---- styles over the selection -----------------------------------------------------------

namespace {

// TE_SetStyle's work. Returns the status: kErrMemory when a paragraph's tab
// stops, a run split or a run style could not be allocated. The change then
// stops where it failed; what was styled before keeps its style, the text
// stays whole and the selection is put back. *changed tells whether anything
// changed.
int ApplyStyle(TEHandle text, int32_t mask, const TEStyleInfo* info, bool* changedOut) {
  if (!TE_Record(text) || !info) return kErrBadHandle;
  TESelection* t = TE_Sel(text);
  const bool paraAttrs = (mask & (kTEMaskParagraphStyle | kTEMaskTabStops)) || (mask & ~0xFFF);
  bool& changed = *changedOut;
  auto applyParagraph = [&](Handle p) -> int {
    TEParagraph* para = TE_Para(p);
    if ((mask & kTEMaskParagraphStyle) && info->paraStyleId != 0 &&
        info->paraStyleId != kTEMixedI32 && para->paraStyleId != info->paraStyleId) {
      para->paraStyleId = info->paraStyleId;
      changed = true;
    }
    if ((mask & kTEMaskTabStops) && info->tabStops != TE_MixedHandle() &&
        !TE_EqualTabStops(para->tabStops, info->tabStops)) {
      Handle copy = nullptr;
      if (info->tabStops) {
        const int err = SL_DuplicateHandle(info->tabStops, &copy);
        if (err) return err;
      }
      SL_DisposeHandle(TE_Para(p)->tabStops);
      TE_Para(p)->tabStops = copy;
      changed = true;
    }
    if ((mask & ~0xFFF) && info->alignment != kTEMixedU16 && para->header.alignment != info->alignment &&
        (info->alignment == kTEAlignLeft || info->alignment == kTEAlignRight ||
         info->alignment == kTEAlignCentre)) {
      TE_Para(p)->header.alignment = info->alignment;
      changed = true;
    }
    return 0;
  };
  if (t->selState == 0) {
    if (!((mask & kTEMaskTabStops) || (mask & ~0xFFF))) return kNoErr;
    Handle p = t->selStart.paragraph ? t->selStart.paragraph : TE_Paragraphs(TE_Record(text));
    if (!p) return kNoErr;
    const Place caret = PlaceOf(text, t->selStart);
    const int err = applyParagraph(p);
    if (changed) {
      TE_LayoutParagraph(text, p);
      if (caret.para >= 0) SetCaret(text, PositionOf(text, caret));
    }
    return err;
  }
  const Place a = PlaceOf(text, t->selStart), b = PlaceOf(text, t->selEnd);
  if (a.para < 0 || b.para < 0) return kErrBadHandle;
  int err = kNoErr;
  const int16_t state = t->selState;
  TE_MarkSelection(text, 0);
  const TEFontProcs& fonts = TE_Fonts();
  for (int32_t k = a.para; k <= b.para && !err; ++k) {
    Handle p = TE_ParagraphAt(text, k);
    const int32_t lo = k == a.para ? a.index : 0;
    const int32_t hi = k == b.para ? b.index : TE_ParagraphLength(p);
    err = SplitAt(p, lo);
    if (!err) err = SplitAt(p, hi);
    if (!err && paraAttrs) err = applyParagraph(p);
    if (err) {
      TE_NormaliseParagraph(text, p);  // the split halves join again
      break;
    }
    const int32_t id = TE_Para(p)->paraStyleId;
    TextStyle base;
    const bool hasBase = TE_GetBaseStyle(id, &base);
    const RangeInfo r = FindRange(p, lo, hi);
    for (Handle e : Middle(p, r)) {
      if (TE_NodeType(e) != kTENodeRun) continue;
      const int32_t start = TE_NodeOffsetToIndex(e, 0);
      if (TE_RunLength(e) > 0 && (start < lo || start >= hi)) continue;
      TextStyle full, st;
      if (TE_ResolveStyle(TE_RunNode(e)->style, &full, id)) {
        if (!TE_StyleDelta(&full, &st, id) && !hasBase) TE_SetMixedStyle(&st);
      } else {
        TE_SetMixedStyle(&st);
      }
      if (mask & kTEMaskFont) st.fontId = info->style.fontId;
      if (mask & kTEMaskFace) st.face = info->style.face;
      if (mask & kTEMaskSize) st.size = info->style.size;
      if (mask & kTEMaskLineSpacing) st.lineSpacing = info->style.lineSpacing;
      if (mask & kTEMaskBaselineShift) st.baselineShift = info->style.baselineShift;
      if (mask & kTEMaskCharSpacing) st.charSpacing = info->style.charSpacing;
      if (mask & kTEMaskClientValue) st.clientValue = info->style.clientValue;
      if ((mask & kTEMaskFont) && info->style.fontId != kTEMixedU16 && fonts.fontStyles) {
        // A font without a bold or italic variant cannot show that bit.
        TextStyle eff;
        TE_MergeStyle(hasBase ? &base : nullptr, &st, &eff);
        const int32_t has = fonts.fontStyles(info->style.fontId);
        if (eff.face != kTEMixedU16) {
          uint16_t face = eff.face;
          if (!(has & 1)) face &= ~1u;
          if (!(has & 2)) face &= ~2u;
          if (face != eff.face) st.face = face;
        }
      }
      const TextStyle* newStyle = hasBase && TE_CompareStyles(&st, &base, true) ? nullptr : &st;
      const bool differs = !SameRunStyle(StyleOf(e), newStyle);
      err = TE_SetRunStyle(e, newStyle);
      if (err) break;
      if (differs) changed = true;
    }
    TE_NormaliseParagraph(text, p);
  }
  RelayoutRange(text, a.para, b.para);
  t->selStart = PositionOf(text, a);
  t->selEnd = PositionOf(text, b);
  t->selState = state;
  TE_MarkSelection(text, 1);
  return err;
}

}  // namespace

bool TE_SetStyle(TEHandle text, int32_t mask, const TEStyleInfo* info) {
  if (TE_NeedLong(text) != 0) return false;
  bool changed = false;
  ApplyStyle(text, mask, info, &changed);  // a failure keeps the text whole: see ApplyStyle
  return changed;
}

bool TE_GetStyle(TEHandle text, TEStyleInfo* out, bool whole) {
  if (!TE_Record(text) || !out) return false;
  if (TE_IsShort(text)) {
    // The caret's style, which for one run is the whole text's: as below
    // for one paragraph and one run.
    const TEShortText s = *TE_ShortOf(text);
    out->paraStyleId = s.paraStyleId;
    TextFormatEntry entry;
    out->tabStops = TE_LookupFormat(s.paraStyleId, &entry) ? entry.tabStops : nullptr;
    out->alignment = TE_Record(text)->shortAlignment;
    if (!TE_ResolveStyle(s.style, &out->style, s.paraStyleId)) TE_SetMixedStyle(&out->style);
    return true;
  }
  const TESelection* t = TE_Sel(text);
  auto runsOf = [&](std::vector<Handle>& runs, std::vector<Handle>& paras) {
    const Place a = PlaceOf(text, t->selStart), b = PlaceOf(text, t->selEnd);
    if (a.para < 0 || b.para < 0) return;
    for (int32_t k = a.para; k <= b.para; ++k) {
      Handle p = TE_ParagraphAt(text, k);
      paras.push_back(p);
      const int32_t lo = k == a.para ? a.index : 0;
      const int32_t hi = k == b.para ? b.index : TE_ParagraphLength(p);
      int32_t at = 0;
      for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
        if (TE_NodeType(e) != kTENodeRun) continue;
        const int32_t len = TE_RunLength(e);
        if (len > 0 && at < hi && at + len > lo) runs.push_back(e);
        at += len;
      }
    }
  };
  std::vector<Handle> runs, paras;
  if (whole && t->selState != 0) runsOf(runs, paras);
  if (runs.empty()) {
    // The caret shows the style of the character before it (of the one after
    // it at a paragraph's start): an index maps to the run before.
    Handle para = t->selStart.paragraph ? t->selStart.paragraph : TE_Paragraphs(TE_Record(text));
    if (!para) return false;
    Handle run = t->selStart.node;
    const Place caret = PlaceOf(text, t->selStart);
    TEPosition settled{};
    if (caret.para >= 0 && TE_IndexToPosition(text, para, caret.index, &settled)) run = settled.node;
    if (TE_ParentOf(run) != para || TE_NodeType(run) != kTENodeRun) run = TE_FirstRun(para);
    runs.assign(1, run);
    paras.assign(1, para);
  }
  bool first = true;
  for (Handle p : paras) {
    const TEParagraph* para = TE_Para(p);
    const Handle stops = TE_EffectiveTabStops(p);
    if (first) {
      out->paraStyleId = para->paraStyleId;
      out->tabStops = stops;
      out->alignment = para->header.alignment;
      first = false;
      continue;
    }
    if (out->paraStyleId != para->paraStyleId) out->paraStyleId = kTEMixedI32;
    if (out->alignment != para->header.alignment) out->alignment = kTEMixedU16;
    if (out->tabStops != TE_MixedHandle() && !TE_EqualTabStops(out->tabStops, stops))
      out->tabStops = TE_MixedHandle();
  }
  first = true;
  for (Handle r : runs) {
    TextStyle st;
    if (!r || !TE_ResolveStyle(TE_RunNode(r)->style, &st, TE_Para(TE_ParentOf(r))->paraStyleId))
      TE_SetMixedStyle(&st);
    if (first) {
      out->style = st;
      first = false;
      continue;
    }
    TextStyle& o = out->style;
    if (o.fontId != st.fontId) o.fontId = kTEMixedU16;
    if (o.face != st.face) o.face = kTEMixedU16;
    if (o.size != st.size) o.size = kTEMixedF32;
    if (o.lineSpacing != st.lineSpacing) o.lineSpacing = kTEMixedF32;
    if (o.baselineShift != st.baselineShift) o.baselineShift = kTEMixedF32;
    if (o.charSpacing != st.charSpacing) o.charSpacing = kTEMixedF32;
    if (o.clientValue != st.clientValue) o.clientValue = kTEMixedI32;
  }
  return true;
}
