// bezierpaths.cpp: closing, reversing, appending and chaining Bezier paths.
#include "engine/geometry/curves/bezierpaths.h"

#include <cmath>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/geometry/curves/bezierfit.h"

// Edits Bezier path objects in place: closes, reverses, appends and chains them, and stores fitted
// curves in them. The object record holds the start point and each node the rest of one segment,
// so a segment begins where the previous node ends. JoinBezierPaths is the largest operation: it
// sets closed paths aside, then extends one path at a time through FindNearestPath,
// ReverseBezierPath and AppendBezierPathNodes. HitTolerance decides when closing snaps an end onto
// the start, while the closed test and the append test use the fixed kJoin.
double HitTolerance = 0.01;

namespace {

// Path ends join when every coordinate differs by less than HitTolerance
// (strict). The document model's PointsCoincide uses the view's point
// tolerance, which is 0 until a document is shown; path joining must work
// without one.
bool EndsCoincide(const FloatPoint3D* a, const FloatPoint3D* b) {
  return std::fabs(double(a->x) - b->x) < HitTolerance &&
         std::fabs(double(a->y) - b->y) < HitTolerance &&
         std::fabs(double(a->z) - b->z) < HitTolerance;
}


constexpr float kJoin = 0.01f;

bool IsPath(GrObjectHandle obj) { return OBJ_Type(obj) == GROBJ_BEZIER; }
GrBezierObject* Rec(GrObjectHandle obj) { return OBJ_Rec<GrBezierObject>(obj); }
BezierNode* Nodes(GrObjectHandle obj) { return static_cast<BezierNode*>(GetObjectPoints(obj)); }
int32_t Count(GrObjectHandle obj) { return OBJ_PointCount(obj); }

// Each axis is tested alone, so this is a box and not a sphere: an offset of (0.009, 0.009, 0)
// passes with a tolerance of 0.01 although its length is about 0.0127.
bool Within(const FloatPoint3D& a, const FloatPoint3D& b, float tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}

FloatPoint3D Sub(FloatPoint3D a, FloatPoint3D b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
FloatPoint3D Add(FloatPoint3D a, FloatPoint3D b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
FloatPoint3D Mirror(FloatPoint3D about, FloatPoint3D p) {
  return {2 * about.x - p.x, 2 * about.y - p.y, 2 * about.z - p.z};
}
double Length(FloatPoint3D v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

// A path without nodes ends at its start point, so appending to an empty target needs no special
// case for its end.
FloatPoint3D LastEnd(GrObjectHandle path) {
  int32_t n = Count(path);
  return n > 0 ? Nodes(path)[n - 1].end : Rec(path)->start;
}

// Appends nodes in one insertion, so a failure leaves the path unchanged.
int AppendNodes(GrObjectHandle path, const BezierNode* nodes, int32_t n) {
  return n > 0 ? InsertObjectPoints(path, Count(path), n, nodes) : 0;
}

// The closing steps both forms share when the ends coincide.
bool SnapCoincidingEnd(GrObjectHandle path) {
  // Callers must have checked that there is at least one node, since n - 1 is used as an index.
  int32_t n = Count(path);
  GrBezierObject* r = Rec(path);
  BezierNode& last = Nodes(path)[n - 1];
  if (!EndsCoincide(&last.end, &r->start)) return false;
  // The start and the last end become one point, so a corner flag on either is copied to both; the
  // second control then stays where it is.
  if (r->startKind == 1 || last.kind == 1) {
    r->startKind = 1;
    last.kind = 1;
  } else {
    // Must be taken before last.end is overwritten. Moving the control by the same amount keeps
    // the arm's direction and length: with the start at (0, 0), an end at (0.004, 0) and a control
    // at (1, 1), the control goes to (0.996, 1).
    FloatPoint3D shift = Sub(r->start, last.end);
    last.c2 = Add(last.c2, shift);
  }
  last.end = r->start;
  return true;
}

// Shortens the arm from 'from' to 'control' to at most limit.
FloatPoint3D Limit(FloatPoint3D from, FloatPoint3D control, double limit) {
  FloatPoint3D arm = Sub(control, from);
  double len = Length(arm);
  if (len <= limit || len == 0) return control;
  double k = limit / len;
  return {float(from.x + arm.x * k), float(from.y + arm.y * k), float(from.z + arm.z * k)};
}

}  // namespace


bool GetBezierSegment(FloatPoint3D* p3, FloatPoint3D* p0, FloatPoint3D* c2, FloatPoint3D* c1,
                      GrObjectHandle path, int32_t i) {
  // On failure the four output points are left unwritten.
  if (!IsPath(path) || i < 0 || i >= Count(path)) return false;
  const BezierNode* node = Nodes(path);
  *p0 = i == 0 ? Rec(path)->start : node[i - 1].end;
  *c1 = node[i].c1;
  *c2 = node[i].c2;
  *p3 = node[i].end;
  return true;
}

bool IsBezierPathClosed(GrObjectHandle path) {
  if (!IsPath(path) || Count(path) < 1) return false;
  return Within(LastEnd(path), Rec(path)->start, kJoin);
}

int32_t CountLikeBezierNodes(GrObjectHandle path, int32_t i, bool withShadow) {
  int32_t n = Count(path);
  if (!IsPath(path) || i < 0 || i >= n) return 0;
  const BezierNode* node = Nodes(path);
  const SegmentStyle& s = node[i].style;
  // Node i always counts itself, and the run stops at the first difference: pens A, A, B, A
  // counted from node 0 give 2.
  int32_t k = i + 1;
  while (k < n && node[k].style.pen == s.pen && node[k].style.lineStyle == s.lineStyle &&
         (!withShadow || node[k].style.shadow == s.shadow))
    ++k;
  return k - i;
}

int CloseBezierPathJoined(GrObjectHandle path) {
  if (!IsPath(path) || Count(path) < 1) return 0;
  if (SnapCoincidingEnd(path)) return 0;
  int32_t n = Count(path);
  BezierNode& last = Nodes(path)[n - 1];
  // The points are copied out before the insertion; afterwards the record and nodes are looked up
  // again instead of reusing last.
  FloatPoint3D e = last.end, s = Rec(path)->start;
  BezierNode closing{0, last.style, e, s, s, 1};
  int status = AppendNodes(path, &closing, 1);
  if (status != 0) return status;
  // The corner flags are set only once the node is in, so a failed insertion leaves them alone.
  Rec(path)->startKind = 1;
  Nodes(path)[n - 1].kind = 1;
  return 0;
}

int CloseBezierPathSmooth(GrObjectHandle path) {
  if (!IsPath(path) || Count(path) < 1) return 0;
  if (SnapCoincidingEnd(path)) return 0;
  int32_t n = Count(path);
  const BezierNode& last = Nodes(path)[n - 1];
  const BezierNode& first = Nodes(path)[0];
  const GrBezierObject* r = Rec(path);
  FloatPoint3D e = last.end, s = r->start;
  // Mirroring puts the new control in line with the old arm: an end at (10, 0) with its second
  // control at (8, 1) gives a first control at (12, -1). A corner gets its own point as control,
  // an arm of zero length.
  BezierNode closing{0, last.style, last.kind == 1 ? e : Mirror(e, last.c2),
                     r->startKind == 1 ? s : Mirror(s, first.c1), s, r->startKind};
  return AppendNodes(path, &closing, 1);
}

void ReverseBezierPath(GrObjectHandle path) {
  int32_t n = Count(path);
  if (!IsPath(path) || n < 1) return;
  GrBezierObject* r = Rec(path);
  BezierNode* node = Nodes(path);
  // Nodes are rewritten from both ends of the array, so they are read from a copy; in place, later
  // steps would read nodes already replaced.
  std::vector<BezierNode> old(node, node + n);
  FloatPoint3D oldStart = r->start;
  int32_t oldStartKind = r->startKind;
  r->start = old[n - 1].end;
  r->startKind = old[n - 1].kind;
  for (int32_t i = 0; i < n; ++i) {
    const BezierNode& src = old[n - 1 - i];
    BezierNode& dst = node[i];
    dst = src;
    dst.c1 = src.c2;
    dst.c2 = src.c1;
    bool last = i == n - 1;
    // Each segment keeps its style but ends where its predecessor used to end, and corner flags
    // travel with their points. A start S with ends A, B, C becomes a start C with ends B, A, S.
    dst.end = last ? oldStart : old[n - 2 - i].end;
    dst.kind = last ? oldStartKind : old[n - 2 - i].kind;
  }
}

int AppendBezierPathNodes(GrObjectHandle source, GrObjectHandle target) {
  if (!IsPath(source) || !IsPath(target)) return kErrBadArg;
  int32_t ns = Count(source), nt = Count(target);
  FloatPoint3D e = LastEnd(target), s = Rec(source)->start;
  std::vector<BezierNode> add;
  add.reserve(ns + 1);
  bool join = Within(e, s, kJoin);
  if (!join) {
    FloatPoint3D lastC2 = nt > 0 ? Nodes(target)[nt - 1].c2 : e;
    FloatPoint3D firstC1 = ns > 0 ? Nodes(source)[0].c1 : s;
    // Each mirrored arm is held to half the gap so that a long neighbouring arm cannot make the
    // connecting curve overshoot: with ends 10 apart, an arm of 8 is cut to 5.
    double half = Length(Sub(s, e)) / 2;
    FloatPoint3D c1 = Limit(e, Mirror(e, lastC2), half);
    FloatPoint3D c2 = Limit(s, Mirror(s, firstC1), half);
    SegmentStyle style = nt > 0 ? Nodes(target)[nt - 1].style : SegmentStyle{kNoKey, 1, kNoKey};
    add.push_back(BezierNode{0, style, c1, c2, s, Within(c2, s, kJoin) ? 1 : 0});
  }
  const BezierNode* src = Nodes(source);
  add.insert(add.end(), src, src + ns);
  if (join && ns > 0) add[0].kind = 1;
  int status = AppendNodes(target, add.data(), int32_t(add.size()));
  if (status != 0) return status;
  if (join) {
    // Two separate paths need not share a direction where they meet, so the joint is flagged as a
    // corner.
    if (nt > 0) Nodes(target)[nt - 1].kind = 1;
    if (ns > 0) Nodes(source)[0].kind = 1;
  }
  GrObjectHeader* sh = OBJ_Header(source);
  if (OBJ_HeaderFirstChild(sh) && sh->subObjects) {
    // Room for them first: the source keeps them when the target has none.
    if (int st = OBJ_ReserveChildren(target)) return st;
    GrObjectHandle chain = OBJ_TakeChildren(source);
    sh = OBJ_Header(source);
    OBJ_Header(target)->subObjects = sh->subObjects;
    // The source must stop referring to the moved children, since JoinBezierPaths deletes it right
    // after appending.
    sh->subObjects = 0;
    (void)AddChildren(target, chain, false);
  }
  RecomputeObjectBounds(target);
  return 0;
}

double FindNearestPathEnd(const FloatPoint3D* point, GrObjectHandle path, int32_t* which) {
  auto dist = [&](const FloatPoint3D& p) { return Length(Sub(p, *point)); };
  // The path must already be known to be a Bezier object, as no type test is made here. One
  // without nodes has equal distances and reports its end.
  double ds = dist(Rec(path)->start), de = dist(LastEnd(path));
  *which = de <= ds ? 1 : 0;
  return de <= ds ? de : ds;
}

GrObjectHandle FindNearestPath(GrObjectHandle first, double* distance, const FloatPoint3D* point,
                               int32_t* which) {
  GrObjectHandle best = nullptr;
  double bestDistance = 0;
  int32_t bestWhich = 0;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!IsPath(o) || !OBJ_IsLive(o)) continue;
    int32_t w = 0;
    double d = FindNearestPathEnd(point, o, &w);
    // The strict comparison keeps the earlier path on ties. When nothing qualifies, the reported
    // distance is 0, so callers must test the returned handle and not the distance.
    if (!best || d < bestDistance) {
      best = o;
      bestDistance = d;
      bestWhich = w;
    }
  }
  if (distance) *distance = bestDistance;
  if (which) *which = bestWhich;
  return best;
}

GrObjectHandle TakeClosedPaths(GrObjectHandle* list) {
  GrObjectHandle closed = nullptr;
  GrObjectHandle o = *list;
  while (o) {
    // Read before the object is unlinked and put into the other chain, which would lose the way to
    // the rest of this list.
    GrObjectHandle next = OBJ_Header(o)->next;
    if (IsPath(o) && IsBezierPathClosed(o)) {
      UnlinkObject(list, o);
      AppendObjects(&closed, o, OBJ_KeepParents(), false);
    }
    o = next;
  }
  return closed;
}

int JoinBezierPaths(GrObjectHandle* list) {
  GrObjectHandle closed = TakeClosedPaths(list);
  GrObjectHandle s = *list;
  if (s) UnlinkObject(list, s);
  int status = 0;
  while (s && *list) {
    FloatPoint3D start = Rec(s)->start, end = LastEnd(s);
    double db = 0, dc = 0;
    int32_t wb = 0, wc = 0;
    GrObjectHandle b = FindNearestPath(*list, &db, &start, &wb);
    GrObjectHandle c = FindNearestPath(*list, &dc, &end, &wc);
    if (!b || !c) break;  // nothing left that is a path
    GrObjectHandle take;
    // AppendBezierPathNodes joins the target's end to the source's start, so both paths are turned
    // to suit. If s runs from (0, 0) to (10, 0) and the only other path from (-5, 0) to (-1, 0),
    // then db = 1 and dc = 11: s is reversed, and so is b because its end was the nearer one.
    if (dc > db) {
      ReverseBezierPath(s);
      if (wb == 1) ReverseBezierPath(b);
      take = b;
    } else {
      if (wc == 1) ReverseBezierPath(c);
      take = c;
    }
    status = AppendBezierPathNodes(take, s);
    if (status != 0) break;
    DeleteObject(&take, list, false);
    // A path that has closed on itself can take no more, so it is set aside and the next list
    // entry becomes the one to extend.
    if (IsBezierPathClosed(s)) {
      RecomputeObjectBounds(s);
      AppendObjects(&closed, s, OBJ_KeepParents(), false);
      s = *list;
      if (s) UnlinkObject(list, s);
    }
  }
  GrObjectHandle rest = *list;  // what a failure or a non-path left behind
  *list = nullptr;
  // The list is rebuilt even after a failure, so the path in progress and the unused ones go back
  // to the caller, ahead of the closed ones.
  if (s) {
    RecomputeObjectBounds(s);
    AppendObjects(list, s, OBJ_KeepParents(), false);
  }
  if (rest) AppendObjects(list, rest, OBJ_KeepParents(), false);
  if (closed) AppendObjects(list, closed, OBJ_KeepParents(), false);
  return status;
}

namespace {
struct FitTarget {
  GrObjectHandle path;
  SegmentStyle style;
  // Belongs to the caller and outlives one fit, so several fits in a row can build a single path.
  bool* fresh;
};
int EmitIntoPath(void* context, const FittedCubic* c) {
  auto* t = static_cast<FitTarget*>(context);
  BezierNode node{0, t->style, {c->c1.x, c->c1.y, 0}, {c->c2.x, c->c2.y, 0},
                  {c->p3.x, c->p3.y, 0}, 0};
  // The first segment replaces the existing first node and sets the start. Later ones need only
  // their controls and end, because the fit begins each segment where the previous one ended.
  if (*t->fresh && Count(t->path) > 0) {
    Rec(t->path)->start = {c->p0.x, c->p0.y, 0};
    Nodes(t->path)[0] = node;
    *t->fresh = false;
    return 0;
  }
  *t->fresh = false;
  return AppendNodes(t->path, &node, 1);
}
}  // namespace

int FitBezierToPoints(GrObjectHandle path, std::span<const FloatPoint> points, int32_t first,
                      int32_t last, FloatPoint t1, FloatPoint t2, const SegmentStyle* style,
                      bool* fresh, double tolerance) {
  if (!IsPath(path) || !fresh) return kErrBadArg;
  FitTarget t{path, style ? *style : SegmentStyle{kNoKey, 1, kNoKey}, fresh};
  int status = FitCubicSegments(points, first, last, t1, t2, tolerance, &EmitIntoPath, &t);
  // Done on failure too, because segments accepted before the error stay in the path.
  RecomputeObjectBounds(path);
  return status;
}
