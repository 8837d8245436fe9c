// cgmplace.cpp: placing finished objects, their pens, shadows and fills.
#include "engine/cgm/cgmplace.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/qorassert.h"
#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmfigure.h"
#include "engine/cgm/cgminterior.h"
#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmprotect.h"
#include "engine/cgm/cgmsegment.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/docwaiting.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/records/viewentry.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "qor_common/gdi/geometry/georects.h"

namespace {

constexpr int32_t kCollecting = kCgmStateFigure | kCgmStateCompound | kCgmStateProtection;

bool Near(const FloatPoint3D& a, const FloatPoint3D& b, float tolerance) {
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
         std::fabs(a.z - b.z) < tolerance;
}

// Whether o continues at the end of h so that o can be merged into h: two
// open polylines, or two open Bezier paths, without fill, information or
// children, o starting within 0.01 of h's end.
bool Continues(GrObjectHandle h, GrObjectHandle o) {
  if (!h || !o || OBJ_Header(o)->next) return false;
  int type = OBJ_Type(h);
  if ((type != GROBJ_POLYLINE && type != GROBJ_BEZIER) || OBJ_Type(o) != type) return false;
  if (!OBJ_IsLive(h) || OBJ_Info(h) || OBJ_Info(o)) return false;
  if (OBJ_FirstChild(h) || OBJ_FirstChild(o)) return false;
  if (OBJ_Header(h)->subObjects || OBJ_Header(o)->subObjects) return false;
  if (GetObjectFillKind(h) != 0 || GetObjectFillKind(o) != 0) return false;
  int32_t n = OBJ_PointCount(h);
  if (n < 1 || OBJ_PointCount(o) < 1) return false;
  if (type == GROBJ_BEZIER) {
    if (IsBezierPathClosed(h) || IsBezierPathClosed(o)) return false;
    const BezierNode* nodes = OBJ_Nodes(h);
    const BezierNode* added = OBJ_Nodes(o);
    if (nodes[n - 1].kind == kBezierOpenEnd || added[OBJ_PointCount(o) - 1].kind == kBezierOpenEnd)
      return false;
    return Near(OBJ_Rec<GrBezierObject>(o)->start, nodes[n - 1].end, 0.01f);
  }
  if (IsClosedCgmPolyline(h) || IsClosedCgmPolyline(o)) return false;
  return Near(OBJ_PathStart(o), OBJ_PathEnd(h, n - 1), 0.01f);
}

// Where h ends (h a path Continues accepts).
FloatPoint3D EndOf(GrObjectHandle h) {
  const int32_t n = OBJ_PointCount(h);
  return OBJ_Type(h) == GROBJ_BEZIER ? OBJ_Nodes(h)[n - 1].end : OBJ_PathEnd(h, n - 1);
}

bool ShadowOne(GrObjectHandle obj, CgmReaderRecord* rec, const ColorSpec& colour);

void ShadowSegment(SegmentStyle* s, CgmReaderRecord* rec, const DocTables* t, bool haveTables,
                   const ColorSpec& colour) {
  if (s->pen == -256 || s->lineStyle == 1) return;
  if (!haveTables) {
    s->shadow = -256;
    return;
  }
  PenEntry pen;
  LineStyleEntry style;
  if (!GetPenEntry(t, s->pen, &pen) || !GetLineStyleEntry(t, s->lineStyle, &style)) return;
  if (pen.width > 0.0001f && (style.kind & 3)) s->shadow = GetCgmShadow(colour, rec, pen.width);
}

bool ShadowOne(GrObjectHandle obj, CgmReaderRecord* rec, const ColorSpec& colour) {
  int type = OBJ_Type(obj);
  if (type == GROBJ_GROUP) {
    for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next)
      ShadowOne(c, rec, colour);
    return true;
  }
  DocTables t;
  bool haveTables = rec->window && CgmGetTables(rec, &t);
  int32_t n = OBJ_PointCount(obj);
  if (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) {
    for (int32_t k = 0; k < n; k++) {
      SegmentStyle s = OBJ_SegStyle(obj, k);
      ShadowSegment(&s, rec, &t, haveTables, colour);
      OBJ_SetSegStyle(obj, k, s);
    }
  } else if (type == GROBJ_ELLIPSE) {
    for (int32_t k = 0; k < n; k++) {
      SegmentStyle s = OBJ_SegStyle(obj, k);
      ShadowSegment(&s, rec, &t, haveTables, colour);
      OBJ_SetSegStyle(obj, k, s);
    }
  }
  return true;
}

// "ATA_Layer_" followed by a number, anywhere in the name. In line: every
// object placed on a layer asks.
[[gnu::always_inline]] inline bool IsAtaLayerName(GrObjectHandle layer) {
  const char16_t* name = OBJ_Rec<GrLayerObject>(layer)->name;
  std::u16string_view text(name, std::find(name, name + kLayerNameChars, u'\0') - name);
  static constexpr std::u16string_view kPrefix = u"ATA_Layer_";
  for (size_t at = text.find(kPrefix); at != std::u16string_view::npos;
       at = text.find(kPrefix, at + 1)) {
    size_t digit = at + kPrefix.size();
    if (digit < text.size() && text[digit] >= u'0' && text[digit] <= u'9') return true;
  }
  return false;
}

}  // namespace

bool IsInCgmFigure(const CgmReaderRecord* rec) { return (rec->state & kCollecting) != 0; }

bool IsClosedCgmPolyline(GrObjectHandle obj) {
  int32_t n = OBJ_PointCount(obj);
  if (n < 2) return false;
  const FloatPoint3D s = OBJ_PathStart(obj);
  const FloatPoint3D e = OBJ_PathEnd(obj, n - 1);
  return std::fabs(s.x - e.x) < 0.0001f && std::fabs(s.y - e.y) < 0.0001f &&
         std::fabs(s.z - e.z) < 0.0001f;
}

SegmentStyle GetOpenCgmPrimitiveStyle(CgmReaderRecord* rec) {
  SegmentStyle s;
  if (rec->state & (kCgmStateFigure | kCgmStateProtection)) {
    CgmClosedStyle closed;
    GetCgmClosedStyle(rec, &closed);
    s = {closed.pen, closed.lineStyle, -256};
  } else {
    GetCgmLineStyleRecord(rec, &s);
  }
  s.shadow = -256;
  return s;
}

int JoinOrAppendObject(GrObjectHandle obj, GrObjectHandle* listHead, GrObjectHandle parent) {
  GrObjectHandle h = *listHead;
  if (Continues(h, obj)) {
    // The nodes or segments of obj go on at h's end (which it continues
    // within 0.01, so no connecting piece is needed). The merged box is the
    // union of the two: measuring the whole path again at every merge would
    // make long runs quadratic. obj is measured from h's end, where its
    // segments start once merged: its own start is dropped, and a box that
    // still held it would be wider than the path (by up to 0.01), a box no
    // measuring of the path gives.
    int32_t n = OBJ_PointCount(h);
    int32_t add = OBJ_PointCount(obj);
    const FloatPoint3D ownStart = OBJ_PathStart(obj);
    const bool startMoved = OBJ_SetPathStart(obj, EndOf(h)) == kNoErr;
    RecomputeObjectBounds(obj);
    const FloatBounds3D added = OBJ_Bounds(obj);
    if (InsertPointsFromObject(h, n, obj, 0, add) == kNoErr) {
      FloatBounds3D box = OBJ_Bounds(h);
      if (OBJ_BoundsEmpty(&box) || !startMoved) {
        RecomputeObjectBounds(h);
      } else if (!OBJ_BoundsEmpty(&added)) {
        GEO_UnionBounds3D(&box, &added, &box);
        // Flat paths give a flat union, which needs no memory; a range
        // that cannot be kept is the one measuring the path gives.
        if (OBJ_SetBounds(h, box) != kNoErr) RecomputeObjectBounds(h);
      }
      DeleteObjectList(&obj, false, false, false);
      return kNoErr;
    }
    // Not merged: the piece keeps its own start (and the box measured from it).
    if (startMoved && OBJ_SetPathStart(obj, ownStart) == kNoErr) RecomputeObjectBounds(obj);
  }
  AppendObjects(listHead, obj, parent, true);
  return kNoErr;
}

DocumentRecord* CgmDocument(CgmReaderRecord* rec) {
  if (!rec->window) return nullptr;
  // A disposed handle reads as empty: look again rather than report no
  // document for a window that was given a new one.
  if (rec->docWindow != rec->window || !rec->docHandle || !SL_HandleData(rec->docHandle)) {
    rec->docHandle = GetDocumentHandle(rec->window);
    rec->docWindow = rec->docHandle ? rec->window : 0;
  }
  return DOC_Record(rec->docHandle);
}

bool CgmGetTables(CgmReaderRecord* rec, DocTables* out) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return false;
  *out = doc->tables;
  return true;
}

void CgmSetTables(CgmReaderRecord* rec, const DocTables* tables) {
  if (DocumentRecord* doc = CgmDocument(rec)) doc->tables = *tables;
}

bool CgmGetCurrentView(CgmReaderRecord* rec, ViewEntry* out) {
  DocumentRecord* doc = CgmDocument(rec);
  return doc && CopyProjectionView(doc->viewTable, out, doc->currentView);
}

bool CgmGetTextFormats(CgmReaderRecord* rec, TextFormatList* out) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return false;
  DOC_FillIfWaiting(doc->textFormats.formats);  // the copy holds the current attributes
  *out = doc->textFormats;
  return true;
}

namespace {

// The layer that takes the objects when the document's top-level list
// holds layers (`first`, its first member): the one a layer structure made
// active, else the first one.
[[gnu::always_inline]] inline GrObjectHandle LayerTakingObjects(CgmReaderRecord* rec, GrObjectHandle first) {
  if (GrObjectHandle active = GetCgmActiveLayer(rec)) return active;
  return first;
}

// Objects of a picture that go to an ATA layer are placed as they come.
[[gnu::always_inline]] inline bool PlacedOnLayer(const CgmReaderRecord* rec, GrObjectHandle layer) {
  return NeedsPicturePlacement(rec) && IsAtaLayerName(layer);
}

}  // namespace

bool CgmPlacesStraightIntoDrawing(CgmReaderRecord* rec, GrObjectHandle* layer) {
  *layer = nullptr;
  // InsertCgmObject's collecting places, in its order; where a decision
  // would take a lookup (a protection region's depth, the InterCAP layer by
  // name) any chance of it answers no.
  if (!rec->window || IsInCgmFigure(rec)) return false;
  if (rec->protection && !rec->protection->active.empty()) return false;
  if (rec->aps) {
    const ApsEntry* top = TopApsEntry(rec);
    if (top && ApsKindCollects(top->kind) && rec->segments.size() <= top->segmentsBelow) return false;
  }
  if (!rec->segments.empty()) return false;
  if (rec->interCap && !rec->currentLayerName.empty()) return false;
  // AddToCgmLayer's: the first object after the document's layers were set
  // aside puts them back (they may be ATA layers).
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return false;
  GrObjectHandle first = OBJ_DocState(doc)->drawing;
  if (!first && rec->setAsideLayers) return false;
  if (!first || OBJ_Type(first) != GROBJ_LAYER) return true;
  *layer = LayerTakingObjects(rec, first);
  return !PlacedOnLayer(rec, *layer);
}

int InsertCgmObjectStraight(CgmReaderRecord* rec, GrObjectHandle obj, GrObjectHandle layer) {
  // Such an object continues no line: JoinOrAppendObject would link it.
  QOR_ASSERT(!OBJ_Header(obj)->next && OBJ_Type(obj) != GROBJ_POLYLINE && OBJ_Type(obj) != GROBJ_BEZIER);
  if (int status = IMP_ChargeObjects(1)) {
    DeleteObjectList(&obj, false, false, false);
    return status;
  }
  if (layer) {
    if (!OBJ_FirstChild(layer)) {
      rec->layerTail = obj;
      rec->layerTailOwner = layer;
    }
    OBJ_EditChildren(layer, [&](GrObjectHandle* children) { AppendObjects(children, obj, layer, true); });
    return kNoErr;
  }
  GrObjectHandle head = OBJ_DocState(CgmDocument(rec))->drawing;
  AppendObjects(&head, obj, nullptr, true);
  SetDocFirstObject(CgmDocument(rec), head);
  return kNoErr;
}

int AddToCgmLayer(CgmReaderRecord* rec, GrObjectHandle obj) {
  if (!rec->window) {
    DeleteObjectList(&obj, false, false, false);
    return kNoErr;
  }
  DocumentRecord* doc = CgmDocument(rec);
  GrObjectHandle first = doc ? OBJ_DocState(doc)->drawing : nullptr;
  if (!first && rec->setAsideLayers) {
    // No picture made a layer: the document's own layers take the object.
    RestoreSetAsideLayers(rec);
    first = doc ? OBJ_DocState(doc)->drawing : nullptr;
  }
  if (first && OBJ_Type(first) == GROBJ_LAYER) {
    GrObjectHandle layer = LayerTakingObjects(rec, first);
    // The picture's own layer is placed as a whole at END PICTURE; an ATA
    // layer holds objects of many pictures, placed as they come.
    if (PlacedOnLayer(rec, layer)) {
      if (int status = PlaceCgmPicture(rec, obj)) {
        DeleteObjectList(&obj, false, false, false);
        return status;
      }
    }
    if (!OBJ_FirstChild(layer)) {
      // The objects placed from now on go in front of these: the end of the
      // layer's list stays here (a short chain's last member).
      rec->layerTail = OBJ_LastInList(obj);
      rec->layerTailOwner = layer;
    }
    OBJ_EditChildren(layer, [&](GrObjectHandle* children) { JoinOrAppendObject(obj, children, layer); });
    return kNoErr;
  }
  GrObjectHandle head = first;
  JoinOrAppendObject(obj, &head, nullptr);
  SetDocFirstObject(CgmDocument(rec), head);
  return kNoErr;
}

GrObjectHandle CgmLayerTail(const CgmReaderRecord* rec, GrObjectHandle layer) {
  if (!layer) return nullptr;
  GrObjectHandle tail = rec->layerTail;
  // A disposed handle reads as empty for good (entries are never reused),
  // and unlinking clears an object's parent: an object that is alive, still
  // has the layer as parent and nothing after it ends the layer's list.
  if (tail && rec->layerTailOwner == layer && SL_HandleData(tail) &&
      OBJ_Header(tail)->parent == layer && !OBJ_Header(tail)->next) {
    return tail;
  }
  return OBJ_LastInList(OBJ_FirstChild(layer));
}

int InsertCgmObject(GrObjectHandle obj, CgmReaderRecord* rec) {
  if (!obj) return kNoErr;
  int64_t count = 0;
  for (GrObjectHandle o = obj; o; o = OBJ_Header(o)->next) count++;
  if (int status = IMP_ChargeObjects(count)) {
    DeleteObjectList(&obj, false, false, false);
    return status;
  }
  if (IsInCgmFigure(rec)) {
    AppendObjects(&rec->collected, obj, nullptr, true);
    return kNoErr;
  }
  if (rec->protection && CgmProtectionCollectObject(rec, obj)) return kNoErr;
  if (rec->aps) {
    // The innermost structure that collects objects takes it; a line that
    // continues the one it took just before is merged there too.
    ApsEntry* top = TopApsEntry(rec);
    if (top && ApsKindCollects(top->kind) && rec->segments.size() <= top->segmentsBelow) {
      JoinOrAppendObject(obj, &top->objects, nullptr);
      return kNoErr;
    }
  }
  if (CgmCollectInSegment(rec, obj)) return kNoErr;
  bool taken = false;
  if (int status = PlaceOnCurrentLayer(rec, obj, &taken)) return status;
  if (taken) return kNoErr;
  return AddToCgmLayer(rec, obj);
}

int PlaceOnCurrentLayer(CgmReaderRecord* rec, GrObjectHandle obj, bool* taken) {
  *taken = false;
  if (!rec->interCap || rec->currentLayerName.empty() || !rec->window) return kNoErr;
  GrObjectHandle layer = FindCgmImportLayer(rec, rec->currentLayerName);
  if (!layer) return kNoErr;
  // The layer holds objects of any picture: each is placed as it comes.
  *taken = true;
  if (int status = PlaceCgmPicture(rec, obj)) {
    DeleteObjectList(&obj, false, false, false);
    return status;
  }
  AddChildren(layer, obj, true);
  return kNoErr;
}

int InsertOpenCgmPrimitive(CgmReaderRecord* rec, GrObjectHandle obj, const FloatPoint* reference) {
  if (!obj) return kNoErr;
  if (reference && IsInCgmFigure(rec)) return AddOpenFigurePiece(rec, obj, reference);
  AddCgmShadows(rec, obj);
  return InsertCgmObject(obj, rec);
}

int CompleteCgmClosedObject(const CgmClosedStyle& style, CgmReaderRecord* rec, GrObjectHandle obj,
                            bool reapplyPen) {
  // Inside a figure the open piece before a closed primitive ends here.
  int status = FlushCgmFigurePath(rec);
  if (status != kNoErr) {
    DeleteObjectList(&obj, false, false, false);
    return status;
  }
  if (reapplyPen) ApplyCgmPenToClosed(obj, style, rec);
  if (!IsInCgmFigure(rec)) {
    AddCgmShadows(rec, obj);
    status = ApplyCgmInteriorStyle(rec, obj, style);
    if (status != kNoErr) {
      DeleteObjectList(&obj, false, false, false);
      return status;
    }
  }
  return InsertCgmObject(obj, rec);
}

namespace {

// A pen of the document's table: the style it gives every segment, its
// entry giving the shadow.
bool TablePenStyle(const DocTables& t, int32_t pen, int32_t lineStyle, SegmentStyle* out) {
  PenEntry entry;
  if (pen == -1 || pen == kNoKey || !GetPenEntry(&t, pen, &entry)) return false;
  *out = SegmentStyle{pen, lineStyle, entry.shadow};
  return true;
}

}  // namespace

bool CgmOneStepPenStyle(CgmReaderRecord* rec, int32_t pen, int32_t lineStyle, SegmentStyle* out) {
  DocTables t;
  return rec->window && CgmGetTables(rec, &t) && TablePenStyle(t, pen, lineStyle, out);
}

void ApplyCgmPen(GrObjectHandle obj, CgmReaderRecord* rec, int32_t pen, int32_t lineStyle) {
  DocTables t;
  if (!rec->window || !CgmGetTables(rec, &t)) return;
  const int type = OBJ_Type(obj);
  // A path or an ellipse takes the pen in one step, as every segment would
  // take it in turn, when that leaves every segment one style: the pen's
  // entry gives the shadow, or the segments share theirs. Segment by
  // segment, the side block kept for the thick and thin pens a shape is
  // made with would be rewritten for each segment before being dropped.
  if ((type == GROBJ_POLYLINE || type == GROBJ_RECTANGLE || type == GROBJ_POLYGON || type == GROBJ_ELLIPSE) &&
      pen != -1 && pen != kNoKey && OBJ_PointCount(obj) > 0) {
    SegmentStyle s;
    const bool known = TablePenStyle(t, pen, lineStyle, &s);
    const bool shared = OBJ_SegStylesShared(obj);
    if (known || shared) {
      const SegmentStyle was = OBJ_SegStyle(obj, 0);
      if (!known) s = SegmentStyle{pen, lineStyle, was.shadow};
      if (!shared || s.pen != was.pen || s.lineStyle != was.lineStyle || s.shadow != was.shadow) {
        // As segment by segment, a style that finds no memory leaves the old.
        (void)OBJ_SetAllSegStyles(obj, s);
        OBJ_PackPath(obj);
      }
      return;
    }
  }
  int32_t saved = OBJ_Selection(obj);
  OBJ_SetSelection(obj, kSelSelected);
  ApplyPenAndLineStyleToSelectedSegments(&t, obj, pen, lineStyle);
  OBJ_SetSelection(obj, saved);
}

void ApplyCgmPenToClosed(GrObjectHandle chain, const CgmClosedStyle& style, CgmReaderRecord* rec) {
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next) {
    int type = OBJ_Type(o);
    if (type != 1 && type != 2 && type != 3 && type != 5 && type != 8) continue;
    ApplyCgmPen(o, rec, style.pen, style.lineStyle);
    OBJ_Draw(o)->lineEnds[kLineCap] = static_cast<uint8_t>(CgmStrokeCap(rec, style.lineStyle, true));
    OBJ_Draw(o)->lineEnds[kLineJoin] = static_cast<uint8_t>(rec->attrs.edgeJoin);
  }
}

void AddCgmShadows(CgmReaderRecord* rec, GrObjectHandle obj) {
  if (!obj || rec->attrs.transparency == 1) return;
  ShadowOne(obj, rec, CgmColourToSpec(rec, rec->attrs.auxiliary));
}

