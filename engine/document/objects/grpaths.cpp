// grpaths.cpp: bridging paths, path utilities, container flags.
#include "engine/document/objects/grpaths.h"

#include <cmath>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"

namespace {

// Joins path contours, tests how paths relate and changes group containers, working on object
// handles through the record primitives. MergePathsAtNearestPoints drives the bridging:
// FindNearestPathPoints picks a pair of point indexes, and BridgePaths splices the other contour
// in at that pair, so the receiving path grows from one merge to the next. The nearest-point,
// bridging and overlap code reads Bezier records directly and needs Bezier paths. Joining and
// appending reserve room for children before they add points, and move the children only after the
// points are in.
BezierNode* Nodes(GrObjectHandle p) { return OBJ_Nodes(p); }

FloatPoint3D CandidatePoint(GrObjectHandle p, int32_t i) {
  return i < 0 ? OBJ_Rec<GrBezierObject>(p)->start : Nodes(p)[i].end;
}

// Strict comparisons make boxes that share just an edge count as touching; z is ignored.
bool BoxesTouch(const FloatBounds3D& a, const FloatBounds3D& b) {
  return !(a.maxX < b.minX || b.maxX < a.minX || a.maxY < b.minY || b.maxY < a.minY);
}

// The outline of a path as points (16 per curve).
std::vector<FloatPoint> Flatten(GrObjectHandle p) {
  std::vector<FloatPoint> pts;
  FloatPoint3D cur = OBJ_Rec<GrBezierObject>(p)->start;
  pts.push_back({cur.x, cur.y});
  for (int32_t i = 0; i < OBJ_PointCount(p); ++i) {
    const BezierNode n = Nodes(p)[i];
    if (n.kind == kBezierOpenEnd) break;
    // At k == steps, t is 1 and u is 0, so the control points drop out and the node's end remains;
    // a straight node needs no other sample.
    const int steps = n.kind == kBezierStraight ? 1 : 16;
    for (int k = 1; k <= steps; ++k) {
      const double t = double(k) / steps, u = 1 - t;
      const double x = u * u * u * cur.x + 3 * u * u * t * n.c1.x + 3 * u * t * t * n.c2.x + t * t * t * n.end.x;
      const double y = u * u * u * cur.y + 3 * u * u * t * n.c1.y + 3 * u * t * t * n.c2.y + t * t * t * n.end.y;
      pts.push_back({float(x), float(y)});
    }
    cur = n.end;
  }
  return pts;
}

// Even-odd test: each edge crossed to the right of q flips the result. With a square from (0,0) to
// (10,10) and q (5,5), only the edge at x = 10 flips it, giving true. Starting j at the last point
// closes the outline implicitly, and an empty outline gives false.
bool Inside(const std::vector<FloatPoint>& poly, FloatPoint q) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const FloatPoint a = poly[i], b = poly[j];
    // The first test also rules out horizontal edges, so the division never has a zero divisor.
    if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace

bool FindNearestPathPoints(GrObjectHandle receiving, GrObjectHandle joining, double* distance,
                           int32_t* ri, int32_t* ji) {
  const int32_t nr = OBJ_PointCount(receiving), nj = OBJ_PointCount(joining);
  // An exclusive limit: a pair 32767 or more apart is never returned.
  double best = 32767;
  int32_t bi = 0, bj = 0;
  bool found = false;
  for (int32_t i = -1; i < nr; ++i) {
    const FloatPoint3D a = CandidatePoint(receiving, i);
    for (int32_t j = -1; j < nj; ++j) {
      const FloatPoint3D b = CandidatePoint(joining, j);
      const double d = std::hypot(double(a.x) - b.x, double(a.y) - b.y);
      // *distance, *ri and *ji are inputs too. Passing back an earlier result asks for the next
      // pair: with distances 3, 5 and 9, a call with 0 gives 3, and a call with that 3 and its
      // pair gives 5.
      if (d < best && d > *distance) {
        best = d, bi = i, bj = j, found = true;
      } else if (!found && d == *distance && d < best && (i != *ri || j != *ji)) {
        // A pair at exactly the given distance counts only once nothing
        // nearer was found and it is not the pair the caller already has.
        best = d, bi = i, bj = j, found = true;
      }
    }
  }
  if (!found) return false;
  *distance = best;
  *ri = bi;
  *ji = bj;
  return true;
}

int BridgePaths(GrObjectHandle receiving, GrObjectHandle joining, int32_t ri, int32_t ji) {
  const int32_t nj = OBJ_PointCount(joining);
  // Both points are copied by value, since the insertion at the end resizes the receiving record.
  const FloatPoint3D from = CandidatePoint(receiving, ri);
  const FloatPoint3D to = CandidatePoint(joining, ji);
  SegmentStyle style = {kNoKey, 1, kNoKey};
  if (ri >= 0) style = Nodes(receiving)[ri].style;
  else if (OBJ_PointCount(receiving) > 0) style = Nodes(receiving)[0].style;
  // The joining contour from ji round to ji: nodes after ji, then those
  // from its start up to ji.
  std::vector<BezierNode> loop;
  for (int32_t j = ji + 1; j < nj; ++j) loop.push_back(Nodes(joining)[j]);
  for (int32_t j = 0; j <= ji; ++j) loop.push_back(Nodes(joining)[j]);
  // A contour that does not return to its start is closed by a straight node.
  const FloatPoint3D js = OBJ_Rec<GrBezierObject>(joining)->start;
  if (nj > 0) {
    const FloatPoint3D je = Nodes(joining)[nj - 1].end;
    if (std::fabs(je.x - js.x) >= 0.0001 || std::fabs(je.y - js.y) >= 0.0001) {
      // The closing node belongs after the joining path's last node, which is rarely the end of
      // the rotated loop. With nj = 4 and ji = 1 the loop is 2, 3, 0, 1, and inserting at 4 - 1 -
      // 1 = 2 gives 2, 3, close, 0, 1.
      BezierNode close = {0, Nodes(joining)[nj - 1].style, je, js, js, kBezierStraight};
      loop.insert(loop.begin() + (nj - 1 - ji), close);
    }
  }
  std::vector<BezierNode> splice;
  splice.push_back({0, style, from, to, to, kBezierStraight});
  for (BezierNode n : loop) {
    n.selected = 0;
    splice.push_back(n);
  }
  // The loop has come back to the joining point, so this node returns to the receiving point and
  // the receiving path's following nodes continue from where they did before.
  splice.push_back({0, style, to, from, from, kBezierStraight});
  return InsertObjectPoints(receiving, ri + 1, static_cast<int32_t>(splice.size()), splice.data());
}

int MergePathsAtNearestPoints(GrObjectHandle list, GrObjectHandle receiving) {
  for (GrObjectHandle p = OBJ_LastInList(list); p; p = OBJ_Header(p)->previous) {
    if (p == receiving || OBJ_Type(p) != GROBJ_BEZIER) continue;
    double d = 0;
    // Candidate indexes start at -1, so -2 matches no pair and a coincident pair is not mistaken
    // for one the caller already has.
    int32_t ri = -2, ji = -2;
    if (!FindNearestPathPoints(receiving, p, &d, &ri, &ji)) continue;
    const int st = BridgePaths(receiving, p, ri, ji);
    if (st != 0) return st;
  }
  return 0;
}

bool PathsOverlap(GrObjectHandle a, GrObjectHandle b) {
  if (!BoxesTouch(OBJ_Bounds(a), OBJ_Bounds(b))) return false;
  if (OBJ_GetHooks()->intersectObjects(a, b, nullptr, 0) > 0) return true;
  // Without crossings, the areas overlap only when one lies inside the other.
  const std::vector<FloatPoint> pa = Flatten(a), pb = Flatten(b);
  // Without crossings an outline lies wholly inside or wholly outside the other, so testing its
  // first point is enough.
  return (pa.size() > 2 && Inside(pa, pb[0])) || (pb.size() > 2 && Inside(pb, pa[0]));
}

int32_t CountSameStyleSegments(GrObjectHandle path, int32_t index, bool withShadow) {
  const int32_t n = OBJ_PointCount(path);
  // An index out of range still gives 1, so a caller stepping by the result always advances.
  if (index < 0 || index >= n) return 1;
  const SegmentStyle a = OBJ_SegStyle(path, index);
  int32_t count = 1;
  for (int32_t i = index + 1; i < n; ++i) {
    const SegmentStyle b = OBJ_SegStyle(path, i);
    if (a.pen != b.pen || a.lineStyle != b.lineStyle || (withShadow && a.shadow != b.shadow)) break;
    ++count;
  }
  return count;
}

bool IsClosedPath(GrObjectHandle path) {
  const int32_t n = OBJ_PointCount(path);
  if (n <= 1) return false;
  FloatPoint3D start, end;
  int32_t kind;
  const int type = OBJ_Type(path);
  if (type == GROBJ_BEZIER) start = OBJ_Rec<GrBezierObject>(path)->start;
  else if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) start = OBJ_PathStart(path);
  else return false;
  if (!GetPathNodePoint(n - 1, &kind, path, &end)) return false;
  // z must match as well, whereas CloseBezierPath compares only x and y.
  return std::fabs(start.x - end.x) < 0.0001 && std::fabs(start.y - end.y) < 0.0001 &&
         std::fabs(start.z - end.z) < 0.0001;
}

int JoinPolylines(GrObjectHandle source, GrObjectHandle target) {
  // The target takes the source's children: room for them before anything changes.
  if (OBJ_FirstChild(source)) {
    if (int st = OBJ_ReserveChildren(target)) return st;
  }
  // The counts are taken before any insertion; the insert positions below ask for the target's
  // count again, because the connecting segment may have raised it.
  const int32_t nt = OBJ_PointCount(target), ns = OBJ_PointCount(source);
  FloatPoint3D last = OBJ_PathStart(target);
  if (nt > 0) last = OBJ_PathEnd(target, nt - 1);
  const FloatPoint3D s0 = OBJ_PathStart(source);
  int st = 0;
  if (std::fabs(last.x - s0.x) >= 0.01 || std::fabs(last.y - s0.y) >= 0.01 ||
      std::fabs(last.z - s0.z) >= 0.01) {
    SegmentStyle style = {1, 1, kNoKey};
    if (nt > 0) style = OBJ_SegStyle(target, nt - 1);
    const PathSegment join = {0, style, s0};
    st = InsertObjectPoints(target, OBJ_PointCount(target), 1, &join);
  }
  if (st == 0 && ns > 0) {
    // Source and target must have the same type, or this returns kErrBadHandle; a connecting
    // segment added above stays in the target.
    st = InsertPointsFromObject(target, OBJ_PointCount(target), source, 0, ns);
  }
  if (st != 0) return st;
  if (GrObjectHandle kids = OBJ_FirstChild(source)) {
    (void)OBJ_SetFirstChild(source, nullptr);
    (void)AddChildren(target, kids, false);  // reserved above
    OBJ_Header(target)->subObjects = 1;
    OBJ_Header(source)->subObjects = 0;
  }
  RecomputeObjectBounds(target);
  return 0;
}

void RemoveTrailingEndNode(GrObjectHandle* path) {
  if (!path || OBJ_Type(*path) != GROBJ_BEZIER) return;
  const int32_t n = OBJ_PointCount(*path);
  // If the open end is the only node, DeleteObjectPoints deletes the whole object, which is why it
  // takes the handle by address.
  if (n > 0 && Nodes(*path)[n - 1].kind == kBezierOpenEnd) DeleteObjectPoints(path, n - 1, 1);
}

int CloseBezierPath(GrObjectHandle path) {
  if (OBJ_Type(path) != GROBJ_BEZIER) return kErrBadHandle;
  RemoveTrailingEndNode(&path);
  if (!path) return 0;
  const int32_t n = OBJ_PointCount(path);
  if (n == 0) return 0;
  const FloatPoint3D s = OBJ_Rec<GrBezierObject>(path)->start, e = Nodes(path)[n - 1].end;
  if (std::fabs(s.x - e.x) < 0.0001 && std::fabs(s.y - e.y) < 0.0001) return 0;
  // Copied out because the insertion resizes the record that holds the node.
  const SegmentStyle style = Nodes(path)[n - 1].style;
  return InsertBezierPoint(path, kAppendIndex, &style, kBezierStraight, &e, &s, &s);
}

void FlattenGroups(GrObjectHandle* listHead) {
  if (!listHead) return;
  GrObjectHandle out = nullptr;
  // Read before unlinking starts; the rebuilt list gets this parent at the end, including children
  // lifted out of groups.
  GrObjectHandle parent = *listHead ? OBJ_Header(*listHead)->parent : nullptr;
  for (GrObjectHandle h = OBJ_LastInList(*listHead); h;) {
    // Saved first, since h is unlinked and may be deleted below.
    GrObjectHandle prev = OBJ_Header(h)->previous;
    UnlinkObject(listHead, h);
    // A list A, G(B, H(C)), D becomes A, B, C, D. A group with the flag stays whole, and groups
    // nested in it are not visited; 3D groups stay too.
    if (OBJ_Type(h) == GROBJ_GROUP &&
        !(OBJ_Rec<GrGroupObject>(h)->containerFlags & kContainerModelParent)) {
      // The children are detached before the group is deleted, so they survive it.
      GrObjectHandle kids = OBJ_FirstChild(h);
      (void)OBJ_SetFirstChild(h, nullptr);
      if (kids) {
        SetObjectsParent(kids, nullptr);
        FlattenGroups(&kids);
        AppendObjects(&out, kids, OBJ_KeepParents(), true);
      }
      GrObjectHandle var = h;
      DeleteObject(&var, nullptr, false);
    } else {
      PushObject(&out, h);
    }
    h = prev;
  }
  if (out) SetObjectsParent(out, parent);
  *listHead = out;
}

int32_t SetContainerFlags(GrObjectHandle group, int32_t bits) {
  const int t = OBJ_Type(group);
  if (t != GROBJ_GROUP && t != GROBJ_3DGROUP) return 0;
  // Returns the flags after the change, so 0 can also come from a container with no flags set.
  return OBJ_Rec<GrGroupObject>(group)->containerFlags |= bits;
}
int32_t ClearContainerFlags(GrObjectHandle group, int32_t bits) {
  const int t = OBJ_Type(group);
  if (t != GROBJ_GROUP && t != GROBJ_3DGROUP) return 0;
  return OBJ_Rec<GrGroupObject>(group)->containerFlags &= ~bits;
}
int32_t AssignContainerFlags(GrObjectHandle group, int32_t value) {
  const int t = OBJ_Type(group);
  if (t != GROBJ_GROUP && t != GROBJ_3DGROUP) return 0;
  return OBJ_Rec<GrGroupObject>(group)->containerFlags = value;
}

int AppendBezierPath(GrObjectHandle a, GrObjectHandle b) {
  if (OBJ_Type(a) != GROBJ_BEZIER || OBJ_Type(b) != GROBJ_BEZIER) return kErrBadHandle;
  // b takes a's children: room for them before anything changes.
  if (OBJ_FirstChild(a)) {
    if (int st = OBJ_ReserveChildren(b)) return st;
  }
  const int32_t na = OBJ_PointCount(a), nb = OBJ_PointCount(b);
  const FloatPoint3D as = OBJ_Rec<GrBezierObject>(a)->start;
  FloatPoint3D be = OBJ_Rec<GrBezierObject>(b)->start;
  if (nb > 0) be = Nodes(b)[nb - 1].end;
  int st = 0;
  // Only the plane distance counts. Below 0.01 no node is added, and a's first node then runs from
  // b's end instead of a's own start.
  if (std::hypot(as.x - be.x, as.y - be.y) >= 0.01) {
    SegmentStyle style = na > 0 ? Nodes(a)[0].style : SegmentStyle{kNoKey, 1, kNoKey};
    st = InsertBezierPoint(b, kAppendIndex, &style, kBezierStraight, &be, &as, &as);
  }
  if (st == 0 && na > 0) {
    // A copy keeps the nodes valid while the insertion resizes b's record.
    std::vector<BezierNode> nodes(Nodes(a), Nodes(a) + na);
    st = InsertObjectPoints(b, OBJ_PointCount(b), na, nodes.data());
  }
  if (st != 0) return st;
  if (GrObjectHandle kids = OBJ_FirstChild(a)) {
    (void)OBJ_SetFirstChild(a, nullptr);
    (void)AddChildren(b, kids, false);  // reserved above
    // Set only when a had the flag, unlike JoinPolylines, which sets it whenever children move.
    if (OBJ_Header(a)->subObjects) OBJ_Header(b)->subObjects = 1;
    OBJ_Header(a)->subObjects = 0;
  }
  RecomputeObjectBounds(b);
  return 0;
}
