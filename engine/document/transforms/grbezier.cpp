// grbezier.cpp: drawn objects as Bezier paths.
#include "engine/document/transforms/grbezier.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/transforms/threadpitch.h"
#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// Holds the step as it was set, not yet rounded or limited; code here reads it through
// BEZ_ArcStep.
double gArcStep = 90;

double Round4(double v) { return GEO_RoundTo(4, v); }
// Up to 3 places, away from zero for the positive angles used here.
double RoundUp3(double v) { return std::ceil(v * 1000.0 - 1e-9) / 1000.0; }


// Gives a pointer into the global view state, not a copy, so new ellipses are built with whatever
// view is current at the call.
const ViewEntry* CurrentView() { return &DOC_ViewGlobals()->view; }

// A new empty path carrying the source's line ends and a copy of its fill.
int NewPathLike(GrObjectHandle source, int32_t startKind, GrObjectHandle* out) {
  *out = NewEmptyBezierObject(0);
  if (!*out) return kErrMemory;
  auto* b = OBJ_Rec<GrBezierObject>(*out);
  const GrDrawHeader* d = OBJ_Draw(source);
  std::copy(d->lineEnds, d->lineEnds + 4, b->draw.lineEnds);
  b->startKind = startKind;
  const int st = OBJ_CopyFill(*out, OBJ_Fill(source));
  // The new object is in no list yet, so it is freed here when the fill copy fails, and callers
  // have nothing of it to clean up.
  if (st != 0) OBJ_DisposeList(out);
  return st;
}

// The parent is cleared first because the pieces belong to a free-standing result list. Each piece
// goes to the head, which leaves the list in reverse order of making.
void Push(GrObjectHandle* list, GrObjectHandle obj) {
  OBJ_Header(obj)->parent = nullptr;
  PushObject(list, obj);
}

// Ends a conversion that pushed its pieces (newest first): after a failure
// (st) they are freed, else the caller gets them back in drawing order.
int HandOverPushed(GrObjectHandle list, int st, GrObjectHandle* outList) {
  if (st != 0) {
    OBJ_DisposeList(&list);
    return st;
  }
  GrObjectHandle ordered = nullptr;
  // Moving the head of one list to the head of the other turns the order round: pieces made as 1,
  // 2, 3 are held as 3, 2, 1 and leave as 1, 2, 3.
  while (list) {
    GrObjectHandle h = list;
    UnlinkObject(&list, h);
    PushObject(&ordered, h);
  }
  *outList = ordered;
  return 0;
}

// half must match the object's type, because it decides which struct the point tail is read as.
// Callers step by the value GetAutoLineWidth returns for the radius and stored pitch, not by the
// stored pitch itself.
double PitchOf(GrObjectHandle obj, DocumentRecord* doc, bool half) {
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const void* tail = OBJ_PointTail(obj);
  const float pitch = half ? static_cast<const GrHalfThreadTail*>(tail)->pitch
                           : static_cast<const GrThreadTail*>(tail)->pitch;
  return GetAutoLineWidth(doc, half ? GROBJ_HALFTHREAD : GROBJ_THREAD, e->radius, pitch);
}

void SetAllPens(GrObjectHandle ellipse, int32_t pen) {
  OBJ_SetAllSegPens(ellipse, pen);
}

// The pen keys come from the document hooks, chosen by thread diameter. Without a hook the fixed
// keys 1 (thick) and 3 (thin) are used.
int32_t ThickThin(DocumentRecord* doc, double size, bool thick) {
  const ObjDocProcs* p = OBJ_GetDocProcs();
  if (thick) return p->thickPen ? p->thickPen(doc, size) : 1;
  return p->thinPen ? p->thinPen(doc, size) : 3;
}

}  // namespace

void BEZ_SetArcStep(double degrees) { gArcStep = degrees; }
// Rounding and limits are applied at each read: a stored 0.4 rounds to 0 and gives 1, 22.5 gives
// 23, and 200 gives 90. The result is never 0, so it can be divided by.
double BEZ_ArcStep() { return std::clamp(std::round(gArcStep), 1.0, 90.0); }

// All n nodes are allocated at once and then filled by index, so nothing can fail once the fill is
// copied. Lines come here too, straight from ConvertObjectToPath.
int PolylineToBezier(GrObjectHandle obj, GrObjectHandle* out) {
  *out = nullptr;
  const int32_t n = OBJ_PointCount(obj);
  GrObjectHandle path = NewEmptyBezierObject(n);
  if (!path) return kErrMemory;
  const auto* src = OBJ_Rec<GrPathObject>(obj);
  const FloatPoint3D start = OBJ_PathStart(obj);
  auto* b = OBJ_Rec<GrBezierObject>(path);
  std::copy(src->draw.lineEnds, src->draw.lineEnds + 4, b->draw.lineEnds);
  b->start = start;
  b->startKind = kBezierStraight;
  if (OBJ_CopyFill(path, OBJ_Fill(obj)) != 0) {
    OBJ_DisposeList(&path);
    return kErrMemory;
  }
  BezierNode* nodes = OBJ_Nodes(path);
  FloatPoint3D prev = start;
  for (int32_t i = 0; i < n; ++i) {
    const PathSegment seg = OBJ_PathSegmentAt(obj, i);
    // The control points sit on the two ends of the segment (c1 on prev, c2 on the end), so the
    // cubic traces the straight line between them.
    nodes[i] = {0, seg.style, prev, seg.end, seg.end, kBezierStraight};
    prev = seg.end;
  }
  RecomputeObjectBounds(path);
  *out = path;
  return 0;
}

// Walks the segments in runs that can be joined, starting a new path at each gap and adding nodes
// to the current path otherwise. Paths are pushed as they are made and are not put back in order,
// so the list comes out newest first.
int EllipseToBezier(GrObjectHandle obj, GrObjectHandle* outList) {
  *outList = nullptr;
  const double step = BEZ_ArcStep();
  GrObjectHandle result = nullptr, path = nullptr, startPath = nullptr, closing = nullptr;
  double prevEnd = -1;
  const int32_t n = OBJ_PointCount(obj);
  int st = 0;
  for (int32_t i = 0; i < n && st == 0;) {
    const auto* e = OBJ_Rec<GrEllipseObject>(obj);
    const ArcSegment seg = OBJ_ArcAt(obj, i);
    const double sa = Round4(seg.startAngle);
    // Both angles are rounded to 4 places, so an exact compare can tell that this run starts where
    // the last one ended. Arcs 0..90 and 90..200 share one path; 0..90 and 120..200 give two.
    if (!path || sa != prevEnd) {
      if ((st = NewPathLike(obj, 0, &path)) != 0) break;
      Push(&result, path);
      if (sa < 0.0001) startPath = path;
    }
    // At least one segment is taken even if the count comes back as 0; otherwise i would not
    // advance and the loop would not end.
    const int32_t run = std::max<int32_t>(1, CountJoinableEllipseSegments(obj, i, true));
    const double runEnd = Round4(OBJ_ArcAnglesAt(obj, i + run - 1).endAngle);
    double l = sa;
    auto addNode = [&](double a, double b) {
      const BezierQuad q = EllipseArcToBezier(e->rotation, e->tilt, a, b, e->radius, &e->centre);
      // Only the first node sets the path's start. Later nodes begin at the end of the one before,
      // including when a new run continues the path.
      if (OBJ_PointCount(path) == 0) SetObjectStartPoint(&q.p0, path, 0);
      return InsertBezierPoint(path, kAppendIndex, &seg.style, 0, &q.c1, &q.c2, &q.p3);
    };
    // A run longer than one step is cut at multiples of the step. With a step of 90, a run 30..200
    // is cut at 90 and 180, and the last piece 180..200 is added after the loop. A run no longer
    // than the step stays one node even across a multiple, such as 60..120.
    while (st == 0 && runEnd - l > step) {
      const double next = std::min(runEnd, (std::trunc(l / step) + 1) * step);
      if (next - l >= 5) st = addNode(l, next);
      l = next;
    }
    if (st == 0 && runEnd > l) st = addNode(l, runEnd);
    if (std::fabs(runEnd - 360) < 0.0001) closing = path;
    prevEnd = runEnd;
    i += run;
  }
  // 0 and 360 are the same point, so a path starting at 0 continues one that ends at 360: arcs
  // 0..90 and 300..360 become a single path from 300 through 0 to 90. When one path does both,
  // there is nothing to join. The start path leaves the result list before it is freed, so the
  // list keeps no link to it.
  if (st == 0 && startPath && closing && startPath != closing) {
    UnlinkObject(&result, startPath);
    st = AppendBezierPath(startPath, closing);
    OBJ_DisposeList(&startPath);
  }
  if (st != 0) {
    OBJ_DisposeList(&result);
    return st;
  }
  for (GrObjectHandle p = result; p; p = OBJ_Header(p)->next) RecomputeObjectBounds(p);
  *outList = result;
  return 0;
}

int ThreadEllipse(GrObjectHandle obj, const ViewEntry* view, GrObjectHandle* out) {
  const auto* e = OBJ_Rec<GrEllipseObject>(obj);
  *out = NewEllipseObject(view, &e->centre, 1, kNoKey, e->radius, e->tilt, e->rotation, 0, 360);
  return *out ? 0 : kErrMemory;
}

// Draws the thread as a full ellipse at its centre, then a partial ellipse one pitch further along
// the axis each time, and a closing arc if the thread stops short of the full depth D. The centre
// is moved in a local copy.
int ThreadToEllipses(GrObjectHandle obj, DocumentRecord* doc, GrObjectHandle* outList) {
  *outList = nullptr;
  const double pitch = PitchOf(obj, doc, false);
  if (!(pitch >= 0.0001)) return kErrBadArg;  // a pitch of 0 would never end
  GrObjectHandle list = nullptr, el = nullptr;
  int st = ThreadEllipse(obj, CurrentView(), &el);
  if (st != 0) return st;
  Push(&list, el);
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  const double th = e->rotation * kDegToRad;
  const double ax = -std::sin(th), ay = std::cos(th);
  // D is the full minor axis of the tilted circle: radius 10 and tilt 30 give 2 * 10 * 0.5 = 10.
  // It is 0 for tilt 0, hence the D > 0 tests before the divisions by D below.
  const double D = GEO_RoundTo(5, 2.0 * e->radius * std::sin(e->tilt * kDegToRad));
  double L = D;
  auto* tail = static_cast<GrThreadTail*>(OBJ_PointTail(obj));
  // A length of -1 stands for the whole depth D. A stored length above D is turned into -1 as
  // well, so L never exceeds D.
  if (tail->length != -1) {
    if (tail->length > D) tail->length = -1;
    else L = tail->length;
  }
  FloatPoint3D c = e->centre;
  const double r = e->radius, tilt = e->tilt, rot = e->rotation;
  double q = pitch;
  // q is the distance of the next turn from the start. With D = L = 10 and pitch 2, turns are made
  // at 2, 4, 6 and 8. Each arc is shorter than the last: at q = 2, m is 11.537 and the arc runs
  // 191.537..348.463; at q = 8, m is 53.131 and it runs 233.131..306.869.
  while (st == 0 && L - q >= 0.0001 && D > 0) {
    c.x = static_cast<float>(c.x + pitch * ax);
    c.y = static_cast<float>(c.y + pitch * ay);
    const double m = RoundUp3(std::asin(std::min(1.0, q / D)) * kRadToDeg);
    el = NewEllipseObject(CurrentView(), &c, 1, kNoKey, r, tilt, rot, m + 180, 360 - m);
    if (!el) st = kErrMemory;
    else Push(&list, el);
    q += pitch;
  }
  if (st == 0 && std::fabs(L - D) > 0.0001 && D > 0) {
    // The loop leaves q one pitch past the last turn made, so q - pitch is the distance already
    // moved. With L = 5 and pitch 2, turns were made at 2 and 4, and d = 5 - 4 = 1 brings the
    // centre to exactly 5.
    const double d = L - (q - pitch);
    c.x = static_cast<float>(c.x + d * ax);
    c.y = static_cast<float>(c.y + d * ay);
    // The end arc is symmetric about 90 degrees on an ellipse turned half round: L = 5 and D = 10
    // give v = 30 and an arc of 30..150.
    const double v = RoundUp3(std::asin(std::min(1.0, L / D)) * kRadToDeg);
    el = NewEllipseObject(CurrentView(), &c, 1, kNoKey, r, tilt, GEO_NormalizeDegrees(rot + 180), v,
                          180 - v);
    if (!el) st = kErrMemory;
    else Push(&list, el);
  }
  return HandOverPushed(list, st, outList);
}

// The sign of the tail's length R picks the construction. Above 0, the arcs start R back along the
// axis and end at the thread's own centre; otherwise they start at the centre with a full ellipse.
// A length of 0 gives that ellipse alone, without further arcs or side lines.
int HalfThreadToPaths(GrObjectHandle obj, DocumentRecord* doc, GrObjectHandle* outList) {
  *outList = nullptr;
  const double pitch = PitchOf(obj, doc, true);
  // The test is negated so that a pitch that is not a number is refused too, along with 0 and
  // negative ones.
  if (!(pitch >= 0.0001)) return kErrBadArg;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  auto* tail = static_cast<GrHalfThreadTail*>(OBJ_PointTail(obj));
  const double R = tail->length;
  const double size = 2.0 * e->radius;
  const int32_t thick = ThickThin(doc, size, true), thin = ThickThin(doc, size, false);
  double th = e->rotation * kDegToRad;
  const double ax = -std::sin(th), ay = std::cos(th);
  const FloatPoint3D savedCentre = e->centre;
  FloatPoint3D c = e->centre;
  double L = R;
  if (R > 0) {
    c.x = static_cast<float>(c.x - R * ax);
    c.y = static_cast<float>(c.y - R * ay);
    e->centre = c;
  } else {
    L = -R;
  }
  const double r = e->radius, tilt = e->tilt;
  GrObjectHandle list = nullptr, el = nullptr;
  int st = 0;
  if (R > 0) {
    el = NewEllipseObject(CurrentView(), &c, 1, kNoKey, r, tilt, e->rotation, 0, 110);
    if (!el) st = kErrMemory;
    else SetAllPens(el, thin), Push(&list, el);
  } else {
    e->rotation = static_cast<float>(GEO_NormalizeDegrees(e->rotation + 180));
    st = ThreadEllipse(obj, CurrentView(), &el);
    if (st == 0) Push(&list, el);
  }
  const double rot = OBJ_Rec<GrEllipseObject>(obj)->rotation;
  double covered = 0;
  // The margin keeps a turn from landing on the end, which the closing arc below draws. With L = 4
  // and pitch 2 only the turn at 2 is made here, leaving a rest of 2; with L = 5 the turns are at
  // 2 and 4 and the rest is 1.
  while (st == 0 && L - covered - pitch > 0.0001) {
    c.x = static_cast<float>(c.x + pitch * ax);
    c.y = static_cast<float>(c.y + pitch * ay);
    covered += pitch;
    el = NewEllipseObject(CurrentView(), &c, 1, kNoKey, r, tilt, rot, 0, 180);
    if (!el) st = kErrMemory;
    else SetAllPens(el, thin), Push(&list, el);
  }
  if (st == 0 && R != 0) {
    const double rest = L - covered;
    c.x = static_cast<float>(c.x + rest * ax);
    c.y = static_cast<float>(c.y + rest * ay);
    el = NewEllipseObject(CurrentView(), &c, 1, kNoKey, r, tilt, rot, R > 0 ? 0 : 70, 180);
    if (!el) st = kErrMemory;
    else SetAllPens(el, R > 0 ? thick : thin), Push(&list, el);
  }
  e = OBJ_Rec<GrEllipseObject>(obj);
  // Undoes the shift made for a positive length. It runs after a failure too, since nothing
  // returns between the shift and here, and it must come before the side lines, which are placed
  // from the object's centre.
  e->centre = savedCentre;
  if (st == 0 && R != 0) {
    th = e->rotation * kDegToRad;
    const double px = r * std::cos(th), py = r * std::sin(th);
    const double dx = R * std::sin(th), dy = -R * std::cos(th);
    const SegmentStyle style = {thick, 1, kNoKey};
    // One line for each end of the major axis, side -1 and then +1. A line whose two ends fall
    // within 0.0001 of each other is left out.
    for (int side = -1; side <= 1 && st == 0; side += 2) {
      const FloatPoint3D a = {static_cast<float>(e->centre.x + side * px),
                              static_cast<float>(e->centre.y + side * py), 0};
      const FloatPoint3D b = {static_cast<float>(a.x + dx), static_cast<float>(a.y + dy), 0};
      if (std::fabs(a.x - b.x) < 0.0001 && std::fabs(a.y - b.y) < 0.0001) continue;
      GrObjectHandle line = NewLineObject(&a, &b, &style);
      if (!line) st = kErrMemory;
      else Push(&list, line);
    }
  }
  return HandOverPushed(list, st, outList);
}

// The list of ellipses is converted in place and becomes the result. This calls back into
// ConvertObjectToBezier, but no deeper than that, because the pieces are never threads themselves.
int ThreadToBeziers(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* outList) {
  int st = ThreadToEllipses(obj, doc, outList);
  if (st == 0) st = ConvertObjectListToBezier(doc, outList);
  if (st != 0) OBJ_DisposeList(outList);
  return st;
}

// The side lines among the pieces are of a type that ConvertObjectToBezier makes nothing from, so
// they stay line objects between the converted arcs.
int HalfThreadToBeziers(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* outList) {
  int st = HalfThreadToPaths(obj, doc, outList);
  if (st == 0) st = ConvertObjectListToBezier(doc, outList);
  if (st != 0) OBJ_DisposeList(outList);
  return st;
}

int ConvertObjectToBezier(DocumentRecord* doc, GrObjectHandle obj, GrObjectHandle* out) {
  *out = nullptr;
  int st = 0;
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
      st = PolylineToBezier(obj, out);
      break;
    case GROBJ_ELLIPSE:
      st = EllipseToBezier(obj, out);
      break;
    case GROBJ_THREAD:
      st = ThreadToBeziers(doc, obj, out);
      break;
    case GROBJ_HALFTHREAD:
      st = HalfThreadToBeziers(doc, obj, out);
      break;
    // Status 0 with a null out tells the caller that the type does not convert;
    // ConvertObjectListToBezier then keeps the object itself.
    default:
      return 0;
  }
  // Children move only once a result exists, and they go to the head of the result list when there
  // are several paths.
  if (st == 0 && *out && OBJ_FirstChild(obj)) {
    // The source keeps its children when the Bezier path has no room.
    if ((st = OBJ_ReserveChildren(*out)) != 0) {
      OBJ_DisposeList(out);
      return st;
    }
    (void)AddChildren(*out, OBJ_TakeChildren(obj), false);
    OBJ_Header(*out)->subObjects = OBJ_Header(obj)->subObjects;
    OBJ_Header(obj)->subObjects = 0;
  }
  return st;
}

// Kept members and groups are unlinked from the input as they are passed, while converted sources
// stay in it and are freed at the end. After a failure the input, including members not yet
// reached, and the new list are both freed, so the caller must not use its old objects.
int ConvertObjectListToBezier(DocumentRecord* doc, GrObjectHandle* listHead) {
  GrObjectHandle result = nullptr;
  int st = 0;
  // Read before the loop, because the members are unlinked or freed by the time the new list needs
  // its parent.
  GrObjectHandle parent = *listHead ? OBJ_Header(*listHead)->parent : nullptr;
  for (GrObjectHandle h = *listHead; h && st == 0;) {
    // Taken before h can be unlinked, which would change its next link.
    GrObjectHandle next = OBJ_Header(h)->next;
    const int type = OBJ_Type(h);
    if (type == GROBJ_GROUP || type == GROBJ_3DGROUP) {
      OBJ_EditChildren(h, [&](GrObjectHandle* kids) { st = ConvertObjectListToBezier(doc, kids); });
      SetObjectsParent(OBJ_FirstChild(h), h);
      UpdateObjectBounds(h, nullptr, kBoundsNoChildren);
      UnlinkObject(listHead, h);
      PushObject(&result, h);
    } else {
      GrObjectHandle made = nullptr;
      st = ConvertObjectToBezier(doc, h, &made);
      if (st == 0 && made) {
        AppendObjects(&result, made, OBJ_KeepParents(), false);
      } else if (st == 0) {
        UnlinkObject(listHead, h);
        AppendObjects(&result, h, OBJ_KeepParents(), false);
      }
    }
    h = next;
  }
  OBJ_DisposeList(listHead);  // the converted sources
  if (st != 0) {
    OBJ_DisposeList(&result);
    return st;
  }
  if (result) SetObjectsParent(result, parent);
  *listHead = result;
  return 0;
}

int ConvertListToCompoundPath(GrObjectHandle* listHead, DocumentRecord* doc) {
  int st = ConvertObjectListToBezier(doc, listHead);
  // An empty list or a single member has nothing to join and is returned as the conversion left
  // it.
  if (st != 0 || !*listHead || !OBJ_Header(*listHead)->next) return st;
  // The paths are joined into the first path: a group (which the
  // conversion puts first) has no nodes to join to.
  GrObjectHandle first = *listHead;
  while (first && OBJ_Type(first) != GROBJ_BEZIER) first = OBJ_Header(first)->next;
  if (!first) return 0;
  // Unlinked before the merge so that freeing the rest of the list leaves it standing. It becomes
  // the caller's list even when the merge fails; the status is then the only sign of that.
  UnlinkObject(listHead, first);
  st = MergePathsAtNearestPoints(*listHead, first);
  OBJ_DisposeList(listHead);
  RecomputeObjectBounds(first);
  *listHead = first;
  return st;
}

int ConvertObjectToPath(GrObjectHandle obj, GrObjectHandle* out, DocumentRecord* doc) {
  *out = nullptr;
  switch (OBJ_Type(obj)) {
    case GROBJ_ELLIPSE:
      // An ellipse with gaps in 0..360 takes its own route; one drawn all round falls through and
      // is converted like the other outlines.
      if (!EllipseRangeIsContinuous(0, 360, obj)) return ConvertEllipseArcsToPath(out, obj);
      [[fallthrough]];
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE: {
      GrObjectHandle made = nullptr;
      // Lines go directly to PolylineToBezier because ConvertObjectToBezier makes nothing from
      // them. Their children stay with the source, while those of the other types move to the new
      // path.
      const int st = OBJ_Type(obj) == GROBJ_LINE ? PolylineToBezier(obj, &made)
                                                 : ConvertObjectToBezier(doc, obj, &made);
      if (st != 0) return st;
      // A path copy is one outline: keep the first path, drop any others.
      if (made && OBJ_Header(made)->next) {
        // The links are cut on both sides before the rest is freed, so the path that is kept does
        // not point at freed objects.
        GrObjectHandle rest = OBJ_Header(made)->next;
        OBJ_Header(made)->next = nullptr;
        OBJ_Header(rest)->previous = nullptr;
        OBJ_DisposeList(&rest);
      }
      *out = made;
      return 0;
    }
    case GROBJ_BEZIER:
      return DuplicateObject(obj, out);
    default:
      return 0;
  }
}
