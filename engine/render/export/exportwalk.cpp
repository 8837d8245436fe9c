// exportwalk.cpp: passes, layers, sibling lists and objects through the
// writer slots.
#include "engine/render/export/exportwalk.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/textobject.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/export/exportinternal.h"
#include "engine/render/export/exportstroke.h"
#include "qor_common/gdi/geometry/georects.h"

namespace {

// A slot the writer leaves null counts as success, so a writer fills in just the slots it needs. A
// flag that such a slot could have cleared, like endObjectWanted or descend, then keeps the value
// set before the call.
int Call(OutPlainSlot slot, OutputDriverRecord* d) { return slot ? slot(d) : 0; }
int Call(OutObjectSlot slot, OutputDriverRecord* d, GrObjectHandle obj) {
  return slot ? slot(d, obj) : 0;
}

// Walks a child list and writes its head back into the owner.
int WalkChildren(OutputDriverRecord* d, GrObjectHandle owner) {
  // The status leaves the lambda by reference. It starts at 0, so an owner whose list is not
  // visited counts as success.
  int st = 0;
  OBJ_EditChildren(owner, [&](GrObjectHandle* head) { st = ExportObjectList(d, head); });
  return st;
}

// Stops at the first segment that has a shadow key. Segment styles are read just for the styled
// types, and an object without points has no halo. The range test relies on the type codes from
// polyline to polygon staying consecutive.
bool HasHaloSegments(GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  const int32_t n = OBJ_PointCount(obj);
  for (int32_t i = 0; i < n; ++i) {
    const bool styled = (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) || type == GROBJ_ELLIPSE ||
                        type == GROBJ_BEZIER;
    if (styled && OBJ_SegStyle(obj, i).shadow != kNoKey) return true;
  }
  return false;
}

// Null stands both for a type without halos and for a writer without the slot; ExportObject skips
// the halo in either case.
OutObjectSlot ShadowSlot(const OutputWriterSlots& s, int type) {
  switch (type) {
    case GROBJ_POLYLINE: return s.drawShadowPolyline;
    case GROBJ_RECTANGLE: return s.drawShadowRectangle;
    case GROBJ_POLYGON: return s.drawShadowPolygon;
    case GROBJ_ELLIPSE: return s.drawShadowEllipse;
    case GROBJ_BEZIER: return s.drawShadowBezier;
    default: return nullptr;
  }
}

// The fill through the object's outline, for writers that leave fills to
// the driver. *drawStroke stays 1: the stroke follows.
int BuiltInOutlineFill(OutputDriverRecord* d, GrObjectHandle obj) {
  OutlinePath path = nullptr;
  int st = ExportObjectOutline(&path, d, obj);
  // Types without an outline end here with status 0 and their children unwalked. For a callout,
  // ExportObject's switch reaches the children afterwards.
  if (st != 0 || !path) return st;
  const bool children = OBJ_Header(obj)->subObjects != 0;
  // With children, the fill and the child list share one group, and the children follow the fill
  // so that they paint over it. The path belongs to this function and is freed below on failure
  // too.
  if (children) st = Call(d->slots.beginGroup, d);
  if (st == 0 && d->slots.fillOutlinePath) st = d->slots.fillOutlinePath(d, path, obj);
  if (st == 0 && children) {
    st = WalkChildren(d, obj);
    if (st == 0) st = Call(d->slots.endGroup, d);
  }
  SL_DisposeHandle(path);
  return st;
}

// Steps 3 to 6 of one list member: its content.
int ExportMemberBody(OutputDriverRecord* d, GrObjectHandle o) {
  const int type = OBJ_Type(o);
  const bool grouping = type == GROBJ_GROUP || type == GROBJ_3DGROUP;
  // A linked file goes out as a single reference and its children are not walked. Without the slot
  // it is treated below like any other group.
  if (grouping && d->slots.drawFileReference && OUT_IsReferencedFileGroup(DOC_Record(d->document), o)) {
    d->currentObject = o;
    return d->slots.drawFileReference(d, o);
  }
  if (!grouping) return ExportObject(d, o);
  if (type == GROBJ_GROUP || d->kind == kDriverEmbeddedEps) {
    // Set before beginGroup so that the writer can clear it there to keep the children out, for
    // instance after writing the group's content itself. It is read straight after the call,
    // before nested groups set it again. endGroup is still called when the children are left out.
    d->descend = 1;
    d->currentObject = o;
    int st = Call(d->slots.beginGroup, d);
    if (d->descend) st = WalkChildren(d, o);
    if (st != 0) return st;
    // Walking the children has moved currentObject to one of them; endGroup must see the group
    // again.
    d->currentObject = o;
    return Call(d->slots.endGroup, d);
  }
  // What remains is a 3D group for a driver other than embedded EPS, which goes out as a picture
  // instead of as separate children.
  return ExportModelAsRaster(d, o);
}

// Brackets one member: beginObject, objectPrologue, the body, objectEpilogue, endObject. A hidden
// member is passed over with status 0, so it is not counted as left out.
int ExportMember(OutputDriverRecord* d, GrObjectHandle o) {
  if (d->skipHidden && !IsObjectVisibleNow(o)) return 0;
  d->endObjectWanted = 1;
  int st = Call(d->slots.beginObject, d, o);
  // Copied at once because the field is shared: children exported in the body run through here too
  // and set it back to 1.
  const uint32_t wantEnd = d->endObjectWanted;
  if (st == 0) st = Call(d->slots.objectPrologue, d, o);
  if (st != 0) return st;
  // An object the writer cannot represent still gets its epilogue and end,
  // so that the writer's output stays balanced.
  const int body = ExportMemberBody(d, o);
  if (body != 0 && body != kErrCannotExport) return body;
  st = Call(d->slots.objectEpilogue, d, o);
  if (st == 0 && wantEnd) st = Call(d->slots.endObject, d, o);
  // An error from the epilogue or end outranks the body's kErrCannotExport, which otherwise goes
  // up to ExportObjectList to be counted.
  return st != 0 ? st : body;
}

// True when at least one attribute holds its "mixed" marker instead of a value. The marker is
// -512, which reads as 0xFE00 in an unsigned 16-bit field (65536 - 512 = 65024); floats are
// matched within 0.0001 of it, and tab stops and colours have markers of their own.
bool AttributesMixed(const TextAttributes& a) {
  auto f = [](float v) { return v > -512.0001f && v < -511.9999f; };
  const TextStyle& s = a.styleInfo.style;
  return a.styleInfo.paraStyleId == -512 || a.styleInfo.alignment == 0xFE00 ||
         a.styleInfo.tabStops == TE_MixedHandle() || s.fontId == 0xFE00 || s.face == 0xFE00 ||
         f(s.size) || f(s.lineSpacing) || f(s.baselineShift) || f(s.charSpacing) ||
         s.clientValue == -512 || a.hAlign == -512 || a.vAlign == -512 || f(a.textValue) ||
         f(a.frameLineWidth) || f(a.frameWidth) || f(a.frameHeight) ||
         a.second.reference == kColorRefMixed || a.text.reference == kColorRefMixed ||
         a.frameOutline.reference == kColorRefMixed || a.frameFill.reference == kColorRefMixed;
}

TextAttributes Gathered(GrObjectHandle text) {
  TextAttributes a{};
  bool first = true;
  GatherTextAttributes(text, &a, kTextAttrAll, &first);
  return a;
}

// A key missing from the pen table gives width 0 instead of an error.
double PenWidth(const OutputDriverRecord* d, int32_t key) {
  PenEntry pen{};
  return GetPenEntry(&d->tables, key, &pen) ? pen.width : 0;
}

}  // namespace

// Needs the linked-file flag, a model state and a file table entry whose value is 1. A null
// document or a missing state gives false.
bool OUT_IsReferencedFileGroup(DocumentRecord* doc, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (type != GROBJ_GROUP && type != GROBJ_3DGROUP) return false;
  if (!(OBJ_Rec<GrGroupObject>(obj)->containerFlags & kContainerLinkedFile)) return false;
  const Handle state = OBJ_ModelState(obj);
  if (!state || !doc) return false;
  FileReferenceEntry e{};
  return FindFileReference(doc, static_cast<const ModelViewState*>(SL_HandleData(state))->fileKey, &e) >= 0 &&
         e.value == 1;
}

int ExportLayerPasses(OutputDriverRecord* d, Handle layerTable) {
  int st = 0;
  GrObjectHandle first = GetDocFirstObject(OUT_WindowDocument(d));
  for (int16_t pass = 1; pass <= d->passCount; ++pass) {
    d->currentPass = pass;
    st = Call(d->slots.beginPass, d);
    if (st != 0) continue;
    // Runs from the last layer back to the first, so the head of the list is written last and lies
    // on top where later output covers earlier. Layers whose name is not in layerTable are
    // skipped, and the whole walk repeats for each pass.
    for (GrObjectHandle l = OBJ_LastInList(first); l; l = OBJ_Header(l)->previous) {
      if (OBJ_Type(l) != GROBJ_LAYER || !OBJ_IsLive(l)) continue;
      if (FindLayerTableEntry(layerTable, OBJ_Rec<GrLayerObject>(l)->name) < 0) continue;
      d->currentLayer = l;
      // The same writerLayers test picks the closing slot below, so that begin and end stay
      // paired.
      st = Call(d->writerLayers ? d->slots.beginLayer : d->slots.beginGroup, d);
      if (st != 0) continue;
      st = WalkChildren(d, l);
      if (st != 0) break;
      st = Call(d->writerLayers ? d->slots.endLayer : d->slots.endGroup, d);
      if (st != 0) break;
    }
    if (st != 0) break;
  }
  return st;
}

int ExportObjectList(OutputDriverRecord* d, GrObjectHandle* head) {
  if (!d || !head) return kErrBadArg;
  for (GrObjectHandle o = OBJ_LastInList(*head); o;) {
    // The link is read before the export, so the walk does not depend on the member's links
    // afterwards.
    const GrObjectHandle previous = OBJ_Header(o)->previous;
    if (OBJ_IsLive(o)) {
      const int st = ExportMember(d, o);
      // An object that cannot be written is counted and the walk goes on; any other error stops
      // it. Because the innermost list does the counting, a child's kErrCannotExport never reaches
      // the group around it.
      if (st == kErrCannotExport) ++d->leftOut;
      else if (st != 0) return st;
    }
    o = previous;
  }
  return 0;
}

int ExportObject(OutputDriverRecord* d, GrObjectHandle obj) {
  if (!OBJ_IsLive(obj)) return 0;
  d->currentObject = obj;
  const int type = OBJ_Type(obj);
  if (type == GROBJ_INFONODE) return Call(d->slots.drawInfoNode, d, obj);
  int st = Call(d->slots.prepareObject, d, obj);
  if (st != 0) return st;
  // The halo comes before fill and stroke so that both cover it. shadowInProgress is cleared
  // before the status is checked, so a failed halo does not leave it set.
  if (OutObjectSlot shadow = ShadowSlot(d->slots, type); shadow && HasHaloSegments(obj)) {
    d->shadowInProgress = 1;
    st = shadow(d, obj);
    d->shadowInProgress = 0;
    if (st != 0) return st;
  }
  // fillObject may set this to 0 when the fill has already taken care of the stroke; the stroke
  // slots below are then skipped.
  int16_t drawStroke = 1;
  if (OBJ_Header(obj)->subObjects != 0 || GetObjectFillKind(obj) != kFillNone) {
    if (d->writerFills == 1) {
      if (d->slots.fillObject) st = d->slots.fillObject(d, obj, &drawStroke);
    } else {
      st = BuiltInOutlineFill(d, obj);
    }
    if (st != 0) return st;
  }
  if (drawStroke == 0) return 0;
  // Filling can walk the children, which moves currentObject; the stroke slots need this object
  // again.
  d->currentObject = obj;
  const OutputWriterSlots& s = d->slots;
  switch (type) {
    case GROBJ_POLYLINE: return Call(s.drawPolyline, d, obj);
    case GROBJ_RECTANGLE: return Call(s.drawRectangle, d, obj);
    case GROBJ_POLYGON: return Call(s.drawPolygon, d, obj);
    case GROBJ_ELLIPSE: return Call(s.drawEllipse, d, obj);
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD: return ExportThread(d, obj);
    case GROBJ_BEZIER: return Call(s.drawBezier, d, obj);
    case GROBJ_MESH: return Call(s.drawMesh, d, obj);
    case GROBJ_TEXT: return Call(s.drawText, d, obj);
    case GROBJ_RASTER: return Call(s.drawRaster, d, obj);
    case GROBJ_CALLOUT:
      return s.drawCallout ? s.drawCallout(d, obj) : WalkChildren(d, obj);
    default: return 0;  // lines, placed files, groups, layers draw nothing here
  }
}

// Each piece from SplitTextObject goes to drawTextRun, flagged as first, last or both by its
// neighbours in the list. With allowWhole, a text that yields a single piece and has no mixed
// attributes is sent as the original object. The pieces belong to this function and are freed on
// every path.
int ExportTextObject(GrObjectHandle obj, OutputDriverRecord* d, bool allowWhole) {
  if (OBJ_Type(obj) != GROBJ_TEXT || !d->slots.drawTextRun) return 0;
  GrObjectHandle pieces = nullptr;
  int st = SplitTextObject(&pieces, kTextAttrAll, obj);
  if (st != 0) {
    OBJ_DisposeList(&pieces);
    return st;
  }
  if (!pieces) return d->slots.drawTextRun(d, obj, kPartStarts | kPartEnds);
  if (allowWhole && !OBJ_Header(pieces)->next && !AttributesMixed(Gathered(obj))) {
    OBJ_DisposeList(&pieces);
    return d->slots.drawTextRun(d, obj, kPartStarts | kPartEnds);
  }
  for (GrObjectHandle p = pieces; st == 0 && p; p = OBJ_Header(p)->next) {
    if (AttributesMixed(Gathered(p))) continue;
    const int32_t flags = (OBJ_Header(p)->previous ? 0 : kPartStarts) | (OBJ_Header(p)->next ? 0 : kPartEnds);
    st = d->slots.drawTextRun(d, p, flags);
  }
  OBJ_DisposeList(&pieces);
  return st;
}

// On success the caller owns *out, a handle that starts empty and is filled by the writer's slot;
// without a slot it stays empty. On failure it is freed and *out is null.
int ExportTextFrame(GrObjectHandle obj, OutlinePath* out, OutputDriverRecord* d) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  if (OBJ_Type(obj) != GROBJ_TEXT) return kErrBadArg;
  if (SL_NewHandle(0, out, true) != 0) return kErrMemory;
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const FloatPoint position{t->position.x, t->position.y};
  const Matrix3 m = TextObjectMatrix(obj);
  FloatBounds box = t->box;
  const float cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
  const bool fixed = frame.frameFollowsBox == 1;
  const double line = frame.frameLineWidth > 0.0001f ? frame.frameLineWidth : 0;
  int st = 0;
  if (frame.frameKind != 0) {
    if (!fixed) {
      // FloatBounds is ordered minY, minX, maxY, maxX. The frame is centred on the text box with
      // frameWidth for both sides, then aligned with the text.
      box = {cy - frame.frameWidth / 2, cx - frame.frameWidth / 2, cy + frame.frameWidth / 2, cx + frame.frameWidth / 2};
      AlignTextBounds(obj, &box);
    }
    // The longer side decides, and half the line width is added so that the line lies outside the
    // box: 40 by 30 with a line of 2 gives 20 + 1 = 21. Centre and radius stay in text
    // coordinates; position and matrix go along for the writer to apply.
    const double radius = std::max(box.maxX - box.minX, box.maxY - box.minY) / 2.0 + line / 2;
    const FloatPoint centre{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    if (d->slots.drawTextFrameEllipse) st = d->slots.drawTextFrameEllipse(d, *out, position, centre, radius, &m);
  } else {
    if (!fixed) {
      box = {cy - frame.frameHeight / 2, cx - frame.frameWidth / 2, cy + frame.frameHeight / 2, cx + frame.frameWidth / 2};
      AlignTextBounds(obj, &box);
    }
    if (line > 0) {
      // Grows each side by half the line width: with a line of 2, a box from 30 to 70 becomes 29
      // to 71.
      const float g = static_cast<float>(line / 2);
      box = {box.minY - g, box.minX - g, box.maxY + g, box.maxX + g};
    }
    FloatPoint c[4];  // top left, top right, bottom right, bottom left
    GEO_GetBoundsCorners(&c[0], &c[1], &c[2], &c[3], &box);
    // Each corner is transformed by itself, since a rotated frame is no longer an upright box. The
    // position is added after the matrix, so the slot receives finished drawing coordinates.
    for (FloatPoint& p : c) {
      FloatPoint q;
      MTX_TransformPoint3(&m, &p, &q);
      p = {q.x + position.x, q.y + position.y};
    }
    if (d->slots.drawTextFrameRect) st = d->slots.drawTextFrameRect(d, *out, c[3], c[2], c[1], c[0]);
  }
  if (st != 0) {
    SL_DisposeHandle(*out);
    *out = nullptr;
  }
  return st;
}

// Fills the step between neighbouring arcs of different pen width. The seam of a closed chain is
// tested by taking a full turn off the last end: arcs 0 to 90 and 90 to 360 give 360 - 360 = 0,
// which meets the first start.
int ExportSegmentWidthJoins(GrObjectHandle obj, OutputDriverRecord* d) {
  const int type = OBJ_Type(obj);
  if ((type != GROBJ_ELLIPSE && type != GROBJ_THREAD && type != GROBJ_HALFTHREAD) || !d->slots.drawWidthJoin)
    return 0;
  const int32_t n = OBJ_PointCount(obj);
  auto seg = [&](int32_t i) { return OBJ_ArcAt(obj, i); };
  // The pair (prev, next) meeting at next's start.
  auto join = [&](const ArcSegment& prevArc, const ArcSegment& nextArc, double prevEnd) -> int {
    const ArcSegment* prev = &prevArc;
    const ArcSegment* next = &nextArc;
    // Both arcs need line style 1 and a pen, must differ in width and must touch; otherwise there
    // is no join and the status is 0.
    if (prev->style.lineStyle != 1 || next->style.lineStyle != 1) return 0;
    if (prev->style.pen == kNoKey || next->style.pen == kNoKey) return 0;
    const double w0 = PenWidth(d, prev->style.pen), w1 = PenWidth(d, next->style.pen);
    if (std::fabs(w0 - w1) <= 0.0001) return 0;
    if (std::fabs(next->startAngle - prevEnd) >= 0.0001) return 0;
    // With widths 3 then 1 the band begins at the next arc's start; with 1 then 3 it lies at the
    // previous arc's end.
    FloatPoint band[8];
    // The band lies on the thinner of the two, next to the joint.
    const bool ok = w1 < w0 ? ArcBandToBezier(obj, band, next->startAngle, next->startAngle,
                                              next->endAngle, w0, w1)
                            : ArcBandToBezier(obj, band, prev->endAngle, prev->startAngle,
                                              prev->endAngle, w0, w1);
    if (!ok) return 0;
    PenEntry pen{};
    GetPenEntry(&d->tables, prev->style.pen, &pen);
    return d->slots.drawWidthJoin(d, band, &pen.color);
  };
  for (int32_t i = 1; i < n; ++i)
    if (int st = join(seg(i - 1), seg(i), seg(i - 1).endAngle)) return st;
  // Across the seam of a closed chain: the last arc ends a full turn after
  // the first begins.
  if (n > 1 && std::fabs(seg(n - 1).endAngle - 360.0 - seg(0).startAngle) < 0.0001)
    return join(seg(n - 1), seg(0), seg(n - 1).endAngle - 360.0);
  return 0;
}
