// telayout.cpp: breaking paragraphs into lines within the frame width, tab
// stops, alignment, stacking paragraphs, and the walks over the laid-out text
// (drawing, plain text, line offsets).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/qorassert.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/text/teprivate.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr int32_t kClassWord = 0;
constexpr int32_t kClassItem = 1;
constexpr int32_t kClassSpace = 16;
constexpr int32_t kClassTab = 32;
constexpr int32_t kClassNumber = 0x1000;

struct Fragment {
  Handle node;
  int32_t start;
  int32_t length;
  float width;
  int32_t cls;
  float decimalWidth;
  int32_t style;  // index of its run's effective style; -1 for an item
};

// A run's effective style and the line metrics of its font.
struct RunFont {
  TextStyle style;
  float ascent;
  float descent;
};

// A line being built: its record and where its segments start in the
// paragraph's one list of segments.
struct LineBuild {
  TELine line{};
  size_t firstSeg = 0;
};

// What laying out a paragraph works in. Kept from one paragraph to the next
// (a drawing lays out thousands of one-line texts, and fresh vectors cost
// more than their lines); a layout started while another is under way (a
// callback of the first) works in its own.
struct LayoutWork {
  std::vector<Fragment> frags;
  std::vector<RunFont> styles;
  std::vector<LineBuild> lines;
  std::vector<TESegment> segs;
  std::vector<float> adv;
  bool busy = false;
  void Clear() {
    frags.clear();
    styles.clear();
    lines.clear();
    segs.clear();
  }
  // After a paragraph far longer than a drawing's usual ones, the kept
  // vectors give their memory back instead of holding it for good.
  void Release() {
    busy = false;
    auto trim = [](auto& v) {
      if (v.capacity() > 1024) std::remove_reference_t<decltype(v)>().swap(v);
    };
    trim(frags);
    trim(styles);
    trim(lines);
    trim(segs);
    trim(adv);
  }
};

float Val(float v, float dflt) { return v == kTEMixedF32 ? dflt : v; }

bool WidthLimited(const TETextRecord* t, float* avail) {
  const FloatBounds& frame = TE_FrameOf(t);
  float w = TE_Right(frame) - TE_Left(frame);
  if (!(w > 0)) w = kTENoWidthLimit;
  *avail = w;
  return w < kTENoWidthLimit * 0.5f;
}

int32_t ClassOf(const char16_t* s, int32_t n, const float* adv, float width, float* decWidth) {
  *decWidth = 0;
  if (n == 1 && s[0] == u'\t') return kClassTab;
  if (n == 1 && s[0] == u' ') return kClassSpace;
  if (n < 1 || s[0] < u'0' || s[0] > u'9') return kClassWord;
  const char16_t dec = STR_GetDecimal();
  int32_t sep = -1;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c == dec && sep < 0) {
      sep = i;
      continue;
    }
    if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',') continue;
    if (sep < 0) sep = i;
    break;
  }
  if (sep < 0) {
    *decWidth = width;
    return kClassNumber;
  }
  for (int32_t i = 0; i < sep; ++i) *decWidth += adv[i];
  return kClassNumber + std::min<int32_t>(sep, 255);
}

// The advances of a run's characters (len > 0) at its spacing, into
// adv[0, len). A negative spacing does not pull the last character in: it
// keeps its full advance.
int RunAdvances(const TEFontProcs& f, const char16_t* text, int32_t len, float spacing,
                float* adv) {
  int err = f.charAdvances(text, len, spacing, adv);
  if (err || spacing >= 0) return err;
  float full = 0;
  err = f.charAdvances(text + len - 1, 1, 0, &full);
  if (err) return err;
  adv[len - 1] = full;
  return 0;
}

// The width of characters [pos, end), summed in order (both layouts must
// add the same floats the same way to agree bit for bit).
float WordWidth(const float* adv, int32_t pos, int32_t end) {
  float w = 0;
  for (int32_t i = pos; i < end; ++i) w += adv[i];
  return w;
}

// Word fragments of every element of a paragraph, with each run's effective
// style and line metrics noted for the lines (one entry per run, which its
// fragments name by index): every fragment of a run belongs to a segment
// whose line takes its font's metrics.
int BuildFragments(Handle para, std::vector<Fragment>& frags, std::vector<RunFont>& styles,
                   std::vector<float>& adv) {
  const TEFontProcs& f = TE_Fonts();
  const bool* breaks = STR_AsciiBreaksAfter();
  const int32_t id = TE_Para(para)->paraStyleId;
  for (Handle e = TE_Para(para)->firstElement; e; e = TE_Next(e)) {
    if (TE_NodeType(e) == kTENodeItem) {
      frags.push_back({e, 0, 0, 0, kClassItem, 0, -1});
      continue;
    }
    if (TE_NodeType(e) != kTENodeRun) continue;
    TextStyle st;
    if (!TE_ResolveStyle(TE_RunNode(e)->style, &st, id)) return kErrBadHandle;
    const char16_t* text = TE_RunText(e);
    const int32_t len = TE_RunLength(e);
    if (text && len == 0) continue;
    if (text && !f.charAdvances) return kErrGlyph;
    if (!f.fontMetrics) return kErrGlyph;
    TE_UseStyleFont(&st);
    RunFont font{st, 0, 0};
    f.fontMetrics(&font.ascent, &font.descent);
    const auto styleIndex = static_cast<int32_t>(styles.size());
    styles.push_back(font);
    if (!text) {
      frags.push_back({e, 0, 0, 0, kClassWord, 0, styleIndex});
      continue;
    }
    adv.assign(static_cast<size_t>(len), 0.0f);
    if (int err = RunAdvances(f, text, len, Val(st.charSpacing, 0), adv.data())) return err;
    for (int32_t pos = 0; pos < len;) {
      const int32_t end = STR_WordEndW(breaks, text, pos, len);
      const float w = WordWidth(adv.data(), pos, end);
      float dw = 0;
      const int32_t cls = ClassOf(text + pos, end - pos, adv.data() + pos, w, &dw);
      frags.push_back({e, pos, end - pos, w, cls, dw, styleIndex});
      pos = end;
    }
  }
  return 0;
}

// Distance and kind of the tab at x, the line having used `used` tabs.
void NextTab(Handle stops, float x, int32_t used, float* distance, int16_t* kind) {
  const int32_t n = TE_TabStopCount(stops);
  const TabStop* s = static_cast<const TabStop*>(SL_HandleData(stops));
  for (int32_t i = 0; i < n; ++i) {
    if (s[i].position >= x) {
      int32_t k = i;
      if (used < n && i <= used) k = used;
      *distance = s[k].position - x;
      *kind = s[k].kind;
      return;
    }
  }
  const float next = (std::trunc(x / kTEDefaultTabGrid) + 1) * kTEDefaultTabGrid;
  *distance = next - x;
  *kind = kTabLeft;
}

float TabWidth(const std::vector<Fragment>& frags, size_t i, float distance, int16_t kind) {
  if (kind == kTabRight || kind == kTabCentre) {
    const float room = kind == kTabRight ? distance : 2 * distance;
    float sum = 0;
    for (size_t j = i + 1; j < frags.size() && frags[j].cls != kClassTab; ++j) {
      if (sum + frags[j].width >= room) return 0;
      sum += frags[j].width;
    }
    return kind == kTabRight ? distance - sum : distance - sum / 2;
  }
  if (kind == kTabDecimal && i + 1 < frags.size() && (frags[i + 1].cls & kClassNumber))
    return std::max(0.0f, distance - frags[i + 1].decimalWidth);
  return distance;
}

// Writes a paragraph's line table (a header, the lines, then every line's
// segments, in `segs` in line order) and its bounds: its top at `top`,
// `height` tall and `right` wide.
int StoreLines(Handle para, float top, const LineBuild* lines, size_t lineCount,
               const TESegment* segs, size_t segCount, float height, float right) {
  const int32_t count = static_cast<int32_t>(lineCount);
  // The count is read back from the first line's segment offset.
  QOR_ASSERT(count >= 1);
  const int64_t bytes = TE_LineTableBytes(count, static_cast<int64_t>(segCount));
  if (bytes > INT32_MAX - int64_t{sizeof(TEParagraph)}) return kErrMemory;
  // The table goes after the paragraph record, in its block. Out of
  // memory the block keeps its size and the paragraph its old table. A
  // paragraph made with its text is made at the size of a one-line table,
  // which is most often the table it gets: its block is not resized then.
  const auto size = static_cast<int32_t>(sizeof(TEParagraph) + bytes);
  if (SL_GetHandleSize(para) != size) {
    if (const int err = SL_SetHandleSize(para, size)) return err;
  }
  TEParagraph* p = TE_Para(para);
  // Laid out; the marked selection was of the lines before.
  p->header.paraFlags = kTEParaLaidOut;
  auto* out = reinterpret_cast<TELine*>(p + 1);
  auto* segOut = reinterpret_cast<TESegment*>(out + count);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = lines[i].line;
    out[i].segmentOffset = static_cast<int32_t>(reinterpret_cast<char*>(segOut) -
                                                reinterpret_cast<char*>(&out[i]));
    segOut += out[i].segmentCount;
  }
  if (segCount) std::memcpy(out + count, segs, segCount * sizeof(TESegment));
  TE_Top(p->bounds) = top;
  TE_Bottom(p->bounds) = top + height;
  TE_Left(p->bounds) = 0;
  TE_Right(p->bounds) = right;
  return 0;
}

int LayoutOne(TEHandle text, Handle para, float top, bool oneLinePath = true);

// Bit for bit, one value's bytes against the other's.
template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Bounds a float at a time: the one-line layout compares bounds it has just
// stored a float at a time, and a load wider than those stores would wait
// for them to reach the cache instead of taking them from the store buffer
// (a text's layout paid that stall every time).
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool Same(const FloatBounds& a, const FloatBounds& b) {
  return Same(a.minY, b.minY) && Same(a.minX, b.minX) && Same(a.maxY, b.maxY) &&
         Same(a.maxX, b.maxX);
}

// Where invariants are checked: the one-line layout just stored is the one
// the general layout makes, every field of the paragraph's bounds, lines and
// segments alike to the bit. The general layout's table then stands.
void CheckOneLine(TEHandle text, Handle para, float top, int err) {
  if (err) return;
  const TEParagraph* p = TE_Para(para);
  const FloatBounds bounds = p->bounds;
  int32_t n = 0;
  const TELine* lines = TE_Lines(para, &n);
  QOR_ASSERT(n == 1);
  const TELine line = lines[0];
  const TESegment* first = TE_LineSegments(lines[0]);
  const std::vector<TESegment> segs(first, first + line.segmentCount);
  // Out of memory the general layout stops early and the paragraph keeps
  // the table just stored: nothing to compare.
  if (LayoutOne(text, para, top, false) != 0) return;
  p = TE_Para(para);
  lines = TE_Lines(para, &n);
  QOR_ASSERT(n == 1 && Same(p->bounds, bounds));
  const TELine& again = lines[0];
  QOR_ASSERT(Same(again.baselineOffset, line.baselineOffset) &&
             Same(again.bottom, line.bottom) && Same(again.width, line.width) &&
             again.segmentCount == line.segmentCount &&
             again.segmentOffset == line.segmentOffset);
  const TESegment* s = TE_LineSegments(again);
  for (size_t i = 0; i < segs.size(); ++i) {
    QOR_ASSERT(s[i].node == segs[i].node && s[i].start == segs[i].start &&
               s[i].end == segs[i].end && Same(s[i].left, segs[i].left) &&
               Same(s[i].right, segs[i].right));
  }
}

// Lays out a paragraph that is one line (no width limit, `avail` is the
// width that stands for none); *general is set, and nothing stored, for one
// that turns out to need the general layout.
int LayoutOneLine(Handle para, float top, float avail, bool* general);
// Lays out a paragraph by the general layout: fragments, then lines.
int LayoutGeneral(Handle para, float top, bool limited, float avail);

// Lays out one paragraph with its top at `top`; fills its line table and
// bounds. A paragraph of one line is laid out by the direct path unless
// `oneLinePath` is false.
int LayoutOne(TEHandle text, Handle para, float top, bool oneLinePath) {
  const TETextRecord* t = TE_Record(text);
  float avail;
  const bool limited = WidthLimited(t, &avail);
  // Almost every paragraph of a drawing is one line: it is laid out
  // without the fragment list and the general layout's work vectors.
  if (!limited && oneLinePath) {
    bool general = false;
    const int err = LayoutOneLine(para, top, avail, &general);
    if (!general) {
      if constexpr (QOR_ASSERTS_ON) CheckOneLine(text, para, top, err);
      return err;
    }
  }
  return LayoutGeneral(para, top, limited, avail);
}

__attribute__((noinline)) int LayoutGeneral(Handle para, float top, bool limited, float avail) {
  static LayoutWork shared;
  // Made only for a layout started inside another: a fresh one costs more
  // than laying out a short text.
  std::optional<LayoutWork> own;
  LayoutWork& work = shared.busy ? own.emplace() : shared;
  work.Clear();
  work.busy = true;
  struct Release {
    LayoutWork& w;
    ~Release() { w.Release(); }
  } release{work};
  std::vector<Fragment>& frags = work.frags;
  std::vector<RunFont>& styles = work.styles;
  std::vector<LineBuild>& lines = work.lines;
  std::vector<TESegment>& segs = work.segs;
  int err = 0;
  try {
    err = BuildFragments(para, frags, styles, work.adv);
    if (err) return err;
    const uint16_t align = TE_Para(para)->header.alignment;
    // Looked up at the first tab: most paragraphs have none, and the
    // lookup goes through the text formats.
    Handle stops = nullptr;
    bool stopsKnown = false;
    // Paragraph-wide state: heights never shrink from one line to the next.
    float x = 0, lineTop = 0, lineHeight = 0;
    float maxAscDesc = 0, maxAsc = 0, leading = 0, fixedSpacing = kTEAutoLineSpacing;
    int32_t tabsUsed = 0;
    bool prevWasTab = false;
    float paraRight = 0;
    lines.emplace_back();

    auto finishLine = [&]() {
      LineBuild& lb = lines.back();
      if (limited && (align == kTEAlignRight || align == kTEAlignCentre)) {
        const float shift = align == kTEAlignRight ? avail - x : (avail - x) / 2;
        for (size_t k = lb.firstSeg; k < segs.size(); ++k) {
          segs[k].left += shift;
          segs[k].right += shift;
        }
      }
      lb.line.baselineOffset = std::max(lb.line.baselineOffset, maxAsc);
      if (fixedSpacing != kTEAutoLineSpacing) {
        lineHeight = std::max(lineHeight, fixedSpacing);
        lb.line.baselineOffset = lineHeight;
      } else {
        lineHeight = std::max(lineHeight, leading + maxAscDesc);
      }
      // Its top is lineTop, the bottom of the line before (0 for the first).
      lb.line.bottom = lineTop + lineHeight;
      lb.line.width = x;
      lb.line.segmentCount = static_cast<int32_t>(segs.size() - lb.firstSeg);
      paraRight = std::max(paraRight, x);
      lineTop += lineHeight;
      x = 0;
      tabsUsed = 0;
      prevWasTab = false;
    };

    for (size_t i = 0; i < frags.size(); ++i) {
      Fragment& fr = frags[i];
      const bool hangs = fr.cls == kClassSpace || fr.cls == kClassTab;
      if (!(fr.width + x <= avail || (hangs && x < avail) || x == 0)) {
        finishLine();
        lines.emplace_back();
        lines.back().firstSeg = segs.size();
      }
      LineBuild& lb = lines.back();
      if (fr.cls == kClassTab) {
        float distance;
        int16_t kind;
        if (!stopsKnown) {
          stops = TE_EffectiveTabStops(para);
          stopsKnown = true;
        }
        NextTab(stops, x, tabsUsed, &distance, &kind);
        ++tabsUsed;
        fr.width = TabWidth(frags, i, distance, kind);
      }
      const bool isTab = fr.cls == kClassTab;
      if (fr.cls == kClassItem) {
        // An item has its place among the fragments (a line may break
        // before it) but no segment: drawing sends its state between the
        // runs around it.
        prevWasTab = false;
        continue;
      }
      if (segs.size() == lb.firstSeg || segs.back().node != fr.node || isTab || prevWasTab) {
        TESegment s{};
        s.node = fr.node;
        s.start = fr.start;
        s.end = fr.start + fr.length;
        s.left = x;
        s.right = x + fr.width;
        segs.push_back(s);
        if (fr.style >= 0) {
          const RunFont& font = styles[static_cast<size_t>(fr.style)];
          const TextStyle& style = font.style;
          maxAsc = std::max(maxAsc, font.ascent);
          maxAscDesc = std::max(maxAscDesc, font.ascent + font.descent);
          const float spacing = style.lineSpacing;
          const bool fixed = spacing != kTEAutoLineSpacing && spacing != kTEMixedF32;
          leading = fixed ? spacing - Val(style.size, 0) : std::max(1.0f, leading);
          fixedSpacing = fixed ? spacing : kTEAutoLineSpacing;
        }
      } else {
        segs.back().end = fr.start + fr.length;
        segs.back().right = x + fr.width;
      }
      x += fr.width;
      prevWasTab = isTab;
    }
    finishLine();

    return StoreLines(para, top, lines.data(), lines.size(), segs.data(), segs.size(), lineTop,
                      paraRight);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
}

// What the one-line path holds at most: segments of the line (a drawing's
// text has one, its run's) and characters of a run. A
// paragraph with more goes to the general layout, which keeps no such
// bound.
constexpr int32_t kOneLineSegments = 8;
constexpr int32_t kOneLineRunChars = 256;

// The one-line layout: no width limit and no tab. Its fragments are measured
// and placed as they are made, in the order and with the arithmetic of the
// general layout, so its line is the one the general layout makes, bit for
// bit; a tab, a fragment that would not fit, or more than the path holds
// sends the paragraph to the general layout. It works on the stack: a
// drawing lays out thousands of one-line texts, and the general layout's
// vectors cost more than their lines.
//
// A function of its own, not merged into the general layout: a drawing's
// texts come between its other elements, whose code pushes the layout's out
// of the instruction cache, and the fewer lines of code a text runs
// through, the fewer it fetches again.
// A line being laid out by the one-line path.
struct OneLine {
  TESegment segs[kOneLineSegments];
  int32_t segCount = 0;
  float x = 0;
  float maxAscDesc = 0, maxAsc = 0, leading = 0, fixedSpacing = kTEAutoLineSpacing;
};

// Opens a run's segment on the one-line path's line: its first fragment
// opens it and brings its font's metrics (ascent, descent) and its style's
// line spacing to the line. False when the line holds no more segments.
__attribute__((always_inline)) inline bool OpenSegment(OneLine& ol, Handle node,
                                                       const TextStyle& st, float ascent,
                                                       float descent, int32_t start, int32_t end,
                                                       float width) {
  if (ol.segCount == kOneLineSegments) return false;
  TESegment& sg = ol.segs[ol.segCount++];
  sg = TESegment{};
  sg.node = node;
  sg.start = start;
  sg.end = end;
  sg.left = ol.x;
  sg.right = ol.x + width;
  ol.maxAsc = std::max(ol.maxAsc, ascent);
  ol.maxAscDesc = std::max(ol.maxAscDesc, ascent + descent);
  const float spacing = st.lineSpacing;
  const bool fixed = spacing != kTEAutoLineSpacing && spacing != kTEMixedF32;
  ol.leading = fixed ? spacing - Val(st.size, 0) : std::max(1.0f, ol.leading);
  ol.fixedSpacing = fixed ? spacing : kTEAutoLineSpacing;
  return true;
}

// Places a run's len > 0 measured characters (adv, their advances) on the
// one-line path's line, word by word. False for a run the path cannot
// place.
bool PlaceRun(OneLine& ol, Handle node, const TextStyle& st, float ascent, float descent,
              const char16_t* text, int32_t len, const float* adv, float avail) {
  const bool* breaks = STR_AsciiBreaksAfter();
  for (int32_t pos = 0; pos < len;) {
    const int32_t end = STR_WordEndW(breaks, text, pos, len);
    if (text[pos] == u'\t') return false;  // a word of its own
    const float w = WordWidth(adv, pos, end);
    if (!(w + ol.x <= avail || ol.x == 0)) return false;
    if (pos == 0) {
      if (!OpenSegment(ol, node, st, ascent, descent, pos, end, w)) return false;
    } else {
      ol.segs[ol.segCount - 1].end = end;
      ol.segs[ol.segCount - 1].right = ol.x + w;
    }
    ol.x += w;
    pos = end;
  }
  return true;
}

// PlaceRun for a short text's run: the same words placed with the same
// arithmetic, found in one pass over the characters (a word ends after a
// character a line may break after, and before one), each character's
// break looked up once.
bool PlaceShortRun(OneLine& ol, const TextStyle& st, float ascent, float descent,
                   const char16_t* text, int32_t len, const float* adv, float avail) {
  QOR_ASSERT(len > 0);
  const bool* breaks = STR_AsciiBreaksAfter();
  auto breaksAfter = [breaks](char16_t ch) { return ch < 128 ? breaks[ch] : STR_IsBreakAfterW(ch); };
  bool here = breaksAfter(text[0]);
  float w = 0;      // the word's width so far, summed as WordWidth sums it
  int32_t pos = 0;  // where the word starts
  for (int32_t i = 0; i < len; ++i) {
    w += adv[i];
    const bool last = i + 1 == len;
    const bool next = !last && breaksAfter(text[i + 1]);
    if (!(here || next || last)) continue;  // `here` stays false inside a word
    const int32_t end = i + 1;
    if (text[pos] == u'\t') return false;  // a word of its own
    if (!(w + ol.x <= avail || ol.x == 0)) return false;
    // The segment opens with the first word; it ends where the last one
    // does, at the line's end (set after the loop: a run the path cannot
    // place leaves no line).
    if (pos == 0 && !OpenSegment(ol, nullptr, st, ascent, descent, pos, end, w)) return false;
    ol.x += w;
    w = 0;
    pos = end;
    here = next;
  }
  // What PlaceRun leaves after its last word: the segment's end and right
  // edge are the last word's, ol.x before it plus its width, which is ol.x
  // now (the same sum).
  ol.segs[ol.segCount - 1].end = len;
  ol.segs[ol.segCount - 1].right = ol.x;
  return true;
}

// Places a run (node, its style Handle and characters; node may be null for
// a short text's run, which has no node) on the one-line path's line.
// *general is set for a run the path cannot place.
int OneLineRun(OneLine& ol, Handle node, Handle style, int32_t id, const char16_t* text,
               int32_t len, float avail, bool* general) {
  const TEFontProcs& f = TE_Fonts();
  TextStyle st;
  if (!TE_ResolveStyle(style, &st, id)) return kErrBadHandle;
  if (text && len == 0) return 0;
  if (text && !f.charAdvances) return kErrGlyph;
  if (!f.fontMetrics) return kErrGlyph;
  if (len > kOneLineRunChars) return *general = true, 0;
  float ascent = 0, descent = 0;
  TE_UseStyleFontMetrics(&st, &ascent, &descent);
  if (!text) {
    if (!(ol.x <= avail || ol.x == 0) || !OpenSegment(ol, node, st, ascent, descent, 0, 0, 0))
      *general = true;
    return 0;
  }
  float adv[kOneLineRunChars];
  if (int err = RunAdvances(f, text, len, Val(st.charSpacing, 0), adv)) return err;
  if (!PlaceRun(ol, node, st, ascent, descent, text, len, adv, avail)) *general = true;
  return 0;
}

// The line as the general layout finishes it (without a width limit no
// line is aligned here), and its height.
TELine FinishOneLine(const OneLine& ol, float* height) {
  LineBuild lb;
  float lineHeight = 0;
  lb.line.baselineOffset = std::max(lb.line.baselineOffset, ol.maxAsc);
  if (ol.fixedSpacing != kTEAutoLineSpacing) {
    lineHeight = std::max(lineHeight, ol.fixedSpacing);
    lb.line.baselineOffset = lineHeight;
  } else {
    lineHeight = std::max(lineHeight, ol.leading + ol.maxAscDesc);
  }
  const float lineTop = 0;
  lb.line.bottom = lineTop + lineHeight;
  lb.line.width = ol.x;
  lb.line.segmentCount = ol.segCount;
  *height = lineTop + lineHeight;
  return lb.line;
}

__attribute__((noinline)) int LayoutOneLine(Handle para, float top, float avail, bool* general) {
  *general = false;
  const TEParagraph* p = TE_Para(para);
  const int32_t id = p->paraStyleId;
  OneLine ol;
  for (Handle e = p->firstElement; e; e = TE_Next(e)) {
    const int32_t type = TE_NodeType(e);
    if (type == kTENodeItem) {
      // An item is a fragment of its own, of no width and no segment.
      if (!(ol.x <= avail || ol.x == 0)) return *general = true, 0;
      continue;
    }
    if (type != kTENodeRun) continue;
    const int err = OneLineRun(ol, e, TE_RunNode(e)->style, id, TE_RunText(e), TE_RunLength(e),
                               avail, general);
    if (err || *general) return err;
  }
  float height = 0;
  LineBuild lb;
  lb.line = FinishOneLine(ol, &height);
  const float paraRight = std::max(0.0f, ol.x);
  return StoreLines(para, top, &lb, 1, ol.segs, static_cast<size_t>(ol.segCount), height,
                    paraRight);
}

float Height(const FloatBounds& b) { return TE_Bottom(b) - TE_Top(b); }

// Where a line without segments (items alone) ends: as far right as
// aligning it puts its start, as it would its segments.
float EmptyLineShift(const TETextRecord* t, const TEParagraph* p, const TELine& line) {
  float avail;
  const float room = WidthLimited(t, &avail) ? avail : TE_Right(p->bounds) - TE_Left(p->bounds);
  const float free = room - line.width;
  const uint16_t a = p->header.alignment;
  return a == kTEAlignRight ? free : a == kTEAlignCentre ? free / 2 : 0;
}

// Lays a short text out by the one-line path, as TE_CalText lays out its
// long form: its paragraph at the top, then restacked, worked out here with
// the same arithmetic. *fits is cleared, and nothing stored, when the line
// is not one the short form keeps (see TEShortText): the caller makes the
// text long and lays it out so.
int StoreShortLine(TEHandle text, const OneLine& ol, bool* fits);

// The start both short layouts share: the text is not laid out until it
// is (a failure leaves it so, its bounds zero); *avail is the width it may
// take. Gives its short record.
TEShortText BeginShortLayout(TEHandle text, float* avail) {
  TETextRecord* t = TE_Record(text);
  t->form = kTEFormShort;
  t->textBounds = FloatBounds{0, 0, 0, 0};
  WidthLimited(t, avail);
  return *TE_ShortOf(text);
}

int LayoutShort(TEHandle text, bool* fits) {
  *fits = true;
  float avail;
  const TEShortText s = BeginShortLayout(text, &avail);
  OneLine ol;
  bool general = false;
  const int err = OneLineRun(ol, nullptr, s.style, s.paraStyleId, TE_ShortChars(text),
                             TE_ShortLength(text), avail, &general);
  if (err) return err;
  if (general) return *fits = false, 0;
  return StoreShortLine(text, ol, fits);
}

// LayoutShort through the built-in font binding, which it asks straight:
// the same steps and arithmetic without the font services' calls, and the
// measuring font left as it is. Nearly every text of a drawing is laid out
// here, once, from a cold instruction cache: the fewer lines of code it
// runs through, the fewer it fetches. `resolved` is the run's style
// resolved (TE_CalShortTextInStyle), or null: resolved here.
__attribute__((always_inline)) inline int LayoutShortStyled(TEHandle text,
                                                            const TextStyle* resolved,
                                                            bool* fits) {
  *fits = true;
  float avail;
  const TEShortText s = BeginShortLayout(text, &avail);
  TextStyle st;
  if (resolved) {
    st = *resolved;
  } else if (!TE_ResolveStyle(s.style, &st, s.paraStyleId)) {
    return kErrBadHandle;
  }
  const char16_t* chars = TE_ShortChars(text);
  const int32_t len = TE_ShortLength(text);
  float adv[kTEShortMaxChars];
  float ascent = 0, descent = 0;
  TE_BuiltInMeasureRun(st, chars, len, adv, &ascent, &descent);
  OneLine ol;
  if (!PlaceShortRun(ol, st, ascent, descent, chars, len, adv, avail))
    return *fits = false, 0;
  return StoreShortLine(text, ol, fits);
}

// LayoutShortStyled resolving the run's style.
int LayoutShortBuiltIn(TEHandle text, bool* fits) {
  return LayoutShortStyled(text, nullptr, fits);
}

// The end of laying out a short text: its one line (ol) finished, placed
// and kept when the short form holds it (*fits, else cleared).
int StoreShortLine(TEHandle text, const OneLine& ol, bool* fits) {
  if (ol.segCount != 1) return *fits = false, 0;
  TETextRecord* t = TE_Record(text);
  float height = 0;
  const TELine line = FinishOneLine(ol, &height);
  // The paragraph as the line table's writer places it, then restacked.
  FloatBounds b{};
  const float top = 0;
  TE_Top(b) = top;
  TE_Bottom(b) = top + height;
  TE_Left(b) = 0;
  TE_Right(b) = std::max(0.0f, ol.x);
  const float h = Height(b);
  TE_Top(b) = 0.0f;
  TE_Bottom(b) = 0.0f + h;
  const float w = TE_Right(b) - TE_Left(b);
  const float widest = std::max(0.0f, w);
  const uint16_t a = t->shortAlignment;
  const float off = a == kTEAlignRight ? widest - w : a == kTEAlignCentre ? (widest - w) / 2 : 0;
  TE_Left(b) = off;
  TE_Right(b) = off + w;
  const float want = a == kTEAlignRight ? w - line.width : a == kTEAlignCentre ? (w - line.width) / 2 : 0;
  const float delta = want - ol.segs[0].left;
  const float segLeft = ol.segs[0].left + delta, segRight = ol.segs[0].right + delta;
  FloatBounds tb = {0, 0, 0, 0};
  TE_Bottom(tb) = std::max(TE_Bottom(tb), TE_Bottom(b));
  TE_Top(tb) = std::min(TE_Top(tb), TE_Top(b));
  TE_Left(tb) = std::min(TE_Left(tb), TE_Left(b));
  TE_Right(tb) = std::max(TE_Right(tb), TE_Right(b));
  // What the form works out again: the paragraph's bounds are the text's,
  // the line's bottom is their bottom and its segment spans [+0, width).
  const float zero = 0.0f;
  if (!Same(b, tb) || !Same(TE_Left(b), zero) || !Same(TE_Top(b), zero) ||
      !Same(line.bottom, TE_Bottom(b)) || !Same(segLeft, zero) || !Same(segRight, line.width) ||
      !Same(ol.segs[0].right, line.width) || !std::isfinite(line.width) ||
      !std::isfinite(TE_Bottom(b)))
    return *fits = false, 0;
  TE_ShortOf(text)->baselineOffset = line.baselineOffset;
  TE_ShortOf(text)->lineWidth = line.width;
  t = TE_Record(text);
  t->textBounds = tb;
  t->form = kTEFormShort | kTEFormLaidOut;
  return 0;
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------

Handle TE_EffectiveTabStops(Handle para) {
  const TEParagraph* p = TE_Para(para);
  if (!p) return nullptr;
  if (p->tabStops) return p->tabStops;
  TextFormatEntry entry;
  if (TE_LookupFormat(p->paraStyleId, &entry)) return entry.tabStops;
  return nullptr;
}

int TE_MeasureRunChars(Handle run, int32_t start, int32_t count, float* width) {
  *width = 0;
  if (count <= 0) return 0;
  const char16_t* text = TE_RunText(run);
  const int32_t len = TE_RunLength(run);
  if (!text || start < 0 || start + count > len) return kErrBadHandle;
  TextStyle st;
  if (!TE_ResolveStyle(TE_RunNode(run)->style, &st, TE_Para(TE_ParentOf(run))->paraStyleId))
    return kErrBadHandle;
  const TEFontProcs& f = TE_Fonts();
  if (!f.charAdvances) return kErrGlyph;
  TE_UseStyleFont(&st);
  std::vector<float> adv(static_cast<size_t>(count));
  const float spacing = Val(st.charSpacing, 0);
  int err = f.charAdvances(text + start, count, spacing, adv.data());
  if (err) return err;
  if (spacing < 0 && start + count == len) f.charAdvances(text + len - 1, 1, 0, &adv.back());
  for (float a : adv) *width += a;
  return 0;
}

int TE_LayoutParagraph(TEHandle text, Handle para) {
  if (!TE_Record(text) || !TE_Para(para)) return kErrBadHandle;
  float top = 0;
  for (Handle p = TE_Paragraphs(TE_Record(text)); p && p != para; p = TE_Next(p))
    top += Height(TE_Para(p)->bounds);
  const int err = LayoutOne(text, para, top);
  if (!err) TE_RestackParagraphs(text);
  return err;
}

void TE_RestackParagraphs(TEHandle text) {
  TETextRecord* t = TE_Record(text);
  if (!t) return;
  float avail;
  const bool limited = WidthLimited(t, &avail);
  // The text's bounds: every paragraph's where it ends up, taken in order
  // as it is placed (one walk fewer for a text of one paragraph).
  FloatBounds tb = {0, 0, 0, 0};
  auto unite = [&tb](const FloatBounds& b) {
    TE_Bottom(tb) = std::max(TE_Bottom(tb), TE_Bottom(b));
    TE_Top(tb) = std::min(TE_Top(tb), TE_Top(b));
    TE_Left(tb) = std::min(TE_Left(tb), TE_Left(b));
    TE_Right(tb) = std::max(TE_Right(tb), TE_Right(b));
  };
  float top = 0, widest = 0;
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    FloatBounds& b = TE_Para(p)->bounds;
    const float h = Height(b);
    TE_Top(b) = top;
    TE_Bottom(b) = top + h;
    top += h;
    widest = std::max(widest, TE_Right(b) - TE_Left(b));
    if (limited) unite(b);
  }
  if (!limited) {
    // Without a width limit, right and centred paragraphs align within the
    // widest one and their lines within the paragraph. Computed from the
    // unshifted widths so that running it again changes nothing.
    for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
      TEParagraph* para = TE_Para(p);
      const float w = TE_Right(para->bounds) - TE_Left(para->bounds);
      const uint16_t a = para->header.alignment;
      const float off = a == kTEAlignRight ? widest - w : a == kTEAlignCentre ? (widest - w) / 2 : 0;
      TE_Left(para->bounds) = off;
      TE_Right(para->bounds) = off + w;
      unite(para->bounds);
      int32_t n;
      TELine* lines = TE_Lines(p, &n);
      for (int32_t i = 0; i < n; ++i) {
        TESegment* segs = TE_LineSegments(lines[i]);
        if (!segs) continue;
        const float lw = lines[i].width;
        const float want = a == kTEAlignRight ? w - lw : a == kTEAlignCentre ? (w - lw) / 2 : 0;
        const float delta = want - segs[0].left;
        for (int32_t k = 0; k < lines[i].segmentCount; ++k) {
          segs[k].left += delta;
          segs[k].right += delta;
        }
      }
    }
  }
  t->textBounds = tb;
}

int TE_RelayoutParagraph(TEHandle text, Handle para, TEPosition* pos) {
  const bool keep = pos && pos->paragraph == para;
  const int32_t index = keep ? TE_PositionToIndex(pos) : -1;
  const int err = TE_LayoutParagraph(text, para);
  if (err) {
    TE_FreeLineTable(para);
    if (keep) *pos = TEPosition{};
    return err;
  }
  if (keep && !TE_IndexToPosition(text, para, index, pos)) {
    const TETextRecord* t = TE_Record(text);
    if (!TE_IndexToPosition(text, TE_Paragraphs(t), 0, pos)) *pos = TEPosition{};
  }
  return 0;
}

namespace {

// Where invariants are checked: the built-in binding's short layout just
// stored is the one the font services' calls make, the record and the
// short part alike to the bit (that one then stands).
void CheckShortBuiltIn(TEHandle text, int err, bool fits) {
  const TETextRecord record = *TE_Record(text);
  const TEShortText kept = *TE_ShortOf(text);
  const TEFontProcs& f = TE_Fonts();
  if (f.beginMeasure) f.beginMeasure();
  bool again = true;
  const int status = LayoutShort(text, &again);
  if (f.endMeasure) f.endMeasure();
  QOR_ASSERT(status == err && again == fits);
  QOR_ASSERT(Same(record, *TE_Record(text)) && Same(kept, *TE_ShortOf(text)));
  (void)status;
}

int CalTextNodes(TEHandle text, bool madeLong);

}  // namespace

int TE_CalText(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return kErrBadHandle;
  if ((t->form & kTEFormShort) && !TE_FontProcsGiven) [[likely]] {
    bool fits = true;
    const int err = LayoutShortBuiltIn(text, &fits);
    if constexpr (QOR_ASSERTS_ON) CheckShortBuiltIn(text, err, fits);
    if (err || fits) return err;
    // A line the short form does not keep is laid out long.
    return CalTextNodes(text, true);
  }
  return CalTextNodes(text, false);
}

int TE_CalShortTextInStyle(TEHandle text, const TEShortStyle& s) {
  const TETextRecord* t = TE_Record(text);
  QOR_ASSERT(TE_ShortStyleStands(s));
  if (!t || !(t->form & kTEFormShort) || TE_FontProcsGiven) [[unlikely]]
    return TE_CalText(text);
  QOR_ASSERT(TE_ShortOf(text)->style == s.held && TE_ShortOf(text)->paraStyleId == s.info.paraStyleId);
  // A run whose style does not resolve fails as TE_CalText fails it.
  if (!s.resolved) [[unlikely]] return TE_CalText(text);
  bool fits = true;
  const int err = LayoutShortStyled(text, &s.full, &fits);
  if constexpr (QOR_ASSERTS_ON) CheckShortBuiltIn(text, err, fits);
  if (err || fits) return err;
  return CalTextNodes(text, true);
}

// Asked of nearly every text right after it is laid out: kept beside it.
bool TE_IsLaidOut(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return true;
  if (t->form & kTEFormShort) return (t->form & kTEFormLaidOut) != 0;
  for (Handle p = t->firstParagraph; p; p = TE_Next(p))
    if (!TE_LineTable(p)) return false;
  return true;
}

namespace {
float LineOffsetOther(TEHandle text, int32_t line);
}  // namespace

float TE_GetLineOffset(TEHandle text, int32_t line) {
  const TETextRecord* t = TE_Record(text);
  // A laid-out short text's one line; its paragraph's bounds are the
  // text's.
  constexpr uint8_t kLaidOutShort = kTEFormShort | kTEFormLaidOut;
  if (t && (t->form & kLaidOutShort) == kLaidOutShort)
    return TE_Top(t->textBounds) + 0.0f + TE_ShortOf(text)->baselineOffset;
  return LineOffsetOther(text, line);
}

namespace {

// TE_CalText's work but for a short text the built-in binding laid out:
// madeLong, for a short text whose line the short form does not keep, has
// it made long and laid out so.
__attribute__((noinline)) int CalTextNodes(TEHandle text, bool madeLong) {
  TETextRecord* t = TE_Record(text);
  const TEFontProcs& f = TE_Fonts();
  if (f.beginMeasure) f.beginMeasure();
  if (TE_IsShort(text)) {
    bool fits = !madeLong;
    int err = madeLong ? 0 : LayoutShort(text, &fits);
    // A line the short form does not keep is laid out long.
    if (!err && !fits) err = TE_MakeLong(text);
    if (err || fits) {
      if (f.endMeasure) f.endMeasure();
      return err;
    }
    t = TE_Record(text);
  }
  // A text whose caret nobody placed keeps none: it is made where the
  // layout puts it when first asked for.
  const bool hasCaret = t->selection != nullptr;
  int32_t caretPara = -1, caretIndex = -1;
  if (hasCaret) {
    TE_CollapseSelection(text, kTEMoveStartSide);
    const TESelection* s = TE_Sel(text);
    caretPara = TE_ParagraphIndex(text, s->selStart.paragraph);
    caretIndex = caretPara >= 0 ? TE_PositionToIndex(&s->selStart) : -1;
  }
  int err = 0;
  float top = 0;
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    TE_FreeLineTable(p);
    TE_Para(p)->bounds = FloatBounds{0, 0, 0, 0};
  }
  for (Handle p = TE_Paragraphs(t); p && !err; p = TE_Next(p)) {
    err = LayoutOne(text, p, top);
    top += Height(TE_Para(p)->bounds);
  }
  TE_RestackParagraphs(text);
  t = TE_Record(text);
  if (hasCaret) {
    TEPosition caret{};
    if (!err) {
      if (caretIndex < 0 ||
          !TE_IndexToPosition(text, TE_ParagraphAt(text, caretPara), caretIndex, &caret))
        TE_IndexToPosition(text, TE_Paragraphs(t), 0, &caret);
    }
    if (caret.paragraph && caret.paragraph == TE_Paragraphs(t) && TE_PositionToIndex(&caret) == 0) {
      // Nothing selected and the caret at the very start: what a text
      // without the record has, so the record goes (texts that were only
      // looked at through a selection keep none).
      SL_DisposeHandle(t->selection);
      TE_Record(text)->selection = nullptr;
    } else {
      TESelection* s = TE_Sel(text);
      s->selStart = s->selEnd = caret;
      s->selState = 0;
    }
  }
  if (f.endMeasure) f.endMeasure();
  return err;
}

}  // namespace

// ---- walks over the layout --------------------------------------------------------

namespace {

// Sends the paragraph mark: the line end's message (its origin, line
// metrics and style id) turned into the mark in the default font. Its
// style is no run's: a block of its own for this one message, not an entry
// of the shared table that every redraw would add and take out again.
// kErrMemory, with nothing sent, when that block cannot be made.
template <typename Draw>
int DrawParagraphMark(TERunInfo* info, Draw& draw) {
  static const char16_t kMark = 0x00B6;
  TextStyle markStyle;
  TE_SetMixedStyle(&markStyle);
  const TEFontProcs& f = TE_Fonts();
  markStyle.fontId = f.defaultFontId ? f.defaultFontId() : kTEMixedU16;
  Handle hs = nullptr;
  if (SL_NewHandleFromBytes(sizeof markStyle, &hs, &markStyle) != 0) return kErrMemory;
  info->text = &kMark;
  info->kind = kTEFragParagraphMark;
  info->style = hs;
  draw(info);
  SL_DisposeHandle(hs);
  return 0;
}

// TE_Draw's walk over a short text: the messages, values and order its
// long form gives (one paragraph, one line, one segment, no item and
// nothing selected). draw sends message 3 and notes its status.
template <typename Draw>
void DrawShort(TEHandle text, void* data, Draw& draw) {
  const TETextRecord* t = TE_Record(text);
  const TEShortText s = *TE_ShortOf(text);
  const char16_t* chars = TE_ShortChars(text);
  const int32_t count = TE_ShortLength(text);
  TE_DefaultElementProc(text, kTEMsgItemState, s.leadData, data);
  if (!(t->form & kTEFormLaidOut)) {
    TERunInfo info{};
    info.text = chars;
    info.count = count;
    info.paraStyleId = s.paraStyleId;
    info.style = s.style;
    info.kind = kTEFragText;
    draw(&info);
    return;
  }
  // The paragraph's bounds are the text's; its line starts at 0 and its
  // segment spans it from +0.
  const FloatBounds tb = t->textBounds;
  const float ox = TE_Left(tb) + TE_Left(tb);
  const float oy = TE_Top(tb) + TE_Top(tb);
  const float lineTop = 0.0f;
  const float y = lineTop + s.baselineOffset + oy;
  const float lx = ox;
  const float asc = s.baselineOffset;
  const float desc = -(TE_Bottom(tb) - lineTop - s.baselineOffset);
  TERunInfo info{};
  info.origin = {0.0f + lx, y};
  info.text = chars;
  info.count = count;
  info.paraStyleId = s.paraStyleId;
  info.style = s.style;
  info.kind = kTEFragText;
  info.lineAscent = asc;
  info.lineDescent = desc;
  info.selected = 0;
  if (draw(&info)) return;
  static const char16_t kLineEnd = 0x00B0;
  info = TERunInfo{};
  info.origin = {s.lineWidth + lx, y};
  info.text = &kLineEnd;
  info.count = 1;
  info.paraStyleId = s.paraStyleId;
  info.kind = kTEFragLineEnd;
  info.lineAscent = asc;
  info.lineDescent = desc;
  if (draw(&info)) return;
  if (DrawParagraphMark(&info, draw) != 0) draw(nullptr);
}

}  // namespace

int TE_Draw(TEHandle text, void* data) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return kErrBadHandle;
  const TEFontProcs& f = TE_Fonts();
  uint16_t fontId = 0, face = 0;
  float size = 0;
  if (f.getFont) f.getFont(&fontId, &size, &face);
  // The marked selection is drawn while the text has one.
  const TESelection* selection = TE_HasSelection(text) ? TE_GetSelection(text) : nullptr;
  // The first fragment that could not be drawn ends the walk: what follows
  // would only go into a picture that is not whole anyway.
  int status = 0;
  auto draw = [&](TERunInfo* info) {
    info->status = 0;
    TE_DefaultElementProc(text, kTEMsgDraw, info, data);
    if (info->status != 0) status = info->status;
  };
  // The short walk's: message 3 (null: the mark's style found no memory),
  // true once the walk must stop.
  auto drawShort = [&](TERunInfo* info) {
    if (!info) {
      status = kErrMemory;
      return true;
    }
    draw(info);
    return status != 0;
  };
  if (t->form & kTEFormShort) {
    DrawShort(text, data, drawShort);
    if (f.setFont && f.getFont) f.setFont(fontId, size, face);
    return status;
  }
  for (Handle p = TE_Paragraphs(t); p && !status; p = TE_Next(p)) {
    const TEParagraph* para = TE_Para(p);
    int32_t n;
    TELine* lines = TE_Lines(p, &n);
    // The leading item's state comes before anything of the paragraph.
    TE_DefaultElementProc(text, kTEMsgItemState, para->leadData, data);
    if (!lines) {
      for (Handle e = para->firstElement; e && !status; e = TE_Next(e)) {
        if (TE_NodeType(e) == kTENodeItem) {
          TE_DefaultElementProc(text, kTEMsgItemState, TE_ItemNode(e)->data, data);
        } else {
          TERunInfo info{};
          info.text = TE_RunText(e);
          info.count = TE_RunLength(e);
          info.paraStyleId = para->paraStyleId;
          info.style = TE_RunNode(e)->style;
          info.kind = kTEFragText;
          draw(&info);
        }
      }
      continue;
    }
    const float ox = TE_Left(para->bounds) + TE_Left(t->textBounds);
    const float oy = TE_Top(para->bounds) + TE_Top(t->textBounds);
    float endX = 0, endY = 0, asc = 0, desc = 0;
    int32_t at = 0;  // characters of the paragraph's segments before this one
    // Items have no segments: each one's state goes out where the layout
    // placed it, before the run that follows it on its line, else at the
    // end of its line. `next` is the first element whose turn has not come.
    Handle next = para->firstElement;
    auto itemsUpTo = [&](Handle stop) {
      for (; next && next != stop; next = TE_Next(next))
        if (TE_NodeType(next) == kTENodeItem)
          TE_DefaultElementProc(text, kTEMsgItemState, TE_ItemNode(next)->data, data);
    };
    float avail;
    WidthLimited(t, &avail);
    for (int32_t li = 0; li < n && !status; ++li) {
      const TELine& line = lines[li];
      const TESegment* segs = TE_LineSegments(line);
      const float lineTop = TE_LineTop(lines, li);
      const float y = lineTop + line.baselineOffset + oy;
      const float lx = ox;
      asc = line.baselineOffset;
      desc = -(line.bottom - lineTop - line.baselineOffset);
      auto send = [&](const char16_t* s, int32_t count, float x, Handle style, int32_t kind,
                      bool selected) {
        TERunInfo info{};
        info.origin = {x + lx, y};
        info.text = s;
        info.count = count;
        info.paraStyleId = para->paraStyleId;
        info.style = style;
        info.kind = kind;
        info.lineAscent = asc;
        info.lineDescent = desc;
        info.selected = selected ? 1 : 0;
        draw(&info);
      };
      for (int32_t si = 0; si < line.segmentCount && !status; ++si) {
        const TESegment& s = segs[si];
        itemsUpTo(s.node);
        const char16_t* chars = TE_RunText(s.node);
        const Handle style = TE_RunNode(s.node)->style;
        int32_t selStart = 0, selEnd = 0;
        const bool hasSel = TE_SegmentMark(selection, p, s, at, &selStart, &selEnd);
        at += s.end - s.start;
        if (TE_IsTabSegment(s)) {
          static const char16_t kArrow = 0x2192;
          send(&kArrow, 1, s.left, style, kTEFragTab, hasSel);
          continue;
        }
        if (!chars || s.end <= s.start) continue;
        if (!hasSel) {
          send(chars + s.start, s.end - s.start, s.left, style, kTEFragText, false);
          continue;
        }
        const int32_t cuts[4] = {s.start, std::max(s.start, selStart), std::min(s.end, selEnd),
                                 s.end};
        float x = s.left;
        for (int part = 0; part < 3 && !status; ++part) {
          const int32_t a = cuts[part], b = cuts[part + 1];
          if (b <= a) continue;
          send(chars + a, b - a, x, style, kTEFragText, part == 1);
          float w = 0;
          // The next part starts where this one ends: without its width
          // it would be drawn over this one.
          if (const int err = TE_MeasureRunChars(s.node, a, b - a, &w); err != 0 && !status)
            status = err;
          x += w;
        }
      }
      if (status) break;
      // The items after the line's last run are on it unless the line ran
      // past the width (the layout then broke before the first of them):
      // as far as the next line's first run, and all that are left after
      // the last line.
      const float right = line.width;
      if (li == n - 1) {
        itemsUpTo(nullptr);
      } else if (right <= avail || right == 0) {
        // A line of items alone has no segment to stop at: the next run is
        // the first segment of a later line, and no item after it may go
        // out before it is drawn.
        const TESegment* after = nullptr;
        for (int32_t lj = li + 1; lj < n && !after; ++lj) after = TE_LineSegments(lines[lj]);
        itemsUpTo(after ? Handle{after[0].node} : nullptr);
      }
      endX = line.segmentCount > 0 ? segs[line.segmentCount - 1].right
                                   : EmptyLineShift(t, para, line);
      endY = y;
      static const char16_t kLineEnd = 0x00B0;
      TERunInfo info{};
      info.origin = {endX + lx, endY};
      info.text = &kLineEnd;
      info.count = 1;
      info.paraStyleId = para->paraStyleId;
      info.kind = kTEFragLineEnd;
      info.lineAscent = asc;
      info.lineDescent = desc;
      draw(&info);
      if (li == n - 1 && !status) {
        // The paragraph mark in the default font, at the end of the last line.
        if (DrawParagraphMark(&info, draw) != 0) {
          status = kErrMemory;
          break;
        }
      }
    }
  }
  if (f.setFont && f.getFont) f.setFont(fontId, size, face);
  return status;
}

int TE_GetText(TEHandle text, Handle* textHandle, int32_t* length) {
  const TETextRecord* t = TE_Record(text);
  if (!t || !textHandle || !length) return kErrBadHandle;
  // Built from the paragraphs themselves so that a text that is not laid out
  // yet (just read) still gives its paragraph breaks.
  std::u16string s;
  try {
    if (t->form & kTEFormShort) {
      s.assign(TE_ShortChars(text), static_cast<size_t>(TE_ShortLength(text)));
    } else {
      for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
        if (p != TE_Paragraphs(t)) s.push_back(u'\r');
        for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e))
          if (const char16_t* r = TE_RunText(e)) s.append(r, static_cast<size_t>(TE_RunLength(e)));
      }
    }
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  size_t a = 0, b = s.size();
  while (b > a && s[b - 1] == u'\r') --b;
  while (a < b && s[a] == u'\r') ++a;
  int32_t start = *length < 0 ? 0 : *length;
  const int32_t add = static_cast<int32_t>(b - a);
  int err = 0;
  if (!*textHandle) {
    start = 0;
    err = SL_NewClearHandle((add + 1) * 2, textHandle);
  } else {
    const int32_t have = SL_GetHandleSize(*textHandle) / 2;
    if (start > have) start = have;
    err = SL_SetHandleSize(*textHandle, (start + add + 1) * 2);
  }
  if (err) return err;
  auto* d = static_cast<char16_t*>(SL_HandleData(*textHandle));
  std::memcpy(d + start, s.data() + a, static_cast<size_t>(add) * 2);
  d[start + add] = 0;
  *length = start + add;
  return 0;
}

namespace {

// TE_GetLineOffset of any text but a laid-out short one.
float LineOffsetOther(TEHandle text, int32_t line) {
  const TETextRecord* t = TE_Record(text);
  if (t && (t->form & kTEFormShort)) {
    // Its one line, as below; its paragraph's bounds are the text's.
    const TEShortText s = *TE_ShortOf(text);
    const float top = TE_Top(t->textBounds);
    TextStyle st;
    if (!TE_ResolveStyle(s.style, &st, s.paraStyleId)) return top;
    float asc = 0, desc = 0;
    TE_UseStyleFont(&st);
    if (TE_Fonts().fontMetrics) TE_Fonts().fontMetrics(&asc, &desc);
    return top + (Val(st.size, 0) - desc);
  }
  if (!t || !TE_Paragraphs(t)) return 0;
  Handle first = TE_Paragraphs(t);
  const TELine* table = TE_LineTable(first);
  if (!table) {
    TextStyle st;
    Handle run = TE_FirstRun(first);
    if (!run || !TE_ResolveStyle(TE_RunNode(run)->style, &st, TE_Para(first)->paraStyleId))
      return TE_Top(TE_Para(first)->bounds);
    float asc = 0, desc = 0;
    TE_UseStyleFont(&st);
    if (TE_Fonts().fontMetrics) TE_Fonts().fontMetrics(&asc, &desc);
    return TE_Top(TE_Para(first)->bounds) + (Val(st.size, 0) - desc);
  }
  if (line <= 1) {
    // The first line, asked for every text placed by its baseline: a table
    // holds at least one line.
    return TE_Top(TE_Para(first)->bounds) + TE_LineTop(table, 0) + table->baselineOffset;
  }
  int32_t remaining = line;
  float last = 0;
  for (Handle p = first; p; p = TE_Next(p)) {
    int32_t n;
    TELine* lines = TE_Lines(p, &n);
    for (int32_t i = 0; i < n; ++i) {
      last = TE_Top(TE_Para(p)->bounds) + TE_LineTop(lines, i) + lines[i].baselineOffset;
      if (--remaining == 0) return last;
    }
  }
  return last;
}

}  // namespace

float TE_GetFirstLineMetric(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return 0;
  if (t->form & kTEFormShort) {
    if (t->form & kTEFormLaidOut) return TE_Bottom(t->textBounds) - 0.0f;
    const TEShortText s = *TE_ShortOf(text);
    TextStyle st;
    return TE_ResolveStyle(s.style, &st, s.paraStyleId) ? Val(st.size, 0) : 0;
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    int32_t n;
    TELine* lines = TE_Lines(p, &n);
    if (n > 0) return lines[0].bottom - TE_LineTop(lines, 0);
  }
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) {
    Handle run = TE_FirstRun(p);
    TextStyle st;
    if (run && TE_ResolveStyle(TE_RunNode(run)->style, &st, TE_Para(p)->paraStyleId))
      return Val(st.size, 0);
  }
  return 0;
}
