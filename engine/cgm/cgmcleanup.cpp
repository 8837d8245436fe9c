// cgmcleanup.cpp: merging outline and fill twins, unwrapping single groups.
#include "engine/cgm/cgmcleanup.h"

#include <array>
#include <cmath>
#include <vector>

#include "engine/cgm/cgmpicture.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/document.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"

namespace {

// The largest difference at which two coordinates, radii, tilts or angles still count as equal. It
// is applied to each value by itself: 10.0 matches 10.005 but not 10.02.
constexpr float kTol = 0.01f;

using Cubic = std::array<FloatPoint3D, 4>;  // start, two controls, end

bool Near(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) <= kTol && std::fabs(a.y - b.y) <= kTol && std::fabs(a.z - b.z) <= kTol;
}

bool IsShape(int type) {
  return type == GROBJ_POLYLINE || type == GROBJ_RECTANGLE || type == GROBJ_POLYGON || type == GROBJ_ELLIPSE ||
         type == GROBJ_BEZIER;
}

// Filled by a raster: the object carries its raster as sub-object.
bool FilledByRaster(GrObjectHandle o) {
  const GrObjectHeader* h = OBJ_Header(o);
  return h->subObjects && OBJ_HeaderFirstChild(h) && OBJ_Type(OBJ_HeaderFirstChild(h)) == GROBJ_RASTER;
}

// An object without segments passes as well, since the loop then finds nothing to refuse.
bool NoPens(GrObjectHandle o) {
  for (int32_t i = 0; i < OBJ_PointCount(o); i++)
    if (OBJ_SegStyle(o, i).pen != kNoKey) return false;
  return true;
}

// Each node holds only its two controls and its end, so the start of a cubic is the end of the
// node before it, and the object's own start for the first one. Reading stops at an open-end node,
// which gives no cubic.
std::vector<Cubic> CubicsOf(GrObjectHandle path) {
  std::vector<Cubic> out;
  FloatPoint3D at = OBJ_Rec<GrBezierObject>(path)->start;
  for (int32_t i = 0; i < OBJ_PointCount(path); i++) {
    const BezierNode* n = OBJ_Nodes(path) + i;
    if (n->kind == kBezierOpenEnd) break;
    out.push_back({at, n->c1, n->c2, n->end});
    at = n->end;
  }
  return out;
}

bool SameCubic(const Cubic& a, const Cubic& b) {
  for (int k = 0; k < 4; k++)
    if (!Near(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)])) return false;
  return true;
}

// Every segment of a found among those of b, the one at the same position
// tried first.
bool AllFound(const std::vector<Cubic>& a, const std::vector<Cubic>& b) {
  // A segment of b is not used up by a match and may answer for several segments of a. The test
  // therefore says that a is contained in b, not that both are equal, which is why the merge
  // functions compare segment counts too.
  for (size_t i = 0; i < a.size(); i++) {
    if (i < b.size() && SameCubic(a[i], b[i])) continue;
    bool found = false;
    for (const Cubic& c : b) found = found || SameCubic(a[i], c);
    if (!found) return false;
  }
  return true;
}

// Two Bezier paths agree when one's segments are all found in the other,
// either way round.
bool PathsAgree(GrObjectHandle a, GrObjectHandle b) {
  std::vector<Cubic> ca = CubicsOf(a), cb = CubicsOf(b);
  if (AllFound(ca, cb)) return true;
  std::vector<Cubic> reversed;
  // Running a path backwards reverses both the order of its segments and the four points in each:
  // P0 P1 P2 P3 becomes P3 P2 P1 P0.
  for (auto it = cb.rbegin(); it != cb.rend(); ++it) reversed.push_back({(*it)[3], (*it)[2], (*it)[1], (*it)[0]});
  return AllFound(ca, reversed);
}

// The object as one closed Bezier path (its sub-objects set aside and put
// back), or null.
GrObjectHandle ClosedBezierOf(CgmReaderRecord* rec, GrObjectHandle o) {
  // The conversion must see the bare outline, so the children and their count are taken off here.
  // Both are put back before the status is looked at, so that every return leaves o complete.
  const int16_t sub = OBJ_Header(o)->subObjects;
  GrObjectHandle children = OBJ_TakeChildren(o);
  OBJ_Header(o)->subObjects = 0;
  GrObjectHandle out = nullptr;
  DocumentRecord* doc = CgmDocument(rec);
  int status = ConvertObjectToBezier(doc, o, &out);
  (void)AddChildren(o, children, false);  // o had them: its room is there
  OBJ_Header(o)->subObjects = sub;
  // A failed conversion may still have delivered objects, and those are freed here.
  if (status != kNoErr || !out) {
    if (out) DeleteObjectList(&out, false, false, false);
    return nullptr;
  }
  // Only a single Bezier path can be compared. A conversion into several objects, or a path that
  // cannot be closed, counts as no result. On success the caller owns the path and must delete it.
  if (OBJ_Header(out)->next || OBJ_Type(out) != GROBJ_BEZIER || CloseBezierPath(out) != kNoErr) {
    DeleteObjectList(&out, false, false, false);
    return nullptr;
  }
  return out;
}

// Only the temporary path made from q is deleted here; sPath stays with the caller.
bool ConvertedAgree(CgmReaderRecord* rec, GrObjectHandle q, GrObjectHandle sPath, bool sameCount) {
  GrObjectHandle path = ClosedBezierOf(rec, q);
  if (!path) return false;
  bool agree = (!sameCount || OBJ_PointCount(path) == OBJ_PointCount(sPath)) && PathsAgree(path, sPath);
  DeleteObject(&path, nullptr, false);
  return agree;
}

void RemoveFromList(GrObjectHandle* list, GrObjectHandle s) {
  UnlinkObject(list, s);
  DeleteObject(&s, nullptr, false);
}

// The raster of s becomes q's fill.
bool MergeRasterTwin(CgmReaderRecord* rec, GrObjectHandle* list, GrObjectHandle q, GrObjectHandle s) {
  if (FilledByRaster(q) || OBJ_Type(s) != GROBJ_BEZIER || !FilledByRaster(s) || !IsShape(OBJ_Type(q)) || !NoPens(s))
    return false;
  if (!ConvertedAgree(rec, q, s, true)) return false;
  // The room is reserved while both objects are still untouched, so that a failure here leaves the
  // pair as it was read.
  if (OBJ_ReserveChildren(q) != kNoErr) return false;
  GrObjectHandle raster = OBJ_FirstChild(s);
  // The raster has to leave s before s is deleted, because from here on it belongs to q.
  OBJ_EditChildren(s, [&](GrObjectHandle* children) { UnlinkObject(children, raster); });
  (void)AddChildren(q, raster, true);  // reserved above
  OBJ_Header(q)->subObjects = 1;
  RemoveFromList(list, s);
  return true;
}

bool EllipsesAgree(GrObjectHandle q, GrObjectHandle s) {
  if (OBJ_PointCount(q) != OBJ_PointCount(s)) return false;
  const auto* a = OBJ_Rec<GrEllipseObject>(q);
  const auto* b = OBJ_Rec<GrEllipseObject>(s);
  if (!Near(a->centre, b->centre) || std::fabs(a->rotation - b->rotation) > kTol ||
      std::fabs(a->radius - b->radius) > kTol || std::fabs(a->tilt - b->tilt) > kTol)
    return false;
  for (int32_t i = 0; i < OBJ_PointCount(q); i++) {
    const ArcAngles x = OBJ_ArcAnglesAt(q, i), y = OBJ_ArcAnglesAt(s, i);
    if (std::fabs(x.startAngle - y.startAngle) > kTol || std::fabs(x.endAngle - y.endAngle) > kTol) return false;
  }
  return true;
}

bool PolylinesAgree(GrObjectHandle q, GrObjectHandle s) {
  const int32_t nq = OBJ_PointCount(q), ns = OBJ_PointCount(s);
  // The fill copy may have one segment more than the outline. With three segments in q, s may have
  // three or four, and the fourth is not compared.
  if (ns != nq && ns != nq + 1) return false;
  if (!Near(OBJ_PathStart(q), OBJ_PathStart(s))) return false;
  for (int32_t i = 0; i < nq; i++)
    if (!Near(OBJ_PathEnd(q, i), OBJ_PathEnd(s, i)))
      return false;
  return true;
}

bool MergeFillTwin(CgmReaderRecord* rec, GrObjectHandle* list, GrObjectHandle q, GrObjectHandle s) {
  const int tq = OBJ_Type(q), ts = OBJ_Type(s);
  if (FilledByRaster(s) || !IsShape(ts) || !IsShape(tq) || GetObjectFillKind(s) == kFillNone || !NoPens(s))
    return false;
  bool merge = false;
  if (tq == GROBJ_ELLIPSE && ts == GROBJ_ELLIPSE && EllipsesAgree(q, s)) {
    merge = true;
  } else if (tq == GROBJ_BEZIER && ts == GROBJ_BEZIER) {
    const int32_t nq = OBJ_PointCount(q), ns = OBJ_PointCount(s);
    merge = (ns == nq || ns == nq + 1) && PathsAgree(q, s);
    if (!merge) return false;  // no further test for two paths
  } else if (tq == GROBJ_POLYLINE && ts == GROBJ_POLYLINE && PolylinesAgree(q, s)) {
    merge = true;
  } else {
    // Mixed types end up here, and so do two ellipses or two polylines whose direct comparison
    // failed. Both sides are compared as closed Bezier paths.
    GrObjectHandle sPath = ClosedBezierOf(rec, s);
    if (sPath) {
      // Compared as the raster twin is: the same segment count as well, so
      // that a shape whose segments are only some of the other's stays.
      merge = ConvertedAgree(rec, q, sPath, true);
      DeleteObject(&sPath, nullptr, false);
    }
  }
  if (!merge) return false;
  // The fill moves: q takes s's definition and s is left with none, so
  // deleting s frees nothing q now holds.
  FillSpec fill;
  GetObjectFillSpec(s, &fill);
  // s's block forgets the definition q takes over, then goes.
  if (fill.definition) OBJ_FillForWrite(s)->definition = nullptr;
  OBJ_ClearFill(s);
  SetObjectFillSpec(q, &fill);
  RemoveFromList(list, s);
  return true;
}

bool IsContainer(GrObjectHandle o) {
  const int t = OBJ_Type(o);
  return t == GROBJ_LAYER || t == GROBJ_GROUP;
}

}  // namespace

void MergeObjectPairs(CgmReaderRecord* rec, GrObjectHandle* list) {
  // The object that survives a merge is q, never s, so the walk can go on from q's next pointer
  // after s was deleted.
  for (GrObjectHandle q = *list; q; q = OBJ_Header(q)->next) {
    if (IsContainer(q)) {
      OBJ_EditChildren(q, [&](GrObjectHandle* children) { MergeObjectPairs(rec, children); });
      continue;
    }
    if (!OBJ_IsLive(q)) continue;
    GrObjectHandle s = OBJ_Header(q)->next;
    if (!s || !OBJ_IsLive(s)) continue;
    MergeRasterTwin(rec, list, q, s);
    // The raster merge may have deleted s, so the neighbour is fetched again before the second
    // test.
    s = OBJ_Header(q)->next;
    if (s && OBJ_IsLive(s)) MergeFillTwin(rec, list, q, s);
  }
}

void UnwrapSingleChildGroups(CgmReaderRecord* rec, GrObjectHandle* list) {
  for (GrObjectHandle o = *list; o;) {
    // The successor is saved first because o itself may be deleted below.
    GrObjectHandle next = OBJ_Header(o)->next;
    if (IsContainer(o)) {
      OBJ_EditChildren(o, [&](GrObjectHandle* children) { UnwrapSingleChildGroups(rec, children); });
    }
    // The child is read after the recursion, which may have put another object in its place.
    // Nested wrappers thus collapse from the inside: a group holding a group holding one line ends
    // as the line.
    GrObjectHandle child = OBJ_FirstChild(o);
    if (OBJ_Type(o) == GROBJ_GROUP && !OBJ_Info(o) && child && !OBJ_Header(child)->next) {
      // The child must be out of the group before the group is deleted, and it takes the group's
      // place in the list.
      OBJ_EditChildren(o, [&](GrObjectHandle* children) { UnlinkObject(children, child); });
      ReplaceObject(list, child, o);
      DeleteObject(&o, nullptr, false);
    }
    o = next;
  }
}

void RunCgmCleanUp(CgmReaderRecord* rec) {
  if (!rec->window || !rec->ownWriter) return;
  GrObjectHandle first = GetDocFirstObject(CgmDocument(rec));
  MergeObjectPairs(rec, &first);
  UnwrapSingleChildGroups(rec, &first);
  // Unwrapping may have replaced the first object of the list, so the local head is written back
  // to the document.
  SetDocFirstObject(CgmDocument(rec), first);
  CgmLayersChanged(rec);
}
