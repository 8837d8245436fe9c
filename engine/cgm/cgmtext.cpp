// cgmtext.cpp: TEXT, RESTRICTED TEXT and APPEND TEXT into text objects.
//
// Text arrives in runs. TEXT or RESTRICTED TEXT opens a text, APPEND TEXT
// adds runs to it, and the element whose final flag is set closes it. Each
// run keeps the font, height, expansion, spacing and colour in force when it
// arrived; closing the text makes one text object of all runs. The object's
// matrix carries the character orientation (the up vector fixes the unit of
// height, the base vector slant and width), the expansion and the fitting of
// restricted text into its box; its anchor and position follow the text
// alignment.
//
// Sizes below 1 point cannot be laid out, so such texts are laid out with
// every size multiplied by one factor and the matrix scaled down by it: the
// drawn size stays what the file asked for.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/qorassert.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtext.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/textattrs.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"
#include "engine/document/records/viewentry.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr double kPtPerMm = 2.8346457;
// Size 96 in millimetres: font metrics are measured at size 96.
constexpr double kMetricSizeMm = 272.1259765625;

double Round(double v, double unit) { return std::round(v / unit) * unit; }

bool ContainsText(std::u16string_view hay, std::u16string_view needle) {
  return hay.find(needle) != std::u16string_view::npos;
}

// Metrics of a font entry (measured at size 96) at `size` points, in mm.
void ScaledMetrics(const int32_t metrics[8], double size, double out[8]) {
  for (int k = 0; k < 8; k++) out[k] = metrics[k] * size / kMetricSizeMm;
}

// The height, expansion, spacing, font and colour in force, for a run (a
// queued run or the key of a text of one run, TextKey).
template <class Run>
void SetCgmRunStyle(CgmReaderRecord* rec, Run* run) {
  const CgmAttributeState& a = rec->attrs;
  run->height = a.charHeight;
  run->expansion = GetCgmExpansionFactor(rec);
  run->spacing = a.asf[kAsfCharSpacing] == 0 ? a.charSpacing : 0;
  run->fontIndex = a.asf[kAsfTextFont] == 0 ? a.textFontIndex : 1;
  // Made in place rather than assigned: the colour comes back from a call
  // that writes it a field at a time, and copying it over would read it
  // back wider than it was written, which waits for those writes to reach
  // the cache (every text builds its key here). ColorSpec is trivial.
  static_assert(std::is_trivially_destructible_v<ColorSpec>);
  new (&run->colour) ColorSpec(GetCgmTextColour(rec));
}

// Placing a text point as given: a degenerate restricted text becomes a dot
// (both deltas empty) or a line along the base or up vector.
int AddCgmDegenerateRestrictedText(CgmReaderRecord* rec, FloatPoint at, double dw, double dh) {
  ColorSpec colour = GetCgmTextColour(rec);
  FloatPoint3D p = {at.x, at.y, 0};
  if (dw < 1e-7 && dh < 1e-7) {
    ViewEntry view{};
    if (rec->window) CgmGetCurrentView(rec, &view);
    GrObjectHandle dot = NewEllipseObject(&view, &p, 1, -256, 0.1, 90, 0, 0, 360);
    if (!dot) return kErrMemory;
    FillSpec fill;
    InitFillSpec(&fill);
    SetFillSpecSolid(&fill, &colour);
    SetObjectFillSpec(dot, &fill);
    CgmNoteSolidFill(rec, colour);
    ApplyCgmPen(dot, rec, -256, 1);
    return InsertCgmObject(dot, rec);
  }
  const float* o = rec->attrs.charOrientation;
  double vx = dw >= 1e-7 ? o[2] : o[0], vy = dw >= 1e-7 ? o[3] : o[1];
  double len = std::hypot(vx, vy), delta = dw >= 1e-7 ? dw : dh;
  if (len < 1e-12) { vx = dw >= 1e-7 ? 1 : 0; vy = dw >= 1e-7 ? 0 : 1; len = 1; }
  FloatPoint3D end = {static_cast<float>(at.x + vx / len * delta),
                      static_cast<float>(at.y + vy / len * delta), 0};
  SegmentStyle style = {GetCgmPenForWidth(rec, colour, 0.02), 1, -256};
  GrObjectHandle line = NewLineObject(&p, &end, &style);
  if (!line) return kErrMemory;
  return InsertCgmObject(line, rec);
}

// Anchor codes of the effective alignment: paragraph alignment, horizontal
// and vertical anchor of the object. Vertical texts centre their one-letter
// lines and hang from the last line for the base and bottom alignments.
void AlignmentCodes(int16_t h, int16_t v, bool vertical, uint16_t* para, int16_t* hAnchor,
                    int16_t* vAnchor) {
  switch (h) {
    case 2: *para = kTEAlignCentre; *hAnchor = 1; break;
    case 3: *para = kTEAlignRight; *hAnchor = -1; break;
    default: *para = kTEAlignLeft; *hAnchor = 0; break;
  }
  if (vertical) {
    *para = kTEAlignCentre;
    switch (v) {
      case 1: case 2: *vAnchor = 1; break;
      case 3: *vAnchor = 2; break;
      case 4: case 5: case 6: *vAnchor = 3; break;
      default: *vAnchor = 4; break;
    }
    return;
  }
  switch (v) {
    case 1: case 2: *vAnchor = 1; break;
    case 3: *vAnchor = 2; break;
    case 5: case 6: *vAnchor = 3; break;
    default: *vAnchor = 4; break;
  }
}

void InsertRunColour(TEHandle te, const ColorSpec& second, const ColorSpec& colour) {
  TextRunColors colours = {second, colour};
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(sizeof(colours), &h, &colours)) return;
  TE_InsertItem(te, h);
  SL_DisposeHandle(h);
}

// Sizes of a text: the laid-out sizes are `layout` times the drawn ones,
// and the matrix scales by `scale`; metrics of the tallest run (and of the
// first and last run for vertical text) in layout millimetres.
//
// The font entry of each run is looked up once per text: a run whose index
// the font list holds uses the list's own entry, the others share one
// fallback made at most once per text (measuring a face is not cheap). A
// drawing makes thousands of texts of a run or two, so the record is kept
// from one text to the next (see TextScratch) and its vectors do not
// allocate again.
struct TextSizing {
  std::vector<double> sizes;               // drawn size of each run, points
  std::vector<const CgmFontEntry*> fonts;  // font entry of each run
  std::vector<TextStyle> made;             // style each run was made with
  CgmFontEntry fallback;                   // for indexes the font list lacks
  bool haveFallback = false;
  bool busy = false;
  double layout = 1;
  double scale = 1;
  double tallest[8] = {};
  double first[8] = {};
  double last[8] = {};
};

// The sizing record of the text being built, cleared. The kept one, unless
// it is in use (a text built while another is: then a fresh one); the
// returned guard gives it back.
struct TextScratch {
  std::optional<TextSizing> own;  // made only for a text built inside another
  TextSizing* sizing;
  TextScratch() {
    static TextSizing kept;
    sizing = kept.busy ? &own.emplace() : &kept;
    TextSizing& s = *sizing;
    s.sizes.clear();
    s.fonts.clear();
    s.made.clear();
    s.haveFallback = false;
    s.busy = true;
    s.layout = s.scale = 1;
    for (double* m : {s.tallest, s.first, s.last}) std::fill(m, m + 8, 0.0);
  }
  ~TextScratch() { sizing->busy = false; }
  TextScratch(const TextScratch&) = delete;
  TextScratch& operator=(const TextScratch&) = delete;
};

// The font entry of a font index for this text (see TextSizing).
const CgmFontEntry* TextFontEntry(int32_t index, CgmReaderRecord* rec, TextSizing* s) {
  if (index >= 1 && index <= static_cast<int32_t>(rec->fonts.size())) {
    SettleCgmFontEntry(&rec->fonts[index - 1]);
    return &rec->fonts[index - 1];
  }
  if (!s->haveFallback) {
    s->fallback = GetCgmFontEntry(index, rec);
    s->haveFallback = true;
  }
  return &s->fallback;
}

// The size run i is made with (points, at least 1).
float RunSize(const TextSizing& s, size_t i) {
  return static_cast<float>(std::max(1.0, Round(s.sizes[i] * s.layout, 0.001)));
}

void SizeText(CgmReaderRecord* rec, bool vertical, bool restricted, TextSizing* out) {
  const auto& runs = rec->textRuns;
  double smallest = 1;
  for (size_t i = 0; i < runs.size(); i++) {
    out->fonts.push_back(TextFontEntry(runs[i].fontIndex, rec, out));
    const CgmFontEntry& f = *out->fonts.back();
    double size = CgmFontSizeFromHeight(runs[i].height, f.metrics[1]);
    out->sizes.push_back(size);
    smallest = std::min(smallest, size);
    // Scaled once for whichever of the three records take the run (a text
    // of one run is all three).
    const bool tallest = runs[i].height > out->tallest[1], first = i == 0, last = i + 1 == runs.size();
    if (tallest || first || last) {
      double m[8];
      ScaledMetrics(f.metrics, size, m);
      if (tallest) std::copy(m, m + 8, out->tallest);
      if (first) std::copy(m, m + 8, out->first);
      if (last) std::copy(m, m + 8, out->last);
    }
  }
  // Below one point the layout runs at sizes raised by 1/smallest and the
  // matrix takes that back, so the drawn size stays what the file asked.
  double small = smallest < 1 && smallest > 0 ? 1 / smallest : 1;
  out->layout = small;
  out->scale = 1 / small;
  if (!vertical && restricted) {
    // Fitted to the box height by the cap height (boxed-cap and
    // isotropic-cap) or the full height of the font.
    int16_t type = rec->attrs.restrictedTextType;
    const double* m = out->tallest;
    double c = (type == 2 || type == 4) ? m[1] : m[0] - m[3];
    double d = c > 0.0001 ? rec->restrictedBox[1] / c : 1;
    if (d > 1) out->layout = small * d;  // laid out larger, drawn as laid out over `small`
    else out->scale = d / small;
  }
  if (out->layout != 1)
    for (double* m : {out->tallest, out->first, out->last})
      for (int k = 0; k < 8; k++) m[k] *= out->layout;
  // The style each run is made with (and a text format is matched by).
  for (size_t i = 0; i < runs.size(); i++) {
    TextStyle style{};
    style.fontId = static_cast<uint16_t>(out->fonts[i]->fontId);
    style.face = static_cast<uint16_t>(out->fonts[i]->style);
    style.size = RunSize(*out, i);
    out->made.push_back(style);
  }
}

// Bounds suspended while a text is made: they follow from the matrix and
// the position, which are set after.
struct BoundsLater {
  int32_t saved = EngineStateFlags & kEngBoundsSuspended;
  BoundsLater() { EngineStateFlags |= kEngBoundsSuspended; }
  ~BoundsLater() { EngineStateFlags = (EngineStateFlags & ~kEngBoundsSuspended) | saved; }
  BoundsLater(const BoundsLater&) = delete;
  BoundsLater& operator=(const BoundsLater&) = delete;
};

// A new text object is laid out as it is made (by the document's layout
// hook, which leaves its box): one that is not yet, or that grew after it
// was made, is laid out here. 0 or the failing status.
int LayOutTextIfNotYet(GrObjectHandle obj, bool grown) {
  const FloatBounds& box = OBJ_Rec<GrTextObject>(obj)->box;
  const bool laidOut = box.maxX != box.minX || box.maxY != box.minY;
  return grown || !laidOut ? UpdateTextObject(obj) : kNoErr;
}

// LayOutTextIfNotYet for a text no list holds yet: the object goes when it fails.
int FinishTextLayout(GrObjectHandle* obj, bool grown) {
  const int st = LayOutTextIfNotYet(*obj, grown);
  if (st != kNoErr) [[unlikely]]
    DeleteObject(obj, nullptr, false);
  return st;
}

// The attributes a run of a text is made with: those every text starts from
// (made once), anchored by the effective alignment (h, v), in the run's
// font, face and size as made (`made`) and with its spacing and colour.
TextAttributes RunTextAttributes(double spacing, const ColorSpec& colour, const TextStyle& made,
                                 int16_t h, int16_t v, bool vertical) {
  // Only the font differs from text to text, and every run sets its own.
  static const TextAttributes kStart = [] {
    TextAttributes a;
    InitTextAttributes(&a);
    return a;
  }();
  TextAttributes ta = kStart;
  AlignmentCodes(h, v, vertical, &ta.styleInfo.alignment, &ta.hAlign, &ta.vAlign);
  ta.styleInfo.style.fontId = made.fontId;
  ta.styleInfo.style.face = made.face;
  ta.styleInfo.style.size = made.size;
  ta.styleInfo.style.charSpacing = static_cast<float>(spacing);
  ta.text = colour;
  return ta;
}

// Makes the text object of one run along its line in the attributes `ta`
// (RunTextAttributes): what MakeTextObject makes of that run alone, to the
// bit, from the run's characters where they lie (up to a zero, as a text's
// string ends there), without the loop over runs, the copy of the
// characters and the queue of runs.
int MakeOneRunTextObject(const TextAttributes& ta, std::u16string_view text, GrObjectHandle* out) {
  BoundsLater later;
  const size_t end = std::min(text.find(u'\0'), text.size());
  const FloatPoint3D origin = {0, 0, 0};
  GrObjectHandle obj =
      NewTextObjectOfLength(&origin, nullptr, text.data(), static_cast<int32_t>(end), &ta);
  if (!obj) [[unlikely]]
    return kErrMemory;
  if (int st = FinishTextLayout(&obj, false)) return st;
  *out = obj;
  return kNoErr;
}

// Makes the text object of the queued runs with every text laid out at
// `layout` times its size, anchored by the effective alignment (h, v);
// `joined` leading line breaks become blanks. Its
// bounds are left for BuildText: they follow from the matrix and the
// position, which are set after.
int MakeTextObject(CgmReaderRecord* rec, bool vertical, std::span<const TextStyle> made, int joined,
                   int16_t h, int16_t v, GrObjectHandle* out) {
  BoundsLater later;
  const auto& runs = rec->textRuns;
  GrObjectHandle obj = nullptr;
  ColorSpec previous{};
  int breaks = 0;
  bool grown = false;  // runs after the first went into the text
  for (size_t i = 0; i < runs.size(); i++) {
    const CgmTextRun& r = runs[i];
    const TextAttributes ta = RunTextAttributes(r.spacing, r.colour, made[i], h, v, vertical);
    // A run taken as it came needs no copy: only vertical text and joined
    // lines change its characters.
    std::u16string changed;
    const std::u16string& text = vertical || joined > 0 ? changed : r.text;
    if (vertical) {
      // One character a line; no empty line after the last one.
      for (size_t c = 0; c < r.text.size(); c++) {
        changed += r.text[c];
        if (c + 1 < r.text.size() || i + 1 < runs.size()) changed += u'\r';
      }
    } else if (joined > 0) {
      for (size_t c = 0; c < r.text.size(); c++) {
        char16_t ch = r.text[c];
        if (ch == u'\r' && breaks < joined) {
          breaks++;
          changed += u' ';
          if (c + 1 < r.text.size() && r.text[c + 1] == u'\n') c++;
          continue;
        }
        if (ch == u'\r') breaks++;
        changed += ch;
      }
    }
    if (!obj) {
      FloatPoint3D origin = {0, 0, 0};
      obj = NewTextObject(&origin, nullptr, text.c_str(), &ta);
      if (!obj) return kErrMemory;
      previous = r.colour;
      continue;
    }
    grown = true;
    TEHandle te = OBJ_Rec<GrTextObject>(obj)->text;
    if (!EqualColorSpecs(&previous, &r.colour)) InsertRunColour(te, ta.second, r.colour);
    previous = r.colour;
    if (!text.empty()) {
      int st = TE_InsertText(static_cast<int32_t>(text.size()), te, text.data(), &ta.styleInfo);
      if (st != kNoErr) {
        DeleteObject(&obj, nullptr, false);
        return st;
      }
    }
  }
  // A text of one run needs no second layout, the most expensive part of
  // building it.
  if (int st = FinishTextLayout(&obj, grown)) return st;
  *out = obj;
  return kNoErr;
}

double BlockWidth(GrObjectHandle obj) {
  const auto* t = OBJ_Rec<GrTextObject>(obj);
  return t->box.maxX - t->box.minX;
}
double BlockHeight(GrObjectHandle obj) {
  const auto* t = OBJ_Rec<GrTextObject>(obj);
  return t->box.maxY - t->box.minY;
}

// Line breaks of the queued runs (paths right and left).
int CountLineBreaks(const CgmReaderRecord* rec) {
  int n = 0;
  for (const CgmTextRun& r : rec->textRuns)
    for (char16_t c : r.text) n += c == u'\r';
  return n;
}

void ScaleRows(Matrix3* m, double width, double height) {
  m->m[0] *= width;
  m->m[1] *= width;
  m->m[3] *= height;
  m->m[4] *= height;
}

// The settings' text height factor: the up row of a text's matrix is
// multiplied by it. Values at or below 0.0001 and values within 0.0001 of 1
// change nothing.
double TextHeightFactor(const CgmReaderRecord* rec) {
  const double f = rec->options.textHeightFactor;
  return f > 0.0001 && std::fabs(f - 1) > 0.0001 ? f : 1.0;
}

// Where a text goes: its text point and the continuous alignment in force
// when its element was read.
struct TextAnchor {
  FloatPoint point;
  double contH;
  double contV;
};

// A text just made: its matrix, its position by the effective alignment
// (h, v) and the metrics of its tallest run (of its first and last for
// vertical text) from the anchor, a text format matched (unless none may
// match: TextFormatMayMatch), its bounds. 0 or the failing status; the
// caller deletes the object then. `made` by reference: passed past the
// registers by value, it was read back from the stack in one load wider
// than the two stores that wrote it, which waits for them (every text).
int PositionText(CgmReaderRecord* rec, GrObjectHandle obj, const Matrix3& m, int16_t h, int16_t v,
                 bool vertical, const double* tallest, const double* first, const double* last,
                 const std::span<const TextStyle>& made, const TextAnchor& anchor,
                 bool mayMatch = true) {
  // The matrix only turns, slants and scales (CgmTextMatrix and the
  // scalings of its rows write its rows x and y alone): the new text's rest
  // stays. A turned text keeps its turn in a block, which can be refused.
  QOR_ASSERT(OBJ_Rec<GrTextObject>(obj)->restKind == kTextRestIdentity && m.m[2] == 0 &&
             m.m[5] == 0 && m.m[6] == 0 && m.m[7] == 0 && m.m[8] == 1);
  if (int st = OBJ_SetTextMatrix3(obj, m); st != kNoErr) [[unlikely]]
    return st;
  auto* t = OBJ_Rec<GrTextObject>(obj);

  // Offset from the object's anchor to the text point, in layout
  // millimetres: the named line of the font lands on the text point.
  double blockW = BlockWidth(obj), blockH = BlockHeight(obj);
  double offX = 0, offY = 0;
  if (h == 4) offX = -blockW * anchor.contH;
  // The first line's offset is asked for only where it is used: the base
  // line, nearly every text's alignment, does not need it.
  const auto firstLine = [t] { return TE_GetLineOffset(t->text, 1) / kPtPerMm; };
  if (!vertical) {
    const double* m4 = tallest;
    switch (v) {
      case 1: offY = firstLine() - m4[0]; break;                 // top: the ascent
      case 2: offY = firstLine() - m4[1]; break;                 // cap line
      case 3: offY = firstLine() - blockH / 2 - m4[2]; break;    // half line
      case 5: offY = firstLine() - blockH - m4[3]; break;        // bottom: the descent
      case 6: offY = -blockH * anchor.contV; break;
      default: break;                                            // base line
    }
  } else {
    double lastLine = TE_GetLineOffset(t->text, 32767) / kPtPerMm;
    switch (v) {
      case 1: offY = firstLine() - first[0]; break;
      case 2: offY = firstLine() - first[1]; break;
      case 3: offY = lastLine / 2 - blockH / 2; break;
      case 4: offY = lastLine - blockH; break;
      case 5: offY = lastLine - blockH - last[3]; break;
      case 6: offY = -blockH * anchor.contV; break;
      default: break;
    }
  }
  FloatPoint off = {static_cast<float>(offX * m.m[0] + offY * m.m[3]),
                    static_cast<float>(offX * m.m[1] + offY * m.m[4])};
  t->position = {anchor.point.x + off.x, anchor.point.y + off.y, 0};
  // The layout does not depend on the matrix or the position: only a text
  // format applied here lays the text out again; otherwise the box that
  // MakeTextObject fitted to the layout stands, and only the bounds are
  // brought up to date with them.
  if (mayMatch && MatchTextFormat(obj, rec, made)) [[unlikely]] return UpdateTextObject(obj);
  RecomputeObjectBounds(obj);
  return kNoErr;
}

// A text being made (PositionText from the record's text point and
// alignment), put into the drawing. The object goes when that fails.
int PlaceText(CgmReaderRecord* rec, GrObjectHandle obj, const Matrix3& m, int16_t h, int16_t v,
              bool vertical, const double* tallest, const double* first, const double* last,
              std::span<const TextStyle> made) {
  const TextAnchor anchor = {rec->textPoint, rec->attrs.textAlignContH, rec->attrs.textAlignContV};
  if (int st = PositionText(rec, obj, m, h, v, vertical, tallest, first, last, made, anchor)) [[unlikely]] {
    DeleteObject(&obj, nullptr, false);
    return st;
  }
  return InsertCgmObject(obj, rec);
}

// Everything a text of one run along its line, not restricted, is made of
// but its characters and its point: the run's style, the effective
// alignment (h, v), the character orientation, the settings' height factor
// and the font entry of the run's index. A drawing's texts share a few of
// these, so what they give (CgmTextReady) is kept and made again only when
// the key changes, whatever changed it (attribute elements, bundles,
// defaults, a new font list). Compared as bytes: no padding, and equal bytes
// make equal texts.
struct TextKey {
  double height;
  double expansion;
  double spacing;
  ColorSpec colour;
  float orientation[4];
  float heightFactor;
  int32_t fontIndex;
  int32_t metrics[8];  // of the font entry
  int16_t fontId;      // of the font entry
  int16_t face;        // the font entry's style
  int16_t h;
  int16_t v;
};
// SameTextKey compares the fields one by one: a field added here is added
// there, and to the sum below.
static_assert(sizeof(TextKey) == 3 * 8 + sizeof(ColorSpec) + 4 * 4 + 4 + 4 + 8 * 4 + 4 * 2,
              "a text key has no padding, and SameTextKey compares each of its fields");
static_assert(sizeof(TextKey) % 8 == 0);

// Equal keys, to the bit. A field at a time, each read as wide as it was
// written: a text builds its key in a run of narrow stores just before it
// compares it, and a wider load across them (a word at a time, as a call
// to compare bytes would read) waits for those stores to reach the cache
// instead of taking them from the store buffer. In line: a call costs more
// than comparing.
template <typename T>
inline bool SameBits(const T& a, const T& b) {
  static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
  if constexpr (sizeof(T) == 8) return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
  else if constexpr (sizeof(T) == 4) return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
  else return std::bit_cast<uint16_t>(a) == std::bit_cast<uint16_t>(b);
}

template <typename T, size_t N>
inline bool SameBits(const T (&a)[N], const T (&b)[N]) {
  bool same = true;
  for (size_t i = 0; i < N; ++i) same &= SameBits(a[i], b[i]);
  return same;
}

bool SameTextKey(const TextKey& a, const TextKey& b) {
  static_assert(sizeof(ColorSpec) == 4 * 4 + 4 + 4, "each field of a colour is compared");
  const ColorSpec &c = a.colour, &d = b.colour;
  return SameBits(a.height, b.height) & SameBits(a.expansion, b.expansion) &
         SameBits(a.spacing, b.spacing) & SameBits(c.values, d.values) &
         SameBits(c.reference, d.reference) & SameBits(c.tint, d.tint) &
         SameBits(a.orientation, b.orientation) & SameBits(a.heightFactor, b.heightFactor) &
         SameBits(a.fontIndex, b.fontIndex) & SameBits(a.metrics, b.metrics) &
         SameBits(a.fontId, b.fontId) & SameBits(a.face, b.face) & SameBits(a.h, b.h) &
         SameBits(a.v, b.v);
}

}  // namespace

// What a text of the key's run is made with (see TextKey), sized as SizeText
// sizes such a text, to the bit.
struct CgmTextReady {
  TextKey key;
  TextAttributes attributes;  // of its one run
  TextStyle style;            // the run's style as made
  Matrix3 matrix;             // orientation, expansion, size factor, height factor
  double tallest[8];          // metrics of the run in layout millimetres
};

// A text placed in the drawing before it is made (PlaceTextLater): its
// object (a shell, NewTextObjectShell), what it is made with, where it goes,
// its characters in the batch's buffer and the length of its element (for
// the log, when it cannot be made).
struct CgmPendingText {
  GrObjectHandle obj;
  const CgmTextReady* ready;  // held by the batch
  FloatPoint point;
  double contH;
  double contV;
  uint32_t at;
  uint32_t length;
  int32_t elementLength;
  int16_t h;
  int16_t v;
};

// The texts waiting to be made, in element order. Kept with the reader
// record and reused from one batch to the next.
struct CgmTextBatch {
  std::vector<CgmPendingText> texts;
  std::u16string chars;
  // The ready records the texts were keyed with, each once: a record that
  // is held here is not made again in place (MakeTextReady).
  std::vector<std::shared_ptr<CgmTextReady>> readies;
  // Records no text holds any more, for MakeTextReady to fill instead of
  // making new ones: a drawing whose text attributes change often would
  // otherwise make and free one for every change.
  std::vector<std::shared_ptr<CgmTextReady>> spare;
};

namespace {

// Makes what texts of the key are made with, into the reader's kept record.
// Seldom run: a drawing's texts mostly repeat the attributes of the one
// before.
[[gnu::noinline, gnu::cold]] const CgmTextReady* MakeTextReady(CgmReaderRecord* rec, const TextKey& k) {
  // Texts waiting to be made keep the record they were keyed with: while
  // they hold it, a new one is made.
  if (!rec->textReady || rec->textReady.use_count() > 1) {
    CgmTextBatch* b = rec->textBatch.get();
    if (b && !b->spare.empty()) {
      rec->textReady = std::move(b->spare.back());
      b->spare.pop_back();
    } else {
      rec->textReady = std::make_shared<CgmTextReady>();
    }
  }
  CgmTextReady& r = *rec->textReady;
  const double size = CgmFontSizeFromHeight(k.height, k.metrics[1]);
  const double smallest = std::min(1.0, size);
  const double layout = smallest < 1 && smallest > 0 ? 1 / smallest : 1;
  const double scale = 1 / layout;
  // A run of no height is no tallest run: its metrics stay 0.
  std::fill(r.tallest, r.tallest + 8, 0.0);
  if (k.height > 0) ScaledMetrics(k.metrics, size, r.tallest);
  if (layout != 1)
    for (double& m : r.tallest) m *= layout;
  r.style = TextStyle{};
  r.style.fontId = static_cast<uint16_t>(k.fontId);
  r.style.face = static_cast<uint16_t>(k.face);
  r.style.size = static_cast<float>(std::max(1.0, Round(size * layout, 0.001)));
  r.attributes = RunTextAttributes(k.spacing, k.colour, r.style, k.h, k.v, false);
  // The orientation and height factor are the key's: read from the record
  // as the key was.
  r.matrix = CgmTextMatrix(k.expansion, rec);
  if (std::fabs(scale - 1) > 0.0001) ScaleRows(&r.matrix, scale, scale);
  ScaleRows(&r.matrix, 1, TextHeightFactor(rec));
  r.key = k;
  return &r;
}

// The font entry part of a key whose index the font list lacks: the default
// face, measured for each text as a lookup of it would be.
[[gnu::noinline, gnu::cold]] void KeyFallbackFont(CgmReaderRecord* rec, TextKey* k) {
  const CgmFontEntry f = GetCgmFontEntry(k->fontIndex, rec);
  k->fontId = f.fontId;
  k->face = f.style;
  std::copy(f.metrics, f.metrics + 8, k->metrics);
}

int PlaceTextLater(CgmReaderRecord* rec, int16_t h, int16_t v, std::u16string_view text);

// Whether a text's object now goes straight into the drawing, kept in the
// record until an element may change it. Texts do not wait inside the
// metafile's defaults.
[[gnu::noinline]] bool TextsGoStraight(CgmReaderRecord* rec) {
  rec->textsGoStraight =
      rec->state != kCgmStateDefaults && CgmPlacesStraightIntoDrawing(rec, &rec->textsLayer);
  return rec->textsGoStraight;
}

// A text of one run along its line, not restricted (nearly every text a
// drawing holds), of the key's run (its style and alignment set) with the
// characters `text`: the key is completed from the record, the kept record
// made again when it differs, and the text made of it, or placed to be made
// with the pending texts when it `mayWait` and the loop batches texts.
int BuildOneRunText(CgmReaderRecord* rec, TextKey* k, std::u16string_view text, bool mayWait) {
  std::memcpy(k->orientation, rec->attrs.charOrientation, sizeof k->orientation);
  k->heightFactor = rec->options.textHeightFactor;
  if (k->fontIndex >= 1 && k->fontIndex <= static_cast<int32_t>(rec->fonts.size())) [[likely]] {
    CgmFontEntry& f = rec->fonts[k->fontIndex - 1];
    SettleCgmFontEntry(&f);
    k->fontId = f.fontId;
    k->face = f.style;
    std::memcpy(k->metrics, f.metrics, sizeof k->metrics);
  } else {
    KeyFallbackFont(rec, k);
  }
  const CgmTextReady* ready = rec->textReady.get();
  if (!ready || !SameTextKey(ready->key, *k)) [[unlikely]]
    ready = MakeTextReady(rec, *k);
  if (mayWait && rec->textBatchLimit > 1 && (rec->textsGoStraight || TextsGoStraight(rec))) [[likely]]
    return PlaceTextLater(rec, k->h, k->v, text);
  GrObjectHandle obj = nullptr;
  if (int st = MakeOneRunTextObject(ready->attributes, text, &obj)) return st;
  return PlaceText(rec, obj, ready->matrix, k->h, k->v, false, ready->tallest, ready->tallest,
                   ready->tallest, std::span<const TextStyle>(&ready->style, 1));
}

// The key of a queued run's text.
int BuildOneRunText(CgmReaderRecord* rec, const CgmTextRun& r, int16_t h, int16_t v) {
  TextKey k{};
  k.height = r.height;
  k.expansion = r.expansion;
  k.spacing = r.spacing;
  k.fontIndex = r.fontIndex;
  k.colour = r.colour;
  k.h = h;
  k.v = v;
  return BuildOneRunText(rec, &k, r.text, false);
}

// Takes the text's place in the drawing now, with an object that is made
// later (FinishPendingCgmTexts), in the kept ready record and with the
// record's text point and continuous alignment. Everything that can fail
// but the placing is done before it, so that a placed text is always
// pending.
int PlaceTextLater(CgmReaderRecord* rec, int16_t h, int16_t v, std::u16string_view text) {
  if (!rec->textBatch) rec->textBatch = std::make_shared<CgmTextBatch>();
  CgmTextBatch& b = *rec->textBatch;
  if (b.texts.size() == b.texts.capacity())
    b.texts.reserve(std::max<size_t>(2 * b.texts.size(), static_cast<size_t>(rec->textBatchLimit)));
  if (b.readies.empty() || b.readies.back() != rec->textReady) b.readies.push_back(rec->textReady);
  // The characters up to a zero, as a text's string ends there.
  const size_t length = std::min(text.find(u'\0'), text.size());
  const size_t at = b.chars.size();
  b.chars.append(text.data(), length);
  GrObjectHandle obj = NewTextObjectShell();
  if (!obj) [[unlikely]]
    return kErrMemory;
  if (int st = InsertCgmObjectStraight(rec, obj, rec->textsLayer)) [[unlikely]]
    return st;
  const CgmAttributeState& a = rec->attrs;
  b.texts.push_back(CgmPendingText{obj, rec->textReady.get(), rec->textPoint, a.textAlignContH,
                                   a.textAlignContV, static_cast<uint32_t>(at),
                                   static_cast<uint32_t>(length), rec->elementLength, h, v});
  rec->pendingTexts++;
  return kNoErr;
}

// Makes a pending text as BuildOneRunText makes a text at once
// (MakeOneRunTextObject, then PositionText), in its placed object. 0 or the
// failing status.
int FinishPendingText(CgmReaderRecord* rec, const CgmPendingText& p, const char16_t* chars,
                      const TextMaking& making, bool mayMatch) {
  const CgmTextReady& r = *p.ready;
  QOR_ASSERT(making.attrs == &r.attributes);
  {
    BoundsLater later;
    if (int st = FinishTextObjectInMaking(p.obj, making, chars + p.at, static_cast<int32_t>(p.length)))
      [[unlikely]] return st;
    if (int st = LayOutTextIfNotYet(p.obj, false)) [[unlikely]]
      return st;
  }
  return PositionText(rec, p.obj, r.matrix, p.h, p.v, false, r.tallest, r.tallest, r.tallest,
                      std::span<const TextStyle>(&r.style, 1), TextAnchor{p.point, p.contH, p.contV},
                      mayMatch);
}

// A placed text that is not kept: out of its list, then deleted, as a text
// made at once that failed is deleted.
void DropPlacedText(CgmReaderRecord* rec, GrObjectHandle obj) {
  if (OBJ_Header(obj)->parent) {
    UnlinkObject(nullptr, obj);
  } else if (DocumentRecord* doc = CgmDocument(rec)) {
    GrObjectHandle head = OBJ_DocState(doc)->drawing;
    UnlinkObject(&head, obj);
    SetDocFirstObject(CgmDocument(rec), head);
  }
  DeleteObject(&obj, nullptr, false);
}

// A failed text and every object placed after it: those in front of it in
// its list (the pending texts go straight into one list, and the elements
// between them only place objects, in front). Walked from the list's head
// to the text; a text not found there goes alone.
void DropPlacedFrom(CgmReaderRecord* rec, GrObjectHandle obj) {
  const GrObjectHandle parent = OBJ_Header(obj)->parent;
  DocumentRecord* doc = CgmDocument(rec);
  GrObjectHandle head = parent ? OBJ_FirstChild(parent) : doc ? OBJ_DocState(doc)->drawing : nullptr;
  GrObjectHandle o = head;
  while (o && o != obj) o = OBJ_Header(o)->next;
  if (!o) {
    DropPlacedText(rec, obj);
    return;
  }
  for (bool last = false; !last;) {
    GrObjectHandle victim = head;
    last = victim == obj;
    DeleteObject(&victim, &head, false);  // unlinked first: head moves on
  }
  if (!parent) SetDocFirstObject(CgmDocument(rec), head);
}

int BuildText(CgmReaderRecord* rec, bool vertical) {
  const CgmAttributeState& a = rec->attrs;
  int16_t h = 0, v = 0;
  GetCgmEffectiveAlignment(a.textAlignH, a.textAlignV, a.textPath, &h, &v);
  bool restricted = rec->restrictedBox[0] > 0.0001 && rec->restrictedBox[1] > 0.0001;
  if (!vertical && !restricted && rec->textRuns.size() == 1)
    return BuildOneRunText(rec, rec->textRuns[0], h, v);
  TextScratch scratch;
  TextSizing& s = *scratch.sizing;
  SizeText(rec, vertical, restricted, &s);
  GrObjectHandle obj = nullptr;
  int st = MakeTextObject(rec, vertical, s.made, 0, h, v, &obj);
  if (st != kNoErr) return st;

  // Matrix: orientation, expansion, the size factor, restricted fitting.
  Matrix3 m = CgmTextMatrix(rec->textRuns[0].expansion, rec);
  if (std::fabs(s.scale - 1) > 0.0001) ScaleRows(&m, s.scale, s.scale);
  int16_t type = a.restrictedTextType;
  // The lengths of the base and up rows: restricted text is fitted by them.
  const auto baseLen = [&m] { return std::hypot(m.m[0], m.m[1]); };
  const auto upLen = [&m] { return std::hypot(m.m[3], m.m[4]); };
  if (restricted && !vertical) {
    const double base = baseLen();
    double w = BlockWidth(obj);
    double f = w >= 0.0001 && base > 1e-12 ? Round(rec->restrictedBox[0] / (w * base), 0.0001) : 1;
    double wf = (type >= 4 && type <= 6) ? std::min(f, 1.0) : f;
    double hf = (type >= 4 && type <= 6) ? std::min(f, 1.0) : 1;
    ScaleRows(&m, wf, hf * TextHeightFactor(rec));
    if (type == 6 && f > 1.0001) {
      // Justified text has room to spare: join its lines, from the first
      // break on, while the joined block still fits the box.
      double limit = rec->restrictedBox[0] / std::hypot(m.m[0], m.m[1]);
      int breaks = CountLineBreaks(rec);
      for (int joined = 1; joined <= breaks; joined++) {
        GrObjectHandle wider = nullptr;
        st = MakeTextObject(rec, vertical, s.made, joined, h, v, &wider);
        if (st != kNoErr) {
          DeleteObject(&obj, nullptr, false);
          return st;
        }
        if (BlockWidth(wider) > limit * 1.0001) {
          DeleteObject(&wider, nullptr, false);
          break;
        }
        DeleteObject(&obj, nullptr, false);
        obj = wider;
      }
    }
  } else if (restricted) {
    // The block from the top of its first line (by the fitting height) to
    // the bottom of the last.
    const double* t = s.first;
    double firstLine = TE_GetLineOffset(OBJ_Rec<GrTextObject>(obj)->text, 1) / kPtPerMm;
    double lastLine = TE_GetLineOffset(OBJ_Rec<GrTextObject>(obj)->text, 32767) / kPtPerMm;
    double top = (type == 2 || type == 4) ? firstLine - t[1] : firstLine - t[0];
    double bottom = (type == 2 || type == 4) ? lastLine : BlockHeight(obj);
    double w = BlockWidth(obj), hh = bottom - top;
    const double base = baseLen(), up = upLen();
    double fw = w >= 0.0001 && base > 1e-12 ? Round(rec->restrictedBox[0] / (base * w), 0.0001) : 1;
    double fh = hh >= 0.0001 && up > 1e-12 ? Round(rec->restrictedBox[1] / (up * hh), 0.0001) : 1;
    double wf = fw, hf = fh;
    if (type == 4 || type == 5) wf = hf = std::min(fw, fh);
    else if (type == 6) wf = hf = std::min({fw, fh, 1.0});
    ScaleRows(&m, wf, hf);
  } else {
    ScaleRows(&m, 1, TextHeightFactor(rec));
  }
  return PlaceText(rec, obj, m, h, v, vertical, s.tallest, s.first, s.last, s.made);
}

// A TEXT element that is a whole text of one run along its line: made now,
// of the characters where the element holds them.
int BuildWholeText(CgmReaderRecord* rec, std::u16string_view text) {
  TextKey k{};
  SetCgmRunStyle(rec, &k);
  GetCgmEffectiveAlignment(rec->attrs.textAlignH, rec->attrs.textAlignV, rec->attrs.textPath, &k.h,
                           &k.v);
  return BuildOneRunText(rec, &k, text, true);
}

// APPEND TEXT: a run for the open text; without one the element is ignored.
int AppendCgmText(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  int32_t fin = 0;
  std::u16string_view text;
  int s = CgmParamInt(p, 0, &fin);
  if (s == kNoErr) s = CgmParamText(p, 1, &text);
  if (s != kNoErr) return s;
  if (rec->textRuns.empty()) return kNoErr;  // no text is open
  return AddCgmTextRun(rec, text, fin != 0);
}

int ReadCgmText(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  rec->textRuns.clear();
  FloatPoint at;
  int s = CgmParamPoint(p, 0, &at);
  if (s != kNoErr) return s;
  rec->textPoint = at;
  int32_t fin = 0;
  std::u16string_view text;
  s = CgmParamInt(p, 1, &fin);
  if (s == kNoErr) s = CgmParamText(p, 2, &text);
  if (s != kNoErr) return s;
  rec->restrictedBox[0] = rec->restrictedBox[1] = 0;
  // A whole text along its line (nearly every text of a drawing) is made
  // here, as its one run queued and closed would make it, without the queue.
  if (fin != 0 && rec->attrs.textPath == 0 && !text.empty()) return BuildWholeText(rec, text);
  return AddCgmTextRun(rec, text, fin != 0);
}

int ReadCgmRestrictedText(CgmReaderRecord* rec, int, int) {
  const CgmParameterBlock& p = rec->params;
  rec->textRuns.clear();
  FloatPoint at;
  int s = CgmParamPoint(p, 0, &at);
  if (s != kNoErr) return s;
  rec->textPoint = at;
  double dw = 0, dh = 0;
  int32_t fin = 0;
  std::u16string_view text;
  s = CgmParamReal(p, 1, &dw);
  if (s == kNoErr) s = CgmParamReal(p, 2, &dh);
  if (s == kNoErr) s = CgmParamInt(p, 3, &fin);
  if (s == kNoErr) s = CgmParamText(p, 4, &text);
  if (s != kNoErr) return s;
  dw = std::fabs(dw);
  dh = std::fabs(dh);
  if (dw < 1e-7 || dh < 1e-7) return AddCgmDegenerateRestrictedText(rec, at, dw, dh);
  rec->restrictedBox[0] = dw;
  rec->restrictedBox[1] = dh;
  return AddCgmTextRun(rec, text, fin != 0);
}

}  // namespace

double GetCgmExpansionFactor(const CgmReaderRecord* rec) {
  if (rec->attrs.asf[kAsfCharExpansion] == 0) return rec->attrs.charExpansion;
  const std::u16string& d = rec->description;
  bool ata = (ContainsText(d, u"ATA GRAPHICS") && rec->metafileVersion == 1) ||
             ContainsText(d, u"MIL-D-28003A");
  return ata && rec->attrs.textBundle == 2 ? 0.7 : 1.0;
}

ColorSpec GetCgmTextColour(CgmReaderRecord* rec) {
  return GetCgmAspectColour(rec, kAsfTextColour, kCgmKindText, true);
}

CgmFontEntry GetCgmFontEntry(int32_t index, CgmReaderRecord* rec) {
  if (index >= 1 && index <= static_cast<int32_t>(rec->fonts.size())) {
    SettleCgmFontEntry(&rec->fonts[index - 1]);
    return rec->fonts[index - 1];
  }
  CgmFontEntry e;
  e.cgmName = u"Helvetica";
  e.fontId = FindCgmTextFont(u"");
  e.style = 0;
  MeasureCgmFont(&e);
  return e;
}

double CgmFontSizeFromHeight(double height, double capMetric) {
  if (capMetric < 0.0001) capMetric = 80;
  return height * 96 * kPtPerMm / capMetric;
}

Matrix3 CgmTextMatrix(double expansion, const CgmReaderRecord* rec) {
  // Made only when a text's attributes change: a text of one run takes the
  // matrix kept with them (CgmTextReady).
  const float* o = rec->attrs.charOrientation;
  double u = std::hypot(o[0], o[1]);
  if (u < 0.0001) u = 1;
  Matrix3 m = kIdentityMatrix3;
  m.m[0] = expansion * o[2] / u;
  m.m[1] = expansion * o[3] / u;
  m.m[3] = o[0] / u;
  m.m[4] = o[1] / u;
  return m;
}

void GetCgmEffectiveAlignment(int16_t h, int16_t v, int16_t path, int16_t* outH, int16_t* outV) {
  if (h == 0) h = path == 1 ? 3 : (path == 2 || path == 3) ? 2 : 1;
  if (v == 0) v = path == 3 ? 1 : 4;
  *outH = h;
  *outV = v;
}

namespace {

// Whether one of the formats has the font, face and size of one of the runs.
bool AnyFormatCandidate(Handle formats, int32_t n, std::span<const TextStyle> runs) {
  // Only the formats' styles are read.
  bool candidate = false;
  for (int32_t k = 0; k < n && !candidate; k++) {
    TextStyle style;
    std::memcpy(&style,
                static_cast<const uint8_t*>(SL_HandleData(formats)) + k * sizeof(TextFormatEntry) +
                    offsetof(TextFormatEntry, style),
                sizeof style);
    for (const TextStyle& r : runs)
      candidate |= style.fontId == r.fontId && style.face == r.face && std::fabs(style.size - r.size) <= 0.0001;
  }
  return candidate;
}

// False when MatchTextFormat applies no format to a text whose runs were
// made with `runs`, whatever the text: asked once for the pending texts of
// one ready record (the document's formats do not change while they are
// made).
bool TextFormatMayMatch(CgmReaderRecord* rec, std::span<const TextStyle> runs) {
  const DocumentRecord* doc = CgmDocument(rec);
  const Handle formats = doc ? doc->textFormats.formats : nullptr;
  return formats && AnyFormatCandidate(formats, CountTextFormats(formats), runs);
}

}  // namespace

bool MatchTextFormat(GrObjectHandle obj, CgmReaderRecord* rec, std::span<const TextStyle> runs) {
  // Only the document's list of formats is read (not the whole format
  // record CgmGetTextFormats copies): every text of a drawing comes here.
  const DocumentRecord* doc = obj ? CgmDocument(rec) : nullptr;
  const Handle formats = doc ? doc->textFormats.formats : nullptr;
  if (!formats) return false;
  const int32_t n = CountTextFormats(formats);
  auto entry = [formats](int32_t k) {
    TextFormatEntry e;
    std::memcpy(&e, static_cast<const uint8_t*>(SL_HandleData(formats)) + k * sizeof(TextFormatEntry),
                sizeof e);
    return e;
  };
  // Gathering the text's attributes (the whole text selected and measured)
  // is a good part of building a text: it is done only when a format has
  // the font, face and size of one of the runs.
  if (!runs.empty() && !AnyFormatCandidate(formats, n, runs)) return false;
  TextAttributes a;
  bool first = true;
  GatherTextAttributes(obj, &a, kTextAttrFont | kTextAttrSize | kTextAttrFace | kTextAttrLineSpacing,
                       &first);
  const TextStyle& s = a.styleInfo.style;
  for (int32_t k = 0; k < n; k++) {
    const TextFormatEntry e = entry(k);
    if (e.style.fontId != s.fontId || e.style.face != s.face) continue;
    if (std::fabs(e.style.size - s.size) > 0.0001 || std::fabs(e.style.lineSpacing - s.lineSpacing) > 0.0001)
      continue;
    TextAttributes keyed = a;
    keyed.styleInfo.paraStyleId = e.key;
    ApplyTextAttributesToTree(obj, &keyed, kTextAttrParaStyle);
    return true;
  }
  return false;
}

namespace {

// The making of the pending texts of one ready record (see TextMaking),
// given back when the next record's starts and at the batch's end.
struct PendingMaking {
  TextMaking making;
  PendingMaking() = default;
  ~PendingMaking() { ReleaseTextMaking(&making); }
  PendingMaking(const PendingMaking&) = delete;
  PendingMaking& operator=(const PendingMaking&) = delete;
  // Starts the making of texts in `attrs`: without the memory to work it
  // out, they are made the long way (a preparation that fails leaves the
  // making so).
  void Start(const TextAttributes* attrs) {
    ReleaseTextMaking(&making);
    (void)PrepareTextMaking(attrs, &making);
  }
};

}  // namespace

int FinishPendingCgmTexts(CgmReaderRecord* rec, CgmTextFailureProc failed) {
  CgmTextBatch* b = rec->textBatch.get();
  if (!b || b->texts.empty()) return kNoErr;
  QOR_ASSERT(rec->pendingTexts == static_cast<int32_t>(b->texts.size()));
  int result = kNoErr;
  const CgmTextReady* ready = nullptr;
  bool mayMatch = true;
  PendingMaking making;
  for (const CgmPendingText& p : b->texts) {
    int st = kNoErr;
    try {
      if (p.ready != ready) [[unlikely]] {
        mayMatch = TextFormatMayMatch(rec, std::span<const TextStyle>(&p.ready->style, 1));
        making.Start(&p.ready->attributes);
        ready = p.ready;
      }
      st = FinishPendingText(rec, p, b->chars.data(), making.making, mayMatch);
    } catch (const std::bad_alloc&) {
      st = kErrMemory;
    }
    if (st == kNoErr) [[likely]]
      continue;
    // The callback logs the text's element. A log line that finds no memory
    // (the shortage that failed the text) ends the import as the text's
    // failure would, and the batch is still put right below: the loop's
    // last flush must not find these texts again.
    try {
      result = failed(rec, st, p.elementLength);
    } catch (const std::bad_alloc&) {
      result = kErrMemory;
    }
    if (result == kNoErr) {
      DropPlacedText(rec, p.obj);
      continue;
    }
    // A failure that ends the import: what was read after the text (the
    // texts after it among it) goes with it, as the import would not have
    // read it.
    DropPlacedFrom(rec, p.obj);
    break;
  }
  b->texts.clear();
  b->chars.clear();
  rec->pendingTexts = 0;
  // The records the kept one replaced are free again (or, without the
  // memory to list them, freed).
  for (std::shared_ptr<CgmTextReady>& r : b->readies) {
    if (r == rec->textReady) continue;
    try {
      b->spare.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
    }
  }
  b->readies.clear();
  return result;
}

int AddCgmTextRun(CgmReaderRecord* rec, std::u16string_view text, bool final) {
  CgmTextRun& run = rec->textRuns.emplace_back();
  SetCgmRunStyle(rec, &run);
  run.text.assign(text);
  return final ? FlushCgmText(rec) : kNoErr;
}

int FlushCgmText(CgmReaderRecord* rec) {
  auto& runs = rec->textRuns;
  int status = kNoErr;
  int16_t path = rec->attrs.textPath;
  if (!runs.empty() && path >= 0 && path <= 3) {
    if (path == 1 || path == 2) {
      for (CgmTextRun& r : runs) std::reverse(r.text.begin(), r.text.end());
      std::reverse(runs.begin(), runs.end());
    }
    // A text without any character has nothing to lay out.
    bool any = false;
    for (const CgmTextRun& r : runs) any = any || !r.text.empty();
    if (any) status = BuildText(rec, path >= 2);
  }
  runs.clear();
  return status;
}

void CgmInstallTextHandlers() {
  CgmRegister(4, 4, ReadCgmText);
  CgmRegister(4, 5, ReadCgmRestrictedText);
  CgmRegister(4, 6, AppendCgmText);
  CgmRegister(1, 21, ReadCgmFontProperties);
}
