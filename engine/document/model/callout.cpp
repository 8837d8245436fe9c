// callout.cpp: callout styles with overrides, label numbering, shapes and layout.
#include "engine/document/model/callout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"

namespace {

// Turns a callout's style into the look of its leader, label and shape, and turns edits of those
// children back into overrides. ApplyCalloutStyle is the main path: it resolves the style,
// restyles leader and text, renumbers the label, builds a new shape, lays everything out and
// restores the child order. StoreCalloutStyleOverrides goes the other way, comparing the children
// with the table style. Both share the callout record, which holds the overrides and the last
// numbering scheme. A fitted shape is measured from the label, so the label must be final before
// the shape is made, and the shape must exist before layout.
constexpr double kDegrees = 57.295779513;
// Ratio of the inscribed circle's radius to half a side in an equilateral triangle; ShapeCentre
// uses it to find the centroid.
const double kTan30 = std::tan(30.0 / kDegrees);

// Doubles as the type check for the functions here: a handle of another type gives null, which
// callers test before they touch the record.
GrCalloutObject* Callout(GrObjectHandle h) {
  return OBJ_Type(h) == GROBJ_CALLOUT ? OBJ_Rec<GrCalloutObject>(h) : nullptr;
}

// Searches in list order and skips children that are not live, so a shape marked deleted by
// CreateCalloutShape is passed over although it may still be linked.
GrObjectHandle FirstChild(GrObjectHandle callout, bool (*match)(int)) {
  if (!Callout(callout)) return nullptr;
  for (GrObjectHandle c = OBJ_FirstChild(callout); c; c = OBJ_Header(c)->next)
    if (OBJ_IsLive(c) && match(OBJ_Type(c))) return c;
  return nullptr;
}

// The overloads let one generic lambda in ResolveCalloutStyle test integer and float overrides
// alike. The float one compares exactly, so it suits stored markers, not computed values.
bool IsMarker(int32_t v) { return v == kCalloutAsStyle; }
bool IsMarker(float v) { return v == kCalloutAsStyleF; }

// A marker in the first unit means that no affix of its own is given and yields an empty string.
// Reading stops at a zero or at kCalloutAffixChars, so a completely filled array needs no
// terminator.
std::u16string Affix(const char16_t* s) {
  if (s[0] == kCalloutAsStyle) return {};
  std::u16string out;
  for (int i = 0; i < kCalloutAffixChars && s[i]; ++i) out += s[i];
  return out;
}

// Plain text of a text object (paragraphs joined by CR).
std::u16string PlainText(GrObjectHandle text) {
  std::u16string out;
  if (OBJ_Type(text) != GROBJ_TEXT || !OBJ_Rec<GrTextObject>(text)->text) return out;
  Handle h = nullptr;
  int32_t len = -1;
  if (TE_GetText(OBJ_Rec<GrTextObject>(text)->text, &h, &len) == 0 && h)
    out.assign(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
  // Reached on failure too, so a handle that came back with an error status is released as well.
  SL_DisposeHandle(h);
  return out;
}

// Extent of a text in the style's font, size and face: width and height
// (ascent + descent) in points.
void MeasureLabel(const std::u16string& s, const TextStyle& style, double* width, double* height) {
  *width = *height = 0;
  // Without the font callbacks the extent stays 0 by 0, and a fitted shape then shrinks to its
  // margins alone.
  const TEFontProcs* fp = TE_GetFontProcs();
  if (!fp || !fp->setFont || !fp->charAdvances || !fp->fontMetrics) return;
  uint16_t oldId = 0, oldFace = 0;
  float oldSize = 0;
  // Measuring switches the current font, so the old one is read first and put back at the end.
  // Where getFont is missing there is nothing to restore, and the style's font stays set.
  if (fp->getFont) fp->getFont(&oldId, &oldSize, &oldFace);
  TE_UseStyleFont(&style);
  std::vector<float> adv(s.size() + 1);
  // The mixed marker is not a real spacing and would distort every advance, so it counts as 0.
  const float spacing = style.charSpacing == kTEMixedF32 ? 0 : style.charSpacing;
  // The advances are summed over the whole string as one run; a paragraph break inside the label
  // does not start a new line here.
  if (!s.empty() && fp->charAdvances(s.data(), static_cast<int32_t>(s.size()), spacing, adv.data()) == 0)
    for (size_t i = 0; i < s.size(); ++i) *width += adv[i];
  float ascent = 0, descent = 0;
  fp->fontMetrics(&ascent, &descent);
  *height = ascent + descent;
  if (fp->getFont) fp->setFont(oldId, oldSize, oldFace);
}

// The text's own resolved style (mixed fields become the format's values).
TextStyle TextStyleOf(GrObjectHandle text) {
  TextAttributes a{};
  bool first = true;
  GatherTextAttributes(text, &a, kTextAttrAll, &first);
  TextStyle s{};
  // Text with mixed paragraph styles falls back to style 1. If that cannot be resolved either, the
  // fixed 12 point style below serves as the base.
  if (!TE_ResolveStyle(nullptr, &s, a.styleInfo.paraStyleId == kTEMixedI32 ? 1 : a.styleInfo.paraStyleId)) {
    s = TextStyle{1, 0, 12, kTEAutoLineSpacing, 0, 0, 0};
  }
  TE_MergeStyle(&s, &a.styleInfo.style, &s);
  return s;
}

// Moves a child of a callout by (dx, dy).
void OffsetObject(GrObjectHandle obj, float dx, float dy) {
  switch (OBJ_Type(obj)) {
    case GROBJ_TEXT: {
      auto* t = OBJ_Rec<GrTextObject>(obj);
      t->position.x += dx;
      t->position.y += dy;
      break;
    }
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE: {
      // Every z stays as it is, but an end moved by a fraction may need
      // float ends: made before any point moves. A shape that finds no
      // memory for them stays where it was, whole.
      for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
        FloatPoint3D e = OBJ_PathEnd(obj, i);
        e.x += dx;
        e.y += dy;
        if (OBJ_ReservePathEnd(obj, e) != kNoErr) return;
      }
      FloatPoint3D start = OBJ_PathStart(obj);
      start.x += dx;
      start.y += dy;
      if (OBJ_ReservePathEnd(obj, start) != kNoErr) return;
      [[maybe_unused]] int st = OBJ_SetPathStart(obj, start);
      // The reservations above cover the start and the ends with the same target values, which is
      // why a failure here is asserted and not handled.
      QOR_ASSERT(st == kNoErr);
      for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
        FloatPoint3D e = OBJ_PathEnd(obj, i);
        e.x += dx;
        e.y += dy;
        st = OBJ_SetPathEnd(obj, i, e);
        QOR_ASSERT(st == kNoErr);
      }
      break;
    }
    case GROBJ_ELLIPSE: {
      auto* e = OBJ_Rec<GrEllipseObject>(obj);
      e->centre.x += dx;
      e->centre.y += dy;
      // Points that follow from the angles move with the centre; placed
      // ones exist already, so moving them needs no memory.
      if (OBJ_ArcsPlaced(obj)) {
        for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
          FloatPoint3D a = OBJ_ArcStart(obj, i), b = OBJ_ArcEnd(obj, i);
          a.x += dx;
          a.y += dy;
          b.x += dx;
          b.y += dy;
          (void)OBJ_PlaceArcPoints(obj, i, a, b);
        }
      }
      break;
    }
    default:
      // Other types are left untouched, so their bounds need no recomputing either.
      return;
  }
  RecomputeObjectBounds(obj);
}

// Centre of a shape: its box's middle, raised or lowered for triangles.
FloatPoint ShapeCentre(GrObjectHandle shape, int32_t kind) {
  const FloatBounds3D b = OBJ_Bounds(shape);
  FloatPoint c{(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2};
  const double half = (b.maxX - b.minX) / 2;
  if (kind == kCalloutShapeTriangle90) c.y = static_cast<float>(b.minY + kTan30 * half);
  else if (kind == kCalloutShapeTriangle270) c.y = static_cast<float>(b.maxY - kTan30 * half);
  return c;
}

// A marker argument leaves that property of the segments as it is. CreateCalloutShape relies on
// this to change nothing but the pen of a fitted shape.
void SetSegmentsStyle(GrObjectHandle obj, int32_t pen, int32_t lineStyle, int32_t shadow) {
  const int type = OBJ_Type(obj);
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    if (type != GROBJ_ELLIPSE && !(type >= GROBJ_POLYLINE && type <= GROBJ_LINE)) return;
    SegmentStyle s = OBJ_SegStyle(obj, i);
    if (pen != kCalloutAsStyle) s.pen = pen;
    if (lineStyle != kCalloutAsStyle) s.lineStyle = lineStyle;
    if (shadow != kCalloutAsStyle) s.shadow = shadow;
    OBJ_SetSegStyle(obj, i, s);
  }
}

// The first segment stands for the whole object when overrides are stored; differences in later
// segments are not recorded.
bool FirstSegmentStyle(GrObjectHandle obj, SegmentStyle* out) {
  if (OBJ_PointCount(obj) < 1) return false;
  *out = OBJ_SegStyle(obj, 0);
  return true;
}

// The tolerance keeps float rounding in sizes and tints from being stored as an override.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

// The four components count for CMYK and RGB alone; with other references, the reference and the
// tint decide.
bool SameColor(const ColorSpec& a, const ColorSpec& b) {
  if (a.reference != b.reference || !Near(a.tint, b.tint)) return false;
  if (a.reference == kColorRefCMYK || a.reference == kColorRefRGB)
    for (int i = 0; i < 4; ++i)
      if (!Near(a.values[i], b.values[i])) return false;
  return true;
}

}  // namespace

// ---- children ---------------------------------------------------------------------

bool IsCalloutShapeType(int type) {
  // Lines and polylines are left out, so the leader can never be taken for the shape.
  return type == GROBJ_RECTANGLE || type == GROBJ_POLYGON || type == GROBJ_ELLIPSE;
}
GrObjectHandle FindCalloutLeader(GrObjectHandle c) {
  return FirstChild(c, [](int t) { return t == GROBJ_POLYLINE; });
}
GrObjectHandle FindCalloutText(GrObjectHandle c) {
  return FirstChild(c, [](int t) { return t == GROBJ_TEXT; });
}
GrObjectHandle FindCalloutShape(GrObjectHandle c) { return FirstChild(c, IsCalloutShapeType); }

// Needed after a shape is added, since CreateCalloutShape appends it behind the leader. A child
// already in its place is not unlinked, so repeated calls change nothing.
void ReorderCalloutChildren(GrObjectHandle callout) {
  if (!Callout(callout)) return;
  if (GrObjectHandle text = FindCalloutText(callout);
      text && OBJ_FirstChild(callout) != text) {
    OBJ_EditChildren(callout, [&](GrObjectHandle* head) { UnlinkObject(head, text); });
    AddChildren(callout, text, true);
  }
  // A following sibling means that the leader is not last. The text has been moved by now, so this
  // step sees the list in its new order.
  if (GrObjectHandle leader = FindCalloutLeader(callout); leader && OBJ_Header(leader)->next) {
    OBJ_EditChildren(callout, [&](GrObjectHandle* head) { UnlinkObject(head, leader); });
    AddChildren(callout, leader, false);
  }
}

// ---- numbering --------------------------------------------------------------------------

int32_t LettersToNumber(const char16_t* text, bool lowercase) {
  // Bijective base 26: there is no zero digit, so A counts as 1. "AB" gives 1 * 26 + 2 = 28. Five
  // letters reach at most 12356630, which keeps the result well inside 32 bits.
  if (!text) return 0;
  const char16_t a = lowercase ? u'a' : u'A';
  int32_t n = 0;
  for (int i = 0; i < 5 && text[i] >= a && text[i] < a + 26; ++i) n = n * 26 + (text[i] - a + 1);
  return n;
}

// The inverse of LettersToNumber. Subtracting 1 before dividing makes up for the missing zero
// digit: 28 gives 27 % 26 = 1, so B, then 27 / 26 = 1 gives A, and the reversed buffer reads "AB".
// The largest 32-bit number needs seven letters, so the buffer suffices.
void NumberToLetters(int32_t number, char16_t* out, int32_t cap, bool lowercase) {
  if (!out || cap < 1) return;
  out[0] = 0;
  if (number < 1) return;
  char16_t buf[16];
  int len = 0;
  for (int64_t n = number; n > 0 && len < 16; n = (n - 1) / 26)
    buf[len++] = static_cast<char16_t>((lowercase ? u'a' : u'A') + (n - 1) % 26);
  int k = 0;
  // The letters were produced last one first. If cap is too small, the leading letters are kept
  // and the last ones are lost.
  for (; k < len && k < cap - 1; ++k) out[k] = buf[len - 1 - k];
  out[k] = 0;
}

// From start 1 the second value is 5, not 6, so the series loses 1 after its first entry: index 3
// gives 15 + 1 - 5 - 1 = 10. From start 10, index 2 gives 10 + 10 - 5 = 15.
int32_t StepFiveValue(int32_t index, int32_t start) {
  if (index == 1 && start == 1) return 1;
  return 5 * index + start - 5 - (start == 1 ? 1 : 0);
}

// Undoes StepFiveValue: from start 1 the value 10 gives 10 / 5 + 1 = 3, from start 10 the value 15
// gives 5 / 5 + 1 = 2. The division truncates, so a value between two steps takes the index of the
// lower one: 7 from start 1 gives 2.
int32_t StepFiveIndex(int32_t value, int32_t start) {
  if (value == start) return 1;
  return (start == 1 ? value : value - start) / 5 + 1;
}

// Splits the circle into four bands. The limits 45 and 315 belong to the band around 0, and 135
// and 225 to the one around 180, so a diagonal leader gets a label at its side. Code h 0 puts the
// label's left side at the leader's end, -1 its right side; v 3 puts the label above the end and v
// 1 below it.
void CalloutAlignmentForDirection(double d, int32_t placement, int16_t* h, int16_t* v) {
  if (placement == 0) {
    *h = 1;
    *v = 2;
  } else if (d <= 45 || d >= 315) {
    *h = 0;
    *v = 2;
  } else if (d < 135) {
    *h = 1;
    *v = 3;
  } else if (d <= 225) {
    *h = -1;
    *v = 2;
  } else {
    *h = 1;
    *v = 1;
  }
}

// ---- styles ------------------------------------------------------------------------------

bool ResolveCalloutStyle(const CalloutStyle* given, GrObjectHandle callout, DocumentRecord* doc,
                         CalloutStyle* out) {
  const GrCalloutObject* c = Callout(callout);
  if (!c || !out) return false;
  // A given style replaces the table lookup but not the overlay: the callout's own overrides are
  // still laid over it.
  if (given) *out = *given;
  else if (!doc || !GetCalloutStyle(&doc->tables, out, c->styleKey)) return false;
  auto take = [](auto* into, auto v) {
    if (!IsMarker(v)) *into = v;
  };
  take(&out->leaderPen, c->leaderPen);
  take(&out->leaderLineStyle, c->leaderLineStyle);
  take(&out->leaderShadow, c->leaderShadow);
  take(&out->shapeKind, c->shapeKind);
  take(&out->shapePen, c->shapePen);
  take(&out->shapeLineStyle, c->shapeLineStyle);
  take(&out->shapeShadow, c->shapeShadow);
  // A plain assignment, so the definition behind the fill stays with the callout record, and the
  // result must not be kept beyond it.
  if (c->shapeFill.kind != kCalloutAsStyle) out->shapeFill = c->shapeFill;
  take(&out->shapeWidth, c->shapeWidth);
  take(&out->shapeHeight, c->shapeHeight);
  take(&out->extraSetting, c->extraSetting);
  take(&out->placement, c->placement);
  take(&out->labelFlags, c->labelFlags);
  take(&out->start, c->start);
  take(&out->margin, c->margin);
  // The test is on the first unit alone. An affix that starts with zero is therefore a real
  // override, an empty prefix, and not a request for the style's one.
  if (c->prefix[0] != kCalloutAsStyle) std::memcpy(out->prefix, c->prefix, sizeof(out->prefix));
  if (c->suffix[0] != kCalloutAsStyle) std::memcpy(out->suffix, c->suffix, sizeof(out->suffix));
  if (GrObjectHandle text = FindCalloutText(callout)) {
    // Works on a copy because s refers to out->text and must keep the style's values until the
    // last line. Fields without a stored override, such as the alignment, come from the live text;
    // those assigned below come from the override or the style.
    TextAttributes g = out->text;
    bool first = true;
    GatherTextAttributes(text, &g, kTextAttrAll, &first);
    const TextAttributes& o = c->text;
    const TextAttributes& s = out->text;
    g.styleInfo.paraStyleId = IsMarker(o.styleInfo.paraStyleId) ? s.styleInfo.paraStyleId : o.styleInfo.paraStyleId;
    g.styleInfo.style.fontId = o.styleInfo.style.fontId == kCalloutAsStyle ? s.styleInfo.style.fontId : o.styleInfo.style.fontId;
    g.styleInfo.style.face = o.styleInfo.style.face == kCalloutAsStyle ? s.styleInfo.style.face : o.styleInfo.style.face;
    // The size marker is compared with a tolerance, so a marker that was slightly rounded still
    // counts as one.
    g.styleInfo.style.size = std::fabs(o.styleInfo.style.size - kCalloutAsStyleF) < 0.01f ? s.styleInfo.style.size
                                                                                       : o.styleInfo.style.size;
    g.textValue = std::fabs(o.textValue - kCalloutAsStyleF) < 0.01f ? s.textValue : o.textValue;
    g.text = o.text.reference == kCalloutAsStyle ? s.text : o.text;
    g.second = o.second.reference == kCalloutAsStyle ? s.second : o.second;
    out->text = g;
  }
  return true;
}

// Compares the children with the table style itself and not with the resolved one, because the
// resolved style already contains the old overrides and would hide them.
void StoreCalloutStyleOverrides(GrObjectHandle callout, DocumentRecord* doc) {
  GrCalloutObject* c = Callout(callout);
  CalloutStyle style;
  if (!c || !doc || !GetCalloutStyle(&doc->tables, &style, c->styleKey)) return;
  auto store = [](int32_t* into, int32_t now, int32_t styled) { *into = now == styled ? kCalloutAsStyle : now; };
  if (GrObjectHandle leader = FindCalloutLeader(callout))
    if (SegmentStyle s; FirstSegmentStyle(leader, &s)) {
      // The record pointer is fetched anew after calls that work on other objects and is not
      // carried across them.
      c = Callout(callout);
      store(&c->leaderPen, s.pen, style.leaderPen);
      store(&c->leaderLineStyle, s.lineStyle, style.leaderLineStyle);
      store(&c->leaderShadow, s.shadow, style.leaderShadow);
    }
  GrObjectHandle shape = FindCalloutShape(callout);
  // A fitted shape gets its pen and fill from CreateCalloutShape and not from the style, so
  // comparing them here would store overrides that nobody chose.
  if (style.shapeKind != kCalloutShapeFitted && shape) {
    c = Callout(callout);
    if (SegmentStyle s; FirstSegmentStyle(shape, &s)) {
      store(&c->shapePen, s.pen, style.shapePen);
      store(&c->shapeLineStyle, s.lineStyle, style.shapeLineStyle);
      store(&c->shapeShadow, s.shadow, style.shapeShadow);
    }
    const FillSpec& fill = *OBJ_Fill(shape);
    // The old fill may own a definition, so that is dropped before the bytes are cleared. The
    // cleared record then receives a copy of its own, independent of the shape. If the copy fails,
    // the marker makes the callout fall back to the style's fill.
    DropFillDefinition(&c->shapeFill, true);
    std::memset(&c->shapeFill, 0, sizeof(c->shapeFill));
    if (EqualFillSpecs(&fill, &style.shapeFill) || CopyFillSpec(&fill, &c->shapeFill) != 0)
      c->shapeFill.kind = kCalloutAsStyle;
  }
  c = Callout(callout);
  // Remembers how the label is numbered now; ApplyCalloutStyle needs this to read the label back
  // once the style's numbering changes.
  c->lastNumbering = style.numbering;
  if (GrObjectHandle text = FindCalloutText(callout)) {
    TextAttributes g{};
    bool first = true;
    GatherTextAttributes(text, &g, kTextAttrAll, &first);
    const TextAttributes& s = style.text;
    c = Callout(callout);
    TextAttributes& o = c->text;
    o.styleInfo.paraStyleId =
        g.styleInfo.paraStyleId == s.styleInfo.paraStyleId ? kCalloutAsStyle : g.styleInfo.paraStyleId;
    o.styleInfo.style.fontId = g.styleInfo.style.fontId == s.styleInfo.style.fontId ? kCalloutAsStyle
                                                                                   : g.styleInfo.style.fontId;
    o.styleInfo.style.face = g.styleInfo.style.face == s.styleInfo.style.face ? kCalloutAsStyle : g.styleInfo.style.face;
    o.styleInfo.style.size = Near(g.styleInfo.style.size, s.styleInfo.style.size) ? kCalloutAsStyleF
                                                                                  : g.styleInfo.style.size;
    o.textValue = Near(g.textValue, s.textValue) ? kCalloutAsStyleF : g.textValue;
    // The colour is stored whole and then marked through its reference alone. ResolveCalloutStyle
    // looks at the reference first, so the leftover components do no harm.
    o.text = g.text;
    if (SameColor(g.text, s.text)) o.text.reference = kCalloutAsStyle;
    o.second = g.second;
    if (SameColor(g.second, s.second)) o.second.reference = kCalloutAsStyle;
  }
  // Whether the label is a hotspot is the callout's own choice after an edit.
  GrObjectHandle text = FindCalloutText(callout);
  Handle info = text ? OBJ_Info(text) : nullptr;
  // Writes 0 or 1 and never the marker, so from here on the style's own label flags no longer
  // reach this callout.
  Callout(callout)->labelFlags = info && (INFO_Header(info)->hotspotFlags & 1) ? 1 : 0;
}

// ---- labels --------------------------------------------------------------------------------

bool GetCalloutLabel(GrObjectHandle callout, DocumentRecord* doc, char16_t* out, int32_t cap, bool strip,
                     const CalloutStyle* style) {
  if (!out || cap < 1) return false;
  out[0] = 0;
  GrObjectHandle text = FindCalloutText(callout);
  if (!text) return false;
  std::u16string s = PlainText(text);
  if (strip) {
    CalloutStyle resolved;
    // The caller's style takes precedence. If none is given and none can be resolved, the text is
    // returned with its affixes.
    if (!style && ResolveCalloutStyle(nullptr, callout, doc, &resolved)) style = &resolved;
    if (style) {
      const std::u16string pre = Affix(style->prefix), suf = Affix(style->suffix);
      // The prefix goes first and the suffix is matched against what remains, so the two cannot
      // claim the same characters. With prefix "No. " and suffix ":" the text "No. 7:" becomes
      // "7:" and then "7".
      if (!pre.empty() && s.compare(0, pre.size(), pre) == 0) s.erase(0, pre.size());
      if (!suf.empty() && s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0)
        s.erase(s.size() - suf.size());
    }
  }
  // Longer text is cut without notice, leaving room for the terminator; the copy below counts two
  // bytes per UTF-16 unit.
  const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(cap - 1));
  std::memcpy(out, s.data(), n * 2);
  out[n] = 0;
  return true;
}

// The caller's buffer size is not passed, so it must hold kCalloutTextChars units plus the
// terminator.
void GetCalloutText(GrObjectHandle callout, char16_t* out) {
  out[0] = 0;
  GrObjectHandle text = FindCalloutText(callout);
  if (!text) return;
  const std::u16string s = PlainText(text);
  const size_t n = std::min<size_t>(s.size(), kCalloutTextChars);
  std::memcpy(out, s.data(), n * 2);
  out[n] = 0;
}

int SetCalloutLabel(GrObjectHandle callout, DocumentRecord* doc, const char16_t* label,
                    const CalloutStyle* given) {
  GrObjectHandle text = FindCalloutText(callout);
  // An empty label is refused, so this function never reduces a label to its bare affixes.
  if (!text || !label || !label[0]) return kErrBadHandle;
  CalloutStyle style;
  std::u16string whole = label;
  if (given) style = *given;
  // Without any style the label is written as it is and the function ends after that, because the
  // flags can't be known.
  const bool styled = given || ResolveCalloutStyle(nullptr, callout, doc, &style);
  if (styled) whole = Affix(style.prefix) + whole + Affix(style.suffix);
  // The text changes before its information does, so an error returned further down leaves the new
  // label in place.
  int st = SetTextObjectString(text, whole.c_str());
  if (st != 0 || !styled || !(style.labelFlags & 1)) return st;
  // The label names the text: its information carries the whole label and
  // makes the text a hotspot.
  Handle info = OBJ_Info(text);
  if (!info) {
    st = NewObjectInfoWithAutoId(&info, OBJ_Header(text)->id);
    if (st != 0) return st;
    if (OBJ_SetInfo(text, info) != 0) {
      // Until OBJ_SetInfo succeeds the text does not own the information, so it has to be freed
      // here.
      DisposeObjectInfo(info);
      return kErrMemory;
    }
  }
  st = SetObjectInfoName(info, whole.c_str());
  if (st != 0) return st;
  INFO_Header(info)->hotspotFlags |= 1;
  // Runs last, when the name and the hotspot flag are already set on the information.
  OBJ_GetHooks()->hotspotRegionFromObject(text);
  return 0;
}

void DropCalloutTextInfo(GrObjectHandle callout, DocumentRecord* doc) {
  CalloutStyle style;
  GrObjectHandle text = FindCalloutText(callout);
  // Looks at the resolved style, overrides included. A callout whose own label flags are set keeps
  // its information even if the style handed to ApplyCalloutStyle has none.
  if (!text || !ResolveCalloutStyle(nullptr, callout, doc, &style) || style.labelFlags != 0) return;
  if (Handle info = OBJ_Info(text)) {
    // Detached before it is disposed of, so the text never points at freed information.
    OBJ_SetInfo(text, nullptr);
    OBJ_GetHooks()->disposeInfo(info);
  }
}

// ---- shapes -------------------------------------------------------------------------------

int CreateCalloutShape(GrObjectHandle callout, const CalloutStyle* style, DocumentRecord* doc, int32_t kind) {
  // Makes the new shape around the anchor and appends it to the callout. The caller must then
  // restore the child order and lay the callout out, as ApplyCalloutStyle does.
  if (!Callout(callout) || !style) return kErrBadHandle;
  GrObjectHandle text = FindCalloutText(callout);
  GrObjectHandle leader = FindCalloutLeader(callout);
  FloatPoint3D anchor{};
  if (text) {
    anchor = OBJ_Rec<GrTextObject>(text)->position;
  } else if (leader && OBJ_PointCount(leader) > 0) {
    anchor = OBJ_PathEnd(leader, OBJ_PointCount(leader) - 1);
  } else {
    return kErrBadHandle;
  }
  // The old shape is marked and not unlinked; FirstChild skips it from now on, so the new one is
  // found in its place.
  if (GrObjectHandle old = FindCalloutShape(callout)) OBJ_Header(old)->state = kObjDeleted;
  const double half = style->shapeWidth / 2.0;
  GrObjectHandle shape = nullptr;
  switch (kind) {
    case kCalloutShapeFitted: {
      // With nothing to enclose, a fitted callout simply has no shape, which counts as success.
      if (!text) {
        RecomputeObjectBounds(callout);
        return 0;
      }
      double w = 0, h = 0;
      char16_t label[512];
      // The affixes are kept here because the frame has to enclose the whole visible text.
      GetCalloutLabel(callout, doc, label, 512, false, style);
      MeasureLabel(label, TextStyleOf(text), &w, &h);
      // Half of the text extent, converted from points to millimetres, plus the margin on both
      // sides. A label 20 mm wide with margin 2 gives (20 + 4) / 2 = 12 on either side of the
      // anchor.
      const float hw = static_cast<float>((w / kTextPointsPerMm + 2 * style->margin) / 2);
      const float hh = static_cast<float>((h / kTextPointsPerMm + 2 * style->margin) / 2);
      const FloatPoint3D corners[4] = {{anchor.x - hw, anchor.y - hh, 0}, {anchor.x + hw, anchor.y - hh, 0},
                                       {anchor.x + hw, anchor.y + hh, 0}, {anchor.x - hw, anchor.y + hh, 0}};
      shape = NewRectangleObject(corners, style->shapeLineStyle, style->shapeShadow);
      if (!shape) return kErrMemory;
      SetSegmentsStyle(shape, kNoKey, kCalloutAsStyle, kCalloutAsStyle);
      const ColorSpec white{{0, 0, 0, 1}, kColorKeyWhite, 1};
      FillSpec* f = OBJ_FillForWrite(shape);
      if (!f) {
        // The shape is not yet a child of the callout, so nothing else would free it.
        OBJ_DisposeList(&shape);
        return kErrMemory;
      }
      SetFillSpecSolid(f, &white);
      break;
    }
    case kCalloutShapeCircle:
      shape = NewEllipseObject(nullptr, &anchor, style->shapeLineStyle, style->shapeShadow, half, 90, 180, 0, 360);
      break;
    case kCalloutShapeTriangle90:
    case kCalloutShapeTriangle270:
    case kCalloutShapePentagon:
    case kCalloutShapeHexagon: {
      const int corners = kind == kCalloutShapePentagon ? 5 : kind == kCalloutShapeHexagon ? 6 : 3;
      // The triangle kinds carry their angle in the name, the pentagon shares 90 with the first,
      // and the hexagon uses 0. Polygons and circles take their size from shapeWidth alone;
      // shapeHeight matters for rectangles.
      const double rotation = kind == kCalloutShapeTriangle270 ? 270 : kind == kCalloutShapeHexagon ? 0 : 90;
      shape = NewRegularPolygonObject(&anchor, corners, nullptr, style->shapeLineStyle, style->shapeShadow, half,
                                      90, rotation);
      break;
    }
    case kCalloutShapeRectangle: {
      const float hw = style->shapeWidth / 2, hh = style->shapeHeight / 2;
      const FloatPoint3D corners[4] = {{anchor.x - hw, anchor.y - hh, 0}, {anchor.x + hw, anchor.y - hh, 0},
                                       {anchor.x + hw, anchor.y + hh, 0}, {anchor.x - hw, anchor.y + hh, 0}};
      shape = NewRectangleObject(corners, style->shapeLineStyle, style->shapeShadow);
      break;
    }
    default:
      return kErrBadHandle;
  }
  if (!shape) return kErrMemory;
  // A type that FindCalloutShape does not recognise could never be found or replaced later, so it
  // is not attached.
  if (!IsCalloutShapeType(OBJ_Type(shape))) {
    OBJ_DisposeList(&shape);
    return kErrBadHandle;
  }
  // A fitted shape already has its pen and white fill, and the style's values would overwrite
  // them.
  if (kind != kCalloutShapeFitted) {
    SetSegmentsStyle(shape, style->shapePen, style->shapeLineStyle, style->shapeShadow);
    // Without memory for it the shape is left unfilled, as before.
    (void)OBJ_CopyFill(shape, &style->shapeFill);
  }
  RecomputeObjectBounds(shape);
  AddChildren(callout, shape, false);
  return 0;
}

// Sends a temporary line from the centre to a point beyond the outline and takes the first
// intersection. For a rectangle 20 by 10 centred on (50, 50), h 0 aims at x = 30 and meets the
// left side at (40, 50).
void ShapeAttachPoint(GrObjectHandle shape, int16_t h, int16_t v, int32_t kind, FloatPoint* out) {
  if (!out) return;
  *out = FloatPoint{0, 0};
  if (!shape) return;
  const FloatBounds3D b = OBJ_Bounds(shape);
  const float w = b.maxX - b.minX, ht = b.maxY - b.minY;
  const FloatPoint c = ShapeCentre(shape, kind);
  FloatPoint3D to{c.x, c.y, 0};
  // A full width from the centre is twice the distance to the side, so the line is sure to cross
  // the outline.
  if (h == 0) to.x = c.x - w;
  else if (h == -1) to.x = c.x + w;
  if (v == 1) to.y = b.maxY + ht;
  else if (v == 3) to.y = b.minY;
  const FloatPoint3D from{c.x, c.y, 0};
  GrObjectHandle line = NewLineObject(&from, &to, nullptr);
  if (!line) return;
  ObjectIntersection hits[8];
  const int32_t n = OBJ_GetHooks()->intersectObjects(line, shape, hits, 8);
  if (n > 0) *out = FloatPoint{hits[0].x, hits[0].y};
  // The line was never added to a document, so it is freed here.
  OBJ_DisposeList(&line);
}

// ---- layout ----------------------------------------------------------------------------------

void LayoutCallout(GrObjectHandle callout, const CalloutStyle* style, DocumentRecord* doc) {
  GrObjectHandle text = FindCalloutText(callout);
  if (!text || !style) return;
  GrObjectHandle leader = FindCalloutLeader(callout);
  // Without a leader the direction counts as 0, which aligns the label as for a leader pointing
  // right unless the placement is 0.
  double d = 0;
  FloatPoint anchor{OBJ_Rec<GrTextObject>(text)->position.x, OBJ_Rec<GrTextObject>(text)->position.y};
  const bool hasLeader = leader && OBJ_PointCount(leader) > 0;
  if (hasLeader) {
    const int32_t n = OBJ_PointCount(leader);
    const FloatPoint3D end = OBJ_PathEnd(leader, n - 1);
    // A leader with a single segment has no earlier end, so its direction is taken from the path's
    // start.
    const FloatPoint3D before = n >= 2 ? OBJ_PathEnd(leader, n - 2) : OBJ_PathStart(leader);
    d = std::atan2(end.y - before.y, end.x - before.x) * kDegrees;
    // atan2 gives -180 to 180, while the bands expect 0 to 360. A segment running from (10, 10) to
    // (0, 0) gives -135, which becomes 225 and falls into the left band.
    if (d < 0) d += 360;
    anchor = FloatPoint{end.x, end.y};
  }
  TextAttributes align{};
  bool first = true;
  GatherTextAttributes(text, &align, kTextAttrAlignment, &first);
  CalloutAlignmentForDirection(d, style->placement, &align.hAlign, &align.vAlign);
  align.styleInfo.alignment = kTEMixedU16;
  ApplyTextAttributes(text, &align, kTextAttrAlignment | kTextAttrKeepCallout);
  const int16_t hCode = align.hAlign, vCode = align.vAlign;

  // Measures of the label, in millimetres.
  char16_t label[512];
  GetCalloutLabel(callout, doc, label, 512, false, style);
  const TextStyle ts = TextStyleOf(text);
  double lw = 0, lh = 0;
  MeasureLabel(label, ts, &lw, &lh);
  const double Ht = lh / kTextPointsPerMm;
  float ascent = 0, descent = 0;
  if (const TEFontProcs* fp = TE_GetFontProcs(); fp && fp->fontMetrics) {
    TE_UseStyleFont(&ts);
    fp->fontMetrics(&ascent, &descent);
  }
  auto* t = OBJ_Rec<GrTextObject>(text);
  // The first line's glyph box: from its bottom (baseline plus descent
  // below the box top) up by the label height.
  const double L = -(TE_GetLineOffset(t->text, 1) + descent) / kTextPointsPerMm;
  const double hbox = t->box.maxY - t->box.minY;
  // L is negative and leads from the top of the box to the bottom of the first line's glyphs; half
  // the label height leads back up to their middle. With L = -5 and Ht = 5 the centre lies 2.5
  // below the top. The bounds are read on each call, so it stays right after a move.
  auto labelCentre = [&]() {
    const FloatBounds3D b = OBJ_Bounds(text);
    return FloatPoint{(b.minX + b.maxX) / 2, static_cast<float>(b.maxY + L + Ht / 2)};
  };

  GrObjectHandle shape = FindCalloutShape(callout);
  if (hasLeader) {
    double dy = 0;
    // With the position in the middle of the box, this puts the glyphs' middle, not the box's, on
    // the anchor. For Ht 5, hbox 6 and L -5 it gives -5.5 + 5 = -0.5: the box top is then at 2.5
    // and the glyph centre at 2.5 - 5 + 2.5 = 0.
    if (vCode == 2) dy = (-Ht - hbox) / 2 - L;
    else if (vCode == 3) dy = Ht - hbox;
    OffsetObject(text, anchor.x - t->position.x, static_cast<float>(anchor.y + dy - t->position.y));
    if (shape) {
      FloatPoint at = ShapeCentre(shape, style->shapeKind);
      // With placement 0 the shape's centre itself goes to the leader's end; otherwise the point
      // where its outline faces the leader does.
      if (style->placement != 0) ShapeAttachPoint(shape, hCode, vCode, style->shapeKind, &at);
      OffsetObject(shape, anchor.x - at.x, anchor.y - at.y);
      // Read again because the shape has just moved. The label then follows into its centre, which
      // replaces the position the text was given above.
      const FloatPoint sc = ShapeCentre(shape, style->shapeKind);
      const FloatPoint lc = labelCentre();
      OffsetObject(text, sc.x - lc.x, sc.y - lc.y);
    }
  } else if (shape) {
    const FloatBounds3D b = OBJ_Bounds(shape);
    const FloatPoint lc = labelCentre();
    // Without a leader the text is the fixed part, and the shape is brought to it.
    OffsetObject(shape, lc.x - (b.minX + b.maxX) / 2, lc.y - (b.minY + b.maxY) / 2);
  }
  RecomputeObjectBounds(callout);
}

int ApplyCalloutStyle(const CalloutStyle* given, GrObjectHandle callout, DocumentRecord* doc) {
  GrCalloutObject* c = Callout(callout);
  if (!c) return kErrBadHandle;
  CalloutStyle style;
  // The scheme the present label was written in. It is needed to decode the label before the new
  // scheme is applied, so it is read before lastNumbering is overwritten.
  int32_t oldScheme = c->lastNumbering;
  if (given) {
    style = *given;
  } else {
    if (!ResolveCalloutStyle(nullptr, callout, doc, &style)) return kErrBadHandle;
    c = Callout(callout);
    oldScheme = c->lastNumbering;
    c->lastNumbering = style.numbering;
  }
  if (GrObjectHandle leader = FindCalloutLeader(callout))
    SetSegmentsStyle(leader, style.leaderPen, style.leaderLineStyle, style.leaderShadow);
  if (GrObjectHandle text = FindCalloutText(callout)) {
    ApplyTextAttributes(text, &style.text, kTextAttrAll | kTextAttrKeepCallout);
    // When a style is passed in, the label is rewritten only if its hotspot flag is set; otherwise
    // the label text stays as it is.
    if (!given || (style.labelFlags & 1)) {
      char16_t label[512];
      // Strips the affixes because SetCalloutLabel puts them on again; otherwise each application
      // would add another pair.
      GetCalloutLabel(callout, doc, label, 512, true, &style);
      const std::u16string read = label;
      const bool digits = label[0] >= u'0' && label[0] <= u'9';
      // Case follows the first character; whatever is not a capital is read as small letters, and
      // a label with no letters gives 0.
      const bool small = !(label[0] >= u'A' && label[0] <= u'Z');
      int32_t value = 0;
      if (digits) {
        // Stops once the value reaches 100000000, so the result has at most nine digits and cannot
        // overflow 32 bits.
        for (size_t i = 0; i < read.size() && read[i] >= u'0' && read[i] <= u'9' && value < 100000000; ++i)
          value = value * 10 + (read[i] - u'0');
      } else {
        value = LettersToNumber(label, small);
      }
      // Brings the shown number to an index counted from 1, the common form between schemes. A
      // label "10" in steps of five from 1 becomes index 3, which capitals then show as "C". A
      // decimal "7" with start 5 also becomes 3. Letters are an index already.
      if (oldScheme == kCalloutNumberFives || (style.numbering == kCalloutNumberFives && oldScheme == kCalloutAsStyle))
        value = StepFiveIndex(value, style.start);
      else if (oldScheme == kCalloutNumberDecimal)
        value = value + 1 - style.start;
      std::u16string next = read;
      // A value that numbering cannot show (below 1) keeps the label as typed.
      if (value >= 1) {
        char16_t letters[16];
        switch (style.numbering) {
          case kCalloutNumberDecimal: {
            // Computed in 64 bits, so a large start cannot overflow. Index 3 with start 10 shows
            // 12.
            const std::string n = std::to_string(int64_t{style.start} + value - 1);
            next.assign(n.begin(), n.end());
            break;
          }
          case kCalloutNumberCapitals:
          case kCalloutNumberSmall:
            NumberToLetters(value, letters, 16, style.numbering == kCalloutNumberSmall);
            next = letters;
            break;
          case kCalloutNumberFives: {
            const std::string n = std::to_string(StepFiveValue(value, style.start));
            next.assign(n.begin(), n.end());
            break;
          }
          default:
            break;
        }
      }
      // An empty label is not written, since SetCalloutLabel would refuse it; the text then keeps
      // what it has.
      if (!next.empty()) SetCalloutLabel(callout, doc, next.c_str(), &style);
    }
    if (style.labelFlags == 0) DropCalloutTextInfo(callout, doc);
  }
  // Comes after the label and its attributes are set, because a fitted shape is measured from
  // them.
  CreateCalloutShape(callout, &style, doc, style.shapeKind);
  LayoutCallout(callout, &style, doc);
  // Puts the leader back at the end, behind the shape that was just appended.
  ReorderCalloutChildren(callout);
  RecomputeObjectBounds(callout);
  return 0;
}
