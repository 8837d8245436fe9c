// hotspots.cpp: hotspot regions, display states and the hotspot search
// (hotspots.h).
#include "engine/links/targets/hotspots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/document/model/callout.h"
#include "engine/document/model/document.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/geometry/hittest/tracing.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

using Outline = std::vector<FloatPoint>;

// Segments a cubic is flattened into (21 points).
constexpr int kCurveSteps = 20;
// Largest gap on each axis at which a control point still counts as lying on its end point;
// RegionOutlines then emits a single straight edge instead of flattening the cubic.
constexpr double kStraightTolerance = 0.0001;

// Passes a null object on as null information, so the callers below need a single check for both
// cases.
Handle Info(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

// Gives an empty text when the object has no information, no such attribute, an attribute that is
// not a string, or a string without a value. Callers cannot tell these apart from a stored empty
// text.
std::u16string AttributeText(GrObjectHandle obj, const char16_t* name) {
  Handle info = Info(obj);
  ObjectInfoAttribute a{};
  if (!info || !FindObjectInfoAttribute(info, name, &a) || a.type != INFOATTR_STRING || !a.value.h) return {};
  const auto* t = static_cast<const char16_t*>(SL_HandleData(a.value.h));
  // The handle's size is in bytes, two per UTF-16 unit. The loop stops at the terminator or at
  // this count, so a text stored without a terminator is not read past its end.
  const int32_t units = SL_GetHandleSize(a.value.h) / 2;
  std::u16string s;
  for (int32_t i = 0; i < units && t[i]; ++i) s += t[i];
  return s;
}

// Compares after folding A to Z, so "ON" gives 1 and "Off" gives 0. Everything else, including
// "inherit" and an empty text, gives -1, which the display state code takes as "keep the parent's
// value".
int OnOff(const std::u16string& v) {
  std::u16string l;
  for (char16_t c : v) l += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  return l == u"on" ? 1 : l == u"off" ? 0 : -1;
}

// The status is sticky: after one failure later calls do nothing, so callers can add shapes in a
// loop and check once at the end. A shape whose point count does not fit its kind is dropped with
// the status still 0, which can leave the region null.
void AddShape(Handle* region, int32_t kind, const Outline& pts, int* status) {
  if (*status == 0 && RegionShapeFits(kind, int32_t(pts.size())))
    *status = AddRegionShape(region, kind, int32_t(pts.size()), pts.data());
}

FloatPoint Flat(const FloatPoint3D& p) { return FloatPoint{p.x, p.y}; }

// A polybezier of a Bezier object: its start, then per node c1, c2, end; an
// open end stops it.
Outline BezierPoints(GrObjectHandle obj) {
  Outline pts;
  const auto* b = OBJ_Rec<GrBezierObject>(obj);
  pts.push_back(Flat(b->start));
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  for (int32_t i = 0, n = OBJ_PointCount(obj); nodes && i < n; ++i) {
    // What follows the open end is not part of the drawn curve. Stopping before any of this node's
    // points are added keeps the count at one start plus three per node, for example 7 points for
    // two nodes.
    if (nodes[i].kind == -1) break;
    pts.push_back(Flat(nodes[i].c1));
    pts.push_back(Flat(nodes[i].c2));
    pts.push_back(Flat(nodes[i].end));
  }
  return pts;
}

// Takes the start and then the end of each segment, so a square of four segments gives five
// points, the last equal to the first; that one is dropped and four remain. At least three points
// are kept.
Outline PathPoints(GrObjectHandle obj) {
  Outline pts;
  pts.push_back(Flat(OBJ_PathStart(obj)));
  for (int32_t i = 0, n = OBJ_PointCount(obj); i < n; ++i) pts.push_back(Flat(OBJ_PathEnd(obj, i)));
  // A closing segment back to the start adds nothing to a polygon.
  if (pts.size() > 3 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
  return pts;
}

// Two opposite corners, minimum then maximum, which is how a rectangle shape (kind 1) is stored.
Outline BoundsPoints(GrObjectHandle obj) {
  FloatBounds b{};
  GetObjectBounds(&b, obj);
  return Outline{{b.minX, b.minY}, {b.maxX, b.maxY}};
}

// The frame of a text, in the text's own millimetres before it is turned
// and placed: the text's box, widened to the frame's own size about the
// box's centre (a circle takes the frame width both ways; a circle that
// follows the box, the box's larger side), aligned as the text is. It is
// the box the text's bounds are made of, so the region covers what shows.
FloatBounds TextFrameBox(GrObjectHandle obj) {
  const auto* t = OBJ_Rec<GrTextObject>(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  FloatBounds b = t->box;
  const float cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  float hw = (b.maxX - b.minX) / 2, hh = (b.maxY - b.minY) / 2;
  // For a text box of 10 by 4 and a rectangular frame of 6 by 8, the half sizes become max(5, 3) =
  // 5 and max(2, 4) = 4: the frame can widen the box but not shrink it.
  if (!frame.frameFollowsBox) {
    hw = std::max(hw, frame.frameWidth / 2);
    hh = std::max(hh, (frame.frameKind != 0 ? frame.frameWidth : frame.frameHeight) / 2);
  } else if (frame.frameKind != 0) {
    // A circle that follows a box of 10 by 4 gets 5 both ways, so the box grows only in height,
    // about its centre.
    hw = hh = std::max(hw, hh);
  }
  b.minX = cx - hw;
  b.maxX = cx + hw;
  b.minY = cy - hh;
  b.maxY = cy + hh;
  // Alignment comes last because it has to shift the widened box, not the bare text box.
  AlignTextBounds(obj, &b);
  return b;
}

// A text's frame as a region shape: a rectangle as the polygon of its
// corners closed on the first; a circle as four quarter arcs (13 points).
void TextFrameRegion(GrObjectHandle obj, Handle* out, int* status) {
  const auto* t = OBJ_Rec<GrTextObject>(obj);
  const GrTextFrame& frame = *OBJ_TextFrame(t);
  const FloatBounds b = TextFrameBox(obj);
  Outline pts;
  int32_t kind = 3;
  if (frame.frameKind == 0) {
    pts = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}, {b.minX, b.minY}};
  } else {
    kind = 4;
    const double cx = (b.minX + b.maxX) / 2.0, cy = (b.minY + b.maxY) / 2.0;
    // The two radii are kept apart because the box need not be square: a text box of 10 by 4 with
    // a circular frame of width 6 gives 5 across and 3 up, and the arcs are stretched to match.
    const double rx = (b.maxX - b.minX) / 2.0, ry = (b.maxY - b.minY) / 2.0;
    const double k = kQuarterArcConstant;
    // The unit circle from angle 0 counter-clockwise, a quarter at a time:
    // each quarter's control points lie k along the tangents at its ends.
    const double unit[13][2] = {{1, 0},   {1, k},   {k, 1},  {0, 1},  {-k, 1}, {-1, k}, {-1, 0},
                                {-1, -k}, {-k, -1}, {0, -1}, {k, -1}, {1, -k}, {1, 0}};
    for (const auto& u : unit) pts.push_back(FloatPoint{float(cx + rx * u[0]), float(cy + ry * u[1])});
  }
  // The matrix works in the text's own coordinates, so it is applied to the corners or control
  // points first and the position is added afterwards. Adding the position earlier would turn and
  // scale it too.
  const Matrix3 m = TextObjectMatrix(obj);
  for (FloatPoint& p : pts) {
    FloatPoint q;
    MTX_TransformPoint3(&m, &p, &q);
    p = FloatPoint{q.x + t->position.x, q.y + t->position.y};
  }
  AddShape(out, kind, pts, status);
}

// A polygon's outline as a continuous polybezier of straight segments.
Outline PolygonAsPolybezier(const Outline& poly) {
  // Each edge from a to e becomes the controls a and e and the end e, the form that RegionOutlines
  // recognises as straight and turns back into one point. A triangle gives 1 + 3 * 3 = 10 points.
  Outline pts;
  if (poly.empty()) return pts;
  pts.push_back(poly[0]);
  // The index runs up to the size itself, and the modulo makes the last edge return to the first
  // point. A polygon already closed on its first point merely gains an edge of no length.
  for (size_t i = 1; i <= poly.size(); ++i) {
    const FloatPoint& a = poly[i - 1];
    const FloatPoint& e = poly[i % poly.size()];
    pts.insert(pts.end(), {a, e, e});
  }
  return pts;
}

// Touching edges count as held, and so does an overshoot within the slack: with an outer maximum
// of 10, an inner maximum of 10.0005 passes and 10.002 does not.
bool Holds(const FloatBounds& outer, const FloatBounds& inner) {
  constexpr float kSlack = 0.001f;  // the trace's float noise
  return inner.minX >= outer.minX - kSlack && inner.maxX <= outer.maxX + kSlack && inner.minY >= outer.minY - kSlack &&
         inner.maxY <= outer.maxY + kSlack;
}

// Declared ahead because the two functions call each other: a group's contour can be one member's
// own region, and a group's region is its contour.
int BuildShapeRegion(DocumentRecord* doc, GrObjectHandle obj, Handle* out, bool viaCallout);

// The outer contour of a group's members, traced from 1 mm left of the
// group at mid height. It becomes a polybezier only when it holds every
// member; a contour that leaves some out would make part of the group
// unclickable, so the group then has no region.
int GroupContourRegion(DocumentRecord* doc, GrObjectHandle group, Handle* out) {
  GrObjectHandle first = OBJ_FirstChild(group);
  // An empty group is not an error; the caller's region simply stays null.
  if (!first) return kNoErr;
  FloatBounds b{};
  GetObjectBounds(&b, group);
  const FloatPoint start{b.minX - 1, (b.minY + b.maxY) / 2};
  GrObjectHandle single = nullptr;
  GrObjectHandle path = TraceGroupOutline(doc, first, start, &single);
  int status = 0;
  Handle contour = nullptr;
  FloatBounds box{};
  if (single) {
    // One closed member alone is the contour: its own outline, as curves.
    Handle own = nullptr;
    // A text member is asked for its own frame here, without the detour through an owning callout.
    status = BuildShapeRegion(doc, single, &own, false);
    for (int32_t i = 0, n = RegionShapeCount(own); status == 0 && i < n; ++i) {
      int32_t kind = 0, count = 0;
      const FloatPoint* p = nullptr;
      if (!GetRegionShape(own, i, &kind, &count, &p)) continue;
      Outline pts(p, p + count);
      // A rectangle holds two corners only, so it is spread to four before its edges are made:
      // (0,0) and (4,2) become (0,0), (4,0), (4,2), (0,2). The result then goes through the
      // polygon conversion below.
      if (kind == 1) pts = {{p[0].x, p[0].y}, {p[1].x, p[0].y}, {p[1].x, p[1].y}, {p[0].x, p[1].y}};
      if (kind != 4) pts = PolygonAsPolybezier(pts);
      AddShape(&contour, 4, pts, &status);
    }
    SL_DisposeHandle(own);
    GetObjectBounds(&box, single);
  } else {
    bool any = false;
    for (GrObjectHandle p = path; p && status == 0; p = OBJ_Header(p)->next) {
      GrObjectHandle bez = nullptr;
      // A traced piece that cannot be converted is skipped without a status. It adds nothing to
      // the box either, so the check of the members below can still reject the incomplete contour.
      if (OBJ_Type(p) != GROBJ_BEZIER && (ConvertObjectToBezier(doc, p, &bez) != 0 || !bez)) continue;
      // With a converted list this visits each of its objects; with a piece that was a Bezier
      // already it runs once, since the outer loop does the stepping.
      for (GrObjectHandle q = bez ? bez : p; q && status == 0; q = bez ? OBJ_Header(q)->next : nullptr) {
        if (OBJ_Type(q) != GROBJ_BEZIER) continue;
        // The bounds are worked out afresh before they are read, because the box decides whether
        // the contour is accepted.
        RecomputeObjectBounds(q);
        FloatBounds qb{};
        GetObjectBounds(&qb, q);
        if (!any) box = qb;
        box = {std::min(box.minY, qb.minY), std::min(box.minX, qb.minX), std::max(box.maxY, qb.maxY),
               std::max(box.maxX, qb.maxX)};
        any = true;
        AddShape(&contour, 4, BezierPoints(q), &status);
      }
      // The converted objects are temporary and separate from the traced path, which is disposed
      // of after the loop. Their points have been put in the contour by now.
      if (bez) DeleteObjectList(&bez, false, false, false);
    }
    if (path) OBJ_DisposeList(&path);
  }
  // The test compares bounds, not outlines: each live member's bounds must lie inside the box
  // around all contour pieces. Information nodes and deleted members do not count.
  bool holds = contour != nullptr;
  for (GrObjectHandle k = first; holds && k; k = OBJ_Header(k)->next) {
    if (!OBJ_IsLive(k) || OBJ_Type(k) == GROBJ_INFONODE) continue;
    FloatBounds kb{};
    GetObjectBounds(&kb, k);
    holds = Holds(box, kb);
  }
  // The contour is still owned here and must be freed on both ways out. A rejected contour returns
  // kNoErr with no region, while a failure to store a shape returns kErrMemory.
  if (status != 0 || !holds) {
    SL_DisposeHandle(contour);
    return status != 0 ? kErrMemory : kNoErr;
  }
  *out = contour;
  return kNoErr;
}

bool Near(const FloatPoint& a, const FloatPoint& b) {
  return std::fabs(a.x - b.x) <= kStraightTolerance && std::fabs(a.y - b.y) <= kStraightTolerance;
}

// Even-odd test: counts the edges crossed by a ray from the point towards larger x. With the point
// (1,2) and an edge from (4,0) to (4,4), x is 4 and 1 < 4, so the state flips once.
bool InsidePolygon(const Outline& poly, const FloatPoint& p) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const FloatPoint& a = poly[i];
    const FloatPoint& b = poly[j];
    // One strict comparison for both ends counts a corner exactly at the point's height
    // consistently for its two edges. It also leaves out horizontal edges, so the division below
    // cannot be by zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

// ---- the search ----

struct Search {
  DocumentRecord* doc;
  FloatPoint point;
  bool hotspotsOnly;
  // Set when the hit came from a stored region rather than from the object's geometry;
  // FindHotspotAt hands it to its caller.
  bool withRegion = false;
};

bool IsGroup(GrObjectHandle obj) {
  const int t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_3DGROUP;
}

// The point p of the drawn picture where the transform m put it: the
// stored point that m moves to p. False when m cannot be undone.
bool UnplacePoint(const Matrix3& m, FloatPoint* p) {
  Matrix3 inverse;
  if (!MTX_InvertLinear3(&inverse, &m)) return false;
  // Only the linear part is inverted, so the translation has to come off first. If the transform
  // doubles x and then adds 10, a drawn x of 16 becomes 6 and then 3.
  const FloatPoint shifted{float(p->x - m.m[6]), float(p->y - m.m[7])};
  MTX_TransformPoint3(&inverse, &shifted, p);
  return true;
}

bool GroupChildHit(GrObjectHandle group, FloatPoint point) {
  int32_t segment = 0;
  double t = 0;
  return FindObjectInList(group, &point, &segment, &t, 0, 0) != nullptr;
}

// An object without information cannot be hit. One with region shapes is judged by them alone; the
// others go through a bounds check and then the exact test of their geometry.
bool TestObject(Search* s, GrObjectHandle obj) {
  Handle info = Info(obj);
  if (!info) return false;
  const ObjectInfoHeader* h = INFO_Header(info);
  if (s->hotspotsOnly && !(h->hotspotFlags & kHotspotFlag)) return false;
  // An object its animations move is hit where it is drawn.
  Matrix3 placed;
  const bool moved = OBJ_GetHooks()->animatedPlacement(obj, &placed);
  if (h->region && RegionShapeCount(h->region) > 0) {
    // The region is stored where the object is: the point goes back
    // through the animated transform instead.
    FloatPoint at = s->point;
    // A placement that cannot be inverted, such as one that flattens the object to a line, has no
    // single stored point to test, so the object is not hit.
    if (moved && !UnplacePoint(placed, &at)) return false;
    if (RegionContainsPoint(h->region, at)) {
      s->withRegion = true;
      return true;
    }
    // No fall-through to the geometry: a click on the drawing but outside its region is a miss.
    return false;
  }
  FloatBounds b{};
  GetObjectBounds(&b, obj);
  const double tol = HIT_Tolerance();
  const bool boundsValid = b.maxX >= b.minX && b.maxY >= b.minY;
  const bool near = s->point.x >= b.minX - tol && s->point.x <= b.maxX + tol && s->point.y >= b.minY - tol &&
                    s->point.y <= b.maxY + tol;
  // A cheap rejection, used only where the stored bounds can be relied on. A moved object is drawn
  // away from them, callouts always get the exact test, and inverted bounds say nothing about the
  // position.
  if (boundsValid && !near && !moved && OBJ_Type(obj) != GROBJ_CALLOUT) return false;
  if (!GetObjectLayer(obj, s->doc)) return false;
  if (IsGroup(obj)) {
    // A group reached here has no region of its own, so it is hit through its contents unless its
    // flag rules that out.
    if ((h->hotspotFlags & kHotspotGroupNotHit) || IsGrNode(obj)) return false;
    return GroupChildHit(obj, s->point);
  }
  FloatPoint p = s->point;
  int32_t segment = 0;
  double t = 0;
  return GetObjectHitDistance(0, &p, obj, &segment, &t, 0);
}

// Depth first in list order: an object's children are tried before the object itself, so a hotspot
// nested in a group wins over the group. The first hit ends the whole search.
GrObjectHandle SearchList(Search* s, GrObjectHandle first, const DisplayState& parent) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    DisplayState state;
    GetInheritedDisplayState(&parent, &state, o);
    if (OBJ_Type(o) == GROBJ_LAYER) {
      // A hidden layer drops its whole subtree, whatever its children say. For other objects the
      // search still goes down, because a child with visibility "on" inside a hidden group is
      // shown again.
      if (!OBJ_Rec<GrLayerObject>(o)->visible || state.visible == 0) continue;
    }
    if (GrObjectHandle hit = SearchList(s, OBJ_FirstChild(o), state)) return hit;
    // Layers are searched through but are not results themselves. The display state is checked
    // before the hit test, which is the costlier step.
    if (OBJ_Type(o) != GROBJ_LAYER && state.visible == 1 && state.interactive == 1 && TestObject(s, o)) return o;
  }
  return nullptr;
}

}  // namespace

// 0 for no hotspot, 1 for a hotspot without a region, 2 for one with a region.
int GetHotspotState(GrObjectHandle obj) {
  Handle info = Info(obj);
  if (!info || !(INFO_Header(info)->hotspotFlags & kHotspotFlag)) return 0;
  return INFO_Header(info)->region ? 2 : 1;
}

bool IsPictureRootInfo(GrObjectHandle obj) {
  Handle info = Info(obj);
  return info && (INFO_Header(info)->hotspotFlags & kHotspotPictureRoot);
}

int GetVisibilityAttribute(GrObjectHandle obj) {
  const std::u16string v = AttributeText(obj, u"visibility");
  // A layer without the attribute falls back on its own flag. A visible layer reports -1 rather
  // than 1, so it inherits instead of overriding a hidden parent; a hidden one reports 0.
  if (v.empty() && OBJ_Type(obj) == GROBJ_LAYER) return OBJ_Rec<GrLayerObject>(obj)->visible ? -1 : 0;
  return OnOff(v);
}

int GetInteractivityAttribute(GrObjectHandle obj) { return OnOff(AttributeText(obj, u"interactivity")); }

// Takes -1, 0 or 1 and stores a text that GetVisibilityAttribute reads back as the same number. An
// object without information is refused, as none is created here.
int SetVisibilityAttribute(GrObjectHandle obj, int value) {
  Handle info = Info(obj);
  if (!info || value < -1 || value > 1) return kErrRefused;
  const char16_t* text = value == -1 ? u"inherit" : value == 0 ? u"off" : u"on";
  ObjectInfoAttribute a{};
  // Ten letters and the terminator make the 11 units.
  std::memcpy(a.name, u"visibility", 11 * sizeof(char16_t));
  a.type = INFOATTR_STRING;
  // The size counts the terminator and two bytes per unit, so "off" takes (3 + 1) * 2 = 8 bytes.
  if (SL_NewHandleFromBytes(int32_t((std::char_traits<char16_t>::length(text) + 1) * 2), &a.value.h, text) != 0)
    return kErrMemory;
  // Replacing an existing entry keeps the name from appearing twice. On success the information
  // owns the new handle; on failure it is still ours and is freed.
  if (FindObjectInfoAttributeIndex(info, u"visibility") >= 0) {
    if (ReplaceObjectInfoAttribute(info, u"visibility", &a)) return kNoErr;
    SL_DisposeHandle(a.value.h);
    return kErrMemory;
  }
  const int status = AddObjectInfoAttribute(info, &a);
  if (status != kNoErr) SL_DisposeHandle(a.value.h);
  return status;
}

void GetInheritedDisplayState(const DisplayState* parent, DisplayState* out, GrObjectHandle obj) {
  *out = parent ? *parent : DisplayState{1, 1};
  // A null object leaves the parent's state, and a null parent counts as visible and interactive.
  if (!obj) return;
  // An animation's visibility wins over the attribute (IsObjectVisibleNow
  // reads both); the attribute alone says "inherit" by -1.
  const int visible = GetVisibilityAttribute(obj);
  // An object that an animation hides is hidden even when its attribute says "on". Otherwise an
  // attribute other than -1 replaces the inherited value, so "on" under a hidden parent gives 1.
  if (OBJ_AnimState(obj) && !IsObjectVisibleNow(obj)) out->visible = 0;
  else if (visible != -1) out->visible = visible;
  const int interactive = GetInteractivityAttribute(obj);
  if (interactive != -1) out->interactive = interactive;
}

// ---- regions ----

namespace {

// viaCallout: a text inside a callout takes the callout's region.
int BuildShapeRegion(DocumentRecord* doc, GrObjectHandle obj, Handle* out, bool viaCallout) {
  // A case that adds no shape and breaks out of the switch gets the bounding rectangle at the end;
  // a case that returns directly does not. The output is cleared first so that this test works.
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!obj) return kErrBadHandle;
  int status = 0;
  const int type = OBJ_Type(obj);
  switch (type) {
    case GROBJ_TEXT: {
      GrObjectHandle owner = OBJ_Header(obj)->parent;
      // Passing false prevents an endless loop: a callout without a frame shape hands the request
      // back to its text, which must then use its own frame.
      if (viaCallout && owner && OBJ_Type(owner) == GROBJ_CALLOUT) return BuildShapeRegion(doc, owner, out, false);
      TextFrameRegion(obj, out, &status);
      break;
    }
    case GROBJ_CALLOUT:
      // The frame shape when it has one, else its text's frame.
      if (GrObjectHandle shape = FindCalloutShape(obj)) return BuildShapeRegion(doc, shape, out, false);
      if (GrObjectHandle text = FindCalloutText(obj)) return BuildShapeRegion(doc, text, out, false);
      break;
    case GROBJ_GROUP:
    // Returns directly, so a group whose contour was rejected ends up with no region rather than a
    // rectangle that would cover the gaps between its members.
    case GROBJ_LAYER: return GroupContourRegion(doc, obj, out);
    case GROBJ_POLYLINE:
      // An open polyline encloses nothing, so it adds no shape here and gets its bounding
      // rectangle.
      if (IsClosedPath(obj)) AddShape(out, 3, PathPoints(obj), &status);
      break;
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON: AddShape(out, 3, PathPoints(obj), &status); break;
    case GROBJ_ELLIPSE:
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD: {
      GrObjectHandle bez = nullptr;
      // If the conversion fails, the region stays null and the bounding rectangle takes its place.
      if (ConvertObjectToBezier(doc, obj, &bez) == 0 && bez) {
        for (GrObjectHandle b = bez; b; b = OBJ_Header(b)->next)
          if (OBJ_Type(b) == GROBJ_BEZIER) AddShape(out, 4, BezierPoints(b), &status);
        DeleteObjectList(&bez, false, false, false);
      }
      break;
    }
    case GROBJ_BEZIER: AddShape(out, 4, BezierPoints(obj), &status); break;
    // These kinds have no region: the status is kNoErr and the output stays null, which callers
    // must expect.
    case GROBJ_3DGROUP:
    case GROBJ_INFONODE: return kNoErr;
    default: break;
  }
  // Also reached when AddShape dropped an outline with too few points, so such an object still
  // gets a region.
  if (status == 0 && !*out) AddShape(out, 1, BoundsPoints(obj), &status);
  // Shapes added before the failure are freed with the handle, so the caller gets a whole region
  // or none.
  if (status != 0) {
    SL_DisposeHandle(*out);
    *out = nullptr;
    return kErrMemory;
  }
  return kNoErr;
}

}  // namespace

int BuildRegionFromShape(DocumentRecord* doc, GrObjectHandle obj, Handle* out) {
  return BuildShapeRegion(doc, obj, out, true);
}

// Without information there is nothing to attach a region to, and the call succeeds without a
// change.
int SetHotspotRegionFromObject(DocumentRecord* doc, GrObjectHandle obj) {
  Handle info = Info(obj);
  if (!info) return kNoErr;
  Handle region = nullptr;
  const int status = BuildRegionFromShape(doc, obj, &region);
  // The new region is built before the old one is freed, so a failure leaves the object's present
  // region in place.
  if (status != kNoErr) return status;
  FreeObjectInfoRegion(info);
  // The information takes over the handle. It can be null with a good status, for example for a
  // group whose contour was rejected; the object is then still marked as a hotspot and is hit by
  // its geometry.
  INFO_Header(info)->region = region;
  INFO_Header(info)->hotspotFlags |= kHotspotFlag;
  return kNoErr;
}

// The type behind values depends on the operation: a Matrix3 for a transform, two doubles (x, then
// y) for a move, and unused for a rebuild. With owners set, the objects above are updated too, up
// to but not including the layer.
void UpdateHotspotRegion(DocumentRecord* doc, GrObjectHandle obj, int32_t operation, const void* values,
                         bool owners) {
  for (GrObjectHandle o = obj; o; o = owners ? OBJ_Header(o)->parent : nullptr) {
    if (OBJ_Type(o) == GROBJ_LAYER) break;
    Handle info = Info(o);
    if (info) {
      switch (operation) {
        case kRegionRebuild:
          // Only objects that already have a region are rebuilt, so editing an ordinary object or
          // its owners does not turn them into hotspots.
          if (INFO_Header(info)->region) SetHotspotRegionFromObject(doc, o);
          break;
        case kRegionTransform:
          if (values) {
            TransformObjectRegion(o, static_cast<const Matrix3*>(values));
            // The view context follows the region, so that the view stored with the object still
            // frames it after the change.
            TransformObjectViewContext(o, static_cast<const Matrix3*>(values));
          }
          break;
        case kRegionMove:
          if (values) {
            const auto* d = static_cast<const double*>(values);
            MoveObjectRegion(o, d[0], d[1]);
            MoveObjectViewContext(o, d[0], d[1]);
          }
          break;
        default: break;
      }
    }
    if (!owners) break;
  }
}

void RegionOutlines(Handle region, std::vector<Outline>* out) {
  out->clear();
  for (int32_t i = 0, n = RegionShapeCount(region); i < n; ++i) {
    int32_t kind = 0, count = 0;
    const FloatPoint* p = nullptr;
    // The fit check comes before any point is read, since the branches below index the points by
    // what their kind requires.
    if (!GetRegionShape(region, i, &kind, &count, &p) || !RegionShapeFits(kind, count)) continue;
    Outline o;
    if (kind == 1) {
      o = {{p[0].x, p[0].y}, {p[1].x, p[0].y}, {p[1].x, p[1].y}, {p[0].x, p[1].y}};
    } else if (kind == 3) {
      o.assign(p, p + count);
    } else if (kind == 4) {
      o.push_back(p[0]);
      // Each cubic shares its start with the end of the one before. With 7 points k takes the
      // values 1 and 4, giving the cubics 0 to 3 and 3 to 6.
      for (int32_t k = 1; k + 2 < count; k += 3) {
        const FloatPoint a = p[k - 1], c1 = p[k], c2 = p[k + 1], e = p[k + 2];
        if (Near(c1, a) && Near(c2, e)) {
          o.push_back(e);
          continue;
        }
        // Starts at step 1 because the start point is already in the outline. At the last step t
        // is 1 and the weights are 0, 0, 0 and 1, so the curve ends exactly on its end point.
        for (int s = 1; s <= kCurveSteps; ++s) {
          const double t = double(s) / kCurveSteps, u = 1 - t;
          const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          o.push_back(FloatPoint{float(w0 * a.x + w1 * c1.x + w2 * c2.x + w3 * e.x),
                                 float(w0 * a.y + w1 * c1.y + w2 * c2.y + w3 * e.y)});
        }
      }
    } else {
      continue;  // ellipses are kept, never drawn or hit
    }
    // Fewer than three points enclose no area; a polybezier of one straight segment, for example,
    // gives two and is dropped.
    if (o.size() >= 3) out->push_back(std::move(o));
  }
}

// The shapes act as a union: a point inside any outline is inside the region, and overlapping
// shapes do not cancel each other. The even-odd rule applies within one outline only.
bool RegionContainsPoint(Handle region, const FloatPoint& point) {
  std::vector<Outline> outlines;
  RegionOutlines(region, &outlines);
  for (const Outline& o : outlines)
    if (InsidePolygon(o, point)) return true;
  return false;
}

GrObjectHandle FindHotspotAt(DocumentRecord* doc, const FloatPoint& point, bool hotspotsOnly, bool* withRegion) {
  if (withRegion) *withRegion = false;
  if (!doc) return nullptr;
  ObjDocumentScope scope(doc);
  Search s{doc, point, hotspotsOnly};
  // Filled objects are hit inside their outline for the search's duration.
  const bool fill = HIT_FillMode();
  // The fill mode is shared by the hit tests, so the previous value must be put back after the
  // search. A return added between the two calls would leave it switched on for others.
  HIT_SetFillMode(true);
  const DisplayState root{1, 1};
  GrObjectHandle hit = SearchList(&s, GetDocFirstObject(doc), root);
  HIT_SetFillMode(fill);
  // True only when something was found and its region decided the hit.
  if (withRegion) *withRegion = hit && s.withRegion;
  return hit;
}
