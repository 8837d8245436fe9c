// teposition.cpp: positions in a laid-out text: character indices, caret
// boxes, hit testing, caret movement and the selection.
//
// A position names a run segment of a line (a text or tab segment) and an
// offset in the run. Two positions at the same character index describe the
// same boundary; an index maps back to the earliest segment that holds it, so
// a caret between two runs belongs to the run before it.
#include <algorithm>
#include <cmath>

#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

// Turns points and character indices into positions, and keeps the selection built from them. Hit
// testing and line movement go through HitLine; index lookups and single-step movement go through
// TE_IndexToPosition. Both finish in SetPosition, which fills in the rest of the position and its
// caret box from an offset that must already be set. Entry points that need line tables first call
// TE_NeedLong, and give up if it fails. Selection calls share the one record TE_Sel returns, whose
// start never follows its end in text order once TE_SetSelectionPositions has set it, and drawing
// reads a separate copy of the range that TE_MarkSelection takes.
constexpr float kEps = 0.0001f;

TESegment* Segs(const TELine& line) { return TE_LineSegments(line); }

bool IsRunSeg(const TESegment& s) { return TE_NodeType(s.node) == kTENodeRun; }

// Layout-space x of a position in its segment.
float SegmentX(const TESegment& s, int32_t offset) {
  if (offset <= s.start) return s.left;
  if (offset >= s.end) return s.right;
  if (TE_IsTabSegment(s)) return s.right;
  float w = 0;
  TE_MeasureRunChars(s.node, s.start, offset - s.start, &w);
  return s.left + w;
}

// The caller must set out->offset first, because TE_CaretBox reads it here to place the caret. The
// line and segment numbers must be valid for the paragraph: they are used as array indices without
// a check.
void SetPosition(TEHandle text, Handle para, int32_t line, int32_t seg, TEPosition* out) {
  int32_t n;
  TELine* lines = TE_Lines(para, &n);
  out->paragraph = para;
  out->lineIndex = line;
  out->segmentIndex = seg;
  out->node = Segs(lines[line])[seg].node;
  TE_CaretBox(text, out);
}

// Hit test inside one line of a paragraph; x relative to the line.
bool HitLine(TEHandle text, Handle para, int32_t li, float x, TEPosition* out) {
  int32_t n;
  TELine* lines = TE_Lines(para, &n);
  const TELine& line = lines[li];
  TESegment* segs = Segs(line);
  int32_t last = -1;
  for (int32_t i = 0; i < line.segmentCount; ++i)
    if (IsRunSeg(segs[i])) last = i;
  if (last < 0) return false;
  // With x held to the last run's right edge, the loop below finds a segment even for a point
  // beyond the line's end.
  if (x > segs[last].right) x = segs[last].right;
  for (int32_t i = 0; i < line.segmentCount; ++i) {
    const TESegment& s = segs[i];
    // Only segments that end strictly left of x are skipped, so an x exactly on the border of two
    // runs picks the end of the earlier one, the same choice TE_IndexToPosition makes.
    if (!IsRunSeg(s) || s.right < x) continue;
    int32_t offset;
    const int32_t len = s.end - s.start;
    if (x <= s.left) {
      offset = s.start;
    } else if (x >= s.right) {
      offset = s.end;
    } else if (TE_IsTabSegment(s)) {
      // A tab is hit as a whole: the nearer edge wins, and the exact middle goes to its end.
      offset = x - s.left < s.right - x ? s.start : s.end;
    } else {
      const float dx = x - s.left;
      // A first guess that assumes equal character widths; the two loops below then correct it
      // with measured widths. With 10 characters over 100 units and dx 37 the guess is 3. If the
      // measured widths are 30 for three characters and 40 for four, the distances are 7 and 3, so
      // g becomes 4. The division cannot be by zero, since x lies strictly between the two edges
      // here.
      int32_t g = static_cast<int32_t>(dx * len / (s.right - s.left));
      g = std::clamp(g, 0, len);
      auto dist = [&](int32_t k) {
        float w = 0;
        TE_MeasureRunChars(s.node, s.start, k, &w);
        return std::fabs(w - dx);
      };
      while (g < len && dist(g + 1) < dist(g)) ++g;
      while (g > 0 && dist(g - 1) < dist(g)) --g;
      offset = s.start + g;
    }
    out->offset = offset;
    SetPosition(text, para, li, i, out);
    return true;
  }
  out->offset = segs[last].end;
  SetPosition(text, para, li, last, out);
  return true;
}

}  // namespace

// ---- indices -------------------------------------------------------------------

int32_t TE_PositionToIndex(const TEPosition* pos) {
  if (!pos || !pos->node || !pos->paragraph) return -1;
  if (TE_ParentOf(pos->node) != pos->paragraph) return -1;
  return TE_NodeOffsetToIndex(pos->node, pos->offset);
}

// The index counts characters from the start of the paragraph. Returns false if no run segment
// holds it, including when it lies beyond the paragraph's end.
bool TE_IndexToPosition(TEHandle text, Handle para, int32_t index, TEPosition* out) {
  if (TE_NeedLong(text) != 0) return false;
  int32_t n;
  TELine* lines = TE_Lines(para, &n);
  if (!lines || index < 0) return false;
  int32_t lineStart = 0;
  for (int32_t li = 0; li < n; ++li) {
    const int32_t chars = TE_LineCharCount(lines[li]);
    // The comparison includes the line's end, so an index at a line break stays on the upper line.
    // With lines of 5 and 4 characters, index 5 is the end of the first line and index 6 is one
    // character into the second.
    if (index <= lineStart + chars) {
      int32_t at = lineStart;
      TESegment* segs = Segs(lines[li]);
      for (int32_t si = 0; si < lines[li].segmentCount; ++si) {
        const int32_t len = segs[si].end - segs[si].start;
        if (IsRunSeg(segs[si]) && index >= at && index <= at + len) {
          out->offset = segs[si].start + (index - at);
          SetPosition(text, para, li, si, out);
          return true;
        }
        // Segments that are not runs can hold no caret, but their length still counts; otherwise
        // the indices of the runs after them would shift.
        at += len;
      }
    }
    lineStart += chars;
  }
  return false;
}

// Depends on the paragraph, node, line, segment and offset of the position being set, and changes
// only its caretBox.
void TE_CaretBox(TEHandle text, TEPosition* pos) {
  if (TE_NeedLong(text) != 0) return;
  if (!pos) return;
  const TETextRecord* t = TE_Record(text);
  int32_t n;
  TELine* lines = pos->paragraph && pos->node ? TE_Lines(pos->paragraph, &n) : nullptr;
  if (!t || !lines || pos->lineIndex < 0 || pos->lineIndex >= n ||
      pos->segmentIndex < 0 || pos->segmentIndex >= lines[pos->lineIndex].segmentCount) {
    // A position that names no valid place still gets a usable box, 12 high at the origin, so
    // readers of caretBox need no special case.
    pos->caretBox = FloatBounds{12, -0.7f, 0, 0.7f};
    return;
  }
  const TELine& line = lines[pos->lineIndex];
  const TESegment& s = Segs(line)[pos->segmentIndex];
  const TEParagraph* p = TE_Para(pos->paragraph);
  const float x = SegmentX(s, pos->offset) + TE_Left(p->bounds) + TE_Left(t->textBounds);
  const float y = TE_LineTop(lines, pos->lineIndex) + line.baselineOffset + TE_Top(p->bounds) +
                  TE_Top(t->textBounds);
  // If the style cannot be resolved or there is no metrics callback, both stay 0 and the box has
  // no height, lying on the baseline.
  float asc = 0, desc = 0;
  TextStyle st;
  if (TE_NodeType(s.node) == kTENodeRun &&
      TE_ResolveStyle(TE_RunNode(s.node)->style, &st, p->paraStyleId)) {
    TE_UseStyleFont(&st);
    if (TE_Fonts().fontMetrics) TE_Fonts().fontMetrics(&asc, &desc);
  }
  // y grows downward and the lower edge comes first: a baseline at 20 with ascent 9 and descent 3
  // gives 23, then the left edge, then 11, then the right edge.
  pos->caretBox = FloatBounds{y + desc, x - 0.7f, y - asc, x + 0.7f};
}

// Writes out only on success. It fails if no paragraph or line covers the height after clamping,
// if the paragraph has no line table, or if the line has no run.
int TE_HitTest(const FloatPoint* point, TEPosition* out, TEHandle text) {
  if (const int err = TE_NeedLong(text)) return err;
  const TETextRecord* t = TE_Record(text);
  if (!t || !point || !out) return kErrBadHandle;
  float x = point->x, y = point->y;
  const FloatBounds& tb = t->textBounds;
  // Points outside the text are pulled to its nearest edge, so a click beside or below it still
  // lands on a line. Differences within kEps are left to the tolerant comparisons below.
  if (x < TE_Left(tb) - kEps || x > TE_Right(tb) + kEps) x = std::clamp(x, TE_Left(tb), TE_Right(tb));
  if (y < TE_Top(tb) - kEps || y > TE_Bottom(tb) + kEps) y = std::clamp(y, TE_Top(tb), TE_Bottom(tb));
  Handle para = nullptr;
  // The first match wins, so a point on the shared edge of two paragraphs belongs to the upper
  // one.
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    const FloatBounds& b = TE_Para(p)->bounds;
    if ((y >= TE_Top(b) - kEps && y <= TE_Bottom(b) + kEps) ||
        (x >= TE_Left(b) && x <= TE_Right(b) && y >= TE_Top(b) && y <= TE_Bottom(b))) {
      para = p;
      break;
    }
  }
  if (!para || !TE_LineTable(para)) return kErrBadHandle;
  const FloatBounds& pb = TE_Para(para)->bounds;
  const float py = y - TE_Top(pb), px = x - TE_Left(pb);
  int32_t n;
  TELine* lines = TE_Lines(para, &n);
  for (int32_t li = 0; li < n; ++li) {
    if (py >= TE_LineTop(lines, li) - kEps && py <= lines[li].bottom + kEps) {
      TEPosition pos{};
      if (!HitLine(text, para, li, px, &pos)) return kErrBadHandle;
      *out = pos;
      return 0;
    }
  }
  return kErrBadHandle;
}

// ---- movement ------------------------------------------------------------------

bool TE_MovePosition(TEHandle text, TEPosition* pos, int32_t code, int32_t count) {
  if (TE_NeedLong(text) != 0) return false;
  const TETextRecord* t = TE_Record(text);
  if (!t || !pos) return false;
  // Both ends are found by hit testing a corner, so this works even from an empty position, while
  // the other moves need a node to start from. The count plays no part.
  if (code == kTEMoveTextStart || code == kTEMoveTextEnd) {
    FloatPoint pt;
    if (code == kTEMoveTextStart) {
      pt = {TE_Left(t->textBounds), TE_Top(t->textBounds)};
    } else if (Handle last = TE_LastParagraph(text)) {
      pt = {TE_Right(TE_Para(last)->bounds), TE_Bottom(TE_Para(last)->bounds)};
    } else {
      pt = {TE_Right(t->textBounds), TE_Bottom(t->textBounds)};
    }
    TEPosition hit{};
    if (TE_HitTest(&pt, &hit, text)) return false;
    const bool moved = hit.node != pos->node || hit.offset != pos->offset;
    *pos = hit;
    return moved;
  }
  int32_t nLines;
  TELine* lines = TE_Lines(pos->paragraph, &nLines);
  if (!lines || !pos->node) return false;
  if (code == kTEMoveBack || code == kTEMoveForward) {
    // A negative count is the same move in the opposite direction, so the loop below only handles
    // positive counts.
    if (count < 0) {
      count = -count;
      code = code == kTEMoveBack ? kTEMoveForward : kTEMoveBack;
    }
    Handle para = pos->paragraph;
    int32_t idx = TE_PositionToIndex(pos);
    if (idx < 0) return false;
    const int32_t startIdx = idx;
    const Handle startPara = para;
    int32_t rem = count;
    while (rem > 0) {
      if (code == kTEMoveBack) {
        if (idx >= rem) {
          idx -= rem;
          rem = 0;
        } else if (Handle prev = TE_Prev(para)) {
          // Crossing into another paragraph costs one step, as if a break character stood between
          // them. Going back 5 from index 2 uses 2 steps to the start and 1 for the crossing, then
          // 2 more from the end of the previous paragraph: if that has 10 characters, the result
          // is index 8.
          rem -= idx + 1;
          para = prev;
          idx = TE_ParagraphLength(para);
        } else {
          idx = 0;
          rem = 0;
        }
      } else {
        const int32_t len = TE_ParagraphLength(para);
        if (len - idx >= rem) {
          idx += rem;
          rem = 0;
        } else if (Handle next = TE_Next(para)) {
          // The same cost going forward: from index 8 of 10, moving 5 uses 2 steps to the end and
          // 1 to cross, which leaves index 2 in the next paragraph.
          rem -= len - idx + 1;
          para = next;
          idx = 0;
        } else {
          idx = len;
          rem = 0;
        }
      }
    }
    if (para == startPara && idx == startIdx) return false;
    TEPosition moved{};
    if (!TE_IndexToPosition(text, para, idx, &moved)) return false;
    *pos = moved;
    return true;
  }
  if (code == kTEMoveLineStart || code == kTEMoveLineEnd) {
    if (pos->lineIndex < 0 || pos->lineIndex >= nLines) return false;
    const TELine& line = lines[pos->lineIndex];
    TESegment* segs = Segs(line);
    int32_t pick = -1;
    for (int32_t i = 0; i < line.segmentCount; ++i) {
      if (!IsRunSeg(segs[i])) continue;
      pick = i;
      // The start stops at the first run segment; the end runs through the loop, so pick is left
      // on the last one.
      if (code == kTEMoveLineStart) break;
    }
    if (pick < 0) return false;
    pos->offset = code == kTEMoveLineStart ? segs[pick].start : segs[pick].end;
    SetPosition(text, pos->paragraph, pos->lineIndex, pick, pos);
    return true;
  }
  if (code == kTEMoveDown || code == kTEMoveUp) {
    Handle para = pos->paragraph;
    int32_t li = pos->lineIndex + (code == kTEMoveDown ? count : -count);
    // Count on through the following or preceding paragraphs.
    while (true) {
      int32_t n;
      TE_Lines(para, &n);
      if (li >= n && TE_Next(para)) {
        li -= n;
        para = TE_Next(para);
      } else if (li < 0 && TE_Prev(para)) {
        para = TE_Prev(para);
        int32_t m;
        TE_Lines(para, &m);
        li += m;
      } else {
        // Past the first or last paragraph the move stops at the outermost line instead of
        // failing.
        li = std::clamp(li, 0, std::max(0, n - 1));
        break;
      }
    }
    int32_t n;
    TELine* target = TE_Lines(para, &n);
    if (!target || n == 0) return false;
    const TELine& line = target[li];
    const TEParagraph* p = TE_Para(para);
    // The column is the middle of the caret box, so pos->caretBox must be up to date before an up
    // or down move. The paragraph and text offsets that TE_CaretBox added are taken off again
    // below for HitLine.
    float x = (TE_Left(pos->caretBox) + TE_Right(pos->caretBox)) / 2;
    TESegment* segs = Segs(line);
    if (line.segmentCount > 0) {
      const float lastRight =
          segs[line.segmentCount - 1].right + TE_Left(p->bounds) + TE_Left(t->textBounds);
      x = std::min(x, lastRight);
    }
    TEPosition hit{};
    const float lx = x - TE_Left(p->bounds) - TE_Left(t->textBounds);
    if (!HitLine(text, para, li, lx, &hit) || !hit.node) return false;
    *pos = hit;
    return true;
  }
  return false;
}

// ---- selection -------------------------------------------------------------------

TESelection* TE_Sel(TEHandle text) {
  TETextRecord* t = TE_Record(text);
  if (TESelection* s = static_cast<TESelection*>(SL_HandleData(t->selection))) return s;
  // Where TE_CalText puts a caret it has no place for.
  TEPosition caret{};
  if (TE_Paragraphs(t) && TE_LineTable(TE_Paragraphs(t)))
    TE_IndexToPosition(text, TE_Paragraphs(t), 0, &caret);
  Handle h = nullptr;
  if (SL_NewHandle(sizeof(TESelection), &h, true) != 0) {
    static TESelection scratch;
    scratch = TESelection{};
    scratch.selStart = scratch.selEnd = caret;
    return &scratch;
  }
  // The record is looked up again because the calls since t was fetched may have changed it.
  TE_Record(text)->selection = h;
  auto* s = static_cast<TESelection*>(SL_HandleData(h));
  s->selStart = s->selEnd = caret;
  s->selState = 0;
  return s;
}

// Only looks at an existing record; unlike the getters below, it does not create one through
// TE_Sel.
bool TE_HasSelection(TEHandle text) {
  const TESelection* s = TE_GetSelection(text);
  return s && s->selState != 0;
}

// selState tells which end the caret is on: 1 for the end, -1 for the start, 0 for no selection,
// where both ends are equal.
bool TE_GetCaretPosition(TEHandle text, TEPosition* out) {
  if (TE_NeedLong(text) != 0) return false;
  if (!TE_Record(text) || !out) return false;
  const TESelection* s = TE_Sel(text);
  *out = s->selState == 1 ? s->selEnd : s->selStart;
  return true;
}

bool TE_GetAnchorPosition(TEHandle text, TEPosition* out) {
  if (TE_NeedLong(text) != 0) return false;
  if (!TE_Record(text) || !out) return false;
  const TESelection* s = TE_Sel(text);
  *out = s->selState == 1 ? s->selStart : s->selState == -1 ? s->selEnd : s->selStart;
  return true;
}

// Leaves an empty position rather than a caret at the start. Until a new position is set,
// TE_PositionToIndex gives -1 for it, and only the moves to the text's start or end can leave it.
void TE_ResetSelection(TEHandle text) {
  if (TE_NeedLong(text) != 0) return;
  if (!TE_Record(text)) return;
  // Marks go first, so that no paragraph stays marked for a selection that is gone.
  TE_MarkSelection(text, 0);
  TESelection* s = TE_Sel(text);
  s->selStart = s->selEnd = TEPosition{};
  s->selState = 0;
}

void TE_CollapseSelection(TEHandle text, int32_t code) {
  if (!TE_Record(text)) return;
  // A short text has nothing selected and its caret at its start, where
  // collapsing leaves it.
  if (TE_IsShort(text)) return;
  TESelection* s = TE_Sel(text);
  if (s->selState != 0) TE_MarkSelection(text, 0);
  TEPosition keep;
  switch (code) {
    case kTEMoveBack: case kTEMoveUp: case kTEMoveLineStart: case kTEMoveTextStart:
    case kTEMoveStartSide:
      keep = s->selStart;
      break;
    case kTEMoveForward: case kTEMoveDown: case kTEMoveLineEnd: case kTEMoveTextEnd:
    case kTEMoveEndSide:
      keep = s->selEnd;
      break;
    default:
      // Codes without a direction keep the side the caret is on.
      keep = s->selState == 1 ? s->selEnd : s->selStart;
  }
  s->selStart = s->selEnd = keep;
  s->selState = 0;
}

// Moves without extending: whatever was selected ends up collapsed, even if the move itself fails.
void TE_MoveCaret(int32_t count, TEHandle text, int32_t code) {
  if (TE_NeedLong(text) != 0) return;
  if (!TE_Record(text)) return;
  TESelection* s = TE_Sel(text);
  if (s->selState != 0) {
    TE_CollapseSelection(text, code);
    // Collapsing uses up one step. With a selection, moving forward by 1 only puts the caret at
    // its end, and moving by 3 goes 2 further.
    count = count > 0 ? count - 1 : count < 0 ? count + 1 : 0;
  }
  TEPosition caret = s->selStart;
  // Moves to a line's or the text's start or end still run when collapsing has used up the count,
  // since landing on the selection's edge is not enough for them.
  if (count != 0 || code == kTEMoveLineStart || code == kTEMoveLineEnd ||
      code == kTEMoveTextStart || code == kTEMoveTextEnd)
    TE_MovePosition(text, &caret, code, count == 0 ? 1 : count);
  s->selStart = s->selEnd = caret;
  s->selState = 0;
}

// Stores the two ends in text order and records the caret's side in selState. The marks are not
// updated here: call TE_MarkSelection afterwards, as TE_SelectWord does.
void TE_SetSelectionPositions(TEHandle text, const TEPosition* caret, const TEPosition* anchor) {
  if (TE_NeedLong(text) != 0) return;
  if (!TE_Record(text) || !caret || !anchor) return;
  TESelection* s = TE_Sel(text);
  const int32_t pc = TE_ParagraphIndex(text, caret->paragraph);
  const int32_t pa = TE_ParagraphIndex(text, anchor->paragraph);
  const int32_t ic = TE_PositionToIndex(caret), ia = TE_PositionToIndex(anchor);
  // Compared by index, not by node, so the end of one run and the start of the next count as the
  // same place and give no selection.
  if (pc == pa && ic == ia) {
    s->selStart = s->selEnd = *caret;
    // A caret at index 3 with its anchor at 7 in one paragraph is stored as start 3, end 7 and
    // state -1; swapped, it gives the same range with state 1.
    s->selState = 0;
  } else if (pc < pa || (pc == pa && ic < ia)) {
    s->selStart = *caret;
    s->selEnd = *anchor;
    s->selState = -1;
  } else {
    s->selStart = *anchor;
    s->selEnd = *caret;
    s->selState = 1;
  }
}

// A nonzero flag marks the current selection, zero removes the marks. Marking fails, and leaves
// earlier marks alone, if an end is not in one of this text's paragraphs or the ends are out of
// order.
int TE_MarkSelection(TEHandle text, int flag) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return kErrBadHandle;
  // Without a selection record nothing was ever marked.
  if (!TE_GetSelection(text) && !flag) return kNoErr;
  if (const int err = TE_NeedLong(text)) return err;
  TESelection* s = TE_Sel(text);
  t = TE_Record(text);
  const int32_t pa = TE_ParagraphIndex(text, s->selStart.paragraph);
  const int32_t pb = TE_ParagraphIndex(text, s->selEnd.paragraph);
  if (flag && (pa < 0 || pb < 0 || pb < pa)) return kErrBadHandle;
  // The range is copied, so drawing keeps using what was marked even if the selection's ends move
  // before the next call.
  if (flag) {
    s->markFromPara = s->selStart.paragraph;
    s->markToPara = s->selEnd.paragraph;
    s->markFrom = TE_PositionToIndex(&s->selStart);
    s->markTo = TE_PositionToIndex(&s->selEnd);
  }
  // The paragraphs of the range are drawn marked until they are next laid
  // out or the mark goes.
  int32_t k = 0;
  // Every paragraph is visited, not just the range, which also clears marks left from an earlier
  // range. Paragraphs without a line table are not marked.
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p), ++k) {
    const bool marked = flag && k >= pa && k <= pb && TE_LineTable(p);
    uint8_t& flags = TE_Para(p)->header.paraFlags;
    flags = static_cast<uint8_t>(marked ? flags | kTEParaMarked : flags & ~kTEParaMarked);
  }
  return 0;
}

// Cuts a segment down to its marked part. `at` is the paragraph index of the segment's first
// character, while the results are offsets in the run. For a segment of offsets 4 to 10 with `at`
// 20 and marks from 22 to 24, the result is 6 to 8. Returns false, with the outputs untouched, if
// nothing overlaps.
bool TE_SegmentMark(const TESelection* sel, Handle para, const TESegment& seg, int32_t at,
                    int32_t* from, int32_t* to) {
  const TEParagraph* p = TE_Para(para);
  if (!sel || !p || !(p->header.paraFlags & kTEParaMarked) || !IsRunSeg(seg)) return false;
  const int32_t lo = para == sel->markFromPara ? sel->markFrom : 0;
  // In paragraphs before the last marked one the range has no upper limit, so the segment's own
  // end decides.
  const int32_t hi = para == sel->markToPara ? sel->markTo : INT32_MAX;
  const int32_t a = std::max(at, lo), b = std::min(at + (seg.end - seg.start), hi);
  if (b <= a) return false;
  *from = seg.start + (a - at);
  *to = seg.start + (b - at);
  return true;
}

// With a point, selects between the breaks around it; without one, selects the whole text.
void TE_SelectWord(TEHandle text, const FloatPoint* point) {
  if (TE_NeedLong(text) != 0) return;
  TETextRecord* t = TE_Record(text);
  if (!t) return;
  TE_MarkSelection(text, 0);
  TEPosition caret{}, anchor{};
  if (point) {
    TEPosition hit{};
    if (TE_HitTest(point, &hit, text) || TE_NodeType(hit.node) != kTENodeRun) return;
    const char16_t* s = TE_RunText(hit.node);
    const int32_t len = TE_RunLength(hit.node);
    // Breaks are looked for in the hit run's text only, so a word that continues in another run
    // with a different style is selected just up to the run's edge.
    const int32_t a = s ? STR_FindBreakW(hit.offset, s, len, false) : 0;
    const int32_t b = s ? STR_FindBreakW(hit.offset, s, len, true) : 0;
    // The breaks are offsets in the run; adding the run's own start turns them into the paragraph
    // indices that TE_IndexToPosition takes.
    const int32_t base = TE_NodeOffsetToIndex(hit.node, 0);
    if (!TE_IndexToPosition(text, hit.paragraph, base + a, &anchor) ||
        !TE_IndexToPosition(text, hit.paragraph, base + b, &caret))
      return;
  } else {
    FloatPoint topLeft = {TE_Left(t->textBounds), TE_Top(t->textBounds)};
    if (TE_HitTest(&topLeft, &anchor, text)) return;
    caret = anchor;
    TE_MovePosition(text, &caret, kTEMoveTextEnd, 1);
  }
  TE_SetSelectionPositions(text, &caret, &anchor);
  // Must follow the call above, because marking copies the ends that it has just stored.
  TE_MarkSelection(text, 1);
}
