// grellipse.cpp: ellipse arc segments: their points, order, splitting and
// merging, arc length, and arcs as cubic Bezier segments.
#include <cmath>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "qor_common/gdi/geometry/geomaths.h"

namespace {

// The type values from GROBJ_ELLIPSE to GROBJ_HALFTHREAD must stay contiguous.
// RecomputeEllipseGeometry also treats any type in this range that is neither an ellipse nor a
// thread as a half thread and casts its tail so, so a new type placed between them would be
// misread there.
bool IsEllipseType(int type) { return type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD; }

ArcAngles Ang(GrObjectHandle obj, int32_t i) { return OBJ_ArcAnglesAt(obj, i); }

double Rad(double deg) { return deg * kDegToRad; }

// Tilt, rotation and centre applied to a point of the unit construction.
FloatPoint3D Place(double x, double y, double rotation, double tilt, const FloatPoint3D* c) {
  // Tilt flattens the construction before it is turned, so the minor axis turns with the rotation.
  // At tilt 90 the sine is 1 and a circle stays a circle; at tilt 0 it collapses onto a line.
  y *= std::sin(Rad(tilt));
  const double cr = std::cos(Rad(rotation)), sr = std::sin(Rad(rotation));
  return {static_cast<float>(c->x + x * cr - y * sr), static_cast<float>(c->y + x * sr + y * cr), 0};
}

struct P2 {
  double x, y;
};

// Moving the four control points is enough to move the curve: scaling, turning and shifting are
// affine, and a Bezier curve follows its control points under such maps.
BezierQuad PlaceQuad(const P2 q[4], double rotation, double tilt, const FloatPoint3D* c) {
  return {Place(q[0].x, q[0].y, rotation, tilt, c), Place(q[1].x, q[1].y, rotation, tilt, c),
          Place(q[2].x, q[2].y, rotation, tilt, c), Place(q[3].x, q[3].y, rotation, tilt, c)};
}

// The quarter arc from a, before tilt, rotation and translation.
void Quarter(double a, double r, P2 q[4]) {
  // The inner control points lie on the tangents at the two ends. For a = 0 and r = 1, with k for
  // kQuarterArcConstant, the points are (1, 0), (1, k), (k, 1) and (0, 1).
  const double ca = std::cos(Rad(a)), sa = std::sin(Rad(a));
  q[0] = {r * ca, r * sa};
  q[1] = {q[0].x - kQuarterArcConstant * r * sa, q[0].y + kQuarterArcConstant * r * ca};
  q[3] = {-r * sa, r * ca};
  q[2] = {q[3].x + kQuarterArcConstant * r * ca, q[3].y + kQuarterArcConstant * r * sa};
}

// One differing coordinate is enough. Gaps below 0.0001 on both axes count as the same point,
// which keeps rounding from adding tiny connecting lines to a path.
bool FarApart(const FloatPoint3D& a, const FloatPoint3D& b) {
  return std::fabs(a.x - b.x) >= 0.0001 || std::fabs(a.y - b.y) >= 0.0001;
}

// A node holds no start point: its curve begins where the previous node ends, or at the path's
// start for node 0. Callers must therefore bring the path's end to the curve's first point
// beforehand.
int AppendNode(GrObjectHandle path, const FloatPoint3D& c1, const FloatPoint3D& c2,
               const FloatPoint3D& end) {
  BezierNode n = {};
  n.c1 = c1;
  n.c2 = c2;
  n.end = end;
  return InsertObjectPoints(path, OBJ_PointCount(path), 1, &n);
}

FloatPoint3D PathEnd(GrObjectHandle path) {
  const int32_t n = OBJ_PointCount(path);
  if (n == 0) return OBJ_Rec<GrBezierObject>(path)->start;
  return static_cast<const BezierNode*>(GetObjectPointAddress(path, n - 1))->end;
}

}  // namespace

const FiveDegreeEntry* FiveDegreeTable() {
  static FiveDegreeEntry table[73];
  static bool built = false;
  if (!built) {
    // Entry k stands for 5 * k degrees. Entry 72 repeats the full turn at 360, so a walk that ends
    // there needs no wrap to entry 0.
    for (int k = 0; k <= 72; ++k) {
      table[k] = {GEO_RoundTo(4, std::cos(Rad(5.0 * k))), GEO_RoundTo(4, std::sin(Rad(5.0 * k)))};
    }
    built = true;
  }
  return table;
}

FloatPoint3D EllipsePointAt(const FloatPoint3D* centre, double rotation, double tilt, double radius,
                            double angle) {
  return Place(radius * std::cos(Rad(angle)), radius * std::sin(Rad(angle)), rotation, tilt, centre);
}

void ClampToNextQuadrant(double a, double* b) {
  // The boundary is strictly beyond a: 30 gives 90, while 90 itself gives 180. This is what lets
  // the loop in AppendArcToPath move on from a boundary. *b is only ever lowered.
  const double next = std::floor(a / 90.0) * 90.0 + 90.0;
  if (next < *b) *b = next;
}

void RecomputeEllipseGeometry(GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (!IsEllipseType(type)) return;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  e->rotation = static_cast<float>(GEO_NormalizeDegrees(e->rotation));
  // The points follow from the angles from here on.
  OBJ_UnplaceArcs(obj);
  // The standard arcs lie in 0..360 already.
  if (!OBJ_StandardArcs(OBJ_Header(obj))) {
    for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
      const ArcAngles a = Ang(obj, i);
      // The ellipse keeps its angles in its record: no memory is needed.
      [[maybe_unused]] const int st =
          OBJ_SetArcAngles(obj, i, static_cast<float>(GEO_NormalizeDegrees(a.startAngle)),
                           static_cast<float>(GEO_NormalizeDegrees(a.endAngle)));
      QOR_ASSERT(st == kNoErr);
    }
    // Arcs that came out as the standard six give up their angles.
    OBJ_PackArcs(obj);
  }
  e = OBJ_Rec<GrEllipseObject>(obj);
  if (type == GROBJ_ELLIPSE) return;
  const double minor = e->radius * std::sin(Rad(e->tilt));
  // This is the unit vector of the minor axis after rotation, the direction in which Place sends a
  // positive y.
  const double dx = -std::sin(Rad(e->rotation)), dy = std::cos(Rad(e->rotation));
  double dist;
  auto* tail = OBJ_PointTail(obj);
  if (type == GROBJ_THREAD) {
    const double len = static_cast<GrThreadTail*>(tail)->length;
    // The length is measured from the far end of the minor axis, at -minor. With minor 10, a
    // length of 5 gives dist -5, and 20 or more gives 10. A length of -1 also gives the full 10,
    // and other negative lengths count as 0.
    dist = (len != -1.0 && len < 2 * minor) ? std::max(len, 0.0) - minor : minor;
    static_cast<GrThreadTail*>(tail)->axisEnd = {static_cast<float>(e->centre.x + dx * dist),
                                                 static_cast<float>(e->centre.y + dy * dist), 0};
  } else {
    // Here the length is measured back from the positive end of the minor axis and is not clamped:
    // minor 10 and length 4 give 6, and a length above 10 passes the centre.
    dist = minor - static_cast<GrHalfThreadTail*>(tail)->length;
    static_cast<GrHalfThreadTail*>(tail)->axisEnd = {static_cast<float>(e->centre.x + dx * dist),
                                                     static_cast<float>(e->centre.y + dy * dist), 0};
  }
}

void SortEllipseSegments(GrObjectHandle obj) {
  if (!IsEllipseType(OBJ_Type(obj))) return;
  // The standard arcs are in order, none overlapping and none short. Any
  // other ellipse keeps its angles: none of the writes below needs memory
  // for them.
  if (OBJ_StandardArcs(OBJ_Header(obj))) return;
  int32_t n = OBJ_PointCount(obj);
  // Sorted as whole arcs (angles, style, selection and any placed points);
  // only swapped arcs are written back.
  std::vector<ArcSegment> s;
  s.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) s.push_back(OBJ_ArcAt(obj, i));
  std::vector<bool> moved(size_t(n), false);
  // Exchange sort with a shrinking gap: six arcs use gaps 3 and 1. The last gap, 1, repeats until
  // nothing moves, which guarantees ascending start angles. The strict comparison never swaps
  // equal starts, so the loop ends.
  for (int32_t gap = n / 2; gap >= 1; gap /= 2) {
    bool swapped = true;
    while (swapped) {
      swapped = false;
      for (int32_t i = 0; i + gap < n; ++i) {
        if (s[i].startAngle > s[i + gap].startAngle) {
          std::swap(s[i], s[i + gap]);
          moved[i] = moved[i + gap] = true;
          swapped = true;
        }
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // The sorted records are the arcs the object had: the memory their
    // rare data needs is already there.
    if (moved[i]) (void)OBJ_SetArc(obj, i, s[i]);
  }
  GrObjectHandle var = obj;
  // An arc that starts inside its predecessor and reaches beyond it is absorbed, the predecessor's
  // style winning. i stays put after a merge so that the longer arc meets its next neighbour:
  // 0..50, 40..80, 70..100 becomes 0..80, then 0..100.
  for (int32_t i = 0; i + 1 < n;) {
    const ArcAngles a = Ang(obj, i), b = Ang(obj, i + 1);
    if (b.startAngle > a.startAngle && b.startAngle < a.endAngle && b.endAngle > a.endAngle) {
      (void)OBJ_SetArcAngles(obj, i, a.startAngle, b.endAngle);
      DeleteObjectPoints(&var, i + 1, 1);
      --n;
    } else {
      ++i;
    }
  }
  // Arcs under 0.3 degrees are removed, a touching predecessor, or for the first arc a touching
  // successor, taking over the span. Going backwards keeps the indexes still to be visited valid,
  // and n > 1 makes sure one arc remains, so index 1 exists when i is 0.
  for (int32_t i = n - 1; i >= 0 && n > 1; --i) {
    const ArcAngles a = Ang(obj, i);
    if (a.endAngle - a.startAngle >= 0.3f) continue;
    if (i > 0 && std::fabs(a.startAngle - Ang(obj, i - 1).endAngle) < 0.0001) {
      (void)OBJ_SetArcAngles(obj, i - 1, Ang(obj, i - 1).startAngle, a.endAngle);
    } else if (i == 0 && std::fabs(a.endAngle - Ang(obj, 1).startAngle) < 0.0001) {
      (void)OBJ_SetArcAngles(obj, 1, a.startAngle, Ang(obj, 1).endAngle);
    }
    DeleteObjectPoints(&var, i, 1);
    --n;
  }
}

// The result is the 1-based position, 0 meaning no arc. On a shared boundary the earlier arc wins:
// with 0..90 and 90..180, angle 90 gives 1. The angle is not normalized here.
int32_t FindEllipseSegment(GrObjectHandle obj, double angle) {
  if (!IsEllipseType(OBJ_Type(obj))) return 0;
  const double a = GEO_RoundTo(4, angle);
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const ArcAngles s = Ang(obj, i);
    if (s.startAngle - 0.01 < a && a < s.endAngle + 0.01) return i + 1;
  }
  return 0;
}

int SplitEllipseAtProjectionAngles(const ViewEntry* view, GrObjectHandle obj) {
  if (!IsEllipseType(OBJ_Type(obj))) return kErrBadHandle;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  double angles[7];
  OBJ_GetHooks()->projectedCircleAngles(e->tilt, e->rotation, angles, view);
  for (double a : angles) {
    // Looked up afresh for each angle, since an earlier split shifts the positions of later arcs.
    const int32_t k = FindEllipseSegment(obj, a);
    if (!k) continue;
    ArcSegment seg = OBJ_ArcAt(obj, k - 1);
    // Only angles strictly inside the arc split it. An angle that comes twice finds the arc now
    // ending there and is skipped, so no empty arc is made.
    if (!(a > seg.startAngle + 0.0001 && a < seg.endAngle - 0.0001)) continue;
    // The new arc takes over the style and the far end. Splitting 0..90 at 30 inserts 30..90 at
    // index k, just after the found arc, and then shortens that one to 0..30. The insert can fail,
    // so it goes first and a failure leaves the arc whole.
    ArcSegment copy = seg;
    copy.startAngle = static_cast<float>(a);
    // The insert gives the ellipse its angles: setting one needs no memory.
    const int st = InsertObjectPoints(obj, k, 1, &copy);
    if (st) return st;
    (void)OBJ_SetArcAngles(obj, k - 1, seg.startAngle, static_cast<float>(a));
  }
  RecomputeEllipseGeometry(obj);
  return 0;
}

// Gives the length of the run starting at index: at least 1 for a valid index, 0 for a bad one.
// MergeJoinableEllipseSegments steps by this count and relies on it not being 0. The run does not
// wrap from the last arc to the first.
int32_t CountJoinableEllipseSegments(GrObjectHandle obj, int32_t index, bool compareShadow) {
  const int32_t n = OBJ_PointCount(obj);
  if (!IsEllipseType(OBJ_Type(obj)) || index < 0 || index >= n) return 0;
  int32_t count = 1;
  SegmentStyle prev = OBJ_SegStyle(obj, index);
  for (int32_t j = index + 1; j < n; ++j) {
    const SegmentStyle cur = OBJ_SegStyle(obj, j);
    // Each arc is compared with its direct neighbour, and its start must meet that neighbour's
    // end.
    if (cur.pen != prev.pen || cur.lineStyle != prev.lineStyle ||
        (compareShadow && cur.shadow != prev.shadow) ||
        std::fabs(Ang(obj, j).startAngle - Ang(obj, j - 1).endAngle) >= 0.0001) {
      break;
    }
    prev = cur;
    ++count;
  }
  return count;
}

int MergeJoinableEllipseSegments(GrObjectHandle obj) {
  if (!IsEllipseType(OBJ_Type(obj))) return kErrBadHandle;
  const int32_t n = OBJ_PointCount(obj);
  bool joins = false;
  // A dry run first: an ellipse with nothing to join returns before any room is reserved or any
  // arc is rewritten.
  for (int32_t i = 0; i < n && !joins;) {
    const int32_t c = CountJoinableEllipseSegments(obj, i, true);
    joins = c > 1;
    i += c;
  }
  if (!joins) return 0;
  // Joined arcs have other angles: the room for them comes first, so that
  // no write below needs memory.
  if (int st = OBJ_ReserveArcAngles(obj)) return st;
  int32_t out = 0;
  // Compacts in place. out never passes i, so a write never hits an arc still to be read. With
  // equal styles, 0..90, 90..180, 200..260 becomes 0..180, 200..260, and the one leftover record
  // at the end is deleted below.
  for (int32_t i = 0; i < n;) {
    const int32_t c = CountJoinableEllipseSegments(obj, i, true);
    ArcSegment joined = OBJ_ArcAt(obj, i);
    joined.endAngle = Ang(obj, i + c - 1).endAngle;
    // A placed arc keeps its start and takes the last one's end.
    if (OBJ_ArcsPlaced(obj)) joined.end = OBJ_ArcEnd(obj, i + c - 1);
    // Rewrites an arc the object has: no new memory is needed.
    (void)OBJ_SetArc(obj, out, joined);
    ++out;
    i += c;
  }
  if (out < n) {
    GrObjectHandle var = obj;
    return DeleteObjectPoints(&var, out, n - out);
  }
  return 0;
}

bool EllipseRangeIsContinuous(double a, double b, GrObjectHandle obj) {
  const int32_t ka = FindEllipseSegment(obj, a), kb = FindEllipseSegment(obj, b);
  // Positions follow the start angles, so a range running past the end of the list back to its
  // beginning counts as not continuous.
  if (!ka || !kb || ka > kb) return false;
  // ka and kb are 1-based while j is 0-based, so this checks each joint between the two arcs and
  // no other. If both angles fall in one arc there is nothing to check.
  for (int32_t j = ka; j < kb; ++j) {
    if (std::fabs(Ang(obj, j).startAngle - Ang(obj, j - 1).endAngle) >= 0.0001) return false;
  }
  return true;
}

// Sums straight chords between the exact end points and the multiples of 5 degrees between them.
// From 12 to 23 the stops are 12, 15, 20 and 23.
double EllipseArcLength(double a, double b, double radius, double tilt) {
  const double minor = radius * std::sin(Rad(tilt));
  const FiveDegreeEntry* t = FiveDegreeTable();
  double px = radius * std::cos(Rad(a)), py = minor * std::sin(Rad(a));
  double length = 0;
  auto to = [&](double x, double y) {
    length += std::hypot(x - px, y - py);
    px = x;
    py = y;
  };
  const int k0 = static_cast<int>(std::floor(a / 5)) + 1;
  const int k1 = static_cast<int>(std::floor(b / 5));
  // The clamp keeps k inside the table's 0 to 72. Parts of a range outside 0..360 get no
  // intermediate stops, just a chord.
  for (int k = std::max(k0, 0); k <= std::min(k1, 72); ++k) to(radius * t[k].cos, minor * t[k].sin);
  to(radius * std::cos(Rad(b)), minor * std::sin(Rad(b)));
  return length;
}

BezierQuad EllipseQuarterToBezier(double rotation, double tilt, double startAngle, double radius,
                                  const FloatPoint3D* centre) {
  P2 q[4];
  Quarter(startAngle, radius, q);
  return PlaceQuad(q, rotation, tilt, centre);
}

BezierQuad EllipseArcToBezier(double rotation, double tilt, double a, double b, double radius,
                              const FloatPoint3D* centre) {
  P2 q[4];
  Quarter(a, radius, q);
  // A full quarter is used as built. b - a must not exceed 90, since a longer range would still
  // give only the quarter from a; AppendArcToPath splits its ranges for this reason.
  if (b - a < 89.9999) {
    // Cuts the quarter curve at parameter s by de Casteljau's rule, keeping the first part: 30
    // degrees gives s = 1/3. The parameter is not exactly proportional to the angle, so the end
    // point is taken from the ellipse itself, and neighbouring arcs meet exactly.
    const double s = (b - a) / 90.0;
    const P2 p0 = q[0], p1 = q[1], p2 = q[2];
    q[1] = {p0.x + s * (p1.x - p0.x), p0.y + s * (p1.y - p0.y)};
    q[2] = {p0.x + 2 * s * (p1.x - p0.x) + s * s * (p0.x - 2 * p1.x + p2.x),
            p0.y + 2 * s * (p1.y - p0.y) + s * s * (p0.y - 2 * p1.y + p2.y)};
    q[3] = {radius * std::cos(Rad(b)), radius * std::sin(Rad(b))};
  }
  return PlaceQuad(q, rotation, tilt, centre);
}

bool ArcBandToBezier(GrObjectHandle obj, FloatPoint out[8], double current, double startAngle,
                     double endAngle, double startWidth, double endWidth) {
  if (!IsEllipseType(OBJ_Type(obj)) || !out) return false;
  const bool shortArc = endAngle - startAngle < 45;
  double s0, s1;
  // The slice runs from current towards the narrower end, at most 45 degrees. For an arc 0..90
  // that narrows, current 0 gives 0..45; if it widens or keeps its width, current 90 gives 45..90.
  if (endWidth < startWidth) {
    s0 = current;
    s1 = shortArc ? endAngle : std::min(current + 45, endAngle);
  } else {
    s1 = current;
    s0 = shortArc ? startAngle : std::max(current - 45, startAngle);
  }
  // A slice under 5 degrees is refused before out is touched, so callers must check the result
  // before using the points.
  if (s1 - s0 < 5) return false;
  auto* e = OBJ_Rec<GrEllipseObject>(obj);
  auto edge = [&](double r0, double r1) {
    BezierQuad q = EllipseArcToBezier(e->rotation, e->tilt, s0, s1, r0, &e->centre);
    const FloatPoint3D end = EllipsePointAt(&e->centre, e->rotation, e->tilt, r1, s1);
    // The curve is built at the start radius, then its end is moved to the end radius. The second
    // control point moves by the same offset, which keeps the direction at that end.
    q.c2.x += end.x - q.p3.x;
    q.c2.y += end.y - q.p3.y;
    q.p3 = end;
    return q;
  };
  // Half the width lies on each side of the radius. With radius 10 and widths 2 to 0, the inner
  // edge runs from 9 to 10 and the outer from 11 to 10.
  const BezierQuad in = edge(e->radius - startWidth / 2, e->radius - endWidth / 2);
  const BezierQuad ou = edge(e->radius + startWidth / 2, e->radius + endWidth / 2);
  // The inner edge goes forwards and the outer one backwards, so the eight points follow the
  // band's outline round in one direction.
  const FloatPoint3D pts[8] = {in.p0, in.c1, in.c2, in.p3, ou.p3, ou.c2, ou.c1, ou.p0};
  for (int i = 0; i < 8; ++i) out[i] = {pts[i].x, pts[i].y};
  return true;
}

int AppendArcToPath(GrObjectHandle* path, GrObjectHandle ellipse, bool continuing, double a,
                    double b) {
  if (!path || !IsEllipseType(OBJ_Type(ellipse))) return kErrBadHandle;
  std::vector<std::pair<double, double>> spans;
  double s = a;
  // Splits at quadrant boundaries while 90 degrees or more remain: 30..200 gives 30..90, 90..180
  // and 180..200. A shorter rest stays whole even across a boundary, so 30..110 is one span.
  while (b - s >= 90) {
    double e = b;
    ClampToNextQuadrant(s, &e);
    spans.push_back({s, e});
    s = e;
  }
  spans.push_back({s, b});
  auto* el = OBJ_Rec<GrEllipseObject>(ellipse);
  const FloatPoint3D centre = el->centre;
  const double rot = el->rotation, tilt = el->tilt, radius = el->radius;
  bool first = true;
  for (const auto& [s0, s1] : spans) {
    // A range ending on a boundary, such as 0..90, leaves an empty last span, dropped here. If
    // every span is this short, *path is left as it was.
    if (s1 - s0 < 0.0001) continue;
    const BezierQuad q = EllipseArcToBezier(rot, tilt, s0, s1, radius, &centre);
    int st = 0;
    // A null *path starts a new path even when continuing is set. The new path's single node is
    // filled directly, as its start point comes from the arc.
    if (first && (!continuing || !*path)) {
      GrObjectHandle p = NewEmptyBezierObject(1);
      if (!p) return kErrMemory;
      auto* b0 = OBJ_Rec<GrBezierObject>(p);
      b0->start = q.p0;
      auto* n0 = static_cast<BezierNode*>(GetObjectPoints(p));
      n0->c1 = q.c1;
      n0->c2 = q.c2;
      n0->end = q.p3;
      *path = p;
    } else {
      if (first) {
        const FloatPoint3D end = PathEnd(*path);
        // A gap between the path's end and the arc is bridged by a straight line, written as a
        // curve whose control points sit on its two ends.
        if (FarApart(end, q.p0)) st = AppendNode(*path, end, q.p0, q.p0);
      }
      if (!st) st = AppendNode(*path, q.c1, q.c2, q.p3);
    }
    // Nodes appended so far stay in *path on failure; the caller disposes of the path, as
    // ConvertEllipseArcsToPath does.
    if (st) return st;
    first = false;
  }
  return 0;
}

int ConvertEllipseArcsToPath(GrObjectHandle* path, GrObjectHandle ellipse) {
  if (!path || !IsEllipseType(OBJ_Type(ellipse))) return kErrBadHandle;
  *path = nullptr;
  const int32_t n = OBJ_PointCount(ellipse);
  if (n == 0) return 0;
  GrObjectHandle p = nullptr;
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    // Touching arcs go over as one range, whatever their styles. For 0..90, 90..180, 200..260 the
    // calls are 0..180 and 200..260, and the second adds a line across the gap from 180 to 200.
    while (j + 1 < n && std::fabs(Ang(ellipse, j + 1).startAngle - Ang(ellipse, j).endAngle) < 0.0001)
      ++j;
    const int st =
        AppendArcToPath(&p, ellipse, p != nullptr, Ang(ellipse, i).startAngle, Ang(ellipse, j).endAngle);
    if (st) {
      OBJ_DisposeList(&p);
      return st;
    }
    i = j + 1;
  }
  // Arcs all too short to draw give no path: status 0 with *path null, as for an ellipse without
  // arcs.
  if (!p) return 0;
  auto* el = OBJ_Rec<GrEllipseObject>(ellipse);
  const FloatPoint3D first =
      EllipsePointAt(&el->centre, el->rotation, el->tilt, el->radius, Ang(ellipse, 0).startAngle);
  const FloatPoint3D end = PathEnd(p);
  // Closes the outline with a straight line back to the first arc's start, unless the arcs already
  // end there, as on a full ellipse.
  if (FarApart(end, first)) {
    const int st = AppendNode(p, end, first, first);
    if (st) {
      OBJ_DisposeList(&p);
      return st;
    }
  }
  RecomputeObjectBounds(p);
  *path = p;
  return 0;
}
