// textobject.cpp: text object geometry, attributes, fitting, scaling,
// splitting and replacing the text.
#include "engine/document/model/textobject.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/callout.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Null for an object of another type, which turns the functions below into no-ops for it. They
// fetch the record again after calls that change the selection, the styles or the frame, and do
// not keep one pointer across them.
GrTextObject* TextRec(GrObjectHandle obj) {
  return OBJ_Type(obj) == GROBJ_TEXT ? OBJ_Rec<GrTextObject>(obj) : nullptr;
}

// Selects every character of the text (a selection needs its nodes: a
// short text is made long; out of memory nothing is selected).
void SelectAll(TEHandle te) {
  const Handle first = TE_FirstParagraph(te);
  if (!first) return;
  // The end of the selection is the length of the last paragraph in the chain; with one paragraph,
  // first and last are the same handle.
  Handle last = first;
  while (TE_Para(last)->header.next) last = TE_Para(last)->header.next;
  TEPosition a{}, b{};
  if (!TE_IndexToPosition(te, first, 0, &a)) return;
  if (!TE_IndexToPosition(te, last, TE_ParagraphLength(last), &b)) return;
  TE_SetSelectionPositions(te, &b, &a);
  TE_MarkSelection(te, 1);
}

// Compares bytes, so every field counts, whether or not the colour's kind uses it, and 0.0 and
// -0.0 are different.
bool ColorEqual(const ColorSpec& a, const ColorSpec& b) {
  return std::memcmp(&a, &b, sizeof(ColorSpec)) == 0;
}

// Copies (first) or merges one scalar; mixed when the values differ.
template <typename T>
void Merge(T* into, T value, bool first, T mixed) {
  // Mixed is sticky: sizes 10, 10, 12 give 10, 10, mixed, and a further 10 differs from the mixed
  // value and leaves it mixed. The caller's mixed value must therefore lie outside the field's
  // real values wherever the two have to be told apart.
  if (first) *into = value;
  else if (*into != value) *into = mixed;
}

// Being mixed is marked in the reference field alone; the other fields keep the first colour. Test
// for it with the reference, not by comparing whole colours.
void MergeColor(ColorSpec* into, const ColorSpec& value, bool first) {
  if (first) *into = value;
  else if (into->reference != kColorRefMixed && !ColorEqual(*into, value))
    into->reference = kColorRefMixed;
}

// Not while bounds are suspended (a text being made, whose bounds its maker
// takes once it is placed): nothing would be stored.
void StoreAlignedBounds(GrObjectHandle obj) {
  if (!(EngineStateFlags & kEngBoundsSuspended)) RecomputeObjectBounds(obj);
}

}  // namespace

// The identity for anything but a text object, so a caller can transform with the result
// unconditionally.
Matrix3 TextObjectMatrix(GrObjectHandle obj) {
  Matrix3 m = kIdentityMatrix3;
  if (const GrTextObject* t = TextRec(obj)) m = OBJ_TextMatrix3(t);
  return m;
}

// ---- geometry --------------------------------------------------------------

void TextAlignmentOffset(GrObjectHandle obj, FloatPoint* point) {
  // Puts a box of no size at the point, lets AlignTextBounds shift it and reads the corner back.
  // The initialiser runs minY, minX, maxY, maxX, hence y before x.
  if (!TextRec(obj) || !point) return;
  FloatBounds b{point->y, point->x, point->y, point->x};
  AlignTextBounds(obj, &b);
  point->x = b.minX;
  point->y = b.minY;
}

// *point goes in as an offset for the box and comes out as the anchor. With a box of x 0..40 and y
// -10..0, the point (100, 50), hAlign 1 and vAlign 2, the moved box is x 100..140 and y 40..50,
// and the answer is (120, 45).
void TextAnchorPoint(GrObjectHandle obj, const FloatBounds* box, FloatPoint* point) {
  const GrTextObject* t = TextRec(obj);
  if (!t || !point) return;
  FloatBounds b = box ? *box : t->box;
  b.minX += point->x;
  b.maxX += point->x;
  b.minY += point->y;
  b.maxY += point->y;
  if (t->hAlign == -1) point->x = b.maxX;
  else if (t->hAlign == 1) point->x = (b.minX + b.maxX) / 2;
  else point->x = b.minX;
  if (t->vAlign == 2) point->y = (b.minY + b.maxY) / 2;
  else if (t->vAlign == 3) point->y = b.minY;
  else if (t->vAlign == 4)
    point->y = static_cast<float>(b.maxY - (t->text ? TE_GetLineOffset(t->text, 1) / kTextPointsPerMm : 0));
  else point->y = b.maxY;
}

void TextPointToWorld(const FloatPoint* layout, GrObjectHandle obj, FloatPoint* out) {
  if (!layout || !out) return;
  // Points become millimetres and y changes sign: the layout point (28.346457, 56.692914) becomes
  // (10, -20).
  FloatPoint p{static_cast<float>(layout->x / kTextPointsPerMm),
               static_cast<float>(-(layout->y / kTextPointsPerMm))};
  if (const GrTextObject* t = TextRec(obj)) {
    // The matrix works about the object's origin, so the alignment offset has to be added before
    // it and the position after it. In another order a turned or scaled text would land elsewhere.
    TextAlignmentOffset(obj, &p);
    const Matrix3 m = TextObjectMatrix(obj);
    MTX_TransformPoint3(&m, &p, &p);
    p.x += t->position.x;
    p.y += t->position.y;
  }
  *out = p;
}

namespace {

// The box of a text object from its frame or laid-out bounds `f` (layout
// space), then its bounds.
void FitTextBox(GrTextObject* t, const FloatBounds& f, GrObjectHandle obj) {
  // Turning y round swaps the edges: the layout's bottom gives minY and its top maxY, which keeps
  // min below max. A frame from top 0 to bottom 28.346457 gives a box of y -10..0.
  t->box.minY = static_cast<float>(-TE_Bottom(f) / kTextPointsPerMm);
  t->box.minX = static_cast<float>(TE_Left(f) / kTextPointsPerMm);
  t->box.maxY = static_cast<float>(-TE_Top(f) / kTextPointsPerMm);
  t->box.maxX = static_cast<float>(TE_Right(f) / kTextPointsPerMm);
  StoreAlignedBounds(obj);
}

}  // namespace

void FitTextBoxToLayout(TEHandle text, GrObjectHandle obj) {
  GrTextObject* t = TextRec(obj);
  if (!t || !text) return;
  FloatBounds f{};
  // The frame is preferred to the laid-out bounds, so a text set in an area keeps a box of that
  // area even where its lines fill less of it.
  TE_GetFrame(text, &f);
  const TETextRecord* r = TE_Record(text);
  // A frame without a width limit or without height leaves the laid-out
  // bounds as the box.
  if (!(TE_Bottom(f) != TE_Top(f)) || !(TE_Right(f) != TE_Left(f)) ||
      TE_Right(f) >= kTENoWidthLimit)
    f = r->textBounds;
  FitTextBox(t, f, obj);
}

int UpdateTextObject(GrObjectHandle obj) {
  GrTextObject* t = TextRec(obj);
  if (!t || !t->text) return 0;
  // The layout comes first because the box may be taken from the bounds it computes. Box and
  // bounds are fitted even when the layout reports an error, and that status is what the caller
  // gets.
  const int st = TE_CalText(t->text);
  FitTextBoxToLayout(OBJ_Rec<GrTextObject>(obj)->text, obj);
  return st;
}

int UpdateTextObjectTransformed(GrObjectHandle obj, const Matrix3*) {
  // Hotspot regions follow the object through the links layer; without one
  // installed only box and bounds need bringing up to date.
  return UpdateTextObject(obj);
}

// ---- attributes ------------------------------------------------------------

void GatherTextAttributes(GrObjectHandle obj, TextAttributes* a, int32_t mask, bool* first) {
  GrTextObject* t = TextRec(obj);
  if (!t || !t->text || !a || !first) return;
  TEHandle te = t->text;
  // On the first object the fields are copied, since *a holds nothing to compare with yet; on
  // later ones they are merged. The flag is read once here and cleared at the end, so one call
  // treats all its fields alike.
  const bool f = *first;
  // A short text is one run: the style and colours at its caret are the
  // whole text's, and it stays short (it is asked while it is saved and
  // exported).
  if (!TE_IsShort(te)) SelectAll(te);
  TEStyleInfo s{};
  TE_GetStyle(te, &s, true);
  Handle itemData = TE_MixedHandle();
  // True when one item of colour data covers the selection. The handle then belongs to this
  // function and is disposed of below, after the colours have been copied out of it.
  const bool single = TE_GetSelectedItemData(te, &itemData);
  TE_CollapseSelection(te, kTEMoveStartSide);
  t = OBJ_Rec<GrTextObject>(obj);

  TextStyle& o = a->styleInfo.style;
  if (mask & kTextAttrParaStyle) Merge(&a->styleInfo.paraStyleId, s.paraStyleId, f, kTEMixedI32);
  if (mask & kTextAttrFont) Merge<uint16_t>(&o.fontId, s.style.fontId, f, kTEMixedU16);
  if (mask & kTextAttrFace) Merge<uint16_t>(&o.face, s.style.face, f, kTEMixedU16);
  if (mask & kTextAttrSize) Merge(&o.size, s.style.size, f, kTEMixedF32);
  if (mask & kTextAttrLineSpacing) Merge(&o.lineSpacing, s.style.lineSpacing, f, kTEMixedF32);
  if (mask & kTextAttrBaselineShift) Merge(&o.baselineShift, s.style.baselineShift, f, kTEMixedF32);
  if (mask & kTextAttrCharSpacing) Merge(&o.charSpacing, s.style.charSpacing, f, kTEMixedF32);
  if (mask & kTextAttrClientValue) Merge(&o.clientValue, s.style.clientValue, f, kTEMixedI32);
  if (mask & kTextAttrTabStops) {
    // The handle is taken over without a copy. The mixed handle is a marker and not a list of
    // stops, so it is tested for on both sides before the stops themselves are compared.
    if (f) a->styleInfo.tabStops = s.tabStops;
    else if (a->styleInfo.tabStops != TE_MixedHandle() &&
             (s.tabStops == TE_MixedHandle() || !TE_EqualTabStops(a->styleInfo.tabStops, s.tabStops)))
      a->styleInfo.tabStops = TE_MixedHandle();
  }
  if (mask & kTextAttrAlignment) {
    Merge<uint16_t>(&a->styleInfo.alignment, s.alignment, f, kTEMixedU16);
    // The 16-bit mixed value is narrowed to the signed type of the alignment codes.
    // ApplyTextAttributes makes the same cast before comparing, and the two must stay alike.
    Merge<int16_t>(&a->hAlign, t->hAlign, f, static_cast<int16_t>(kTEMixedU16));
    Merge<int16_t>(&a->vAlign, t->vAlign, f, static_cast<int16_t>(kTEMixedU16));
  }
  if (mask & kTextAttrColors) {
    Merge(&a->textValue, t->textValue, f, kTEMixedF32);
    // Once both colours are mixed, no further text can change the result.
    if (f || a->second.reference != kColorRefMixed || a->text.reference != kColorRefMixed) {
      if (single) {
        // Without item data, or with a block too small to hold both colours, the text counts as
        // having no second colour and black characters.
        TextRunColors c{kNoColorSpec, kBlackColorSpec};
        if (itemData && SL_GetHandleSize(itemData) >= int32_t(sizeof(c)))
          std::memcpy(&c, SL_HandleData(itemData), sizeof(c));
        MergeColor(&a->second, c.second, f);
        MergeColor(&a->text, c.text, f);
      } else {
        // Several items of colour data make both colours mixed, even where the items differ in one
        // of the two.
        a->second.reference = kColorRefMixed;
        a->text.reference = kColorRefMixed;
      }
    }
  }
  if (single && itemData) SL_DisposeHandle(itemData);
  if (mask & kTextAttrFrame) {
    const GrTextFrame& fr = *OBJ_TextFrame(t);
    Merge(&a->frameLineWidth, fr.frameLineWidth, f, kTEMixedF32);
    MergeColor(&a->frameOutline, fr.frameOutline, f);
    MergeColor(&a->frameFill, fr.frameFill, f);
    Merge(&a->frameWidth, fr.frameWidth, f, kTEMixedF32);
    Merge(&a->frameHeight, fr.frameHeight, f, kTEMixedF32);
    // These two fields have no mixed value: texts that differ give 0, which ApplyTextAttributes
    // takes as an ordinary value.
    Merge<uint8_t>(&a->frameKind, fr.frameKind, f, 0);
    Merge<uint8_t>(&a->frameFollowsBox, fr.frameFollowsBox, f, 0);
  }
  *first = false;
}

// Object fields are written to the record, while styles and colours go to the text engine over a
// selection of the whole text. Each step notes whether it changed something, and layout, box and
// bounds are renewed once at the end, and not at all when nothing changed.
bool ApplyTextAttributes(GrObjectHandle obj, const TextAttributes* a, int32_t mask) {
  GrTextObject* t = TextRec(obj);
  if (!t || !t->text || !a) return false;
  const TextStyle& s = a->styleInfo.style;
  // A mixed field gets no bit in the engine's mask, so a gathered set can be applied to a text
  // with several fonts or sizes and each run keeps its own.
  int32_t teMask = 0;
  if ((mask & kTextAttrParaStyle) && a->styleInfo.paraStyleId != kTEMixedI32) teMask |= kTEMaskParagraphStyle;
  if ((mask & kTextAttrTabStops) && a->styleInfo.tabStops != TE_MixedHandle()) teMask |= kTEMaskTabStops;
  if ((mask & kTextAttrFont) && s.fontId != kTEMixedU16) teMask |= kTEMaskFont;
  if ((mask & kTextAttrSize) && s.size != kTEMixedF32) teMask |= kTEMaskSize;
  if ((mask & kTextAttrFace) && s.face != kTEMixedU16) teMask |= kTEMaskFace;
  if ((mask & kTextAttrCharSpacing) && s.charSpacing != kTEMixedF32) teMask |= kTEMaskCharSpacing;
  if ((mask & kTextAttrLineSpacing) && s.lineSpacing != kTEMixedF32) teMask |= kTEMaskLineSpacing;
  if ((mask & kTextAttrBaselineShift) && s.baselineShift != kTEMixedF32) teMask |= kTEMaskBaselineShift;
  if ((mask & kTextAttrClientValue) && s.clientValue != kTEMixedI32) teMask |= kTEMaskClientValue;

  // A copy, because the paragraph alignment may be replaced below while the caller's attributes
  // are const.
  TEStyleInfo info = a->styleInfo;
  bool alignChanged = false;
  bool changed = false;
  if (mask & kTextAttrAlignment) {
    const int16_t mixed = static_cast<int16_t>(kTEMixedU16);
    if (a->hAlign != mixed) {
      // The comparison uses the code after OBJ_TextAlignCode, the form that is stored; a raw code
      // could differ from the stored one and report a change that is none.
      alignChanged |= t->hAlign != OBJ_TextAlignCode(a->hAlign);
      t->hAlign = OBJ_TextAlignCode(a->hAlign);
      // The object's alignment decides the paragraphs' as well: -1 sets them right, 1 centred and
      // the rest left, whatever styleInfo.alignment says. That field counts when hAlign is mixed.
      info.alignment = a->hAlign == -1 ? kTEAlignRight : a->hAlign == 1 ? kTEAlignCentre : kTEAlignLeft;
      teMask |= 0xF000;
    } else if (a->styleInfo.alignment != kTEMixedU16) {
      teMask |= 0xF000;
    }
    if (a->vAlign != mixed) {
      alignChanged |= t->vAlign != OBJ_TextAlignCode(a->vAlign);
      t->vAlign = OBJ_TextAlignCode(a->vAlign);
    }
  }
  // One colour that is not mixed is enough, since the other is filled in from the text below.
  const bool colors = (mask & kTextAttrColors) &&
                      (a->second.reference != kColorRefMixed || a->text.reference != kColorRefMixed);
  if (teMask || colors) {
    TEHandle te = t->text;
    SelectAll(te);
    if (teMask && TE_SetStyle(te, teMask, &info)) changed = true;
    if (colors) {
      // Colours that are mixed keep the text's own: take them from the
      // text's single state where there is one.
      TextRunColors c{kNoColorSpec, kBlackColorSpec};
      // Both colours are stored in one block, so setting one means writing the other too. Where
      // the text has no single item, a colour that was left mixed becomes the default: none for
      // the second, black for the characters.
      Handle cur = TE_MixedHandle();
      if (TE_GetSelectedItemData(te, &cur) && cur) {
        if (SL_GetHandleSize(cur) >= int32_t(sizeof(c))) std::memcpy(&c, SL_HandleData(cur), sizeof(c));
        SL_DisposeHandle(cur);
      }
      if (a->second.reference != kColorRefMixed) c.second = a->second;
      if (a->text.reference != kColorRefMixed) c.text = a->text;
      Handle data = nullptr;
      if (SL_NewHandleFromBytes(sizeof(c), &data, &c) == 0) {
        if (TE_ReplaceSelectionWithItem(te, data) == 0) changed = true;
        SL_DisposeHandle(data);
      }
    }
    // Ends with the selection collapsed at the start, as GatherTextAttributes does, and then
    // fetches the record again before its fields are used.
    TE_CollapseSelection(te, kTEMoveStartSide);
    t = OBJ_Rec<GrTextObject>(obj);
  }
  if (mask & kTextAttrColors) {
    if (a->textValue != kTEMixedF32 && t->textValue != a->textValue) {
      t->textValue = a->textValue;
      changed = true;
    }
  }
  if (mask & kTextAttrFrame) {
    // Works on a copy, so that the result can be compared with the stored frame and a block is set
    // just when something differs.
    GrTextFrame fr = *OBJ_TextFrame(t);
    if (a->frameLineWidth != kTEMixedF32) fr.frameLineWidth = a->frameLineWidth;
    if (a->frameOutline.reference != kColorRefMixed) fr.frameOutline = a->frameOutline;
    if (a->frameFill.reference != kColorRefMixed) fr.frameFill = a->frameFill;
    fr.frameKind = a->frameKind;
    fr.frameFollowsBox = a->frameFollowsBox;
    if (a->frameWidth != kTEMixedF32) fr.frameWidth = a->frameWidth;
    if (a->frameHeight != kTEMixedF32) fr.frameHeight = a->frameHeight;
    // Out of memory for a frame block the text keeps its frame.
    if (!OBJ_SameTextFrame(&fr, OBJ_TextFrame(t)) && OBJ_SetTextFrame(obj, &fr) == 0) changed = true;
    t = OBJ_Rec<GrTextObject>(obj);
  }
  // An alignment code moves the box against the origin even if the text engine reported no change,
  // so it needs the refit as well.
  changed |= alignChanged;
  if (changed) {
    // The text must be laid out before the callout, whose layout places a label that may just have
    // changed its size.
    UpdateTextObject(obj);
    // A callout's label keeps its place at the leader's end.
    GrObjectHandle parent = OBJ_Header(obj)->parent;
    if (!(mask & kTextAttrKeepCallout) && OBJ_Type(parent) == GROBJ_CALLOUT) {
      DocumentRecord* doc = OBJ_CurrentDocument();
      CalloutStyle style;
      if (ResolveCalloutStyle(nullptr, parent, doc, &style)) LayoutCallout(parent, &style, doc);
    }
  }
  return changed;
}

namespace {

// The single size of a resizable text; kTEMixedF32 otherwise.
float ResizableTextSize(GrObjectHandle obj, TextAttributes* a) {
  const GrTextObject* t = TextRec(obj);
  if (!t || !t->text || OBJ_Type(OBJ_Header(obj)->parent) == GROBJ_CALLOUT) return kTEMixedF32;
  bool first = true;
  GatherTextAttributes(obj, a, kTextAttrSize, &first);
  return a->styleInfo.style.size;
}

// Written as !(size > 0), the test turns away a NaN as well as zero and negative sizes. The old
// size is returned only when the new one was really applied, so a caller restores nothing that was
// not changed.
float ResizeText(GrObjectHandle obj, TextAttributes* a, float old, float size) {
  if (old == kTEMixedF32 || !(size > 0)) return kTEMixedF32;
  a->styleInfo.style.size = size;
  return ApplyTextAttributes(obj, a, kTextAttrSize | kTextAttrKeepCallout) ? old : kTEMixedF32;
}

}  // namespace

float TextSetSize(GrObjectHandle obj, float size) {
  TextAttributes a{};
  const float old = ResizableTextSize(obj, &a);
  return ResizeText(obj, &a, old, size);
}

// A text of size 12 scaled by 1.5 is set to 18 and 12 is returned; TextSetSize with 12 then brings
// it back. A negative factor gives a negative size, which ResizeText refuses.
float TextScaleSize(GrObjectHandle obj, float factor) {
  if (factor == 0 || factor == 1) return kTEMixedF32;
  TextAttributes a{};
  const float old = ResizableTextSize(obj, &a);
  // For a text of several sizes the product is meaningless, but ResizeText looks at the old size
  // first and stops there.
  return ResizeText(obj, &a, old, old * factor);
}

bool ApplyTextAttributesToTree(GrObjectHandle obj, const TextAttributes* a, int32_t mask) {
  if (!obj) return false;
  bool changed = false;
  bool childChanged = false;
  // The operator |= evaluates its right side each time, so the siblings after a changed child are
  // still visited; a || with the flag on the left would skip them.
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next)
    childChanged |= ApplyTextAttributesToTree(c, a, mask);
  // A container's bounds depend on its children, so they are renewed after the whole subtree below
  // it is done. An unchanged subtree costs nothing here.
  if (childChanged) RecomputeObjectBounds(obj);
  if (OBJ_Type(obj) == GROBJ_TEXT) changed = ApplyTextAttributes(obj, a, mask);
  return changed || childChanged;
}

bool EqualTextAttributes(const TextAttributes* a, const TextAttributes* b) {
  if (!a || !b) return false;
  if (!TE_EqualStyleInfo(&a->styleInfo, &b->styleInfo)) return false;
  // The same handle on both sides is equal, be it null or the mixed marker. A marker on one side
  // alone is unequal, and TE_EqualTabStops is not called with it.
  const bool tabsEqual = a->styleInfo.tabStops == b->styleInfo.tabStops ||
                         (a->styleInfo.tabStops != TE_MixedHandle() && b->styleInfo.tabStops != TE_MixedHandle() &&
                          TE_EqualTabStops(a->styleInfo.tabStops, b->styleInfo.tabStops));
  return tabsEqual && a->hAlign == b->hAlign && a->vAlign == b->vAlign &&
         a->textValue == b->textValue && a->frameLineWidth == b->frameLineWidth &&
         ColorEqual(a->second, b->second) && ColorEqual(a->text, b->text) &&
         ColorEqual(a->frameOutline, b->frameOutline) && ColorEqual(a->frameFill, b->frameFill) &&
         a->frameWidth == b->frameWidth && a->frameHeight == b->frameHeight &&
         a->frameKind == b->frameKind && a->frameFollowsBox == b->frameFollowsBox;
}

// Both pointers must be valid, unlike in EqualTextAttributes, which answers false for null.
// SplitTextObject uses this to decide where a new part begins.
bool TextAttributesDiffer(const TextAttributes* a, const TextAttributes* b, int32_t mask) {
  const TextStyle& x = a->styleInfo.style;
  const TextStyle& y = b->styleInfo.style;
  if ((mask & kTextAttrFont) && x.fontId != y.fontId) return true;
  if ((mask & kTextAttrSize) && x.size != y.size) return true;
  if ((mask & kTextAttrFace) && x.face != y.face) return true;
  if ((mask & kTextAttrCharSpacing) && x.charSpacing != y.charSpacing) return true;
  if ((mask & kTextAttrLineSpacing) && x.lineSpacing != y.lineSpacing) return true;
  if ((mask & kTextAttrBaselineShift) && x.baselineShift != y.baselineShift) return true;
  if ((mask & kTextAttrClientValue) && x.clientValue != y.clientValue) return true;
  if ((mask & kTextAttrParaStyle) && a->styleInfo.paraStyleId != b->styleInfo.paraStyleId) return true;
  if ((mask & kTextAttrAlignment) &&
      (a->styleInfo.alignment != b->styleInfo.alignment || a->hAlign != b->hAlign || a->vAlign != b->vAlign))
    return true;
  if ((mask & kTextAttrColors) &&
      (!ColorEqual(a->second, b->second) || !ColorEqual(a->text, b->text) ||
       std::fabs(a->textValue - b->textValue) > 0.1f))
    return true;
  if ((mask & kTextAttrFrame) &&
      (a->frameLineWidth != b->frameLineWidth || !ColorEqual(a->frameOutline, b->frameOutline) ||
       !ColorEqual(a->frameFill, b->frameFill) || a->frameWidth != b->frameWidth ||
       a->frameHeight != b->frameHeight || a->frameKind != b->frameKind ||
       a->frameFollowsBox != b->frameFollowsBox))
    return true;
  if ((mask & kTextAttrTabStops) && !TE_EqualTabStops(a->styleInfo.tabStops, b->styleInfo.tabStops)) return true;
  return false;
}

// ---- scaling -----------------------------------------------------------------

namespace {

// Handed through TE_UpdateRuns to ScaleElementProc. It lives on the caller's stack and is valid
// for that one walk.
struct ScaleData {
  double factor;
  TEElementProc previous;
  bool failed;  // a run's scaled style could not be stored
};

// Handles the run update and passes other messages to the procedure that was installed before, so
// the text's colour data is still served during the walk.
bool ScaleElementProc(TEHandle text, int32_t message, void* element, void* data) {
  auto* sd = static_cast<ScaleData*>(data);
  if (message != kTEMsgUpdateRun || !sd) return sd && sd->previous ? sd->previous(text, message, element, data) : false;
  auto* run = static_cast<TERunInfo*>(element);
  TextStyle base{};
  const bool hasBase = TE_GetBaseStyle(run->paraStyleId, &base);
  const float k = static_cast<float>(sd->factor);
  TextStyle s{};
  // A run with a style is scaled in place: copied out, changed and copied back into the same
  // handle, which needs no memory and cannot fail.
  if (run->style && SL_GetHandleSize(run->style) >= int32_t(sizeof(TextStyle))) {
    std::memcpy(&s, SL_HandleData(run->style), sizeof(s));
    // A mixed field means that the run leaves the value to its paragraph format. The scaled format
    // value is written into the run: format size 10 and factor 1.5 give the run 15, and the format
    // itself, which other texts may share, stays as it is.
    if (s.size != kTEMixedF32) s.size *= k;
    else if (hasBase) s.size = base.size * k;
    // Automatic line spacing is a marker and not a length; multiplied, it would turn into a fixed
    // spacing.
    if (s.lineSpacing != kTEMixedF32) {
      if (s.lineSpacing != kTEAutoLineSpacing) s.lineSpacing *= k;
    } else if (hasBase && base.lineSpacing != kTEAutoLineSpacing) {
      s.lineSpacing = base.lineSpacing * k;
    }
    if (s.baselineShift != kTEMixedF32) s.baselineShift *= k;
    else if (hasBase) s.baselineShift = base.baselineShift * k;
    std::memcpy(SL_HandleData(run->style), &s, sizeof(s));
    return true;
  }
  // A run without a style takes the format's size and shift, scaled.
  TE_SetMixedStyle(&s);
  // Without a base style the run counts as size 12 with no shift, so a factor of 2 gives 24 and 0.
  s.size = (hasBase ? base.size : 12.0f) * k;
  s.baselineShift = (hasBase ? base.baselineShift : 0.0f) * k;
  Handle h = nullptr;
  // The new handle passes to the run. A failure is just noted, and the walk goes on so that
  // ScaleTextObject can report it at the end.
  if (SL_NewHandleFromBytes(sizeof(s), &h, &s) == 0) run->style = h;
  else sd->failed = true;
  return true;
}

}  // namespace

int ScaleTextObject(double factor, GrObjectHandle obj) {
  GrTextObject* t = TextRec(obj);
  if (!t || !t->text || std::fabs(factor - 1) < 1e-7) return kNoErr;
  GrTextFrame frame = *OBJ_TextFrame(t);
  // The frame goes first: if its block cannot be stored, the function returns before a run has
  // been touched.
  frame.frameWidth = static_cast<float>(frame.frameWidth * factor);
  frame.frameHeight = static_cast<float>(frame.frameHeight * factor);
  if (const int st = OBJ_SetTextFrame(obj, &frame)) return st;
  t = OBJ_Rec<GrTextObject>(obj);
  TEHandle te = t->text;
  ScaleData sd{factor, TE_GetElementProc(te), false};
  // Installed for the walk alone. The earlier procedure has to be back before the layout below,
  // which does not pass a ScaleData.
  TE_SetElementProc(te, ScaleElementProc);
  const int st = TE_UpdateRuns(te, &sd);
  TE_SetElementProc(te, sd.previous);
  const Matrix3 m = TextObjectMatrix(obj);
  UpdateTextObjectTransformed(obj, &m);
  // The walk's good status is 1, not 0; another value goes to the caller as it is, and after a 1
  // the noted failure decides.
  if (st != 1) return st;
  return sd.failed ? kErrMemory : kNoErr;
}

// ---- breaks ------------------------------------------------------------------

namespace {

// The order of events matters: textAfter can become true only once sawBreak is, so a break at the
// end of the text does not count.
struct BreakProbe {
  bool sawBreak = false;
  bool textAfter = false;
};

// Takes the place of the drawing procedure, so the walk looks at the runs and paints nothing.
// Changes of item data are acknowledged and ignored.
bool BreakProbeProc(TEHandle, int32_t message, void* element, void* data) {
  auto* p = static_cast<BreakProbe*>(data);
  if (message == kTEMsgDraw && p) {
    auto* run = static_cast<TERunInfo*>(element);
    if (run->kind == kTEFragTab || run->kind == kTEFragLineEnd) p->sawBreak = true;
    else if (run->kind == kTEFragText && run->count > 0 && p->sawBreak) p->textAfter = true;
    return true;
  }
  return message == kTEMsgItemState;
}

}  // namespace

// "ab", a tab and "cd" answer true, as do a tab and "ab"; "ab" followed by a tab answers false.
// The earlier procedure is put back before returning, whatever the walk's status.
bool TextHasBreaks(TEHandle text) {
  if (!text) return false;
  BreakProbe p;
  const TEElementProc prev = TE_GetElementProc(text);
  TE_SetElementProc(text, BreakProbeProc);
  // A walk cut short (no memory for a paragraph mark's style) has seen
  // only part of the text: it finds the breaks it reached.
  (void)TE_Draw(text, &p);
  TE_SetElementProc(text, prev);
  return p.textAfter;
}

// ---- replacing the text ---------------------------------------------------------

int SetTextObjectString(GrObjectHandle obj, const char16_t* str) {
  GrTextObject* t = TextRec(obj);
  if (!t || !t->text || !str || !str[0]) return kErrBadHandle;
  TextAttributes a{};
  bool first = true;
  // The new text is built beside the old one and exchanged for it at the very end, so each failure
  // before that leaves the object with its old text.
  GatherTextAttributes(obj, &a, kTextAttrAll, &first);
  t = OBJ_Rec<GrTextObject>(obj);
  // The gathered tab stops belong to the old text: keep a copy.
  Handle tabs = nullptr;
  if (a.styleInfo.tabStops && a.styleInfo.tabStops != TE_MixedHandle() &&
      SL_DuplicateHandle(a.styleInfo.tabStops, &tabs) != 0)
    return kErrMemory;
  TEStyleInfo info = a.styleInfo;
  info.tabStops = a.styleInfo.tabStops == TE_MixedHandle() ? nullptr : tabs;
  // A new text needs one definite value where the old one had several: paragraph style 1, left
  // alignment, no second colour and black characters.
  if (info.paraStyleId == kTEMixedI32) info.paraStyleId = 1;
  if (info.alignment == kTEMixedU16) info.alignment = kTEAlignLeft;
  TextRunColors c{a.second.reference == kColorRefMixed ? kNoColorSpec : a.second,
                  a.text.reference == kColorRefMixed ? kBlackColorSpec : a.text};
  FloatBounds frame{};
  TE_GetFrame(t->text, &frame);
  // The same test as in FitTextBoxToLayout. A text with a real area keeps that frame, and another
  // is made without one, so that its box follows its lines.
  const bool hasArea = TE_Bottom(frame) != TE_Top(frame) && TE_Right(frame) != TE_Left(frame) &&
                       TE_Right(frame) < kTENoWidthLimit;
  Handle data = nullptr;
  if (SL_NewHandleFromBytes(sizeof(c), &data, &c) != 0) {
    SL_DisposeHandle(tabs);
    return kErrMemory;
  }
  TEHandle te = nullptr;
  int st = TE_New(hasArea ? &frame : nullptr, &te, &info, data);
  SL_DisposeHandle(data);
  if (st == 0) {
    int32_t n = 0;
    while (str[n]) ++n;
    st = TE_InsertText(n, te, str, &info);
  }
  // Freed after the insertion, not before, because info passes this copy to TE_InsertText as well
  // as to TE_New.
  SL_DisposeHandle(tabs);
  if (st != 0) {
    TE_Dispose(&te);
    return st;
  }
  t = OBJ_Rec<GrTextObject>(obj);
  TEHandle old = t->text;
  // The old text goes only now that its replacement is complete. It owned the tab stops that were
  // gathered from it, so a.styleInfo.tabStops must not be used from here on.
  TE_Dispose(&old);
  t->text = te;
  return UpdateTextObject(obj);
}

// ---- matrix factors ---------------------------------------------------------------

double MatrixScaleFactor(const Matrix3* m) {
  double f = 1;
  if (MTX_GetUniformScale3(m, &f)) return f;
  // Without a uniform scale the answer is the mean length of the two rows of the matrix's 2x2
  // part: a scale of 2 by 4 gives 3.
  const double a = std::hypot(m->m[0], m->m[1]);
  const double b = std::hypot(m->m[3], m->m[4]);
  return (a + b) / 2;
}

bool MatrixTextScale(const Matrix3* m, double* factor) {
  double f = 1;
  if (MTX_GetUniformScale3(m, &f)) {
    if (std::fabs(f - 1) < 0.0001) return false;
    *factor = f;
    return true;
  }
  double big = 0;
  for (int i : {0, 1, 3, 4}) big = std::fmax(big, std::fabs(m->m[i]));
  if (big < 0.1) {
    *factor = big;
    return true;
  }
  return false;
}

// ---- the layout of new texts ------------------------------------------------------------

void TXO_LayoutNewText(GrObjectHandle obj, const FloatBounds* box) {
  // Laid out before the anchor is taken, because vertical alignment 4 asks the text for the offset
  // of its first line.
  UpdateTextObject(obj);
  GrTextObject* t = TextRec(obj);
  if (!t || !box) return;
  // A given box is the frame the text was set in: the origin becomes the
  // box's anchor point for the object's alignment.
  FloatPoint p{t->position.x, t->position.y};
  // The box is relative to the position: p goes in as the old origin and comes back as the anchor
  // in drawing coordinates. The bounds were taken at the old origin and have to be computed again
  // after the move.
  TextAnchorPoint(obj, box, &p);
  t->position.x = p.x;
  t->position.y = p.y;
  RecomputeObjectBounds(obj);
}

bool LayOutNewTextInStyle(GrObjectHandle obj, const TEShortStyle& style) {
  // The shortcut stands in for TXO_LayoutNewText alone. With another hook installed the caller
  // gets false and has to go through that hook.
  if (OBJ_GetHooks()->layoutText != TXO_LayoutNewText) return false;
  // TXO_LayoutNewText(obj, null): UpdateTextObject, its status dropped.
  const GrTextObject* t = TextRec(obj);
  // True although nothing was laid out: the regular hook would do nothing here either, so the
  // caller has no more to do.
  if (!t || !t->text) return true;
  TE_CalShortTextInStyle(t->text, style);
  // FitTextBoxToLayout of a text made without a frame (no width limit):
  // its laid-out bounds are its box.
  const TETextRecord* r = TE_Record(t->text);
  QOR_ASSERT(!r->frame);
  FitTextBox(OBJ_Rec<GrTextObject>(obj), r->textBounds, obj);
  return true;
}

// ---- splitting ------------------------------------------------------------------------

namespace {

// One drawn run copied out of the walk, so that parts can be made after it has ended. Characters
// and style are filled for text runs; the origin is in layout space, in points with y down.
struct SplitFragment {
  int32_t kind;
  std::u16string chars;
  FloatPoint origin;
  int32_t paraStyleId;
  TextStyle style;
  TextRunColors colors;
};

// Colours arrive in a message of their own ahead of the runs they apply to, so the current pair is
// kept here and copied into each fragment.
struct SplitWalk {
  std::vector<SplitFragment> frags;
  TextRunColors colors{kNoColorSpec, kBlackColorSpec};
  bool failed = false;
};

bool SplitTextElementProc(TEHandle, int32_t message, void* element, void* data) {
  auto* w = static_cast<SplitWalk*>(data);
  if (!w) return false;
  if (message == kTEMsgItemState) {
    const Handle h = static_cast<Handle>(element);
    // Back to the defaults first, so that an item without colour data does not inherit the colours
    // of the one before.
    w->colors = TextRunColors{kNoColorSpec, kBlackColorSpec};
    if (h && SL_GetHandleSize(h) >= int32_t(sizeof(TextRunColors)))
      std::memcpy(&w->colors, SL_HandleData(h), sizeof(TextRunColors));
    return true;
  }
  if (message != kTEMsgDraw) return false;
  const auto* run = static_cast<const TERunInfo*>(element);
  SplitFragment f{run->kind, {}, run->origin, run->paraStyleId, {}, w->colors};
  if (run->kind == kTEFragText) {
    if (run->count <= 0) return true;
    f.chars.assign(run->text, static_cast<size_t>(run->count));
    // A failure is noted and the walk continues; SplitTextObject checks the flag afterwards,
    // before it makes the first part.
    if (!TE_ResolveStyle(run->style, &f.style, run->paraStyleId)) w->failed = true;
  }
  try {
    w->frags.push_back(std::move(f));
  } catch (...) {
    w->failed = true;
  }
  return true;
}

// Closes an open part and clears *part, which tells the loop to start a new one at the next text
// run. A part left without any paragraph is deleted and does not reach the chain; the others are
// laid out before they are appended.
int FinishPart(GrObjectHandle* part, GrObjectHandle* chain) {
  GrTextObject* t = OBJ_Rec<GrTextObject>(*part);
  TEHandle te = t->text;
  TE_RemoveEmptyParagraphs(&te);
  t->text = te;
  if (!t->text) {
    DeleteObject(part, nullptr, false);
    *part = nullptr;
    return 0;
  }
  TE_ResetSelection(t->text);
  UpdateTextObject(*part);
  AppendObjects(chain, *part, nullptr, false);
  *part = nullptr;
  return 0;
}

}  // namespace

int SplitTextObject(GrObjectHandle* chain, int32_t mask, GrObjectHandle obj) {
  GrTextObject* src = TextRec(obj);
  if (!chain || !src || !src->text) return kErrBadHandle;
  // The whole text's attributes supply what a run does not carry: alignments, text value, tab
  // stops and frame. The tab stops are borrowed from the source, whose text the loop leaves
  // unchanged.
  TextAttributes ref{};
  bool first = true;
  GatherTextAttributes(obj, &ref, kTextAttrAll, &first);
  SplitWalk walk;
  TEHandle te = OBJ_Rec<GrTextObject>(obj)->text;
  const TEElementProc prev = TE_GetElementProc(te);
  TE_SetElementProc(te, SplitTextElementProc);
  const int walked = TE_Draw(te, &walk);
  TE_SetElementProc(te, prev);
  if (walked != 0) return walked;
  if (walk.failed) return kErrMemory;

  const Matrix3 m = TextObjectMatrix(obj);
  GrObjectHandle part = nullptr;
  TextAttributes partAttrs{};
  int made = 0;
  for (const SplitFragment& f : walk.frags) {
    if (f.kind != kTEFragText) {
      // The count is raised as a part is made, so it is above 0 whenever one is open, and a line
      // end closes it just as a tab does.
      if (part && (f.kind == kTEFragTab || made > 0)) FinishPart(&part, chain);
      continue;
    }
    TextAttributes cur = ref;
    cur.styleInfo.style = f.style;
    cur.styleInfo.paraStyleId = f.paraStyleId;
    cur.second = f.colors.second;
    cur.text = f.colors.text;
    // With the size bit alone in the mask, neighbouring runs of sizes 12, 12 and 14 make two
    // parts, while runs that differ in colour stay together.
    if (part && TextAttributesDiffer(&cur, &partAttrs, mask)) FinishPart(&part, chain);
    if (part) {
      // A run that joins an open part is inserted with the style info of the part's first run;
      // differences outside the mask are dropped.
      TEStyleInfo info = partAttrs.styleInfo;
      if (TE_InsertText(static_cast<int32_t>(f.chars.size()), OBJ_Rec<GrTextObject>(part)->text,
                        f.chars.data(), &info) != 0) {
        // The open part is closed into the chain before the error is returned, so the caller owns
        // it with the others and it is not lost.
        FinishPart(&part, chain);
        return kErrMemory;
      }
      continue;
    }
    // Kept as the run had it, before the changes below, because the next run is compared with
    // these values and not with those the part is made from.
    partAttrs = cur;
    TextAttributes made_attrs = cur;
    made_attrs.styleInfo.style.baselineShift = 0;
    // With code 4 the origin lies at the offset of the first line, so a part can be placed by the
    // origin of its run and not by a corner of its box.
    made_attrs.vAlign = 4;
    if (mask & kTextAttrAlignment) made_attrs.hAlign = 0;
    // The mixed marker is no list of stops and must not reach a new text, so such a part gets
    // none.
    if (made_attrs.styleInfo.tabStops == TE_MixedHandle()) made_attrs.styleInfo.tabStops = nullptr;
    const float shift = f.style.baselineShift == kTEMixedF32 ? 0 : f.style.baselineShift;
    // The shift taken from the style goes into the position instead. Layout y runs down, so an
    // origin at y 100 with a shift of 3 becomes 97, which is higher in the drawing.
    const FloatPoint layout{f.origin.x, f.origin.y - shift};
    FloatPoint world{};
    TextPointToWorld(&layout, obj, &world);
    const FloatPoint3D pos{world.x, world.y, OBJ_Rec<GrTextObject>(obj)->position.z};
    std::u16string s = f.chars;
    part = NewTextObject(&pos, nullptr, s.c_str(), &made_attrs);
    if (!part) return kErrMemory;
    // The position was already computed through this matrix; the part needs it too, so that its
    // characters are turned and scaled like the source's.
    if (OBJ_SetTextMatrix3(part, m) != kNoErr) {
      DeleteObject(&part, nullptr, false);
      return kErrMemory;
    }
    ++made;
  }
  // The last part has no following tab, line end or change of style to close it.
  if (part) FinishPart(&part, chain);
  return 0;
}
