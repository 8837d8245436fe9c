// selection.cpp: the selection word with its bookkeeping, segment
// selection, and selection by criteria (selection.h).
#include "engine/links/views/selection.h"

#include <cmath>
#include <string>

#include "engine/document/model/callout.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

// Changes the selection word of drawing objects and keeps the document's counters and the marks on
// owner groups in step with it. SelectObject handles whole objects and SelectSegment the pieces of
// a path; each takes the object out of the other's counter, so it is not counted both ways. The
// criteria search walks the layers, has EvaluateCriterion judge the objects it reaches and records
// the verdict through SelectObject, so the marks themselves are the search result. The counters
// live in the ObjectDocState of OBJ_CurrentDocument, so the document holding the objects must be
// current before a call.
GrObjectHandle gEdited = nullptr;
bool gLargeSelection = false;

bool IsSelectedWord(int32_t sel) { return (sel & kSelSelectedMask) != 0; }

// The counters never go below 0: a count that was never raised (objects
// selected before the document was current) must not turn negative.
void AddCount(int32_t* counter, int32_t delta) {
  *counter += delta;
  if (*counter < 0) *counter = 0;
}

// Types whose point records begin with a segment's selected flag and style.
bool HasSegments(int type) {
  switch (type) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE:
    case GROBJ_ELLIPSE:
    case GROBJ_BEZIER:
      return true;
    default:
      return false;
  }
}

// Looks at direct members only. That covers deeper levels too, because a nested group with a
// marked member carries mark 8 itself, and 0xF takes in 8 as well as bit 4 and the selected bits.
bool AnyMemberMarked(GrObjectHandle group) {
  for (GrObjectHandle p = OBJ_FirstChild(group); p; p = OBJ_Header(p)->next)
    if (OBJ_IsLive(p) && (OBJ_Selection(p) & 0xF)) return true;
  return false;
}

bool Editable(GrObjectHandle obj) {
  const GrObjectHeader* h = OBJ_Header(obj);
  return h && h->state != kObjDeleted && !h->editLock;
}

// ---- criteria ----

// The plain text of a text object, without the trailing line ends.
std::u16string PlainText(GrObjectHandle obj) {
  Handle h = nullptr;
  int32_t len = -1;
  std::u16string out;
  // A failed read leaves the result empty, and EvaluateCriterion then judges the object as one
  // with empty text.
  if (TE_GetText(OBJ_Rec<GrTextObject>(obj)->text, &h, &len) == 0 && h) {
    out.assign(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
  }
  SL_DisposeHandle(h);
  return out;
}

// Whether a number attribute matches: equal or different within rounding
// of the stored value, or, for "contains", its written form holds the text.
// A text that is no number equals nothing and differs from everything.
bool NumericMatch(double value, int32_t op, const char16_t* text) {
  if (op == kOpContains) {
    char16_t v[64] = {};
    STR_AppendRealW(v, false, 6, value);
    STR_TrimZerosW(v);
    return CompareCriterionText(v, op, text, false);
  }
  double wanted = 0;
  if (!text || !STR_ParseRealW(text, &wanted)) return op == kOpDiffers;
  // The tolerance is a millionth of the wanted number but at least 1e-6, which leaves room around
  // 0. For a wanted 1000 it is 0.001: 1000.0005 equals it, 1000.01 differs.
  const bool same = std::fabs(value - wanted) <= 1e-6 * std::fmax(1.0, std::fabs(wanted));
  return op == kOpEquals ? same : op == kOpDiffers ? !same : false;
}

// Whether the attribute test selects the object: 4 and 5 test that the
// attribute exists; 1-3 compare its value with text2, and an object without
// the attribute, or with one of a kind that has no comparable value, never
// matches.
bool AttributeMatch(Handle info, int32_t op, const char16_t* name, const char16_t* text2) {
  ObjectInfoAttribute attr{};
  const bool found = name && name[0] && FindObjectInfoAttribute(info, name, &attr);
  if (op == kOpExists) return found;
  if (op == kOpNotExists) return !found;
  if (!found) return false;
  switch (attr.type) {
    case INFOATTR_STRING:
    case INFOATTR_LINK:
    case INFOATTR_VIEWPORT: {
      const char16_t* v = u"";
      if (attr.value.h) {
        v = attr.type == INFOATTR_VIEWPORT
                ? static_cast<const InfoViewPort*>(SL_HandleData(attr.value.h))->target
                : static_cast<const char16_t*>(SL_HandleData(attr.value.h));
      }
      // An attribute without a value handle takes part as empty text. The comparison answers
      // "equal" for differs as well, so that case is turned round here.
      const bool same = CompareCriterionText(v, op, text2 ? text2 : u"", false);
      return op == kOpDiffers ? !same : same;
    }
    case INFOATTR_INTEGER:
      return NumericMatch(attr.value.i, op, text2);
    case INFOATTR_REAL:
      return NumericMatch(attr.value.f, op, text2);
    default:
      return false;
  }
}

bool Is3DModel(GrObjectHandle obj) { return OBJ_Type(obj) == GROBJ_3DGROUP; }

}  // namespace

// Settles the final state, moves the counter by comparing that state with the old word, stores it
// and then walks up the owner groups. The old word is read before anything changes, so selecting
// an object twice counts it once.
void SelectObject(GrObjectHandle obj, int32_t a, bool, bool) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  if (!doc || !Editable(obj) || OBJ_Type(obj) == GROBJ_LAYER) return;
  const int32_t d = OBJ_Selection(obj);
  const bool wasSelected = IsSelectedWord(d);
  if (a == -2) {
    if (!wasSelected) return;
    a = d & kSelSelectedMask;
  } else if (a == -1) {
    a = wasSelected ? 0 : 1;
  } else if (a == 0 && d == 0) {
    return;
  }
  ObjectDocState* st = OBJ_DocState(doc);
  if (!wasSelected && a == 1) AddCount(&st->selectedCount, 1);
  else if (wasSelected && a != 1 && a != 3) AddCount(&st->selectedCount, -1);
  // The segments go first, while bit 4 still says the object is counted
  // among those with selected segments.
  if (d & kSelPoints) SelectAllSegments(obj, 0, false);
  OBJ_SetSelection(obj, a);
  if (a == 1 || a == 3) {
    for (GrObjectHandle g = GetOwnerGroup(obj); g; g = GetOwnerGroup(g)) OBJ_SetSelection(g, kSelChildren);
  } else {
    // A group loses mark 8 only when none of its direct members is marked any more. The climb
    // stops at the first group that still has one: it keeps its mark, so the groups above it must
    // keep theirs.
    for (GrObjectHandle g = GetOwnerGroup(obj); g && (OBJ_Selection(g) & kSelChildren);
         g = GetOwnerGroup(g)) {
      if (AnyMemberMarked(g)) break;
      OBJ_SetSelection(g, 0);
    }
  }
}

void SelectObjectListItems(GrObjectHandle first, int32_t a, bool draw) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    if (!Editable(p) || p == gEdited) continue;
    if (OBJ_Selection(p) & kSelPoints) SelectAllSegments(p, a == -2 ? -2 : 0, draw);
    // The word is read again because the line above may have dropped bit 4. Exactly 8 means a
    // partly selected group, whose members are visited instead; with state 0 the last one
    // deselected also clears the group's mark through SelectObject.
    if (OBJ_Selection(p) == kSelChildren) SelectObjectListItems(OBJ_FirstChild(p), a, draw);
    else SelectObject(p, a, draw, false);
  }
}

void SelectObjectList(GrObjectHandle first, int32_t a, bool draw) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  // Measured before the walk changes the count: 51 selected objects are a large selection, 50 are
  // not.
  gLargeSelection = doc && OBJ_DocState(doc)->selectedCount > 50;
  SelectObjectListItems(first, a, draw);
  gLargeSelection = false;
}

bool SEL_LargeSelection() { return gLargeSelection; }

void SEL_SetEditedObject(GrObjectHandle obj) { gEdited = obj; }

void SelectSegment(GrObjectHandle obj, int32_t i, int32_t a, bool) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  if (!doc || !Editable(obj) || !HasSegments(OBJ_Type(obj))) return;
  if (i < 0 || i >= OBJ_PointCount(obj)) return;
  int32_t sel = OBJ_Selection(obj);
  // Without bit 4 there is no selected segment to drop, so only a positive state goes on; a toggle
  // ends here too.
  if (!(sel & kSelPoints) && a <= 0) return;
  const int32_t was = OBJ_SegSelected(obj, i);
  if (a == -2) return;  // a refresh: the next redraw shows the segment as it is
  if (a == -1) a = was ? 0 : 1;
  ObjectDocState* st = OBJ_DocState(doc);
  // The local sel is cut down along with the stored word, because the writes below are built from
  // it and would otherwise put the selected bits back.
  if (IsSelectedWord(sel)) {
    AddCount(&st->selectedCount, -1);
    sel &= ~kSelSelectedMask;
    OBJ_SetSelection(obj, sel);
  }
  if (a && !was) {
    if (!(sel & kSelPoints)) {
      AddCount(&st->pointSelectedCount, 1);
      OBJ_SetSelection(obj, sel | kSelPoints);
    }
    OBJ_SetSegSelected(obj, i, 1);
  } else if (!a && was) {
    // Counted while this segment's flag is still set, so 1 means it is the last one and the object
    // leaves the point-selection count.
    if (CountSelectedSegments(obj) <= 1) {
      AddCount(&st->pointSelectedCount, -1);
      OBJ_SetSelection(obj, sel & ~kSelPoints);
    }
    OBJ_SetSegSelected(obj, i, 0);
  }
}

void SelectAllSegments(GrObjectHandle obj, int32_t a, bool draw) {
  if (!Editable(obj) || !HasSegments(OBJ_Type(obj))) return;
  const int32_t n = OBJ_PointCount(obj);
  if (a == 0 || a == -2) {
    // Deselecting straight away: SelectSegment would keep the object counted
    // until its last segment goes, which is the same end state.
    if (a == -2) return;
    for (int32_t i = 0; i < n; ++i) OBJ_SetSegSelected(obj, i, 0);
    if (OBJ_Selection(obj) & kSelPoints) {
      if (DocumentRecord* doc = OBJ_CurrentDocument()) AddCount(&OBJ_DocState(doc)->pointSelectedCount, -1);
      OBJ_SetSelection(obj, OBJ_Selection(obj) & ~kSelPoints);
    }
    return;
  }
  // Any state other than 0 and -2 selects. The first segment to change sets bit 4 and raises the
  // count; later calls find the bit set, so three segments still count as one object.
  for (int32_t i = 0; i < n; ++i) SelectSegment(obj, i, 1, draw);
}

int32_t CountSelectedSegments(GrObjectHandle obj) {
  if (!OBJ_Header(obj) || !HasSegments(OBJ_Type(obj))) return 0;
  int32_t count = 0;
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) count += OBJ_SegSelected(obj, i) ? 1 : 0;
  return count;
}

bool HasSegmentShadow(GrObjectHandle obj) {
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_ELLIPSE:
    case GROBJ_BEZIER:
      break;
    default:
      return false;
  }
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i)
    if (OBJ_SegStyle(obj, i).shadow != kNoKey) return true;
  return false;
}

// Reports the plain fact behind an operator and leaves negation to the caller: differs gets the
// answer of equals, not-exists that of exists. EvaluateCriterion turns both round and
// AttributeMatch the differs case, so negating here as well would invert the result twice.
bool CompareCriterionText(const char16_t* value, int32_t op, const char16_t* text,
                          bool caseSensitive) {
  if (!value) value = u"";
  if (!text) text = u"";
  switch (op) {
    case kOpEquals:
    case kOpDiffers:
      return (caseSensitive ? STR_CompareW(value, text) : STR_CompareNoCaseW(value, text)) == 0;
    case kOpContains:
      return (caseSensitive ? STR_FindW(value, text) : STR_FindNoCaseW(value, text)) != nullptr;
    case kOpExists:
    case kOpNotExists:
      return value[0] != 0;
    default:
      return false;
  }
}

void EvaluateCriterion(GrObjectHandle obj, bool, int32_t criterion, int32_t, int32_t op,
                       const char16_t* text, const char16_t* text2, double, bool caseSensitive,
                       bool) {
  // A callout's text supplies the information to judge, but obj itself stays the object that is
  // selected or deselected.
  GrObjectHandle holder = obj;
  if (OBJ_Type(obj) == GROBJ_CALLOUT) {
    if (GrObjectHandle t = FindCalloutText(obj)) holder = t;
  }
  const Handle info = OBJ_Info(holder);
  int test = -1;
  switch (criterion) {
    case kCritHasInfo:
      // Objects without information are deselected: the test is plainly false.
      test = info && !IsGrNode(holder) ? 1 : 0;
      break;
    case kCritInfoId:
    case kCritInfoName:
    case kCritScreenTip:
    case kCritAttribute: {
      // Returning is not the same as deselecting: an object without information that was selected
      // before a name search is still selected after it.
      if (!info || IsGrNode(holder)) return;
      if (criterion == kCritAttribute) {
        // AttributeMatch has already applied the operator, negation included, so its verdict must
        // bypass the rule at the end.
        SelectObject(obj, AttributeMatch(info, op, text, text2) ? 1 : 0, true, false);
        return;
      }
      std::u16string v(kInfoScreenTipMax + 1, u'\0');
      if (criterion == kCritInfoId) GetObjectInfoId(v.data(), info, kInfoTextMax);
      else if (criterion == kCritInfoName) GetObjectInfoName(v.data(), info, kInfoTextMax);
      else GetObjectInfoScreenTip(v.data(), info);
      test = CompareCriterionText(v.c_str(), op, text, caseSensitive) ? 1 : 0;
      break;
    }
    case kCritText:
      if (OBJ_Type(obj) != GROBJ_TEXT) return;
      test = CompareCriterionText(PlainText(obj).c_str(), op, text, caseSensitive) ? 1 : 0;
      break;
    default:
      return;
  }
  // For differs, the name "Bolt" against "nut" gives test 0 and selects the object; against "bolt"
  // it gives 1 and deselects it. An operator outside the list deselects.
  bool select = false;
  if (op == kOpEquals || op == kOpContains || op == kOpExists) select = test == 1;
  else if (op == kOpDiffers || op == kOpNotExists) select = test == 0;
  SelectObject(obj, select ? 1 : 0, true, false);
}

bool IsDescendableModel(GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_GROUP && type != GROBJ_3DGROUP) return false;
  // A model shown through its own model view is one object to the user.
  return !(OBJ_Rec<GrGroupObject>(obj)->containerFlags & kContainerModelView);
}

void SelectByCriteriaInList(bool is3D, GrObjectHandle first, int32_t criterion, int32_t kind,
                            int32_t op, const char16_t* text, const char16_t* text2,
                            double number, bool caseSensitive, bool within) {
  for (GrObjectHandle p = first; p; p = OBJ_Header(p)->next) {
    if (!Editable(p)) continue;
    // In a 3D document, a 3D group without the model view flag is passed over together with
    // everything below it.
    if (is3D && Is3DModel(p) && !(OBJ_Rec<GrGroupObject>(p)->containerFlags & kContainerModelView))
      continue;
    const GrObjectHandle kids = OBJ_FirstChild(p);
    const int type = OBJ_Type(p);
    if (within) {
      // Read before the test, which may rewrite the word. An object with word 0 is skipped along
      // with its members, a selected one is judged as a whole, and only a partly selected group is
      // entered.
      const int32_t sel = OBJ_Selection(p);
      if (sel & (kSelSelectedMask | kSelPoints)) {
        EvaluateCriterion(p, is3D, criterion, kind, op, text, text2, number, caseSensitive, within);
      } else if (sel == kSelChildren) {
        EvaluateCriterion(p, is3D, criterion, kind, op, text, text2, number, caseSensitive, within);
        if (kids && IsDescendableModel(p))
          SelectByCriteriaInList(is3D, kids, criterion, kind, op, text, text2, number,
                                 caseSensitive, within);
      }
      continue;
    }
    EvaluateCriterion(p, is3D, criterion, kind, op, text, text2, number, caseSensitive, within);
    if (!kids) continue;
    // A group that the test has just selected is not entered: a matching member would make
    // SelectObject replace the group's word with 8, and the match on the group would be lost.
    // Other objects with sub-objects are entered either way.
    const int32_t after = OBJ_Selection(p);
    const bool group = type == GROBJ_GROUP || type == GROBJ_3DGROUP;
    if ((group && (after == 0 || after == kSelChildren)) || (!group && OBJ_Header(p)->subObjects))
      SelectByCriteriaInList(is3D, kids, criterion, kind, op, text, text2, number, caseSensitive,
                             within);
  }
}

void SelectByCriteria(int32_t criterion, int32_t op, const char16_t* text, const char16_t* text2,
                      double number, int32_t scope) {
  DocumentRecord* doc = OBJ_CurrentDocument();
  if (!doc) return;
  const ObjectDocState* st = OBJ_DocState(doc);
  const bool is3D = st->root && Is3DModel(st->root);
  for (GrObjectHandle l = st->drawing; l; l = OBJ_Header(l)->next) {
    if (OBJ_Type(l) != GROBJ_LAYER || !OBJ_IsLive(l)) continue;
    const auto* layer = OBJ_Rec<GrLayerObject>(l);
    // Objects on a hidden or locked layer are not tested, so marks they already had remain.
    if (!layer->visible || layer->locked) continue;
    SelectByCriteriaInList(is3D, OBJ_FirstChild(l), criterion, 0, op, text, text2, number,
                           false, scope == kSelScopeWithinSelection);
  }
}

void SEL_SelectFromObjectModel(GrObjectHandle obj, int32_t state, bool draw, int32_t flag) {
  SelectObject(obj, state, draw, flag != 0);
}
