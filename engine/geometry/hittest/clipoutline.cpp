// clipoutline.cpp: objects cut to an outline region (see clipoutline.h).
#include "engine/geometry/hittest/clipoutline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/outlinepoly.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Cuts drawing objects at their crossings with a cutter's outline and keeps the parts that lie
// inside a device region. ClipObjectToRegion is the top of the chain: a filled object is tested
// whole, while an unfilled path, Bezier or ellipse goes to KeepInsideFragments, which has
// SplitAtCrossings build pieces and MostlyInside judge them. Positions along an object are segment
// index plus local fraction, so 2.5 is the middle of the third segment; on ellipses they are
// fractions of a turn. Each split overwrites the result list in the shared IntersectionState, so
// crossings must be used before the next one.
constexpr double kDegToRad = 0.017453292519943295;

// Goes through the current world-to-device mapping, so the region must have been built under that
// same mapping or the answer is meaningless.
bool PtIn(GRegion region, double x, double y) {
  FloatPoint w{float(x), float(y)};
  Point d;
  MAP_PointToDevice(&d, &w);
  return OSG_PtInRgn(&d, region);
}

// Drops the depth range. The initializer follows the member order of FloatBounds, which is minY,
// minX, maxY, maxX, not x first.
FloatBounds Box2(GrObjectHandle obj) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  return {b.minY, b.minX, b.maxY, b.maxX};
}

// A fresh object of the type with n point records, carrying the source's
// line ends and no fill (fragments are only made of unfilled objects).
GrObjectHandle Fresh(GrObjectHandle src, int16_t type, int32_t n) {
  GrObjectHandle h = NewObject(n, type);
  if (!h) return nullptr;
  GrDrawHeader* d = OBJ_Draw(h);
  std::copy(OBJ_Draw(src)->lineEnds, OBJ_Draw(src)->lineEnds + 4, d->lineEnds);
  return h;
}

// The piece builders for paths and Beziers leave the bounds unset, so they are computed here,
// before the object joins the list.
void Push(GrObjectHandle* list, GrObjectHandle h) {
  RecomputeObjectBounds(h);
  PushObject(list, h);
}

// ---- polylines ----------------------------------------------------------------

FloatPoint3D Lerp(const FloatPoint3D& a, const FloatPoint3D& b, double t) {
  return {float(a.x + (b.x - a.x) * t), float(a.y + (b.y - a.y) * t), float(a.z + (b.z - a.z) * t)};
}

// The piece of the path between the global parameters ta < tb; null when
// its depths or its segments' styles find no memory.
GrObjectHandle PathPiece(GrObjectHandle src, double ta, double tb) {
  const FloatPoint3D rStart = OBJ_PathStart(src);
  int32_t n = OBJ_PointCount(src);
  // A path stores its start apart and then one end per segment, so vertex i is the end of segment
  // i - 1.
  auto vertex = [&](int32_t i) { return i == 0 ? rStart : OBJ_PathEnd(src, i - 1); };
  int32_t ia = std::clamp(int32_t(std::floor(ta)), 0, n - 1);
  // Taking ceil minus 1 keeps a piece that ends on a vertex from gaining an empty segment: ta =
  // 1.25 and tb = 3 give ia = 1 and ib = 2, two segments, with the last one ending at fraction 1.
  int32_t ib = std::clamp(int32_t(std::ceil(tb)) - 1, ia, n - 1);
  GrObjectHandle h = Fresh(src, GROBJ_POLYLINE, ib - ia + 1);
  if (!h) return nullptr;
  int st = OBJ_SetPathStart(h, Lerp(vertex(ia), vertex(ia + 1), ta - ia));
  for (int32_t i = ia; i <= ib && st == kNoErr; ++i) {
    // The whole segment record is copied so that its style goes along; just the last one has its
    // end moved back to the cut.
    PathSegment seg = OBJ_PathSegmentAt(src, i);
    if (i == ib) seg.end = Lerp(vertex(ib), vertex(ib + 1), tb - ib);
    st = OBJ_SetPathSegment(h, i - ia, seg);
  }
  if (st != kNoErr) DeleteObject(&h, nullptr, false);
  return h;
}

// ---- Bezier paths -------------------------------------------------------------

struct P2 {
  double x, y;
};
P2 Mix(P2 a, P2 b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The part a..b of the cubic p (de Casteljau twice).
void SubCubic(const P2 p[4], double a, double b, P2 out[4]) {
  auto split = [](const P2 q[4], double t, P2 lo[4], P2 hi[4]) {
    P2 m01 = Mix(q[0], q[1], t), m12 = Mix(q[1], q[2], t), m23 = Mix(q[2], q[3], t);
    P2 m012 = Mix(m01, m12, t), m123 = Mix(m12, m23, t), m = Mix(m012, m123, t);
    lo[0] = q[0], lo[1] = m01, lo[2] = m012, lo[3] = m;
    hi[0] = m, hi[1] = m123, hi[2] = m23, hi[3] = q[3];
  };
  P2 lo[4], hi[4];
  split(p, a, lo, hi);  // hi: a..1
  // b is restated as a parameter of the remaining part a..1: a = 0.25 and b = 0.75 give 0.5 / 0.75
  // = 2/3. With a = 1 nothing remains and 0 avoids the division by zero.
  double u = a < 1 ? (b - a) / (1 - a) : 0;
  split(hi, u, out, lo);
}

// Uses the same segment indexing as PathPiece. The bounds are left to the caller, Push or
// ObjectPiece.
GrObjectHandle BezierPiece(GrObjectHandle src, double ta, double tb) {
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(src);
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(src));
  int32_t n = OBJ_PointCount(src);
  int32_t ia = std::clamp(int32_t(std::floor(ta)), 0, n - 1);
  int32_t ib = std::clamp(int32_t(std::ceil(tb)) - 1, ia, n - 1);
  GrObjectHandle h = Fresh(src, GROBJ_BEZIER, ib - ia + 1);
  if (!h) return nullptr;
  auto* out = static_cast<BezierNode*>(GetObjectPoints(h));
  for (int32_t i = ia; i <= ib; ++i) {
    FloatPoint3D s = i == 0 ? r->start : nodes[i - 1].end;
    P2 p[4] = {{s.x, s.y}, {nodes[i].c1.x, nodes[i].c1.y}, {nodes[i].c2.x, nodes[i].c2.y},
               {nodes[i].end.x, nodes[i].end.y}};
    // Only the first and last segments are really cut; those between run from 0 to 1, for which
    // SubCubic gives back the same curve.
    double a = i == ia ? ta - ia : 0, b = i == ib ? tb - ib : 1;
    P2 q[4];
    SubCubic(p, a, b, q);
    BezierNode& o = out[i - ia];
    // The node is copied whole first so that its other fields survive, then its kind is reset and
    // its three points are replaced.
    o = nodes[i];
    o.kind = 0;
    o.c1 = {float(q[1].x), float(q[1].y), 0};
    o.c2 = {float(q[2].x), float(q[2].y), 0};
    o.end = {float(q[3].x), float(q[3].y), 0};
    // The start point lives in the record rather than in a node, so it is written once, from the
    // first segment.
    if (i == ia) {
      OBJ_Rec<GrBezierObject>(h)->start = {float(q[0].x), float(q[0].y), 0};
      OBJ_Rec<GrBezierObject>(h)->startKind = 0;
    }
  }
  return h;
}

// ---- ellipses -----------------------------------------------------------------

// The ellipse's arcs cut to the angle ranges (degrees), as a new ellipse;
// null when nothing of them is left.
GrObjectHandle EllipsePiece(GrObjectHandle src, const std::vector<std::pair<double, double>>& ranges,
                            bool fullTurn = false) {
  std::vector<ArcSegment> arcs(static_cast<size_t>(OBJ_PointCount(src)));
  OBJ_CopyArcs(src, 0, OBJ_PointCount(src), arcs.data());
  if (fullTurn && !arcs.empty()) {
    // The walk follows the whole ellipse whatever arcs the object shows.
    arcs.resize(1);
    arcs[0].startAngle = 0;
    arcs[0].endAngle = 360;
  }
  const int32_t n = static_cast<int32_t>(arcs.size());
  std::vector<ArcSegment> keep;
  // Ranges form the outer loop so that the kept arcs follow the walk: 300..360 and then 0..60 stay
  // in that order. Each range is intersected with each arc, so range 180..360 on arc 90..270 keeps
  // 180..270; overlaps of 0.0001 degree or less are dropped.
  for (const auto& [a, b] : ranges)
    for (int32_t i = 0; i < n; ++i) {
      double s = std::max<double>(a, arcs[i].startAngle), e = std::min<double>(b, arcs[i].endAngle);
      if (e - s <= 0.0001) continue;
      ArcSegment arc = arcs[i];
      arc.startAngle = float(s);
      arc.endAngle = float(e);
      keep.push_back(arc);
    }
  if (keep.empty()) return nullptr;
  GrObjectHandle h = Fresh(src, GROBJ_ELLIPSE, int32_t(keep.size()));
  if (!h) return nullptr;
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(src);
  auto* r = OBJ_Rec<GrEllipseObject>(h);
  r->centre = e->centre;
  r->rotation = e->rotation;
  r->tilt = e->tilt;
  r->radius = e->radius;
  for (int32_t i = 0; i < int32_t(keep.size()); ++i) {
    if (OBJ_SetArc(h, i, keep[size_t(i)]) != kNoErr) {
      OBJ_DisposeList(&h);
      return nullptr;
    }
  }
  // Must come after the centre, radius, angles and arcs are in place, since the derived geometry
  // depends on them.
  RecomputeEllipseGeometry(h);
  return h;
}

// The middle point of an arc, in world units.
void ArcMiddle(GrObjectHandle obj, const ArcSegment& arc, double* x, double* y) {
  const GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(obj);
  // The sine of the tilt is the ratio of the short axis to the long one: 90 degrees gives a
  // circle, 30 degrees an ellipse half as high as it is wide. The local point is then turned by
  // the rotation and moved to the centre.
  double a = (arc.startAngle + arc.endAngle) / 2 * kDegToRad, k = std::sin(e->tilt * kDegToRad);
  double lx = e->radius * std::cos(a), ly = k * e->radius * std::sin(a);
  double c = std::cos(e->rotation * kDegToRad), s = std::sin(e->rotation * kDegToRad);
  *x = e->centre.x + lx * c - ly * s;
  *y = e->centre.y + lx * s + ly * c;
}

// Works in place on the object. After an arc is deleted i stays put, because the next arc has
// moved into its slot. The last arc is not deleted; if it is outside, false tells the caller to
// drop the object.
bool EllipseKeepInside(GrObjectHandle* var, GRegion region) {
  for (int32_t i = 0; *var && i < OBJ_PointCount(*var);) {
    double x, y;
    ArcMiddle(*var, OBJ_ArcAt(*var, i), &x, &y);
    if (PtIn(region, x, y)) {
      ++i;
      continue;
    }
    if (OBJ_PointCount(*var) <= 1) return false;  // the last arc is outside: drop it
    GrObjectHandle keep = *var;
    if (DeleteObjectPoints(&keep, i, 1) != 0 || !keep) return true;  // kept as far as trimmed
  }
  RecomputeObjectBounds(*var);
  return *var != nullptr;
}

// The range test relies on the path types having consecutive numbers from GROBJ_POLYLINE to
// GROBJ_POLYGON.
bool IsClippable(int type) {
  return (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) || type == GROBJ_ELLIPSE ||
         type == GROBJ_BEZIER;
}

}  // namespace

GrObjectHandle ObjectPiece(GrObjectHandle src, double ta, double tb, bool fullTurn) {
  int type = OBJ_Type(src);
  if (type == GROBJ_ELLIPSE || type == GROBJ_THREAD || type == GROBJ_HALFTHREAD) {
    if (ta < tb) return EllipsePiece(src, {{ta * 360, tb * 360}}, fullTurn);
    // A range through angle 0 is split there, as arcs do not wrap: ta = 0.75 and tb = 0.25 give
    // 270..360 and 0..90. Equal values take this branch too and yield the whole turn.
    return EllipsePiece(src, {{ta * 360, 360}, {0, tb * 360}}, fullTurn);
  }
  int32_t n = OBJ_PointCount(src);
  // Writing the test as !(ta < tb) also rejects NaN. A tb slightly above n is accepted as rounding
  // and pulled back to n below.
  if (n <= 0 || !(ta < tb) || ta < 0 || tb > n + 0.0001) return nullptr;
  tb = std::min<double>(tb, n);
  GrObjectHandle h = type == GROBJ_BEZIER ? BezierPiece(src, ta, tb)
                     : (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) ? PathPiece(src, ta, tb)
                                                                      : nullptr;
  if (h) RecomputeObjectBounds(h);
  return h;
}

int OutlineRegion(GRegion* out, GrObjectHandle obj) {
  *out = nullptr;
  PolygonHandle poly = nullptr;
  int st = HIT_OutlinePolygon(obj, &poly);
  // Status 0 without a polygon means the object has no outline; *out is then still null.
  if (st || !poly) return st;
  // Shrinking has to precede the conversion, because the region is made from the polygon as it
  // stands.
  GEO_ShrinkPolygon(poly);
  st = OSG_PolyRegion(poly, out);
  SL_DisposeHandle(poly);
  return st;
}

bool ObjectInRegion(GrObjectHandle obj, GRegion region) {
  if (!obj || !region) return false;
  int type = OBJ_Type(obj);
  if (type == GROBJ_GROUP || type == GROBJ_3DGROUP || type == GROBJ_CALLOUT || type == GROBJ_LAYER) {
    for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next)
      if (!ObjectInRegion(c, region)) return false;
    // A group or layer without children counts as inside, since no child failed; an empty callout
    // does not.
    return type != GROBJ_CALLOUT || OBJ_FirstChild(obj) != nullptr;
  }
  if (IsClippable(type)) {
    FloatPoint* w = nullptr;
    int32_t n = 0;
    if (HIT_OutlineWorldPoints(obj, &w, &n) || n == 0) return false;
    bool in = true;
    // Stops at the first point outside. The point array was allocated for this call and is freed
    // here.
    for (int32_t i = 0; in && i < n; ++i) in = PtIn(region, w[i].x, w[i].y);
    std::free(w);
    return in;
  }
  FloatBounds b = Box2(obj);
  if (!GEO_BoundsValid(&b)) return false;
  return PtIn(region, b.minX, b.minY) && PtIn(region, b.maxX, b.minY) &&
         PtIn(region, b.minX, b.maxY) && PtIn(region, b.maxX, b.maxY);
}

int SplitAtCrossings(GrObjectHandle cutter, GrObjectHandle obj, GrObjectHandle* fragments) {
  *fragments = nullptr;
  IntersectionState* st = IXS_State();
  if (!cutter || !st) return 0;
  // A crossing at angle 0 of an ellipse must read as the start of its turn
  // here; the hint goes back as it was for the other users of the state.
  double hint = st->zeroAngleHint;
  st->zeroAngleHint = 0;
  // The list is shared and FindIntersections appends to it, so the count and status of the
  // previous use are cleared first.
  st->results.count = 0;
  st->results.status = kNoErr;
  // obj is passed first so that results.a holds the parameters along obj, the ones the cuts are
  // made from.
  FindIntersections(obj, cutter, &st->results);
  st->zeroAngleHint = hint;
  int32_t n = st->results.count;
  if (n == 0 || !st->results.a) return 0;
  CurvePoint* e = st->results.a;
  // Sorting must come first, as the duplicate filter compares each entry with the last one kept.
  SortIntersections(e, n);
  RemoveDuplicateIntersections(&n, e);
  st->results.count = n;
  int type = OBJ_Type(obj);
  std::vector<double> cuts;
  for (int32_t i = 0; i < n; ++i) cuts.push_back(e[i].t);
  std::vector<GrObjectHandle> pieces;
  if (type == GROBJ_ELLIPSE) {
    // Angles in degrees; a full turn cut once opens at the crossing.
    std::vector<double> a;
    for (double t : cuts) a.push_back(t * 360);
    for (size_t i = 0; i + 1 < a.size(); ++i) pieces.push_back(EllipsePiece(obj, {{a[i], a[i + 1]}}));
    // The last piece runs through angle 0: crossings at 0.25 and 0.5 give 90..180 and then
    // 180..360 joined with 0..90.
    pieces.push_back(EllipsePiece(obj, {{a.back(), 360}, {0, a.front()}}));
  } else {
    double end = OBJ_PointCount(obj);
    // The ends are added as cuts of their own, and crossings within 0.0001 of them are skipped: a
    // crossing at 2.5 on three segments gives 0, 2.5, 3 and so two pieces.
    std::vector<double> at{0};
    for (double t : cuts)
      if (t > 0.0001 && t < end - 0.0001) at.push_back(t);
    at.push_back(end);
    if (at.size() == 2) return 0;  // crossings only at the ends: nothing to cut
    for (size_t i = 0; i + 1 < at.size(); ++i) {
      if (at[i + 1] - at[i] <= 0.0001) continue;
      pieces.push_back(type == GROBJ_BEZIER ? BezierPiece(obj, at[i], at[i + 1])
                                            : PathPiece(obj, at[i], at[i + 1]));
    }
  }
  int status = 0;
  // A split is all or nothing: one null piece makes the loop below delete the others, and the list
  // stays empty.
  for (GrObjectHandle& p : pieces)
    if (!p) status = kErrMemory;
  // Pushed from the last so that the list runs along the object.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    if (*it) {
      if (status)
        DeleteObject(&*it, nullptr, false);
      else
        Push(fragments, *it);
    }
  return status;
}

bool MostlyInside(GrObjectHandle obj, GRegion region) {
  int type = OBJ_Type(obj);
  int32_t n = OBJ_PointCount(obj), in = 0, out = 0;
  if (type >= GROBJ_POLYLINE && type <= GROBJ_POLYGON) {
    const FloatPoint3D rStart = OBJ_PathStart(obj);
    FloatPoint3D a = rStart;
    for (int32_t i = 0; i < n; ++i) {
      const FloatPoint3D e = OBJ_PathEnd(obj, i);
      (PtIn(region, (a.x + e.x) / 2.0, (a.y + e.y) / 2.0) ? in : out)++;
      a = e;
    }
    // A tie counts as inside, and so does a path without segments.
    return in >= out;
  }
  if (type == GROBJ_BEZIER) {
    const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
    auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
    FloatPoint3D a = r->start;
    for (int32_t i = 0; nodes && i < n; ++i) {
      // At t = 0.5 the Bernstein weights are 1, 3, 3 and 1 eighths.
      double x = (a.x + 3.0 * nodes[i].c1.x + 3.0 * nodes[i].c2.x + nodes[i].end.x) / 8;
      double y = (a.y + 3.0 * nodes[i].c1.y + 3.0 * nodes[i].c2.y + nodes[i].end.y) / 8;
      (PtIn(region, x, y) ? in : out)++;
      a = nodes[i].end;
    }
    return in >= out;
  }
  if (type == GROBJ_ELLIPSE) {
    // This is more than a test: an ellipse loses its outside arcs here, so a fragment may come
    // back smaller.
    GrObjectHandle var = obj;
    return EllipseKeepInside(&var, region);
  }
  return false;
}

int KeepInsideFragments(GrObjectHandle obj, GrObjectHandle cutter, GrObjectHandle* fragments,
                        GRegion region) {
  int st = SplitAtCrossings(cutter, obj, fragments);
  if (st) return st;
  // Without fragments an ellipse is trimmed in place and the trim's answer is not used; the caller
  // tests the object again as a whole.
  if (!*fragments) {
    if (OBJ_Type(obj) == GROBJ_ELLIPSE) {
      GrObjectHandle var = obj;
      EllipseKeepInside(&var, region);
    }
    return 0;
  }
  for (GrObjectHandle f = *fragments; f;) {
    // The link is read before f may be deleted, and f is unlinked before deletion so that the list
    // never points at a dead object.
    GrObjectHandle next = OBJ_Header(f)->next;
    if (!MostlyInside(f, region)) {
      UnlinkObject(fragments, f);
      DeleteObject(&f, nullptr, false);
    }
    f = next;
  }
  return 0;
}

int ClipObjectToRegion(GrObjectHandle* fragments, GrObjectHandle cutter, GrObjectHandle obj,
                       GRegion region) {
  *fragments = nullptr;
  int type = OBJ_Type(obj);
  if (IsClippable(type)) {
    // Fragments carry no fill, so a filled object is never cut: it stays if wholly inside and is
    // dropped otherwise.
    if (GetObjectFillKind(obj) != kFillNone) return ObjectInRegion(obj, region) ? 0 : 1;
    FloatBounds a = Box2(obj), b = Box2(cutter);
    // Disjoint boxes cannot cross, so the object is dropped without a search: 1 with no fragments.
    if (!GEO_BoundsOverlap(&a, &b)) return 1;
    if (KeepInsideFragments(obj, cutter, fragments, region) != 0) {
      OBJ_DisposeList(fragments);
      return 0;  // memory: the object stays as it was
    }
    // No crossings and wholly inside keeps the object; no crossings and not inside falls through
    // to 1 with a null list, which drops it.
    if (!*fragments && ObjectInRegion(obj, region)) return 0;
    return 1;
  }
  // These types are kept wherever they lie; what remains, such as groups and texts, is kept or
  // dropped whole.
  if (type == GROBJ_MESH || type == GROBJ_LAYER || type == GROBJ_CALLOUT || type == GROBJ_3DGROUP)
    return 0;
  return ObjectInRegion(obj, region) ? 0 : 1;
}
